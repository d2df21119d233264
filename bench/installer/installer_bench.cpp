// Time for "Install All Files" from the key to the last success message, on
// the virtual console in an empty directory and over existing files; and
// for a whole run of build/bin/INSTALL in a pseudo-terminal.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "facilities/program_main.h"
#include "installer/install.h"
#include "platform/virtual_console.h"
#include "screen/kwscreen_program.h"
#include "temp_directory.h"

using namespace txdesk;
using Clock = std::chrono::steady_clock;
using txdesk::testing::TempDirectory;

namespace {

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void print_figures(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) sum += s;
    std::printf("  %-44s median %8.3f ms  mean %8.3f  min %8.3f  max %8.3f  (%zu runs)\n", what,
                samples[samples.size() / 2], sum / static_cast<double>(samples.size()), samples.front(), samples.back(),
                samples.size());
}

// One run on the virtual console; `keys` are pushed between the two time marks.
double time_install(const std::filesystem::path& drive, const std::vector<platform::pc_key::Bytes>& keys) {
    platform::VirtualConsole console({24, 79});
    Clock::time_point start, done;
    console.push_check([&](platform::VirtualConsole&) { start = Clock::now(); });
    for (const auto& key : keys) console.push_key(key);
    console.push_check([&](platform::VirtualConsole&) { done = Clock::now(); });
    console.push_key(platform::pc_key::escape);
    facilities::CallSettings settings;
    settings.command_line = "X";
    const std::string directory = drive.string();
    installer::InstallSettings install{[directory](std::string_view name) -> std::optional<std::string> {
        if (name == "TXDESK_DRIVE_X") return directory;
        return std::nullopt;
    }};
    std::ostringstream report;
    const int status = facilities::run_program(
        console, settings, installer::install_program_name, installer::install_program_factory(install),
        [](facilities::CallFacility& calls) { calls.register_builtin("KWSCREEN", screen::make_kwscreen_program); },
        report);
    if (status != 0) throw std::runtime_error("the install failed: " + report.str());
    return milliseconds(done - start);
}

struct PtyRun {
    double to_menu = 0, enter_to_last_message = 0, whole = 0;
};

// build/bin/INSTALL in a pseudo-terminal of 80 x 25: menu, Enter, the third
// bell (the last success message comes in the same write), Esc, exit.
PtyRun time_terminal_run(const std::string& program, const std::filesystem::path& directory) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    const Clock::time_point start = Clock::now();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }

    std::string output;
    std::size_t answered = 0;
    // Reads until `done` says so; answers the terminal's device-attributes query as a VT220 would.
    auto read_until = [&](const std::function<bool()>& done) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > deadline) throw std::runtime_error("the run did not get there in time");
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) continue;
            char chunk[8192];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) return;
            output.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t at; (at = output.find("\x1b[c", answered)) != std::string::npos;) {
                answered = at + 3;
                const char reply[] = "\x1b[?62;22c";
                if (write(master, reply, sizeof reply - 1) < 0) throw std::runtime_error("write failed");
            }
        }
    };

    PtyRun run;
    read_until([&] { return output.find("Install Maps Files") != std::string::npos; });
    const Clock::time_point menu = Clock::now();
    run.to_menu = milliseconds(menu - start);
    const std::size_t bells_before = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\a'));
    if (write(master, "\r", 1) != 1) throw std::runtime_error("write failed");
    read_until(
        [&] { return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\a')) >= bells_before + 3; });
    run.enter_to_last_message = milliseconds(Clock::now() - menu);
    if (write(master, "\x1b", 1) != 1) throw std::runtime_error("write failed");
    int status = 0;
    // The lone Esc is told from a key sequence by a timeout, which the whole run includes.
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        pollfd fd{master, POLLIN, 0};
        poll(&fd, 1, 5);
        char chunk[8192];
        if (fd.revents & POLLIN) {
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n > 0) output.append(chunk, static_cast<std::size_t>(n));
        }
    }
    run.whole = milliseconds(Clock::now() - start);
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("INSTALL did not end with status 0");
    if (!std::filesystem::exists(directory / "MPMSTR01.DAT")) throw std::runtime_error("no map master file");
    return run;
}

}  // namespace

int main() {
    namespace pc_key = platform::pc_key;
    constexpr int runs = 40;

    std::printf("INSTALL on the virtual console, option 1 from the Enter key to the last success message\n");
    std::vector<double> empty, existing;
    for (int i = 0; i < runs; ++i) {
        TempDirectory drive;
        empty.push_back(time_install(drive.path(), {pc_key::enter}));
        existing.push_back(time_install(drive.path(), {pc_key::enter, {'Y'}, {'Y'}, {'Y'}}));
    }
    print_figures("empty directory (4 files created):", empty);
    print_figures("over existing files (3 questions, Y):", existing);

    const std::string program = std::string(TXDESK_BIN_DIR) + "/INSTALL";
    std::printf("build/bin/INSTALL in an 80 x 25 pseudo-terminal, empty directory\n");
    std::vector<double> to_menu, install, whole;
    for (int i = 0; i < runs / 4; ++i) {
        TempDirectory directory;
        const PtyRun run = time_terminal_run(program, directory.path());
        to_menu.push_back(run.to_menu);
        install.push_back(run.enter_to_last_message);
        whole.push_back(run.whole);
    }
    print_figures("start to the menu drawn:", to_menu);
    print_figures("Enter to the last success message:", install);
    print_figures("whole run (start, Enter, Esc, exit):", whole);
    return 0;
}
