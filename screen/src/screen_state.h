// What the screen handler keeps between calls, and the copies it takes at
// the start of every call.
#pragma once

#include <array>
#include <cstdint>

#include "key_reader.h"
#include "platform/console.h"
#include "screen/kwscreen.h"
#include "screen/screen_control.h"

namespace txdesk::screen {

struct KwScreen::State {
    explicit State(platform::Console& c) : console(c) {
        // Until the first Initialise both shapes are the configuration's
        // normal one, so an early Display shows the ordinary cursor.
        normal_cursor = insert_cursor = console.cursor_shapes().normal;
    }

    platform::Console& console;
    detail::KeyTable key_table = detail::initial_key_table();
    detail::KeyReader reader;
    platform::CursorShape normal_cursor;
    platform::CursorShape insert_cursor;
    bool fixed_cursor = false;
    // The last split of the shift-state byte, bit 7 first; [4] is Alt.
    std::array<std::uint8_t, 8> last_split{};
};

namespace detail {

using WorkingImage = std::array<std::uint8_t, image_size>;

// One call's own copies: the three position fields and both images.
struct CallCopy {
    std::uint16_t length;
    std::uint16_t screen_position;
    std::uint16_t image_position;
    WorkingImage text;
    WorkingImage attributes;
};

// The keyboard indicators and the cursor shapes.
enum class Indicator { Insert, Caps, Num, Scroll };
void draw_indicator(platform::Console& console, Indicator which, std::uint16_t screen_cells, bool on);
void refresh_indicators(KwScreen::State& state, ScreenControl control);
void initialise_keyboard_and_cursor(KwScreen::State& state, ScreenControl control);
// The Ins key inside a field.
void toggle_insert_mode(KwScreen::State& state, ScreenControl control);

// The four input functions.
void run_input(KwScreen::State& state, std::uint8_t function_code, ScreenControl control, CallCopy& call,
               ImageBytes text);

// The numeric conversion of a typed line: the line becomes 15 unsigned
// digits and 65 blanks, and `value` gets the 15 signed digits.
void convert_numeric(std::array<std::uint8_t, 80>& line, std::span<std::uint8_t, 15> value);

}  // namespace detail
}  // namespace txdesk::screen
