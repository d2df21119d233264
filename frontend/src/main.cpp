// TXDESK: the front end on the user's terminal, with KWSCREEN built in; the
// tool programs and KWHELP come from the library file VORODUVA.LIB.
#include <cstdio>
#include <string_view>

#include "facilities/program_main.h"
#include "facilities/release.h"
#include "frontend/txdesk.h"
#include "screen/kwscreen_program.h"

namespace {

constexpr std::string_view usage =
    "Usage: TXDESK [--help | --version]\n"
    "\n"
    "The TX-DESK main menu, full screen on this terminal (80 x 24 or 80 x 25).\n"
    "F1 help, F2 to F9 the development tools, F10 \"Define paths\", Esc then Y ends.\n"
    "The tools come from VORODUVA.LIB beside TXDESK or in the folders of TXDESK_PATH;\n"
    "their commands are kept in $XDG_CONFIG_HOME/txdesk/config (~/.config/txdesk/config).\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (argv[1] == std::string_view("--help") || argv[1] == std::string_view("-h"))) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return 0;
    }
    if (argc == 2 && argv[1] == std::string_view("--version")) {
        std::printf("TXDESK (TX-DESK) %.*s\n", static_cast<int>(txdesk::facilities::desk_release.size()),
                    txdesk::facilities::desk_release.data());
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr,
                     "TXDESK: '%s': TXDESK takes no arguments (start it in the region directory; "
                     "TXDESK --help shows the usage)\n",
                     argv[1]);
        return 2;
    }
    using txdesk::facilities::CallFacility;
    return txdesk::facilities::run_program(
        argc, argv, txdesk::frontend::txdesk_name, txdesk::frontend::make_txdesk_program, [](CallFacility& calls) {
            calls.register_builtin(txdesk::screen::kwscreen_name, txdesk::screen::make_kwscreen_program);
        });
}
