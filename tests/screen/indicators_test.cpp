// The keyboard indicators on the indicator row, Initialise, and the two
// cursor shapes with FixedCursor.
#include <gtest/gtest.h>

#include "kwscreen_harness.h"
#include "screen_fixture.h"

using namespace txdesk::screen;
using namespace txdesk::screen::testing;
using txdesk::platform::Cell;
using txdesk::platform::CursorShape;

namespace {

// Drives the screen module through a harness and checks what reaches a simulated console: the INS,
// CAPS, NUM and SCROLL indicators, their colours and the cursor shape. A test sets the keyboard or
// the control block, makes one or more calls and compares cells, attributes or the shape history.
// The two sources of state matter: the keyboard's lock states enter the control block at
// Initialise, while later changes are written into the block directly. The normal and block shapes
// declared here are the two values the shape checks compare against.
constexpr CursorShape normal_shape{6, 7}, block_shape{0, 7};

// A framed screen as the programs draw it: a double frame, a double line on
// the fourth row from the bottom, a title, and a stretch of that line that
// holds other text where the indicators go.
void draw_framed_image(ScreenBuffers& b, int rows) {
    b.text.fill(' ');
    b.attributes.fill(0x07);
    auto put = [&](int row, int column, std::uint8_t c, std::uint8_t a = 0x07) {
        // Both buffers are flat, with 80 cells to a row, so row 21, column 60 is index 21 * 80 +
        // 60 = 1740.
        b.text[static_cast<std::size_t>(row * 80 + column)] = c;
        b.attributes[static_cast<std::size_t>(row * 80 + column)] = a;
    };
    const int last = rows - 1, line = rows - 4;
    for (int c = 0; c < 80; ++c) {
        put(0, c, 0xCD);
        put(line, c, 0xCD);
        put(last, c, 0xCD);
    }
    for (int r = 0; r < rows; ++r) {
        put(r, 0, 0xBA);
        put(r, 79, 0xBA);
    }
    // Corners and joints go in last, because the two loops above have already put plain line
    // characters into these cells.
    put(0, 0, 0xC9), put(0, 79, 0xBB), put(last, 0, 0xC8), put(last, 79, 0xBC);
    put(line, 0, 0xCC), put(line, 79, 0xB9);
    const std::string title = "TX-DESK";
    for (std::size_t i = 0; i < title.size(); ++i) put(1, 3 + static_cast<int>(i), title[i], 0x0F);
    const std::string popup = "[a pop-up lies here]";
    // Just 19 of the 20 characters are copied, filling columns 60 to 78. The closing bracket would
    // land in column 79 and overwrite the right end of the double line.
    for (std::size_t i = 0; i < 19; ++i) put(line, 60 + static_cast<int>(i), popup[i], 0x1E);
}

TEST(Indicators, DisplayOfAWholeImageEndsWithTheIndicatorsDrawnOverIt) {
    Harness h;
    h.console.set_lock_state(shift::caps_lock | shift::insert);
    // Initialise takes over the keyboard's lock states, so they have to be set before it; the
    // display call then finds insert and caps at 1.
    h.initialise();
    draw_framed_image(h.buffers, 25);
    h.call(function::display, 2000, 1, 1);
    EXPECT_SCREEN(h.console, "display_framed_25.txt");

    // Row 22, columns 61-79: INS and CAPS on in reverse video, NUM and SCROLL off as lines.
    // The cells between the indicators keep what the image holds there.
    EXPECT_EQ(h.row(indicator_row_25, 60, 19),
              "INSpCAPSp\xCD\xCD\xCD"
              "e\xCD\xCD\xCD\xCD\xCD\xCD");
    EXPECT_EQ(h.console.cell(indicator_row_25, ins_column).attribute, 0x70);
    EXPECT_EQ(h.console.cell(indicator_row_25, caps_column + 3).attribute, 0x70);
    EXPECT_EQ(h.console.cell(indicator_row_25, 63), (Cell{'p', 0x1E}));
    EXPECT_EQ(h.console.cell(indicator_row_25, num_column), (Cell{0xCD, 0x07}));
    EXPECT_EQ(h.console.cell(indicator_row_25, scroll_column + 5), (Cell{0xCD, 0x07}));
    EXPECT_EQ(h.console.cursor_shape(), block_shape);
}

TEST(Indicators, DisplayOnlyLeavesTheIndicatorCellsAsTheImagesHaveThem) {
    Harness h;
    h.console.set_lock_state(shift::caps_lock | shift::insert);
    h.initialise();
    draw_framed_image(h.buffers, 25);
    const auto shapes_before = h.console.shape_history().size();
    h.call(function::display_only, 2000, 1, 1);
    EXPECT_EQ(h.row(indicator_row_25, 60, 19), "[a pop-up lies here");
    for (int c = 60; c < 79; ++c) EXPECT_EQ(h.console.cell(indicator_row_25, c).attribute, 0x1E);
    // An equal history length means that no shape was set at all, not even the same one again.
    EXPECT_EQ(h.console.shape_history().size(), shapes_before);
}

TEST(Indicators, OnA24RowScreenTheyStandOnRow21) {
    Harness h(24);
    h.initialise("00", 1920);
    draw_framed_image(h.buffers, 24);
    // Length stays at 2000 although this screen has 24 * 80 = 1920 cells, so the request covers
    // one row more than there is.
    h.call(function::display, 2000, 1, 1);
    EXPECT_SCREEN(h.console, "display_framed_24.txt");
    EXPECT_EQ(h.row(20, 60, 19),
              "\xCD\xCD\xCDp\xCD\xCD\xCD\xCDp\xCD\xCD\xCD"
              "e\xCD\xCD\xCD\xCD\xCD\xCD");
    EXPECT_EQ(h.console.cell(20, 63).attribute, 0x1E);  // between INS and CAPS
    // Row index 21 is where the indicators stand on a 25-row screen. Here it lies inside the frame
    // and has to stay blank, which catches a row number that ignores the screen size.
    EXPECT_EQ(h.row(21, 60, 19), std::string(19, ' '));
    EXPECT_EQ(h.console.cell(20, 60).attribute, 0x07);
}

TEST(Indicators, DisplayWithLengthZeroStillRedrawsThem) {
    Harness h;
    h.initialise();
    // Set after Initialise, which would otherwise replace it with the keyboard's state. NUM must
    // therefore come from the control block.
    h.control().set_num_lock(1);
    h.buffers.text.fill('x');
    h.call(function::display, 0, 1, 1);
    // The buffer is full of "x", so a blank first cell shows that none of it was copied.
    EXPECT_EQ(h.console.cell(0, 0).character, ' ');
    EXPECT_EQ(h.row(indicator_row_25, 60, 19), "\xCD\xCD\xCD \xCD\xCD\xCD\xCD NUM \xCD\xCD\xCD\xCD\xCD\xCD");
    EXPECT_EQ(h.console.cell(indicator_row_25, num_column).attribute, 0x70);
}

TEST(Indicators, RefreshShowsOnlyStateBytesHolding1AsOn) {
    struct Case {
        std::uint8_t caps;
        bool shown;
    };
    // A blank, the character "1" (0x31) and 2 are all nonzero, so a plain test for nonzero would
    // wrongly light CAPS for them.
    for (Case c : {Case{1, true}, Case{0, false}, Case{' ', false}, Case{'1', false}, Case{2, false}}) {
        Harness h;
        h.initialise();
        h.control().set_caps_lock(c.caps);
        h.call(function::refresh_indicators, 1, 1, 1);
        EXPECT_EQ(h.row(indicator_row_25, caps_column, 4), c.shown ? "CAPS" : "\xCD\xCD\xCD\xCD") << int(c.caps);
        EXPECT_EQ(h.console.cell(indicator_row_25, caps_column).attribute, c.shown ? 0x70 : 0x07);
    }
}

TEST(Indicators, ScreenCellsBlankOrTooLargeDrawsNothingButSetsTheShape) {
    // INS starts 260 cells before the end of the screen: 2000 - 260 = 1740. With 2260 it would
    // start at 2000, just past the last index of a 25-row screen. SCROLL starts 247 before the
    // end, so 246 would put it at -1. 0x2020 is the number that two blanks give.
    for (std::uint16_t cells :
         {std::uint16_t{0x2020}, std::uint16_t{2260}, std::uint16_t{65535}, std::uint16_t{0}, std::uint16_t{246}}) {
        Harness h;
        h.initialise("00", cells);
        h.control().set_insert_mode(1);
        const std::string before = h.console.screen_utf8() + h.console.attributes_hex();
        h.call(function::refresh_indicators, 1, 1, 1);
        EXPECT_EQ(h.console.screen_utf8() + h.console.attributes_hex(), before) << cells;
        // Initialise left the normal shape, so the block shape can only come from the refresh,
        // even though it drew nothing.
        EXPECT_EQ(h.console.cursor_shape(), block_shape) << cells;
    }
}

TEST(Indicators, InitialiseTakesTheKeyboardStatesAndDrawsNothing) {
    Harness h;
    h.console.set_lock_state(shift::insert | shift::num_lock | shift::scroll_lock);
    h.control().set_key_code("  ");
    h.call(function::initialise, 1, 1, 1);
    EXPECT_EQ(h.control().insert_mode(), 1);
    EXPECT_EQ(h.control().caps_lock(), 0);
    EXPECT_EQ(h.control().num_lock(), 1);
    EXPECT_EQ(h.control().scroll_lock(), 1);
    // A fresh harness supplies the untouched screen to compare with.
    EXPECT_EQ(h.console.screen_utf8(), Harness().console.screen_utf8());
    // The shape is set once, to the normal one although the keyboard is in insert mode.
    ASSERT_EQ(h.console.shape_history().size(), 1u);
    EXPECT_EQ(h.console.shape_history().back(), normal_shape);
}

struct ShapeCase {
    const char* option;  // KeyCode at Initialise
    CursorShape overtype, insert;
};

class CursorShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShapes, FollowInsertModeAndFixedCursor) {
    const ShapeCase& c = GetParam();
    Harness h;
    h.initialise(c.option);
    EXPECT_EQ(h.console.cursor_shape(), c.overtype);
    h.control().set_insert_mode(1);
    h.call(function::refresh_indicators, 1, 1, 1);
    EXPECT_EQ(h.console.cursor_shape(), c.insert);
    EXPECT_EQ(h.row(indicator_row_25, ins_column, 3), "INS");

    // The Ins key inside a field switches both the indicator and the shape.
    h.set_field("");
    h.console.push_key(pc::insert);
    // Checks are queued among the keys and run when the call reaches them, so this one sees the
    // screen after the first Ins and before the second.
    h.console.push_check([&](auto& console) {
        EXPECT_EQ(console.row_text(indicator_row_25).substr(ins_column, 3), "\xCD\xCD\xCD");
        EXPECT_EQ(console.cursor_shape(), c.overtype);
    });
    h.console.push_key(pc::insert);
    h.console.push_check([&](auto& console) {
        EXPECT_EQ(console.row_text(indicator_row_25).substr(ins_column, 3), "INS");
        EXPECT_EQ(console.cursor_shape(), c.insert);
    });
    h.console.push_key(pc::enter);
    h.call(function::text_input, 5, 81, 1);
    // Two presses of Ins cancel out, so the mode is back at the 1 it was given above.
    EXPECT_EQ(h.control().insert_mode(), 1);
}

// The second character decides: "01" and " 1" fix the block shape for both modes, whereas "10"
// behaves like "00" and blanks.
INSTANTIATE_TEST_SUITE_P(Option, CursorShapes,
                         ::testing::Values(ShapeCase{"00", normal_shape, block_shape},
                                           ShapeCase{"  ", normal_shape, block_shape},
                                           ShapeCase{"01", block_shape, block_shape},
                                           ShapeCase{" 1", block_shape, block_shape},
                                           ShapeCase{"10", normal_shape, block_shape}));

TEST(CursorShapes, DisplayBeforeTheFirstInitialiseGivesTheNormalShapeInBothModes) {
    for (std::uint8_t insert : {std::uint8_t{0}, std::uint8_t{1}}) {
        Harness h;
        h.control().set_insert_mode(insert);
        h.call(function::display, 1, 1, 1);
        // Without an entry in the history, the check below could pass on a shape the console
        // merely started with.
        ASSERT_FALSE(h.console.shape_history().empty());
        EXPECT_EQ(h.console.cursor_shape(), normal_shape);
    }
}

}  // namespace
