// TXDESK in a pseudo-terminal, its output read by a terminal emulator
// (libvterm), which also answers the terminal's queries:
//   - time from start to the first complete menu frame;
//   - time from a key to the complete next frame: F4 into the stand-in tool,
//     and a key back to the menu with the tool's message;
//   - bytes written for the first menu frame against their lower bound;
//   - CPU time while the menu waits for a key (target under 0.5% of a core).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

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
#include "temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rows = 25, columns = 80;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class PtyProgram {
public:
    PtyProgram(const std::string& program, const std::filesystem::path& home) {
        vterm_ = vterm_new(rows, columns);
        vterm_set_utf8(vterm_, 1);
        screen_ = vterm_obtain_screen(vterm_);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(vterm_, &PtyProgram::answer, this);

        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        start_ = Clock::now();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("TXDESK_PATH");
            unsetenv("COLORTERM");
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) {
            std::perror("forkpty");
            std::exit(1);
        }
    }
    ~PtyProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        vterm_free(vterm_);
    }

    Clock::time_point started() const { return start_; }
    std::size_t bytes_read() const { return bytes_; }

    // Reads the program's output until the emulated screen satisfies the
    // condition; gives the time it was first satisfied.
    std::optional<Clock::time_point> wait_for(const std::function<bool()>& done,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buffer[65536];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n <= 0) return std::nullopt;
                bytes_ += static_cast<std::size_t>(n);
                vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
                if (done()) return Clock::now();
            }
        }
        return std::nullopt;
    }

    void send(const std::string& bytes) { [[maybe_unused]] ssize_t n = write(master_, bytes.data(), bytes.size()); }

    char32_t glyph(int row, int column) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    bool row_holds(int row, int column, const std::string& text) const {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (glyph(row, column + static_cast<int>(i)) != static_cast<unsigned char>(text[i])) return false;
        return true;
    }

    // CPU seconds the program has used so far (user and system).
    double cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) return 0;
        std::vector<std::string> fields;
        std::string field;
        for (char c : stat.substr(close_paren + 2)) {
            if (c == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        // Fields after the name start at "state"; utime and stime are the 12th and 13th.
        if (fields.size() < 13) return 0;
        return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    int wait_exit() {
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            char buffer[4096];
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && read(master_, buffer, sizeof buffer) <= 0) {
            }
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

private:
    static void answer(const char* bytes, std::size_t length, void* self) {
        [[maybe_unused]] ssize_t n = write(static_cast<PtyProgram*>(self)->master_, bytes, length);
    }

    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    std::size_t bytes_ = 0;
    Clock::time_point start_;
};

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
        PtyProgram pty(program, home);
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
