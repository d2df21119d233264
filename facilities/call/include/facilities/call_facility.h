// The call facility: programs called by name, built-in programs, library
// files and program files (shared objects), cancel and stop run.
#pragma once

#include <filesystem>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/program.h"

namespace txdesk::facilities {

// The facility's error numbers; their texts come from one table
// (call_error_text) and are listed in docs/call-facility.md.
namespace call_error {
inline constexpr int program_not_found = 173;     // "called program file not found"
inline constexpr int program_not_loadable = 198;  // "failure to load program"
inline constexpr int library_not_found = 901;
inline constexpr int library_not_loadable = 902;
inline constexpr int wrong_interface_version = 903;
inline constexpr int recursive_call = 904;
inline constexpr int cancel_of_running_program = 905;
inline constexpr int invalid_name = 906;
}  // namespace call_error

// The table's text for an error number; empty for a number not in the table.
std::string_view call_error_text(int number);

// A failure of the call facility. It ends the run: the program's main turns it
// into the error report (format_report) once the terminal is restored.
struct CallError {
    int number;           // from the facility's error table
    std::string text;     // the table's text for the number
    std::string program;  // the program or library named in the failed call or cancel
    std::string caller;   // the program that made the call
    std::source_location where;
    std::string detail;  // what the loader said, if anything
};

// Thrown by stop_run; the program's main ends the run normally.
struct StopRun {};

// One line, no newline, such as
// "TX-DESK: error 173 (called program file not found): CCOMPILE, from TXDESK at frontend/src/txdesk.cpp:LINE"
// where LINE is the line of the call (here in TxDesk::call_tool), followed
// by ": " and the detail when there is one. Bytes that are not printable
// ASCII are shown as \xNN.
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
std::vector<std::filesystem::path> search_path_from(const char* txdesk_path,
                                                    const std::filesystem::path& executable_dir);

class CallFacility final : public Runtime {
public:
    CallFacility(platform::Console& console, CallSettings settings);
    ~CallFacility() override;
    CallFacility(const CallFacility&) = delete;
    CallFacility& operator=(const CallFacility&) = delete;

    // A program built into the executable (KWSCREEN, and test programs).
    // An invalid name throws CallError.
    void register_builtin(std::string_view name, ProgramFactory factory,
                          std::source_location where = std::source_location::current());

    // Runs the first program of the run; exit program in it returns from here.
    // CallError and StopRun pass through to the caller.
    void run_main(std::string_view name, ProgramFactory factory, std::span<const Parameter> parameters = {});

    void call(std::string_view name, std::initializer_list<Parameter> parameters = {},
              std::source_location where = std::source_location::current()) override;
    void cancel(std::string_view name, std::source_location where = std::source_location::current()) override;
    [[noreturn]] void stop_run() override;
    void set_exit(int status, std::string_view line) override;
    platform::Console& console() override;
    std::string_view command_line() const override;

    // What the programs left for the end of the run: the exit status (0 when
    // none was set) and the line for standard error (possibly empty).
    int exit_status() const;
    const std::string& exit_line() const;

    // For tests: the open libraries' names, most recently called first, and
    // whether a program is loaded.
    std::vector<std::string> open_libraries() const;
    bool is_loaded(std::string_view name) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace txdesk::facilities
