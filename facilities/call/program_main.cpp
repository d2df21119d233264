// Running a program's main on a console the caller owns: the call facility,
// the built-in programs, the main program, and the statuses of a run.
#include "facilities/program_main.h"

#include <unistd.h>

#include <optional>
#include <ostream>
#include <system_error>
#include <utility>

namespace txdesk::facilities {
namespace {
constexpr std::size_t max_command_line = 128;

// A program's line for standard error kept to one line that cannot upset the
// terminal: control bytes as \xNN; other bytes (a UTF-8 file name) as they are.
std::string one_safe_line(std::string_view line) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

std::string command_line_from(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
        if (line.size() >= max_command_line) break;
    }
    if (line.size() > max_command_line) line.resize(max_command_line);
    return line;
}

std::filesystem::path executable_directory(const char* argv0) {
    std::error_code failed;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (!failed && self.has_parent_path()) return self.parent_path();
    if (argv0 != nullptr && std::string_view(argv0).find('/') != std::string_view::npos) {
        std::filesystem::path given = std::filesystem::absolute(argv0, failed);
        if (!failed) return given.parent_path();
    }
    return {};
}

int run_program(platform::Console& console, CallSettings settings, std::string_view main_name, ProgramFactory main,
                const BuiltinRegistration& register_builtins, std::ostream& report) {
    std::optional<CallError> failure;
    int status = 0;
    std::string line;
    {
        CallFacility calls(console, std::move(settings));
        try {
            if (register_builtins) register_builtins(calls);
            calls.run_main(main_name, std::move(main));
        } catch (const CallError& error) {
            failure = error;
        } catch (const StopRun&) {
        }
        status = calls.exit_status();
        line = calls.exit_line();
        // Every program is destroyed here, before the report is written.
    }
    if (failure) {
        report << format_report(*failure) << '\n';
        status = 1;
    } else if (!line.empty()) {
        report << one_safe_line(line) << '\n';
    }
    report.flush();
    return status;
}

}  // namespace txdesk::facilities
