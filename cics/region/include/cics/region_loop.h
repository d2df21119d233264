// The task loop: the terminal waits for an attention, the PCT names the
// program, the task runs, and a RETURN TRANSID makes the next attention start
// that transaction with its COMMAREA.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cics/runtime.h"

namespace txdesk::cics {

// The key that ends the region, named on row 25.
inline constexpr std::uint8_t end_region_key = 0x18;  // Ctrl+X

// Observes tasks as they start and end (the supervisor learns from it which
// task a dead region process was running).
struct TaskObserver {
    virtual ~TaskObserver() = default;
    virtual void started(const std::string& transid, const std::string& program) = 0;
    virtual void ended() = 0;
};

// Runs until CSMT SHUT or the end key; the number of tasks run.
unsigned run_region(Region& region, TaskObserver* observer = nullptr);

// The abend screen on the terminal: code, transaction, program, line and command.
void show_abend(Region& region, const std::string& transid, const TaskOutcome& outcome);
// A one-line message on a cleared screen, keyboard free.
void show_message(Region& region, const std::string& text);

// The sign-on table CSSN checks: REGION/SIGNON.TBL, one "USER:crypt-hash" a line.
std::filesystem::path sign_on_table(const std::filesystem::path& region);
std::optional<std::string> sign_on_hash(const std::filesystem::path& region, const std::string& user);
// Adds or replaces a user (1 to 8 characters, a password of 1 to 8); false when it cannot.
bool set_sign_on(const std::filesystem::path& region, const std::string& user, const std::string& password);

}  // namespace txdesk::cics
