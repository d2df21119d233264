/*
 * Runs TXDESK from start to end and writes down what it does, so that a test can compare the
 * record afterwards. TxdeskRun::run sets up a call facility on the virtual console, and TXDESK's
 * calls pass through a recording Runtime into events before the facility serves them. The
 * recorders behind the facility add to screen_calls or program_calls, and all of them work on the
 * same TxdeskRun. The key script, actions and real_members must be filled in before run, and the
 * lists are read after it.
 */
#include "txdesk_harness.h"

#include <algorithm>
#include <cstdlib>

namespace txdesk::testing {
namespace {

using facilities::Parameter;
using facilities::Program;
using facilities::Runtime;

// The real KWSCREEN, with every call written down.
class RecordingScreen final : public Program {
public:
    RecordingScreen(std::vector<ScreenCall>& calls, platform::VirtualConsole& console)
        : calls_(calls), console_(console), real_(screen::make_kwscreen_program()) {}

    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        // The control block is read through the caller's own bytes, so key_code() below gives the
        // new value once the real program has run. The first parameter must hold at least
        // screen_control_size bytes.
        screen::ScreenControl control(parameters[0].first<screen::screen_control_size>());
        ScreenCall call{control.function_code(),
                        control.length(),
                        control.screen_position(),
                        control.image_position(),
                        std::string(control.key_code()),
                        "",
                        {}};
        real_->run(runtime, parameters);
        call.key_code_after = std::string(control.key_code());
        call.shape_after = console_.cursor_shape();
        // Added only after the real program returns, so a call that throws, as when the key script
        // runs out, leaves no record.
        calls_.push_back(call);
    }

private:
    std::vector<ScreenCall>& calls_;
    platform::VirtualConsole& console_;
    std::unique_ptr<Program> real_;
};

class TestProgram final : public Program {
public:
    TestProgram(std::string name, int instance, TxdeskRun& run, const ToolAction* action)
        : name_(std::move(name)), instance_(instance), run_(run), action_(action) {}

    void run(Runtime&, std::span<const Parameter> parameters) override {
        // The console is copied whole because run_.console goes on changing. The count of screen
        // calls is also the index in screen_calls of the first KWSCREEN call made after this one.
        ProgramCall call{name_,
                         instance_,
                         {},
                         std::make_shared<platform::VirtualConsole>(run_.console),
                         run_.console.cursor(),
                         run_.screen_calls.size()};
        for (const Parameter& p : parameters) call.parameters.emplace_back(p.begin(), p.end());
        // Counted by name before this call is added, so the first call is number 0, and a cancel
        // between calls does not restart the count.
        const int number = static_cast<int>(run_.calls_of(name_).size());
        run_.program_calls.push_back(std::move(call));
        // The size of the first parameter tells a ToolArea call from others: KWHELP's two-byte
        // first parameter runs no action.
        if (action_ && !parameters.empty() && parameters[0].size() == frontend::tool_area_size) {
            frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
            (*action_)(area, number);
        }
    }

private:
    std::string name_;
    int instance_;
    TxdeskRun& run_;
    const ToolAction* action_;
};

// The Runtime that TXDESK sees: every call and cancel is written down, then
// handed on to the call facility.
class RecordingRuntime final : public Runtime {
public:
    RecordingRuntime(Runtime& real, TxdeskRun& run) : real_(real), run_(run) {}

    void call(std::string_view name, std::initializer_list<Parameter> parameters, std::source_location where) override {
        // The beeps and the cursor are taken before the call is handed on, so a call that fails
        // still leaves its event.
        RunEvent event{RunEvent::Kind::call, std::string(name), {}, run_.console.beeps(), run_.console.cursor()};
        for (const Parameter& p : parameters) event.parameters.emplace_back(p.begin(), p.end());
        run_.events.push_back(std::move(event));
        real_.call(name, parameters, where);
    }
    void cancel(std::string_view name, std::source_location where) override {
        run_.events.push_back(
            {RunEvent::Kind::cancel, std::string(name), {}, run_.console.beeps(), run_.console.cursor()});
        real_.cancel(name, where);
    }
    [[noreturn]] void stop_run() override {
        real_.stop_run();
        std::abort();  // not reached: the facility's stop run does not return
    }
    platform::Console& console() override { return real_.console(); }
    std::string_view command_line() const override { return real_.command_line(); }
    void set_exit(int status, std::string_view line) override { real_.set_exit(status, line); }

private:
    Runtime& real_;
    TxdeskRun& run_;
};

// TXDESK as the first program of the run, behind the recording Runtime.
class RecordedTxdesk final : public Program {
public:
    explicit RecordedTxdesk(TxdeskRun& run) : run_(run), txdesk_(frontend::make_txdesk_program()) {}
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        RecordingRuntime recording(runtime, run_);
        txdesk_->run(recording, parameters);
    }

private:
    TxdeskRun& run_;
    std::unique_ptr<Program> txdesk_;
};

const std::vector<std::string> test_program_names = {"CICSCNFG", "KWHELP",   "INVOKSPF", "CCHECKER", "INVOKANM",
                                                     "CCOMPILE", "INVOKRUN", "CICSMAPS", "CDSMAINT"};

}  // namespace

void TxdeskRun::run() {
    facilities::CallSettings settings;
    settings.search_path = {TXDESK_BIN_DIR};
    facilities::CallFacility calls(console, settings);
    calls.register_builtin(screen::kwscreen_name,
                           [this] { return std::make_unique<RecordingScreen>(screen_calls, console); });
    for (const std::string& name : test_program_names) {
        if (std::find(real_members.begin(), real_members.end(), name) != real_members.end()) continue;
        // Runs at each construction, so a program built again after a cancel gets a new number;
        // the counter is shared by all names. The action is passed as a pointer into the map, so
        // its entry must stay in place during the run.
        calls.register_builtin(name, [this, name] {
            const auto found = actions.find(name);
            return std::make_unique<TestProgram>(name, ++instances_, *this,
                                                 found == actions.end() ? nullptr : &found->second);
        });
    }
    calls.run_main(frontend::txdesk_name, [this] { return std::make_unique<RecordedTxdesk>(*this); });
    // Taken while the facility still exists; if run_main throws, these three keep their earlier
    // values.
    open_libraries_at_end = calls.open_libraries();
    exit_status = calls.exit_status();
    exit_line = calls.exit_line();
}

std::vector<ProgramCall> TxdeskRun::calls_of(const std::string& name) const {
    std::vector<ProgramCall> found;
    for (const auto& call : program_calls)
        if (call.name == name) found.push_back(call);
    return found;
}

std::vector<ScreenCall> TxdeskRun::calls_with_function(std::uint8_t function) const {
    std::vector<ScreenCall> found;
    for (const auto& call : screen_calls)
        if (call.function == function) found.push_back(call);
    return found;
}

// Longer text is cut at width: "HELP01" at 6 just fills the field, and "01" at 40 gets 38 blanks.
std::vector<std::uint8_t> padded(std::string_view text, std::size_t width) {
    std::vector<std::uint8_t> bytes(width, ' ');
    std::copy_n(text.begin(), std::min(width, text.size()), bytes.begin());
    return bytes;
}

std::string image_row(const std::vector<std::uint8_t>& image, int row) {
    // Row 1 starts at byte 0 and row 22 at byte 1680; the image must hold at least row * 80 bytes.
    const auto start = image.begin() + (row - 1) * 80;
    return std::string(start, start + 80);
}

}  // namespace txdesk::testing
