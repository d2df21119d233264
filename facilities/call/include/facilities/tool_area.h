// ToolArea, the 346-byte block that TXDESK passes first to every tool
// program, and HelpRecord, the selector and help name given to KWHELP.
// Both are byte blocks owned by their caller; these classes name the fields.
// Two-byte binaries are big-endian, text fields blank-padded. The blocks are
// the front end's (hence their namespace); they stand beside program.h so that
// a tool program reads them without depending on the front end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace txdesk::frontend {

inline constexpr std::size_t tool_area_size = 346;
using ToolAreaBytes = std::span<std::uint8_t, tool_area_size>;

// The names TXDESK calls. Every tool name is exactly eight characters.
inline constexpr std::string_view library_name = "VORODUVA.LIB";
inline constexpr std::string_view help_program_name = "KWHELP";
inline constexpr std::string_view configuration_program_name = "CICSCNFG";

// The two terminal types of a 3270 PC, for which the cursor is always a block.
inline constexpr std::string_view terminal_3270 = "3270 PC/XT/AT";
inline constexpr std::string_view terminal_3270_lowercase = "3270 PC/XT/AT W/LOWERCASE";

class ToolArea {
public:
    static constexpr std::size_t keyboard_toggles_at = 0, keyboard_toggles_width = 4;
    static constexpr std::size_t screen_cells_at = 4;
    static constexpr std::size_t config_record_at = 6, config_record_width = 240;
    static constexpr std::size_t tool_message_at = 246, tool_message_width = 40;
    static constexpr std::size_t first_reserved_at = 286, first_reserved_width = 20;
    static constexpr std::size_t second_reserved_at = 306, second_reserved_width = 40;
    // Within ConfigRecord: the end request and the terminal type.
    static constexpr std::size_t end_request_width = 30;
    static constexpr std::size_t terminal_type_at = 210, terminal_type_width = 30;

    explicit ToolArea(ToolAreaBytes bytes) : bytes_(bytes) {}

    // InsertMode, NumLock, ScrollLock, CapsLock, as ScreenControl holds them.
    std::span<std::uint8_t, keyboard_toggles_width> keyboard_toggles() const {
        return bytes_.subspan<keyboard_toggles_at, keyboard_toggles_width>();
    }

    std::uint16_t screen_cells() const {
        return static_cast<std::uint16_t>(bytes_[screen_cells_at] << 8 | bytes_[screen_cells_at + 1]);
    }
    void set_screen_cells(std::uint16_t cells) {
        bytes_[screen_cells_at] = static_cast<std::uint8_t>(cells >> 8);
        bytes_[screen_cells_at + 1] = static_cast<std::uint8_t>(cells & 0xFF);
    }

    std::span<std::uint8_t, config_record_width> config_record() const {
        return bytes_.subspan<config_record_at, config_record_width>();
    }
    // The end request: the first thirty bytes of ConfigRecord all 0xFF.
    bool end_requested() const {
        const auto head = config_record().first<end_request_width>();
        return std::all_of(head.begin(), head.end(), [](std::uint8_t b) { return b == 0xFF; });
    }
    void request_end() {
        const auto head = config_record().first<end_request_width>();
        std::fill(head.begin(), head.end(), std::uint8_t{0xFF});
    }

    std::span<std::uint8_t, terminal_type_width> terminal_type() const {
        return config_record().subspan<terminal_type_at, terminal_type_width>();
    }
    std::string_view terminal_type_text() const { return text_of(terminal_type()); }
    // True for the two 3270 PC terminal types, each padded with blanks.
    bool is_3270_terminal() const {
        return padded_equals(terminal_type(), terminal_3270) || padded_equals(terminal_type(), terminal_3270_lowercase);
    }

    std::span<std::uint8_t, tool_message_width> tool_message() const {
        return bytes_.subspan<tool_message_at, tool_message_width>();
    }
    std::string_view tool_message_text() const { return text_of(tool_message()); }
    bool tool_message_blank() const {
        const auto m = tool_message();
        return std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == ' '; });
    }
    // Sets the message, cut to 40 characters and padded with blanks.
    void set_tool_message(std::string_view text) { put_text(tool_message(), text); }

    std::span<std::uint8_t, first_reserved_width> first_reserved() const {
        return bytes_.subspan<first_reserved_at, first_reserved_width>();
    }
    std::span<std::uint8_t, second_reserved_width> second_reserved() const {
        return bytes_.subspan<second_reserved_at, second_reserved_width>();
    }

    // Helpers for blank-padded text fields.
    static void put_text(std::span<std::uint8_t> field, std::string_view text) {
        for (std::size_t i = 0; i < field.size(); ++i)
            field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
    }
    static bool padded_equals(std::span<const std::uint8_t> field, std::string_view text) {
        if (text.size() > field.size()) return false;
        for (std::size_t i = 0; i < field.size(); ++i)
            if (field[i] != (i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '})) return false;
        return true;
    }
    static std::string_view text_of(std::span<const std::uint8_t> field) {
        return {reinterpret_cast<const char*>(field.data()), field.size()};
    }

private:
    ToolAreaBytes bytes_;
};

// A ToolArea as TXDESK starts it: every byte a blank.
struct ToolAreaBlock {
    std::array<std::uint8_t, tool_area_size> bytes;
    ToolAreaBlock() { bytes.fill(' '); }
    ToolArea area() { return ToolArea(bytes); }
};

// HelpRecord: a two-byte binary selector holding zero, then "HELP01". The
// start of every menu cycle passes the selector and the name; F1 passes only
// the last two characters, "01".
inline constexpr std::size_t help_record_size = 8;

class HelpRecord {
public:
    static constexpr std::size_t selector_at = 0, selector_width = 2;
    static constexpr std::size_t help_name_at = 2, help_name_width = 6;
    static constexpr std::size_t topic_at = 6, topic_width = 2;

    HelpRecord() : bytes_{0, 0, 'H', 'E', 'L', 'P', '0', '1'} {}

    std::span<std::uint8_t, selector_width> selector() {
        return std::span(bytes_).subspan<selector_at, selector_width>();
    }
    std::span<std::uint8_t, help_name_width> help_name() {
        return std::span(bytes_).subspan<help_name_at, help_name_width>();
    }
    // The characters "01", passed alone on F1.
    std::span<std::uint8_t, topic_width> topic() { return std::span(bytes_).subspan<topic_at, topic_width>(); }

private:
    std::array<std::uint8_t, help_record_size> bytes_;
};

}  // namespace txdesk::frontend
