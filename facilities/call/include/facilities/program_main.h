// The glue every executable's main uses: open the console, set up the call
// facility, register the built-in programs, run the main program, and turn a
// call failure into the error report once the terminal is restored.
//
//   int main(int argc, char** argv) {
//       return txdesk::facilities::run_program(argc, argv, "TXDESK", make_txdesk, [](CallFacility& calls) {
//           calls.register_builtin("KWSCREEN", txdesk::screen::make_kwscreen_program);
//       });
//   }
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "facilities/call_facility.h"
#include "platform/console.h"

namespace txdesk::facilities {

using BuiltinRegistration = std::function<void(CallFacility&)>;

// On the user's terminal. Without a terminal: the console's message on
// standard error and status 1. A call failure: the console is destroyed first
// (the terminal restored), then format_report on standard error, status 1.
// Stop run and a normal end: the status a program left with set_exit (0
// when none), after its line on standard error. The command line is argv[1..] joined by
// blanks and cut to 128; the search path comes from TXDESK_PATH and the
// directory of the running executable.
int run_program(int argc, char** argv, std::string_view main_name, ProgramFactory main,
                const BuiltinRegistration& register_builtins);

// On a console the caller owns (tests use the virtual console). The same
// statuses; the report of a call failure, or the line a program left with
// set_exit, goes to `report` with a newline,
// after the facility and every program in it are destroyed. Other exceptions
// (a virtual console's ScriptExhausted) pass through.
int run_program(platform::Console& console, CallSettings settings, std::string_view main_name, ProgramFactory main,
                const BuiltinRegistration& register_builtins, std::ostream& report);

// argv[1..] joined by single blanks, cut to 128 characters.
std::string command_line_from(int argc, char** argv);

// The directory of the running executable (from /proc/self/exe; argv0's
// directory when that cannot be read; empty when neither gives one).
std::filesystem::path executable_directory(const char* argv0);

}  // namespace txdesk::facilities
