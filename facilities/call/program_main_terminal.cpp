// Running a program's main on the user's terminal. Kept apart from
// program_main.cpp so that tests on the virtual console need no terminal code.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>

#include "facilities/program_main.h"
#include "platform/terminal_console.h"

namespace txdesk::facilities {

int run_program(int argc, char** argv, std::string_view main_name, ProgramFactory main,
                const BuiltinRegistration& register_builtins) {
    CallSettings settings;
    settings.command_line = command_line_from(argc, argv);
    settings.search_path =
        search_path_from(std::getenv("TXDESK_PATH"), executable_directory(argc > 0 ? argv[0] : nullptr));

    std::string message;
    std::unique_ptr<platform::Console> console = platform::open_terminal_console(message);
    if (!console) {
        std::cerr << message << '\n';
        return 1;
    }

    // The report waits until the console is gone and the terminal is restored.
    std::ostringstream report;
    int status = 1;
    try {
        status = run_program(*console, std::move(settings), main_name, std::move(main), register_builtins, report);
    } catch (const std::exception& unexpected) {
        report << "TX-DESK: the run ended on an unexpected failure: " << unexpected.what() << '\n';
        status = 1;
    }
    console.reset();
    std::cerr << report.str() << std::flush;
    return status;
}

}  // namespace txdesk::facilities
