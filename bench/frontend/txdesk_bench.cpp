// TXDESK in a pseudo-terminal, its output read by a terminal emulator
// (libvterm), which also answers the terminal's queries:
//   - time from start to the first complete menu frame;
//   - time from a key to the complete next frame: F4 into the stand-in tool,
//     and a key back to the menu with the tool's message;
//   - bytes written for the first menu frame against their lower bound;
//   - CPU time while the menu waits for a key (target under 0.5% of a core).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/menu_screens.h"
#include "platform/cp437.h"
#include "pty_program.h"
#include "temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using txdesk::testing::PtyProgram;
constexpr int rows = 25, columns = 80;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The menu as the first frame shows it: every glyph of MenuScreen in place.
bool menu_complete(const PtyProgram& pty) {
    const auto& menu = txdesk::frontend::menu_screen();
    for (int i = 0; i < rows * columns; ++i)
        if (pty.glyph(i / columns, i % columns) !=
            txdesk::platform::cp437::to_unicode(menu.text[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

bool menu_with_message_complete(const PtyProgram& pty) {
    const auto& menu = txdesk::frontend::menu_screen();
    for (int i = 0; i < 24 * columns; ++i)
        if (pty.glyph(i / columns, i % columns) !=
            txdesk::platform::cp437::to_unicode(menu.text[static_cast<std::size_t>(i)]))
            return false;
    return pty.row_holds(24, 2, "Animate: no command defined (F10)") && pty.glyph(24, 79) == U'\u255D';
}

bool stand_in_complete(const PtyProgram& pty) {
    return pty.row_holds(4, 4, "Animate Facility") && pty.row_holds(5, 4, "Stand-in for INVOKANM") &&
           pty.row_holds(12, 4, "Press any key to return to the main menu.") && pty.glyph(24, 0) == U'\u255A' &&
           pty.glyph(24, 79) == U'\u255D';
}

// The fewest bytes that draw the first menu on a blank terminal: the glyphs,
// one SGR per attribute change, one cursor move per discontinuous run (CR LF
// to the next row's start), and hiding the cursor at the end (CSI ? 25 l).
std::size_t menu_lower_bound() {
    const auto& menu = txdesk::frontend::menu_screen();
    auto sgr = [](std::optional<std::uint8_t> from, std::uint8_t to) {
        std::size_t parts = 0, bytes = 3;
        if (!from || (*from & 0x0F) != (to & 0x0F)) bytes += 2, ++parts;
        if (!from || (*from & 0x70) != (to & 0x70)) bytes += 2, ++parts;
        if ((!from && (to & 0x80)) || (from && (*from & 0x80) != (to & 0x80))) bytes += (to & 0x80) ? 1 : 2, ++parts;
        return bytes + (parts > 0 ? parts - 1 : 0);
    };
    std::size_t bytes = 0;
    std::optional<std::uint8_t> pen;
    for (int i = 0; i < rows * columns; ++i) {
        bytes += txdesk::platform::cp437::to_utf8(menu.text[static_cast<std::size_t>(i)]).size();
        const std::uint8_t attribute = menu.attributes[static_cast<std::size_t>(i)];
        if (!pen || *pen != attribute) bytes += sgr(pen, attribute);
        pen = attribute;
        if (i % columns == columns - 1 && i + 1 < rows * columns) bytes += 2;  // CR LF
    }
    return bytes + 6;
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double percentile(double p) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string program = std::string(TXDESK_BIN_DIR) + "/TXDESK";
    const txdesk::testing::TempDirectory scratch("txdesk-bench");
    const std::filesystem::path& home = scratch.path();

    std::printf("TXDESK in a pseudo-terminal (80x25), %d rounds\n", rounds);
    Figures start_up, into_tool, back_to_menu;
    std::size_t first_frame_bytes = 0;
    double idle_percent = 0;
    for (int round = 0; round < rounds; ++round) {
        PtyProgram pty({{program},
                        {{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"TERM", "xterm-256color"},
                         {"LANG", "C.UTF-8"}},
                        {"TXDESK_PATH", "COLORTERM"},
                        {},
                        rows,
                        columns});
        const auto menu = pty.wait_for([&] { return menu_complete(pty); });
        if (!menu) {
            std::fprintf(stderr, "no menu frame from %s\n", program.c_str());
            return 1;
        }
        start_up.add(milliseconds(*menu - pty.started()));
        if (round == 0) {
            first_frame_bytes = pty.bytes_read();
            // The menu waits: what does it cost?
            const double cpu_before = pty.cpu_seconds();
            const auto wall_before = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            const double cpu = pty.cpu_seconds() - cpu_before;
            idle_percent = 100.0 * cpu / std::chrono::duration<double>(Clock::now() - wall_before).count();
        }

        const auto f4 = Clock::now();
        pty.send("\x1BOS");  // F4 as xterm sends it
        const auto tool = pty.wait_for([&] { return stand_in_complete(pty); });
        if (!tool) return std::fprintf(stderr, "no stand-in frame\n"), 1;
        into_tool.add(milliseconds(*tool - f4));

        const auto key = Clock::now();
        pty.send("x");
        const auto back = pty.wait_for([&] { return menu_with_message_complete(pty); });
        if (!back) return std::fprintf(stderr, "no menu after the tool\n"), 1;
        back_to_menu.add(milliseconds(*back - key));

        pty.send("\x1B");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a lone Esc, not the start of a sequence
        pty.send("y");
        if (pty.wait_exit() != 0) return std::fprintf(stderr, "TXDESK did not end with status 0\n"), 1;
    }

    std::printf("  %-44s median %7.2f ms  p95 %7.2f ms\n", "start to the first complete menu frame",
                start_up.percentile(0.5), start_up.percentile(0.95));
    std::printf("  %-44s median %7.2f ms  p95 %7.2f ms\n", "F4 to the complete stand-in frame",
                into_tool.percentile(0.5), into_tool.percentile(0.95));
    std::printf("  %-44s median %7.2f ms  p95 %7.2f ms\n", "a key to the complete menu with its message",
                back_to_menu.percentile(0.5), back_to_menu.percentile(0.95));
    const std::size_t bound = menu_lower_bound();
    std::printf("  %-44s %7zu bytes  bound %7zu  ratio %5.2f  (set-up sequences included)\n",
                "bytes up to the first complete menu frame", first_frame_bytes, bound,
                static_cast<double>(first_frame_bytes) / static_cast<double>(bound));
    const double resolution = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / 5.0;
    std::printf("  %-44s %7.3f %% of a core  (target < 0.5 %%; one clock tick is %.2f %%)\n",
                "CPU while the menu waits (5 s)", idle_percent, resolution);
    return 0;
}
