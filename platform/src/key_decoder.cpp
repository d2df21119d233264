#include "platform/key_decoder.h"

#include <optional>

#include "key_tables.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace txdesk::platform {
namespace {

using namespace key_tables;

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
KeyEvent unregistered(std::uint8_t modifiers) { return extended(unregistered_scan, modifiers); }

KeyEvent pc_key_event(Key k, const Modifiers& mods) {
    const PcKey& pc = pc_key(k);
    const std::uint8_t scan = mods.ctrl ? pc.ctrl : mods.alt ? pc.alt : mods.shift ? pc.shifted : pc.plain;
    return extended(scan, mods.shift_bits());
}

KeyEvent alt_key(char32_t c, std::uint8_t modifiers) {
    const auto scan = alt_scan(c);
    return extended(scan ? *scan : unregistered_scan, modifiers);
}

// A typed character: its code page 437 byte, or an unregistered key when it has
// none or when its byte would be a control code (typing "←" must not be Esc).
KeyEvent typed_character(char32_t c, std::uint8_t modifiers) {
    if (modifiers & shift::alt) return alt_key(c, modifiers);
    if (c >= 0x20 && c < 0x7F) return character(static_cast<std::uint8_t>(c), modifiers);
    const auto byte = c >= 0x80 ? cp437::from_unicode(c) : std::nullopt;
    return byte && *byte >= 0x20 ? character(*byte, modifiers) : unregistered(modifiers);
}

// A control byte typed on its own.
KeyEvent control_key(char32_t c) {
    switch (c) {
        case 0x00:
            return extended(scan::ctrl_space, shift::ctrl);  // Ctrl+@ / Ctrl+Space
        case 0x7F:
        case 0x08:
            return character(8, 0);  // Backspace
        default:
            return character(static_cast<std::uint8_t>(c), 0);  // Enter, Tab, Esc, Ctrl+letter
    }
}

// A key given as a code (Unicode for text keys) and modifiers: kitty's CSI u,
// xterm's modifyOtherKeys CSI 27;m;k ~ and its CSI k;m u form.
std::optional<KeyEvent> code_key(int code, const Modifiers& mods, std::optional<char32_t>& text) {
    const std::uint8_t bits = mods.shift_bits();
    if (mods.alt) return code >= 0 ? alt_key(static_cast<char32_t>(code), bits) : unregistered(bits);
    if (mods.ctrl) {
        const CtrlKey ctrl = ctrl_key(code);
        if (!ctrl.extended) return character(ctrl.code, bits);
        return extended(ctrl.code != 0 ? ctrl.code : unregistered_scan, bits);
    }
    switch (code) {
        case 13:
            return character(13, bits);
        case 9:
            return mods.shift ? extended(scan::back_tab, bits) : character(9, bits);
        case 27:
            return character(27, bits);
        case 8:
        case 127:
            return character(8, bits);
        default:
            break;
    }
    if (!text) {
        if (code < 0x20 || code > 0x10FFFF) return unregistered(bits);
        char32_t c = static_cast<char32_t>(code);
        if (mods.shift && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        text = c;
    }
    return std::nullopt;  // the caller emits the text
}

// Keypad keys of the kitty protocol: digits with Num Lock, else the grey keys.
std::optional<KeyEvent> kitty_keypad(int code, const Modifiers& mods, bool num_lock, std::optional<char32_t>& text) {
    if (code < kitty::keypad_decimal) {
        const int digit = code - kitty::keypad_0;
        if (text || num_lock) {
            if (!text) text = static_cast<char32_t>('0' + digit);
            return std::nullopt;
        }
        return pc_key_event(kitty::keypad_navigation[digit], mods);
    }
    if (code < kitty::keypad_left) {
        const char32_t symbol = kitty::keypad_symbols[code - kitty::keypad_decimal];
        if (symbol == '\r') return character(13, mods.shift_bits());
        if (symbol == '.' && !text && !num_lock) return pc_key_event(Key::Delete, mods);
        if (!text) text = symbol;
        return std::nullopt;
    }
    return pc_key_event(kitty::keypad_grey[code - kitty::keypad_left], mods);
}

// The Linux console's F1-F5: CSI [ A to CSI [ E.
KeyEvent linux_function_key(const KeyToken& token) {
    Modifiers mods;
    mods.alt = token.alt;
    const std::uint8_t final_byte = token.final_byte;
    if (final_byte < 'A' || final_byte > 'E') return unregistered(token.alt ? shift::alt : 0);
    return pc_key_event(function_key(final_byte - 'A' + 1), mods);
}

// A sequence with a marker or intermediates: the terminal's answers to the
// console's questions; any other such sequence is dropped quietly, or is an
// unregistered key when it has no marker.
void terminal_answer(const KeyToken& token, std::vector<KeyEvent>& out) {
    KeyEvent event;
    if (token.marker == '?' && token.intermediates.empty() && token.final_byte == 'u') {
        event.kind = KeyEvent::Kind::KeyboardFlags;
        event.flags = SequenceParameters::parse(token.parameters).get(0, 0);
    } else if (token.marker == '?' && token.final_byte == 'c') {
        event.kind = KeyEvent::Kind::DeviceAttributes;
    } else if (token.marker == 0) {
        event = unregistered(token.alt ? shift::alt : 0);
    } else {
        return;
    }
    out.push_back(event);
}

// The keys without a character in their VT220, xterm and rxvt forms: CSI n ~
// and CSI n;m ~, CSI 1;m X, rxvt's CSI n ^ $ @ and CSI a-d.
KeyEvent legacy_key(const KeyToken& token, const SequenceParameters& p, bool lock_reporting) {
    const std::uint8_t final_byte = token.final_byte;
    Modifiers mods;
    Key k = Key::None;
    switch (final_byte) {
        case '~':
            mods = modifiers_of(p.get(1, 1));
            k = tilde_key(p.get(0, 0));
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
        default:
            k = letter_key(final_byte);
            mods = modifiers_of(p.get(1, 1));
            break;
    }
    mods.alt = mods.alt || token.alt;
    KeyEvent event = k == Key::None ? unregistered(mods.shift_bits()) : pc_key_event(k, mods);
    event.locks = lock_reporting ? mods.locks : -1;
    return event;
}

}  // namespace

bool is_valid_pc_key(const KeyEvent& event) {
    if (event.kind != KeyEvent::Kind::Key) return event.length == 0;
    if (event.length == 1) return event.bytes[0] != 0;
    return event.length == 2 && event.bytes[0] == 0 && event.bytes[1] != 0;
}

void KeyDecoder::feed(std::uint8_t byte, Millis since_last, std::vector<KeyEvent>& out) {
    tokenizer_.feed(byte, since_last, tokens_);
    translate(out);
}

void KeyDecoder::idle(Millis since_last, std::vector<KeyEvent>& out) {
    tokenizer_.idle(since_last, tokens_);
    translate(out);
}

void KeyDecoder::translate(std::vector<KeyEvent>& out) {
    for (const KeyToken& token : tokens_) {
        const std::uint8_t alt = token.alt ? shift::alt : 0;
        switch (token.kind) {
            case KeyToken::Kind::Text:
                out.push_back(typed_character(token.character, alt));
                break;
            case KeyToken::Kind::Control:
                out.push_back(token.alt ? alt_key(token.character, alt) : control_key(token.character));
                break;
            case KeyToken::Kind::Broken:
                out.push_back(unregistered(alt));
                break;
            case KeyToken::Kind::Csi:
                translate_csi(token, out);
                break;
            case KeyToken::Kind::Ss3:
                translate_ss3(token, out);
                break;
        }
    }
    tokens_.clear();
}

void KeyDecoder::translate_csi(const KeyToken& token, std::vector<KeyEvent>& out) const {
    if (token.marker == '[') {
        out.push_back(linux_function_key(token));
    } else if (token.marker != 0 || !token.intermediates.empty()) {
        terminal_answer(token, out);
    } else {
        const SequenceParameters p = SequenceParameters::parse(token.parameters);
        if (token.final_byte == 'u' || (token.final_byte == '~' && p.get(0, 0) == modify_other_keys)) {
            code_key_events(token, p, out);
        } else {
            out.push_back(legacy_key(token, p, lock_reporting_));
        }
    }
}

// A key given as a code and modifiers: kitty's CSI code;mods[:event];text u,
// xterm's CSI k;m u and modifyOtherKeys CSI 27;m;k ~.
void KeyDecoder::code_key_events(const KeyToken& token, const SequenceParameters& p, std::vector<KeyEvent>& out) const {
    const bool kitty_form = token.final_byte == 'u';
    const int code = kitty_form ? p.get(0, -1) : p.get(2, -1);
    Modifiers mods = modifiers_of(p.get(1, 1));
    mods.alt = mods.alt || token.alt;
    const int locks = lock_reporting_ ? mods.locks : -1;
    auto push = [&](KeyEvent event) {
        event.locks = locks;
        out.push_back(event);
    };

    constexpr int release = 3;
    const int event_type = kitty_form ? p.get(1, 1, 1) : 1;
    if (event_type == release || kitty::changes_only_shift_state(code)) {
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
    if (kitty_form && p.fields.size() > 2) {
        for (const int c : p.fields[2])
            if (c > 0) (typed ? more.push_back(static_cast<char32_t>(c)) : void(typed = static_cast<char32_t>(c)));
    }
    std::optional<KeyEvent> event;
    if (code >= kitty::keypad_0 && code <= kitty::keypad_begin) {
        event = kitty_keypad(code, mods, (mods.locks & shift::num_lock) != 0, typed);
    } else if (code >= kitty::private_use_first && code <= kitty::private_use_last) {
        event = unregistered(mods.shift_bits());  // kitty's other keys: F13 and up, media keys
    } else {
        event = code_key(code, mods, typed);
    }
    if (event) {
        push(*event);
        return;
    }
    const auto bits = static_cast<std::uint8_t>(mods.shift_bits() & ~shift::alt);
    push(typed_character(*typed, bits));
    for (const char32_t c : more) push(typed_character(c, bits));
}

void KeyDecoder::translate_ss3(const KeyToken& token, std::vector<KeyEvent>& out) const {
    const SequenceParameters p = SequenceParameters::parse(token.parameters);
    const std::uint8_t final_byte = token.final_byte;
    // Old xterm puts the modifier straight after SS3 (ESC O 2 P); newer ones as 1;m.
    Modifiers mods = modifiers_of(p.fields.size() > 1 ? p.get(1, 1) : p.get(0, 1));
    mods.alt = mods.alt || token.alt;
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
        out.push_back(typed_character(static_cast<char32_t>(keypad_text[at]), bits));
    } else if (final_byte == 'I') {
        out.push_back(character(9, bits));
    } else {
        out.push_back(unregistered(bits));
    }
}

}  // namespace txdesk::platform
