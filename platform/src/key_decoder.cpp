#include "platform/key_decoder.h"

#include <algorithm>
#include <optional>

#include "platform/console.h"
#include "platform/cp437.h"

namespace txdesk::platform {
namespace {

// Keys that have no character, with their PC scan codes plain, with Shift,
// with Ctrl and with Alt. Alt on the grey keys keeps the plain code: the Alt
// bit of the shift state tells the screen handler (Alt+Up is Up with Alt held).
struct PcKey {
    std::uint8_t plain, shifted, ctrl, alt;
};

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
    Begin,
    BackTab,
    None,
};

constexpr PcKey pc_keys[] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},     // F1-F4
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},    // F5-F8
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},  // F9-F12
    {72, 72, 141, 72},  {80, 80, 145, 80},  {75, 75, 115, 75},    {77, 77, 116, 77},     // arrows
    {71, 71, 119, 71},  {79, 79, 117, 79},  {73, 73, 132, 73},    {81, 81, 118, 81},     // Home End PgUp PgDn
    {82, 82, 146, 82},  {83, 83, 147, 83},  {76, 76, 143, 76},    {15, 15, 148, 165},    // Ins Del 5 Shift+Tab
};

// CSI n ~ (VT220, xterm, Linux console, tmux; 7 and 8 from rxvt).
Key tilde_key(int n) {
    switch (n) {
        case 1:
        case 7:
            return Key::Home;
        case 2:
            return Key::Insert;
        case 3:
            return Key::Delete;
        case 4:
        case 8:
            return Key::End;
        case 5:
            return Key::PageUp;
        case 6:
            return Key::PageDown;
        case 11:
            return Key::F1;
        case 12:
            return Key::F2;
        case 13:
            return Key::F3;
        case 14:
            return Key::F4;
        case 15:
            return Key::F5;
        case 17:
            return Key::F6;
        case 18:
            return Key::F7;
        case 19:
            return Key::F8;
        case 20:
            return Key::F9;
        case 21:
            return Key::F10;
        case 23:
            return Key::F11;
        case 24:
            return Key::F12;
        default:
            return Key::None;
    }
}

// The final byte of CSI 1;m X and SS3 X.
Key letter_key(std::uint8_t final_byte) {
    switch (final_byte) {
        case 'A':
            return Key::Up;
        case 'B':
            return Key::Down;
        case 'C':
            return Key::Right;
        case 'D':
            return Key::Left;
        case 'E':
            return Key::Begin;
        case 'F':
            return Key::End;
        case 'H':
            return Key::Home;
        case 'P':
            return Key::F1;
        case 'Q':
            return Key::F2;
        case 'R':
            return Key::F3;
        case 'S':
            return Key::F4;
        case 'Z':
            return Key::BackTab;
        default:
            return Key::None;
    }
}

// Scan codes of Alt with a character key of the US layout.
std::optional<std::uint8_t> alt_scan(char32_t c) {
    static constexpr std::uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (c >= 'a' && c <= 'z') return letters[c - 'a'];
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
    switch (c) {
        case '0':
            return 129;
        case '-':
            return 130;
        case '=':
            return 131;
        case '[':
            return 26;
        case ']':
            return 27;
        case ';':
            return 39;
        case '\'':
            return 40;
        case '`':
            return 41;
        case '\\':
            return 43;
        case ',':
            return 51;
        case '.':
            return 52;
        case '/':
            return 53;
        case 13:
            return 28;  // Enter
        case 27:
            return 1;  // Esc
        case 8:
        case 127:
            return 14;  // Backspace
        case 9:
            return 165;  // Tab
        default:
            return std::nullopt;
    }
}

// Modifier bits of the xterm and kitty parameter m (m - 1: shift 1, alt 2,
// ctrl 4, super 8, hyper 16, meta 32, caps lock 64, num lock 128).
struct Modifiers {
    bool shift = false, alt = false, ctrl = false;
    int locks = 0;
    std::uint8_t shift_bits() const {
        return static_cast<std::uint8_t>((alt ? shift::alt : 0) | (ctrl ? shift::ctrl : 0) |
                                         (shift ? shift::left_shift : 0));
    }
};

Modifiers modifiers_of(int m) {
    const int bits = m >= 1 ? m - 1 : 0;
    Modifiers mods;
    mods.shift = bits & 1;
    mods.alt = (bits & (2 | 8 | 32)) != 0;  // super and meta count as Alt
    mods.ctrl = bits & 4;
    mods.locks = ((bits & 64) ? shift::caps_lock : 0) | ((bits & 128) ? shift::num_lock : 0);
    return mods;
}

KeyEvent key(std::uint8_t first, std::uint8_t second, std::uint8_t length, std::uint8_t modifiers) {
    KeyEvent event;
    event.bytes = {first, second};
    event.length = length;
    event.modifiers = modifiers;
    return event;
}

KeyEvent extended(std::uint8_t scan, std::uint8_t modifiers) { return key(0, scan, 2, modifiers); }
KeyEvent character(std::uint8_t byte, std::uint8_t modifiers) { return key(byte, 0, 1, modifiers); }

KeyEvent pc_key_event(Key k, const Modifiers& mods) {
    const PcKey& pc = pc_keys[static_cast<int>(k)];
    const std::uint8_t scan = mods.ctrl ? pc.ctrl : mods.alt ? pc.alt : mods.shift ? pc.shifted : pc.plain;
    return extended(scan, mods.shift_bits());
}

// The parameters of a CSI sequence: fields split by ';', sub-fields by ':'.
struct Parameters {
    std::vector<std::vector<int>> fields;
    int get(std::size_t field, int fallback, std::size_t sub = 0) const {
        if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] < 0) return fallback;
        return fields[field][sub];
    }
};

Parameters parse_parameters(std::string_view text) {
    Parameters p;
    p.fields.emplace_back();
    int value = -1;  // -1: empty
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 0x10FFFF + 1);
        } else if (c == ':' || c == ';') {
            p.fields.back().push_back(value);
            value = -1;
            if (c == ';') p.fields.emplace_back();
        }
    }
    p.fields.back().push_back(value);
    return p;
}

}  // namespace

bool is_valid_pc_key(const KeyEvent& event) {
    if (event.kind != KeyEvent::Kind::Key) return event.length == 0;
    if (event.length == 1) return event.bytes[0] != 0;
    return event.length == 2 && event.bytes[0] == 0 && event.bytes[1] != 0;
}

void KeyDecoder::reset() {
    state_ = State::Ground;
    alt_prefix_ = false;
    sequence_.clear();
    sequence_overflow_ = false;
    utf8_remaining_ = 0;
}

void KeyDecoder::emit_unregistered(std::vector<KeyEvent>& out) {
    out.push_back(extended(unregistered_scan, alt_prefix_ ? shift::alt : 0));
    reset();
}

void KeyDecoder::feed(std::uint8_t byte, Millis since_last, std::vector<KeyEvent>& out) {
    if (pending() && since_last > escape_delay_) settle(out);
    switch (state_) {
        case State::Ground:
            ground(byte, out);
            break;
        case State::Escape:
            escape(byte, out);
            break;
        case State::Csi:
            csi(byte, out);
            break;
        case State::CsiBracket:
            if (byte >= 'A' && byte <= 'E') {  // Linux console F1-F5
                const auto alt = alt_prefix_;
                reset();
                Modifiers mods;
                mods.alt = alt;
                out.push_back(pc_key_event(static_cast<Key>(static_cast<int>(Key::F1) + (byte - 'A')), mods));
            } else {
                emit_unregistered(out);
                if (byte < 0x20 || byte >= 0x7F) ground(byte, out);
            }
            break;
        case State::Ss3:
            ss3(byte, out);
            break;
        case State::Utf8:
            utf8(byte, out);
            break;
    }
}

void KeyDecoder::idle(Millis since_last, std::vector<KeyEvent>& out) {
    if (pending() && since_last > escape_delay_) settle(out);
}

// A sequence cut short by the escape delay.
void KeyDecoder::settle(std::vector<KeyEvent>& out) {
    const bool alt = alt_prefix_;
    switch (state_) {
        case State::Ground:
            return;
        case State::Escape:
            reset();
            out.push_back(alt ? extended(1, shift::alt) : character(27, 0));  // Alt+Esc or Esc
            return;
        case State::Csi:
        case State::Ss3:
            if (sequence_.empty() && !sequence_overflow_) {  // ESC [ or ESC O alone: Alt+[ or Alt+O
                const std::uint8_t scan = state_ == State::Csi ? 26 : 24;
                reset();
                out.push_back(extended(scan, shift::alt));
                return;
            }
            emit_unregistered(out);
            return;
        case State::CsiBracket:
        case State::Utf8:
            emit_unregistered(out);
            return;
    }
}

void KeyDecoder::ground(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (byte == 0x1B) {
        state_ = State::Escape;
        alt_prefix_ = false;
        return;
    }
    if (byte >= 0x80) {
        if (byte >= 0xC2 && byte <= 0xF4) {
            state_ = State::Utf8;
            utf8_length_ = utf8_remaining_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
            utf8_value_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
            return;
        }
        emit_unregistered(out);
        return;
    }
    switch (byte) {
        case 0x00:
            out.push_back(extended(3, shift::ctrl));
            return;  // Ctrl+@ / Ctrl+Space
        case 0x7F:
        case 0x08:
            out.push_back(character(8, 0));
            return;  // Backspace
        default:
            out.push_back(character(byte, 0));
            return;  // text, Enter, Tab, Ctrl+letter
    }
}

void KeyDecoder::escape(std::uint8_t byte, std::vector<KeyEvent>& out) {
    switch (byte) {
        case '[':
            state_ = State::Csi;
            sequence_.clear();
            sequence_overflow_ = false;
            return;
        case 'O':
            state_ = State::Ss3;
            sequence_.clear();
            sequence_overflow_ = false;
            return;
        case 0x1B:
            if (!alt_prefix_) {  // rxvt: ESC before a sequence means Alt
                alt_prefix_ = true;
                return;
            }
            out.push_back(extended(1, shift::alt));  // ESC ESC then ESC: Alt+Esc, and a new Esc begins
            alt_prefix_ = false;
            return;
        default:
            break;
    }
    if (byte >= 0x80) {  // Alt with a character outside ASCII
        alt_prefix_ = true;
        state_ = State::Ground;
        ground(byte, out);
        if (state_ == State::Utf8) alt_prefix_ = true;
        return;
    }
    reset();
    const char32_t c = byte == 0x08 ? 127 : byte;
    if (const auto scan = alt_scan(c)) {
        out.push_back(extended(*scan, shift::alt));
    } else {
        out.push_back(extended(unregistered_scan, shift::alt));
    }
}

void KeyDecoder::csi(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if (sequence_.empty() && !sequence_overflow_ && byte == '[') {
        state_ = State::CsiBracket;
        return;
    }
    // rxvt ends Shift+key with '$', which is otherwise an intermediate byte.
    const bool digits_only = !sequence_.empty() && std::all_of(sequence_.begin(), sequence_.end(),
                                                               [](char c) { return c >= '0' && c <= '9'; });
    if (byte == '$' && digits_only && !sequence_overflow_) {
        dispatch_csi(byte, out);
        return;
    }
    if (byte >= 0x20 && byte <= 0x3F) {
        if (sequence_.size() < 64) {
            sequence_.push_back(static_cast<char>(byte));
        } else {
            sequence_overflow_ = true;
        }
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        if (sequence_overflow_) {
            emit_unregistered(out);
        } else {
            dispatch_csi(byte, out);
        }
        return;
    }
    // A control byte, Esc or a byte above 0x7E breaks the sequence; it then counts on its own.
    emit_unregistered(out);
    ground(byte, out);
}

void KeyDecoder::ss3(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if ((byte >= '0' && byte <= '9') || byte == ';') {
        if (sequence_.size() < 16) {
            sequence_.push_back(static_cast<char>(byte));
        } else {
            sequence_overflow_ = true;
        }
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E && !sequence_overflow_) {
        dispatch_ss3(byte, out);
        return;
    }
    emit_unregistered(out);
    if (byte < 0x20 || byte > 0x7E) ground(byte, out);
}

void KeyDecoder::utf8(std::uint8_t byte, std::vector<KeyEvent>& out) {
    if ((byte & 0xC0) != 0x80) {
        emit_unregistered(out);
        ground(byte, out);
        return;
    }
    utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
    if (--utf8_remaining_ > 0) return;
    const char32_t c = utf8_value_;
    const bool overlong = (utf8_length_ == 2 && c < 0x800) || (utf8_length_ == 3 && c < 0x10000);
    const bool alt = alt_prefix_;
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        emit_unregistered(out);
        return;
    }
    reset();
    emit_character(c, alt ? shift::alt : 0, out);
}

// A typed character: its code page 437 byte, or an unregistered key when it has
// none or when its byte would be a control code (typing "←" must not be Esc).
void KeyDecoder::emit_character(char32_t c, std::uint8_t modifiers, std::vector<KeyEvent>& out) {
    if (modifiers & shift::alt) {
        const auto scan = alt_scan(c);
        out.push_back(extended(scan ? *scan : unregistered_scan, modifiers));
        return;
    }
    if (c >= 0x20 && c < 0x7F) {
        out.push_back(character(static_cast<std::uint8_t>(c), modifiers));
        return;
    }
    const auto byte = c >= 0x80 ? cp437::from_unicode(c) : std::nullopt;
    if (byte && *byte >= 0x20) {
        out.push_back(character(*byte, modifiers));
    } else {
        out.push_back(extended(unregistered_scan, modifiers));
    }
}

namespace {

// Kitty's codes for keys beyond Unicode (the private use area).
constexpr int kitty_caps_lock = 57358, kitty_scroll_lock = 57359, kitty_num_lock = 57360;
constexpr int kitty_keypad_0 = 57399, kitty_keypad_begin = 57427;
constexpr int kitty_left_shift = 57441, kitty_last_modifier = 57454;

// A key given as a code (Unicode for text keys) and modifiers: kitty's CSI u,
// xterm's modifyOtherKeys CSI 27;m;k ~ and its CSI k;m u form.
std::optional<KeyEvent> code_key(int code, const Modifiers& mods, std::optional<char32_t>& text) {
    const std::uint8_t bits = mods.shift_bits();
    if (mods.alt) {
        const auto scan = code >= 0 && code < 0x110000 ? alt_scan(static_cast<char32_t>(code)) : std::nullopt;
        return extended(scan ? *scan : unregistered_scan, bits);
    }
    if (mods.ctrl) {
        if (code >= 'a' && code <= 'z') return character(static_cast<std::uint8_t>(code - 'a' + 1), bits);
        if (code >= 'A' && code <= 'Z') return character(static_cast<std::uint8_t>(code - 'A' + 1), bits);
        switch (code) {
            case '@':
            case ' ':
            case '2':
                return extended(3, bits);
            case '[':
                return character(27, bits);
            case '\\':
                return character(28, bits);
            case ']':
                return character(29, bits);
            case '^':
            case '6':
                return character(30, bits);
            case '_':
            case '-':
                return character(31, bits);
            case 13:
                return character(10, bits);
            case 8:
            case 127:
                return character(127, bits);
            case 9:
                return extended(148, bits);
            case 27:
                return character(27, bits);
            default:
                return extended(unregistered_scan, bits);
        }
    }
    switch (code) {
        case 13:
            return character(13, bits);
        case 9:
            return mods.shift ? extended(15, bits) : character(9, bits);
        case 27:
            return character(27, bits);
        case 8:
        case 127:
            return character(8, bits);
        default:
            break;
    }
    if (!text) {
        if (code < 0x20 || code > 0x10FFFF) return extended(unregistered_scan, bits);
        char32_t c = static_cast<char32_t>(code);
        if (mods.shift && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        text = c;
    }
    return std::nullopt;  // the caller emits the text
}

// Keypad keys of the kitty protocol: digits with Num Lock, else the grey keys.
std::optional<KeyEvent> kitty_keypad(int code, const Modifiers& mods, bool num_lock, std::optional<char32_t>& text) {
    static constexpr Key navigation[10] = {Key::Insert, Key::End,   Key::Down, Key::PageDown, Key::Left,
                                           Key::Begin,  Key::Right, Key::Home, Key::Up,       Key::PageUp};
    static constexpr char32_t symbols[] = {'.', '/', '*', '-', '+', 13, '=', ','};  // 57409-57416
    static constexpr Key grey[] = {Key::Left, Key::Right, Key::Up,     Key::Down,   Key::PageUp, Key::PageDown,
                                   Key::Home, Key::End,   Key::Insert, Key::Delete, Key::Begin};
    const int index = code - kitty_keypad_0;
    if (index < 10) {
        if (text || num_lock) {
            if (!text) text = static_cast<char32_t>('0' + index);
            return std::nullopt;
        }
        return pc_key_event(navigation[index], mods);
    }
    if (code < 57417) {
        const char32_t symbol = symbols[code - 57409];
        if (symbol == 13) return character(13, mods.shift_bits());
        if (symbol == '.' && !text && !num_lock) return pc_key_event(Key::Delete, mods);
        if (!text) text = symbol;
        return std::nullopt;
    }
    return pc_key_event(grey[code - 57417], mods);
}

}  // namespace

void KeyDecoder::dispatch_csi(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    const bool alt_prefix = alt_prefix_;
    const std::string text = sequence_;
    reset();

    char marker = 0;
    std::string_view body = text;
    if (!body.empty() && body[0] >= '<' && body[0] <= '?') {
        marker = body[0];
        body.remove_prefix(1);
    }
    const bool intermediates = std::any_of(body.begin(), body.end(), [](char c) { return c < '0' || c > '?'; });
    if (marker != 0 || intermediates) {
        // Answers from the terminal; any other private sequence is dropped quietly.
        if (marker == '?' && !intermediates && final_byte == 'u') {
            KeyEvent event;
            event.kind = KeyEvent::Kind::KeyboardFlags;
            event.flags = parse_parameters(body).get(0, 0);
            out.push_back(event);
        } else if (marker == '?' && final_byte == 'c') {
            KeyEvent event;
            event.kind = KeyEvent::Kind::DeviceAttributes;
            out.push_back(event);
        } else if (marker == 0) {
            alt_prefix_ = alt_prefix;
            emit_unregistered(out);
        }
        return;
    }

    const Parameters p = parse_parameters(body);
    Modifiers mods;
    int code = -1;
    bool text_key = false;
    Key k = Key::None;
    switch (final_byte) {
        case '~':
            if (p.get(0, 0) == 27) {  // modifyOtherKeys
                mods = modifiers_of(p.get(1, 1));
                code = p.get(2, -1);
                text_key = true;
            } else {
                mods = modifiers_of(p.get(1, 1));
                k = tilde_key(p.get(0, 0));
            }
            break;
        case '^':
        case '$':
        case '@':  // rxvt: Ctrl, Shift, Ctrl+Shift
            k = tilde_key(p.get(0, 0));
            mods.ctrl = final_byte != '$';
            mods.shift = final_byte != '^';
            break;
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // rxvt Shift+arrows
            k = letter_key(static_cast<std::uint8_t>(final_byte - 'a' + 'A'));
            mods.shift = true;
            break;
        case 'u':
            code = p.get(0, -1);
            mods = modifiers_of(p.get(1, 1));
            text_key = true;
            break;
        default:
            k = letter_key(final_byte);
            mods = modifiers_of(p.get(1, 1));
            break;
    }
    mods.alt = mods.alt || alt_prefix;
    const int locks = lock_reporting_ ? mods.locks : -1;
    auto push = [&](KeyEvent event) {
        event.locks = locks;
        out.push_back(event);
    };

    if (!text_key) {
        if (k == Key::None) {
            push(extended(unregistered_scan, mods.shift_bits()));
        } else {
            push(pc_key_event(k, mods));
        }
        return;
    }

    const int event_type = final_byte == 'u' ? p.get(1, 1, 1) : 1;
    const bool lock_or_modifier_key = code == kitty_caps_lock || code == kitty_scroll_lock || code == kitty_num_lock ||
                                      (code >= kitty_left_shift && code <= kitty_last_modifier);
    if (event_type == 3 || lock_or_modifier_key) {  // a release, or a key that only changes the shift state
        if (locks >= 0) {
            KeyEvent event;
            event.kind = KeyEvent::Kind::LockState;
            event.locks = locks;
            out.push_back(event);
        }
        return;
    }

    // Kitty's associated text (the third field) is what the key typed.
    std::optional<char32_t> typed;
    std::vector<char32_t> more;
    if (final_byte == 'u' && p.fields.size() > 2) {
        for (const int c : p.fields[2])
            if (c > 0) (typed ? more.push_back(static_cast<char32_t>(c)) : void(typed = static_cast<char32_t>(c)));
    }
    std::optional<KeyEvent> event;
    if (code >= kitty_keypad_0 && code <= kitty_keypad_begin) {
        event = kitty_keypad(code, mods, (mods.locks & shift::num_lock) != 0, typed);
    } else if (code >= 0xE000 && code <= 0xF8FF) {
        event = extended(unregistered_scan, mods.shift_bits());  // kitty's other keys: F13 and up, media keys
    } else {
        event = code_key(code, mods, typed);
    }
    if (event) {
        push(*event);
        return;
    }
    std::vector<KeyEvent> typed_keys;
    emit_character(*typed, mods.shift_bits() & ~shift::alt, typed_keys);
    for (const char32_t c : more) emit_character(c, mods.shift_bits() & ~shift::alt, typed_keys);
    for (auto& e : typed_keys) push(e);
}

void KeyDecoder::dispatch_ss3(std::uint8_t final_byte, std::vector<KeyEvent>& out) {
    const bool alt_prefix = alt_prefix_;
    const Parameters p = parse_parameters(sequence_);
    reset();
    // Old xterm puts the modifier straight after SS3 (ESC O 2 P); newer ones as 1;m.
    Modifiers mods = modifiers_of(p.fields.size() > 1 ? p.get(1, 1) : p.get(0, 1));
    mods.alt = mods.alt || alt_prefix;
    const std::uint8_t bits = mods.shift_bits();

    if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt Ctrl+arrows
        mods.ctrl = true;
        out.push_back(pc_key_event(letter_key(static_cast<std::uint8_t>(final_byte - 'a' + 'A')), mods));
        return;
    }
    if (const Key k = letter_key(final_byte); k != Key::None && final_byte != 'Z') {
        out.push_back(pc_key_event(k, mods));
        return;
    }
    // The keypad in application mode.
    static constexpr std::string_view keypad_finals = "jklmnopqrstuvwxyX";
    static constexpr std::string_view keypad_text = "*+,-./0123456789=";
    if (final_byte == 'M') {
        out.push_back(character(13, bits));
    } else if (const auto at = keypad_finals.find(static_cast<char>(final_byte)); at != std::string_view::npos) {
        emit_character(static_cast<char32_t>(keypad_text[at]), bits, out);
    } else if (final_byte == 'I') {
        out.push_back(character(9, bits));
    } else {
        out.push_back(extended(unregistered_scan, bits));
    }
}

}  // namespace txdesk::platform
