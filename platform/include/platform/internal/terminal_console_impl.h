// The terminal console behind open_terminal_console, with the seams that the
// tests and benchmarks use: it can run on any pair of file descriptors (a
// pseudo-terminal, a pipe, /dev/null) without raw mode or the process guard.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/internal/cell_grid.h"
#include "platform/internal/terminal_renderer.h"
#include "platform/key_decoder.h"

namespace txdesk::platform {

// The PC screen for a terminal of this size: 25 x 80 when it has room, 24 x 80
// on a terminal of exactly 24 rows, otherwise the terminal's own size.
ScreenSize pc_screen_size(int terminal_rows, int terminal_columns);
// TXDESK_SCREEN as ROWSxCOLS (1-255 each); nothing when it is not that.
std::optional<ScreenSize> parse_screen_setting(std::string_view text);
// TXDESK_ESCDELAY in milliseconds (0-1000); nothing when it is not that.
std::optional<std::chrono::milliseconds> parse_escape_delay(std::string_view text);

struct TerminalSetup {
    int input_fd = 0;
    int output_fd = 1;
    int terminal_rows = 0;  // 0: ask the output terminal (TIOCGWINSZ), else 25 x 80
    int terminal_columns = 0;
    std::optional<ScreenSize> screen;  // TXDESK_SCREEN
    TerminalStyle style;
    std::chrono::milliseconds escape_delay{25};
    InputEncoding input_encoding = InputEncoding::utf8;
    bool raw_mode = false;         // put the input terminal in raw mode, and restore it at the end
    bool probe_keyboard = false;   // ask for the kitty keyboard protocol
    bool keyboard_leds = false;    // read the locks with KDGETLED (Linux virtual console)
    bool guard = false;            // engage the process-wide terminal guard
    bool ctrl_c_ends_run = false;  // the byte 0x03 ends the run as SIGINT (with the guard engaged)
};

// What the keyboard sends under a locale (LC_ALL, LC_CTYPE or LANG, the first
// that is set): one byte per character only when the locale names a codeset
// that is not UTF-8 ("de_DE.ISO-8859-1"); UTF-8 for a UTF-8 codeset and for a
// locale without one ("C", "POSIX"), as terminals send today.
InputEncoding input_encoding_of_locale(std::string_view locale);

// Takes the settings from the environment into `setup`: TXDESK_SCREEN,
// TXDESK_ESCDELAY (unset or empty: the defaults), TERM, COLORTERM and the
// locale. False, with a message for the user, when a setting is not in its form.
bool apply_environment(TerminalSetup& setup, std::string& error);

// The grid is the shadow of the PC screen ("video memory"): every write goes
// there, every read is served from it, and flush sends what differs.
class TerminalConsole final : public GridConsole {
public:
    // Throws std::runtime_error when it cannot set up the terminal.
    explicit TerminalConsole(TerminalSetup setup);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // What SIGWINCH does: the next wait or flush takes the new size and repaints.
    void terminal_resized();
    // Every byte sent to the terminal so far.
    std::size_t bytes_written() const { return bytes_written_; }
    bool keyboard_protocol() const { return keyboard_protocol_; }
    // What is written on the way out.
    const std::string& restore_text() const { return restore_text_; }

    std::uint8_t read_key_byte() override;
    bool key_waiting() override;
    std::uint8_t shift_state() override;
    void beep() override { ++bells_; }
    void flush() override;
    void suspend() override;
    void resume() override;
    bool hold_output(std::string_view prompt, bool always) override;

private:
    struct QueuedKey {
        std::array<std::uint8_t, 2> bytes;
        std::uint8_t length;
        std::uint8_t read;
        std::uint8_t modifiers;
    };

    // Waits up to `timeout` (-1: until something comes) for input or a
    // resize, and decodes what came. True when the terminal had something to say.
    bool pump(int timeout_ms);
    void take_events();
    void take_terminal();
    void enter_raw_mode();
    void leave_terminal();
    void probe_keyboard_protocol();
    void send(std::string_view bytes);
    void update_restore_text();
    void handle_resize();
    // Where the terminal's cursor stands (a cursor position report), or
    // nothing when the terminal does not answer in time.
    std::optional<Position> query_cursor();

    TerminalSetup setup_;
    int bells_ = 0;
    TerminalRenderer renderer_;
    std::string out_;
    std::size_t bytes_written_ = 0;

    KeyDecoder decoder_;
    std::vector<KeyEvent> events_;
    std::deque<QueuedKey> keys_;
    std::chrono::steady_clock::time_point last_byte_{};
    std::uint8_t protocol_locks_ = 0;
    bool leds_ = false;
    bool keyboard_protocol_ = false;
    bool saw_flags_answer_ = false;
    bool saw_attributes_answer_ = false;

    bool raw_ = false;
    bool guarded_ = false;
    termios saved_modes_{};
    int wake_pipe_[2] = {-1, -1};
    std::string restore_text_;
    std::optional<Position> handed_over_at_;  // the cursor when a child got the terminal
};

// The position in a cursor position report (ESC [ row ; column R, counted
// from 1) at the end of `answer`, counted from 0.
std::optional<Position> parse_cursor_report(std::string_view answer);

}  // namespace txdesk::platform
