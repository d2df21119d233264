#include "config_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace txdesk::tools {
namespace {

constexpr std::string_view file_header = "TX-DESK configuration 1";
constexpr std::string_view terminal_type_key = "TerminalType";

void put_text(std::span<std::uint8_t> field, std::string_view text) {
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}

bool printable(char c) { return c >= 0x20 && c <= 0x7E; }
bool printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return printable(c); });
}

// A field as the file writes it: any byte that the file cannot hold (a line
// end, a control byte, one beyond ASCII) as a blank, so that what is saved
// always loads again; then without its trailing blanks.
std::string file_value(std::span<const std::uint8_t> field) {
    std::string text(field.begin(), field.end());
    for (char& c : text)
        if (!printable(c)) c = ' ';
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

}  // namespace

std::optional<std::span<std::uint8_t, command_width>> command_field(ConfigBytes record, std::string_view tool) {
    for (std::size_t i = 0; i < tool_commands.size(); ++i)
        if (tool_commands[i] == tool) return record.subspan(i * command_width).first<command_width>();
    return std::nullopt;
}

std::span<std::uint8_t, terminal_type_width> terminal_type_field(ConfigBytes record) {
    return record.subspan<terminal_type_at, terminal_type_width>();
}

bool is_all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void set_defaults(ConfigBytes record) {
    std::fill(record.begin(), record.end(), std::uint8_t{' '});
    put_text(terminal_type_field(record), default_terminal_type);
}

std::string trimmed(std::span<const std::uint8_t> field) {
    std::string text(field.begin(), field.end());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::optional<std::filesystem::path> config_file_path() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::filesystem::path(xdg) / "txdesk" / "config";
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home) / ".config" / "txdesk" / "config";
    return std::nullopt;
}

LoadResult load_config(const std::filesystem::path& path, ConfigBytes record) {
    set_defaults(record);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return error ? LoadResult::unreadable : LoadResult::missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) return LoadResult::unreadable;
    // A real file is far smaller; read no more than shows that this one is not.
    constexpr std::size_t largest_file = 4096;
    std::string text(largest_file + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > largest_file) return LoadResult::damaged;

    std::array<std::uint8_t, config_record_size> loaded;
    set_defaults(loaded);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != file_header) return LoadResult::damaged;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) return LoadResult::damaged;
        const std::string_view key(line.data(), equals);
        const std::string_view value(line.data() + equals + 1, line.size() - equals - 1);
        if (value.size() > command_width || !printable(value)) return LoadResult::damaged;
        if (key == terminal_type_key) {
            put_text(terminal_type_field(loaded), value);
        } else if (auto field = command_field(loaded, key)) {
            put_text(*field, value);
        } else {
            return LoadResult::damaged;
        }
    }
    std::copy(loaded.begin(), loaded.end(), record.begin());
    return LoadResult::loaded;
}

std::string config_file_text(std::span<const std::uint8_t, config_record_size> record) {
    std::string text(file_header);
    text += "\n";
    text += std::string(terminal_type_key) + "=" + file_value(record.subspan<terminal_type_at, terminal_type_width>()) +
            "\n";
    for (std::size_t i = 0; i < tool_commands.size(); ++i)
        text +=
            std::string(tool_commands[i]) + "=" + file_value(record.subspan(i * command_width, command_width)) + "\n";
    return text;
}

std::optional<std::string> save_config(const std::filesystem::path& path,
                                       std::span<const std::uint8_t, config_record_size> record) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return error.message();

    // A temporary file of a fresh name, made here and now (O_EXCL): two
    // saves at once cannot mix their texts, and no file or link that already
    // lies beside the configuration is written through.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const std::string text = config_file_text(record);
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
    // The rename itself reaches the disk with the directory.
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace txdesk::tools
