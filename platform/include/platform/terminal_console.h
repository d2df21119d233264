// The console on the user's terminal: raw mode, a shadow of the PC screen,
// output diffed against what the terminal shows, keys decoded into PC key
// bytes. The terminal is restored on every way out of the process.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace txdesk::platform {

// Opens the console on the controlling terminal. When standard input or
// output is not a terminal, gives no console and a message for the user.
// Destroying the console restores the terminal.
std::unique_ptr<Console> open_terminal_console(std::string& error);

}  // namespace txdesk::platform
