#include "tool_screen.h"

#include <algorithm>

#include "screen/kwscreen.h"

namespace txdesk::tools {

void put_field(std::span<std::uint8_t> field, std::string_view text) {
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
}

ToolScreen::ToolScreen(facilities::Runtime& runtime, std::uint16_t screen_cells) : runtime_(runtime) {
    if (screen_cells != 1920 && screen_cells != 2000) {
        const int rows = runtime.console().screen_size().rows();
        screen_cells = rows == 24 ? 1920 : 2000;
    }
    cells_ = screen_cells;
    control().set_screen_cells(cells_);
    // Without toggles from the caller, take the keyboard as it is now.
    const std::uint8_t shift = runtime.console().shift_state();
    control().set_insert_mode((shift & platform::shift::insert) ? 1 : 0);
    set_locks(shift);
    control().set_key_code("00");
    clear();
}

void ToolScreen::take_keyboard_states(std::span<const std::uint8_t, 4> toggles) {
    auto states = control().keyboard_states();
    std::copy(toggles.begin(), toggles.end(), states.begin());
}

void ToolScreen::give_keyboard_states(std::span<std::uint8_t, 4> toggles) {
    auto states = control().keyboard_states();
    std::copy(states.begin(), states.end(), toggles.begin());
}

void ToolScreen::set_locks(std::uint8_t shift_state) {
    control().set_caps_lock((shift_state & platform::shift::caps_lock) ? 1 : 0);
    control().set_num_lock((shift_state & platform::shift::num_lock) ? 1 : 0);
    control().set_scroll_lock((shift_state & platform::shift::scroll_lock) ? 1 : 0);
}

void ToolScreen::clear() {
    buffers_.text.fill(' ');
    buffers_.attributes.fill(attribute::normal);
}

void ToolScreen::put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= 80; ++i) {
        const std::size_t at = index(row, column + static_cast<int>(i));
        buffers_.text[at] = static_cast<std::uint8_t>(text[i]);
        buffers_.attributes[at] = attribute;
    }
}

void ToolScreen::colour(int row, int first, int last, std::uint8_t attribute) {
    for (int c = first; c <= last; ++c) buffers_.attributes[index(row, c)] = attribute;
}

void ToolScreen::frame(std::string_view title) {
    namespace glyph = screen::glyph;
    const int last = rows();
    auto rule = [&](int row, std::uint8_t left, std::uint8_t right) {
        buffers_.text[index(row, 1)] = left;
        for (int c = 2; c <= 79; ++c) buffers_.text[index(row, c)] = glyph::double_horizontal;
        buffers_.text[index(row, 80)] = right;
    };
    rule(1, glyph::double_top_left, glyph::double_top_right);
    rule(3, glyph::double_left_tee, glyph::double_right_tee);
    rule(last - 3, glyph::double_left_tee, glyph::double_right_tee);
    rule(last, glyph::double_bottom_left, glyph::double_bottom_right);
    for (int row : {2, last - 2, last - 1}) {
        buffers_.text[index(row, 1)] = glyph::double_vertical;
        buffers_.text[index(row, 80)] = glyph::double_vertical;
    }
    for (int row = 4; row < last - 3; ++row) {
        buffers_.text[index(row, 1)] = glyph::double_vertical;
        buffers_.text[index(row, 80)] = glyph::double_vertical;
    }
    const int start = 2 + (78 - static_cast<int>(std::min<std::size_t>(title.size(), 78))) / 2;
    put(2, start, title.substr(0, 78), attribute::title);
}

void ToolScreen::key_line(int line, std::string_view keys) {
    const int row = rows() - 3 + line;
    put(row, 3, keys, attribute::text);
    // Each word's part before '=' is a key name.
    std::size_t word = 0;
    while (word < keys.size()) {
        const std::size_t equals = keys.find('=', word);
        if (equals == std::string_view::npos) break;
        colour(row, 3 + static_cast<int>(word), 2 + static_cast<int>(equals), attribute::key_name);
        const std::size_t blank = keys.find("  ", equals);
        if (blank == std::string_view::npos) break;
        word = keys.find_first_not_of(' ', blank);
    }
}

void ToolScreen::display_all() { call(screen::function::display, cells_, 1, 1); }

void ToolScreen::call(std::uint8_t function_code, std::uint16_t length, std::uint16_t screen_position,
                      std::uint16_t image_position, std::source_location where) {
    control().set_request(function_code, length, screen_position, image_position);
    runtime_.call(screen::kwscreen_name, {buffers_.control, buffers_.text, buffers_.attributes}, where);
}

std::string ToolScreen::read_key() {
    // The read overwrites ScreenText; keep the picture's text for later draws.
    const auto saved_text = buffers_.text;
    const auto saved_attributes = buffers_.attributes;
    buffers_.attributes.fill(screen::colour::black);
    call(screen::function::read_key, 1, screen::cell_at(2, 2), 1);
    last_character_ = buffers_.text[0];
    std::string code(control().key_code());
    buffers_.text = saved_text;
    buffers_.attributes = saved_attributes;
    return code;
}

std::string ToolScreen::text_input(int row, int column, std::span<std::uint8_t> value, std::uint8_t attribute) {
    const auto saved_text = buffers_.text;
    const auto saved_attributes = buffers_.attributes;
    std::fill(buffers_.text.begin(), buffers_.text.end(), std::uint8_t{' '});
    std::copy(value.begin(), value.end(), buffers_.text.begin());
    std::fill_n(buffers_.attributes.begin(), value.size(), attribute);
    call(screen::function::text_input, static_cast<std::uint16_t>(value.size()), screen::cell_at(row, column), 1);
    std::copy_n(buffers_.text.begin(), value.size(), value.begin());
    std::string code(control().key_code());
    buffers_.text = saved_text;
    buffers_.attributes = saved_attributes;
    // Keep the picture's images true to what the screen now shows.
    std::copy(value.begin(), value.end(), buffers_.text.begin() + static_cast<long>(index(row, column)));
    return code;
}

// The rows of a message `width` columns wide: the first as it stands, the rest indented by two.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size() || rows.empty()) {
        const std::size_t room = rows.empty() ? width : width - 2;
        std::size_t take = std::min(room, text.size() - at);
        if (at + take < text.size()) {
            const std::size_t blank = text.rfind(' ', at + take);
            if (blank != std::string::npos && blank > at) take = blank - at + 1;
        }
        rows.push_back((rows.empty() ? "" : "  ") + text.substr(at, take));
        at += take;
    }
    return rows;
}

}  // namespace txdesk::tools
