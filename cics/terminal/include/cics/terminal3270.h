// The PC screen as a 3270 display station.
//
// The model holds a screen buffer of rows x columns positions (24 x 80 by
// default). A position holds either a data character or a field attribute
// byte; a field runs from the position after its attribute byte up to the next
// attribute byte, wrapping from the last position to the first. A buffer with
// no attribute byte is an unformatted screen: one unprotected field, all of it.
//
// Programs write into the buffer (erase, erase all unprotected, start a field,
// write characters, set the cursor, free the keyboard, sound the alarm); PC
// keys come in and are either edited locally or end in an attention with its
// AID; the program then reads back the AID, the cursor and the modified
// fields. render draws the buffer onto the platform Console, with the operator
// information line on the row after the screen.
//
// Buffer addresses count from 0, row by row: row * columns + column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace txdesk::cics {

enum class Intensity : std::uint8_t { normal, bright, dark };
enum class Color : std::uint8_t { default_color, blue, red, pink, green, turquoise, yellow, neutral };
enum class Highlight : std::uint8_t { default_highlight, blink, reverse, underline };

// The field attribute: what the attribute byte of a field says.
struct FieldAttribute {
    bool protect = false;
    bool numeric = false;  // with protect: autoskip
    Intensity intensity = Intensity::normal;
    bool modified = false;  // the modified data tag (MDT)

    bool autoskip() const { return protect && numeric; }
    // The attribute's six bits as the 3270 defines them: 0x20 protected,
    // 0x10 numeric, 0x0C intensity (0x08 bright, 0x0C dark), 0x01 MDT.
    std::uint8_t bits() const;
    static FieldAttribute from_bits(std::uint8_t bits);
    friend bool operator==(const FieldAttribute&, const FieldAttribute&) = default;
};

// The extended attributes of a field: colour and highlighting.
struct ExtendedAttributes {
    Color color = Color::default_color;
    Highlight highlight = Highlight::default_highlight;
    friend bool operator==(const ExtendedAttributes&, const ExtendedAttributes&) = default;
};

// Attention identifiers, as the bytes a program compares EIBAID with (the
// DFHAID constants in the character set of COBOL programs on the PC).
namespace aid {
inline constexpr std::uint8_t none = 0x00;  // DFHNULL: no attention yet
inline constexpr std::uint8_t enter = '\'';
inline constexpr std::uint8_t clear = '_';
inline constexpr std::uint8_t pa1 = '%', pa2 = '>', pa3 = ',';
// PF1 to PF24.
std::uint8_t pf(int n);
// The AID's name ("ENTER", "CLEAR", "PA1", "PF12"), or "" for none.
std::string_view name(std::uint8_t aid);
}  // namespace aid

// The program's attribute bytes, as DFHBMSCA and BMS maps give them in the
// character set of COBOL programs on the PC: the attribute's six bits shown as
// the 3270's attribute character (' ' unprotected, '-' protected, '0'
// autoskip, 'H' bright, '<' dark, 'A' modified, ...). Low values (0x00) mean
// "no change": the functions give nullopt.
namespace program_byte {
std::optional<FieldAttribute> to_attribute(std::uint8_t byte);
std::uint8_t from_attribute(const FieldAttribute& attribute);
// DFHDFT: an extended attribute back to the default, where low values would
// leave the one an earlier send set.
inline constexpr std::uint8_t default_attribute = 0xFF;
// Colours: '1' blue to '7' neutral; '0' or DFHDFT the default. The EBCDIC
// digits X'F0' to X'F7' mean the same, and so do they for highlights.
std::optional<Color> to_color(std::uint8_t byte);
std::uint8_t from_color(Color color);
// Highlights: '1' blink, '2' reverse, '4' underline; '0' or DFHDFT the default.
std::optional<Highlight> to_highlight(std::uint8_t byte);
std::uint8_t from_highlight(Highlight highlight);
}  // namespace program_byte

// One field of a formatted screen.
struct FieldInfo {
    int attribute_address = 0;  // where the attribute byte stands
    int start = 0;              // the first data position (after the attribute)
    int length = 0;             // data positions, possibly 0
    FieldAttribute attribute;
    ExtendedAttributes extended;
};

// A field the user modified, as a read modified returns it: its first data
// position and its data with nulls left out.
struct ModifiedField {
    int start = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const ModifiedField&, const ModifiedField&) = default;
};

// Why the keyboard is locked; the operator information line shows it.
enum class KeyboardLock : std::uint8_t {
    none,
    system,    // "X SYSTEM": after an attention, until the program frees the keyboard
    protect,   // "X PROT": typing into a protected position or an attribute byte
    numeric,   // "X NUM": anything but a digit, sign or point in a numeric field
    overflow,  // "X FULL": inserting into a field with no room
};

// What a key did.
struct KeyOutcome {
    enum class Kind : std::uint8_t {
        edited,     // a local edit or cursor move
        attention,  // an attention key: aid holds its AID and the keyboard is locked
        rejected,   // not taken: the keyboard is locked or the key means nothing here
    };
    Kind kind = Kind::edited;
    std::uint8_t aid = aid::none;
};

// What the operator information line shows besides the terminal's own state.
struct OperatorInfo {
    std::string_view transaction;  // the transaction that runs or was last started
    bool task_running = false;     // "X SYSTEM" whatever the keyboard says
    std::string_view hint;         // a short text at the right, such as a key to end the region
    bool over_last_row = false;    // on a screen of exactly the buffer's rows, drawn over its last row
};

// The cell attribute a field's characters take on the PC screen: the base
// colours by protection and intensity, or the extended colour, then the
// highlight (reverse swaps foreground and background, blink sets bit 7;
// underline is the cell's underline flag, which render sets).
std::uint8_t pc_attribute(const FieldAttribute& attribute, const ExtendedAttributes& extended);

// Reads one key from the console: a character byte, or 0 and a scan code.
std::vector<std::uint8_t> read_pc_key(platform::Console& console);

class Terminal3270 {
public:
    explicit Terminal3270(int rows = 24, int columns = 80);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int size() const { return rows_ * columns_; }
    // An address taken modulo the buffer size, so runs wrap as on a 3270.
    int wrap(int address) const;

    // --- What a program's write does ----------------------------------------
    // Erase/write: every position null, no fields, cursor at 0, AID none.
    void erase();
    // Nulls into every unprotected field, their MDTs off, the cursor to the
    // first unprotected field, the keyboard free and the AID none.
    void erase_all_unprotected();
    // An attribute byte at the address: a field starts after it.
    void start_field(int address, const FieldAttribute& attribute, const ExtendedAttributes& extended = {});
    // Characters from the address on, wrapping; they replace what stood there,
    // attribute bytes included.
    void write_characters(int address, std::span<const std::uint8_t> characters);
    void write_characters(int address, std::string_view characters);
    // The attribute of the field whose attribute byte stands at the address
    // (no change when no attribute byte stands there).
    void set_field_attribute(int address, const FieldAttribute& attribute);
    void set_field_extended(int address, const ExtendedAttributes& extended);
    // MDT off in every field (the write's reset modified).
    void reset_modified();
    void set_cursor(int address);
    void free_keyboard();
    void sound_alarm() { ++alarms_; }
    // Alarms asked for (by the program or a rejected key) and not yet sounded;
    // render sounds one bell for them.
    int pending_alarms() const { return alarms_; }

    // --- The keyboard ------------------------------------------------------
    // One PC key as the console delivers it: a character byte, or 0 and a
    // scan code. Enter, F1-F12 (PF1-12), Shift+F1-F12 (PF13-24), Alt+1/2/3
    // (PA1-3) and Esc (CLEAR) are attentions; Ctrl+R is RESET; Tab, Shift+Tab,
    // Home, End, the arrows, Backspace, Ins, Del and Ctrl+End (ERASE EOF) edit.
    KeyOutcome press(std::span<const std::uint8_t> key);
    bool insert_mode() const { return insert_mode_; }
    KeyboardLock lock() const { return lock_; }
    // Locks the keyboard as an attention does (the region uses it while a task runs).
    void lock_keyboard(KeyboardLock why) { lock_ = why; }

    // --- Reading back --------------------------------------------------------
    std::uint8_t aid() const { return aid_; }
    int cursor() const { return cursor_; }
    bool formatted() const;
    std::vector<FieldInfo> fields() const;
    // The field a position belongs to (its attribute byte's field for an
    // attribute position); nullopt on an unformatted screen.
    std::optional<FieldInfo> field_at(int address) const;
    // The fields with their MDT on, in buffer order from address 0.
    std::vector<ModifiedField> modified_fields() const;
    // An unformatted screen's input: every character, nulls left out.
    std::vector<std::uint8_t> unformatted_input() const;
    // What a read modified brings in after its read header (the AID and the
    // cursor address): nothing for a short read (CLEAR, PA1-PA3); on a
    // formatted screen, for each modified field, a set-buffer-address order,
    // the field's first data address and its data with nulls left out; on an
    // unformatted screen every character, nulls left out.
    std::vector<std::uint8_t> read_modified() const;
    // What a read buffer brings in after its read header: every position from
    // address 0, an attribute byte as a start-field order and the attribute
    // character, nulls included.
    std::vector<std::uint8_t> read_buffer() const;
    // A buffer address as the data stream carries it: 12-bit (each six bits
    // as the 3270's address character) on a buffer of up to 4096 positions,
    // 14-bit binary on a larger one.
    std::array<std::uint8_t, 2> encode_address(int address) const;
    // The set-buffer-address and start-field orders.
    static constexpr std::uint8_t order_sba = 0x11, order_sf = 0x1D;

    // Upper-case translation of input (a terminal defined with UCTRAN): the
    // letters a to z of every field read in (modified fields, an unformatted
    // screen's input, a read buffer's data) come as capitals. The buffer keeps
    // what was typed, as the screen shows it.
    void set_upper_case_input(bool on) { upper_case_input_ = on; }
    bool upper_case_input() const { return upper_case_input_; }

    // A screen the region itself wrote (a message and the field below it for
    // the next transaction): the program that starts from it reads what was
    // typed there as if on a cleared screen. Any write of a program ends it.
    void mark_system_screen() { system_screen_ = true; }
    bool system_screen() const { return system_screen_; }

    // --- Positions -----------------------------------------------------------
    bool is_attribute(int address) const { return cells_[wrap(address)].is_attribute; }
    // The character at a position (0x00 for a null, 0x00 for an attribute byte).
    std::uint8_t character(int address) const;

    // --- Showing it ----------------------------------------------------------
    // Draws the buffer on the console's rows 0 .. rows-1 (those it has), places
    // the cursor, sounds pending alarms and, when the console has a row after
    // the screen, draws the operator information line there.
    void render(platform::Console& console, const OperatorInfo& info = {});
    // The operator information line's text for a width.
    std::string operator_line(const OperatorInfo& info, int width) const;

private:
    // A character as it is read in: a capital under upper-case translation.
    std::uint8_t read_in(std::uint8_t c) const;
    struct Position {
        bool is_attribute = false;
        std::uint8_t character = 0;
        FieldAttribute attribute;
        ExtendedAttributes extended;
    };

    // The address of the attribute byte governing a position, or -1 unformatted.
    int governing_attribute(int address) const;
    bool position_protected(int address) const;
    int next_unprotected_start(int from) const;
    int field_end(const FieldInfo& field) const { return wrap(field.start + field.length); }
    void set_modified_at(int address);
    void advance_after_typing();
    bool accepts(const FieldAttribute& attribute, std::uint8_t character) const;
    KeyOutcome type_character(std::uint8_t character);
    KeyOutcome attention(std::uint8_t aid);
    KeyOutcome edit(std::uint8_t scan);
    KeyOutcome inhibit(KeyboardLock why);
    KeyOutcome delete_character(int address);
    KeyOutcome erase_end_of_field();

    int rows_;
    int columns_;
    std::vector<Position> cells_;
    int cursor_ = 0;
    std::uint8_t aid_ = aid::none;
    KeyboardLock lock_ = KeyboardLock::none;
    bool insert_mode_ = false;
    bool system_screen_ = false;
    bool upper_case_input_ = false;
    int alarms_ = 0;
};

}  // namespace txdesk::cics
