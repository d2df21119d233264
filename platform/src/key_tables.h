// The PC keyboard as the key decoder needs it: scan codes of the keys that
// have no character (plain, with Shift, Ctrl and Alt), the keys terminals
// name by number (CSI n ~) and by letter (CSI 1;m X, SS3 X), the scan codes
// of Alt with a character key of the US layout, and the kitty keyboard
// protocol's codes for keys beyond Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace txdesk::platform::key_tables {

// Scan codes with a meaning of their own in the decoder.
namespace scan {
inline constexpr std::uint8_t alt_escape = 1;
inline constexpr std::uint8_t ctrl_space = 3;  // Ctrl+Space, Ctrl+@, Ctrl+2: the byte 0
inline constexpr std::uint8_t alt_backspace = 14;
inline constexpr std::uint8_t back_tab = 15;  // Shift+Tab
inline constexpr std::uint8_t alt_o = 24;
inline constexpr std::uint8_t alt_left_bracket = 26;
inline constexpr std::uint8_t alt_enter = 28;
inline constexpr std::uint8_t ctrl_tab = 148;
inline constexpr std::uint8_t alt_tab = 165;
}  // namespace scan

enum class Key : std::uint8_t {
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    Begin,  // keypad 5 without Num Lock
    BackTab,
    None,
};

constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::F1) + n - 1); }  // F1..F12

// A key without a character: its scan code plain, with Shift, Ctrl and Alt.
// Alt on the grey keys keeps the plain code: the Alt bit of the shift state
// tells the screen handler (Alt+Up is Up with Alt held).
struct PcKey {
    std::uint8_t plain, shifted, ctrl, alt;
};

inline constexpr PcKey pc_keys[] = {
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},  // F1-F4
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},  // F5-F8
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},  // F9-F12
    {72, 72, 141, 72},
    {80, 80, 145, 80},
    {75, 75, 115, 75},
    {77, 77, 116, 77},  // arrows
    {71, 71, 119, 71},
    {79, 79, 117, 79},
    {73, 73, 132, 73},
    {81, 81, 118, 81},  // Home End PgUp PgDn
    {82, 82, 146, 82},
    {83, 83, 147, 83},
    {76, 76, 143, 76},                                                // Ins Del keypad 5
    {scan::back_tab, scan::back_tab, scan::ctrl_tab, scan::alt_tab},  // Shift+Tab
};
static_assert(std::size(pc_keys) == static_cast<std::size_t>(Key::None));

constexpr const PcKey& pc_key(Key key) { return pc_keys[static_cast<std::size_t>(key)]; }

// CSI n ~ (VT220, xterm, the Linux console, tmux; 7 and 8 from rxvt).
inline constexpr auto tilde_keys = [] {
    std::array<Key, 25> keys{};
    keys.fill(Key::None);
    keys[1] = keys[7] = Key::Home;
    keys[2] = Key::Insert;
    keys[3] = Key::Delete;
    keys[4] = keys[8] = Key::End;
    keys[5] = Key::PageUp;
    keys[6] = Key::PageDown;
    for (int n = 11; n <= 15; ++n) keys[static_cast<std::size_t>(n)] = function_key(n - 10);  // F1-F5
    for (int n = 17; n <= 21; ++n) keys[static_cast<std::size_t>(n)] = function_key(n - 11);  // F6-F10
    keys[23] = Key::F11;
    keys[24] = Key::F12;
    return keys;
}();

// CSI 27;m;k ~ is not a key of its own: xterm's modifyOtherKeys, key k with modifiers m.
inline constexpr int modify_other_keys = 27;

constexpr Key tilde_key(int n) {
    return n >= 0 && n < static_cast<int>(tilde_keys.size()) ? tilde_keys[static_cast<std::size_t>(n)] : Key::None;
}

// The final byte of CSI 1;m X and SS3 X.
inline constexpr auto letter_keys = [] {
    std::array<Key, 26> keys{};
    keys.fill(Key::None);
    keys['A' - 'A'] = Key::Up;
    keys['B' - 'A'] = Key::Down;
    keys['C' - 'A'] = Key::Right;
    keys['D' - 'A'] = Key::Left;
    keys['E' - 'A'] = Key::Begin;
    keys['F' - 'A'] = Key::End;
    keys['H' - 'A'] = Key::Home;
    keys['P' - 'A'] = Key::F1;
    keys['Q' - 'A'] = Key::F2;
    keys['R' - 'A'] = Key::F3;
    keys['S' - 'A'] = Key::F4;
    keys['Z' - 'A'] = Key::BackTab;
    return keys;
}();

constexpr Key letter_key(std::uint8_t final_byte) {
    return final_byte >= 'A' && final_byte <= 'Z' ? letter_keys[final_byte - 'A'] : Key::None;
}

// Scan codes of Alt with an ASCII character key of the US layout (0: none).
inline constexpr auto alt_scans = [] {
    std::array<std::uint8_t, 128> scans{};
    constexpr std::uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};  // A-Z
    for (int i = 0; i < 26; ++i) scans['a' + i] = scans['A' + i] = letters[i];
    for (int i = 0; i < 9; ++i) scans['1' + i] = static_cast<std::uint8_t>(120 + i);  // 1-9: 120-128
    scans['0'] = 129;
    scans['-'] = 130;
    scans['='] = 131;
    scans['['] = scan::alt_left_bracket;
    scans[']'] = 27;
    scans[';'] = 39;
    scans['\''] = 40;
    scans['`'] = 41;
    scans['\\'] = 43;
    scans[','] = 51;
    scans['.'] = 52;
    scans['/'] = 53;
    scans['\r'] = scan::alt_enter;
    scans[0x1B] = scan::alt_escape;
    scans['\b'] = scans[0x7F] = scan::alt_backspace;
    scans['\t'] = scan::alt_tab;
    return scans;
}();

constexpr std::optional<std::uint8_t> alt_scan(char32_t c) {
    if (c >= alt_scans.size() || alt_scans[c] == 0) return std::nullopt;
    return alt_scans[c];
}

// Ctrl with a character key: the control byte it types, or the PC's scan
// code where it types none (0 for "no code", an unregistered key).
struct CtrlKey {
    bool extended;
    std::uint8_t code;
};
constexpr CtrlKey ctrl_key(int code) {
    if (code >= 'a' && code <= 'z') return {false, static_cast<std::uint8_t>(code - 'a' + 1)};
    if (code >= 'A' && code <= 'Z') return {false, static_cast<std::uint8_t>(code - 'A' + 1)};
    switch (code) {
        case '@':
        case ' ':
        case '2':
            return {true, scan::ctrl_space};
        case '[':
        case 0x1B:
            return {false, 0x1B};
        case '\\':
            return {false, 0x1C};
        case ']':
            return {false, 0x1D};
        case '^':
        case '6':
            return {false, 0x1E};
        case '_':
        case '-':
            return {false, 0x1F};
        case '\r':
            return {false, '\n'};
        case '\b':
        case 0x7F:
            return {false, 0x7F};
        case '\t':
            return {true, scan::ctrl_tab};
        default:
            return {true, 0};
    }
}

// The kitty keyboard protocol's codes for keys beyond Unicode (in the
// private use area).
namespace kitty {
inline constexpr int caps_lock = 57358, scroll_lock = 57359, num_lock = 57360;
inline constexpr int keypad_0 = 57399;        // 57399-57408: keypad 0-9
inline constexpr int keypad_decimal = 57409;  // 57409-57416: . / * - + Enter = ,
inline constexpr int keypad_left = 57417;     // 57417-57427: the keypad's grey keys
inline constexpr int keypad_begin = 57427;
inline constexpr int left_shift = 57441, last_modifier = 57454;  // Shift, Ctrl, Alt, Super, ... both sides
inline constexpr int private_use_first = 0xE000, private_use_last = 0xF8FF;

// Keypad 0-9 without Num Lock.
inline constexpr Key keypad_navigation[10] = {Key::Insert, Key::End,   Key::Down, Key::PageDown, Key::Left,
                                              Key::Begin,  Key::Right, Key::Home, Key::Up,       Key::PageUp};
// The characters of keypad_decimal and after (13: Enter).
inline constexpr char32_t keypad_symbols[] = {'.', '/', '*', '-', '+', '\r', '=', ','};
static_assert(keypad_decimal + std::size(keypad_symbols) == keypad_left);
// keypad_left to keypad_begin.
inline constexpr Key keypad_grey[] = {Key::Left, Key::Right, Key::Up,     Key::Down,   Key::PageUp, Key::PageDown,
                                      Key::Home, Key::End,   Key::Insert, Key::Delete, Key::Begin};
static_assert(keypad_left + std::size(keypad_grey) == keypad_begin + 1);

constexpr bool changes_only_shift_state(int code) {
    return code == caps_lock || code == scroll_lock || code == num_lock ||
           (code >= left_shift && code <= last_modifier);
}
}  // namespace kitty

}  // namespace txdesk::platform::key_tables
