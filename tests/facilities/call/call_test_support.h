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
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "txdesk-call-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace txdesk::facilities::call_testing
