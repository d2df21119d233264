// KWSCREEN as a program for the call facility, kept apart from the handler so
// that the screen handler itself depends on the platform alone.
#pragma once

#include <memory>

#include "facilities/program.h"
#include "screen/kwscreen.h"

namespace txdesk::screen {

// Built into every executable: three parameters by reference, ScreenControl
// (30 bytes), ScreenText and ScreenAttributes (2000 bytes each). It draws on
// the runtime's console.
std::unique_ptr<facilities::Program> make_kwscreen_program();

}  // namespace txdesk::screen
