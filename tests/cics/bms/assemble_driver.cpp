// A program of its own for the map assembler's command, as TXCICS assemble
// runs it: the arguments in, messages on standard error, the exit status out.
#include <iostream>
#include <string>
#include <vector>

#include "cics/bms.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return txdesk::cics::bms::run_assemble(arguments, std::cerr);
}
