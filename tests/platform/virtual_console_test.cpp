#include "platform/virtual_console.h"

#include <gtest/gtest.h>

using namespace txdesk::platform;

TEST(VirtualConsole, RunsWrapOntoTheNextRowAndStopAtTheLastCell) {
    VirtualConsole console({24, 79});
    std::vector<Cell> run(10, Cell{'x', 0x70});
    console.write_cells({0, 75}, run);
    EXPECT_EQ(console.cell(0, 74).character, ' ');
    EXPECT_EQ(console.cell(0, 79), (Cell{'x', 0x70}));
    EXPECT_EQ(console.cell(1, 4), (Cell{'x', 0x70}));
    EXPECT_EQ(console.cell(1, 5).character, ' ');

    console.write_cells({24, 75}, run);  // five cells fit, five are dropped
    EXPECT_EQ(console.cell(24, 79).character, 'x');
    console.write_blanks({24, 78}, 5);
    EXPECT_EQ(console.cell(24, 79), (Cell{' ', 0x70}));
}

TEST(VirtualConsole, ScriptServesKeysShiftChangesAndChecksThenThrows) {
    VirtualConsole console;
    int checked = 0;
    console.push_key(pc_key::up, shift::alt);
    console.push_shift(shift::caps_lock);
    console.push_check([&](VirtualConsole&) { ++checked; });
    console.push_text("a");

    EXPECT_EQ(console.shift_state(), 0);  // the key has not come yet
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(console.shift_state(), shift::alt);
    EXPECT_EQ(console.read_key_byte(), 0);
    EXPECT_EQ(console.shift_state(), shift::alt);  // its scan code still waits
    EXPECT_EQ(console.read_key_byte(), 72);
    EXPECT_EQ(console.shift_state(), 0);
    EXPECT_FALSE(console.key_waiting());  // takes in Caps Lock
    EXPECT_EQ(console.shift_state(), shift::caps_lock);
    EXPECT_TRUE(console.key_waiting());
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(console.read_key_byte(), 'a');
    EXPECT_THROW(console.key_waiting(), ScriptExhausted);
    EXPECT_THROW(console.read_key_byte(), ScriptExhausted);
}

TEST(VirtualConsole, CursorBeyondTheScreenIsHidden) {
    VirtualConsole console({24, 79});
    console.set_cursor({2, 80});
    EXPECT_FALSE(console.cursor_visible());
    console.write_character_at_cursor('x');
    console.set_cursor({23, 0});
    EXPECT_TRUE(console.cursor_visible());
    console.write_character_at_cursor('x');
    EXPECT_EQ(console.cell(23, 0).character, 'x');
}
