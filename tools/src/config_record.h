// The desk's configuration: the terminal type and one command per tool.
//
// It lives in two forms. The configuration file holds each value whole (up
// to 255 characters). The configuration record, ToolArea's ConfigRecord of
// 240 bytes, carries what fits into its fields:
//
//   bytes   0-209  seven command fields of 30 characters, one per tool, in the
//                  order of `tool_commands` below (INVOKSPF first)
//   bytes 210-239  TerminalType, 30 characters
//
// Every field is blank-padded text. A record of binary zeros is the one
// TXDESK passes at start-up, asking for the saved record. A tool takes its
// command whole from the file and falls back on the record's field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txdesk::tools {

inline constexpr std::size_t config_record_size = 240;
inline constexpr std::size_t command_width = 30;
inline constexpr std::size_t terminal_type_at = 210, terminal_type_width = 30;
inline constexpr std::size_t longest_value = 255;
inline constexpr std::string_view default_terminal_type = "IBM PC";

// The tools whose commands the record holds, in record order.
inline constexpr std::array<std::string_view, 7> tool_commands = {"INVOKSPF", "CCHECKER", "INVOKANM", "CCOMPILE",
                                                                  "INVOKRUN", "CICSMAPS", "CDSMAINT"};

using ConfigBytes = std::span<std::uint8_t, config_record_size>;
using ConstConfigBytes = std::span<const std::uint8_t, config_record_size>;

bool is_all_zero(std::span<const std::uint8_t> bytes);

// The values whole, as the file holds them.
struct Configuration {
    std::string terminal_type{default_terminal_type};
    std::array<std::string, tool_commands.size()> commands;

    // The command of a tool, or nothing for a name not in the list.
    std::string* command(std::string_view tool);
    const std::string* command(std::string_view tool) const;
    // Into the record: each value cut to its field and padded with blanks.
    void to_record(ConfigBytes record) const;
    static Configuration from_record(ConstConfigBytes record);
    friend bool operator==(const Configuration&, const Configuration&) = default;
};

// --- The configuration file -------------------------------------------------
// A text file, one value a line, that a user may also edit by hand:
//
//   TX-DESK configuration 1
//   TerminalType=IBM PC
//   INVOKSPF=vi
//   ...
//
// Names are taken in any case, blanks around a name and its value are
// dropped, CRLF line ends are read as LF, and lines that are empty or start
// with '#' are skipped. A line that cannot be read (no '=', an unknown name,
// a value of more than 255 characters or with a control byte) is skipped and
// named; the rest of the file still counts.

// $XDG_CONFIG_HOME/txdesk/config when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/txdesk/config; nothing when neither can be found.
std::optional<std::filesystem::path> config_file_path();

struct LoadReport {
    enum class Kind { loaded, missing, unreadable } kind = Kind::missing;
    std::vector<int> skipped_lines;  // numbered from 1
    std::string reason;              // why an unreadable file could not be read
    // The file was read and every line of it understood.
    bool whole() const { return kind == Kind::loaded && skipped_lines.empty(); }
};

// Fills `configuration` from the file; what the file does not give keeps its default.
LoadReport load_config(const std::filesystem::path& path, Configuration& configuration);
// What a load leaves for the menu's last row: nothing, or the lines skipped
// or why the file could not be read. At most 40 characters.
std::string load_message(const LoadReport& report);

std::string config_file_text(const Configuration& configuration);

// Writes the file atomically: a temporary file of a fresh name in the same
// folder, flushed to disk, renamed over the old one. With `keep_old`, a file
// already there is first copied whole to `config.bak` beside it, so that what
// it held and this run could not read is not lost. Gives an error text on
// failure, and then the old file is as it was.
std::optional<std::string> save_config(const std::filesystem::path& path, const Configuration& configuration,
                                       bool keep_old);
std::filesystem::path backup_path(const std::filesystem::path& path);

}  // namespace txdesk::tools
