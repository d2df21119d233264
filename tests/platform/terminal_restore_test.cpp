// The terminal is given back on every way out: a child process opens the
// console on a pseudo-terminal, is ended by a signal, and the terminal's modes
// and the last bytes it was sent are checked.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "platform/terminal_console.h"

using namespace txdesk::platform;

namespace {

// Segfault takes the default action; ChainedSegfault has a handler of the
// program's own (as a sanitizer has) that must still run after the restore;
// IgnoredHangup is a process started to ignore SIGHUP, then ended by SIGTERM;
// Limit is a processor-time limit or an interval timer that runs out.
enum class End { Terminate, Hangup, CtrlC, Segfault, ChainedSegfault, IgnoredHangup, Abort, Destroyed, Limit };

constexpr int chained_exit_status = 42;
constexpr char chained_text[] = "the handler before the guard ran";

void previous_handler(int, siginfo_t*, void*) {
    [[maybe_unused]] const auto n = ::write(1, chained_text, sizeof chained_text - 1);
    ::_exit(chained_exit_status);
}

struct ChildRun {
    termios before{}, after{};
    std::string output;
    int status = 0;
};

// Reads what the child writes until `until` shows up or the time is up.
void read_until(int master, std::string& output, std::string_view until, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

[[noreturn]] void child(End end) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (end == End::ChainedSegfault) {
        action.sa_sigaction = previous_handler;
        action.sa_flags = SA_SIGINFO;
    } else {
        action.sa_handler = end == End::IgnoredHangup ? SIG_IGN : SIG_DFL;
    }
    ::sigaction(end == End::IgnoredHangup ? SIGHUP : SIGSEGV, &action, nullptr);
    std::string error;
    auto console = open_terminal_console(error);
    if (!console) ::_exit(3);
    const std::uint8_t ready[] = {'R', 'E', 'A', 'D', 'Y'};
    console->write_characters({0, 0}, ready);
    console->set_cursor({1, 0});
    console->flush();
    switch (end) {
        case End::Segfault:
        case End::ChainedSegfault:
            ::raise(SIGSEGV);
            break;
        case End::Abort:
            std::abort();
        case End::Destroyed:
            console.reset();
            ::_exit(0);
        default:
            break;
    }
    for (;;) console->read_key_byte();  // until a signal or Ctrl+C ends the run
}

ChildRun run_child(End end, int signal_number) {
    ChildRun run;
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ::tcgetattr(slave, &run.before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        child(end);
    }
    read_until(master, run.output, "READY", 5000);
    if (end == End::Terminate || end == End::Hangup || end == End::CtrlC || end == End::IgnoredHangup ||
        end == End::Limit) {
        // Raw mode is on while the console waits for a key.
        termios during{};
        ::tcgetattr(slave, &during);
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    }
    switch (end) {
        case End::Terminate:
            ::kill(pid, SIGTERM);
            break;
        case End::Hangup:
            ::kill(pid, SIGHUP);
            break;
        case End::Limit:
            ::kill(pid, signal_number);
            break;
        case End::CtrlC:
            EXPECT_EQ(::write(master, "\x03", 1), 1);
            break;
        case End::IgnoredHangup: {
            ::kill(pid, SIGHUP);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            int status = 0;
            EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "SIGHUP ended a run that ignores it";
            termios still{};
            ::tcgetattr(slave, &still);
            EXPECT_EQ(still.c_lflag & (ECHO | ICANON), 0u) << "the terminal was given back too early";
            ::kill(pid, SIGTERM);
            break;
        }
        default:
            break;
    }
    read_until(master, run.output, "\r\n", 5000);
    ::waitpid(pid, &run.status, 0);
    read_until(master, run.output, "\x01", 100);  // whatever is still on its way
    ::tcgetattr(slave, &run.after);
    ::close(master);
    ::close(slave);
    return run;
}

}  // namespace

TEST(TerminalRestore, EveryWayOutGivesTheTerminalBack) {
    struct Case {
        End end;
        int signal;  // 0: an exit with `status`
        const char* name;
        int status = 0;
    };
    const Case cases[] = {
        {End::Terminate, SIGTERM, "SIGTERM"},
        {End::Hangup, SIGHUP, "SIGHUP"},
        {End::CtrlC, SIGINT, "Ctrl+C"},
        {End::Segfault, SIGSEGV, "SIGSEGV"},
        {End::ChainedSegfault, 0, "SIGSEGV with a handler before the guard", chained_exit_status},
        {End::IgnoredHangup, SIGTERM, "SIGHUP ignored, then SIGTERM"},
        {End::Abort, SIGABRT, "abort"},
        {End::Destroyed, 0, "destructor"},
        {End::Limit, SIGXCPU, "processor-time limit"},
        {End::Limit, SIGVTALRM, "processor-time timer"},
        {End::Limit, SIGALRM, "alarm"},
    };
    for (const auto& c : cases) {
        ChildRun run = run_child(c.end, c.signal);
        if (c.end == End::ChainedSegfault) {
            // The restore comes first, then the handler's own words.
            const auto at = run.output.rfind(chained_text);
            ASSERT_NE(at, std::string::npos) << c.name;
            EXPECT_EQ(at + sizeof chained_text - 1, run.output.size()) << c.name;
            run.output.resize(at);
        }
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(run.status)) << c.name << " status " << run.status;
            if (WIFSIGNALED(run.status)) {
                EXPECT_EQ(WTERMSIG(run.status), c.signal) << c.name;
            }
        } else {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.status) << c.name << " " << run.status;
        }
        EXPECT_EQ(run.after.c_lflag, run.before.c_lflag) << c.name;
        EXPECT_EQ(run.after.c_iflag, run.before.c_iflag) << c.name;
        EXPECT_EQ(run.after.c_oflag, run.before.c_oflag) << c.name;
        EXPECT_EQ(run.after.c_cflag, run.before.c_cflag) << c.name;
        EXPECT_EQ(std::memcmp(run.after.c_cc, run.before.c_cc, sizeof run.before.c_cc), 0) << c.name;
        // The restore text ends the output: default colours and cursor, then a new line below the picture.
        const auto tail = run.output.substr(run.output.rfind("\x1b[0m"));
        EXPECT_EQ(tail, "\x1b[0m\x1b[0 q\x1b[?25h\x1b[25;1H\r\n") << c.name;
    }
}

TEST(TerminalRestore, NotATerminalGivesAMessageAndNoConsole) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int saved_stdin = ::dup(0);
    ::dup2(pipe_fds[0], 0);
    std::string error;
    auto console = open_terminal_console(error);
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    EXPECT_EQ(console, nullptr);
    EXPECT_NE(error.find("terminal"), std::string::npos);
}
