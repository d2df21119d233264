// Compiler and checker messages as ==ERR> lines: which lines of an output
// name the edited file.
#include <charconv>

#include "editor/editor.h"

namespace txdesk::editor {

std::vector<Diagnostic> parse_diagnostics(std::string_view output, const std::filesystem::path& file) {
    std::vector<Diagnostic> found;
    const std::string name = file.filename().string();
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // NAME:LINE: text, where NAME may hold a directory (and a drive's colon).
        for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
            const std::string_view before = line.substr(0, colon);
            if (before.size() < name.size() || before.substr(before.size() - name.size()) != name) continue;
            if (before.size() > name.size() && before[before.size() - name.size() - 1] != '/' &&
                before[before.size() - name.size() - 1] != '\\')
                continue;
            std::size_t number = 0;
            const char* digits = line.data() + colon + 1;
            const auto [past, ec] = std::from_chars(digits, line.data() + line.size(), number);
            if (ec != std::errc() || past == digits || past == line.data() + line.size() || *past != ':' || number == 0)
                continue;
            std::string_view text = line.substr(static_cast<std::size_t>(past - line.data()) + 1);
            // A column after the line number is dropped.
            std::size_t column = 0;
            const auto [after_column, column_ec] = std::from_chars(text.data(), text.data() + text.size(), column);
            if (column_ec == std::errc() && after_column != text.data() && after_column < text.data() + text.size() &&
                *after_column == ':')
                text.remove_prefix(static_cast<std::size_t>(after_column - text.data()) + 1);
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            found.push_back({number, std::string(text)});
            break;
        }
    }
    return found;
}

}  // namespace txdesk::editor
