// INSTALL [directory]: the installer on the user's terminal.
#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "facilities/program_main.h"
#include "installer/command_line.h"
#include "installer/install.h"
#include "screen/kwscreen_program.h"

int main(int argc, char** argv) {
    using namespace txdesk;
    using Action = installer::CommandLineRequest::Action;
    const installer::CommandLineRequest request =
        installer::read_command_line({argv + std::min(argc, 1), static_cast<std::size_t>(std::max(argc - 1, 0))});
    switch (request.action) {
        case Action::show_usage:
        case Action::show_version:
            std::cout << request.text << std::flush;
            return 0;
        case Action::refuse:
            std::cerr << request.text << '\n';
            return 2;
        case Action::install:
            break;
    }

    std::vector<char*> arguments{argc > 0 ? argv[0] : nullptr};
    for (const std::string& word : request.arguments) arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);
    return facilities::run_program(
        static_cast<int>(arguments.size() - 1), arguments.data(), installer::install_program_name,
        installer::install_program_factory({facilities::keyed::process_environment()}),
        [](facilities::CallFacility& calls) { calls.register_builtin("KWSCREEN", screen::make_kwscreen_program); });
}
