// The entry panel: the file to edit, typed in a field of its own (file
// names keep their case), with the COBOL sources of the directory listed
// when the answer is empty.
#include <algorithm>
#include <cctype>
#include <system_error>

#include "editor/editor.h"
#include "profile.h"

namespace txdesk::editor {

namespace {

using platform::Cell;

constexpr std::uint8_t title = 0x0F, label = 0x0A, field = 0x0F, note = 0x0B, alarm = 0x0C, list = 0x0A;

class Panel {
public:
    Panel(platform::Console& console, std::vector<std::string> sources, std::string_view title, std::string_view action)
        : console_(console),
          title_(title),
          action_(action),
          rows_(console.screen_size().rows()),
          columns_(console.screen_size().columns()),
          sources_(std::move(sources)) {}

    void draw(const std::string& answer, std::size_t cursor, const std::string& message, bool listed) {
        std::vector<Cell> cells(static_cast<std::size_t>(rows_ * columns_), Cell{' ', 0x07});
        const auto put = [&](int row, int column, std::string_view text, std::uint8_t attribute) {
            if (row >= rows_) return;
            for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < columns_; ++i)
                cells[static_cast<std::size_t>(row * columns_ + column) + i] = {static_cast<std::uint8_t>(text[i]),
                                                                                attribute};
        };
        put(0, 0, title_, title);
        if (!message.empty()) put(0, columns_ - static_cast<int>(message.size()), message, alarm);
        put(2, 0, "File ===> ", label);
        std::string shown = answer.substr(0, static_cast<std::size_t>(columns_ - 11));
        shown.resize(static_cast<std::size_t>(columns_ - 11), '_');
        put(2, 10, shown, field);
        put(4, 0, "Enter a file name, or leave it empty for the COBOL sources of this directory.", note);
        put(5, 0, "Enter=" + std::string(action_) + "  F3/Esc=Return", note);
        if (listed) {
            if (sources_.empty())
                put(7, 0, "No COBOL sources here.", note);
            else
                put(7, 0, "Type a number or a name:", note);
            const int per_column = std::max(1, rows_ - 9);
            for (std::size_t i = 0; i < sources_.size(); ++i) {
                const int row = 8 + static_cast<int>(i) % per_column;
                const int column = static_cast<int>(i) / per_column * 26;
                if (column + 4 >= columns_) break;
                std::string entry = std::to_string(i + 1) + " " + sources_[i];
                put(row, column, entry.substr(0, 25), list);
            }
        }
        console_.write_cells({0, 0}, cells);
        console_.set_cursor(
            {2, 10 + static_cast<int>(std::min<std::size_t>(cursor, static_cast<std::size_t>(columns_ - 12)))});
        console_.flush();
    }

    const std::vector<std::string>& sources() const { return sources_; }

private:
    platform::Console& console_;
    std::string_view title_, action_;
    int rows_, columns_;
    std::vector<std::string> sources_;
};

// A file name's extension in small letters ("cpy"), or "".
std::string extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::vector<std::string> cobol_sources(const std::filesystem::path& directory, FileUse use) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // A program to compile is a program or a mapset's source, never a copybook.
        if (use != FileUse::edit && extension_of(name) == "cpy") continue;
        if (use == FileUse::compile && extension_of(name) == "bms") {
            names.push_back(name);
            continue;
        }
        // Other files are read only when small: the list must come at once.
        if (cobol_name(name) || (entry.file_size(ec) < 256 * 1024 && looks_like_cobol(entry.path())))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::optional<std::filesystem::path> choose_file(platform::Console& console, const std::filesystem::path& directory,
                                                 const std::string& remembered, std::string_view title,
                                                 std::string_view action, FileUse use) {
    if (console.screen_size().rows() < 8 || console.screen_size().columns() < 40) return std::nullopt;
    std::string answer = remembered;
    std::size_t cursor = answer.size();
    // The name offered is replaced by a character typed first, as a name
    // chosen for the user is, rather than typed onto.
    bool offered = !answer.empty();
    std::string message;
    bool listed = false;
    std::optional<Panel> panel;
    panel.emplace(console, std::vector<std::string>{}, title, action);
    while (true) {
        panel->draw(answer, cursor, message, listed);
        const std::uint8_t first = console.read_key_byte();
        const std::uint8_t second = first == 0 ? console.read_key_byte() : 0;
        message.clear();
        if (offered && first >= 32) {
            answer.clear();
            cursor = 0;
        }
        offered = false;
        // Esc, or F3 as the editor's END, leaves the panel.
        if (first == 27 || (first == 0 && second == 61)) return std::nullopt;
        if (first == 13) {
            const auto start = answer.find_first_not_of(' ');
            if (start == std::string::npos) {
                panel.emplace(console, cobol_sources(directory, use), title, action);
                listed = true;
                answer.clear();
                cursor = 0;
                continue;
            }
            std::string name = answer.substr(start, answer.find_last_not_of(' ') - start + 1);
            if (listed && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                name.size() < 6) {
                const std::size_t n = std::stoul(name);
                if (n == 0 || n > panel->sources().size()) {
                    message = "No such number in the list";
                    console.beep();
                    continue;
                }
                name = panel->sources()[n - 1];
            }
            std::filesystem::path path = name;
            if (path.is_relative()) path = directory / path;
            std::error_code ec;
            if (use != FileUse::edit && !std::filesystem::exists(path, ec)) {
                message = (name + ": no such file").substr(0, 60);
                console.beep();
                continue;
            }
            if (const std::string failure = cannot_edit(path); !failure.empty()) {
                message = failure.substr(0, 60);
                console.beep();
                continue;
            }
            return path;
        }
        if (first == 8) {
            if (cursor > 0) answer.erase(--cursor, 1);
        } else if (first >= 32) {
            if (answer.size() < 240) answer.insert(cursor++, 1, static_cast<char>(first));
        } else if (first == 0) {
            switch (second) {
                case 75:
                    cursor = cursor > 0 ? cursor - 1 : 0;
                    break;
                case 77:
                    cursor = std::min(cursor + 1, answer.size());
                    break;
                case 71:
                    cursor = 0;
                    break;
                case 79:
                    cursor = answer.size();
                    break;
                case 83:
                    if (cursor < answer.size()) answer.erase(cursor, 1);
                    break;
                case 117:
                    answer.resize(cursor);
                    break;
                default:
                    console.beep();
            }
        } else {
            console.beep();
        }
    }
}

}  // namespace txdesk::editor
