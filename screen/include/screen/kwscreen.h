// KWSCREEN, the screen handler: displays runs of cells from a text and an
// attribute image, reads them back, reads one field of keyboard input with
// editing, and keeps the keyboard indicators and the cursor shape.
#pragma once

#include <memory>

#include "facilities/program.h"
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

// KWSCREEN as a program for the call facility, built into every executable:
// three parameters by reference, ScreenControl (30 bytes), ScreenText and
// ScreenAttributes (2000 bytes each). It draws on the runtime's console.
std::unique_ptr<facilities::Program> make_kwscreen_program();

}  // namespace txdesk::screen
