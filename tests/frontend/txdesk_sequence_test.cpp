// One whole TXDESK run checked call by call: start-up, two menu cycles with
// a beeping key, help, a tool and the exit question answered no and then
// yes, and the end steps. Every call and cancel TXDESK makes is compared in
// order, each KWSCREEN request with its function, positions and length, and
// the buffers with what they must hold when the call is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "frontend/menu_screens.h"
#include "run_steps.h"
#include "txdesk_harness.h"

namespace txdesk::testing {
namespace {

using frontend::ToolArea;
namespace pc_key = platform::pc_key;

using Bytes = std::vector<std::uint8_t>;

// "call NAME" / "cancel NAME"; a KWSCREEN call as "KWSCREEN f len screen image".
std::string describe(const RunEvent& e) {
    std::ostringstream out;
    out << (e.kind == RunEvent::Kind::call ? "call " : "cancel ") << e.name;
    if (e.kind == RunEvent::Kind::call && e.name == "KWSCREEN" && !e.parameters.empty()) {
        Bytes control = e.parameters[0];
        screen::ScreenControl c(std::span<std::uint8_t, 30>(control.data(), 30));
        const std::string function =
            c.function_code() == 0 ? std::string("init") : std::string(1, static_cast<char>(c.function_code()));
        out << ' ' << function << ' ' << c.length() << ' ' << c.screen_position() << ' ' << c.image_position();
    } else if (e.kind == RunEvent::Kind::call) {
        out << " /" << e.parameters.size();
    }
    return out.str();
}

Bytes repeated(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text_line(std::string_view text) { return padded(text, 2000); }

TEST(WholeRun, EveryCallAndCancelInOrderWithItsRequestAndBuffers) {
    TxdeskRun run({24, 79});
    run.actions["CICSCNFG"] = [](ToolArea& area, int) {
        ToolArea::put_text(area.terminal_type(), "3270 PC/XT/AT W/LOWERCASE");
    };
    run.actions["CCOMPILE"] = [](ToolArea& area, int) {
        area.set_tool_message("Compile ended with return code 0");
        const std::uint8_t toggles[] = {1, 0, 1, 0};
        std::copy(std::begin(toggles), std::end(toggles), area.keyboard_toggles().begin());
    };
    run.console.set_lock_state(platform::shift::caps_lock);
    for (const auto& key : {pc_key::function(7), pc_key::function(1), pc_key::function(5), pc_key::escape})
        run.console.push_key(key);
    run.console.push_text("n");
    run.console.push_key(pc_key::escape);
    run.console.push_text("Y");
    run.run();
    ASSERT_TRUE(run.console.script_empty());

    const std::vector<RunStep> steps = {
        // Start-up.
        {"call VORODUVA.LIB /0"},
        {"call CICSCNFG /3", "configuration"},
        {"cancel CICSCNFG"},
        // Menu cycle 1.
        {"call VORODUVA.LIB /0"},
        {"call KWHELP /2", "help name"},
        {"call KWSCREEN init 1 1 1", "initialise"},
        {"call KWSCREEN 2 1680 1 1", "opening part"},
        {"call KWSCREEN 2 320 1681 1681", "menu box"},
        {"call KWSCREEN 6 1 82 1", "key"},  // F7
        {"call KWSCREEN 2 40 1923 1923", "repair"},
        {"bell"},
        {"call KWSCREEN 6 1 82 1", "key"},  // F1
        {"call KWSCREEN 2 40 1923 1923", "repair"},
        {"call KWHELP /1", "help"},
        {"call KWSCREEN 6 1 82 1", "key"},  // F5
        {"call KWSCREEN 2 40 1923 1923", "repair"},
        {"call CCOMPILE /3", "tool"},
        {"cancel CCOMPILE"},
        // Menu cycle 2, with the tool's message.
        {"call VORODUVA.LIB /0"},
        {"call KWHELP /2", "help name"},
        {"call KWSCREEN init 1 1 1", "initialise"},
        {"call KWSCREEN 2 1680 1 1", "opening part"},
        {"call KWSCREEN 2 320 1681 1681", "menu box"},
        {"call KWSCREEN 2 40 1923 1", "message"},
        {"call KWSCREEN 6 1 82 1", "key"},  // Esc
        {"call KWSCREEN 2 40 1923 1923", "repair"},
        {"bell"},  // the question's bell comes first
        {"call KWSCREEN 2 21 1923 1", "exit question"},
        {"call KWSCREEN 6 1 82 1", "key"},  // n
        {"call KWSCREEN 2 80 1921 1921", "bottom frame row"},
        {"call KWSCREEN 6 1 82 1", "key"},  // Esc
        {"call KWSCREEN 2 40 1923 1923", "repair"},
        {"bell"},
        {"call KWSCREEN 2 21 1923 1", "exit question"},
        {"call KWSCREEN 6 1 82 1", "key"},  // Y
        // The end steps.
        {"call KWSCREEN 2 80 1921 1", "end"},
    };
    ASSERT_EQ(transcript(run.events, describe), lines_of(steps));
    const NamedSteps<RunEvent> step(steps, run.events);

    // Start-up: ToolArea all blanks except ConfigRecord, which is binary zeros;
    // the images blank.
    const RunEvent& configuration = step.one("configuration");
    EXPECT_EQ(configuration.parameters[0], joined(joined(repeated(' ', 6), repeated(0, 240)), repeated(' ', 100)));
    EXPECT_EQ(configuration.parameters[1], repeated(' ', 2000));
    EXPECT_EQ(configuration.parameters[2], repeated(' ', 2000));

    // KWHELP at the start of a cycle: the zero selector and "HELP01"; on F1 "01".
    for (const RunEvent* help : step.all("help name")) {
        EXPECT_EQ(help->parameters[0], (Bytes{0, 0}));
        EXPECT_EQ(help->parameters[1], padded("HELP01", 6));
    }
    EXPECT_EQ(step.one("help").parameters[0], padded("01", 2));

    // Initialise: FixedCursor "01" for the 3270 type, ScreenCells 2000, the
    // state bytes blank at first and then as the tool left them.
    const auto initialise = step.all("initialise");
    ASSERT_EQ(initialise.size(), 2u);
    for (const RunEvent* call : initialise) {
        const Bytes& control = call->parameters[0];
        EXPECT_EQ(std::string(control.begin() + 22, control.begin() + 24), "01");
        EXPECT_EQ(control[24], 0x07);
        EXPECT_EQ(control[25], 0xD0);
        EXPECT_EQ(Bytes(control.begin() + 7, control.begin() + 22), repeated(' ', 15));  // NumericValue
    }
    EXPECT_EQ(Bytes(initialise[0]->parameters[0].begin() + 26, initialise[0]->parameters[0].end()), repeated(' ', 4));
    EXPECT_EQ(Bytes(initialise[1]->parameters[0].begin() + 26, initialise[1]->parameters[0].end()),
              (Bytes{1, 0, 1, 0}));

    // Every menu drawing and every repair passes MenuScreen whole.
    const auto& menu = frontend::menu_screen();
    const Bytes menu_text(menu.text.begin(), menu.text.end()),
        menu_attributes(menu.attributes.begin(), menu.attributes.end());
    for (std::string_view what : {"opening part", "menu box", "repair", "bottom frame row"}) {
        for (const RunEvent* call : step.all(what)) {
            EXPECT_EQ(call->parameters[1], menu_text) << what;
            EXPECT_EQ(call->parameters[2], menu_attributes) << what;
        }
    }

    // Every ReadKey is passed binary zeros as attributes.
    const auto keys = step.all("key");
    for (const RunEvent* key : keys) EXPECT_EQ(key->parameters[2], repeated(0, 2000));
    // Before the first key: the blank message followed by blanks.
    EXPECT_EQ(keys.front()->parameters[1], repeated(' ', 2000));

    // The tool gets ToolArea with the states Initialise read (Caps Lock on),
    // ScreenCells 2000, the record CICSCNFG left, and the menu images.
    const RunEvent& tool = step.one("tool");
    const Bytes& tool_area = tool.parameters[0];
    EXPECT_EQ(Bytes(tool_area.begin(), tool_area.begin() + 6), (Bytes{0, 0, 0, 1, 0x07, 0xD0}));
    EXPECT_EQ(Bytes(tool_area.begin() + 216, tool_area.begin() + 246), padded("3270 PC/XT/AT W/LOWERCASE", 30));
    EXPECT_EQ(Bytes(tool_area.begin() + 246, tool_area.end()), repeated(' ', 100));
    EXPECT_EQ(tool.parameters[1], menu_text);
    EXPECT_EQ(tool.parameters[2], menu_attributes);

    // The message: its 40 characters followed by blanks, 80 bytes of 0x0C.
    const Bytes red_row = joined(repeated(0x0C, 80), repeated(' ', 1920));
    EXPECT_EQ(step.one("message").parameters[1], text_line("Compile ended with return code 0"));
    EXPECT_EQ(step.one("message").parameters[2], red_row);

    // The exit question, after its bell; the answer is read with the question in ScreenText.
    for (const RunEvent* question : step.all("exit question")) {
        EXPECT_EQ(question->parameters[1], text_line("Exit TX-DESK? Y or N?"));
        EXPECT_EQ(question->parameters[2], red_row);
    }
    for (const RunEvent* answer : step.following("exit question"))
        EXPECT_EQ(answer->parameters[1], text_line("Exit TX-DESK? Y or N?"));

    // The end steps: blanks with 0x07, then the cursor and the normal shape.
    EXPECT_EQ(step.one("end").parameters[1], repeated(' ', 2000));
    EXPECT_EQ(step.one("end").parameters[2], repeated(0x07, 2000));
    EXPECT_EQ(run.console.beeps(), 3);
    EXPECT_EQ(run.console.cursor(), (platform::Position{23, 0}));
    EXPECT_EQ(run.console.cursor_shape(), (platform::CursorShape{6, 7}));
}

TEST(WholeRun, F4DrawsTheAnimateScreenThenPlacesTheCursorBeforeTheToolOn24Rows) {
    TxdeskRun run({23, 79});
    run.console.push_key(pc_key::function(4));
    run.console.push_key(pc_key::escape);
    run.console.push_text("y");
    run.run();
    const auto& ev = run.events;
    const auto tool = std::find_if(ev.begin(), ev.end(), [](const RunEvent& e) { return e.name == "INVOKANM"; });
    ASSERT_NE(tool, ev.end());
    ASSERT_GE(tool - ev.begin(), 2);
    EXPECT_EQ(describe(*(tool - 2)), "call KWSCREEN 2 40 1843 1923");
    EXPECT_EQ(describe(*(tool - 1)), "call KWSCREEN 2 1680 1 1");  // ScreenCells - 240
    EXPECT_EQ(describe(*(tool + 1)), "cancel INVOKANM");
    EXPECT_EQ(tool->cursor_before, (platform::Position{2, 80}));

    const auto& animate = frontend::animate_screen();
    const Bytes text = joined(Bytes(animate.text.begin(), animate.text.end()), repeated(' ', 240));
    const Bytes attributes = joined(Bytes(animate.attributes.begin(), animate.attributes.end()), repeated(0x20, 240));
    EXPECT_EQ((tool - 1)->parameters[1], text);
    EXPECT_EQ((tool - 1)->parameters[2], attributes);
    EXPECT_EQ(tool->parameters[1], text);
    EXPECT_EQ(tool->parameters[2], attributes);
}

}  // namespace
}  // namespace txdesk::testing
