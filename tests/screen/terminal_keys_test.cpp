// The screen handler on the terminal console, keys typed into a
// pseudo-terminal: Alt+Up and Alt+Down as a real terminal sends them, which
// come with the key's own bytes and so are known only once the key is waiting.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/internal/terminal_console_impl.h"
#include "screen/kwscreen.h"
#include "screen/screen_control.h"

using namespace txdesk;
using namespace txdesk::screen;

namespace {

constexpr std::string_view xterm_alt_up = "\x1b[1;3A", xterm_alt_down = "\x1b[1;3B";
constexpr std::string_view rxvt_alt_up = "\x1b\x1b[A", rxvt_alt_down = "\x1b\x1b[B";
constexpr std::string_view up = "\x1b[A", down = "\x1b[B";

// KWSCREEN on a terminal console in raw mode on a pseudo-terminal: what the
// test types goes into the master side, the picture into a memory file.
struct TerminalHarness {
    int master = -1, slave = -1;
    int output = ::memfd_create("picture", 0);
    std::unique_ptr<platform::TerminalConsole> console;
    std::unique_ptr<KwScreen> screen;
    ScreenBuffers buffers;

    TerminalHarness() {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        platform::TerminalSetup setup;
        setup.input_fd = slave;
        setup.output_fd = output;
        setup.terminal_rows = 25;
        setup.terminal_columns = 80;
        setup.raw_mode = true;
        console = std::make_unique<platform::TerminalConsole>(setup);
        screen = std::make_unique<KwScreen>(*console);
        call(function::initialise, 1, 1, 1);
        buffers.screen_control().set_screen_cells(2000);
    }
    ~TerminalHarness() {
        screen.reset();
        console.reset();
        ::close(master);
        ::close(slave);
        ::close(output);
    }

    void type(std::string_view bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Types the bytes once the call has had time to take what came before
    // and to wait a few polling passes; the returned thread joins on exit.
    std::jthread type_later(std::string_view bytes) {
        return std::jthread([this, bytes] {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            type(bytes);
        });
    }
    void call(std::uint8_t function_code, std::uint16_t length, std::uint16_t screen_position,
              std::uint16_t image_position) {
        buffers.screen_control().set_request(function_code, length, screen_position, image_position);
        screen->call(buffers.control, buffers.text, buffers.attributes);
    }
    // One input call on a field holding `content`; gives the ending key code.
    std::string input(std::uint8_t function_code, std::string_view content, std::uint16_t length) {
        buffers.text.fill(' ');
        std::copy(content.begin(), content.end(), buffers.text.begin());
        call(function_code, length, 1761, 1);
        return std::string(buffers.screen_control().key_code());
    }
    std::string typed(std::size_t count) const {
        return std::string(reinterpret_cast<const char*>(buffers.text.data()), count);
    }
};

}  // namespace

// The installer's and the front end's menu loop: one-character ReadKey calls,
// each key typed just before its call, so that it comes in while the call waits.
TEST(TerminalKeys, ReadKeyInAMenuLoopGivesAltUpAndAltDown) {
    TerminalHarness h;
    const struct {
        std::string_view bytes;
        std::string_view code;
    } keys[] = {
        {xterm_alt_up, key_code::alt_up},     {up, key_code::up},     {rxvt_alt_up, key_code::alt_up},
        {xterm_alt_down, key_code::alt_down}, {down, key_code::down}, {rxvt_alt_down, key_code::alt_down},
        {"\x1b[1;3H", key_code::home},  // Alt with any other key: that key's own code
    };
    for (const auto& key : keys) {
        h.type(key.bytes);
        EXPECT_EQ(h.input(function::read_key, " ", 1), key.code) << "after " << key.bytes.substr(1);
    }
}

TEST(TerminalKeys, AKeyThatComesDuringTheWaitKeepsItsAlt) {
    TerminalHarness h;
    const auto typist = h.type_later(xterm_alt_down);
    EXPECT_EQ(h.input(function::read_key, " ", 1), key_code::alt_down);
}

// The field input functions: what was typed is kept, and the Alt key ends the call.
TEST(TerminalKeys, FieldInputEndsWithAltUpAndAltDown) {
    const struct {
        std::uint8_t function_code;
        std::string_view bytes;
        std::string_view code;
        std::string_view text;  // ScreenText afterwards: the typed line, or NumericInput's digits
    } cases[] = {
        {function::text_input, xterm_alt_down, key_code::alt_down, "AB   "},
        {function::text_input, rxvt_alt_up, key_code::alt_up, "AB   "},
        {function::text_input, down, key_code::down, "AB   "},
        {function::hidden_input, rxvt_alt_down, key_code::alt_down, "ab   "},
        {function::numeric_input, xterm_alt_up, key_code::alt_up, "000000001200000"},
    };
    for (const auto& c : cases) {
        TerminalHarness h;
        h.type(c.function_code == function::numeric_input ? "12" : "ab");
        const auto typist = h.type_later(c.bytes);
        EXPECT_EQ(h.input(c.function_code, "", 5), c.code) << c.function_code << " " << c.bytes.substr(1);
        EXPECT_EQ(h.typed(c.text.size()), c.text) << c.function_code;
    }
}
