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

TEST(VirtualConsole, RecordsTheUnderlineOfARunAcrossRowsAndKeepsItUnderOtherWrites) {
    VirtualConsole console({2, 9});  // three rows of ten
    console.set_underline({0, 7}, 5, true);
    console.set_underline({2, 8}, 10, true);  // cut at the last cell
    const std::uint8_t x[] = {'x', 'x'};
    console.write_characters({0, 7}, x);
    console.write_attributes({0, 9}, x);
    console.write_blanks({1, 0}, 1);
    console.write_character_at_cursor('y');  // the cursor is at 0,0: not underlined, stays so
    EXPECT_EQ(console.underlines(), ".......___\n__........\n........__\n");
    EXPECT_EQ(console.cell(0, 7), (Cell{'x', 0x07, cell_flag::underline}));

    const Cell plain[] = {Cell{'a', 0x07}, Cell{'b', 0x07, cell_flag::underline}};
    console.write_cells({0, 9}, plain);  // a whole cell carries its own flags
    console.set_underline({2, 9}, 1, false);
    EXPECT_EQ(console.underlines(), ".......__.\n__........\n........_.\n");
}
