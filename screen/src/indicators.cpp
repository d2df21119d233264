/*
 * Draws the four keyboard state labels at fixed distances from the screen's end and fits the
 * cursor shape to insert mode. The flags live in the caller's ScreenControl and the two cursor
 * shapes in the State. initialise_keyboard_and_cursor fills both from the console;
 * refresh_indicators and toggle_insert_mode then work from those stored values, so it belongs
 * before them.
 */
#include <string_view>

#include "screen_run.h"
#include "screen_state.h"

namespace txdesk::screen::detail {
namespace {

constexpr std::uint8_t on_attribute = 0x70;   // reverse video
constexpr std::uint8_t off_attribute = 0x07;  // normal
constexpr std::uint8_t double_line = 0xCD;

struct IndicatorPlace {
    int before_screen_end;  // the first cell is ScreenCells minus this
    std::size_t width;
    std::string_view label;  // 6 characters, of which `width` are shown
};

constexpr IndicatorPlace place_of(Indicator which) {
    switch (which) {
        case Indicator::Insert:
            // With 2000 screen cells the labels take cells 1741-1743, 1745-1748, 1750-1752 and
            // 1754-1759: one row, with one untouched cell between neighbours.
            return {259, 3, "INS   "};
        case Indicator::Caps:
            return {255, 4, "CAPS  "};
        case Indicator::Num:
            return {250, 3, "NUM   "};
        case Indicator::Scroll:
            return {246, 6, "SCROLL"};
    }
    return {0, 0, ""};
}

}  // namespace

void draw_indicator(platform::Console& console, Indicator which, std::uint16_t screen_cells, bool on) {
    const IndicatorPlace place = place_of(which);
    std::array<std::uint8_t, 6> characters{}, attributes{};
    // All six characters are read whatever the width, which is why the shorter labels are padded
    // with blanks.
    for (std::size_t i = 0; i < characters.size(); ++i) {
        characters[i] = on ? static_cast<std::uint8_t>(place.label[i]) : double_line;
        attributes[i] = on ? on_attribute : off_attribute;
    }
    // A screen_cells value too small for the distance gives a cell below 1, for example 250 - 259
    // = -9; cut_run then returns an empty run.
    const long first_cell = static_cast<long>(screen_cells) - place.before_screen_end;
    const CutRun run = cut_run(first_cell, 1, place.width, last_screen_cell(console), place.width);
    write_run_cells(console, run, characters, attributes);
}

void refresh_indicators(KwScreen::State& state, ScreenControl control) {
    const bool insert = control.insert_mode() == 1;
    state.console.set_cursor_shape(insert ? state.insert_cursor : state.normal_cursor);
    draw_indicator(state.console, Indicator::Insert, control.screen_cells(), insert);
    draw_indicator(state.console, Indicator::Caps, control.screen_cells(), control.caps_lock() == 1);
    draw_indicator(state.console, Indicator::Num, control.screen_cells(), control.num_lock() == 1);
    draw_indicator(state.console, Indicator::Scroll, control.screen_cells(), control.scroll_lock() == 1);
}

void initialise_keyboard_and_cursor(KwScreen::State& state, ScreenControl control) {
    const std::uint8_t shift = state.console.shift_state();
    control.set_insert_mode((shift & platform::shift::insert) ? 1 : 0);
    control.set_caps_lock((shift & platform::shift::caps_lock) ? 1 : 0);
    control.set_num_lock((shift & platform::shift::num_lock) ? 1 : 0);
    control.set_scroll_lock((shift & platform::shift::scroll_lock) ? 1 : 0);

    const platform::CursorShapes shapes = state.console.cursor_shapes();
    // KeyCode read as a two-digit number; a blank (or any non-digit) counts as 0.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    const std::string_view option = control.key_code();
    // KeyCode is an input here: "01" and " 1" both give 1 and fix the cursor, while "11" gives 11
    // and does not. Field input stores its ending key through set_key_code, and F1 also ends as
    // "01", so the caller must set KeyCode afresh before initialising again.
    state.fixed_cursor = digit(option[0]) * 10 + digit(option[1]) == 1;
    state.insert_cursor = shapes.block;
    // With a fixed cursor both shapes are the block, so toggling insert mode changes the label but
    // not the cursor.
    state.normal_cursor = state.fixed_cursor ? shapes.block : shapes.normal;
    state.console.set_cursor_shape(state.normal_cursor);
}

void toggle_insert_mode(KwScreen::State& state, ScreenControl control) {
    if (control.insert_mode() == 0) {
        control.set_insert_mode(1);
        draw_indicator(state.console, Indicator::Insert, control.screen_cells(), true);
        state.console.set_cursor_shape(state.insert_cursor);
    } else {
        draw_indicator(state.console, Indicator::Insert, control.screen_cells(), false);
        state.console.set_cursor_shape(state.normal_cursor);
        control.set_insert_mode(0);
    }
}

}  // namespace txdesk::screen::detail
