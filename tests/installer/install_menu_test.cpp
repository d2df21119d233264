// INSTALL's option menu, help screen and screen-size check, driven whole
// against the virtual console.
#include <gtest/gtest.h>

#include "installer_harness.h"
#include "screen_fixture.h"

namespace txdesk::installer::testing {
namespace {

using platform::ScreenSize;
using platform::VirtualConsole;
namespace pc_key = platform::pc_key;

// Options count from 1, so option 1 is on row index 8 and option 4 on row index 11.
constexpr int option_row(int option) { return 7 + option; }  // rows 9-12, counted from 0

// The cast is there because std::string's fill constructor takes an unsigned length, while the
// tests count cells in int.
std::string frame_line(int count) { return std::string(static_cast<std::size_t>(count), '\xCD'); }

// The size is given as the highest row and column index, so {24, 79} is a screen of 25 rows by 80
// columns. The bottom box is four rows high and ends on the last row: 21 + 3 = 24 there, and 20 +
// 3 = 23 on the 24-row screen.
struct MenuHeight {
    ScreenSize size;
    const char* fixture;
    int box_top;  // the bottom box's first row, from 0
};
// GoogleTest finds this overload through the argument's namespace and names the failing case by
// its fixture; without it the struct would be shown as raw bytes.
void PrintTo(const MenuHeight& c, std::ostream* os) { *os << c.fixture; }

class MenuScreen : public ::testing::TestWithParam<MenuHeight> {};

// The whole script is queued first and played while run_installer runs, with keys and checks taken
// in the order they were pushed. The check therefore sees the menu before Escape, and what it
// stores in drawn can be compared after the run. Locals captured by reference must outlive that
// call.
TEST_P(MenuScreen, IsDrawnWithTheBarOnTheFirstOptionAndLeftWithoutItAfterEscape) {
    const MenuHeight& height = GetParam();
    TempDirectory drive;
    VirtualConsole console(height.size);
    std::string drawn;
    console.push_check([&](VirtualConsole& c) {
        EXPECT_SCREEN(c, height.fixture);
        // A few cells on their own: the title, the bar, the box, the indicator row.
        EXPECT_EQ(screen_text(c, 1, 2, 8), "Corlands");
        EXPECT_EQ(c.cell(1, 2).attribute, 0x0E);
        EXPECT_EQ(screen_text(c, 8, 27, 17), "Install All Files");
        // The two expectations belong together: this one says where the bar is, the next that no
        // second row is highlighted as well.
        EXPECT_EQ(highlighted_row(c), option_row(1));
        EXPECT_EQ(bar_rows(c), 1);
        // Row 9 is option 2, so this is the attribute of an option without the bar. Option 1 must
        // have the same one after Escape.
        EXPECT_EQ(c.cell(9, 26).attribute, 0x03);
        // Plain char may be signed, and then the byte 0xCC would read as -52 and never equal 204.
        // The cast makes the comparison the same on every platform.
        EXPECT_EQ(static_cast<std::uint8_t>(c.row_text(height.box_top)[0]), 0xCC);
        EXPECT_EQ(screen_text(c, height.box_top, 60, 19), frame_line(19));  // indicators all off
        EXPECT_EQ(screen_text(c, height.box_top + 1, 2, 7), "F1=Help");
        EXPECT_EQ(static_cast<std::uint8_t>(c.row_text(height.box_top + 3)[0]), 0xC8);
        drawn = c.screen_utf8();
    });
    console.push_key(pc_key::escape);

    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    // A check the run never reached could not fail, so an empty script is what proves that the
    // expectations above were really evaluated.
    EXPECT_TRUE(console.script_empty());
    // This compares characters only. Taking the bar away changes attributes, which is why the next
    // lines look at those separately.
    EXPECT_EQ(console.screen_utf8(), drawn);  // the menu stays
    EXPECT_EQ(highlighted_row(console), -1);
    for (int column = 26; column < 50; ++column) EXPECT_EQ(console.cell(option_row(1), column).attribute, 0x03);
    // Column 80 is one past the last column, and on the 24-row screen row 24 is one past the last
    // row too. The same position is expected at both heights.
    EXPECT_EQ(console.cursor(), (platform::Position{24, 80}));
    EXPECT_FALSE(console.cursor_visible());
    EXPECT_EQ(console.beeps(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(drive.path()));  // nothing is created without Enter
}

INSTANTIATE_TEST_SUITE_P(Heights, MenuScreen,
                         ::testing::Values(MenuHeight{{24, 79}, "menu_25.txt", 21},
                                           MenuHeight{{23, 79}, "menu_24.txt", 20}));

// The keys are pressed in order from a fresh menu, whose bar starts on option 1.
struct Navigation {
    const char* name;
    std::vector<pc_key::Bytes> keys;
    int option;  // the option under the bar afterwards
};
void PrintTo(const Navigation& c, std::ostream* os) { *os << c.name; }

class MenuNavigation : public ::testing::TestWithParam<Navigation> {};

// The check is queued after the last key, so only the final place of the bar counts. For
// UpTwiceFromTheFirst the bar goes from 1 round to 4 and then to 3.
TEST_P(MenuNavigation, MovesTheBarInARing) {
    const Navigation& n = GetParam();
    TempDirectory drive;
    VirtualConsole console({24, 79});
    for (const auto& key : n.keys) console.push_key(key);
    console.push_check([&](VirtualConsole& c) {
        EXPECT_EQ(highlighted_row(c), option_row(n.option));
        EXPECT_EQ(bar_rows(c), 1);
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_EQ(console.beeps(), 0);
}

// The last argument turns each name into part of the test's name, so names must be unique and made
// of letters and digits, without blanks.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuNavigation,
    ::testing::Values(Navigation{"UpFromTheFirst", {pc_key::up}, 4}, Navigation{"Down", {pc_key::down}, 2},
                      Navigation{"DownFromTheLast", {pc_key::end, pc_key::down}, 1},
                      Navigation{"UpTwiceFromTheFirst", {pc_key::up, pc_key::up}, 3},
                      Navigation{"End", {pc_key::end}, 4}, Navigation{"EndOnTheLast", {pc_key::end, pc_key::end}, 4},
                      Navigation{"HomeFromTheThird", {pc_key::down, pc_key::down, pc_key::home}, 1},
                      Navigation{"HomeOnTheFirst", {pc_key::home}, 1},
                      Navigation{"FourDownsComeBack", {pc_key::down, pc_key::down, pc_key::down, pc_key::down}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Menu, KeysWithoutAnActionBeepAndLeaveTheBar) {
    TempDirectory drive;
    VirtualConsole console({24, 79});
    // Starting on option 2 makes a wrong move visible: Ctrl+Home taken for Home would put the bar
    // on option 1.
    console.push_key(pc_key::down);
    for (int f = 2; f <= 10; ++f) console.push_key(pc_key::function(f));
    console.push_key(pc_key::page_up);
    console.push_key(pc_key::page_down);
    console.push_key(pc_key::tab);
    console.push_key(pc_key::back_tab);
    console.push_key(pc_key::ctrl_home);
    console.push_key(pc_key::up, platform::shift::alt);
    console.push_key(pc_key::down, platform::shift::alt);
    console.push_check([](VirtualConsole& c) {
        // Nine function keys (F2 to F10), five paging, tab and Ctrl+Home keys, and two Alt arrows
        // make 16. The count matters beside the bar's position, because Alt+Up and Alt+Down acting
        // as plain arrows would cancel out and leave the bar where it was.
        EXPECT_EQ(c.beeps(), 16);
        EXPECT_EQ(highlighted_row(c), option_row(2));
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(drive.path()));
}

TEST(Menu, FieldEditingKeysNeitherMoveTheBarNorBeep) {
    TempDirectory drive;
    VirtualConsole console({24, 79});
    console.push_key(pc_key::down);
    for (const auto& key : {pc_key::insert, pc_key::del, pc_key::left, pc_key::ctrl_end, pc_key::backspace})
        console.push_key(key);
    console.push_check([](VirtualConsole& c) {
        EXPECT_EQ(c.beeps(), 0);
        EXPECT_EQ(highlighted_row(c), option_row(2));
        EXPECT_EQ(bar_rows(c), 1);
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_EQ(console.beeps(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(drive.path()));
}

struct HelpHeight {
    ScreenSize size;
    const char* fixture;
};
void PrintTo(const HelpHeight& c, std::ostream* os) { *os << c.fixture; }

class HelpScreen : public ::testing::TestWithParam<HelpHeight> {};

TEST_P(HelpScreen, ComesOnF1AndGivesBackTheMenuExactly) {
    TempDirectory drive;
    VirtualConsole console(GetParam().size);
    console.set_lock_state(platform::shift::caps_lock);  // an indicator on, so its return shows
    std::string before_text, before_attributes;
    // With the bar on option 4, a menu merely drawn afresh after the help, with its bar on option
    // 1, would not pass for the one that was left.
    console.push_key(pc_key::end);
    console.push_check([&](VirtualConsole& c) {
        before_text = c.screen_utf8();
        before_attributes = c.attributes_hex();
    });
    console.push_key(pc_key::function(1));
    console.push_check([&](VirtualConsole& c) { EXPECT_SCREEN(c, GetParam().fixture); });
    // Keys the field keeps for itself do not end the help.
    for (const auto& key : {pc_key::insert, pc_key::del, pc_key::left, pc_key::ctrl_end, pc_key::backspace})
        console.push_key(key);
    // The help text must still be there after the five keys, which shows that none of them closed
    // it.
    console.push_check([&](VirtualConsole& c) {
        EXPECT_EQ(screen_text(c, 20, 27, 24), "(Any key will exit Help)");
        EXPECT_EQ(c.cell(20, 27).attribute, 0x78);
    });
    console.push_key(pc_key::escape);  // leaves the help, not the installer
    console.push_check([&](VirtualConsole& c) {
        EXPECT_EQ(c.screen_utf8(), before_text);
        EXPECT_EQ(c.attributes_hex(), before_attributes);
        EXPECT_EQ(highlighted_row(c), option_row(4));
    });
    // Moving from 4 to 3 shows that the menu's own idea of the current option survived the help,
    // not just the picture of it.
    console.push_key(pc_key::up);
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(highlighted_row(c), option_row(3)); });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_TRUE(console.script_empty());
    EXPECT_EQ(console.beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Heights, HelpScreen,
                         ::testing::Values(HelpHeight{{24, 79}, "help_25.txt"}, HelpHeight{{23, 79}, "help_24.txt"}));

TEST(HelpScreen, EndsOnACharacterKeyWithoutInstalling) {
    TempDirectory drive;
    VirtualConsole console({24, 79});
    console.push_key(pc_key::function(1));
    console.push_text("y");
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(highlighted_row(c), option_row(1)); });
    console.push_key(pc_key::right);  // in the menu Right installs, as Enter does
    console.push_check(
        [](VirtualConsole& c) { EXPECT_EQ(screen_text(c, 24, 2, 50), std::string(success_prefix) + "Maps files"); });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_EQ(console.beeps(), 3);
}

// As above, the size holds the highest indexes: {42, 79} is 43 rows of 80 columns.
struct BadSize {
    ScreenSize size;
    bool message_row_shown;  // row 24 (from 1) exists and is 80 wide
};
void PrintTo(const BadSize& c, std::ostream* os) { *os << c.size.rows() << "x" << c.size.columns(); }

class ScreenSizeFailure : public ::testing::TestWithParam<BadSize> {};

TEST_P(ScreenSizeFailure, BeepsShowsTheMessageAndDrawsNoMenu) {
    const BadSize& bad = GetParam();
    TempDirectory drive;
    VirtualConsole console(bad.size);
    console.push_key(pc_key::escape);  // never read
    // The run failed, and says so below the restored terminal too: on fewer
    // than 24 rows the screen shows nothing of the message.
    const RunResult result = run_installer(console, "X", drive.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.report, "INSTALL: Screen must be 24x80 or 25x80; this screen has " +
                                 std::to_string(bad.size.rows()) + " rows of " + std::to_string(bad.size.columns()) +
                                 " columns\n");
    // The Escape is still queued, so the run ended without waiting for a key.
    EXPECT_FALSE(console.script_empty());
    EXPECT_EQ(console.beeps(), 1);
    EXPECT_EQ(console.cursor(), (platform::Position{24, 80}));
    // No menu and no indicators above the message row.
    for (int row = 0; row < 23; ++row)
        EXPECT_EQ(console.row_text(row).find_first_not_of(' '), std::string::npos) << "row " << row;
    // Row index 23 does not exist on the 23-row screen and is only 40 cells wide on the 40-column
    // one, so the text is compared on the other sizes alone.
    if (bad.message_row_shown) {
        const std::string message = "Screen must be 24x80 or 25x80";
        // The message is 29 characters long, so 2 + 29 + 21 reads columns 0 to 51: two blanks, the
        // message in columns 2 to 30, then blanks to column 51.
        EXPECT_EQ(screen_text(console, 23, 0, 2 + static_cast<int>(message.size()) + 21),
                  "  " + message + std::string(21, ' '));
        // Columns 2 and 51 are the two ends of a 50-cell message area, and the blank end must have
        // the same attribute as the text.
        EXPECT_EQ(console.cell(23, 2).attribute, 0x0F);
        EXPECT_EQ(console.cell(23, 51).attribute, 0x0F);
    }
}

// 26 rows, 23 rows and 81 columns each miss an accepted size by one, so a check that is off by one
// at those limits fails here.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreenSizeFailure,
                         ::testing::Values(BadSize{{42, 79}, true},    // 43 rows
                                           BadSize{{25, 79}, true},    // 26 rows
                                           BadSize{{22, 79}, false},   // 23 rows: the message falls beyond
                                           BadSize{{24, 39}, false},   // 40 columns
                                           BadSize{{24, 80}, true}));  // 81 columns

}  // namespace
}  // namespace txdesk::installer::testing
