#include "editor_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace txdesk::testing {

namespace pc_key = platform::pc_key;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string trimmed_row(const platform::VirtualConsole& console, int row) {
    std::string text = console.row_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

EditorRun::EditorRun(std::string_view contents, std::string name, platform::ScreenSize size)
    : console(size), directory_("txdesk-spf") {
    file_ = directory_.path() / name;
    write_file(file_, contents);
}

EditorRun& EditorRun::at(int row, int column) {
    console.push_key(pc_key::home);
    for (int r = 1; r < row; ++r) console.push_key(pc_key::down);
    if (row == 0) console.push_key(pc_key::up);
    for (int c = 13; c > column; --c) console.push_key(pc_key::left);
    for (int c = 13; c < column; ++c) console.push_key(pc_key::right);
    return *this;
}

EditorRun& EditorRun::type(std::string_view text) {
    console.push_text(text);
    return *this;
}

EditorRun& EditorRun::key(const std::vector<std::uint8_t>& bytes) {
    console.push_key(bytes);
    return *this;
}

EditorRun& EditorRun::command(std::string_view text) {
    console.push_key(pc_key::home);
    console.push_key(pc_key::ctrl_end);
    console.push_text(text);
    console.push_key(pc_key::enter);
    return *this;
}

EditorRun& EditorRun::check(std::function<void(platform::VirtualConsole&)> check) {
    console.push_check(std::move(check));
    return *this;
}

editor::EditResult EditorRun::run(editor::EditRequest request) {
    // The session runs in the file's directory and names it without a
    // directory, so that screens do not show the temporary directory.
    struct InDirectory {
        std::filesystem::path previous = std::filesystem::current_path();
        ~InDirectory() { std::filesystem::current_path(previous); }
    } in_directory;
    std::filesystem::current_path(directory_.path());
    request.file = file_.filename();
    auto result = editor::edit(console, request);
    EXPECT_TRUE(console.script_empty()) << "the session ended before its script";
    return result;
}

std::string EditorRun::contents() const { return read_file(file_); }

}  // namespace txdesk::testing
