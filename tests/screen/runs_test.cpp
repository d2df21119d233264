// BlankArea, Display, DisplayOnly, SetAttributes and ReadScreen: which cells
// a run touches, how it is cut, and what comes back in the images.
#include <gtest/gtest.h>

#include <vector>

#include "kwscreen_harness.h"
#include "screen_fixture.h"

using namespace txdesk::screen;
using namespace txdesk::screen::testing;
using txdesk::platform::Cell;

namespace {

constexpr Cell untouched{'o', 0x11};

// Every console cell set to `untouched`; the images hold a letter and an
// attribute that tell each image position apart.
void prepare(Harness& h) {
    for (int r = 0; r <= h.console.screen_size().last_row; ++r) {
        std::vector<Cell> row(80, untouched);
        h.console.write_cells({r, 0}, row);
    }
    for (std::size_t i = 0; i < image_size; ++i) {
        h.buffers.text[i] = static_cast<std::uint8_t>('A' + i % 26);
        h.buffers.attributes[i] = static_cast<std::uint8_t>(0x20 + i % 7);
    }
}

Cell image_cell(const Harness& h, long image_position) {
    const auto i = static_cast<std::size_t>(image_position - 1);
    return {h.buffers.text[i], h.buffers.attributes[i]};
}

// The screen cells (1-based) that differ from `untouched`.
std::vector<long> changed_cells(const Harness& h) {
    std::vector<long> changed;
    for (int r = 0; r <= h.console.screen_size().last_row; ++r)
        for (int c = 0; c < 80; ++c)
            if (h.console.cell(r, c) != untouched) changed.push_back(r * 80L + c + 1);
    return changed;
}

struct RunCase {
    const char* name;
    int rows;
    std::uint16_t screen_position, length, image_position;
    long first_changed;  // 0: nothing changes
    long changed_count;
};

class Runs : public ::testing::TestWithParam<RunCase> {};

TEST_P(Runs, DisplayWritesExactlyTheCutRunFromTheImages) {
    const RunCase& c = GetParam();
    Harness h(c.rows);
    prepare(h);  // ScreenCells stays blank, so no indicator is drawn
    h.call(function::display, c.length, c.screen_position, c.image_position);

    const std::vector<long> changed = changed_cells(h);
    ASSERT_EQ(static_cast<long>(changed.size()), c.changed_count);
    for (long k = 0; k < c.changed_count; ++k) {
        const long cell = c.first_changed + k;
        ASSERT_EQ(changed[static_cast<std::size_t>(k)], cell);
        const auto at =
            txdesk::platform::Position{static_cast<int>((cell - 1) / 80), static_cast<int>((cell - 1) % 80)};
        ASSERT_EQ(h.console.cell(at.row, at.column), image_cell(h, c.image_position + k)) << "cell " << cell;
    }
}

INSTANTIATE_TEST_SUITE_P(Cut, Runs,
                         ::testing::Values(RunCase{"Row25On25Rows", 25, 1921, 80, 1921, 1921, 80},
                                           RunCase{"Row25On24RowsIsBeyondTheScreen", 24, 1921, 80, 1921, 0, 0},
                                           RunCase{"CutAtTheLastCellOf24Rows", 24, 1900, 80, 1, 1900, 21},
                                           RunCase{"CutAtTheLastCellOf25Rows", 25, 1990, 80, 1, 1990, 11},
                                           RunCase{"OneHundredSixtyCellsFromColumn75", 25, 2 * 80 + 75, 160, 1,
                                                   2 * 80 + 75, 160},
                                           RunCase{"PositionZeroTouchesNothing", 25, 0, 80, 1, 0, 0},
                                           RunCase{"LengthZeroTouchesNothing", 25, 1, 0, 1, 0, 0},
                                           RunCase{"ImageFromAnyPosition", 25, 81, 5, 1000, 81, 5},
                                           RunCase{"CutAtTheEndOfTheImages", 25, 1, 80, 1990, 1, 11},
                                           RunCase{"ImagePositionZeroTouchesNothing", 25, 1, 80, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Runs, OneHundredSixtyCellsCoverTheRestOfARowTheNextRowAndTheStartOfTheThird) {
    Harness h;
    prepare(h);
    h.call(function::display_only, 160, 2 * 80 + 75, 1);
    EXPECT_EQ(h.console.cell(2, 73), untouched);
    EXPECT_EQ(h.console.cell(2, 74), image_cell(h, 1));    // column 75 of row 3
    EXPECT_EQ(h.console.cell(2, 79), image_cell(h, 6));    // column 80
    EXPECT_EQ(h.console.cell(3, 0), image_cell(h, 7));     // the whole of row 4
    EXPECT_EQ(h.console.cell(4, 73), image_cell(h, 160));  // column 74 of row 5
    EXPECT_EQ(h.console.cell(4, 74), untouched);
}

TEST(Runs, BlankAreaKeepsColoursAndSetAttributesKeepsText) {
    Harness h;
    prepare(h);
    h.call(function::blank_area, 3, 81, 1);
    EXPECT_EQ(h.console.cell(1, 0), (Cell{' ', untouched.attribute}));
    EXPECT_EQ(h.console.cell(1, 2), (Cell{' ', untouched.attribute}));
    EXPECT_EQ(h.console.cell(1, 3), untouched);

    h.call(function::set_attributes, 3, 161, 10);
    EXPECT_EQ(h.console.cell(2, 0), (Cell{untouched.character, h.buffers.attributes[9]}));
    EXPECT_EQ(h.console.cell(2, 2), (Cell{untouched.character, h.buffers.attributes[11]}));
    EXPECT_EQ(h.console.cell(2, 3), untouched);
}

TEST(Runs, ReadScreenPutsScreenRowOneIntoImageRow25AndLeavesTheRestAsPassed) {
    Harness h;
    prepare(h);
    std::vector<Cell> row1;
    for (int c = 0; c < 80; ++c)
        row1.push_back({static_cast<std::uint8_t>('0' + c % 10), static_cast<std::uint8_t>(c)});
    h.console.write_cells({0, 0}, row1);
    const ScreenBuffers before = h.buffers;

    h.call(function::read_screen, 80, 1, 1921);
    for (std::size_t i = 0; i < 80; ++i) {
        ASSERT_EQ(h.buffers.text[1920 + i], row1[i].character);
        ASSERT_EQ(h.buffers.attributes[1920 + i], row1[i].attribute);
    }
    for (std::size_t i = 0; i < 1920; ++i) {
        ASSERT_EQ(h.buffers.text[i], before.text[i]);
        ASSERT_EQ(h.buffers.attributes[i], before.attributes[i]);
    }
}

TEST(Runs, ReadScreenCutAtTheScreenEndLeavesTheImagesAsPassed) {
    Harness h(24);
    prepare(h);
    const ScreenBuffers before = h.buffers;
    h.call(function::read_screen, 80, 1921, 1);  // row 25 does not exist on 24 rows
    EXPECT_EQ(h.buffers.text, before.text);
    EXPECT_EQ(h.buffers.attributes, before.attributes);
    h.call(function::read_screen, 10, 1915, 1);  // six cells exist
    EXPECT_EQ(h.buffers.text[5], 'o');
    EXPECT_EQ(h.buffers.attributes[5], untouched.attribute);
    EXPECT_EQ(h.buffers.text[6], before.text[6]);
}

TEST(Runs, TheScreenIsEightyCellsToARowOnAWiderConsole) {
    txdesk::platform::VirtualConsole wide({24, 131});
    KwScreen screen(wide);
    ScreenBuffers b;
    b.text.fill('x');
    b.attributes.fill(0x1E);
    b.screen_control().set_request(function::display_only, 3, 80, 1);
    screen.call(b.control, b.text, b.attributes);
    EXPECT_EQ(wide.cell(0, 79).character, 'x');
    EXPECT_EQ(wide.cell(0, 80).character, ' ');  // beyond column 80 of the PC screen
    EXPECT_EQ(wide.cell(1, 0).character, 'x');
    EXPECT_EQ(wide.cell(1, 1).character, 'x');
}

TEST(Runs, UnknownFunctionCodesChangeNoBufferAndNoCell) {
    for (std::uint8_t code : {std::uint8_t{'A'}, std::uint8_t{':'}, std::uint8_t{' '}, std::uint8_t{0xFF}}) {
        Harness h;
        prepare(h);
        h.control().set_screen_cells(2000);
        const std::string screen_before = h.console.screen_utf8() + h.console.attributes_hex();
        h.control().set_request(code, 2000, 1, 1);
        const ScreenBuffers before = h.buffers;
        h.screen.call(h.buffers.control, h.buffers.text, h.buffers.attributes);
        EXPECT_EQ(h.buffers.control, before.control) << int(code);
        EXPECT_EQ(h.buffers.text, before.text) << int(code);
        EXPECT_EQ(h.buffers.attributes, before.attributes) << int(code);
        EXPECT_EQ(h.console.screen_utf8() + h.console.attributes_hex(), screen_before) << int(code);
        EXPECT_TRUE(h.console.shape_history().empty());
    }
}

TEST(Runs, DrawingFunctionsWriteNothingBackAndLeaveTheCursorAlone) {
    for (std::uint8_t code : {function::refresh_indicators, function::blank_area, function::display,
                              function::set_attributes, function::display_only}) {
        Harness h;
        prepare(h);
        h.control().set_screen_cells(2000);
        h.console.set_cursor({3, 4});
        h.control().set_request(code, 2000, 1, 1);
        const ScreenBuffers before = h.buffers;
        h.screen.call(h.buffers.control, h.buffers.text, h.buffers.attributes);
        EXPECT_EQ(h.buffers.control, before.control) << code;
        EXPECT_EQ(h.buffers.text, before.text) << code;
        EXPECT_EQ(h.buffers.attributes, before.attributes) << code;
        EXPECT_EQ(h.console.cursor(), (txdesk::platform::Position{3, 4})) << code;
    }
}

}  // namespace
