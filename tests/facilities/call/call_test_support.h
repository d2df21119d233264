// Helpers for the call facility's tests: programs whose body a test gives,
// a temporary folder, and catching the facility's error.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "facilities/call_facility.h"
#include "temp_directory.h"

namespace txdesk::facilities::call_testing {

// The shared objects built for these tests (see CMakeLists.txt).
inline const std::filesystem::path test_objects = TXDESK_CALL_TEST_OBJECTS;

using Body = std::function<void(Runtime&, std::span<const Parameter>)>;

// A program that runs the test's body on every call.
class Scripted final : public Program {
public:
    Scripted(Body body, std::function<void()> on_destroy)
        : body_(std::move(body)), on_destroy_(std::move(on_destroy)) {}
    ~Scripted() override {
        if (on_destroy_) on_destroy_();
    }
    void run(Runtime& runtime, std::span<const Parameter> parameters) override { body_(runtime, parameters); }

private:
    Body body_;
    std::function<void()> on_destroy_;
};

inline ProgramFactory scripted(Body body, std::function<void()> on_destroy = {}) {
    return [body, on_destroy] { return std::make_unique<Scripted>(body, on_destroy); };
}

// The CallError that `action` throws; a test failure when it throws none.
template <class Action>
CallError call_error_of(Action&& action) {
    try {
        action();
    } catch (const CallError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a CallError";
    return CallError{};
}

// A folder of its own under the system's temporary folder, removed afterwards.
using TemporaryFolder = txdesk::testing::TempDirectory;

}  // namespace txdesk::facilities::call_testing
