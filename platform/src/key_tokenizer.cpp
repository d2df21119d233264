/*
 * Splits the terminal's input bytes into tokens: characters, control bytes, CSI and SS3 sequences,
 * and Broken for what fits none of them. feed picks a handler by state_, and the handler either
 * keeps the byte and waits for more or appends a finished token to the caller's vector and goes
 * back to Ground. Time counts as input too: after a gap longer than escape_delay_, settle closes a
 * half-read sequence, called from feed before the late byte or from idle when no byte comes.
 */
#include "platform/internal/key_tokenizer.h"

#include <algorithm>

namespace txdesk::platform {
namespace {

constexpr std::uint8_t esc = 0x1B, del = 0x7F;
constexpr std::uint8_t c1_csi = 0x9B, c1_ss3 = 0x8F;  // the 8-bit forms of ESC [ and ESC O
constexpr char32_t largest_unicode = 0x10FFFF;
constexpr char32_t first_surrogate = 0xD800, last_surrogate = 0xDFFF;

bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
// These four lie inside the parameter range, so csi tests for a marker first.
bool is_marker(std::uint8_t byte) { return byte >= '<' && byte <= '?'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Semicolons separate fields and colons the values within one; an empty value is -1. "1::3;5"
// gives {{1, -1, 3}, {5}}, and empty text gives {{-1}}, so there is at least one field and none is
// without a value. Other characters are skipped.
SequenceParameters SequenceParameters::parse(std::string_view text) {
    SequenceParameters p;
    p.fields.emplace_back();
    int value = -1;  // -1: empty
    for (const char c : text) {
        if (is_digit(c)) {
            // The cap, one past the last Unicode character, keeps a long run of digits from
            // overflowing int and still leaves the value recognisable as out of range.
            value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), static_cast<int>(largest_unicode) + 1);
        } else if (c == ':' || c == ';') {
            p.fields.back().push_back(value);
            value = -1;
            if (c == ';') p.fields.emplace_back();
        }
    }
    p.fields.back().push_back(value);
    return p;
}

void KeyTokenizer::reset() {
    state_ = State::Ground;
    alt_ = false;
    sequence_ = KeyToken{};
    overflow_ = false;
    c1_ = false;
    utf8_remaining_ = 0;
}

// Copies alt_ before reset clears it. The reference points into out, so the caller fills in the
// character before anything else is appended.
KeyToken& KeyTokenizer::emit(KeyToken::Kind kind, std::vector<KeyToken>& out) {
    KeyToken& token = out.emplace_back();
    token.kind = kind;
    token.alt = alt_;
    reset();
    return token;
}

void KeyTokenizer::emit_character(char32_t character, std::vector<KeyToken>& out) {
    const bool control = character < 0x20 || character == del;
    emit(control ? KeyToken::Kind::Control : KeyToken::Kind::Text, out).character = character;
}

// Leaves alt_ alone, so ESC ESC [ A still comes out as a CSI token with Alt.
void KeyTokenizer::begin_sequence(State state, bool c1) {
    state_ = state;
    sequence_ = KeyToken{};
    overflow_ = false;
    c1_ = c1;
}

void KeyTokenizer::feed(std::uint8_t byte, Millis since_last, std::vector<KeyToken>& out) {
    // The late byte must not join the old sequence: with a delay of 25 ms, ESC and then '[' 40 ms
    // later are the Esc key and a typed '['.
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
            csi_bracket(byte, out);
            break;
        case State::Ss3:
            ss3(byte, out);
            break;
        case State::Utf8:
            utf8(byte, out);
            break;
    }
}

void KeyTokenizer::idle(Millis since_last, std::vector<KeyToken>& out) {
    if (pending() && since_last > escape_delay_) settle(out);
}

// A sequence cut short by the escape delay.
void KeyTokenizer::settle(std::vector<KeyToken>& out) {
    switch (state_) {
        case State::Ground:
            return;
        case State::Escape:  // Esc, or Alt+Esc after ESC ESC
            emit(KeyToken::Kind::Control, out).character = esc;
            return;
        case State::Csi:
        case State::Ss3:
            // A sequence opened by a single 8-bit byte had no such Esc in front, so it does not
            // count as Alt with a key and ends as Broken.
            if (!c1_ && sequence_.parameters.empty() && sequence_.intermediates.empty() && sequence_.marker == 0 &&
                !overflow_) {  // ESC [ or ESC O alone: Alt+[ or Alt+O typed
                const char32_t typed = state_ == State::Csi ? '[' : 'O';
                alt_ = true;
                emit(KeyToken::Kind::Text, out).character = typed;
                return;
            }
            emit(KeyToken::Kind::Broken, out);
            return;
        case State::CsiBracket:
        case State::Utf8:
            emit(KeyToken::Kind::Broken, out);
            return;
    }
}

void KeyTokenizer::ground(std::uint8_t byte, std::vector<KeyToken>& out) {
    if (byte == esc) {
        state_ = State::Escape;
        alt_ = false;
        return;
    }
    if (byte < 0x80) {
        emit_character(byte, out);
        return;
    }
    if (encoding_ == InputEncoding::eight_bit) {
        if (byte == c1_csi) {
            begin_sequence(State::Csi, true);
        } else if (byte == c1_ss3) {
            begin_sequence(State::Ss3, true);
        } else if (byte >= 0xA0) {
            emit_character(byte, out);  // ISO 8859-1 is the first 256 of Unicode
        } else {
            emit(KeyToken::Kind::Broken, out);  // another C1 control
        }
        return;
    }
    if (byte >= 0xC2 && byte <= 0xF4) {  // 0xC0 and 0xC1 could only begin overlong forms
        state_ = State::Utf8;
        // utf8_remaining_ counts down the continuation bytes to come; utf8_length_ keeps the full
        // count for the overlong test in utf8.
        utf8_length_ = utf8_remaining_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        utf8_value_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
        return;
    }
    emit(KeyToken::Kind::Broken, out);
}

void KeyTokenizer::escape(std::uint8_t byte, std::vector<KeyToken>& out) {
    switch (byte) {
        case '[':
            begin_sequence(State::Csi, false);
            return;
        case 'O':
            begin_sequence(State::Ss3, false);
            return;
        case esc:
            if (!alt_) {  // rxvt: ESC before a sequence or a key means Alt
                alt_ = true;
                return;
            }
            emit(KeyToken::Kind::Control, out).character = esc;  // ESC ESC then ESC: Alt+Esc,
            state_ = State::Escape;                              // and a new Esc begins
            return;
        default:
            break;
    }
    alt_ = true;
    // ground leaves alt_ set while further UTF-8 bytes are awaited, so the finished character
    // still carries Alt.
    if (byte >= 0x80) {  // Alt with a character outside ASCII
        state_ = State::Ground;
        ground(byte, out);
        return;
    }
    emit_character(byte, out);
}

void KeyTokenizer::csi(std::uint8_t byte, std::vector<KeyToken>& out) {
    KeyToken& s = sequence_;
    const bool nothing_yet = s.marker == 0 && s.parameters.empty() && s.intermediates.empty() && !overflow_;
    if (nothing_yet && byte == '[' && !c1_) {
        state_ = State::CsiBracket;
        return;
    }
    // rxvt ends Shift+key with '$', which is otherwise an intermediate byte.
    const bool digits_only = s.marker == 0 && s.intermediates.empty() && !s.parameters.empty() &&
                             std::all_of(s.parameters.begin(), s.parameters.end(), is_digit);
    // With only digits read, as in ESC [ 2 3 $, the '$' ends the sequence; after a marker or a ';'
    // it is kept as an intermediate byte. An overlong sequence is still read up to its final byte,
    // so its tail is not taken for typed text.
    if ((byte == '$' && digits_only && !overflow_) || is_final(byte)) {
        if (overflow_) {
            emit(KeyToken::Kind::Broken, out);
            return;
        }
        KeyToken token = std::move(sequence_);
        token.kind = KeyToken::Kind::Csi;
        token.alt = alt_;
        token.final_byte = byte;
        reset();
        out.push_back(std::move(token));
        return;
    }
    if (is_parameter(byte) || is_intermediate(byte)) {
        const std::size_t kept = (s.marker != 0) + s.parameters.size() + s.intermediates.size();
        if (kept >= longest_csi) {
            overflow_ = true;
        } else if (nothing_yet && is_marker(byte)) {
            s.marker = static_cast<char>(byte);
        } else if (is_parameter(byte)) {
            s.parameters.push_back(static_cast<char>(byte));
        } else {
            s.intermediates.push_back(static_cast<char>(byte));
        }
        return;
    }
    // A control byte, Esc or a byte above 0x7E breaks the sequence; it then counts on its own.
    emit(KeyToken::Kind::Broken, out);
    ground(byte, out);
}

// The Linux console's F1-F5: CSI [ A to CSI [ E.
void KeyTokenizer::csi_bracket(std::uint8_t byte, std::vector<KeyToken>& out) {
    // The marker '[' tells the console's CSI [ A from the plain CSI A, which is Up.
    if (is_final(byte)) {
        const bool alt = alt_;
        reset();
        KeyToken& token = out.emplace_back();
        token.kind = KeyToken::Kind::Csi;
        token.alt = alt;
        token.marker = '[';
        token.final_byte = byte;
        return;
    }
    emit(KeyToken::Kind::Broken, out);
    // A printable byte is dropped with the broken sequence; a control byte or one from 0x7F up
    // counts on its own.
    if (byte < 0x20 || byte >= del) ground(byte, out);
}

void KeyTokenizer::ss3(std::uint8_t byte, std::vector<KeyToken>& out) {
    if (is_digit(static_cast<char>(byte)) || byte == ';') {
        if (sequence_.parameters.size() < longest_ss3) {
            sequence_.parameters.push_back(static_cast<char>(byte));
        } else {
            overflow_ = true;
        }
        return;
    }
    // After an overflow the final byte falls through to Broken and is swallowed with the sequence.
    if (is_final(byte) && !overflow_) {
        KeyToken token = std::move(sequence_);
        token.kind = KeyToken::Kind::Ss3;
        token.alt = alt_;
        token.final_byte = byte;
        reset();
        out.push_back(std::move(token));
        return;
    }
    emit(KeyToken::Kind::Broken, out);
    if (byte < 0x20 || byte > 0x7E) ground(byte, out);
}

void KeyTokenizer::utf8(std::uint8_t byte, std::vector<KeyToken>& out) {
    // The byte that breaks off a character is not lost: 0xC3 followed by 'a' gives Broken and then
    // the text 'a'.
    if ((byte & 0xC0) != 0x80) {
        emit(KeyToken::Kind::Broken, out);
        ground(byte, out);
        return;
    }
    // Each continuation byte adds six bits: 0xE2 0x82 0xAC goes from 2 to 0x82 to 0x20AC, the euro
    // sign.
    utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
    if (--utf8_remaining_ > 0) return;
    const char32_t c = utf8_value_;
    // Two-byte forms need no test, because ground refuses the lead bytes 0xC0 and 0xC1. 0xE0 0x80
    // 0xAF yields 0x2F, below 0x800, and is refused.
    const bool overlong = (utf8_length_ == 2 && c < 0x800) || (utf8_length_ == 3 && c < 0x10000);
    if (overlong || c > largest_unicode || (c >= first_surrogate && c <= last_surrogate)) {
        emit(KeyToken::Kind::Broken, out);
        return;
    }
    emit(KeyToken::Kind::Text, out).character = c;
}

}  // namespace txdesk::platform
