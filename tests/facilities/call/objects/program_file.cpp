// A program file for the call facility's tests: one program, TEST_PROGRAM_NAME,
// that counts its calls like COUNTA (count in byte 0, 'P' in byte 1).
#include "facilities/library_abi.h"

#ifndef TEST_PROGRAM_NAME
#error "TEST_PROGRAM_NAME is the name the file's directory gives its program"
#endif

namespace {

using txdesk::facilities::Parameter;
using txdesk::facilities::Program;
using txdesk::facilities::Runtime;

class Counter final : public Program {
public:
    void run(Runtime&, std::span<const Parameter> parameters) override {
        ++calls_;
        if (!parameters.empty() && parameters[0].size() >= 2) {
            parameters[0][0] = calls_;
            parameters[0][1] = 'P';
        }
    }

private:
    std::uint8_t calls_ = 0;
};

std::unique_ptr<Program> make_counter() { return std::make_unique<Counter>(); }

const txdesk::facilities::LibraryMember members[] = {{TEST_PROGRAM_NAME, make_counter}};

}  // namespace

TXDESK_LIBRARY_DIRECTORY(members)
