// The first half of the key decoder: the byte state machine. It cuts what a
// terminal sends into tokens (a character, a control byte, a CSI or SS3
// sequence with its marker, parameters, intermediates and final byte, or a
// broken sequence), each with the Alt of an Esc before it, and knows nothing
// of keys. The key decoder turns the tokens into PC key bytes.
//
// A lone Esc is told from the start of a sequence by time: an Esc followed by
// nothing for longer than the escape delay is a token of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace txdesk::platform {

// What the terminal's bytes are: UTF-8, or one byte per character
// (ISO 8859-1), where 0x9B is CSI and 0x8F is SS3 as in ECMA-48.
enum class InputEncoding : std::uint8_t { utf8, eight_bit };

// The parameters of a sequence: fields split by ';', sub-fields by ':', an
// empty one as -1 (so that a default can stand in).
struct SequenceParameters {
    std::vector<std::vector<int>> fields;
    int get(std::size_t field, int fallback, std::size_t sub = 0) const {
        if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] < 0) return fallback;
        return fields[field][sub];
    }
    static SequenceParameters parse(std::string_view text);
};

struct KeyToken {
    enum class Kind : std::uint8_t {
        Text,     // a character: `character` is its Unicode value
        Control,  // a C0 byte or DEL (0x00-0x1F, 0x7F) in `character`; a lone Esc is 0x1B
        Csi,      // CSI marker? parameters intermediates final
        Ss3,      // SS3 parameters final
        Broken,   // malformed UTF-8, a sequence cut short or too long, an unknown Linux-console form
    };
    Kind kind = Kind::Text;
    bool alt = false;        // an Esc came before it (ESC x, ESC ESC [ A)
    char32_t character = 0;  // Text, Control
    // Csi: one of '<' '=' '>' '?' right after CSI, or '[' for the Linux
    // console's CSI [ X; 0 when there is none.
    char marker = 0;
    std::string parameters;     // Csi, Ss3: the bytes 0x30-0x3F after the marker
    std::string intermediates;  // Csi: the bytes 0x20-0x2F
    std::uint8_t final_byte = 0;

    friend bool operator==(const KeyToken&, const KeyToken&) = default;
};

class KeyTokenizer {
public:
    using Millis = std::chrono::milliseconds;

    explicit KeyTokenizer(Millis escape_delay = Millis(25), InputEncoding encoding = InputEncoding::utf8)
        : escape_delay_(escape_delay), encoding_(encoding) {}

    // Takes one byte that came `since_last` after the byte before it and
    // appends the tokens it completes. A gap longer than the escape delay
    // first settles a pending sequence as idle() would.
    void feed(std::uint8_t byte, Millis since_last, std::vector<KeyToken>& out);
    // No byte has come for `since_last`: a pending Esc or sequence is settled
    // once that is longer than the escape delay.
    void idle(Millis since_last, std::vector<KeyToken>& out);
    // A sequence has begun and is not yet complete.
    bool pending() const { return state_ != State::Ground; }
    Millis escape_delay() const { return escape_delay_; }

    // Longest parameters and intermediates of a CSI and of an SS3 kept; a
    // longer sequence is broken.
    static constexpr std::size_t longest_csi = 64, longest_ss3 = 16;

private:
    enum class State : std::uint8_t { Ground, Escape, Csi, CsiBracket, Ss3, Utf8 };

    void ground(std::uint8_t byte, std::vector<KeyToken>& out);
    void escape(std::uint8_t byte, std::vector<KeyToken>& out);
    void csi(std::uint8_t byte, std::vector<KeyToken>& out);
    void csi_bracket(std::uint8_t byte, std::vector<KeyToken>& out);
    void ss3(std::uint8_t byte, std::vector<KeyToken>& out);
    void utf8(std::uint8_t byte, std::vector<KeyToken>& out);
    void settle(std::vector<KeyToken>& out);
    void begin_sequence(State state, bool c1);
    // Appends a token of this kind with the Alt of the Esc before it, and goes back to the ground state.
    KeyToken& emit(KeyToken::Kind kind, std::vector<KeyToken>& out);
    void emit_character(char32_t character, std::vector<KeyToken>& out);
    void reset();

    Millis escape_delay_;
    InputEncoding encoding_;
    State state_ = State::Ground;
    bool alt_ = false;   // an Esc came before this sequence or character
    KeyToken sequence_;  // the CSI or SS3 being collected
    bool overflow_ = false;
    bool c1_ = false;  // the sequence began with the 8-bit 0x9B or 0x8F
    char32_t utf8_value_ = 0;
    int utf8_remaining_ = 0;
    int utf8_length_ = 0;
};

}  // namespace txdesk::platform
