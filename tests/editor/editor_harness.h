// One edit session on the virtual console: a file in a fresh directory, a
// script of keys built with the helpers below, and the file afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "platform/virtual_console.h"
#include "temp_directory.h"

namespace txdesk::testing {

class EditorRun {
public:
    explicit EditorRun(std::string_view contents, std::string name = "TEST.txt", platform::ScreenSize size = {23, 79});

    // The cursor to a screen position (from 0), by Home and the arrow keys.
    EditorRun& at(int row, int column);
    // The prefix area and the text of data line n (from 1) while the Top of
    // Data is the first row.
    EditorRun& prefix(int line, std::string_view command) { return at(2 + line, 0).type(command); }
    EditorRun& text_at(int line, int column) { return at(2 + line, 6 + column); }
    EditorRun& type(std::string_view text);
    EditorRun& key(const std::vector<std::uint8_t>& bytes);
    EditorRun& enter() { return key(platform::pc_key::enter); }
    // A primary command typed on the command line and entered.
    EditorRun& command(std::string_view text);
    // Runs a check on the screen at this point of the script.
    EditorRun& check(std::function<void(platform::VirtualConsole&)> check);

    // Runs the session; the script must end it (END, CANCEL or F3).
    editor::EditResult run(editor::EditRequest request = {});
    std::string contents() const;
    std::string row(int r) const { return console.row_text(r); }
    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& directory() const { return directory_.path(); }

    platform::VirtualConsole console;

private:
    TempDirectory directory_;
    std::filesystem::path file_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
// A fixed-form COBOL line: columns 1-72 padded with blanks, then 73-80.
inline std::string cobol_line(std::string text, std::string_view sequence) {
    text.resize(72, ' ');
    return text + std::string(sequence);
}
// The row's text without trailing blanks.
std::string trimmed_row(const platform::VirtualConsole& console, int row);

}  // namespace txdesk::testing
