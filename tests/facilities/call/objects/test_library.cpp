// A library file for the call facility's tests. Two members:
//   COUNTA  counts its own calls: parameter 1 gets the count in byte 0 and
//           this library's mark in byte 1.
//   CALLER  calls the program named in parameter 1 (8 characters), passing
//           parameter 2 on when there is one.
#include <string_view>

#include "counter.h"

#ifndef TEST_LIBRARY_MARK
#error "TEST_LIBRARY_MARK names the library in COUNTA's answer"
#endif

namespace {

using txdesk::facilities::Parameter;
using txdesk::facilities::Program;
using txdesk::facilities::Runtime;

class Caller final : public Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.empty()) return;
        std::string_view name(reinterpret_cast<const char*>(parameters[0].data()), parameters[0].size());
        if (parameters.size() > 1) {
            runtime.call(name, {parameters[1]});
        } else {
            runtime.call(name);
        }
    }
};

std::unique_ptr<Program> make_caller() { return std::make_unique<Caller>(); }

const txdesk::facilities::LibraryMember members[] = {{"COUNTA", call_test_objects::make_counter<TEST_LIBRARY_MARK>},
                                                     {"CALLER", make_caller}};

}  // namespace

TXDESK_LIBRARY_DIRECTORY(members)
