// ScreenControl: the 30-byte request and result block that every caller of
// KWSCREEN owns and passes first. Two-byte numbers are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace txdesk::screen {

inline constexpr std::size_t screen_control_size = 30;
inline constexpr std::size_t image_size = 2000;  // 25 rows of 80, also on a 24-row screen

using ScreenControlBytes = std::span<std::uint8_t, screen_control_size>;
using ImageBytes = std::span<std::uint8_t, image_size>;

// The functions, by FunctionCode.
namespace function {
inline constexpr std::uint8_t initialise = 0x00;
inline constexpr std::uint8_t refresh_indicators = '0';
inline constexpr std::uint8_t blank_area = '1';
inline constexpr std::uint8_t display = '2';
inline constexpr std::uint8_t set_attributes = '3';
inline constexpr std::uint8_t numeric_input = '4';
inline constexpr std::uint8_t text_input = '5';
inline constexpr std::uint8_t read_key = '6';
inline constexpr std::uint8_t hidden_input = '7';
inline constexpr std::uint8_t read_screen = '8';
inline constexpr std::uint8_t display_only = '9';
}  // namespace function

// The key codes an input call returns in KeyCode.
namespace key_code {
inline constexpr std::string_view enter = "00";
inline constexpr std::string_view escape = "11";
inline constexpr std::string_view up = "12";
inline constexpr std::string_view down = "13";
inline constexpr std::string_view page_up = "14";
inline constexpr std::string_view page_down = "15";
inline constexpr std::string_view home = "16";
inline constexpr std::string_view end = "17";
inline constexpr std::string_view tab = "23";
inline constexpr std::string_view ctrl_home = "25";
inline constexpr std::string_view back_tab = "26";
inline constexpr std::string_view alt_up = "27";
inline constexpr std::string_view alt_down = "28";
}  // namespace key_code

// Named access to the fields of a ScreenControl block that someone else owns.
class ScreenControl {
public:
    // Byte offsets and widths, the one place they are written down.
    static constexpr std::size_t function_code_at = 0;
    static constexpr std::size_t length_at = 1;
    static constexpr std::size_t screen_position_at = 3;
    static constexpr std::size_t image_position_at = 5;
    static constexpr std::size_t numeric_value_at = 7, numeric_value_width = 15;
    static constexpr std::size_t key_code_at = 22, key_code_width = 2;
    static constexpr std::size_t screen_cells_at = 24;
    static constexpr std::size_t insert_mode_at = 26;
    static constexpr std::size_t num_lock_at = 27;
    static constexpr std::size_t scroll_lock_at = 28;
    static constexpr std::size_t caps_lock_at = 29;

    explicit ScreenControl(ScreenControlBytes bytes) : bytes_(bytes) {}

    std::uint8_t function_code() const { return bytes_[function_code_at]; }
    void set_function_code(std::uint8_t code) { bytes_[function_code_at] = code; }

    std::uint16_t length() const { return get16(length_at); }
    void set_length(std::uint16_t value) { put16(length_at, value); }
    std::uint16_t screen_position() const { return get16(screen_position_at); }
    void set_screen_position(std::uint16_t value) { put16(screen_position_at, value); }
    std::uint16_t image_position() const { return get16(image_position_at); }
    void set_image_position(std::uint16_t value) { put16(image_position_at, value); }
    std::uint16_t screen_cells() const { return get16(screen_cells_at); }
    void set_screen_cells(std::uint16_t value) { put16(screen_cells_at, value); }

    std::span<std::uint8_t, numeric_value_width> numeric_value() const {
        return bytes_.subspan<numeric_value_at, numeric_value_width>();
    }
    std::string_view key_code() const {
        return {reinterpret_cast<const char*>(bytes_.data() + key_code_at), key_code_width};
    }
    void set_key_code(std::string_view code) {
        bytes_[key_code_at] = static_cast<std::uint8_t>(code.size() > 0 ? code[0] : ' ');
        bytes_[key_code_at + 1] = static_cast<std::uint8_t>(code.size() > 1 ? code[1] : ' ');
    }

    std::uint8_t insert_mode() const { return bytes_[insert_mode_at]; }
    void set_insert_mode(std::uint8_t value) { bytes_[insert_mode_at] = value; }
    std::uint8_t num_lock() const { return bytes_[num_lock_at]; }
    void set_num_lock(std::uint8_t value) { bytes_[num_lock_at] = value; }
    std::uint8_t scroll_lock() const { return bytes_[scroll_lock_at]; }
    void set_scroll_lock(std::uint8_t value) { bytes_[scroll_lock_at] = value; }
    std::uint8_t caps_lock() const { return bytes_[caps_lock_at]; }
    void set_caps_lock(std::uint8_t value) { bytes_[caps_lock_at] = value; }

    // The four keyboard state bytes InsertMode, NumLock, ScrollLock, CapsLock, in that order.
    std::span<std::uint8_t, 4> keyboard_states() const { return bytes_.subspan<insert_mode_at, 4>(); }

    // One call's request in one line: function, length, screen and image position.
    void set_request(std::uint8_t function_code, std::uint16_t length, std::uint16_t screen_position,
                     std::uint16_t image_position) {
        set_function_code(function_code);
        set_length(length);
        set_screen_position(screen_position);
        set_image_position(image_position);
    }

private:
    std::uint16_t get16(std::size_t at) const { return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]); }
    void put16(std::size_t at, std::uint16_t value) {
        bytes_[at] = static_cast<std::uint8_t>(value >> 8);
        bytes_[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
    }

    ScreenControlBytes bytes_;
};

// A caller's three buffers, blank as the programs start them.
struct ScreenBuffers {
    std::array<std::uint8_t, screen_control_size> control;
    std::array<std::uint8_t, image_size> text;
    std::array<std::uint8_t, image_size> attributes;
    ScreenBuffers() {
        control.fill(' ');
        text.fill(' ');
        attributes.fill(' ');
    }
    ScreenControl screen_control() { return ScreenControl(control); }
};

}  // namespace txdesk::screen
