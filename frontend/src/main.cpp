// TXDESK: the front end on the user's terminal, with KWSCREEN built in; the
// tool programs and KWHELP come from the library file VORODUVA.LIB.
#include "facilities/program_main.h"
#include "frontend/txdesk.h"
#include "screen/kwscreen.h"

int main(int argc, char** argv) {
    using txdesk::facilities::CallFacility;
    return txdesk::facilities::run_program(
        argc, argv, txdesk::frontend::txdesk_name, txdesk::frontend::make_txdesk_program, [](CallFacility& calls) {
            calls.register_builtin(txdesk::screen::kwscreen_name, txdesk::screen::make_kwscreen_program);
        });
}
