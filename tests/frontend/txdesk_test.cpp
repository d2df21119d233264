// TXDESK driven whole on the virtual console, test programs in place of the
// tools, CICSCNFG and KWHELP.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "facilities/program_main.h"
#include "screen_fixture.h"
#include "temp_directory.h"
#include "txdesk_harness.h"

namespace txdesk::testing {
namespace {

using frontend::ToolArea;
using platform::ScreenSize;
namespace pc_key = platform::pc_key;
namespace function = screen::function;

// ScreenSize takes the last row and column counted from 0, so {24, 79} is 25 rows of 80 columns
// and {23, 79} is 24 rows.
constexpr ScreenSize rows25{24, 79}, rows24{23, 79};

std::string row(const platform::VirtualConsole& console, int row_1based) { return console.row_text(row_1based - 1); }

// The bytes of the bottom frame row of the menu.
std::string bottom_frame() { return "\xC8" + std::string(78, '\xCD') + "\xBC"; }

// Escape brings up the exit question and Y answers it, which adds one beep to the count of a run
// that ends this way. Without an ending the script would run out and the console would throw.
void end_with_escape_y(platform::VirtualConsole& console) {
    console.push_key(pc_key::escape);
    console.push_text("Y");
}

// One screen height for the tests that run on both. The cells are rows * 80, and name goes into
// the names of the fixture files and of the tests.
struct Height {
    ScreenSize size;
    int rows;
    std::uint16_t cells;
    const char* name;
    friend void PrintTo(const Height& h, std::ostream* out) { *out << h.rows << " rows"; }
};
const Height heights[] = {{rows25, 25, 2000, "25"}, {rows24, 24, 1920, "24"}};

class EachHeight : public ::testing::TestWithParam<Height> {};
INSTANTIATE_TEST_SUITE_P(Rows, EachHeight, ::testing::ValuesIn(heights),
                         [](const auto& info) { return std::string("rows") + info.param.name; });

TEST_P(EachHeight, MenuIsDrawnThenEscYEndsWithTheEndSteps) {
    const Height h = GetParam();
    TxdeskRun run(h.size);
    // The check stands in the script ahead of Escape, so it sees the finished menu while TXDESK
    // waits for its first key.
    run.console.push_check([&](platform::VirtualConsole& console) {
        EXPECT_SCREEN(console, std::string("menu_") + h.name + ".txt");
        // A few cells read straight off the row tables.
        EXPECT_EQ(console.cell(0, 0).character, 0xC9);
        EXPECT_EQ(console.cell(3, 23).character, 'C');
        EXPECT_EQ(console.cell(3, 23).attribute, 0x0B);
        // The menu box takes the last four rows at either height: its top frame is at index 21 on
        // 25 rows and at index 20 on 24.
        EXPECT_EQ(console.cell(h.rows - 4, 0).character, 0xCC);  // the menu box's top frame
        EXPECT_EQ(console.cell(h.rows - 4, 2).character, 'M');
        EXPECT_EQ(console.cell(h.rows - 4, 2).attribute, 0x0E);
        EXPECT_EQ(console.cell(h.rows - 3, 2).attribute, 0x78);   // "F1"
        EXPECT_EQ(console.cell(h.rows - 2, 56).attribute, 0x78);  // "F10"
        EXPECT_EQ(row(console, h.rows), bottom_frame());
        EXPECT_FALSE(console.cursor_visible());  // ReadKey hides it
    });
    end_with_escape_y(run.console);
    run.run();

    EXPECT_TRUE(run.console.script_empty());
    EXPECT_EQ(run.console.beeps(), 1);  // the one of the exit question
    EXPECT_SCREEN(run.console, std::string("end_") + h.name + ".txt");
    EXPECT_EQ(run.console.cursor(), (platform::Position{23, 0}));
    EXPECT_EQ(run.console.cursor_shape(), (platform::CursorShape{6, 7}));
    // The end steps blank 80 cells from position 1921, the start of row 25. A 24-row screen has
    // only 1920 cells, so there the bottom row is not overwritten.
    if (h.rows == 24) {
        EXPECT_EQ(row(run.console, 24).substr(2, 21), "Exit TX-DESK? Y or N?");  // the question stays
    } else {
        EXPECT_EQ(row(run.console, 25), std::string(80, ' '));
        EXPECT_EQ(run.console.cell(24, 5).attribute, 0x07);
    }
    EXPECT_EQ(run.open_libraries_at_end, std::vector<std::string>{"VORODUVA.LIB"});
}

TEST_P(EachHeight, EveryMenuCycleCallsKwhelpInitialisesAndDrawsAtTheLastRows) {
    const Height h = GetParam();
    TxdeskRun run(h.size);
    // A tool call sends TXDESK through the menu cycle a second time, so what belongs to a cycle
    // must show up twice.
    run.console.push_key(pc_key::function(5));
    end_with_escape_y(run.console);
    run.run();

    const auto help = run.calls_of("KWHELP");
    ASSERT_EQ(help.size(), 2u);  // one per cycle
    for (const auto& call : help) {
        ASSERT_EQ(call.parameters.size(), 2u);
        EXPECT_EQ(call.parameters[0], (std::vector<std::uint8_t>{0, 0}));
        EXPECT_EQ(call.parameters[1], padded("HELP01", 6));
    }
    EXPECT_EQ(help[0].instance, help[1].instance);  // never cancelled

    const auto inits = run.calls_with_function(function::initialise);
    ASSERT_EQ(inits.size(), 2u);
    // The CICSCNFG test program has no action here and leaves the terminal type as it came, so the
    // fixed cursor stays off.
    EXPECT_EQ(inits[0].key_code_before, "00");
    EXPECT_EQ(inits[0].length, 1);
    EXPECT_EQ(inits[0].screen_position, 1);

    // Opening part, then the menu box at ScreenCells - 319, in every cycle.
    const auto displays = run.calls_with_function(function::display);
    ASSERT_GE(displays.size(), 2u);
    EXPECT_EQ(displays[0].length, 1680);
    // 2000 - 319 gives 1681, the start of row 22, and 1920 - 319 gives 1601, the start of row 21.
    // The image position stays 1681 because the image has 25 rows at either height.
    EXPECT_EQ(displays[1].screen_position, h.cells - 319);
    EXPECT_EQ(displays[1].image_position, 1681);
    EXPECT_EQ(displays[1].length, 320);
    EXPECT_EQ(run.calls_of("CCOMPILE").size(), 1u);
}

// The start-up call of CICSCNFG, and what a failed screen check leaves.
struct SizeCase {
    ScreenSize size;
    // How many messages are expected, one for each dimension that is wrong: 43 rows by 132 columns
    // fails both checks.
    int messages;
    const char* name;
    friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.size.rows() << "x" << c.size.columns(); }
};
class SizeFailure : public ::testing::TestWithParam<SizeCase> {};
INSTANTIATE_TEST_SUITE_P(Sizes, SizeFailure,
                         ::testing::Values(SizeCase{{24, 39}, 1, "cols40"}, SizeCase{{24, 131}, 1, "cols132"},
                                           SizeCase{{22, 79}, 1, "rows23"}, SizeCase{{25, 79}, 1, "rows26"},
                                           SizeCase{{42, 79}, 1, "rows43"}, SizeCase{{42, 131}, 2, "both"}),
                         [](const auto& info) { return info.param.name; });

// CICSCNFG is called even when the size is wrong, so its parameters show ToolArea as TXDESK first
// sets it up: 6 blanks, 240 zero bytes and 100 blanks, 346 bytes in all.
TEST_P(SizeFailure, ShowsTheMessageAndEndsWithoutAMenu) {
    const SizeCase c = GetParam();
    TxdeskRun run(c.size);
    run.run();  // an empty script: reading a key would throw

    const auto config = run.calls_of("CICSCNFG");
    ASSERT_EQ(config.size(), 1u);
    const auto& area = config[0].parameters[0];
    ASSERT_EQ(area.size(), 346u);
    EXPECT_EQ(std::vector<std::uint8_t>(area.begin(), area.begin() + 6), std::vector<std::uint8_t>(6, ' '));
    EXPECT_EQ(std::vector<std::uint8_t>(area.begin() + 6, area.begin() + 246), std::vector<std::uint8_t>(240, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(area.begin() + 246, area.end()), std::vector<std::uint8_t>(100, ' '));
    EXPECT_TRUE(run.calls_of("KWHELP").empty());
    EXPECT_TRUE(run.calls_with_function(function::initialise).empty());

    const auto messages = run.calls_with_function(function::display_only);
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(c.messages));
    for (const auto& m : messages) {
        // Position 1842 is 23 * 80 + 2, which is row 24, column 2 on an 80-column screen, and 50
        // cells from there end at cell (23, 50).
        EXPECT_EQ(m.screen_position, 1842);
        EXPECT_EQ(m.length, 50);
    }
    // The cells are looked at only where position 1842 falls in row 24: other widths put it
    // elsewhere, and a 23-row screen has no such row.
    if (c.size.last_column == 79 && c.size.last_row >= 23) {
        EXPECT_EQ(row(run.console, 24).substr(1, 29), "Screen must be 24x80 or 25x80");
        EXPECT_EQ(run.console.cell(23, 1).attribute, 0x0F);
        EXPECT_EQ(run.console.cell(23, 50).attribute, 0x0F);
    }
    EXPECT_EQ(run.console.cursor(), (platform::Position{23, 0}));
    EXPECT_EQ(run.console.cursor_shape(), (platform::CursorShape{6, 7}));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(run.exit_line.starts_with("TXDESK: Screen must be 24x80 or 25x80")) << run.exit_line;
}

TEST(SizeFailure, FitsTheFixtureOnA26RowScreen) {
    TxdeskRun run({25, 79});
    run.run();
    EXPECT_SCREEN(run.console, "size_failure_26.txt");
}

// Every function key calls its tool with ToolArea and the images.
struct KeyCase {
    int key;
    const char* tool;
    friend void PrintTo(const KeyCase& k, std::ostream* out) { *out << "F" << k.key; }
};
// One test for each function key that calls a tool. F1 and F7 are not among them: help has its own
// test, and F7 has no action.
class FunctionKey : public ::testing::TestWithParam<KeyCase> {};
INSTANTIATE_TEST_SUITE_P(Keys, FunctionKey,
                         ::testing::Values(KeyCase{2, "INVOKSPF"}, KeyCase{3, "CCHECKER"}, KeyCase{4, "INVOKANM"},
                                           KeyCase{5, "CCOMPILE"}, KeyCase{6, "INVOKRUN"}, KeyCase{8, "CICSMAPS"},
                                           KeyCase{9, "CDSMAINT"}, KeyCase{10, "CICSCNFG"}),
                         [](const auto& info) { return std::string(info.param.tool); });

TEST_P(FunctionKey, CallsItsToolWithToolAreaAndTheImagesThenCancelsIt) {
    const KeyCase k = GetParam();
    TxdeskRun run(rows25);
    run.actions["CICSCNFG"] = [](ToolArea& area, int call) {
        // Only the start-up call sets the type, so the later tool calls show that TXDESK keeps the
        // record between calls.
        if (call == 0) ToolArea::put_text(area.terminal_type(), "IBM PC");
    };
    run.console.push_key(pc_key::function(k.key));
    // The second press is there to compare instances: a new number means that the first program
    // was dropped before the second call.
    run.console.push_key(pc_key::function(k.key));
    end_with_escape_y(run.console);
    run.run();

    auto calls = run.calls_of(k.tool);
    // F10 calls the same program as start-up does, so the start-up record is taken out and
    // calls[0] is the first key press for each tool.
    if (std::string(k.tool) == "CICSCNFG") calls.erase(calls.begin());  // the start-up call
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].instance, calls[1].instance);  // cancelled in between
    const auto& p = calls[0].parameters;
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(p[0].size(), 346u);
    EXPECT_EQ(std::vector<std::uint8_t>(p[0].begin(), p[0].begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(p[0][4], 0x07);  // ScreenCells 2000, big-endian
    EXPECT_EQ(p[0][5], 0xD0);
    // The terminal type is the last 30 bytes of the 240-byte record, which starts at offset 6: 6 +
    // 210 = 216.
    EXPECT_EQ(std::vector<std::uint8_t>(p[0].begin() + 216, p[0].begin() + 246), padded("IBM PC", 30));
    EXPECT_EQ(std::vector<std::uint8_t>(p[0].begin() + 246, p[0].end()), std::vector<std::uint8_t>(100, ' '));
    ASSERT_EQ(p[1].size(), 2000u);
    ASSERT_EQ(p[2].size(), 2000u);
    // F4 passes the animate screen in place of the menu images. Its 22 rows fill 1760 bytes, and
    // the last three rows are blanks with attribute 0x20.
    if (k.key == 4) {
        EXPECT_EQ(image_row(p[1], 2).substr(20, 40), "Corlands' Micro Focus VS COBOL Interface");
        EXPECT_EQ(image_row(p[1], 22)[0], '\xC9');
        EXPECT_EQ(std::vector<std::uint8_t>(p[1].begin() + 1760, p[1].end()), std::vector<std::uint8_t>(240, ' '));
        EXPECT_EQ(std::vector<std::uint8_t>(p[2].begin() + 1760, p[2].end()), std::vector<std::uint8_t>(240, 0x20));
        EXPECT_EQ(p[2][3 * 80], 0x02);
        // Column 80 is one past the last column, 79, which puts the cursor off the screen.
        EXPECT_EQ(calls[0].cursor, (platform::Position{2, 80}));
    } else {
        EXPECT_EQ(image_row(p[1], 23).substr(2, 7), "F1=Help");
        EXPECT_EQ(image_row(p[1], 25), bottom_frame());
        EXPECT_EQ(p[2][22 * 80 + 2], 0x78);
    }
    EXPECT_EQ(run.console.beeps(), 1);
}

TEST(MenuKeys, KeysWithoutAnActionOnlyBeep) {
    TxdeskRun run(rows25);
    run.console.push_check([](platform::VirtualConsole& console) { EXPECT_SCREEN(console, "menu_25.txt"); });
    const std::vector<pc_key::Bytes> keys = {pc_key::function(7),
                                             pc_key::enter,
                                             {'a'},
                                             {'7'},
                                             pc_key::up,
                                             pc_key::down,
                                             pc_key::page_up,
                                             pc_key::page_down,
                                             pc_key::home,
                                             pc_key::end,
                                             pc_key::tab,
                                             pc_key::back_tab,
                                             pc_key::ctrl_home,
                                             pc_key::right,
                                             pc_key::function(11)};
    for (const auto& key : keys) run.console.push_key(key);
    // The same fixture as before the keys, so a key that changed a cell and did not restore it
    // would show here.
    run.console.push_check([](platform::VirtualConsole& console) { EXPECT_SCREEN(console, "menu_25.txt"); });
    end_with_escape_y(run.console);
    run.run();
    // F11 is no key of the table: the screen handler beeps for it; every other key beeps once here.
    EXPECT_EQ(run.console.beeps(), static_cast<int>(keys.size()) + 1);
    for (const char* tool : {"INVOKSPF", "CCHECKER", "INVOKANM", "CCOMPILE", "INVOKRUN", "CICSMAPS", "CDSMAINT"})
        EXPECT_TRUE(run.calls_of(tool).empty()) << tool;
    EXPECT_EQ(run.calls_of("CICSCNFG").size(), 1u);
}

TEST(ExitQuestion, YOrLowerYEndsAtOnceAndTheQuestionShows) {
    for (const char* answer : {"Y", "y"}) {
        TxdeskRun run(rows24);
        run.console.push_key(pc_key::escape);
        run.console.push_check([](platform::VirtualConsole& console) {
            EXPECT_EQ(console.beeps(), 1);  // before the question is read
            EXPECT_EQ(row(console, 24).substr(2, 21), "Exit TX-DESK? Y or N?");
            EXPECT_EQ(console.cell(23, 2).attribute, 0x0C);
            EXPECT_EQ(console.cell(23, 22).attribute, 0x0C);
            // The question has 21 characters and covers cells 2 to 22, so cell 23 must still show
            // the frame.
            EXPECT_EQ(console.cell(23, 23).character, 0xCD);
        });
        run.console.push_text(answer);
        run.run();
        EXPECT_TRUE(run.console.script_empty()) << answer;
        // One KWHELP call means one menu cycle: the answer ended the run without starting the menu
        // again.
        EXPECT_EQ(run.calls_of("KWHELP").size(), 1u);
    }
}

TEST(ExitQuestion, AnyOtherAnswerRedrawsTheBottomRowAndTheMenuGoesOn) {
    // F5 and Escape are in the list because they mean something at the menu: as answers they must
    // neither start CCOMPILE nor ask the question again.
    const std::vector<pc_key::Bytes> answers = {{'N'},         {'n'}, {'x'}, pc_key::enter, pc_key::function(5),
                                                pc_key::escape};
    for (const auto& answer : answers) {
        TxdeskRun run(rows25);
        run.console.push_key(pc_key::escape);
        run.console.push_key(answer);
        run.console.push_check([](platform::VirtualConsole& console) { EXPECT_SCREEN(console, "menu_25.txt"); });
        end_with_escape_y(run.console);
        run.run();
        EXPECT_TRUE(run.calls_of("CCOMPILE").empty());
        EXPECT_EQ(run.console.beeps(), 2);
        // The whole bottom row, 80 cells from 1921, must be drawn from the same place in the
        // image. The repair of the 40 message cells alone would not match.
        const auto redraws = run.calls_with_function(function::display);
        const bool bottom_row = std::any_of(redraws.begin(), redraws.end(), [](const ScreenCall& c) {
            return c.screen_position == 1921 && c.image_position == 1921 && c.length == 80;
        });
        EXPECT_TRUE(bottom_row);
    }
}

TEST_P(EachHeight, AToolMessageShowsInRedOnTheLastRowUntilTheNextKey) {
    const Height h = GetParam();
    TxdeskRun run(h.size);
    run.actions["CCOMPILE"] = [](ToolArea& area, int) { area.set_tool_message("Compile ended with return code 0"); };
    // F5 ends the first cycle and the message is drawn in the second, so the check after it sees
    // the new menu with the message over its frame.
    run.console.push_key(pc_key::function(5));
    run.console.push_check([&](platform::VirtualConsole& console) {
        EXPECT_SCREEN(console, std::string("message_") + h.name + ".txt");
        EXPECT_EQ(row(console, h.rows).substr(2, 32), "Compile ended with return code 0");
        EXPECT_EQ(console.cell(h.rows - 1, 2).attribute, 0x0C);
        EXPECT_EQ(console.cell(h.rows - 1, 41).attribute, 0x0C);  // 40 cells, blanks included
        EXPECT_EQ(console.cell(h.rows - 1, 42).character, 0xCD);
        EXPECT_EQ(console.cell(h.rows - 1, 42).attribute, 0x07);
    });
    run.console.push_key(pc_key::function(7));  // a key that only beeps still clears it
    run.console.push_check([&](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, h.rows), bottom_frame());
        EXPECT_EQ(console.cell(h.rows - 1, 2).attribute, 0x07);
    });
    // INVOKRUN sets no message of its own, so its recorded ToolArea shows whether the old one was
    // cleared.
    run.console.push_key(pc_key::function(6));
    end_with_escape_y(run.console);
    run.run();
    // The next tool gets a blank message.
    const auto next = run.calls_of("INVOKRUN");
    ASSERT_EQ(next.size(), 1u);
    // The message field is the 40 bytes from offset 246. The test program records its parameters
    // before acting on them, so these are the bytes TXDESK passed.
    EXPECT_EQ(std::vector<std::uint8_t>(next[0].parameters[0].begin() + 246, next[0].parameters[0].begin() + 286),
              std::vector<std::uint8_t>(40, ' '));
}

TEST(ToolMessage, ControlBytesReachTheCellsAsTheyAreAndNothingElseMoves) {
    TxdeskRun run(rows25);
    const std::string message = std::string("A\x07\x1B[2J\n\r\x00\x08\xFFZ", 11);
    run.actions["CCOMPILE"] = [&](ToolArea& area, int) { area.set_tool_message(message); };
    run.console.push_key(pc_key::function(5));
    run.console.push_check([&](platform::VirtualConsole& console) {
        // Both sides are compared as unsigned bytes; where char is signed, 0xFF would be -1 and
        // not match the cell.
        for (std::size_t i = 0; i < message.size(); ++i)
            EXPECT_EQ(console.cell(24, 2 + static_cast<int>(i)).character, static_cast<std::uint8_t>(message[i])) << i;
        // The message takes 11 of its 40 cells, so the blanks run from cell 13 to cell 41.
        EXPECT_EQ(row(console, 25).substr(13, 29), std::string(29, ' '));
        // A line feed that was acted on could scroll the screen or move the text; the menu's key
        // line must still be in its place.
        EXPECT_EQ(row(console, 24).substr(2, 7), "F6=Run ");
        EXPECT_EQ(console.cursor_visible(), false);
    });
    end_with_escape_y(run.console);
    run.run();
}

TEST(EndRequest, EndsTheRunAfterTheToolWithoutTheQuestionAndHidesTheMessage) {
    // On 24 rows the end steps' blanking at 1921 falls outside the screen, so the bottom row can
    // still be checked after the run.
    TxdeskRun run(rows24);
    run.actions["INVOKRUN"] = [](ToolArea& area, int) {
        area.set_tool_message("Not to be shown");
        area.request_end();
    };
    run.console.push_key(pc_key::function(6));
    run.run();  // nothing more in the script: the run must end by itself
    // No beep means that the exit question was not asked, and the single KWHELP call below means
    // that no second cycle began.
    EXPECT_EQ(run.console.beeps(), 0);
    EXPECT_EQ(run.calls_of("KWHELP").size(), 1u);
    EXPECT_EQ(row(run.console, 24), bottom_frame());
    EXPECT_EQ(run.console.screen_utf8().find("Not to be shown"), std::string::npos);
    EXPECT_EQ(run.console.cursor(), (platform::Position{23, 0}));
}

TEST(EndRequest, LeftByCicscnfgAtStartUpWaitsUntilAChosenToolReturns) {
    TxdeskRun run(rows25);
    run.actions["CICSCNFG"] = [](ToolArea& area, int call) {
        // The request is made at start-up only. The script then goes through F7, help and a
        // refused exit to show that none of them acts on it.
        if (call == 0) area.request_end();
    };
    run.console.push_key(pc_key::function(7));
    run.console.push_key(pc_key::function(1));  // help is no tool
    run.console.push_key(pc_key::escape);
    run.console.push_text("n");
    run.console.push_check([](platform::VirtualConsole& console) { EXPECT_SCREEN(console, "menu_25.txt"); });
    // CCHECKER has no action here, so the request that ends the run is the one CICSCNFG left. The
    // script is empty after this key, and one more key read would throw.
    run.console.push_key(pc_key::function(3));
    run.run();
    EXPECT_TRUE(run.console.script_empty());
    EXPECT_EQ(run.calls_of("CCHECKER").size(), 1u);
    EXPECT_EQ(run.calls_of("KWHELP").size(), 2u);  // the cycle's call and F1
}

TEST(HelpKey, CallsKwhelpWithTheTopicAndDrawsNothingAfterIt) {
    TxdeskRun run(rows25);
    run.actions["CCOMPILE"] = [](ToolArea& area, int) { area.set_tool_message("A message"); };
    run.console.push_key(pc_key::function(5));
    run.console.push_key(pc_key::function(1));
    run.console.push_check([](platform::VirtualConsole& console) {
        // The message was erased by the key step before KWHELP ran.
        EXPECT_EQ(row(console, 25), bottom_frame());
    });
    end_with_escape_y(run.console);
    run.run();
    const auto help = run.calls_of("KWHELP");
    // One call for each of the two cycles and then the one for F1, which is help[2]. F1 passes the
    // topic alone, while a call at the start of a cycle passes a selector and a name.
    ASSERT_EQ(help.size(), 3u);
    ASSERT_EQ(help[2].parameters.size(), 1u);
    EXPECT_EQ(help[2].parameters[0], padded("01", 2));
    // After F1 the next thing is the next key read: no display between.
    ASSERT_LT(help[2].screen_calls_before, run.screen_calls.size());
    // Had TXDESK drawn the menu again after help, a display would stand at this index instead.
    EXPECT_EQ(run.screen_calls[help[2].screen_calls_before].function, function::read_key);
}

TEST_P(EachHeight, F4ShowsTheAnimateScreenOverTheMenuWithTheCursorHidden) {
    const Height h = GetParam();
    TxdeskRun run(h.size);
    run.console.push_key(pc_key::function(4));
    end_with_escape_y(run.console);
    run.run();
    const auto calls = run.calls_of("INVOKANM");
    ASSERT_EQ(calls.size(), 1u);
    // The screen as the tool found it.
    EXPECT_SCREEN(*calls[0].screen, std::string("animate_") + h.name + ".txt");
    // Row 22 of the animate screen closes it off on 25 rows; on 24 its row 21 is the last shown.
    const platform::Cell last_animate_row = calls[0].screen->cell(h.rows == 25 ? 21 : 20, 0);
    // The animate screen is drawn for ScreenCells - 240 cells: 1760, or 22 rows, on the taller
    // screen and 1680, or 21 rows, on the other. The closing frame row is therefore left out on 24
    // rows.
    EXPECT_EQ(last_animate_row, (h.rows == 25 ? platform::Cell{0xC9, 0x07} : platform::Cell{' ', 0x02}));
    EXPECT_EQ(calls[0].screen->cell(h.rows - 3, 2).attribute, 0x78);  // the menu's key lines stay
    EXPECT_EQ(calls[0].cursor, (platform::Position{2, 80}));
    const auto displays = run.calls_with_function(function::display);
    const bool animate = std::any_of(displays.begin(), displays.end(), [&](const ScreenCall& c) {
        return c.screen_position == 1 && c.image_position == 1 && c.length == h.cells - 240;
    });
    EXPECT_TRUE(animate);
}

TEST(FixedCursor, OnForBothTerminalTypesOfThe3270PcAlsoAfterF10ChangesIt) {
    TxdeskRun run(rows25);
    run.actions["CICSCNFG"] = [](ToolArea& area, int call) {
        // Indexed by call number: start-up takes entry 0 and the three F10 presses take entries 1
        // to 3. The last entry is a cut-off form of the third and must leave the fixed cursor off,
        // so a match on the opening characters alone would fail.
        const char* types[] = {"3270 PC/XT/AT", "IBM PC", "3270 PC/XT/AT W/LOWERCASE", "3270 PC/XT/AT W/LOWER"};
        ToolArea::put_text(area.terminal_type(), types[call]);
    };
    for (int i = 0; i < 3; ++i) run.console.push_key(pc_key::function(10));
    end_with_escape_y(run.console);
    run.run();
    const auto inits = run.calls_with_function(function::initialise);
    // Each F10 leads into a new menu cycle, so one Initialise follows each CICSCNFG call and
    // inits[i] reflects types[i].
    ASSERT_EQ(inits.size(), 4u);
    EXPECT_EQ(inits[0].key_code_before, "01");
    EXPECT_EQ(inits[1].key_code_before, "00");
    EXPECT_EQ(inits[2].key_code_before, "01");
    EXPECT_EQ(inits[3].key_code_before, "00");
    EXPECT_EQ(inits[0].shape_after, (platform::CursorShape{0, 7}));  // the block, as the screen handler makes it
    EXPECT_EQ(inits[1].shape_after, (platform::CursorShape{6, 7}));
    // F10 passes the current record, not zeros.
    const auto config = run.calls_of("CICSCNFG");
    // config[1] is the first F10 press, recorded before its action changed the type, so it still
    // holds entry 0.
    EXPECT_EQ(std::vector<std::uint8_t>(config[1].parameters[0].begin() + 216, config[1].parameters[0].begin() + 246),
              padded("3270 PC/XT/AT", 30));
}

TEST(KeyboardToggles, CopiedIntoToolAreaAndBackAndShownByTheEndSteps) {
    TxdeskRun run(rows25);
    run.console.set_lock_state(platform::shift::caps_lock | platform::shift::scroll_lock);
    run.actions["CCOMPILE"] = [](ToolArea& area, int) {
        // The toggles refer to the bytes of ToolArea itself, so the assignments change what TXDESK
        // gets back.
        auto toggles = area.keyboard_toggles();
        toggles[0] = 1;  // insert mode
        toggles[1] = 1;  // Num Lock
        toggles[2] = 0;
        toggles[3] = 0;
        // Ending here keeps a second menu cycle, with its own Initialise, from coming between the
        // tool and the end steps.
        area.request_end();
    };
    run.console.push_key(pc_key::function(5), 0);
    run.run();
    const auto calls = run.calls_of("CCOMPILE");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(calls[0].parameters[0].begin(), calls[0].parameters[0].begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 1, 1}));  // InsertMode, NumLock, ScrollLock, CapsLock
    // The end steps' Display drew the indicators from the bytes the tool left.
    EXPECT_EQ(row(run.console, 22).substr(60, 19), "INS" + std::string(6, '\xCD') + "NUM" + std::string(7, '\xCD'));
    // INS stands at cells 60 to 62 and NUM at cells 69 to 71; cell 64 is on the frame line between
    // them and keeps 0x07.
    EXPECT_EQ(run.console.cell(21, 60).attribute, 0x70);
    EXPECT_EQ(run.console.cell(21, 64).attribute, 0x07);
    EXPECT_EQ(run.console.cursor_shape(), (platform::CursorShape{6, 7}));  // the end step's normal shape
}

}  // namespace
}  // namespace txdesk::testing

namespace txdesk::testing {
namespace {

// The call facility's error report, as run_program gives it on a console.
struct FailureCase {
    std::string library_content;  // "" for no library file; "partial" for the library without the tools
    std::vector<std::string> report_parts;
};

// These runs go through run_program without TxdeskRun. KWSCREEN is the only built-in registered
// here, so the tools, CICSCNFG and KWHELP must come from the library in the search path.
TEST(CallFailures, EndTheRunWithOneReportAndStatus1) {
    const FailureCase cases[] = {
        {"", {"error 901", "VORODUVA.LIB", "TXDESK", "frontend/src/txdesk.cpp"}},
        {"not a shared object\n", {"error 902", "VORODUVA.LIB"}},
        {"partial", {"error 173", "CCOMPILE", "from TXDESK", "frontend/src/txdesk.cpp"}},
    };
    for (const auto& c : cases) {
        const TempDirectory scratch("txdesk-failure");
        const std::filesystem::path& folder = scratch.path();
        facilities::CallSettings settings;
        settings.search_path = {c.library_content == "partial" ? std::filesystem::path(TXDESK_PARTIAL_LIBRARY_DIR)
                                                               : folder};
        // The stream is a temporary and is closed at the end of the statement, so the file is
        // complete before TXDESK asks for the library.
        if (!c.library_content.empty() && c.library_content != "partial")
            std::ofstream(folder / "VORODUVA.LIB") << c.library_content;

        platform::VirtualConsole console({24, 79});
        // Needed by the partial case, where start-up works and F5 then fails on CCOMPILE. In the
        // other two the library call at start-up fails before a key is read.
        console.push_key(platform::pc_key::function(5));
        std::ostringstream report;
        const int status = facilities::run_program(
            console, settings, frontend::txdesk_name, frontend::make_txdesk_program,
            [](facilities::CallFacility& calls) {
                calls.register_builtin(screen::kwscreen_name, screen::make_kwscreen_program);
            },
            report);
        const std::string text = report.str();
        EXPECT_EQ(status, 1) << c.report_parts[0];
        for (const auto& part : c.report_parts) EXPECT_NE(text.find(part), std::string::npos) << text;
        // A single line feed means one report of one line, so a failure must not be reported twice
        // on its way out.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

}  // namespace
}  // namespace txdesk::testing
