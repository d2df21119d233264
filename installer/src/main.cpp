// INSTALL [directory]: the installer on the user's terminal.
#include <memory>

#include "facilities/program_main.h"
#include "installer/install.h"
#include "screen/kwscreen.h"

int main(int argc, char** argv) {
    using namespace txdesk;
    auto outcome = std::make_shared<installer::InstallOutcome>();
    const int status = facilities::run_program(
        argc, argv, installer::install_program_name,
        installer::install_program_factory({facilities::keyed::process_environment(), outcome}),
        [](facilities::CallFacility& calls) { calls.register_builtin("KWSCREEN", screen::make_kwscreen_program); });
    // A failed install is a failed run, so that a script running INSTALL learns of it.
    return installer::install_exit_status(status, *outcome);
}
