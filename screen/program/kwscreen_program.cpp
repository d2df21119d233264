#include "screen/kwscreen_program.h"

#include <algorithm>
#include <array>

namespace txdesk::screen {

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
