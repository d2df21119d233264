// Figures for the terminal console:
//  - bytes written for a full framed screen on a blank terminal, for the same
//    Display again, and for a 40-cell message, each beside its lower bound;
//  - CPU used while waiting 5 s for a key;
//  - the time of one KWSCREEN Display of a full screen into the virtual
//    console and into the terminal console's output.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/internal/terminal_console_impl.h"
#include "platform/virtual_console.h"
#include "screen/kwscreen.h"

using namespace txdesk;
using platform::Cell;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rows = 25, columns = 80;

// A menu screen in five attributes: title bar, frame, bright text, a blue box, a red message.
struct Images {
    std::array<std::uint8_t, 2000> text{}, attributes{};
};

Images framed_screen() {
    Images im;
    auto put = [&](int row, int column, std::string_view s, std::uint8_t attribute) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            im.text[static_cast<std::size_t>(row * 80 + column) + i] = static_cast<std::uint8_t>(s[i]);
            im.attributes[static_cast<std::size_t>(row * 80 + column) + i] = attribute;
        }
    };
    im.text.fill(' ');
    im.attributes.fill(0x07);
    put(0, 0, std::string(80, ' '), 0x70);
    put(0, 28, "TX-DESK DEVELOPMENT DESK", 0x70);
    for (int row = 1; row < 25; ++row) {
        std::string line(80, ' ');
        const bool edge = row == 1 || row == 21 || row == 24;
        line[0] = static_cast<char>(row == 1 ? 0xC9 : row == 24 ? 0xC8 : edge ? 0xCC : 0xBA);
        line[79] = static_cast<char>(row == 1 ? 0xBB : row == 24 ? 0xBC : edge ? 0xB9 : 0xBA);
        if (edge) std::fill(line.begin() + 1, line.end() - 1, static_cast<char>(0xCD));
        put(row, 0, line, 0x07);
    }
    for (int row = 4; row < 18; ++row) {
        put(row, 20, std::string(40, ' '), 0x1F);
        std::string label = "F";
        label += std::to_string(row - 3);
        label += "  Function of the desk";
        put(row, 22, label, 0x1F);
    }
    put(3, 20, "   Choose a function key and press it   ", 0x0F);
    put(22, 2, "Esc  End the run", 0x0F);
    put(23, 2, "No message today", 0x0C);
    return im;
}

// The fewest bytes that can turn `before` (nothing: a blank terminal, which
// shows none of the PC's colours) into `after`: the glyphs of the changed
// cells, one SGR per attribute change, one cursor move per discontinuous run,
// and the final cursor placement. A move is charged at its cheapest form:
// CR LF to the start of the next row, CUF within a row, else CUP. `cursor_before`
// and `pen_before` are where the terminal's cursor stands and its colours.
struct Terminal {
    long cursor = 0;  // a blank terminal: cleared, cursor at home, no PC colours
    std::optional<std::uint8_t> pen;
};
std::size_t lower_bound(const std::vector<Cell>* before, const std::vector<Cell>& after, platform::Position cursor,
                        Terminal terminal = {}) {
    auto digits = [](int n) { return n >= 100 ? 3u : n >= 10 ? 2u : 1u; };
    auto move = [&](long from, long to) -> std::size_t {
        const int row = static_cast<int>(to / columns), column = static_cast<int>(to % columns);
        std::size_t cost = 4u + digits(row + 1) + digits(column + 1);
        if (from >= 0 && from / columns == row && to > from)
            cost = std::min<std::size_t>(cost, 3u + (to - from > 1 ? digits(int(to - from)) : 0u));
        if (from >= 0 && from / columns + 1 == row && column == 0) cost = std::min<std::size_t>(cost, 2u);
        return cost;
    };
    auto sgr = [](std::optional<std::uint8_t> from, std::uint8_t to) {
        std::size_t parts = 0, bytes = 3;  // ESC [ ... m
        if (!from || (*from & 0x0F) != (to & 0x0F)) bytes += 2, ++parts;
        if (!from || (*from & 0x70) != (to & 0x70)) bytes += 2, ++parts;
        if ((!from && (to & 0x80)) || (from && (*from & 0x80) != (to & 0x80))) bytes += (to & 0x80) ? 1 : 2, ++parts;
        return bytes + (parts > 0 ? parts - 1 : 0);
    };
    std::size_t bytes = 0;
    std::optional<std::uint8_t> pen = terminal.pen;
    long next = terminal.cursor;
    long last = -1;
    for (long i = 0; i < static_cast<long>(after.size()); ++i) {
        const Cell& cell = after[static_cast<std::size_t>(i)];
        if (before && (*before)[static_cast<std::size_t>(i)] == cell) continue;
        bytes += platform::cp437::to_utf8(cell.character).size();
        if (i != next) bytes += move(next, i);
        if (!pen || *pen != cell.attribute) bytes += sgr(pen, cell.attribute);
        pen = cell.attribute;
        last = i;
        next = i + 1;
    }
    const long place = static_cast<long>(cursor.row) * columns + cursor.column;
    if (last >= 0 && place != next) bytes += move(next, place);
    return bytes;
}

std::vector<Cell> screen_of(const platform::Console& console) {
    std::vector<Cell> cells(static_cast<std::size_t>(rows * columns));
    console.read_cells({0, 0}, cells);
    return cells;
}

struct Caller {
    screen::ScreenBuffers buffers;
    screen::KwScreen kwscreen;
    explicit Caller(platform::Console& console) : kwscreen(console) {
        auto control = buffers.screen_control();
        control.set_key_code("00");
        control.set_request(screen::function::initialise, 1, 1, 1);
        kwscreen.call(buffers.control, buffers.text, buffers.attributes);
        control.set_screen_cells(2000);
    }
    void display(const Images& images, std::uint16_t length = 2000, std::uint16_t position = 1) {
        buffers.text = images.text;
        buffers.attributes = images.attributes;
        buffers.screen_control().set_request(screen::function::display, length, position, position);
        kwscreen.call(buffers.control, buffers.text, buffers.attributes);
    }
};

void report(const char* what, std::size_t written, std::size_t bound, const char* target) {
    const double ratio = bound ? double(written) / double(bound) : (written ? 1e9 : 1.0);
    std::printf("  %-44s %7zu bytes  bound %7zu  ratio %5.2f  (target %s)\n", what, written, bound, ratio, target);
}

void bytes_figures() {
    const int null = ::open("/dev/null", O_WRONLY);
    platform::TerminalSetup setup;
    setup.input_fd = ::open("/dev/null", O_RDONLY);
    setup.output_fd = null;
    setup.terminal_rows = rows;
    setup.terminal_columns = columns;
    platform::TerminalConsole console(setup);
    Caller caller(console);
    const Images menu = framed_screen();

    caller.display(menu);
    console.set_cursor({10, 30});  // in a field of the menu
    std::size_t start = console.bytes_written();
    console.flush();
    const auto full = screen_of(console);
    report("full framed screen on a blank terminal", console.bytes_written() - start,
           lower_bound(nullptr, full, {10, 30}), "<= 1.25");

    start = console.bytes_written();
    caller.display(menu);
    console.flush();
    report("the same Display again", console.bytes_written() - start, 0, "0 bytes");

    Images message = menu;
    const std::string text = "Program CCOMPILE ended: see the listing";  // 40 cells with the blank
    for (std::size_t i = 0; i < 40; ++i) {
        message.text[23 * 80 + 2 + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
        message.attributes[23 * 80 + 2 + i] = 0x0C;
    }
    start = console.bytes_written();
    caller.display(message, 40, 23 * 80 + 3);
    console.flush();
    report("a 40-cell message", console.bytes_written() - start,
           lower_bound(&full, screen_of(console), {10, 30}, {10 * 80 + 30, full.back().attribute}), "<= 1.25");
    ::close(setup.input_fd);
    ::close(null);
}

void idle_cpu_figure() {
    int keys[2];
    if (::pipe(keys) != 0) return;
    platform::TerminalSetup setup;
    setup.input_fd = keys[0];
    setup.output_fd = ::open("/dev/null", O_WRONLY);
    setup.terminal_rows = rows;
    setup.terminal_columns = columns;
    platform::TerminalConsole console(setup);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    long passes = 0;
    while (Clock::now() - start < std::chrono::seconds(5)) {
        (void)console.shift_state();  // as the screen handler's wait does on every pass
        (void)console.key_waiting();
        ++passes;
    }
    ::getrusage(RUSAGE_SELF, &after);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpu =
        seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    std::printf("  %-44s %6.3f%% of a core over %.1f s, %ld polling passes  (target < 0.5%%)\n",
                "CPU while waiting for a key", 100.0 * cpu / wall, wall, passes);
    ::close(keys[0]);
    ::close(keys[1]);
    ::close(setup.output_fd);
}

template <typename Work>
double microseconds_per_call(int calls, Work work) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) work(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

void display_time_figures() {
    const Images menu = framed_screen();
    Images other = menu;
    for (auto& attribute : other.attributes) attribute ^= 0x08;  // every cell changes colour
    constexpr int calls = 2000;

    platform::VirtualConsole virtual_console({24, 79});
    Caller on_virtual(virtual_console);
    const double virtual_us = microseconds_per_call(calls, [&](int i) { on_virtual.display(i % 2 ? other : menu); });
    std::printf("  %-44s %8.2f us\n", "Display of a full screen, virtual console", virtual_us);

    platform::TerminalSetup setup;
    setup.input_fd = ::open("/dev/null", O_RDONLY);
    setup.output_fd = ::open("/dev/null", O_WRONLY);
    setup.terminal_rows = rows;
    setup.terminal_columns = columns;
    platform::TerminalConsole terminal(setup);
    Caller on_terminal(terminal);
    const double changed_us = microseconds_per_call(calls, [&](int i) {
        on_terminal.display(i % 2 ? other : menu);
        terminal.flush();
    });
    const double same_us = microseconds_per_call(calls, [&](int) {
        on_terminal.display(menu);
        terminal.flush();
    });
    std::printf("  %-44s %8.2f us\n", "Display + flush, terminal, every cell changed", changed_us);
    std::printf("  %-44s %8.2f us\n", "Display + flush, terminal, nothing changed", same_us);
    ::close(setup.input_fd);
    ::close(setup.output_fd);
}

}  // namespace

int main() {
    std::printf("platform: terminal console\n");
    bytes_figures();
    display_time_figures();
    idle_cpu_figure();
    return 0;
}
