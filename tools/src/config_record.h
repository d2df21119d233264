// The configuration record that CICSCNFG keeps in ToolArea's ConfigRecord
// (240 bytes) and in the configuration file.
//
//   bytes   0-209  seven command fields of 30 characters, one per tool, in the
//                  order of `tool_commands` below (INVOKSPF first)
//   bytes 210-239  TerminalType, 30 characters
//
// Every field is blank-padded text. A record of binary zeros is the one
// TXDESK passes at start-up, asking for the saved record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace txdesk::tools {

inline constexpr std::size_t config_record_size = 240;
inline constexpr std::size_t command_width = 30;
inline constexpr std::size_t terminal_type_at = 210, terminal_type_width = 30;
inline constexpr std::string_view default_terminal_type = "IBM PC";

// The tools whose commands the record holds, in record order.
inline constexpr std::array<std::string_view, 7> tool_commands = {"INVOKSPF", "CCHECKER", "INVOKANM", "CCOMPILE",
                                                                  "INVOKRUN", "CICSMAPS", "CDSMAINT"};

using ConfigBytes = std::span<std::uint8_t, config_record_size>;

// The command field of a tool, or nothing for a name not in the list.
std::optional<std::span<std::uint8_t, command_width>> command_field(ConfigBytes record, std::string_view tool);
std::span<std::uint8_t, terminal_type_width> terminal_type_field(ConfigBytes record);

bool is_all_zero(std::span<const std::uint8_t> bytes);
// Blanks everywhere, "IBM PC" as the terminal type.
void set_defaults(ConfigBytes record);
// A field's text without its trailing blanks.
std::string trimmed(std::span<const std::uint8_t> field);

// --- The configuration file -------------------------------------------------
// A text file, one field a line, that a user may also edit by hand:
//
//   TX-DESK configuration 1
//   TerminalType=IBM PC
//   INVOKSPF=vi
//   ...
//
// Names not given keep their defaults. Anything else (another first line, an
// unknown name, a line without '=', a value longer than 30 characters or
// holding a byte outside printable ASCII) makes the file damaged.

// $XDG_CONFIG_HOME/txdesk/config when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/txdesk/config; nothing when neither can be found.
std::optional<std::filesystem::path> config_file_path();

enum class LoadResult { loaded, missing, damaged, unreadable };
// Fills the record from the file, or with the defaults when it cannot.
LoadResult load_config(const std::filesystem::path& path, ConfigBytes record);

std::string config_file_text(std::span<const std::uint8_t, config_record_size> record);

// Writes the file atomically: a temporary file of a fresh name in the same
// directory, flushed to disk, renamed over the old one. Bytes that the file
// cannot hold are written as blanks. Gives an error text on failure.
std::optional<std::string> save_config(const std::filesystem::path& path,
                                       std::span<const std::uint8_t, config_record_size> record);

}  // namespace txdesk::tools
