// The SPF editor on a 100,000-line COBOL file, beside vim -u NONE:
//   - time from start to the first complete frame, both in a pseudo-terminal
//     read by libvterm (target: under 100 ms and within 2x of vim);
//   - time from a key (F8, a page down) to the complete next frame (under 2 ms);
//   - FIND ALL and CHANGE ALL over every line (under 50 ms) and SAVE (under
//     100 ms), from Enter to their frame on the terminal, and in the process
//     up to the next key read, which includes writing the recovery journal;
//   - the memory of the open session (under 3x the file).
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
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/virtual_console.h"
#include "temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rows = 25, columns = 80;
constexpr int lines = 100000;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string source_line(int n) {
    char text[96];
    std::snprintf(text, sizeof text, "%06d     MOVE WS-COUNT-%06d TO WS-TOTAL.", n, n);
    std::string line = text;
    line.resize(72, ' ');
    std::snprintf(text, sizeof text, "BENCH%03d", n % 1000);
    return line + text;
}

// A program on a pseudo-terminal whose output feeds libvterm.
class Pty {
public:
    explicit Pty(const std::vector<std::string>& argv) {
        vterm_ = vterm_new(rows, columns);
        vterm_set_utf8(vterm_, 1);
        screen_ = vterm_obtain_screen(vterm_);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(
            vterm_,
            [](const char* b, std::size_t n, void* self) {
                [[maybe_unused]] auto w = write(static_cast<Pty*>(self)->master_, b, n);
            },
            this);
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        started_ = Clock::now();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("LANG", "C.UTF-8", 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Pty() {
        if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
        close(master_);
        vterm_free(vterm_);
    }
    Clock::time_point started() const { return started_; }
    void send(const std::string& bytes) { [[maybe_unused]] auto n = write(master_, bytes.data(), bytes.size()); }
    bool row_holds(int row, int column, const std::string& text) const {
        for (std::size_t i = 0; i < text.size(); ++i) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{row, column + static_cast<int>(i)}, &cell);
            if (cell.chars[0] != static_cast<unsigned char>(text[i])) return false;
        }
        return true;
    }
    std::optional<Clock::time_point> wait_for(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[65536];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
            if (done()) return Clock::now();
        }
        return std::nullopt;
    }

private:
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    Clock::time_point started_;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long resident_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const txdesk::testing::TempDirectory scratch("txdesk-spf-bench");
    const auto file = scratch.path() / "BIG.cbl";
    {
        std::ofstream out(file, std::ios::binary);
        for (int n = 1; n <= lines; ++n) out << source_line(n) << '\n';
    }
    const auto file_bytes = std::filesystem::file_size(file);
    std::printf("SPF editor, %d lines of COBOL (%.1f MB), 80x25, %d rounds\n", lines, file_bytes / 1e6, rounds);

    // First frames: SPF shows line 20 on its last row, vim line 24 above its command line.
    std::vector<double> spf_open, vim_open, keys, find_frames, change_frames, save_frames;
    const std::string spf = std::string(TXDESK_BIN_DIR) + "/SPF";
    bool have_vim = true;
    for (int round = 0; round < rounds; ++round) {
        {
            Pty pty({spf, file.string()});
            // Two ==MSG> notes (CAPS, NUMBER COBOL) stand above line 1; RESET takes them away before the keys.
            const auto frame = pty.wait_for([&] { return pty.row_holds(24, 7, source_line(20).substr(0, 30)); });
            if (!frame) return std::fprintf(stderr, "no first frame from SPF\n"), 1;
            spf_open.push_back(milliseconds(*frame - pty.started()));
            pty.send("\x1B[HRESET\r");
            if (!pty.wait_for([&] { return pty.row_holds(24, 7, source_line(22).substr(0, 30)); }))
                return std::fprintf(stderr, "no frame after RESET\n"), 1;
            for (int k = 1; k <= 20; ++k) {
                const int top = k * (rows - 2);  // F8 pages down by the data rows (the first counts the Top of Data)
                const auto sent = Clock::now();
                pty.send("\x1B[19~");
                const auto next = pty.wait_for([&] { return pty.row_holds(2, 7, source_line(top).substr(0, 30)); });
                if (!next) return std::fprintf(stderr, "no frame after F8\n"), 1;
                keys.push_back(milliseconds(*next - sent));
            }
            // The commands typed on the terminal: from Enter to the frame with their message.
            const auto command = [&](const std::string& text, const std::string& message, std::vector<double>& into) {
                pty.send("\x1B[H");  // Home: the command line
                pty.send(text);
                // Enter only once the typed command is on the screen, so that only Enter is timed.
                if (!pty.wait_for([&] { return pty.row_holds(1, 13, text); })) return false;
                const auto sent = Clock::now();
                pty.send("\r");
                const auto frame =
                    pty.wait_for([&] { return pty.row_holds(0, columns - static_cast<int>(message.size()), message); });
                if (frame)
                    into.push_back(milliseconds(*frame - sent));
                else
                    std::fprintf(stderr, "no frame for %s\n", text.c_str());
                return frame.has_value();
            };
            if (!command("F 'WS-TOTAL' ALL", "100000 CHARS 'WS-TOTAL'", find_frames) ||
                !command("C 'WS-TOTAL' 'WS-SUM' ALL", "100000 CHARS 'WS-TOTAL' CHANGED", change_frames) ||
                !command("SAVE", "MEMBER SAVED", save_frames) ||
                !command("C 'WS-SUM' 'WS-TOTAL' ALL", "100000 CHARS 'WS-SUM' CHANGED", change_frames) ||
                !command("SAVE", "MEMBER SAVED", save_frames))
                return std::fprintf(stderr, "a command's frame did not come\n"), 1;
        }
        if (have_vim) {
            Pty pty({"vim", "-u", "NONE", "-n", file.string()});
            const auto frame = pty.wait_for([&] {
                return pty.row_holds(0, 0, source_line(1).substr(0, 30)) &&
                       pty.row_holds(23, 0, source_line(24).substr(0, 30));
            });
            if (!frame)
                have_vim = false;
            else
                vim_open.push_back(milliseconds(*frame - pty.started()));
        }
    }
    std::printf("  first frame      SPF %8.2f ms   vim -u NONE %8.2f ms   ratio %.2f  (targets: < 100 ms, < 2x vim)\n",
                median(spf_open), have_vim ? median(vim_open) : 0.0,
                have_vim && median(vim_open) > 0 ? median(spf_open) / median(vim_open) : 0.0);
    if (!have_vim) std::printf("  (vim did not run: install the vim package)\n");
    std::printf("  key to frame     F8 median %.3f ms, worst %.3f ms  (target: < 2 ms)\n", median(keys),
                keys.empty() ? 0.0 : *std::max_element(keys.begin(), keys.end()));

    std::printf(
        "  to the frame     FIND ALL %.2f ms, CHANGE ALL %.2f ms, SAVE %.2f ms  (targets: < 50, < 50, < 100 ms)\n",
        median(find_frames), median(change_frames), median(save_frames));

    // In the process, on the virtual console: each command timed from its
    // Enter to the frame after it.
    std::vector<double> find_all, change_all, change_all_unjournaled, save;
    long memory_kb = 0;
    for (int round = 0; round < std::min(rounds, 5); ++round) {
        txdesk::platform::VirtualConsole console({24, 79});
        Clock::time_point mark;
        std::vector<double> settings;
        const long before = resident_kb();
        const auto timed = [&](const std::string& command, std::vector<double>& into) {
            console.push_key(txdesk::platform::pc_key::home);
            console.push_key(txdesk::platform::pc_key::ctrl_end);
            console.push_text(command);
            console.push_check([&](txdesk::platform::VirtualConsole&) { mark = Clock::now(); });
            console.push_key(txdesk::platform::pc_key::enter);
            console.push_check([&, &into = into](txdesk::platform::VirtualConsole&) {
                into.push_back(milliseconds(Clock::now() - mark));
            });
        };
        console.push_check(
            [&](txdesk::platform::VirtualConsole&) { memory_kb = std::max(memory_kb, resident_kb() - before); });
        timed("RESET", settings);  // the notes at open
        timed("F 'WS-TOTAL' ALL", find_all);
        timed("C 'WS-TOTAL' 'WS-SUM' ALL", change_all);
        timed("SAVE", save);
        timed("C 'WS-SUM' 'WS-TOTAL' ALL", change_all);
        timed("SAVE", save);
        timed("RECOVERY OFF", settings);
        timed("C 'WS-TOTAL' 'WS-SUM' ALL", change_all_unjournaled);
        console.push_key(txdesk::platform::pc_key::home);
        console.push_text("CANCEL");
        console.push_key(txdesk::platform::pc_key::enter);
        txdesk::editor::edit(console, {file, {}, false, false});
    }
    std::printf("  in the process, to the next key read (the recovery journal written):\n");
    std::printf("    FIND ALL       %8.2f ms\n", median(find_all));
    std::printf("    CHANGE ALL     %8.2f ms, %.2f ms with RECOVERY OFF\n", median(change_all),
                median(change_all_unjournaled));
    std::printf("    SAVE           %8.2f ms\n", median(save));
    std::printf("  memory           %8.1f MB for a %.1f MB file, %.2fx  (target: < 3x)\n", memory_kb / 1024.0,
                file_bytes / 1048576.0, memory_kb * 1024.0 / static_cast<double>(file_bytes));
    return 0;
}
