/*
 * Carries out one screen call: takes the function code and positions from the control block, cuts
 * the requested run to the screen and image, and hands it to the run functions, the indicators or
 * the field editor. The State keeps the key table, pending key bytes and cursor shapes between
 * calls, so a series of calls must go to the same KwScreen.
 */
#include "screen/kwscreen.h"

#include <algorithm>

#include "screen_run.h"
#include "screen_state.h"

namespace txdesk::screen {

using namespace detail;

KwScreen::KwScreen(platform::Console& console) : state_(std::make_unique<State>(console)) {}
// Defined here because unique_ptr needs State to be a complete type when it deletes it.
KwScreen::~KwScreen() = default;

void KwScreen::call(ScreenControlBytes control_bytes, ImageBytes text, ImageBytes attributes) {
    ScreenControl control(control_bytes);
    platform::Console& console = state_->console;

    // Every call works on its own copies of the positions and the images.
    CallCopy copy{control.length(), control.screen_position(), control.image_position(), {}, {}};
    std::copy(text.begin(), text.end(), copy.text.begin());
    std::copy(attributes.begin(), attributes.end(), copy.attributes.begin());

    const CutRun run =
        cut_run(copy.screen_position, copy.image_position, copy.length, last_screen_cell(console), image_size);

    switch (const std::uint8_t code = control.function_code()) {
        case function::initialise:
            // Until this has run, the reader passes bytes through unmatched and reports result 0.
            state_->reader.register_table(state_->key_table);
            initialise_keyboard_and_cursor(*state_, control);
            break;
        case function::refresh_indicators:
            refresh_indicators(*state_, control);
            break;
        case function::blank_area:
            write_run_blanks(console, run);
            break;
        case function::display:
            write_run_cells(console, run, copy.text, copy.attributes);
            // The labels come after the image, which would otherwise overwrite them where it
            // covers their cells.
            refresh_indicators(*state_, control);
            break;
        case function::display_only:
            write_run_cells(console, run, copy.text, copy.attributes);
            break;
        case function::set_attributes:
            write_run_attributes(console, run, copy.attributes);
            break;
        case function::read_screen:
            // Only the run's bytes change in the copies, so copying both back whole leaves the
            // rest of the caller's images as they were.
            read_run_cells(console, run, copy.text, copy.attributes);
            std::copy(copy.text.begin(), copy.text.end(), text.begin());
            std::copy(copy.attributes.begin(), copy.attributes.end(), attributes.begin());
            break;
        case function::numeric_input:
        case function::text_input:
        case function::read_key:
        case function::hidden_input:
            run_input(*state_, code, control, copy, text);
            break;
        default:
            break;  // an unknown function does nothing
    }
}

}  // namespace txdesk::screen
