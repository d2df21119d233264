// The call facility: programs called by name, built-in programs, library
// files and program files (shared objects), cancel and stop run.
#pragma once

#include "facilities/program.h"

#include <filesystem>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace txdesk::facilities {

// A failure of the call facility. It ends the run: the program's main turns it
// into the error report (format_report) once the terminal is restored.
struct CallError {
    int number;               // from the facility's error table
    std::string text;         // the table's text for the number
    std::string program;      // the program or library named in the failed call or cancel
    std::string caller;       // the program that made the call
    std::source_location where;
    std::string detail;       // what the loader said, if anything
};

// Thrown by stop_run; the program's main ends the run normally.
struct StopRun {};

// "TXDESK: error 173 (called program file not found) calling CCOMPILE from TXDESK at frontend/menu.cpp:88 ..."
std::string format_report(const CallError& error);

struct CallSettings {
    // Directories searched, in order, for library files and program files.
    std::vector<std::filesystem::path> search_path;
    // The text after the program name on the command line (cut to 128).
    std::string command_line;
};

// The search path: the directories of TXDESK_PATH (colon-separated; empty
// entries skipped, "." only where the path names it), then the directory of
// the running executable.
std::vector<std::filesystem::path> search_path_from(const char* txdesk_path, const std::filesystem::path& executable_dir);

class CallFacility final : public Runtime {
public:
    CallFacility(platform::Console& console, CallSettings settings);
    ~CallFacility() override;
    CallFacility(const CallFacility&) = delete;
    CallFacility& operator=(const CallFacility&) = delete;

    // A program built into the executable (KWSCREEN, and test programs).
    void register_builtin(std::string_view name, ProgramFactory factory);

    // Runs the first program of the run; exit program in it returns from here.
    void run_main(std::string_view name, ProgramFactory factory, std::span<const Parameter> parameters = {});

    void call(std::string_view name, std::initializer_list<Parameter> parameters = {},
              std::source_location where = std::source_location::current()) override;
    void cancel(std::string_view name, std::source_location where = std::source_location::current()) override;
    [[noreturn]] void stop_run() override;
    platform::Console& console() override;
    std::string_view command_line() const override;

    // For tests: the open libraries' names, most recently called first, and
    // whether a program is loaded.
    std::vector<std::string> open_libraries() const;
    bool is_loaded(std::string_view name) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace txdesk::facilities
