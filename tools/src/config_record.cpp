#include "config_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "facilities/tool_area.h"

namespace txdesk::tools {
namespace {

constexpr std::string_view file_header = "TX-DESK configuration 1";
constexpr std::string_view terminal_type_key = "TerminalType";
// A real file is a few hundred bytes; one far larger is not a configuration.
constexpr std::size_t largest_file = 64 * 1024;

void put_text(std::span<std::uint8_t> field, std::string_view text) {
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}

// Bytes a value may hold in the file: printable ASCII, tabs, and the bytes of
// UTF-8 text (a path in a command may name folders in any language). 0xFF
// never occurs in UTF-8; kept out, no value can spell the end request.
bool holdable(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F && b != 0xFF);
}

std::string_view strip(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A value as the file writes it: any byte that the file cannot hold (a line
// end, a control byte) as a blank, so that what is saved always loads again.
std::string file_value(std::string_view value) {
    std::string text(strip(value.substr(0, longest_value)));
    for (char& c : text)
        if (!holdable(c)) c = ' ';
    return std::string(strip(text));
}

std::span<std::uint8_t, terminal_type_width> terminal_type_field(ConfigBytes record) {
    return record.subspan<terminal_type_at, terminal_type_width>();
}

// A field's text without its trailing blanks.
std::string trimmed(std::span<const std::uint8_t> field) {
    std::string text(field.begin(), field.end());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Writes all of a buffer, retrying short writes.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Puts `text` at `path` whole or not at all: a temporary file of a fresh
// name made here and now (O_EXCL), so that two saves at once cannot mix
// their texts and no file or link already lying beside `path` is written
// through; flushed, then renamed over `path`.
std::optional<std::string> replace_file(const std::filesystem::path& path, std::string_view text) {
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    const int saved_errno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return std::strerror(written ? errno : saved_errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int rename_errno = errno;
        ::unlink(temporary.c_str());
        return std::strerror(rename_errno);
    }
    return std::nullopt;
}

// The whole file, or why it cannot be had.
std::optional<std::string> read_file(const std::filesystem::path& path, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::string text(largest_file + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        reason = "read error";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > largest_file) {
        reason = "too large";
        return std::nullopt;
    }
    return text;
}

}  // namespace

bool is_all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string* Configuration::command(std::string_view tool) {
    for (std::size_t i = 0; i < tool_commands.size(); ++i)
        if (tool_commands[i] == tool) return &commands[i];
    return nullptr;
}

const std::string* Configuration::command(std::string_view tool) const {
    return const_cast<Configuration*>(this)->command(tool);
}

void Configuration::to_record(ConfigBytes record) const {
    // The 3270 PC types in the capitals TXDESK compares, however they were typed.
    std::string_view type = terminal_type;
    for (std::string_view known : {frontend::terminal_3270, frontend::terminal_3270_lowercase})
        if (same_name(type, known)) type = known;
    put_text(terminal_type_field(record), type);
    for (std::size_t i = 0; i < tool_commands.size(); ++i)
        put_text(record.subspan(i * command_width, command_width), commands[i]);
}

Configuration Configuration::from_record(ConstConfigBytes record) {
    Configuration configuration;
    configuration.terminal_type = trimmed(record.subspan<terminal_type_at, terminal_type_width>());
    for (std::size_t i = 0; i < tool_commands.size(); ++i)
        configuration.commands[i] = trimmed(record.subspan(i * command_width, command_width));
    return configuration;
}

std::optional<std::filesystem::path> config_file_path() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::filesystem::path(xdg) / "txdesk" / "config";
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home) / ".config" / "txdesk" / "config";
    return std::nullopt;
}

LoadReport load_config(const std::filesystem::path& path, Configuration& configuration) {
    LoadReport report;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return report;
    if (error) {
        report.kind = LoadReport::Kind::unreadable;
        report.reason = error.message();
        return report;
    }
    const auto text = read_file(path, report.reason);
    if (!text) {
        report.kind = LoadReport::Kind::unreadable;
        return report;
    }
    report.kind = LoadReport::Kind::loaded;

    std::size_t at = 0;
    for (int number = 1; at < text->size(); ++number) {
        const std::size_t end = std::min(text->find('\n', at), text->size());
        std::string_view line(text->data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view content = strip(line);
        if (content.empty() || content[0] == '#') continue;
        if (number == 1 && content.starts_with(file_header.substr(0, file_header.size() - 2))) continue;

        const auto equals = content.find('=');
        const std::string_view name = strip(content.substr(0, equals == std::string_view::npos ? 0 : equals));
        const std::string_view value = equals == std::string_view::npos ? "" : strip(content.substr(equals + 1));
        std::string* target = nullptr;
        if (equals != std::string_view::npos) {
            if (same_name(name, terminal_type_key)) target = &configuration.terminal_type;
            for (std::size_t i = 0; i < tool_commands.size() && !target; ++i)
                if (same_name(name, tool_commands[i])) target = &configuration.commands[i];
        }
        if (!target || value.size() > longest_value || !std::all_of(value.begin(), value.end(), holdable)) {
            report.skipped_lines.push_back(number);
            continue;
        }
        *target = value;
    }
    return report;
}

std::string load_message(const LoadReport& report) {
    if (report.kind == LoadReport::Kind::unreadable) {
        std::string message = "Configuration unreadable: " + report.reason;
        return message.substr(0, 40);
    }
    const auto& lines = report.skipped_lines;
    if (lines.empty()) return {};
    const std::string first = std::to_string(lines[0]);
    if (lines.size() == 1) return "Configuration line " + first + " skipped";
    const std::string both = first + ", " + std::to_string(lines[1]);
    if (lines.size() == 2) return "Configuration lines " + both + " skipped";
    // The first lines by number, as many as the row has room for.
    const std::string more = " and " + std::to_string(lines.size() - 2) + " more skipped";
    for (const std::string& candidate :
         {"Configuration lines " + both + more, "Config lines " + both + more,
          "Config lines " + first + " and " + std::to_string(lines.size() - 1) + " more skipped"})
        if (candidate.size() <= 40) return candidate;
    return "Config: " + std::to_string(lines.size()) + " lines skipped";
}

std::string config_file_text(const Configuration& configuration) {
    std::string text(file_header);
    text += "\n";
    text += std::string(terminal_type_key) + "=" + file_value(configuration.terminal_type) + "\n";
    for (std::size_t i = 0; i < tool_commands.size(); ++i)
        text += std::string(tool_commands[i]) + "=" + file_value(configuration.commands[i]) + "\n";
    return text;
}

std::filesystem::path backup_path(const std::filesystem::path& path) {
    return path.parent_path() / (path.filename().string() + ".bak");
}

std::optional<std::string> save_config(const std::filesystem::path& path, const Configuration& configuration,
                                       bool keep_old) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return error.message();

    if (keep_old && std::filesystem::exists(path, error)) {
        // The old file whole, however large or strange: it is the user's.
        std::ifstream in(path, std::ios::binary);
        if (!in) return "cannot keep the old file: " + std::string(std::strerror(errno));
        const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return "cannot keep the old file";
        if (const auto failed = replace_file(backup_path(path), old)) return "cannot keep the old file: " + *failed;
    }
    if (const auto failed = replace_file(path, config_file_text(configuration))) return failed;
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace txdesk::tools
