// The counting program of the call facility's test objects: every call puts
// its count of calls into byte 0 of parameter 1 and the object's mark into
// byte 1, so a test sees which instance, of which file, answered.
#pragma once

#include <cstdint>
#include <memory>

#include "facilities/library_abi.h"

namespace call_test_objects {

template <std::uint8_t Mark>
class Counter final : public txdesk::facilities::Program {
public:
    void run(txdesk::facilities::Runtime&, std::span<const txdesk::facilities::Parameter> parameters) override {
        ++calls_;
        if (!parameters.empty() && parameters[0].size() >= 2) {
            parameters[0][0] = calls_;
            parameters[0][1] = Mark;
        }
    }

private:
    std::uint8_t calls_ = 0;
};

template <std::uint8_t Mark>
std::unique_ptr<txdesk::facilities::Program> make_counter() {
    return std::make_unique<Counter<Mark>>();
}

}  // namespace call_test_objects
