// The process-wide terminal guard: the one piece of global state of the
// system. While the terminal is in raw mode it makes sure that every way out
// of the process (return from main, exit, SIGTERM, SIGHUP, SIGINT, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) puts the terminal back: the restore text
// prepared in advance is written and the saved modes are set again, with only
// async-signal-safe calls, on an alternate signal stack, and then hands the
// signal on to the handler that was there before (a sanitizer's, say) or to
// the default action. A signal the process was started to ignore stays
// ignored, but for the crash signals. It also turns SIGWINCH into a byte on
// the console's wake-up pipe.
#pragma once

#include <termios.h>

#include <string_view>

namespace txdesk::platform::terminal_guard {

// Takes charge of the terminal `terminal_fd` whose modes before raw mode are
// `saved`; the restore text goes to `output_fd`. False when another console
// already holds the guard.
bool engage(int terminal_fd, int output_fd, const termios& saved, int wake_fd);
// Gives the handlers back as they were. Call restore() first.
void disengage();
// The text written on the way out (at most 255 bytes).
void set_restore_text(std::string_view text);
// The terminal is in raw mode again (after resume): the next way out restores it.
void mark_raw();
// Restores the terminal now if it is in raw mode; safe in a signal handler.
void restore();
// Ctrl+C read in raw mode: ends the run as SIGINT would, with the terminal restored.
[[noreturn]] void interrupt();

}  // namespace txdesk::platform::terminal_guard
