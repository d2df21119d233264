// The four input functions: what each shows, accepts and returns, the
// editing keys, wrapping, and the numeric conversion.
#include <gtest/gtest.h>

#include "kwscreen_harness.h"

using namespace txdesk::screen;
using namespace txdesk::screen::testing;
using txdesk::platform::Cell;
using txdesk::platform::Position;

namespace {

// Runs the numeric, text, hidden and ReadKey input calls against scripted keystrokes and checks
// the screen, the returned text and the control block. A test prepares the field, queues keys and
// checks, and then makes the call, which works through the script until a key ends it or, in
// ReadKey, the field is full. Field content travels in the first cells of the text buffer,
// wherever the field stands on the screen. Positions count from 1, so this one is 171, which is
// index 170: row 2, column 10 when counted from 0, as the console checks do.
constexpr std::uint16_t field_at = 2 * 80 + 11;  // row 3, column 11
constexpr int field_row = 2, field_column = 10;

// The field's present content and its attributes, as callers pass them.
void start_field(Harness& h, std::string_view content, std::uint8_t attribute = 0x70) {
    h.set_field(content);
    h.buffers.attributes.fill(0x07);
    // The field's colours are read from the start of the attribute buffer, like its text, and not
    // from the cells at its screen position. The other cells keep 0x07, so a wrong source shows up
    // as a wrong colour.
    for (std::size_t i = 0; i < 80; ++i) h.buffers.attributes[i] = attribute;
}

TEST(TextInput, TypedLettersAreShownAndReturnedInCapitals) {
    Harness h;
    h.initialise();
    start_field(h, "");
    h.console.push_check([](auto& console) {  // the field is drawn before the first key
        EXPECT_EQ(console.cell(field_row, field_column), (Cell{' ', 0x70}));
        EXPECT_EQ(console.cursor(), (Position{field_row, field_column}));
    });
    // "{" follows "z" directly in ASCII, so the braces and the bar test the upper end of the range
    // that is turned into capitals.
    h.console.push_text("abc{|}");
    h.console.push_key(pc::enter);
    h.call(function::text_input, 8, field_at, 1);
    EXPECT_EQ(h.key_code(), "00");
    EXPECT_EQ(h.text(0, 8), "ABC{|}  ");
    EXPECT_EQ(h.row(field_row, field_column, 8), "ABC{|}  ");
    EXPECT_EQ(h.console.cell(field_row, field_column).attribute, 0x70);  // typing keeps the field's colours
    // Six of the eight positions are filled, so the cursor rests on the seventh instead of
    // wrapping.
    EXPECT_EQ(h.console.cursor(), (Position{field_row, field_column + 6}));
    EXPECT_EQ(h.console.beeps(), 0);
}

TEST(TextInput, DelThenInsAndRetypeRestoresTheWord) {
    Harness h;
    h.initialise();
    start_field(h, "HELLO");
    h.console.push_key(pc::right);  // cursor to position 2
    h.console.push_key(pc::del);
    h.console.push_check([](auto& console) {
        EXPECT_EQ(console.row_text(field_row).substr(field_column, 5), "HLLO ");
        // Del pulls the rest of the word left and leaves the cursor where it was, so the "E" typed
        // next goes back into its old place.
        EXPECT_EQ(console.cursor(), (Position{field_row, field_column + 1}));
    });
    h.console.push_key(pc::insert);
    h.console.push_text("E");
    h.console.push_check([](auto& console) {
        EXPECT_EQ(console.row_text(field_row).substr(field_column, 5), "HELLO");
        EXPECT_EQ(console.row_text(indicator_row_25).substr(ins_column, 3), "INS");
        EXPECT_EQ(console.cursor_shape(), (txdesk::platform::CursorShape{0, 7}));
    });
    h.console.push_text("X");  // insert into a full field: the last character is lost
    h.console.push_key(pc::enter);
    h.call(function::text_input, 5, field_at, 1);
    // After "HELLO" is restored the cursor stands on the first "L". "X" goes in there, "LLO" moves
    // right and the "O" drops off the end. The sixth character belongs to the line beyond the
    // field and stays blank.
    EXPECT_EQ(h.text(0, 6), "HEXLL ");
    EXPECT_EQ(h.row(field_row, field_column, 6), "HEXLL ");
    EXPECT_EQ(h.control().insert_mode(), 1);
}

TEST(TextInput, CtrlEndErasesFromTheCursorToTheEnd) {
    Harness h;
    h.initialise();
    start_field(h, "ABCDEFGH");
    h.console.push_key(pc::right);
    h.console.push_key(pc::right);
    h.console.push_key(pc::ctrl_end);
    h.console.push_key(pc::tab);
    h.call(function::text_input, 6, field_at, 1);
    EXPECT_EQ(h.key_code(), "23");
    // Two steps right put the cursor on "C", so positions 3 to 6 are blanked. "G" and "H" lie
    // outside the six-character field.
    EXPECT_EQ(h.text(0, 8), "AB    GH");                       // beyond the field the line comes back as passed
    EXPECT_EQ(h.row(field_row, field_column, 8), "AB      ");  // only the field's six cells are drawn
}

TEST(TextInput, BackspaceMovesLeftWithoutErasingAndStopsAtTheFirstCell) {
    Harness h;
    h.initialise();
    start_field(h, "ABCDE");
    h.console.push_key(pc::right);
    h.console.push_key(pc::right);
    h.console.push_key(pc::backspace);
    h.console.push_check([](auto& console) {
        EXPECT_EQ(console.cursor(), (Position{field_row, field_column + 1}));
        EXPECT_EQ(console.row_text(field_row).substr(field_column, 5), "ABCDE");
    });
    h.console.push_key(pc::backspace);
    // The cursor is already on the first cell here. This key and the Left after it must do
    // nothing, as moving left does not wrap to the end.
    h.console.push_key(pc::backspace);
    h.console.push_key(pc::left);
    h.console.push_check([](auto& console) { EXPECT_EQ(console.cursor(), (Position{field_row, field_column})); });
    h.console.push_text("z");
    h.console.push_key(pc::enter);
    h.call(function::text_input, 5, field_at, 1);
    // Overtyping replaces just the "A", which also shows that the earlier backspaces removed
    // nothing.
    EXPECT_EQ(h.text(0, 5), "ZBCDE");
}

TEST(TextInput, TheFifthCharacterOfAFiveCharacterFieldSendsTheCursorBackToTheStart) {
    Harness h;
    h.initialise();
    start_field(h, "");
    h.console.push_text("abcde");
    h.console.push_check([](auto& console) { EXPECT_EQ(console.cursor(), (Position{field_row, field_column})); });
    h.console.push_text("x");
    h.console.push_key(pc::right);
    h.console.push_key(pc::right);
    h.console.push_key(pc::right);
    // "x" has moved the cursor to the second cell, so three steps reach the fifth and this fourth
    // one goes past it.
    h.console.push_key(pc::right);  // Right past the end wraps too
    h.console.push_check([](auto& console) { EXPECT_EQ(console.cursor(), (Position{field_row, field_column})); });
    h.console.push_key(pc::enter);
    h.call(function::text_input, 5, field_at, 1);
    // The "x" typed after the wrap replaced the "A" instead of being dropped or ending the call.
    EXPECT_EQ(h.text(0, 5), "XBCDE");
}

TEST(TextInput, AFieldPastColumn80TakesTheCursorOntoTheNextRow) {
    Harness h;
    h.initialise();
    start_field(h, "");
    h.console.push_text("abc");
    h.console.push_check([](auto& console) {
        EXPECT_EQ(console.cursor(), (Position{1, 0}));
        EXPECT_EQ(console.row_text(0).substr(77, 3), "ABC");
    });
    h.console.push_text("d");
    h.console.push_key(pc::enter);
    // Position 78 is column 77 counted from 0, which leaves three cells on the first row. The
    // fourth character therefore goes to row 1, column 0, while in the returned text it simply
    // follows the third.
    h.call(function::text_input, 5, 78, 1);
    EXPECT_EQ(h.console.cell(1, 0).character, 'D');
    EXPECT_EQ(h.text(0, 5), "ABCD ");
}

TEST(TextInput, ALengthAbove80IsEditedAs80Characters) {
    Harness h;
    h.initialise();
    start_field(h, "");
    h.console.push_text(std::string(80, 'q'));
    // The wrap after exactly 80 characters shows the limit: with 200 positions the cursor would
    // have moved on to row 1.
    h.console.push_check([](auto& console) { EXPECT_EQ(console.cursor(), (Position{0, 0})); });
    h.console.push_text("r");
    h.console.push_key(pc::enter);
    h.call(function::text_input, 200, 1, 1);
    // The 81st character is included to show that nothing was written past the limit.
    EXPECT_EQ(h.text(0, 81), "R" + std::string(79, 'Q') + " ");
}

TEST(InputCalls, ShowTheFieldAndPlaceTheCursorOnItExceptInReadKey) {
    for (std::uint8_t f : {function::numeric_input, function::text_input, function::read_key, function::hidden_input}) {
        Harness h;
        h.initialise();
        start_field(h, "AB3", 0x1E);
        // Parks the cursor away from the field, so that finding it on the first cell means the
        // call moved it there.
        h.console.set_cursor({7, 7});
        const bool shown = f != function::read_key;
        h.console.push_check([&](auto& console) {  // before the first key
            for (int i = 0; i < 3; ++i) {
                // The present content is shown as passed, even the letters in a numeric field,
                // which would be refused if typed.
                const Cell expected = shown ? Cell{static_cast<std::uint8_t>("AB3"[i]), 0x1E} : Cell{};
                EXPECT_EQ(console.cell(field_row, field_column + i), expected) << f << " " << i;
            }
            EXPECT_EQ(console.cell(field_row, field_column + 3), Cell{}) << f;  // only Length cells are shown
            if (shown) {
                EXPECT_EQ(console.cursor(), (Position{field_row, field_column})) << f;
            } else {
                EXPECT_FALSE(console.cursor_visible()) << f;
            }
        });
        h.console.push_key(pc::escape);
        h.call(f, 3, field_at, 1);
        EXPECT_EQ(h.key_code(), "11") << f;
    }
}

TEST(HiddenInput, TypingIsKeptButNotShownAndIgnoresInsertMode) {
    for (std::uint8_t f : {function::hidden_input, function::read_key}) {
        Harness h;
        h.console.set_lock_state(shift::insert);
        h.initialise();
        // Stops here unless Initialise has carried the keyboard's insert state over, since the
        // rest is meant to run with insert mode on.
        ASSERT_EQ(h.control().insert_mode(), 1);
        start_field(h, "....");
        h.console.push_text("se");
        h.console.push_check([f](auto& console) {
            // The dots are the content passed in. Hidden input goes on showing them while the
            // buffer receives the typed letters; ReadKey shows neither.
            EXPECT_EQ(console.row_text(field_row).substr(field_column, 4), f == function::read_key ? "    " : "....");
            if (f == function::hidden_input) {
                EXPECT_EQ(console.cursor(), (Position{field_row, field_column + 2}));
            }
        });
        h.console.push_key(pc::enter);
        h.call(f, 4, field_at, 1);
        EXPECT_EQ(h.text(0, 4), "se..") << f;  // overwritten in place, lower case kept
        EXPECT_EQ(h.row(field_row, field_column, 4), f == function::read_key ? "    " : "....") << f;
    }
}

TEST(HiddenInput, DelAndCtrlEndNeverRevealWhatWasTyped) {
    for (std::uint8_t f : {function::hidden_input, function::read_key}) {
        Harness h;
        h.initialise();
        start_field(h, "....");
        // Taken after Initialise and before the call, so it holds the row without any field on it.
        const std::string before = h.console.row_text(field_row);
        h.console.push_text("pw");
        h.console.push_key(pc::left);
        h.console.push_key(pc::del);
        h.console.push_key(pc::ctrl_end);
        h.console.push_key(pc::enter);
        h.call(f, 4, field_at, 1);
        // Left puts the cursor back on "w", Del removes it and Ctrl-End blanks the remaining dots,
        // so "p" is all that is left. Both keys change the buffer in cells where a redraw would
        // expose the text.
        EXPECT_EQ(h.text(0, 4), "p   ") << f;
        const std::string shown = h.console.row_text(field_row);
        EXPECT_EQ(shown.find('p'), std::string::npos) << f;
        EXPECT_EQ(shown.find('w'), std::string::npos) << f;
        // Hidden input draws the field and so changes the row; an unchanged row can be demanded of
        // ReadKey alone.
        if (f == function::read_key) {
            EXPECT_EQ(shown, before);
        }
    }
}

TEST(ReadKey, AOneCharacterFieldEndsAtTheFirstKey) {
    struct Case {
        const char* name;
        pc::Bytes key;
        const char* code;
        char first;
    };
    // With one position, a typed character fills the field and Right steps past it, so both end
    // the call with "00". F1, Enter and Esc end it by themselves and leave the "O" alone.
    for (const Case& c :
         {Case{"typed", {'y'}, "00", 'y'}, Case{"F1", pc::function(1), "01", 'O'}, Case{"Right", pc::right, "00", 'O'},
          Case{"Enter", pc::enter, "00", 'O'}, Case{"Esc", pc::escape, "11", 'O'}}) {
        Harness h;
        h.initialise();
        start_field(h, "Overwrite?", 0x00);
        // Characters and attributes are both compared, because the field's attribute 0x00 would
        // leave a trace in the colours even where the text looks the same.
        const std::string screen_before = h.console.screen_utf8() + h.console.attributes_hex();
        h.console.set_cursor({5, 5});
        h.console.push_check([](auto& console) { EXPECT_FALSE(console.cursor_visible()); });
        h.console.push_key(c.key);
        h.call(function::read_key, 1, 82, 1);
        EXPECT_EQ(h.key_code(), c.code) << c.name;
        EXPECT_EQ(h.text(0, 1)[0], c.first) << c.name;
        EXPECT_EQ(h.text(1, 79), "verwrite?" + std::string(70, ' ')) << c.name;  // the rest of the line as passed
        EXPECT_EQ(h.console.screen_utf8() + h.console.attributes_hex(), screen_before) << c.name;
        EXPECT_FALSE(h.console.cursor_visible()) << c.name;
    }
}

TEST(ReadKey, EndsAsSoonAsALongerFieldIsFull) {
    Harness h;
    h.initialise();
    start_field(h, "");
    h.console.push_text("ab");
    h.console.push_key(pc::backspace);  // back over "b": retyped
    // "B" replaces the "b" the cursor stepped back over, and "c" fills the third position. No
    // Enter is queued, so the call has to return by itself.
    h.console.push_text("Bc");
    h.call(function::read_key, 3, field_at, 1);  // the script ends with the third position filled
    EXPECT_EQ(h.key_code(), "00");
    EXPECT_EQ(h.text(0, 4), "aBc ");
    EXPECT_EQ(h.row(field_row, field_column, 3), "   ");
    // Every queued key was used, so the call did not end early, for example when the second
    // position was first filled.
    EXPECT_TRUE(h.console.script_empty());
}

TEST(InputCalls, LeaveScreenText81To2000BlankAndTheAttributesAsPassed) {
    for (std::uint8_t f : {function::numeric_input, function::text_input, function::read_key, function::hidden_input}) {
        Harness h;
        h.initialise();
        h.buffers.text.fill('x');
        h.buffers.attributes.fill(0x4E);
        h.console.push_key(pc::function(2));
        h.call(f, 5, field_at, 1);
        EXPECT_EQ(h.key_code(), "02") << f;
        // The buffer went in full of "x", so these blanks are written by the call and are not left
        // over from the input.
        EXPECT_EQ(h.text(80, 1920), std::string(1920, ' ')) << f;
        for (std::uint8_t a : h.buffers.attributes) ASSERT_EQ(a, 0x4E) << f;
    }
}

TEST(InputCalls, WriteBackOnlyKeyCodeTheStatesAndForNumericInputNumericValue) {
    for (std::uint8_t f : {function::numeric_input, function::text_input, function::read_key, function::hidden_input}) {
        Harness h;
        h.initialise();
        start_field(h, "");
        // The request is written by hand and the module called directly, so that the copy taken
        // next already holds the request. Whatever differs afterwards was changed by the call.
        h.control().set_request(f, 5, field_at, 1);
        const auto before = h.buffers.control;
        // Num lock changes while the call is running, and the new state has to be in the control
        // block when it returns.
        h.console.push_shift(shift::num_lock);
        h.console.push_key(pc::insert);
        h.console.push_text("1");
        h.console.push_key(pc::page_up);
        h.screen.call(h.buffers.control, h.buffers.text, h.buffers.attributes);
        for (std::size_t i = 0; i < screen_control_size; ++i) {
            // NumericValue ends where KeyCode begins, so its range needs no length of its own.
            const bool numeric_value = i >= ScreenControl::numeric_value_at && i < ScreenControl::key_code_at;
            const bool key_code = i == ScreenControl::key_code_at || i == ScreenControl::key_code_at + 1;
            // Caps lock and scroll lock are not excepted: their keys were not touched, so their
            // bytes must be equal to the copy.
            if (key_code || i == ScreenControl::insert_mode_at || i == ScreenControl::num_lock_at) continue;
            if (numeric_value && f == function::numeric_input) continue;
            EXPECT_EQ(h.buffers.control[i], before[i]) << f << " byte " << i;
        }
        EXPECT_EQ(h.key_code(), "14") << f;
        EXPECT_EQ(h.control().insert_mode(), 1) << f;
        EXPECT_EQ(h.control().num_lock(), 1) << f;
        if (f == function::numeric_input) {
            // Ten integer digits come first and then five decimals, so a typed 1 reads 0000000001
            // followed by 00000.
            EXPECT_EQ(h.numeric_value(), "000000000100000");
        }
    }
}

TEST(InputCalls, AnyInsertModeOtherThanZeroInsertsAndInsTurnsItOff) {
    Harness h;
    h.initialise();
    // The indicator lights for exactly 1, but the editing treats 2 as insert mode too; the two
    // rules have to stay separate.
    h.control().set_insert_mode(2);
    start_field(h, "ABC");
    h.console.push_text("x");
    h.console.push_check(
        [](auto& console) { EXPECT_EQ(console.row_text(field_row).substr(field_column, 5), "XABC "); });
    h.console.push_key(pc::insert);  // not 0: the Ins key switches to overtype
    h.console.push_check(
        [](auto& console) { EXPECT_EQ(console.row_text(indicator_row_25).substr(ins_column, 3), "\xCD\xCD\xCD"); });
    h.console.push_text("y");
    h.console.push_key(pc::enter);
    h.call(function::text_input, 5, field_at, 1);
    EXPECT_EQ(h.control().insert_mode(), 0);
    // "x" was inserted before the "A" and left the cursor on it. After Ins the "y" overwrites that
    // "A" and nothing moves.
    EXPECT_EQ(h.text(0, 5), "XYBC ");
}

TEST(InputCalls, ALengthOfZeroHasNoPositionsToFill) {
    for (std::uint8_t f : {function::numeric_input, function::text_input, function::hidden_input}) {
        Harness h;
        h.initialise();
        start_field(h, "KEEP");
        h.console.push_text("123");
        h.console.push_key(pc::del);
        h.console.push_key(pc::ctrl_end);
        h.console.push_key(pc::backspace);
        h.console.push_key(pc::right);
        // Ins comes between the typed characters so that both overtype and insert mode meet a
        // field without positions.
        h.console.push_key(pc::insert);
        h.console.push_text("4");
        h.console.push_key(pc::escape);
        h.call(f, 0, field_at, 1);
        EXPECT_EQ(h.key_code(), "11") << f;
        // Numeric input is left out because it replaces the start of the text with the digits of
        // its result.
        if (f != function::numeric_input) {
            EXPECT_EQ(h.text(0, 4), "KEEP") << f;
        }
        EXPECT_EQ(h.row(field_row, field_column, 4), "    ") << f;
        EXPECT_EQ(h.console.cursor(), (Position{field_row, field_column})) << f;
    }
    Harness h;  // ReadKey: the first key that moves past position 0 ends the call
    h.initialise();
    start_field(h, "KEEP");
    h.console.push_text("z");
    // 0x0100 is 256, which would count as a long field if the whole number were used; its low byte
    // is 0. The "z" ends the call but has no position to go to, so "KEEP" comes back whole.
    h.call(function::read_key, 0x0100, field_at, 1);  // the high byte does not count
    EXPECT_EQ(h.key_code(), "00");
    EXPECT_EQ(h.text(0, 4), "KEEP");
}

struct NumericCase {
    const char* name;
    const char* present;  // the field's content at the start
    pc::Bytes keys;       // typed, then Enter unless it ends with an ending key
    const char* value;    // NumericValue
    const char* digits;   // ScreenText positions 1 to 15
};

class NumericInput : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericInput, ConvertsTheTypedText) {
    const NumericCase& c = GetParam();
    Harness h;
    h.initialise();
    start_field(h, c.present);
    // Each byte goes in as a key of its own, which suits the plain characters in these cases; a
    // key made of several bytes would be split. Enter follows in each case.
    for (std::uint8_t k : c.keys) h.console.push_key({k});
    h.console.push_key(pc::enter);
    // The field has 16 positions and no case types more than twelve characters, so wrapping never
    // affects a conversion.
    h.call(function::numeric_input, 16, field_at, 1);
    EXPECT_EQ(h.numeric_value(), c.value);
    EXPECT_EQ(h.text(0, 15), c.digits);
    // The fifteen digits replace the typed text, and the rest of the 80-character line is blank,
    // so nothing of a longer entry remains behind them.
    EXPECT_EQ(h.text(15, 65), std::string(65, ' '));
    EXPECT_EQ(h.key_code(), "00");
}

pc::Bytes typed(std::string_view s) { return pc::Bytes(s.begin(), s.end()); }

// A result has ten integer digits and five decimals. "1,234.56-" gives 0000001234 and 56000, and
// the minus turns the last 0 into "p". In NumericValue a negative last digit is the character 0x70
// plus the digit, so 9 becomes "y"; the text keeps plain digits. Integer digits count from the
// point, or the end, leftwards: "12/31" stops at the slash and gives 31, and twelve digits lose
// their first two. With "98765" present, typing "1 2" gives "18765", then "1" with the cursor
// still on the second cell, then "12".
INSTANTIATE_TEST_SUITE_P(
    Examples, NumericInput,
    ::testing::Values(
        NumericCase{"NegativeWithThousands", "", typed("1,234.56-"), "00000012345600p", "000000123456000"},
        NumericCase{"MinusFirst", "", typed("-5"), "00000000050000p", "000000000500000"},
        NumericCase{"BlankEndsTheIntegerPart", "12 34", {}, "000000003400000", "000000003400000"},
        NumericCase{"SlashStopsTheIntegerPart", "", typed("12/31"), "000000003100000", "000000003100000"},
        NumericCase{"ThePointNearestTheEndCounts", "", typed("1.2.3"), "000000000230000", "000000000230000"},
        NumericCase{"LeadingBlanks", "   12.5", {}, "000000001250000", "000000001250000"},
        NumericCase{"FieldOfBlanksIsZero", "", {}, "000000000000000", "000000000000000"},
        NumericCase{"MinusAloneIsZeroWithoutSign", "", typed("-"), "000000000000000", "000000000000000"},
        NumericCase{"FractionKeepsFiveDigits", "", typed(".1234567"), "000000000012345", "000000000012345"},
        NumericCase{"IntegerKeepsTenDigits", "", typed("123456789012"), "345678901200000", "345678901200000"},
        NumericCase{"NegativeFractionSignsTheLastDigit", "", typed("0.00009-"), "00000000000000y", "000000000000009"},
        NumericCase{"ABlankTypedErasesToTheEnd", "98765", typed("1 "), "000000000100000", "000000000100000"},
        NumericCase{"ABlankTypedDoesNotMoveOn", "98765", typed("1 2"), "000000001200000", "000000001200000"},
        NumericCase{"RefusedLettersAreNotTyped", "", typed("4x2"), "000000004200000", "000000004200000"},
        // One "," directly below a copied digit is stepped over; a second one below it is not a digit.
        NumericCase{"ACommaBelowEachDigitIsSkipped", "", typed("1,2,3.5"), "000000012350000", "000000012350000"},
        NumericCase{"TwoCommasEndTheIntegerPart", "", typed("1,,234"), "000000023400000", "000000023400000"},
        NumericCase{"ACommaBelowThePointIsNotSkipped", "", typed("7,.5"), "000000000050000", "000000000050000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumericInputTyping, ThreeBlanksTypedWithRightThen12Point5) {
    Harness h;
    h.initialise();
    start_field(h, "");
    // Right moves on without changing the blanks. Typing a blank would not do, as it erases to the
    // end and leaves the cursor in place.
    for (int i = 0; i < 3; ++i) h.console.push_key(pc::right);
    h.console.push_text("12.5");
    h.console.push_key(pc::enter);
    h.call(function::numeric_input, 10, field_at, 1);
    EXPECT_EQ(h.numeric_value(), "000000001250000");
}

TEST(NumericInputTyping, EscStillConvertsAndReturns11) {
    Harness h;
    h.initialise();
    start_field(h, "");
    h.console.push_text("7.5-");
    h.console.push_key(pc::escape);
    h.call(function::numeric_input, 10, field_at, 1);
    EXPECT_EQ(h.key_code(), "11");
    // 7.5 becomes 0000000007 and 50000, with the minus carried by the final "p". Esc changes the
    // key code but does not skip the conversion.
    EXPECT_EQ(h.numeric_value(), "00000000075000p");
    EXPECT_EQ(h.text(0, 16), "000000000750000 ");
    EXPECT_EQ(h.row(field_row, field_column, 4), "7.5-");  // the screen keeps what was typed
}

TEST(NumericInputTyping, RefusesLettersWithABeep) {
    Harness h;
    h.initialise();
    start_field(h, "");
    h.console.push_text("1a+");
    h.console.push_key(pc::enter);
    h.call(function::numeric_input, 10, field_at, 1);
    // One beep each for "a" and "+". The cursor stays put as well, as the row below shows nothing
    // after the "1".
    EXPECT_EQ(h.console.beeps(), 2);
    EXPECT_EQ(h.row(field_row, field_column, 3), "1  ");
}

}  // namespace
