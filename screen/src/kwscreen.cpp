#include "screen/kwscreen.h"

#include <algorithm>

#include "screen_run.h"
#include "screen_state.h"

namespace txdesk::screen {

using namespace detail;

KwScreen::KwScreen(platform::Console& console) : state_(std::make_unique<State>(console)) {}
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
            refresh_indicators(*state_, control);
            break;
        case function::display_only:
            write_run_cells(console, run, copy.text, copy.attributes);
            break;
        case function::set_attributes:
            write_run_attributes(console, run, copy.attributes);
            break;
        case function::read_screen:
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

namespace {

// KWSCREEN for the call facility. The parameters are taken as they come:
// a ScreenControl shorter than 30 bytes (or none) makes the call do nothing;
// an image shorter than 2000 bytes (or none) is read as if blanks followed,
// and only its own bytes are written back.
class KwScreenProgram final : public facilities::Program {
public:
    void run(facilities::Runtime& runtime, std::span<const facilities::Parameter> parameters) override {
        platform::Console& console = runtime.console();
        if (!screen_ || console_ != &console) {
            screen_ = std::make_unique<KwScreen>(console);
            console_ = &console;
        }
        if (parameters.empty() || parameters[0].size() < screen_control_size) return;
        const auto control = parameters[0].first<screen_control_size>();
        const facilities::Parameter none;
        ImageArgument text(parameters.size() > 1 ? parameters[1] : none);
        ImageArgument attributes(parameters.size() > 2 ? parameters[2] : none);
        screen_->call(control, text.bytes(), attributes.bytes());
        text.write_back();
        attributes.write_back();
    }

private:
    // A 2000-byte view of an image parameter: the caller's own bytes when it
    // is long enough, otherwise a blank-padded copy.
    class ImageArgument {
    public:
        explicit ImageArgument(facilities::Parameter caller) : caller_(caller) {
            if (caller_.size() < image_size) {
                padded_.fill(' ');
                std::copy(caller_.begin(), caller_.end(), padded_.begin());
            }
        }
        ImageBytes bytes() { return caller_.size() >= image_size ? caller_.first<image_size>() : ImageBytes(padded_); }
        void write_back() {
            if (caller_.size() < image_size) std::copy_n(padded_.begin(), caller_.size(), caller_.begin());
        }

    private:
        facilities::Parameter caller_;
        std::array<std::uint8_t, image_size> padded_;
    };

    std::unique_ptr<KwScreen> screen_;
    platform::Console* console_ = nullptr;
};

}  // namespace

std::unique_ptr<facilities::Program> make_kwscreen_program() { return std::make_unique<KwScreenProgram>(); }

}  // namespace txdesk::screen
