// The screen of a tool program: its own ScreenControl and images, drawn and
// read through KWSCREEN. A tool never calls Initialise, so the cursor shapes
// TXDESK set up stay as they are; the keyboard states come from and go back
// to ToolArea's KeyboardToggles.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/program.h"
#include "screen/screen_control.h"
#include "screen/screen_image.h"

namespace txdesk::tools {

// What each part of a tool's screen is drawn in.
namespace attribute {
namespace colour = screen::colour;
inline constexpr std::uint8_t normal = colour::light_grey;
inline constexpr std::uint8_t title = colour::yellow;
inline constexpr std::uint8_t text = colour::green;
inline constexpr std::uint8_t bright = colour::white;
inline constexpr std::uint8_t field = colour::on(colour::black, colour::light_grey);
inline constexpr std::uint8_t key_name = colour::on(colour::dark_grey, colour::light_grey);
inline constexpr std::uint8_t message = colour::light_red;
}  // namespace attribute

class ToolScreen {
public:
    // screen_cells: 1920 or 2000; any other value is taken from the console.
    ToolScreen(facilities::Runtime& runtime, std::uint16_t screen_cells);

    std::uint16_t screen_cells() const { return cells_; }
    platform::Console& console() { return runtime_.console(); }
    int rows() const { return cells_ / 80; }
    screen::ScreenControl control() { return buffers_.screen_control(); }
    std::span<std::uint8_t, 2000> text() { return buffers_.text; }
    std::span<std::uint8_t, 2000> attributes() { return buffers_.attributes; }

    // The keyboard states, in ScreenControl's order.
    void take_keyboard_states(std::span<const std::uint8_t, 4> toggles);
    void give_keyboard_states(std::span<std::uint8_t, 4> toggles);
    // CapsLock, NumLock and ScrollLock from the lock bits of a shift-state byte.
    void set_locks(std::uint8_t shift_state);

    // Painting into the images; rows and columns count from 1.
    void clear();
    void put(int row, int column, std::string_view text, std::uint8_t attribute);
    void colour(int row, int first, int last, std::uint8_t attribute);
    // A double frame round the whole screen with a title box on rows 1-3 and
    // the key box on the last four rows (the indicators stand on its top line).
    void frame(std::string_view title);
    // "Enter=Save Esc=Cancel" on the key box's first line, key names marked.
    void key_line(int line, std::string_view keys);

    void display_all();  // Display of the whole screen
    void call(std::uint8_t function_code, std::uint16_t length, std::uint16_t screen_position,
              std::uint16_t image_position, std::source_location where = std::source_location::current());
    // Waits for one key with the cursor hidden; gives its KeyCode. The
    // character typed, if any, is then `last_character()`.
    std::string read_key();
    std::uint8_t last_character() const { return last_character_; }
    // A TextInput field; gives its KeyCode and leaves the field's text in `value`.
    std::string text_input(int row, int column, std::span<std::uint8_t> value, std::uint8_t attribute);

private:
    static std::size_t index(int row, int column) { return screen::cell_at(row, column) - std::size_t{1}; }

    facilities::Runtime& runtime_;
    std::uint16_t cells_;
    screen::ScreenBuffers buffers_;
    std::uint8_t last_character_ = ' ';
};

// Sets a blank-padded text field, cutting the text to the field.
void put_field(std::span<std::uint8_t> field, std::string_view text);

// The rows of a message `width` columns wide, parted at blanks: the first as
// it stands, the rest indented by two.
std::vector<std::string> wrapped(const std::string& text, std::size_t width);

}  // namespace txdesk::tools
