// A screen handler on a virtual console with a caller's three buffers, as
// the programs hold them, and short ways to make one call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/virtual_console.h"
#include "screen/kwscreen.h"
#include "screen/screen_control.h"

namespace txdesk::screen::testing {

namespace pc = platform::pc_key;
namespace shift = platform::shift;

// Indicator cells on a 25-row screen: row 22 (21 from 0), columns 61-79.
inline constexpr int indicator_row_25 = 21;
inline constexpr int ins_column = 60, caps_column = 64, num_column = 69, scroll_column = 73;

struct Harness {
    explicit Harness(int rows = 25) : console({rows - 1, 79}), screen(console) {}

    ScreenControl control() { return buffers.screen_control(); }

    void call(std::uint8_t function_code, std::uint16_t length, std::uint16_t screen_position,
              std::uint16_t image_position) {
        control().set_request(function_code, length, screen_position, image_position);
        screen.call(buffers.control, buffers.text, buffers.attributes);
    }

    // Initialise as the programs do it, then place the indicators for the screen height.
    void initialise(std::string_view fixed_cursor = "00", std::uint16_t screen_cells = 2000) {
        control().set_key_code(fixed_cursor);
        call(function::initialise, 1, 1, 1);
        control().set_screen_cells(screen_cells);
    }

    // Puts a field's present content at the start of ScreenText.
    void set_field(std::string_view content) {
        buffers.text.fill(' ');
        for (std::size_t i = 0; i < content.size(); ++i) buffers.text[i] = static_cast<std::uint8_t>(content[i]);
    }

    std::string text(std::size_t from, std::size_t count) const {
        return std::string(reinterpret_cast<const char*>(buffers.text.data()) + from, count);
    }
    std::string key_code() { return std::string(control().key_code()); }
    std::string numeric_value() {
        const auto value = control().numeric_value();
        return std::string(value.begin(), value.end());
    }
    // Characters of a screen row, from a column.
    std::string row(int row, int column, std::size_t count) const {
        return console.row_text(row).substr(static_cast<std::size_t>(column), count);
    }

    platform::VirtualConsole console;
    ScreenBuffers buffers;
    KwScreen screen;
};

}  // namespace txdesk::screen::testing
