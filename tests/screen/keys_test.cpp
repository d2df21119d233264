// Reading keys: the key codes that end an input call, the Alt variants of
// Up and Down, unregistered keys, and the polling of the lock keys while
// the screen handler waits.
#include <gtest/gtest.h>

#include "kwscreen_harness.h"

using namespace txdesk::screen;
using namespace txdesk::screen::testing;

namespace {

struct KeyCase {
    const char* name;
    pc::Bytes key;
    std::uint8_t modifiers;
    const char* code;
};

class EndingKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EndingKeys, EndATextInputWithTheirCodeAndKeepTheField) {
    const KeyCase& c = GetParam();
    Harness h;
    h.initialise();
    h.set_field("AB");
    h.console.push_key(c.key, c.modifiers);
    h.call(function::text_input, 5, 81, 1);
    EXPECT_EQ(h.key_code(), c.code);
    EXPECT_EQ(h.text(0, 5), "AB   ");
    EXPECT_EQ(h.console.beeps(), 0);
    EXPECT_TRUE(h.console.script_empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndingKeys,
    ::testing::Values(KeyCase{"Enter", pc::enter, 0, "00"}, KeyCase{"F1", pc::function(1), 0, "01"},
                      KeyCase{"F5", pc::function(5), 0, "05"}, KeyCase{"F10", pc::function(10), 0, "10"},
                      KeyCase{"Esc", pc::escape, 0, "11"}, KeyCase{"Up", pc::up, 0, "12"},
                      KeyCase{"Down", pc::down, 0, "13"}, KeyCase{"PgUp", pc::page_up, 0, "14"},
                      KeyCase{"PgDn", pc::page_down, 0, "15"}, KeyCase{"Home", pc::home, 0, "16"},
                      KeyCase{"EndIs17Never22", pc::end, 0, "17"}, KeyCase{"Tab", pc::tab, 0, "23"},
                      KeyCase{"CtrlHome", pc::ctrl_home, 0, "25"}, KeyCase{"ShiftTab", pc::back_tab, 0, "26"},
                      KeyCase{"AltUp", pc::up, shift::alt, "27"}, KeyCase{"AltDown", pc::down, shift::alt, "28"},
                      KeyCase{"AltPgUpKeepsItsCode", pc::page_up, shift::alt, "14"},
                      KeyCase{"AltEndKeepsItsCode", pc::end, shift::alt, "17"},
                      KeyCase{"AltEscKeepsItsCode", pc::escape, shift::alt, "11"},
                      KeyCase{"CtrlUpIsPlainUp", pc::up, shift::ctrl, "12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Keys, AltComesFromTheSplitTakenWhileWaitingForThatKey) {
    Harness h;
    h.initialise();
    h.set_field("");
    h.console.push_key(pc::left, shift::alt);  // Alt held with a key the field keeps
    h.console.push_key(pc::up);                // Alt released before Up
    h.call(function::text_input, 5, 81, 1);
    EXPECT_EQ(h.key_code(), "12");
}

struct RefusedCase {
    const char* name;
    pc::Bytes key;
};

class RefusedKeys : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedKeys, BeepAndLeaveTheFieldAsItWas) {
    Harness h;
    h.initialise();
    h.set_field("HELLO");
    h.console.push_key(GetParam().key);
    h.console.push_check([](auto& console) { EXPECT_EQ(console.beeps(), 1); });
    h.console.push_text("J");  // typed after the refused key: lands at position 1
    h.console.push_key(pc::enter);
    h.call(function::text_input, 5, 81, 1);
    EXPECT_EQ(h.key_code(), "00");
    EXPECT_EQ(h.text(0, 5), "JELLO");
    EXPECT_EQ(h.row(1, 0, 5), "JELLO");
    EXPECT_EQ(h.console.beeps(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedKeys,
                         ::testing::Values(RefusedCase{"F11", pc::function(11)}, RefusedCase{"F12", pc::function(12)},
                                           RefusedCase{"AltA", pc::extended(0x1E)},
                                           RefusedCase{"CtrlLeft", pc::extended(0x73)},
                                           RefusedCase{"AltRightBracketScanLikeEsc", pc::extended(0x1B)},
                                           RefusedCase{"ScanLikeTab", pc::extended(0x09)},
                                           RefusedCase{"Tilde", pc::Bytes{'~'}},
                                           RefusedCase{"Control", pc::Bytes{0x01}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Keys, KeysTypedAheadAreReadInOrder) {
    Harness h;
    h.initialise();
    h.set_field("");
    h.console.push_text("ab");
    h.console.push_key(pc::function(3));
    h.console.push_text("c");
    h.console.push_key(pc::enter);
    h.call(function::text_input, 5, 81, 1);
    EXPECT_EQ(h.key_code(), "03");
    EXPECT_EQ(h.text(0, 3), "AB ");
    h.set_field("");
    h.call(function::text_input, 5, 81, 1);
    EXPECT_EQ(h.key_code(), "00");
    EXPECT_EQ(h.text(0, 3), "C  ");
}

TEST(Keys, BeforeTheFirstInitialiseNoKeyIsRegistered) {
    Harness h;  // no Initialise: Esc is a character, F1 an unregistered key
    h.control().set_screen_cells(2000);
    h.set_field("");
    h.console.push_key(pc::function(1));
    h.console.push_key(pc::escape);
    h.console.push_key(pc::enter);
    h.call(function::read_key, 2, 81, 1);
    EXPECT_EQ(h.console.beeps(), 1);
    EXPECT_EQ(h.key_code(), "00");
    EXPECT_EQ(h.text(0, 2), "\x1B ");
}

TEST(Waiting, CapsLockPressedWhileWaitingIsShownAtOnce) {
    Harness h;
    h.initialise();
    h.set_field("");
    h.console.push_shift(shift::caps_lock);
    h.console.push_check([](auto& console) {
        EXPECT_EQ(console.row_text(indicator_row_25).substr(caps_column, 4), "CAPS");
        EXPECT_EQ(console.cell(indicator_row_25, caps_column).attribute, 0x70);
    });
    h.console.push_key(pc::enter);
    h.call(function::read_key, 1, 81, 1);
    EXPECT_EQ(h.control().caps_lock(), 1);
    EXPECT_GE(h.console.flushes(), 2);  // once before waiting, once after the redraw
}

TEST(Waiting, CapsAndNumTogetherShowUpOnTwoSuccessivePasses) {
    Harness h;
    h.initialise();
    h.set_field("");
    h.console.push_shift(shift::caps_lock | shift::num_lock);
    h.console.push_check([](auto& console) {  // end of the pass that saw the change
        EXPECT_EQ(console.row_text(indicator_row_25).substr(caps_column, 4), "CAPS");
        EXPECT_NE(console.row_text(indicator_row_25).substr(num_column, 3), "NUM");
    });
    h.console.push_shift(shift::caps_lock | shift::num_lock);  // no key yet: one more pass
    h.console.push_check([](auto& console) {
        EXPECT_EQ(console.row_text(indicator_row_25).substr(num_column, 3), "NUM");
        EXPECT_EQ(console.row_text(indicator_row_25).substr(scroll_column, 6), "      ");  // unchanged: not drawn
    });
    h.console.push_key(pc::enter);
    h.call(function::read_key, 1, 81, 1);
    EXPECT_EQ(h.control().caps_lock(), 1);
    EXPECT_EQ(h.control().num_lock(), 1);
    EXPECT_EQ(h.control().scroll_lock(), 0);
}

TEST(Waiting, AKeyAlreadyWaitingStillGetsOnePassAndOnlyOneIndicator) {
    Harness h;
    h.initialise();
    h.set_field("");
    h.console.set_lock_state(shift::caps_lock | shift::num_lock);  // both changed, Enter already typed
    h.console.push_key(pc::enter);
    h.call(function::read_key, 1, 81, 1);
    EXPECT_EQ(h.control().caps_lock(), 1);
    EXPECT_EQ(h.control().num_lock(), 0);  // one pass only: NUM waits for the next one
    EXPECT_EQ(h.row(indicator_row_25, caps_column, 4), "CAPS");
    EXPECT_EQ(h.row(indicator_row_25, num_column, 3), "   ");

    h.console.push_key(pc::enter);
    h.call(function::read_key, 1, 81, 1);
    EXPECT_EQ(h.control().num_lock(), 1);
    EXPECT_EQ(h.row(indicator_row_25, num_column, 3), "NUM");
}

TEST(Waiting, LocksTurnedOffAndScrollLockAreTakenInToo) {
    Harness h;
    h.console.set_lock_state(shift::caps_lock);
    h.initialise();
    h.call(function::refresh_indicators, 1, 1, 1);
    h.set_field("");
    h.console.push_shift(shift::scroll_lock);  // Caps off and Scroll on: two passes
    h.console.push_shift(shift::scroll_lock);
    h.console.push_key(pc::enter);
    h.call(function::read_key, 1, 81, 1);
    EXPECT_EQ(h.control().caps_lock(), 0);
    EXPECT_EQ(h.control().scroll_lock(), 1);
    EXPECT_EQ(h.row(indicator_row_25, caps_column, 4), "\xCD\xCD\xCD\xCD");
    EXPECT_EQ(h.row(indicator_row_25, scroll_column, 6), "SCROLL");
}

TEST(Waiting, TheKeyboardsInsertBitIsNotFollowedAfterInitialise) {
    Harness h;
    h.initialise();
    h.set_field("");
    h.console.push_shift(shift::insert);
    h.console.push_key(pc::enter);
    h.call(function::text_input, 1, 81, 1);
    EXPECT_EQ(h.control().insert_mode(), 0);
    EXPECT_EQ(h.row(indicator_row_25, ins_column, 3), "   ");
}

}  // namespace
