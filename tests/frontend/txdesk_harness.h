// Runs TXDESK whole on the virtual console, with the call facility, the real
// KWSCREEN (behind a recorder of its calls) and test programs registered as
// built-ins in place of the tools, CICSCNFG and KWHELP. Built-ins are found
// before library members, so the real VORODUVA.LIB (found in the build's bin
// folder) is opened but its members are only used where a test leaves a name
// unregistered.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "facilities/call_facility.h"
#include "facilities/tool_area.h"
#include "frontend/txdesk.h"
#include "platform/virtual_console.h"
#include "screen/kwscreen_program.h"
#include "screen/screen_control.h"

namespace txdesk::testing {

// One call of KWSCREEN as it arrived, and the cursor shape after it.
struct ScreenCall {
    std::uint8_t function;
    std::uint16_t length, screen_position, image_position;
    std::string key_code_before;  // KeyCode as the caller left it (the FixedCursor option for Initialise)
    std::string key_code_after;
    platform::CursorShape shape_after;
};

// One call of a test program: its parameters and the screen as it then stood.
struct ProgramCall {
    std::string name;
    int instance;  // which construction of the program served the call
    std::vector<std::vector<std::uint8_t>> parameters;
    std::shared_ptr<platform::VirtualConsole> screen;  // a copy of the console at the call
    platform::Position cursor;
    std::size_t screen_calls_before;  // KWSCREEN calls made before this call
};

// One step of TXDESK's run as the call facility saw it: a call of a program
// or a library (its parameters copied as they were passed), or a cancel; with
// the beeps sounded and the cursor position at that moment.
struct RunEvent {
    enum class Kind { call, cancel };
    Kind kind;
    std::string name;
    std::vector<std::vector<std::uint8_t>> parameters;
    int beeps_before;
    platform::Position cursor_before;
};

using ToolAction = std::function<void(frontend::ToolArea&, int call_number)>;

class TxdeskRun {
public:
    explicit TxdeskRun(platform::ScreenSize size = {24, 79}) : console(size) {}

    platform::VirtualConsole console;
    std::vector<ScreenCall> screen_calls;
    std::vector<ProgramCall> program_calls;
    // Every call and cancel that TXDESK itself made, in order.
    std::vector<RunEvent> events;
    // What a test program does to ToolArea when it is called (by program name).
    std::map<std::string, ToolAction> actions;
    // Names left to the real VORODUVA.LIB instead of a test program.
    std::vector<std::string> real_members;
    std::vector<std::string> open_libraries_at_end;
    // What TXDESK left for the end of the run: the exit status and the line for standard error.
    int exit_status = 0;
    std::string exit_line;

    // Runs TXDESK to its end; the virtual console throws if the script runs out.
    void run();

    std::vector<ProgramCall> calls_of(const std::string& name) const;
    std::vector<ScreenCall> calls_with_function(std::uint8_t function) const;

private:
    int instances_ = 0;
};

// Blank-padded text of a fixed width, as bytes.
std::vector<std::uint8_t> padded(std::string_view text, std::size_t width);
// A row of a recorded image (1-based), as bytes.
std::string image_row(const std::vector<std::uint8_t>& image, int row);

}  // namespace txdesk::testing
