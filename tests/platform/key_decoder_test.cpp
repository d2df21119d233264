// The key decoder on byte streams captured from several terminals.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/console.h"

using namespace txdesk::platform;
using Millis = std::chrono::milliseconds;

namespace {

struct Decoded {
    std::vector<std::uint8_t> bytes;  // every key's PC bytes in order
    std::uint8_t last_modifiers = 0;
    std::vector<KeyEvent> events;
};

// Feeds a stream as a terminal sends it (all bytes at once), then lets time pass.
Decoded decode(std::string_view stream, bool lock_reporting = false) {
    KeyDecoder decoder;
    decoder.set_lock_reporting(lock_reporting);
    Decoded d;
    for (const char c : stream) decoder.feed(static_cast<std::uint8_t>(c), Millis(0), d.events);
    decoder.idle(Millis(1000), d.events);
    for (const auto& e : d.events) {
        if (e.kind != KeyEvent::Kind::Key) continue;
        d.bytes.insert(d.bytes.end(), e.bytes.begin(), e.bytes.begin() + e.length);
        d.last_modifiers = e.modifiers;
    }
    return d;
}

struct Case {
    const char* terminal;
    std::string_view stream;
    std::vector<std::uint8_t> pc;
    bool alt = false;
};

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto d = decode(c.stream);
        std::string shown;
        for (const char ch : c.stream) shown += ch == 0x1b ? std::string("ESC") : std::string(1, ch);
        EXPECT_EQ(d.bytes, c.pc) << c.terminal << ": " << shown;
        EXPECT_EQ((d.last_modifiers & shift::alt) != 0, c.alt) << c.terminal << ": " << shown;
    }
}

constexpr std::uint8_t X = unregistered_scan;

KeyEvent extended_key(std::uint8_t scan, std::uint8_t modifiers) {
    KeyEvent event;
    event.bytes = {0, scan};
    event.length = 2;
    event.modifiers = modifiers;
    return event;
}

}  // namespace

TEST(KeyDecoder, XtermAndVt220) {
    run({
        {"xterm", "\x1bOP", {0, 59}},
        {"xterm", "\x1bOQ", {0, 60}},
        {"xterm", "\x1bOR", {0, 61}},
        {"xterm", "\x1bOS", {0, 62}},
        {"xterm", "\x1b[15~", {0, 63}},
        {"xterm", "\x1b[17~", {0, 64}},
        {"xterm", "\x1b[18~", {0, 65}},
        {"xterm", "\x1b[19~", {0, 66}},
        {"xterm", "\x1b[20~", {0, 67}},
        {"xterm", "\x1b[21~", {0, 68}},
        {"xterm", "\x1b[23~", {0, 133}},
        {"xterm", "\x1b[24~", {0, 134}},
        {"xterm", "\x1b[A", {0, 72}},
        {"xterm", "\x1b[B", {0, 80}},
        {"xterm", "\x1b[D", {0, 75}},
        {"xterm", "\x1b[C", {0, 77}},
        {"xterm",
         "\x1bO"
         "A",
         {0, 72}},
        {"xterm", "\x1b[H", {0, 71}},
        {"xterm", "\x1b[F", {0, 79}},
        {"xterm",
         "\x1bO"
         "F",
         {0, 79}},
        {"xterm", "\x1b[5~", {0, 73}},
        {"xterm", "\x1b[6~", {0, 81}},
        {"xterm", "\x1b[2~", {0, 82}},
        {"xterm", "\x1b[3~", {0, 83}},
        {"xterm", "\x1b[1;5H", {0, 119}},
        {"xterm", "\x1b[1;5F", {0, 117}},
        {"xterm", "\x1b[Z", {0, 15}},
        {"xterm", "\x1b[1;3A", {0, 72}, true},
        {"xterm", "\x1b[1;3B", {0, 80}, true},
        {"xterm", "\x1b[1;3H", {0, 71}, true},
        {"xterm", "\x1b[5;3~", {0, 73}, true},
        {"xterm", "\x1b[1;2A", {0, 72}},
        {"xterm", "\x1b[1;5D", {0, 115}},
        {"xterm", "\x1b[1;5C", {0, 116}},
        {"xterm", "\x1b[1;2P", {0, 84}},
        {"xterm", "\x1b[15;5~", {0, 98}},
        {"xterm", "\x1b[1;3P", {0, 104}, true},
        {"xterm", "\x1bO2P", {0, 84}},
        {"xterm", "\x7f", {8}},
        {"xterm", "\x08", {8}},
        {"xterm", "\r", {13}},
        {"xterm", "\t", {9}},
        {"xterm", "\x1b", {27}},
        {"xterm", "\x1bx", {0, 45}, true},
        {"xterm",
         "\x1b"
         "A",
         {0, 30},
         true},
        {"xterm",
         "\x1b"
         "5",
         {0, 124},
         true},
        {"xterm", "\x1b\x7f", {0, 14}, true},
        {"xterm", "\x1b\r", {0, 28}, true},
        {"xterm", "abc 1~", {'a', 'b', 'c', ' ', '1', '~'}},
        {"xterm", "\x01\x1a", {1, 26}},
        {"xterm", std::string_view("\0", 1), {0, 3}},
        {"vt220", "\x1b[11~", {0, 59}},
        {"vt220", "\x1b[12~", {0, 60}},
        {"vt220", "\x1b[13~", {0, 61}},
        {"vt220", "\x1b[14~", {0, 62}},
        {"vt220", "\x1b[1~", {0, 71}},
        {"vt220", "\x1b[4~", {0, 79}},
    });
}

TEST(KeyDecoder, RxvtLinuxConsoleAndTmux) {
    run({
        {"rxvt", "\x1b[7~", {0, 71}},
        {"rxvt", "\x1b[8~", {0, 79}},
        {"rxvt", "\x1b[11^", {0, 94}},
        {"rxvt", "\x1b[2$", {0, 82}},
        {"rxvt", "\x1b[7^", {0, 119}},
        {"rxvt", "\x1b[8^", {0, 117}},
        {"rxvt", "\x1b\x1b[A", {0, 72}, true},
        {"rxvt", "\x1b\x1b[B", {0, 80}, true},
        {"rxvt", "\x1b[a", {0, 72}},
        {"rxvt", "\x1bOa", {0, 141}},
        {"rxvt", "\x1b[11~", {0, 59}},
        {"rxvt", "\x1b\x1b", {0, 1}, true},
        {"linux", "\x1b[[A", {0, 59}},
        {"linux", "\x1b[[B", {0, 60}},
        {"linux", "\x1b[[C", {0, 61}},
        {"linux", "\x1b[[D", {0, 62}},
        {"linux", "\x1b[[E", {0, 63}},
        {"linux", "\x1b[17~", {0, 64}},
        {"linux", "\x1b[1~", {0, 71}},
        {"linux", "\x1b[4~", {0, 79}},
        {"linux", "\x1b[G", {0, X}},
        {"tmux", "\x1bOP", {0, 59}},
        {"tmux", "\x1b[1~", {0, 71}},
        {"tmux", "\x1b[4~", {0, 79}},
        {"tmux", "\x1b[1;3A", {0, 72}, true},
        {"tmux", "\x1b\x1b[A", {0, 72}, true},
        {"tmux", "\x1b[Z", {0, 15}},
        {"tmux",
         "\x1bO"
         "A",
         {0, 72}},
        {"tmux", "\x1b[1;5H", {0, 119}},
    });
}

TEST(KeyDecoder, ModifyOtherKeysAndKittyEvents) {
    run({
        {"modifyOtherKeys", "\x1b[27;5;9~", {0, 148}},
        {"modifyOtherKeys", "\x1b[27;3;97~", {0, 30}, true},
        {"modifyOtherKeys", "\x1b[27;2;13~", {13}},
        {"modifyOtherKeys", "\x1b[27;5;13~", {10}},
        {"modifyOtherKeys", "\x1b[27;5;99~", {3}},
        {"modifyOtherKeys", "\x1b[27;2;65~", {'A'}},
        {"formatOtherKeys", "\x1b[97;3u", {0, 30}, true},
        {"kitty", "\x1b[97;;97u", {'a'}},
        {"kitty", "\x1b[97;2;65u", {'A'}},
        {"kitty", "\x1b[97;65;65u", {'A'}},  // Caps Lock on: the text is a capital
        {"kitty", "\x1b[97u", {'a'}},
        {"kitty", "\x1b[13u", {13}},
        {"kitty", "\x1b[27u", {27}},
        {"kitty", "\x1b[127u", {8}},
        {"kitty", "\x1b[9u", {9}},
        {"kitty", "\x1b[9;2u", {0, 15}},
        {"kitty", "\x1b[P", {0, 59}},
        {"kitty", "\x1b[13~", {0, 61}},
        {"kitty", "\x1b[1;3A", {0, 72}, true},
        {"kitty", "\x1b[1;67A", {0, 72}, true},  // Alt with Caps Lock on
        {"kitty", "\x1b[120;3u", {0, 45}, true},
        {"kitty", "\x1b[57399;129;48u", {'0'}},
        {"kitty", "\x1b[57399u", {0, 82}},
        {"kitty", "\x1b[57414u", {13}},
        {"kitty", "\x1b[57419u", {0, 72}},
        {"kitty", "\x1b[233;;233u", {0x82}},
        {"kitty", "\x1b[8364;;8364u", {0, X}},
        {"kitty", "\x1b[57376u", {0, X}},  // F13
        {"kitty", "\x1b[57441;2u", {}},    // Shift pressed alone: no key
        {"kitty", "\x1b[97;1:3u", {}},     // a release
    });
}

TEST(KeyDecoder, KittyEventsCarryTheLocksWhenReportingIsOn) {
    auto d = decode("\x1b[57358;65u", true);
    ASSERT_EQ(d.events.size(), 1u);
    EXPECT_EQ(d.events[0].kind, KeyEvent::Kind::LockState);
    EXPECT_EQ(d.events[0].locks, shift::caps_lock);

    d = decode("\x1b[97;193;97u\x1b[A", true);  // Caps and Num Lock on, then both off
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].locks, shift::caps_lock | shift::num_lock);
    EXPECT_EQ(d.events[1].locks, 0);

    d = decode("\x1b[97;193;97u", false);  // not asked for: no lock state
    EXPECT_EQ(d.events.at(0).locks, -1);
}

TEST(KeyDecoder, TerminalAnswersAreNotKeys) {
    const auto d = decode("\x1b[?25u\x1b[?62;22c\x1b[>1;4000;29c");
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].kind, KeyEvent::Kind::KeyboardFlags);
    EXPECT_EQ(d.events[0].flags, 25);
    EXPECT_EQ(d.events[1].kind, KeyEvent::Kind::DeviceAttributes);
    EXPECT_TRUE(d.bytes.empty());
}

TEST(KeyDecoder, TextBecomesCodePage437OrAnUnregisteredKey) {
    run({
        {"utf-8", "\xc3\xa9", {0x82}},          // é
        {"utf-8", "\xe2\x95\x94", {0xC9}},      // ╔
        {"utf-8", "\xc3\x9f", {0xE1}},          // ß
        {"utf-8", "\xe2\x82\xac", {0, X}},      // € has no byte
        {"utf-8", "\xe2\x86\x90", {0, X}},      // ← would be the byte of Esc
        {"utf-8", "\xe2\x99\xaa", {0, X}},      // ♪ would be the byte of Enter
        {"utf-8", "\xf0\x9f\x98\x80", {0, X}},  // an emoji
        {"broken",
         "\xc3"
         "a",
         {0, X, 'a'}},  // a lead byte without its continuation
        {"broken", "\xff\x80", {0, X, 0, X}},
        {"broken", "\xe0\x80\x80", {0, X}},  // overlong
        {"broken", "\x1b[99~", {0, X}},
        {"broken", "\x1b[1;5\x03", {0, X, 3}},     // a control byte breaks the sequence
        {"broken", "\x1b[", {0, 26}, true},        // Alt+[ typed
        {"broken", "\x1bO", {0, 24}, true},        // Alt+O typed
        {"broken", "\x1b\xc3\xa9", {0, X}, true},  // Alt+é
    });
}

TEST(KeyDecoder, ALoneEscIsToldFromASequenceByTheDelay) {
    KeyDecoder decoder(Millis(25));
    std::vector<KeyEvent> events;
    decoder.feed(0x1b, Millis(500), events);
    decoder.idle(Millis(20), events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(decoder.pending());
    decoder.idle(Millis(26), events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes[0], 27);
    EXPECT_FALSE(decoder.pending());

    // Esc, then "[A" late: Esc and then two typed characters.
    events.clear();
    decoder.feed(0x1b, Millis(500), events);
    decoder.feed('[', Millis(30), events);
    decoder.feed('A', Millis(0), events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].bytes[0], 27);
    EXPECT_EQ(events[1].bytes[0], '[');
    EXPECT_EQ(events[2].bytes[0], 'A');

    // Esc and x within the delay: Alt+X.
    events.clear();
    decoder.feed(0x1b, Millis(500), events);
    decoder.feed('x', Millis(10), events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes[1], 45);

    // A longer delay set by the user.
    KeyDecoder slow(Millis(100));
    events.clear();
    slow.feed(0x1b, Millis(500), events);
    slow.feed('[', Millis(60), events);
    slow.feed('B', Millis(0), events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes[1], 80);
}

TEST(KeyDecoder, RandomStreamsGiveOnlyValidPcKeysAndAlwaysSettle) {
    std::mt19937 random(2024);
    const std::string alphabet =
        "\x1b\x1b\x1b[[[OO0123456789;;;:?<>~^$@uABCDEFHPQRSZacdjM \x7f\x03\r\t\xc3\xa9\xe2\x95\xff";
    std::size_t keys = 0;
    for (int round = 0; round < 3000; ++round) {
        KeyDecoder decoder(Millis(25));
        decoder.set_lock_reporting(round % 2 == 0);
        std::vector<KeyEvent> events;
        const int length = 1 + static_cast<int>(random() % 48);
        for (int i = 0; i < length; ++i) {
            const auto byte = random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                                                : static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
            decoder.feed(byte, Millis(random() % 8 == 0 ? random() % 60 : 0), events);
        }
        decoder.idle(Millis(100), events);
        ASSERT_FALSE(decoder.pending()) << "round " << round;
        for (const auto& e : events) {
            ASSERT_TRUE(is_valid_pc_key(e)) << "round " << round;
            keys += e.kind == KeyEvent::Kind::Key;
        }
        ASSERT_LE(events.size(), static_cast<std::size_t>(length)) << "round " << round;
    }
    EXPECT_GT(keys, 3000u);
}

TEST(KeyDecoder, EightBitTerminals) {
    KeyDecoder decoder(Millis(25), InputEncoding::eight_bit);
    std::vector<KeyEvent> events;
    for (const char c : std::string_view("\x9b"
                                         "1;3A"
                                         "\xe9"
                                         "\x8fP"))
        decoder.feed(static_cast<std::uint8_t>(c), Millis(0), events);
    decoder.idle(Millis(100), events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], extended_key(72, shift::alt));  // Alt+Up
    EXPECT_EQ(events[1].bytes[0], 0x82);                 // é in ISO 8859-1, é in code page 437
    EXPECT_EQ(events[2].bytes[1], 59);                   // F1
}
