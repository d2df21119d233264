// Turns the bytes a terminal sends for key presses into PC key bytes.
//
// The decoder is a pure function of the bytes and their timing: it sees one
// byte at a time together with the time since the byte before it, and nothing
// else. A tokenizer (platform/internal/key_tokenizer.h) cuts the bytes into
// characters and sequences; the decoder looks the sequences up in the PC key
// tables. A lone Esc is told from the start of a sequence by that time: an Esc
// followed by nothing for longer than the escape delay is the Esc key.
//
// It knows the xterm and VT220 forms with modifiers (CSI 1;m X, CSI n;m ~),
// SS3, rxvt (CSI n ~ ^ $ @, CSI a-d, SS3 a-d, ESC ESC for Alt), the Linux
// console (CSI [A to [E), tmux, modifyOtherKeys (CSI 27;m;k ~) and kitty
// keyboard protocol events (CSI code;mods;text u), and the two terminal
// answers the console asks for at start (CSI ? flags u, CSI ? ... c).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/internal/key_tokenizer.h"

namespace txdesk::platform {

// The scan code given to a key that has no PC code: a character without a
// code page 437 byte, an unknown or broken sequence. No key table holds it,
// so the screen handler beeps and drops it.
inline constexpr std::uint8_t unregistered_scan = 0xFF;

struct KeyEvent {
    enum class Kind : std::uint8_t {
        Key,               // a key: bytes[0..length) are its PC key bytes
        LockState,         // only a lock state (a kitty event of a modifier or lock key)
        KeyboardFlags,     // the answer CSI ? flags u: the terminal speaks the kitty protocol
        DeviceAttributes,  // the answer CSI ? ... c to the primary device attributes query
    };
    Kind kind = Kind::Key;
    std::array<std::uint8_t, 2> bytes{};
    std::uint8_t length = 0;
    // Shift-state bits held with the key: shift::alt, shift::ctrl, shift::left_shift.
    std::uint8_t modifiers = 0;
    // Caps and Num Lock as shift-state bits, when the event reports them (kitty
    // events while lock reporting is on); -1 otherwise.
    int locks = -1;
    int flags = 0;  // KeyboardFlags: the flags the terminal answered

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
public:
    using Millis = std::chrono::milliseconds;

    explicit KeyDecoder(Millis escape_delay = Millis(25), InputEncoding encoding = InputEncoding::utf8)
        : tokenizer_(escape_delay, encoding) {}

    // Kitty events carry the lock bits; the console turns this on once it has
    // pushed the kitty keyboard flags, so every event reports Caps and Num Lock.
    void set_lock_reporting(bool on) { lock_reporting_ = on; }

    // Takes one byte that came `since_last` after the byte before it and
    // appends the events it completes. A gap longer than the escape delay
    // first settles a pending sequence as idle() would.
    void feed(std::uint8_t byte, Millis since_last, std::vector<KeyEvent>& out);
    // No byte has come for `since_last`: a pending Esc (or a broken sequence)
    // is settled once that is longer than the escape delay.
    void idle(Millis since_last, std::vector<KeyEvent>& out);
    // A sequence has begun and is not yet complete.
    bool pending() const { return tokenizer_.pending(); }
    Millis escape_delay() const { return tokenizer_.escape_delay(); }

private:
    void translate(std::vector<KeyEvent>& out);
    void translate_csi(const KeyToken& token, std::vector<KeyEvent>& out) const;
    void translate_ss3(const KeyToken& token, std::vector<KeyEvent>& out) const;
    void code_key_events(const KeyToken& token, const SequenceParameters& p, std::vector<KeyEvent>& out) const;

    KeyTokenizer tokenizer_;
    std::vector<KeyToken> tokens_;  // what the last byte completed
    bool lock_reporting_ = false;
};

// The PC key bytes of one key for the tests and the fuzzer: true when the
// bytes are a key the PC keyboard can give (a character 1-255, or 0 and a scan code).
bool is_valid_pc_key(const KeyEvent& event);

}  // namespace txdesk::platform
