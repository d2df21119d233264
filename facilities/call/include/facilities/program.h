// What a program is to the call facility, and what a program may ask of it.
// This header is all that a program in a library file needs: the facility
// reaches it only through these virtual interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>

#include "platform/console.h"

namespace txdesk::facilities {

// A parameter passed by reference: the callee works on the caller's bytes.
using Parameter = std::span<std::uint8_t>;

class Runtime;

class Program {
public:
    virtual ~Program() = default;
    // One call of the program. It returns to the statement after the call
    // (exit program); what it stores in the parameters is what the caller finds.
    virtual void run(Runtime& runtime, std::span<const Parameter> parameters) = 0;
};

// Creates a program in its initial state: a cancel destroys the instance and
// the next call creates a new one.
using ProgramFactory = std::function<std::unique_ptr<Program>()>;

class Runtime {
public:
    virtual ~Runtime() = default;

    // Calls a program by name (1 to 8 capitals and digits; trailing blanks are
    // ignored). Calling a library file's name ("VORODUVA.LIB") with no
    // parameters opens it, or moves it to the front of the open libraries.
    // A failure ends the run with the facility's error report: it does not return.
    virtual void call(std::string_view name, std::initializer_list<Parameter> parameters = {},
                      std::source_location where = std::source_location::current()) = 0;
    // Removes a loaded program that is not running; a program never loaded is
    // left alone. Cancelling a running program ends the run with an error report.
    virtual void cancel(std::string_view name, std::source_location where = std::source_location::current()) = 0;
    // Ends the whole run from any program.
    [[noreturn]] virtual void stop_run() = 0;

    // Leaves the process's exit status and one line for standard error, both
    // given out when the run ends, after the terminal is restored: for a run
    // that could not do its work (a screen too small, a failed install),
    // whose screen message is gone once the shell prompt comes back. A later
    // call replaces an earlier one; an empty line writes nothing. A failure of
    // the call facility gives its own report and status instead. A runtime
    // that ends no process of its own (a test's stand-in) may ignore it.
    virtual void set_exit(int status, std::string_view line) {
        static_cast<void>(status);
        static_cast<void>(line);
    }

    // The PC the programs run on.
    virtual platform::Console& console() = 0;
    // The text that followed the program's name on the command line, leading
    // blanks skipped, at most 128 characters.
    virtual std::string_view command_line() const = 0;
};

}  // namespace txdesk::facilities
