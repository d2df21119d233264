// The terminal console's output, fed to libvterm, must show exactly the
// console's shadow: every cell's glyph and colours, the cursor, the bell.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "platform/internal/terminal_console_impl.h"
#include "vterm_screen.h"

using namespace txdesk::platform;
using txdesk::testing::VtermScreen;

namespace {

// A console writing into a memory file and reading keys from a pipe.
struct Rig {
    int output = ::memfd_create("terminal-output", 0);
    int keys[2] = {-1, -1};
    off_t read_at = 0;
    std::unique_ptr<TerminalConsole> console;

    explicit Rig(TerminalSetup setup = {}, int rows = 25, int columns = 80) {
        EXPECT_EQ(::pipe(keys), 0);
        setup.input_fd = keys[0];
        setup.output_fd = output;
        setup.terminal_rows = rows;
        setup.terminal_columns = columns;
        console = std::make_unique<TerminalConsole>(setup);
    }
    ~Rig() {
        console.reset();
        ::close(output);
        ::close(keys[0]);
        ::close(keys[1]);
    }
    // What the console has written since the last call, or since `from`.
    std::string output_since(std::optional<off_t> from = std::nullopt) {
        if (from) read_at = *from;
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::pread(output, buffer, sizeof buffer, read_at)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            read_at += n;
        }
        return bytes;
    }
    void type(std::string_view bytes) {
        ASSERT_EQ(::write(keys[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

::testing::AssertionResult terminal_shows_shadow(const VtermScreen& vt, const Console& console, bool truecolor) {
    const ScreenSize size = console.screen_size();
    int wrong = 0;
    std::string report;
    for (int row = 0; row < size.rows(); ++row) {
        for (int column = 0; column < size.columns(); ++column) {
            Cell cell;
            console.read_cells({row, column}, std::span(&cell, 1));
            const auto want = VtermScreen::expected(cell, truecolor);
            const auto got = vt.cell(row, column);
            if (got.glyph != want.glyph || got.foreground != want.foreground || got.background != want.background ||
                got.rgb_foreground != want.rgb_foreground || got.rgb_background != want.rgb_background ||
                got.blink != want.blink || got.underline != want.underline || got.bold) {
                if (++wrong <= 5) {
                    report += "cell " + std::to_string(row) + "," + std::to_string(column) + " byte " +
                              std::to_string(cell.character) + " attribute " + std::to_string(cell.attribute) +
                              " flags " + std::to_string(cell.flags) + ": glyph " + std::to_string(got.glyph) + " fg " +
                              std::to_string(got.foreground) + " bg " + std::to_string(got.background) + " underline " +
                              std::to_string(got.underline) + "\n";
                }
            }
        }
    }
    if (wrong) return ::testing::AssertionFailure() << wrong << " cells differ\n" << report;
    return ::testing::AssertionSuccess();
}

std::vector<Cell> random_cells(std::mt19937& random, std::size_t count) {
    std::vector<Cell> cells(count);
    for (auto& cell : cells) {
        cell.character = static_cast<std::uint8_t>(random() & 0xFF);
        cell.attribute = static_cast<std::uint8_t>(random() & 0xFF);
        cell.flags = random() % 6 == 0 ? cell_flag::underline : 0;
    }
    return cells;
}

}  // namespace

class TerminalPicture : public ::testing::TestWithParam<bool> {};

TEST_P(TerminalPicture, EveryCellCursorAndBellReachTheTerminalAsTheShadowHasThem) {
    const bool truecolor = GetParam();
    TerminalSetup setup;
    setup.style.truecolor = truecolor;
    Rig rig(setup);
    VtermScreen vt(25, 80);
    auto& console = *rig.console;
    std::mt19937 random(437);

    // All 256 bytes in every attribute, then random changes of random runs.
    std::vector<Cell> all(2000);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = Cell{static_cast<std::uint8_t>(i & 0xFF), static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF)};
    console.write_cells({0, 0}, all);
    console.set_cursor({3, 17});
    console.set_cursor_shape({0, 7});
    console.beep();
    console.flush();
    const auto painted = rig.output_since();
    // Of the control codes only the console's own ESC, CR, LF and BEL appear, and no DEL.
    for (const char c : painted) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte >= 0x20 || byte == 0x1B || byte == '\r' || byte == '\n' || byte == '\a') << int(byte);
        ASSERT_NE(byte, 0x7F);
    }
    EXPECT_EQ(std::count(painted.begin(), painted.end(), '\a'), 1);
    vt.feed(painted);
    EXPECT_TRUE(terminal_shows_shadow(vt, console, truecolor));
    EXPECT_EQ(vt.cursor(), (Position{3, 17}));
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_EQ(vt.bells(), 1);

    for (int round = 0; round < 50; ++round) {
        const int start = static_cast<int>(random() % 2000);
        const auto run = random_cells(random, random() % 120);
        switch (round % 5) {
            case 0:
                console.write_cells({start / 80, start % 80}, run);
                break;
            case 1: {
                std::vector<std::uint8_t> bytes;
                for (const auto& c : run) bytes.push_back(c.character);
                console.write_characters({start / 80, start % 80}, bytes);
                break;
            }
            case 2: {
                std::vector<std::uint8_t> bytes;
                for (const auto& c : run) bytes.push_back(c.attribute);
                console.write_attributes({start / 80, start % 80}, bytes);
                break;
            }
            case 3:
                console.write_blanks({start / 80, start % 80}, run.size());
                break;
            case 4:
                console.set_underline({start / 80, start % 80}, run.size(), round % 2 == 0);
                break;
        }
        const Position cursor{static_cast<int>(random() % 27), static_cast<int>(random() % 82)};
        console.set_cursor(cursor);
        console.set_cursor_shape(round % 3 ? CursorShape{6, 7} : CursorShape{0, 7});
        console.flush();
        vt.feed(rig.output_since());
        ASSERT_TRUE(terminal_shows_shadow(vt, console, truecolor)) << "round " << round;
        const bool on_screen = cursor.row < 25 && cursor.column < 80;
        ASSERT_EQ(vt.cursor_visible(), on_screen) << "round " << round;
        if (on_screen) {
            ASSERT_EQ(vt.cursor(), cursor) << "round " << round;
        }
        ASSERT_EQ(vt.cursor_shape(), round % 3 ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK);
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, TerminalPicture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Truecolor" : "SixteenColours"; });

TEST(TerminalConsole, TheSamePictureTwiceWritesNothingAndAChangeWritesLittle) {
    Rig rig;
    auto& console = *rig.console;
    std::vector<Cell> frame(2000, Cell{0xCD, 0x1F});
    console.write_cells({0, 0}, frame);
    console.set_cursor({10, 10});
    console.flush();
    const auto first = rig.output_since();
    EXPECT_GT(first.size(), 2000u);
    console.write_cells({0, 0}, frame);  // the same cells again
    console.set_cursor({10, 10});
    console.flush();
    EXPECT_EQ(rig.output_since(), "");

    const std::uint8_t text[] = {'O', 'K'};
    console.write_characters({5, 40}, text);
    console.flush();
    // One cursor move, two glyphs, the cursor's way back.
    EXPECT_EQ(rig.output_since(), "\x1b[6;41HOK\x1b[11;11H");
}

TEST(TerminalConsole, AnUnderlinedRunIsSgr4AndEndsWith24) {
    Rig rig;
    auto& console = *rig.console;
    const std::uint8_t name[] = {'N', 'A', 'M', 'E'};
    console.write_characters({2, 10}, name);
    console.set_cursor({0, 0});
    console.flush();
    rig.output_since();

    console.set_underline({2, 9}, 6, true);  // a field with a blank either side of its text
    console.flush();
    EXPECT_EQ(rig.output_since(), "\x1b[3;10H\x1b[4m NAME \x1b[H");
    console.set_underline({2, 12}, 1, false);
    console.flush();
    EXPECT_EQ(rig.output_since(), "\x1b[3;13H\x1b[24mM\x1b[H");

    // Characters and attributes written later keep the underline; a whole cell written clears it.
    const std::uint8_t other[] = {'n'};
    console.write_characters({2, 10}, other);
    const std::uint8_t red[] = {0x0C};
    console.write_attributes({2, 11}, red);
    const Cell plain[] = {Cell{'E', 0x07}};
    console.write_cells({2, 13}, plain);
    std::vector<Cell> row(80);
    console.read_cells({2, 0}, row);
    std::string flags;
    for (const auto& cell : row) flags += (cell.flags & cell_flag::underline) ? '_' : '.';
    EXPECT_EQ(flags.substr(8, 8), ".___.._.");

    console.flush();
    VtermScreen vt(25, 80);
    vt.feed(rig.output_since(0));
    EXPECT_TRUE(terminal_shows_shadow(vt, console, false));
}

TEST(TerminalConsole, AResizeRepaintsEverythingFromTheShadow) {
    Rig rig;
    VtermScreen vt(25, 80);
    auto& console = *rig.console;
    std::mt19937 random(25);
    const auto cells = random_cells(random, 2000);
    console.write_cells({0, 0}, cells);
    console.flush();
    vt.feed(rig.output_since());
    ASSERT_TRUE(terminal_shows_shadow(vt, console, false));

    vt.wipe();  // what the terminal showed is gone
    console.terminal_resized();
    EXPECT_FALSE(console.key_waiting());
    vt.feed(rig.output_since());
    EXPECT_TRUE(terminal_shows_shadow(vt, console, false));
}

TEST(TerminalConsole, APictureLargerThanTheTerminalIsCutNotWrapped) {
    TerminalSetup setup;
    setup.screen = ScreenSize{24, 79};
    Rig rig(setup, 20, 60);
    VtermScreen vt(20, 60);
    std::vector<Cell> cells(2000, Cell{'#', 0x4E});
    rig.console->write_cells({0, 0}, cells);
    rig.console->set_cursor({22, 5});
    rig.console->flush();
    vt.feed(rig.output_since());
    for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 60; ++column) ASSERT_EQ(vt.cell(row, column).glyph, U'#') << row << "," << column;
    EXPECT_FALSE(vt.cursor_visible());
}

TEST(TerminalConsole, TheLinuxConsoleGetsItsOwnCursorShapes) {
    TerminalSetup setup;
    setup.style.linux_console = true;
    Rig rig(setup);
    rig.console->set_cursor_shape({0, 7});
    rig.console->flush();
    EXPECT_NE(rig.output_since().find("\x1b[?8c"), std::string::npos);
    rig.console->set_cursor_shape({6, 7});
    rig.console->flush();
    EXPECT_NE(rig.output_since().find("\x1b[?2c"), std::string::npos);
}

TEST(TerminalConsole, TheWayOutLeavesTheDefaultCursorBelowThePicture) {
    Rig rig;
    VtermScreen vt(30, 80);
    rig.console->set_cursor_shape({0, 7});
    rig.console->set_cursor({50, 0});  // hidden
    rig.console->flush();
    rig.console.reset();
    const auto bytes = rig.output_since();
    vt.feed(bytes);
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor(), (Position{25, 0}));
    EXPECT_NE(bytes.find("\x1b[0 q"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[0m"), std::string::npos);
}

TEST(TerminalConsole, KeysArriveAsPcBytesWithTheAltBitOfTheKeyThatWaits) {
    Rig rig;
    auto& console = *rig.console;
    rig.type(
        "\x1b[1;3A"
        "a\x1b[15~");  // Alt+Up, a, F5
    ASSERT_TRUE(console.key_waiting());
    EXPECT_EQ(console.shift_state() & shift::alt, shift::alt);
    EXPECT_EQ(console.read_key_byte(), 0);
    EXPECT_EQ(console.shift_state() & shift::alt, shift::alt);  // the Up's scan code still waits
    EXPECT_EQ(console.read_key_byte(), 72);
    EXPECT_EQ(console.shift_state() & shift::alt, 0);
    EXPECT_EQ(console.read_key_byte(), 'a');
    EXPECT_EQ(console.read_key_byte(), 0);
    EXPECT_EQ(console.read_key_byte(), 63);
    EXPECT_FALSE(console.key_waiting());
}

TEST(TerminalConsole, ALoneEscIsAKeyOnceTheDelayHasPassed) {
    TerminalSetup setup;
    setup.escape_delay = std::chrono::milliseconds(10);
    Rig rig(setup);
    rig.type("\x1b");
    EXPECT_EQ(rig.console->read_key_byte(), 27);  // does not wait for more bytes for ever
}

TEST(TerminalConsole, AKeyWaitFlushesWhatWasDrawn) {
    Rig rig;
    const std::uint8_t text[] = {'H', 'i'};
    rig.console->write_characters({0, 0}, text);
    EXPECT_FALSE(rig.console->key_waiting());
    EXPECT_NE(rig.output_since().find("Hi"), std::string::npos);
}

TEST(TerminalConsole, TheKittyProtocolIsUsedOnlyWhenItsAnswerComesFirst) {
    struct Case {
        const char* answers;
        bool protocol;
    };
    const Case cases[] = {
        {"\x1b[?0u\x1b[?62;22c", true},
        {"\x1b[?62;22c\x1b[?0u", false},  // the attributes answer came first
        {"\x1b[?1;2c", false},
        {"", false},  // no answer at all: given up after about 100 ms
    };
    for (const auto& c : cases) {
        TerminalSetup setup;
        setup.probe_keyboard = true;
        std::string output;
        {
            int keys[2];
            ASSERT_EQ(::pipe(keys), 0);
            const int out = ::memfd_create("out", 0);
            ASSERT_EQ(::write(keys[1], c.answers, std::strlen(c.answers)), ssize_t(std::strlen(c.answers)));
            setup.input_fd = keys[0];
            setup.output_fd = out;
            setup.terminal_rows = 25;
            setup.terminal_columns = 80;
            const auto start = std::chrono::steady_clock::now();
            {
                TerminalConsole console(setup);
                // The wait for answers gives up (after about 100 ms) rather than hanging.
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
                EXPECT_EQ(console.keyboard_protocol(), c.protocol) << c.answers;
                if (c.protocol) {
                    // Caps Lock pressed: an event with no key, and the state changes at once.
                    const char caps[] = "\x1b[57358;65u";
                    ASSERT_EQ(::write(keys[1], caps, sizeof caps - 1), ssize_t(sizeof caps - 1));
                    EXPECT_FALSE(console.key_waiting());
                    EXPECT_EQ(console.shift_state(), shift::caps_lock);
                    const char a[] = "\x1b[97;129;97u";  // 'a' with Num Lock on and Caps Lock off
                    ASSERT_EQ(::write(keys[1], a, sizeof a - 1), ssize_t(sizeof a - 1));
                    EXPECT_TRUE(console.key_waiting());
                    EXPECT_EQ(console.shift_state(), shift::num_lock);
                    EXPECT_EQ(console.read_key_byte(), 'a');
                }
            }
            char buffer[8192];
            const ssize_t n = ::pread(out, buffer, sizeof buffer, 0);
            output.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            ::close(out);
            ::close(keys[0]);
            ::close(keys[1]);
        }
        EXPECT_EQ(output.rfind("\x1b[?u\x1b[c", 0), 0u) << "the query comes first";
        EXPECT_EQ(output.find("\x1b[>25u") != std::string::npos, c.protocol) << c.answers;
        EXPECT_EQ(output.find("\x1b[<u") != std::string::npos, c.protocol) << c.answers;
    }
}

TEST(TerminalConsole, ScreenSizeFollowsTheTerminal) {
    struct Case {
        int rows, columns;
        ScreenSize pc;
    };
    const Case cases[] = {
        {25, 80, {24, 79}}, {50, 132, {24, 79}}, {24, 80, {23, 79}}, {24, 100, {23, 79}},
        {24, 70, {23, 69}}, {23, 80, {22, 79}},  {30, 79, {29, 78}},
    };
    for (const auto& c : cases) EXPECT_EQ(pc_screen_size(c.rows, c.columns), c.pc) << c.rows << "x" << c.columns;

    EXPECT_EQ(parse_screen_setting("43x80"), (ScreenSize{42, 79}));
    EXPECT_EQ(parse_screen_setting("24X80"), (ScreenSize{23, 79}));
    for (const char* bad : {"", "43", "x80", "43x", "0x80", "43x80x", "-1x80", "300x80", "4 3x80"})
        EXPECT_EQ(parse_screen_setting(bad), std::nullopt) << bad;
}

TEST(TerminalConsole, OnlyALocaleWithAnotherCodesetThanUtf8MakesTheKeyboardEightBit) {
    const struct {
        const char* locale;
        InputEncoding encoding;
    } cases[] = {
        {"en_US.UTF-8", InputEncoding::utf8},
        {"C.utf8", InputEncoding::utf8},
        {"de_DE.utf-8@euro", InputEncoding::utf8},
        {"C", InputEncoding::utf8},
        {"POSIX", InputEncoding::utf8},
        {"de_DE.ISO-8859-1", InputEncoding::eight_bit},
        {"fr_FR.ISO8859-15@euro", InputEncoding::eight_bit},
    };
    for (const auto& c : cases) EXPECT_EQ(input_encoding_of_locale(c.locale), c.encoding) << c.locale;

    // LC_ALL before LC_CTYPE before LANG, and the console's keys follow it.
    const char* lang = std::getenv("LANG");
    const std::string saved_lang = lang ? lang : "";
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_CTYPE", "de_DE.ISO-8859-1", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    TerminalSetup setup;
    std::string error;
    ASSERT_TRUE(apply_environment(setup, error));
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    if (lang) {
        ::setenv("LANG", saved_lang.c_str(), 1);
    } else {
        ::unsetenv("LANG");
    }
    EXPECT_EQ(setup.input_encoding, InputEncoding::eight_bit);
    Rig rig(setup);
    rig.type(
        "\x9b"
        "1;3B");
    ASSERT_TRUE(rig.console->key_waiting());
    EXPECT_EQ(rig.console->shift_state() & shift::alt, shift::alt);
    EXPECT_EQ(rig.console->read_key_byte(), 0);
    EXPECT_EQ(rig.console->read_key_byte(), 80);
}

// The settings as the programs take them from the environment: a value not in
// its form stops the program with a message, never is taken silently.
TEST(TerminalConsole, SettingsInTheWrongFormAreRefusedWithAMessage) {
    struct Case {
        const char* screen;
        const char* delay;
        bool accepted;
        int delay_ms;  // when accepted
        const char* message;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, 25, ""},
        {"", "", true, 25, ""},
        {nullptr, "0", true, 0, ""},
        {nullptr, "1000", true, 1000, ""},
        {"43x80", "60", true, 60, ""},
        {nullptr, "abc", false, 0, "TXDESK_ESCDELAY must be a number of milliseconds from 0 to 1000"},
        {nullptr, "-1", false, 0, "TXDESK_ESCDELAY"},
        {nullptr, "5000", false, 0, "TXDESK_ESCDELAY"},
        {nullptr, "25ms", false, 0, "TXDESK_ESCDELAY"},
        {"43", "25", false, 0, "TXDESK_SCREEN must be ROWSxCOLS"},
    };
    auto set = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    for (const auto& c : cases) {
        set("TXDESK_SCREEN", c.screen);
        set("TXDESK_ESCDELAY", c.delay);
        TerminalSetup setup;
        std::string error;
        const bool accepted = apply_environment(setup, error);
        const std::string name = std::string(c.screen ? c.screen : "unset") + " / " + (c.delay ? c.delay : "unset");
        EXPECT_EQ(accepted, c.accepted) << name;
        if (accepted) {
            EXPECT_EQ(setup.escape_delay, std::chrono::milliseconds(c.delay_ms)) << name;
            EXPECT_EQ(error, "") << name;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << name << ": " << error;
        }
    }
    ::unsetenv("TXDESK_SCREEN");
    ::unsetenv("TXDESK_ESCDELAY");
}

TEST(TerminalConsole, SuspendGivesTheTerminalAwayAndResumeRepaintsEverything) {
    Rig rig;
    VtermScreen vt(25, 80);
    auto& console = *rig.console;
    std::mt19937 random(8);
    console.write_cells({0, 0}, random_cells(random, 2000));
    console.set_cursor({4, 4});
    console.flush();
    vt.feed(rig.output_since());

    console.suspend();
    EXPECT_EQ(rig.output_since(), console.restore_text());
    vt.wipe();  // a child process draws over the picture
    vt.feed("child output\r\n\x1b[31mred");
    console.resume();
    vt.feed(rig.output_since());
    EXPECT_TRUE(terminal_shows_shadow(vt, console, false));
    EXPECT_EQ(vt.cursor(), (Position{4, 4}));
    EXPECT_TRUE(vt.cursor_visible());
}
