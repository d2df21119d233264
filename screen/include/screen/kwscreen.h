// KWSCREEN, the screen handler: displays runs of cells from a text and an
// attribute image, reads them back, reads one field of keyboard input with
// editing, and keeps the keyboard indicators and the cursor shape.
#pragma once

#include <memory>

#include "platform/console.h"
#include "screen/screen_control.h"

namespace txdesk::screen {

inline constexpr std::string_view kwscreen_name = "KWSCREEN";

class KwScreen {
public:
    explicit KwScreen(platform::Console& console);
    ~KwScreen();
    KwScreen(const KwScreen&) = delete;
    KwScreen& operator=(const KwScreen&) = delete;

    // One call: the function that ScreenControl's FunctionCode selects.
    void call(ScreenControlBytes control, ImageBytes text, ImageBytes attributes);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace txdesk::screen
