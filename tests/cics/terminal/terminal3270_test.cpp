// The 3270 model: a small inquiry screen driven by scripts of PC keys through
// the virtual console, the screens it draws, and what a program reads back.
#include "cics/terminal3270.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/virtual_console.h"
#include "screen_fixture.h"

namespace txdesk::cics {
namespace {

using platform::VirtualConsole;
using Bytes = std::vector<std::uint8_t>;
namespace pc_key = platform::pc_key;

const FieldAttribute askip{true, true, Intensity::normal, false};
const FieldAttribute protect_bright{true, false, Intensity::bright, false};
const FieldAttribute protect_normal{true, false, Intensity::normal, false};
const FieldAttribute unprotected{false, false, Intensity::normal, false};
const FieldAttribute unprotected_bright{false, false, Intensity::bright, false};
const FieldAttribute unprotected_numeric{false, true, Intensity::normal, false};
const FieldAttribute unprotected_dark{false, false, Intensity::dark, false};

// Addresses of the sample screen's input fields.
constexpr int name_field = 167, amount_field = 248, note_field = 401, password_field = 481;

// A title, a name (8, bright, with an autoskip stopper), an amount (numeric
// 5, with a protected stopper that is not autoskip), a note (10, yellow
// reverse), a password (8, dark) and a key line that wraps round to the title.
Terminal3270 sample_screen() {
    Terminal3270 t;
    t.start_field(0, protect_bright);
    t.write_characters(1, "CUSTOMER INQUIRY");
    t.start_field(160, askip);
    t.write_characters(161, "NAME:");
    t.start_field(166, unprotected_bright);
    t.start_field(175, askip);
    t.start_field(240, askip);
    t.write_characters(241, "AMOUNT");
    t.start_field(247, unprotected_numeric);
    t.start_field(253, protect_normal);
    t.start_field(400, unprotected, {Color::yellow, Highlight::reverse});
    t.start_field(411, askip);
    t.start_field(480, unprotected_dark);
    t.start_field(489, askip);
    t.start_field(1840, askip, {Color::neutral, Highlight::default_highlight});
    t.write_characters(1841, "PF3=END");
    t.set_cursor(name_field);
    return t;
}

// The field's characters from its first data position, nulls shown as '.'.
std::string field_text(const Terminal3270& t, int start) {
    const auto field = t.field_at(start);
    std::string text;
    for (int i = 0; field && i < field->length; ++i) {
        const std::uint8_t c = t.character(start + i);
        text += c == 0 ? '.' : static_cast<char>(c);
    }
    return text;
}

// Presses each key of the script in turn; the outcome of the last one.
KeyOutcome press_all(Terminal3270& t, const std::vector<Bytes>& keys) {
    KeyOutcome last;
    for (const Bytes& key : keys) last = t.press(key);
    return last;
}

std::vector<Bytes> text_keys(std::string_view text) {
    std::vector<Bytes> keys;
    for (const char c : text) keys.push_back({static_cast<std::uint8_t>(c)});
    return keys;
}

struct EditCase {
    const char* name;
    int field;                // the field the case looks at
    const char* initial;      // written into that field first
    int cursor;               // where the cursor starts
    std::vector<Bytes> keys;  // pressed in turn
    const char* expected;     // the field afterwards, nulls as '.'
    int expected_cursor;
    KeyboardLock expected_lock;
};

std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Edits : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edits, GiveTheFieldCursorAndLock) {
    const EditCase& c = GetParam();
    Terminal3270 t = sample_screen();
    t.write_characters(c.field, std::string_view(c.initial));
    t.set_cursor(c.cursor);
    press_all(t, c.keys);
    EXPECT_EQ(field_text(t, c.field), c.expected);
    EXPECT_EQ(t.cursor(), c.expected_cursor);
    EXPECT_EQ(t.lock(), c.expected_lock);
}

const std::vector<Bytes> ins{pc_key::insert}, del{pc_key::del}, eof{pc_key::ctrl_end}, bs{pc_key::backspace};

INSTANTIATE_TEST_SUITE_P(
    Keyboard, Edits,
    ::testing::Values(
        // A full field sends the cursor over the autoskip stopper to the next input field.
        EditCase{"full_field_autoskips", name_field, "", name_field, text_keys("ABCDEFGH"), "ABCDEFGH", amount_field,
                 KeyboardLock::none},
        EditCase{"numeric_takes_digits_sign_point", amount_field, "", amount_field, text_keys("-1.5+"), "-1.5+", 253,
                 KeyboardLock::none},
        EditCase{"numeric_refuses_a_letter", amount_field, "", amount_field, text_keys("12A3"), "12...",
                 amount_field + 2, KeyboardLock::numeric},
        // A protected stopper that is not autoskip holds the cursor on its attribute byte.
        EditCase{"typing_on_an_attribute_byte_locks", amount_field, "", amount_field, text_keys("123456"), "12345", 253,
                 KeyboardLock::protect},
        EditCase{"typing_into_a_protected_field_locks", name_field, "", 162, text_keys("X"), "........", 162,
                 KeyboardLock::protect},
        EditCase{"locked_keys_are_refused_until_reset", name_field, "", 162,
                 text_keys("X") + std::vector<Bytes>{pc_key::tab} + text_keys("Y") + std::vector<Bytes>{{0x12}} +
                     std::vector<Bytes>{pc_key::tab} + text_keys("Z"),
                 "Z.......", name_field + 1, KeyboardLock::none},
        EditCase{"insert_shifts_to_the_first_null", name_field, "ABC", name_field + 1, ins + text_keys("X"), "AXBC....",
                 name_field + 2, KeyboardLock::none},
        EditCase{"insert_into_a_full_field_locks", name_field, "ABCDEFGH", name_field, ins + text_keys("Z"), "ABCDEFGH",
                 name_field, KeyboardLock::overflow},
        EditCase{"insert_drops_a_trailing_blank", name_field, "ABCDEFG ", name_field, ins + text_keys("Z"), "ZABCDEFG",
                 name_field + 1, KeyboardLock::none},
        EditCase{"overtype_replaces", name_field, "ABCDEF", name_field + 2, text_keys("xy"), "ABxyEF..", name_field + 4,
                 KeyboardLock::none},
        EditCase{"delete_closes_up_the_field", name_field, "ABCDEFGH", name_field + 1, del, "ACDEFGH.", name_field + 1,
                 KeyboardLock::none},
        EditCase{"erase_eof_nulls_the_rest", name_field, "ABCDEF", name_field + 2, eof, "AB......", name_field + 2,
                 KeyboardLock::none},
        EditCase{"backspace_deletes_to_the_left", name_field, "ABCDEF", name_field + 3, bs, "ABDEF...", name_field + 2,
                 KeyboardLock::none},
        EditCase{"backspace_at_the_field_start_only_moves", name_field, "ABC", name_field, bs, "ABC.....",
                 name_field - 1, KeyboardLock::none},
        EditCase{"delete_in_a_protected_field_locks", name_field, "", 161, del, "........", 161, KeyboardLock::protect},
        EditCase{"reset_ends_insert_mode", name_field, "ABCDEFGH", name_field,
                 ins + std::vector<Bytes>{{0x12}} + text_keys("Z"), "ZBCDEFGH", name_field + 1, KeyboardLock::none}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Terminal3270, TabBackTabAndHomeVisitTheUnprotectedFieldsInOrder) {
    Terminal3270 t = sample_screen();
    const std::vector<std::pair<Bytes, int>> moves{
        {pc_key::tab, amount_field},        {pc_key::tab, note_field},           {pc_key::tab, password_field},
        {pc_key::tab, name_field},          {pc_key::right, name_field + 1},     {pc_key::back_tab, name_field},
        {pc_key::back_tab, password_field}, {pc_key::down, password_field + 80}, {pc_key::home, name_field},
        {pc_key::up, name_field - 80},      {pc_key::tab, name_field},
    };
    for (const auto& [key, expected] : moves) {
        t.press(key);
        EXPECT_EQ(t.cursor(), expected);
    }
    // An unformatted screen has one field: Tab and Home go to its start.
    Terminal3270 blank;
    blank.set_cursor(500);
    blank.press(pc_key::tab);
    EXPECT_EQ(blank.cursor(), 0);
}

TEST(Terminal3270, AttentionKeysGiveTheirAidAndLockTheKeyboard) {
    const std::vector<std::pair<Bytes, std::uint8_t>> keys{
        {pc_key::enter, '\''},
        {pc_key::function(1), '1'},
        {pc_key::function(9), '9'},
        {pc_key::function(10), ':'},
        {pc_key::function(11), '#'},
        {pc_key::function(12), '@'},
        {{0, 84}, 'A'},
        {{0, 92}, 'I'},
        {{0, 93}, '['},
        {{0, 135}, '.'},
        {{0, 136}, '<'},
        {{0, 120}, '%'},
        {{0, 121}, '>'},
        {{0, 122}, ','},
        {pc_key::escape, '_'},
    };
    for (const auto& [key, expected] : keys) {
        Terminal3270 t = sample_screen();
        const KeyOutcome outcome = t.press(key);
        EXPECT_EQ(outcome.kind, KeyOutcome::Kind::attention) << aid::name(expected);
        EXPECT_EQ(outcome.aid, expected) << aid::name(expected);
        EXPECT_EQ(t.aid(), expected);
        EXPECT_EQ(t.lock(), KeyboardLock::system);
        EXPECT_EQ(t.press(text_keys("A")[0]).kind, KeyOutcome::Kind::rejected);
    }
    EXPECT_EQ(aid::name(aid::pf(24)), "PF24");
    EXPECT_EQ(aid::name(aid::clear), "CLEAR");
}

TEST(Terminal3270, ClearErasesTheScreen) {
    Terminal3270 t = sample_screen();
    t.press(pc_key::escape);
    EXPECT_FALSE(t.formatted());
    EXPECT_EQ(t.cursor(), 0);
    EXPECT_TRUE(t.unformatted_input().empty());
}

TEST(Terminal3270, ReadModifiedGivesTheChangedFieldsWithoutNulls) {
    Terminal3270 t = sample_screen();
    t.write_characters(note_field, "KEEP");
    press_all(t, text_keys("SMITH") + std::vector<Bytes>{pc_key::tab} + text_keys("42") +
                     std::vector<Bytes>{pc_key::tab, pc_key::tab} + text_keys("PW") +
                     std::vector<Bytes>{pc_key::tab, pc_key::ctrl_end});
    // The note was never touched; the name was typed, then erased to its end.
    t.press(pc_key::enter);
    const std::vector<ModifiedField> expected{
        {name_field, {}}, {amount_field, {'4', '2'}}, {password_field, {'P', 'W'}}};
    EXPECT_EQ(t.modified_fields(), expected);
    EXPECT_EQ(t.aid(), aid::enter);
    EXPECT_EQ(t.cursor(), name_field);
}

// The inbound data stream after the read header: each modified field as SBA,
// its first data address and its data; a short read brings nothing.
TEST(Terminal3270, ReadModifiedStreamsTheFieldsBehindTheirBufferAddresses) {
    Terminal3270 t = sample_screen();
    press_all(t, text_keys("AB") + std::vector<Bytes>{pc_key::tab} + text_keys("7"));
    t.press(pc_key::enter);
    // 167 is 2*64+39, 248 is 3*64+56: the 3270's address characters.
    const Bytes expected{0x11, 'B', 'X', 'A', 'B', 0x11, 'C', '8', '7'};
    EXPECT_EQ(t.read_modified(), expected);
    t.free_keyboard();
    t.press(pc_key::extended(120));  // Alt+1, PA1, reads the header alone
    EXPECT_TRUE(t.read_modified().empty());

    Terminal3270 unformatted;
    unformatted.write_characters(100, "AB");
    unformatted.press(pc_key::enter);
    EXPECT_EQ(unformatted.read_modified(), (Bytes{'A', 'B'}));
}

TEST(Terminal3270, BufferAddressesAre12BitUpTo4096PositionsAnd14BitBeyond) {
    struct Case {
        int rows, columns, address;
        std::array<std::uint8_t, 2> bytes;
    };
    const std::vector<Case> cases{
        {24, 80, 0, {' ', ' '}},      {24, 80, 63, {' ', '"'}},    {24, 80, 64, {'A', ' '}},
        {24, 80, 1919, {')', '"'}},   {27, 132, 3563, {'7', ','}}, {62, 160, 9919, {0x26, 0xBF}},
        {62, 160, 256, {0x01, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Terminal3270(c.rows, c.columns).encode_address(c.address), c.bytes)
            << c.rows << "x" << c.columns << " @" << c.address;
}

TEST(Terminal3270, ReadBufferGivesEveryPositionWithStartFieldOrders) {
    Terminal3270 t(2, 4);
    t.start_field(0, askip);
    t.write_characters(1, "AB");
    t.start_field(4, unprotected);
    const Bytes expected{0x1D, '0', 'A', 'B', 0, 0x1D, ' ', 0, 0, 0};
    EXPECT_EQ(t.read_buffer(), expected);
}

TEST(Terminal3270, EraseAllUnprotectedKeepsTheLiteralsAndFreesTheKeyboard) {
    Terminal3270 t = sample_screen();
    press_all(t, text_keys("SMITH"));
    t.press(pc_key::enter);
    t.erase_all_unprotected();
    EXPECT_EQ(field_text(t, name_field), "........");
    EXPECT_TRUE(t.modified_fields().empty());
    EXPECT_EQ(field_text(t, 161), "NAME:");
    EXPECT_EQ(t.lock(), KeyboardLock::none);
    EXPECT_EQ(t.aid(), aid::none);
    EXPECT_EQ(t.cursor(), name_field);
}

TEST(Terminal3270, WritingOverAnAttributeByteRemovesTheField) {
    Terminal3270 t = sample_screen();
    const auto before = t.fields().size();
    t.write_characters(175, "X");
    EXPECT_EQ(t.fields().size(), before - 1);
    EXPECT_EQ(t.field_at(name_field)->length, 8 + 1 + 64);
}

TEST(Terminal3270, ProgramAttributeBytesNameEverySixBitValueOnce) {
    std::vector<int> seen(256, 0);
    for (int bits = 0; bits < 64; bits += 1) {
        if (bits & 0x02 || (bits & 0x0C) == 0x04) continue;  // bits the model does not keep
        const FieldAttribute attribute = FieldAttribute::from_bits(static_cast<std::uint8_t>(bits));
        const std::uint8_t byte = program_byte::from_attribute(attribute);
        EXPECT_EQ(++seen[byte], 1) << "byte " << int(byte);
        EXPECT_EQ(program_byte::to_attribute(byte), attribute) << "bits " << bits;
    }
    // The DFHBMSCA constants every program uses.
    const std::vector<std::pair<char, FieldAttribute>> constants{
        {' ', unprotected},
        {'-', protect_normal},
        {'0', askip},
        {'&', unprotected_numeric},
        {'H', unprotected_bright},
        {'<', unprotected_dark},
        {'A', {false, false, Intensity::normal, true}},
        {'/', {true, false, Intensity::normal, true}},
        {'8', {true, true, Intensity::bright, false}},
        {'Y', {true, false, Intensity::bright, false}},
        {'J', {false, true, Intensity::normal, true}},
    };
    for (const auto& [byte, attribute] : constants)
        EXPECT_EQ(program_byte::to_attribute(static_cast<std::uint8_t>(byte)), attribute) << byte;
    EXPECT_FALSE(program_byte::to_attribute(0x00));
    EXPECT_EQ(program_byte::to_color('2'), Color::red);
    EXPECT_EQ(program_byte::to_highlight('4'), Highlight::underline);
    // A shop's copybook of EBCDIC hex constants means the same values.
    EXPECT_EQ(program_byte::to_color(0xF2), Color::red);
    EXPECT_EQ(program_byte::to_color(0xF7), Color::neutral);
    EXPECT_EQ(program_byte::to_color(0xF0), Color::default_color);
    EXPECT_EQ(program_byte::to_highlight(0xF2), Highlight::reverse);
    EXPECT_FALSE(program_byte::to_color(0xF8));
    EXPECT_FALSE(program_byte::to_highlight(0xF3));
    // DFHDFT puts an extended attribute back to the default; low values leave it.
    EXPECT_EQ(program_byte::to_color(0xFF), Color::default_color);
    EXPECT_EQ(program_byte::to_highlight(0xFF), Highlight::default_highlight);
    EXPECT_FALSE(program_byte::to_color(0x00));
    EXPECT_FALSE(program_byte::to_highlight(0x00));
    EXPECT_EQ(program_byte::from_color(Color::neutral), '7');
}

TEST(Terminal3270, RendersFieldsColoursAndTheOperatorLine) {
    Terminal3270 t = sample_screen();
    t.write_characters(note_field, "NOTE");
    t.write_characters(password_field, "SECRET");
    t.start_field(600, {true, false, Intensity::normal, false}, {Color::pink, Highlight::blink});
    t.write_characters(601, "PINK");
    t.start_field(605, askip);
    press_all(t, text_keys("SMITH") + std::vector<Bytes>{pc_key::insert});
    t.sound_alarm();

    VirtualConsole console({24, 79});
    t.render(console, {"INQY", false, "Ctrl+X ends"});
    EXPECT_SCREEN(console, "inquiry_screen.txt");
    EXPECT_EQ(console.cursor(), (platform::Position{2, 12}));
    EXPECT_EQ(console.beeps(), 1);
    // An underlined field's data positions, not its attribute byte.
    t.start_field(700, unprotected, {Color::default_color, Highlight::underline});
    t.start_field(704, askip);
    t.render(console, {"INQY", false, ""});
    EXPECT_EQ(console.underlines().substr(8 * 81 + 60, 5), ".___.");

    // Typing into the label locks the keyboard; the line says why.
    t.set_cursor(162);
    t.press(text_keys("X")[0]);
    t.render(console, {"INQY", false, ""});
    EXPECT_EQ(console.row_text(24).substr(8, 6), "X PROT");
    EXPECT_EQ(console.cell(24, 8).attribute, 0x0F);
    t.render(console, {"INQY", true, ""});
    EXPECT_EQ(console.row_text(24).substr(8, 8), "X SYSTEM");
    EXPECT_EQ(console.beeps(), 2);
}

// On a 24-row screen the operator line takes the last row while the program leaves it empty;
// a keyboard left locked names the key that frees it.
TEST(Terminal3270, OnA24RowScreenTheOperatorLineUsesAnEmptyLastRow) {
    Terminal3270 t;
    t.write_characters(0, "HELLO");
    t.lock_keyboard(KeyboardLock::system);
    VirtualConsole console({23, 79});
    t.render(console, {"SEND", false, "Ctrl+X=End region"});
    const std::string line = console.row_text(23);
    EXPECT_EQ(line.substr(1, 4), "SEND");
    EXPECT_EQ(line.substr(8, 8), "X SYSTEM");
    EXPECT_NE(line.find("Ctrl+R=Reset  Ctrl+X=End region"), std::string::npos) << line;
    t.press(Bytes{0x12});
    t.render(console, {"SEND", false, "Ctrl+X=End region"});
    EXPECT_EQ(console.row_text(23).find("Ctrl+R"), std::string::npos) << console.row_text(23);
    EXPECT_NE(console.row_text(23).find("Ctrl+X=End region"), std::string::npos);
    // The program's own last row wins while the keyboard is free.
    const std::string program_row = "PF3=EXIT" + std::string(64, ' ') + "PAGE 1/2";
    t.write_characters(23 * 80, program_row);
    t.render(console, {"SEND", false, "Ctrl+X=End region"});
    EXPECT_EQ(console.row_text(23), program_row);
    // A locked keyboard stands over the row's right end in reverse, and RESET gives the row back whole.
    t.lock_keyboard(KeyboardLock::protect);
    t.render(console, {"SEND", false, "Ctrl+X=End region"});
    EXPECT_EQ(console.row_text(23), "PF3=EXIT" + std::string(50, ' ') + " X PROT  Ctrl+R=Reset ");
    EXPECT_EQ(console.cell(23, 60).attribute, 0x70);
    EXPECT_EQ(console.cell(23, 0).attribute, pc_attribute({}, {}));
    t.render(console, {"SEND", true, "Ctrl+X=End region"});  // a task running: no key frees it
    EXPECT_EQ(console.row_text(23), "PF3=EXIT" + std::string(62, ' ') + " X SYSTEM ");
    t.press(Bytes{0x12});
    t.render(console, {"SEND", false, "Ctrl+X=End region"});
    EXPECT_EQ(console.row_text(23), program_row);
    EXPECT_EQ(console.cell(23, 75).attribute, pc_attribute({}, {}));
    // Insert mode shows as the block cursor, on every screen size.
    t.press(pc_key::insert);
    t.render(console, {"SEND", false, ""});
    EXPECT_EQ(console.cursor_shape(), console.cursor_shapes().block);
    t.press(pc_key::insert);
    t.render(console, {"SEND", false, ""});
    EXPECT_EQ(console.cursor_shape(), console.cursor_shapes().normal);
}

TEST(Terminal3270, KeysReadFromTheConsoleScript) {
    VirtualConsole console;
    console.push_text("AB");
    console.push_key(pc_key::function(3));
    Terminal3270 t = sample_screen();
    KeyOutcome outcome;
    while (outcome.kind != KeyOutcome::Kind::attention) outcome = t.press(read_pc_key(console));
    EXPECT_EQ(outcome.aid, aid::pf(3));
    EXPECT_EQ(field_text(t, name_field), "AB......");
}

}  // namespace
}  // namespace txdesk::cics
