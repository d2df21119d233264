// One whole INSTALL run checked call by call: start-up, a move, F1 and back,
// option 2 with the PCT file present and the question answered Y, and Esc.
// Every KWSCREEN request is compared in order with its function, length and
// positions, and the buffers with what they must hold when the call is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "facilities/program_main.h"
#include "installer/install.h"
#include "installer_harness.h"
#include "run_steps.h"
#include "screen/kwscreen_program.h"
#include "screen/screen_control.h"
#include "screens.h"

namespace txdesk::installer::testing {
namespace {

using facilities::Parameter;
using platform::VirtualConsole;
namespace pc_key = platform::pc_key;
using Bytes = std::vector<std::uint8_t>;
using txdesk::testing::lines_of;
using txdesk::testing::NamedSteps;
using txdesk::testing::RunStep;
using txdesk::testing::transcript;

// One call INSTALL made, with its parameters copied as they were passed and
// the console as it stood just before the call.
struct Call {
    std::string name;
    std::vector<Bytes> parameters;
    int beeps_before;
    std::shared_ptr<VirtualConsole> screen_before;
};

class RecordingRuntime final : public facilities::Runtime {
public:
    RecordingRuntime(facilities::Runtime& real, VirtualConsole& console, std::vector<Call>& calls)
        : real_(real), console_(console), calls_(calls) {}

    void call(std::string_view name, std::initializer_list<Parameter> parameters, std::source_location where) override {
        Call call{std::string(name), {}, console_.beeps(), std::make_shared<VirtualConsole>(console_)};
        for (const Parameter& p : parameters) call.parameters.emplace_back(p.begin(), p.end());
        calls_.push_back(std::move(call));
        real_.call(name, parameters, where);
    }
    void cancel(std::string_view name, std::source_location where) override { real_.cancel(name, where); }
    [[noreturn]] void stop_run() override {
        real_.stop_run();
        std::abort();  // not reached: the facility's stop run does not return
    }
    void set_exit(int status, std::string_view line) override { real_.set_exit(status, line); }
    platform::Console& console() override { return real_.console(); }
    std::string_view command_line() const override { return real_.command_line(); }

private:
    facilities::Runtime& real_;
    VirtualConsole& console_;
    std::vector<Call>& calls_;
};

class RecordedInstall final : public facilities::Program {
public:
    RecordedInstall(std::unique_ptr<facilities::Program> install, VirtualConsole& console, std::vector<Call>& calls)
        : install_(std::move(install)), console_(console), calls_(calls) {}
    void run(facilities::Runtime& runtime, std::span<const Parameter> parameters) override {
        RecordingRuntime recording(runtime, console_, calls_);
        install_->run(recording, parameters);
    }

private:
    std::unique_ptr<facilities::Program> install_;
    VirtualConsole& console_;
    std::vector<Call>& calls_;
};

// "KWSCREEN f len screen image", the function as its character or "init".
std::string describe(const Call& call) {
    if (call.name != "KWSCREEN" || call.parameters.size() != 3) return call.name + " ?";
    Bytes control = call.parameters[0];
    screen::ScreenControl c(std::span<std::uint8_t, screen::screen_control_size>(control.data(), control.size()));
    std::ostringstream out;
    out << call.name << ' '
        << (c.function_code() == 0 ? std::string("init") : std::string(1, static_cast<char>(c.function_code()))) << ' '
        << c.length() << ' ' << c.screen_position() << ' ' << c.image_position();
    return out.str();
}

// Runs INSTALL with every call it makes written into `calls`; gives the exit status.
int run_recorded(VirtualConsole& console, const std::string& command_line, const std::filesystem::path& drive_x,
                 std::vector<Call>& calls) {
    std::ostringstream report;
    facilities::CallSettings settings;
    settings.command_line = command_line;
    const auto install = install_program_factory({drive_x_environment(drive_x)});
    const int status = facilities::run_program(
        console, settings, install_program_name,
        [&] { return std::make_unique<RecordedInstall>(install(), console, calls); },
        [](facilities::CallFacility& c) { c.register_builtin("KWSCREEN", screen::make_kwscreen_program); }, report);
    return status;
}

Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }
// `count` bytes of `byte`, then blanks to 2000.
Bytes run_of(std::uint8_t byte, std::size_t count) {
    Bytes bytes(2000, ' ');
    std::fill_n(bytes.begin(), count, byte);
    return bytes;
}
Bytes text_of(std::string_view text) {
    Bytes bytes(2000, ' ');
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}
Bytes image_bytes(const std::array<std::uint8_t, 2000>& image) { return Bytes(image.begin(), image.end()); }

// The cells of a console from screen position 1 on, `count` of them: characters or attributes.
Bytes screen_cells(const VirtualConsole& console, int count, bool attributes) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
        const auto cell = console.cell(i / 80, i % 80);
        bytes.push_back(attributes ? cell.attribute : cell.character);
    }
    return bytes;
}

class WholeRun : public ::testing::TestWithParam<platform::ScreenSize> {};

TEST_P(WholeRun, EveryKwscreenCallInOrderWithItsRequestAndBuffers) {
    const platform::ScreenSize size = GetParam();
    const int cells = size.last_row == 23 ? 1920 : 2000;
    TempDirectory drive;
    write_records(drive.path(), DataFile::pct, {record_of(DataFile::pct, "ZZZZMYPROGRM")});

    VirtualConsole console(size);
    console.set_lock_state(platform::shift::num_lock);
    console.push_key(pc_key::down);
    console.push_key(pc_key::function(1));
    console.push_key(pc_key::escape);  // leaves the help, not the installer
    console.push_key(pc_key::enter);   // option 2: the PCT file exists
    console.push_text("Y");
    console.push_key(pc_key::escape);

    std::vector<Call> calls;
    ASSERT_EQ(run_recorded(console, "X", drive.path(), calls), 0);
    ASSERT_TRUE(console.script_empty());

    const std::string box = std::to_string(cells - 319), line = std::to_string(cells - 77);
    const std::vector<RunStep> steps = {
        {"KWSCREEN init 1 1 1", "initialise"},
        {"KWSCREEN 2 1680 1 1", "menu"},              // the upper part
        {"KWSCREEN 2 320 " + box + " 1681", "menu"},  // the bottom box
        {"KWSCREEN 3 24 667 1", "bar on"},            // option 1
        {"KWSCREEN 6 1 82 1", "menu key"},            // Down
        {"KWSCREEN 2 50 " + line + " 1", "repair"},
        {"KWSCREEN 3 24 667 1", "bar off"},
        {"KWSCREEN 3 24 747 1", "bar on"},  // option 2
        {"KWSCREEN 6 1 82 1", "menu key"},  // F1
        {"KWSCREEN 2 50 " + line + " 1", "repair"},
        {"KWSCREEN 8 1760 1 1", "screen saved"},
        {"KWSCREEN 9 1680 1 1", "help screen"},
        {"KWSCREEN 6 1 82 1", "help key"},  // Esc leaves the help, not the installer
        {"KWSCREEN 9 1760 1 1", "screen restored"},
        {"KWSCREEN 6 1 82 1", "menu key"},  // Enter
        {"KWSCREEN 2 50 " + line + " 1", "repair"},
        {"bell"},
        {"KWSCREEN 2 50 " + line + " 1", "repair"},  // the question's
        {"KWSCREEN 2 37 " + line + " 1", "question"},
        {"KWSCREEN 6 1 82 1", "answer"},  // Y
        {"bell"},
        {"KWSCREEN 2 50 " + line + " 1", "success"},
        {"KWSCREEN 6 1 82 1", "menu key"},  // Esc
        {"KWSCREEN 2 50 " + line + " 1", "repair"},
        {"KWSCREEN 3 24 747 1", "bar off"},
    };
    ASSERT_EQ(transcript(calls, describe), lines_of(steps));
    const NamedSteps<Call> step(steps, calls);
    auto control = [](const Call* call) -> const Bytes& { return call->parameters[0]; };
    auto text = [](const Call* call) -> const Bytes& { return call->parameters[1]; };
    auto attributes = [](const Call* call) -> const Bytes& { return call->parameters[2]; };

    // Initialise finds all of ScreenControl blank (KeyCode blank: FixedCursor
    // off; ScreenCells blank) and the working pair blank.
    const Call* initialise = &step.one("initialise");
    EXPECT_EQ(Bytes(control(initialise).begin(), control(initialise).begin() + 7), (Bytes{0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Bytes(control(initialise).begin() + 7, control(initialise).end()), repeated(' ', 23));
    EXPECT_EQ(text(initialise), repeated(' ', 2000));
    EXPECT_EQ(attributes(initialise), repeated(' ', 2000));
    // From then on ScreenCells holds the screen size, and INSTALL never touches
    // NumericValue or the four state bytes Initialise read (Num Lock on).
    for (const Call& call : calls) {
        if (&call == initialise) continue;
        const Bytes& c = control(&call);
        EXPECT_EQ(c[24] * 256 + c[25], cells) << describe(call);
        EXPECT_EQ(Bytes(c.begin() + 7, c.begin() + 22), repeated(' ', 15)) << describe(call);
        EXPECT_EQ(Bytes(c.begin() + 26, c.end()), (Bytes{0, 1, 0, 0})) << describe(call);
    }

    // The menu: OptionMenuScreen copied whole into the working pair.
    for (const Call* menu : step.all("menu")) {
        EXPECT_EQ(text(menu), image_bytes(option_menu_screen.text));
        EXPECT_EQ(attributes(menu), image_bytes(option_menu_screen.attributes));
    }
    // The bar: blank text, 80 attribute bytes of 0x70 (on) or 0x03 (off), then blanks.
    for (const Call* bar : step.all("bar on")) {
        EXPECT_EQ(text(bar), repeated(' ', 2000));
        EXPECT_EQ(attributes(bar), run_of(0x70, 80));
    }
    for (const Call* bar : step.all("bar off")) {
        EXPECT_EQ(text(bar), repeated(' ', 2000));
        EXPECT_EQ(attributes(bar), run_of(0x03, 80));
    }

    // A menu key is read with blank text and binary-zero attributes, KeyCode
    // "00" at the first read of a pass, right after the bar goes on.
    for (const Call* key : step.all("menu key")) {
        EXPECT_EQ(text(key), repeated(' ', 2000));
        EXPECT_EQ(attributes(key), repeated(0, 2000));
    }
    for (const Call* key : step.following("bar on"))
        EXPECT_EQ(std::string(control(key).begin() + 22, control(key).begin() + 24), "00");

    // Every repair: 78 frame characters with 78 bytes of 0x07, then blanks.
    for (const Call* repair : step.all("repair")) {
        EXPECT_EQ(text(repair), run_of(0xCD, 78));
        EXPECT_EQ(attributes(repair), run_of(0x07, 78));
    }

    // The help: the top 22 rows read into the blank save pair, the help screen
    // shown, the key read with the working text and the help screen's
    // attributes, and the save pair, holding those 22 rows, shown again.
    const Call& saved = step.one("screen saved");
    EXPECT_EQ(text(&saved), repeated(' ', 2000));
    EXPECT_EQ(attributes(&saved), repeated(' ', 2000));
    EXPECT_EQ(text(&step.one("help screen")), image_bytes(install_help_screen.text));
    EXPECT_EQ(attributes(&step.one("help screen")), image_bytes(install_help_screen.attributes));
    EXPECT_EQ(text(&step.one("help key")), run_of(0xCD, 78));  // what the repair left in the working text
    EXPECT_EQ(attributes(&step.one("help key")), image_bytes(install_help_screen.attributes));
    const VirtualConsole& before_help = *saved.screen_before;
    Bytes saved_text = screen_cells(before_help, 1760, false), saved_attributes = screen_cells(before_help, 1760, true);
    saved_text.resize(2000, ' ');
    saved_attributes.resize(2000, ' ');
    EXPECT_EQ(text(&step.one("screen restored")), saved_text);
    EXPECT_EQ(attributes(&step.one("screen restored")), saved_attributes);
    for (const Call* after_help : step.following("screen restored"))
        EXPECT_EQ(after_help->screen_before->screen_utf8(), before_help.screen_utf8());

    // The question, after its bell: 37 characters with 50 bytes of 0x0C; the
    // answer is read with the question still in the text.
    const std::string question = "Overwrite existing PCT file   Y or N?";
    ASSERT_EQ(question.size(), 37u);
    EXPECT_EQ(text(&step.one("question")), text_of(question));
    EXPECT_EQ(attributes(&step.one("question")), run_of(0x0C, 50));
    EXPECT_EQ(text(&step.one("answer")), text_of(question));
    EXPECT_EQ(attributes(&step.one("answer")), repeated(0, 2000));

    // The success message, after its bell, once the file holds its new records:
    // 50 characters with 60 bytes of 0x0F.
    EXPECT_EQ(text(&step.one("success")), text_of("Installation completed successfully for PCT file  "));
    EXPECT_EQ(attributes(&step.one("success")), run_of(0x0F, 60));
    EXPECT_EQ(console.beeps(), 2);

    // The end: the cursor parked at row 24, column 80 (from 0); the PCT file
    // replaced by its initial records, no other file made.
    EXPECT_EQ(console.cursor(), (platform::Position{24, 80}));
    EXPECT_EQ(read_records(drive.path(), DataFile::pct), initial_records(DataFile::pct));
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "KWTSTFCT.DAT"));
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "MPMSTR01.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Heights, WholeRun,
                         ::testing::Values(platform::ScreenSize{24, 79}, platform::ScreenSize{23, 79}),
                         [](const auto& info) { return info.param.last_row == 24 ? "Rows25" : "Rows24"; });

// The answer no: the question is erased with the repair text and Length 37;
// nothing else is drawn and no file is touched.
TEST(CallByCall, AnAnswerOfNoErasesTheQuestionWithThirtySevenCells) {
    TempDirectory drive;
    write_records(drive.path(), DataFile::pct, {record_of(DataFile::pct, "ZZZZMYPROGRM")});
    const auto before = snapshot(drive.path());
    VirtualConsole console({24, 79});
    console.push_key(pc_key::down);
    console.push_key(pc_key::enter);
    console.push_text("n");
    console.push_key(pc_key::escape);
    std::vector<Call> calls;
    ASSERT_EQ(run_recorded(console, "X", drive.path(), calls), 0);
    const std::vector<RunStep> steps = {
        {"KWSCREEN init 1 1 1"},
        {"KWSCREEN 2 1680 1 1"},
        {"KWSCREEN 2 320 1681 1681"},
        {"KWSCREEN 3 24 667 1"},
        {"KWSCREEN 6 1 82 1"},
        {"KWSCREEN 2 50 1923 1"},
        {"KWSCREEN 3 24 667 1"},
        {"KWSCREEN 3 24 747 1"},
        {"KWSCREEN 6 1 82 1"},  // Enter
        {"KWSCREEN 2 50 1923 1"},
        {"bell"},
        {"KWSCREEN 2 50 1923 1"},  // the question's repair
        {"KWSCREEN 2 37 1923 1", "question"},
        {"KWSCREEN 6 1 82 1"},  // n
        {"KWSCREEN 2 37 1923 1", "question erased"},
        {"KWSCREEN 6 1 82 1"},  // Esc
        {"KWSCREEN 2 50 1923 1"},
        {"KWSCREEN 3 24 747 1"},
    };
    ASSERT_EQ(transcript(calls, describe), lines_of(steps));
    const Call& erased = NamedSteps<Call>(steps, calls).one("question erased");
    EXPECT_EQ(erased.parameters[1], run_of(0xCD, 78));
    EXPECT_EQ(erased.parameters[2], run_of(0x07, 78));
    EXPECT_EQ(console.beeps(), 1);
    EXPECT_EQ(snapshot(drive.path()), before);
}

// A failed create: the bell, the failure message with Length 60 and 60 bytes
// of 0x0F, the cursor parked, and nothing more: no bar off, no further read.
TEST(CallByCall, AFailedCreateShowsTheFailureMessageAndEndsTheRun) {
    TempDirectory drive;
    VirtualConsole console({23, 79});
    console.push_key(pc_key::down);
    console.push_key(pc_key::enter);
    console.push_key(pc_key::escape);  // never read
    std::vector<Call> calls;
    ASSERT_EQ(run_recorded(console, "X:\\NOSUCH", drive.path(), calls), 1);
    const std::vector<RunStep> steps = {
        {"KWSCREEN init 1 1 1"},
        {"KWSCREEN 2 1680 1 1"},
        {"KWSCREEN 2 320 1601 1681"},
        {"KWSCREEN 3 24 667 1"},
        {"KWSCREEN 6 1 82 1"},
        {"KWSCREEN 2 50 1843 1"},
        {"KWSCREEN 3 24 667 1"},
        {"KWSCREEN 3 24 747 1"},
        {"KWSCREEN 6 1 82 1"},  // Enter; no question, the file is absent
        {"KWSCREEN 2 50 1843 1"},
        {"bell"},
        {"KWSCREEN 2 60 1843 1", "failure message"},
    };
    ASSERT_EQ(transcript(calls, describe), lines_of(steps));
    const Call& failure = NamedSteps<Call>(steps, calls).one("failure message");
    EXPECT_EQ(failure.parameters[1], text_of("Installation unsuccessful, check setup and try again"));
    EXPECT_EQ(failure.parameters[2], run_of(0x0F, 60));
    EXPECT_EQ(console.beeps(), 1);
    EXPECT_EQ(console.cursor(), (platform::Position{24, 80}));
    EXPECT_FALSE(console.script_empty());
    EXPECT_TRUE(std::filesystem::is_empty(drive.path()));
}

// A screen of the wrong size: Initialise, then the bell and one Display of
// the message at 1843 with ScreenCells still blank; the cursor parked.
class WrongScreenSize : public ::testing::TestWithParam<platform::ScreenSize> {};

TEST_P(WrongScreenSize, GivesOneMessageAtRow24AndNoMenu) {
    TempDirectory drive;
    VirtualConsole console(GetParam());
    std::vector<Call> calls;
    ASSERT_EQ(run_recorded(console, "X", drive.path(), calls), 1);  // the run failed
    const std::vector<RunStep> steps = {{"KWSCREEN init 1 1 1"}, {"bell"}, {"KWSCREEN 2 50 1843 1", "message"}};
    ASSERT_EQ(transcript(calls, describe), lines_of(steps));
    const Call& message = NamedSteps<Call>(steps, calls).one("message");
    EXPECT_EQ(message.parameters[0][24], ' ');  // ScreenCells
    EXPECT_EQ(message.parameters[0][25], ' ');
    EXPECT_EQ(message.parameters[1], text_of("Screen must be 24x80 or 25x80"));
    EXPECT_EQ(message.parameters[2], run_of(0x0F, 50));
    EXPECT_EQ(console.beeps(), 1);
    EXPECT_EQ(console.cursor(), (platform::Position{24, 80}));
    EXPECT_TRUE(std::filesystem::is_empty(drive.path()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrongScreenSize,
                         ::testing::Values(platform::ScreenSize{42, 79}, platform::ScreenSize{24, 39},
                                           platform::ScreenSize{42, 39}, platform::ScreenSize{22, 79}),
                         [](const auto& info) {
                             return std::to_string(info.param.last_row + 1) + "x" +
                                    std::to_string(info.param.last_column + 1);
                         });

}  // namespace
}  // namespace txdesk::installer::testing
