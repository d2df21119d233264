/*
 * Drives a text screen and its keyboard over a terminal's file descriptors. On the way in, pump
 * waits for bytes, the decoder turns them into events_, and take_events moves the keys to keys_,
 * from which read_key_byte hands out single bytes. On the way out, flush has the renderer turn the
 * grid into escape sequences and sends them. The terminal's modes are saved before they are
 * changed, and restore_text_ holds what undoes the rest. Lending the terminal to a child goes in
 * the order suspend, hold_output, resume.
 */
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/internal/terminal_console_impl.h"
#include "platform/internal/terminal_guard.h"

namespace txdesk::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// The wait for a key blocks this long at most, so the screen handler's
// polling loop sees lock changes soon and costs no CPU while idle.
constexpr int key_wait_slice_ms = 50;
// The longest wait for the terminal's answers at start.
constexpr Millis answer_timeout{100};

// Goes on after partial writes and interruptions. Any other failure drops the rest without a
// report to the caller.
void write_all(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t length = bytes.size();
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {  // a terminal left non-blocking: wait until it takes more
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// The whole text must be the number: "25 ", "+25", an empty text and a value too large for int all
// fail.
bool parse_int(std::string_view text, int& value) {
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

}  // namespace

// The result holds the last row and column, counted from 0, so {24, 79} is 25 by 80. A 40x120
// terminal gets 25x80 and a 24x100 one 24x80; one that is too small in either direction is used as
// it is, so 30x70 gives {29, 69}. Sizes below 1 count as 1.
ScreenSize pc_screen_size(int terminal_rows, int terminal_columns) {
    if (terminal_rows >= 25 && terminal_columns >= 80) return {24, 79};
    if (terminal_rows == 24 && terminal_columns >= 80) return {23, 79};
    return {std::max(terminal_rows, 1) - 1, std::max(terminal_columns, 1) - 1};
}

// Turns counts into last indexes: "43x80" gives {42, 79}. In "25x80x2" the split is at the first
// x, and "80x2" is then no number.
std::optional<ScreenSize> parse_screen_setting(std::string_view text) {
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    int rows = 0, columns = 0;
    if (!parse_int(text.substr(0, x), rows) || !parse_int(text.substr(x + 1), columns)) return std::nullopt;
    if (rows < 1 || rows > 255 || columns < 1 || columns > 255) return std::nullopt;
    return ScreenSize{rows - 1, columns - 1};
}

std::optional<std::chrono::milliseconds> parse_escape_delay(std::string_view text) {
    int value = 0;
    if (!parse_int(text, value) || value < 0 || value > 1000) return std::nullopt;
    return Millis(value);
}

// "en_US.UTF-8" is compared as "utf8". "de_DE.ISO-8859-1" becomes "iso88591" and, like every other
// codeset, means eight_bit. A name without a codeset, such as "C", counts as UTF-8.
InputEncoding input_encoding_of_locale(std::string_view locale) {
    const auto dot = locale.find('.');
    if (dot == std::string_view::npos) return InputEncoding::utf8;
    std::string codeset;
    // Without an '@', find returns npos; the length is then still larger than what is left, and
    // substr takes the rest of the name.
    for (const char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1))
        if (c != '-' && c != '_') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return codeset == "utf8" ? InputEncoding::utf8 : InputEncoding::eight_bit;
}

// Unset variables leave the screen, delay and encoding in setup as they were, while the two style
// flags are set on each call. On false, error holds the message and setup may be partly changed.
bool apply_environment(TerminalSetup& setup, std::string& error) {
    auto setting = [](const char* name) -> std::optional<std::string_view> {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so an empty LC_ALL lets LC_CTYPE or LANG decide.
        if (value == nullptr || *value == '\0') return std::nullopt;
        return value;
    };
    if (const auto screen = setting("TXDESK_SCREEN")) {
        setup.screen = parse_screen_setting(*screen);
        if (!setup.screen) {
            error = "TXDESK_SCREEN must be ROWSxCOLS, for instance 25x80 (1 to 255 each).";
            return false;
        }
    }
    if (const auto delay = setting("TXDESK_ESCDELAY")) {
        const auto milliseconds = parse_escape_delay(*delay);
        if (!milliseconds) {
            error = "TXDESK_ESCDELAY must be a number of milliseconds from 0 to 1000, for instance 25.";
            return false;
        }
        setup.escape_delay = *milliseconds;
    }
    const auto term = setting("TERM");
    const auto colorterm = setting("COLORTERM");
    setup.style.linux_console = term && term->starts_with("linux");
    setup.style.truecolor = colorterm && (*colorterm == "truecolor" || *colorterm == "24bit");
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const auto locale = setting(name)) {
            setup.input_encoding = input_encoding_of_locale(*locale);
            break;
        }
    }
    return true;
}

TerminalConsole::TerminalConsole(TerminalSetup setup)
    : GridConsole({}),
      setup_(setup),
      renderer_({}, 25, 80, setup.style),
      decoder_(setup.escape_delay, setup.input_encoding) {
    // A size given in the setup wins, then the one the terminal reports, then 25 by 80. The
    // renderer built in the initializer list is only a placeholder until this size is known.
    int rows = setup_.terminal_rows, columns = setup_.terminal_columns;
    if (rows <= 0 || columns <= 0) {
        winsize ws{};
        if (::ioctl(setup_.output_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            rows = ws.ws_row;
            columns = ws.ws_col;
        } else {
            rows = 25;
            columns = 80;
        }
    }
    // A screen set by the user is taken without regard to the terminal's size; the renderer is
    // told both sizes.
    grid_.resize(setup_.screen ? *setup_.screen : pc_screen_size(rows, columns));
    renderer_ = TerminalRenderer(grid_.size(), rows, columns, setup_.style);

    // Non-blocking on both ends: pump drains the pipe until a read fails, and a write into a full
    // pipe must not block. Close-on-exec keeps it out of child programs.
    if (::pipe2(wake_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    if (setup_.keyboard_leds) {
        // The request works only on a Linux virtual console. Where it fails, shift_state relies on
        // the locks that the keyboard protocol reports.
        char leds = 0;
        leds_ = ::ioctl(setup_.input_fd, KDGETLED, &leds) == 0;
    }
    // Must come before take_terminal, which hands this text to the guard.
    update_restore_text();
    // The destructor does not run when a constructor throws, so the guard and the pipe are given
    // up here.
    try {
        take_terminal();
    } catch (...) {
        if (guarded_) terminal_guard::disengage();
        ::close(wake_pipe_[0]);
        ::close(wake_pipe_[1]);
        throw;
    }
}

// The order matters: the modes are saved first, the guard then gets them together with the restore
// text, and only after that does the terminal go raw. The probe comes last, because its answers
// end without a newline and would be held back and echoed in the usual line mode.
void TerminalConsole::take_terminal() {
    if (setup_.raw_mode) {
        if (::tcgetattr(setup_.input_fd, &saved_modes_) != 0)
            throw std::runtime_error("cannot read the terminal modes");
        if (setup_.guard) {
            guarded_ = terminal_guard::engage(setup_.input_fd, setup_.output_fd, saved_modes_, wake_pipe_[1]);
            if (!guarded_) throw std::runtime_error("the terminal is already in use by another console");
            terminal_guard::set_restore_text(restore_text_);
        }
        enter_raw_mode();
    }
    if (setup_.probe_keyboard) probe_keyboard_protocol();
}

TerminalConsole::~TerminalConsole() {
    // The last picture goes out first, since leaving the terminal moves the cursor below it.
    flush();
    leave_terminal();
    if (guarded_) terminal_guard::disengage();
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
}

// The way out: default colours, the keyboard protocol popped, the default
// cursor shown, and the cursor on a new line below the picture.
void TerminalConsole::update_restore_text() {
    restore_text_ = "\x1b[0m";
    if (keyboard_protocol_) restore_text_ += "\x1b[<u";
    restore_text_ += setup_.style.linux_console ? "\x1b[?0c" : "\x1b[0 q";
    restore_text_ += "\x1b[?25h\x1b[";
    // On a terminal shorter than the picture this is the terminal's last row, where the line feed
    // scrolls up a free line.
    restore_text_ += std::to_string(std::min(grid_.size().rows(), renderer_.terminal_rows()));
    restore_text_ += ";1H\r\n";
    if (guarded_) terminal_guard::set_restore_text(restore_text_);
}

// Starts from the saved modes rather than the current ones, so resume arrives at the same settings
// whatever a child has changed.
void TerminalConsole::enter_raw_mode() {
    termios raw = saved_modes_;
    // Without ICRNL, Enter arrives as '\r' and stays distinct from Ctrl+J; without IXON, Ctrl+S
    // and Ctrl+Q arrive as keys.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // With ISIG off, Ctrl+C raises no signal but arrives as byte 3, which take_events looks for.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    // With a minimum of one byte, a read of 0 bytes means that the terminal has closed, as pump
    // takes it.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(setup_.input_fd, TCSADRAIN, &raw) != 0) throw std::runtime_error("cannot set the terminal modes");
    raw_ = true;
    if (guarded_) terminal_guard::mark_raw();
}

void TerminalConsole::leave_terminal() {
    // The guard holds the same text and modes, so it does the whole job when engaged. Otherwise
    // the text goes out first, and TCSADRAIN waits for it before the modes change.
    if (guarded_) {
        terminal_guard::restore();
    } else {
        send(restore_text_);
        if (raw_) ::tcsetattr(setup_.input_fd, TCSADRAIN, &saved_modes_);
    }
    raw_ = false;
}

// Asks for the kitty keyboard protocol's flags and then for the primary device
// attributes, which every terminal answers. Only a terminal that answers the
// first before the second speaks the protocol.
void TerminalConsole::probe_keyboard_protocol() {
    send("\x1b[?u\x1b[c");
    const auto deadline = Clock::now() + answer_timeout;
    // Ends at the attributes answer or after 100 ms. Keys typed meanwhile go through pump into
    // keys_ and are not lost.
    while (!saw_attributes_answer_) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pump(static_cast<int>(left));
    }
    if (!saw_flags_answer_) return;
    keyboard_protocol_ = true;
    update_restore_text();  // the pop is in the restore text before the push is sent
    decoder_.set_lock_reporting(true);
    // Pushes the protocol's flags 1 + 8 + 16: unambiguous codes, all keys as escape codes, and the
    // text that belongs to them.
    send("\x1b[>25u");
}

void TerminalConsole::send(std::string_view bytes) {
    if (bytes.empty()) return;
    write_all(setup_.output_fd, bytes);
    bytes_written_ += bytes.size();
}

void TerminalConsole::flush() {
    renderer_.render(grid_.cells(), grid_.cursor(), grid_.cursor_shape(), out_);
    // At most four bells sound per flush, so ten requests give four and the other six are dropped.
    out_.append(static_cast<std::size_t>(std::min(bells_, 4)), '\a');
    bells_ = 0;
    send(out_);
    out_.clear();
}

void TerminalConsole::terminal_resized() {
    const char byte = 'w';
    // The result does not matter: if the pipe is full, a wake-up is already waiting in it.
    [[maybe_unused]] const auto n = ::write(wake_pipe_[1], &byte, 1);
}

// The grid keeps its size; only the renderer's view of the terminal changes. If the size cannot be
// read, the picture is drawn afresh. The restore text names a row that depends on the terminal's
// height, so it is rebuilt as well.
void TerminalConsole::handle_resize() {
    winsize ws{};
    if (::ioctl(setup_.output_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        renderer_.set_terminal_size(ws.ws_row, ws.ws_col);
    } else {
        renderer_.invalidate();
    }
    update_restore_text();
    flush();
}

// One round of waiting; a negative timeout waits without limit unless an unfinished sequence is
// pending.
bool TerminalConsole::pump(int timeout_ms) {
    if (decoder_.pending()) {
        // Wake up when a pending Esc becomes a key of its own.
        const auto since = std::chrono::duration_cast<Millis>(Clock::now() - last_byte_);
        // The extra millisecond is needed because idle settles only when the gap exceeds the
        // delay: with a delay of 25 ms and 10 ms gone, the wait is 16 ms.
        const auto left = std::max<long>(0, (decoder_.escape_delay() - since).count() + 1);
        timeout_ms = timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
    }
    pollfd fds[2] = {{setup_.input_fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("cannot wait for the terminal");
    bool anything = false;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        // Emptying the pipe turns several resizes in a row into one redraw.
        while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {
        }
        handle_resize();
        anything = true;
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        std::uint8_t buffer[1024];
        const ssize_t n = ::read(setup_.input_fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            // The terminal has gone: end the run as a hangup does.
            if (guarded_) {
                ::raise(SIGHUP);
                // Reached only if the raised signal did not end the process; 129 is the shell's
                // 128 plus SIGHUP's number 1.
                std::_Exit(129);
            }
            throw std::runtime_error("the terminal has closed");
        }
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            // Only the first byte of a read can follow a pause. The others came with it and get a
            // gap of 0, so ESC [ A read in one piece stays one key.
            const auto gap = i == 0 ? std::chrono::duration_cast<Millis>(now - last_byte_) : Millis(0);
            decoder_.feed(buffer[i], gap, events_);
        }
        if (n > 0) last_byte_ = now;
        anything = n > 0;
    }
    // Also runs when the wait timed out, which is how a lone Esc becomes a key.
    decoder_.idle(std::chrono::duration_cast<Millis>(Clock::now() - last_byte_), events_);
    take_events();
    return anything;
}

void TerminalConsole::take_events() {
    for (const KeyEvent& event : events_) {
        // A negative value means that the event says nothing about the locks, so the last known
        // state stays.
        if (event.locks >= 0) protocol_locks_ = static_cast<std::uint8_t>(event.locks);
        switch (event.kind) {
            case KeyEvent::Kind::Key:
                if (setup_.ctrl_c_ends_run && guarded_ && event.length == 1 && event.bytes[0] == 3) {
                    // Shows the latest picture before the run is interrupted.
                    flush();
                    terminal_guard::interrupt();
                }
                keys_.push_back({event.bytes, event.length, 0, event.modifiers});
                break;
            case KeyEvent::Kind::LockState:
                break;
            case KeyEvent::Kind::KeyboardFlags:
                // A flags answer that comes after the attributes is ignored, as the probe has
                // already made its decision.
                if (!saw_attributes_answer_) saw_flags_answer_ = true;
                break;
            case KeyEvent::Kind::DeviceAttributes:
                saw_attributes_answer_ = true;
                break;
        }
    }
    events_.clear();
}

bool TerminalConsole::key_waiting() {
    flush();
    if (!keys_.empty()) return true;
    pump(key_wait_slice_ms);
    return !keys_.empty();
}

// A key of several bytes stays at the head of the queue until its last byte is read. Until then
// shift_state reports its modifiers; afterwards it reports those of the next key, if there is one.
std::uint8_t TerminalConsole::read_key_byte() {
    flush();
    while (keys_.empty()) pump(-1);
    QueuedKey& head = keys_.front();
    const std::uint8_t byte = head.bytes[head.read++];
    if (head.read >= head.length) keys_.pop_front();
    return byte;
}

std::uint8_t TerminalConsole::shift_state() {
    std::uint8_t state = protocol_locks_;
    if (leds_) {
        char leds = 0;
        // The keyboard LEDs replace the protocol's lock state; if the request fails, that state is
        // kept.
        if (::ioctl(setup_.input_fd, KDGETLED, &leds) == 0) {
            state = static_cast<std::uint8_t>(((leds & LED_CAP) ? shift::caps_lock : 0) |
                                              ((leds & LED_NUM) ? shift::num_lock : 0) |
                                              ((leds & LED_SCR) ? shift::scroll_lock : 0));
        }
    }
    if (!keys_.empty()) state |= keys_.front().modifiers;
    return state;
}

void TerminalConsole::suspend() {
    flush();
    leave_terminal();
    if (setup_.raw_mode) {
        // The user's terminal: the child starts on a clear screen, so that
        // whatever it leaves there moves the cursor from the top left corner.
        send("\x1b[H\x1b[2J");
        // This position is what hold_output compares with to see whether the child wrote anything.
        handed_over_at_ = query_cursor();
    }
}

bool TerminalConsole::hold_output(std::string_view prompt, bool always) {
    if (!setup_.raw_mode) return false;
    const auto now = query_cursor();
    // An unknown position counts as written, so that a child's output is not overwritten unread.
    const bool written = !handed_over_at_ || !now || *now != *handed_over_at_;
    if (!always && !written) return false;
    // The terminal's own modes, whatever the child left behind.
    ::tcsetattr(setup_.input_fd, TCSADRAIN, &saved_modes_);
    std::string text = "\x1b[0m\x1b[?25h";
    // The prompt starts on a line of its own; an unknown column is treated as the middle of a
    // line.
    if (!now || now->column != 0) text += "\r\n";
    text += prompt;
    send(text);
    while (true) {
        char byte = 0;
        const ssize_t n = ::read(setup_.input_fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // The end of input and read errors end the wait as Enter does.
        if (n <= 0 || byte == '\n' || byte == '\r') break;
    }
    return true;
}

std::optional<Position> parse_cursor_report(std::string_view answer) {
    if (answer.empty() || answer.back() != 'R') return std::nullopt;
    // The last ESC [ is taken, so keys typed ahead of the answer do not matter: "ab", then ESC
    // [12;5R, gives {11, 4}.
    const auto start = answer.rfind("\x1b[");
    if (start == std::string_view::npos) return std::nullopt;
    // The 3 stands for ESC, '[' and the closing 'R': ESC [12;5R has 7 characters, which leaves the
    // 4 of "12;5".
    const std::string_view numbers = answer.substr(start + 2, answer.size() - start - 3);
    const auto semicolon = numbers.find(';');
    int row = 0, column = 0;
    if (semicolon == std::string_view::npos || !parse_int(numbers.substr(0, semicolon), row) ||
        !parse_int(numbers.substr(semicolon + 1), column) || row < 1 || column < 1)
        return std::nullopt;
    return Position{row - 1, column - 1};
}

// Works in raw and in line mode alike, as it saves the modes in force and puts them back. No
// answer within 100 ms gives nullopt.
std::optional<Position> TerminalConsole::query_cursor() {
    termios modes{};
    if (::tcgetattr(setup_.input_fd, &modes) != 0) return std::nullopt;
    termios quiet = modes;
    // The answer has no newline, so line mode would hold it back, and echo would print it on the
    // screen.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    if (::tcsetattr(setup_.input_fd, TCSANOW, &quiet) != 0) return std::nullopt;
    send("\x1b[6n");
    std::string answer;
    std::optional<Position> at;
    const auto deadline = Clock::now() + answer_timeout;
    while (!at) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd in{setup_.input_fd, POLLIN, 0};
        const int ready = ::poll(&in, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[64];
        const ssize_t n = ::read(setup_.input_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
        // The answer may come in pieces, so all that has arrived is parsed again after each read.
        at = parse_cursor_report(answer);
    }
    ::tcsetattr(setup_.input_fd, TCSANOW, &modes);
    return at;
}

void TerminalConsole::resume() {
    if (setup_.raw_mode) enter_raw_mode();
    // Leaving the terminal popped the protocol, so it has to be pushed again.
    if (keyboard_protocol_) send("\x1b[>25u");
    // The child has written over the screen, so what the renderer believes to be there no longer
    // holds.
    renderer_.invalidate();
    flush();
}

// --- Opening on the user's terminal ------------------------------------------

std::unique_ptr<Console> open_terminal_console(std::string& error) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "TX-DESK needs a terminal: standard input and standard output must not be redirected.";
        return nullptr;
    }
    TerminalSetup setup;
    setup.input_fd = STDIN_FILENO;
    setup.output_fd = STDOUT_FILENO;
    if (!apply_environment(setup, error)) return nullptr;
    const bool linux_console = setup.style.linux_console;
    setup.raw_mode = true;
    // The Linux console is not asked for the protocol; its lock state comes from the keyboard LEDs
    // instead.
    setup.probe_keyboard = !linux_console;
    setup.keyboard_leds = linux_console;
    setup.guard = true;
    setup.ctrl_c_ends_run = true;
    try {
        return std::make_unique<TerminalConsole>(setup);
    } catch (const std::exception& e) {
        error = std::string("TX-DESK cannot use the terminal: ") + e.what() + ".";
        return nullptr;
    }
}

}  // namespace txdesk::platform
