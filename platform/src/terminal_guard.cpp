#include "platform/internal/terminal_guard.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace txdesk::platform::terminal_guard {
namespace {

// Every signal whose default action ends the process, so that none leaves the
// terminal raw: the crashes, the requests to end, and the limits and timers
// (a processor-time limit, an interval timer that runs out).
constexpr int fatal_signals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                 SIGABRT, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int signal_count = sizeof fatal_signals / sizeof fatal_signals[0];

// Everything the handlers read is prepared before the guard is engaged. The
// restore text is double-buffered so a handler never sees it half written.
struct Guard {
    std::atomic<bool> engaged{false};
    std::atomic<bool> raw{false};
    int terminal_fd = -1;  // whose modes are saved
    int output_fd = -1;    // where the restore text goes
    int wake_fd = -1;
    termios saved{};
    char text[2][256]{};
    std::size_t length[2]{};
    std::atomic<int> current{0};
    struct sigaction previous[signal_count] {};
    bool installed[signal_count]{};  // a signal that was ignored stays ignored
    struct sigaction previous_winch {};
    bool exit_hook = false;
};

Guard guard;

// The alternate stack, so that a crash from a stack overflow is still restored.
alignas(16) char alternate_stack[64 * 1024];

void write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Calls the handler an action names; false when it names none (the default
// action, or ignoring the signal).
bool call_handler(const struct sigaction& action, int signal_number, siginfo_t* info, void* context) {
    if (action.sa_flags & SA_SIGINFO) {
        if (action.sa_sigaction == nullptr) return false;
        action.sa_sigaction(signal_number, info, context);
        return true;
    }
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) return false;
    action.sa_handler(signal_number);
    return true;
}

int index_of(int signal_number) {
    for (int i = 0; i < signal_count; ++i)
        if (fatal_signals[i] == signal_number) return i;
    return -1;
}

// Restores the terminal, then hands the signal on to what was there before
// the guard: a handler of the program or a sanitizer (whose report of a
// crash must not be lost) is called, the default action is taken by raising
// the signal again, which ends the process once this handler returns.
void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    restore();
    const int i = index_of(signal_number);
    if (i < 0) return;
    const struct sigaction& previous = guard.previous[i];
    ::sigaction(signal_number, &previous, nullptr);
    errno = saved_errno;
    if (!call_handler(previous, signal_number, info, context)) ::raise(signal_number);
}

void on_window_change(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (guard.wake_fd >= 0) {
        const char byte = 'w';
        [[maybe_unused]] const auto n = ::write(guard.wake_fd, &byte, 1);
    }
    errno = saved_errno;
    call_handler(guard.previous_winch, signal_number, info, context);
}

void at_exit() { restore(); }

}  // namespace

bool engage(int terminal_fd, int output_fd, const termios& saved, int wake_fd) {
    if (guard.engaged.exchange(true)) return false;
    guard.terminal_fd = terminal_fd;
    guard.output_fd = output_fd;
    guard.wake_fd = wake_fd;
    guard.saved = saved;

    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (const int s : fatal_signals) sigaddset(&action.sa_mask, s);
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    for (int i = 0; i < signal_count; ++i) {
        ::sigaction(fatal_signals[i], nullptr, &guard.previous[i]);
        // A signal the program was started to ignore (nohup's SIGHUP) does
        // not end the run; a crash signal is always caught.
        const bool ignored = !(guard.previous[i].sa_flags & SA_SIGINFO) && guard.previous[i].sa_handler == SIG_IGN;
        const bool crash =
            std::find(std::begin(crash_signals), std::end(crash_signals), fatal_signals[i]) != std::end(crash_signals);
        guard.installed[i] = !ignored || crash;
        if (guard.installed[i]) ::sigaction(fatal_signals[i], &action, nullptr);
    }

    struct sigaction winch {};
    sigemptyset(&winch.sa_mask);
    winch.sa_sigaction = on_window_change;
    winch.sa_flags = SA_RESTART | SA_ONSTACK | SA_SIGINFO;
    ::sigaction(SIGWINCH, &winch, &guard.previous_winch);

    if (!guard.exit_hook) {
        std::atexit(at_exit);
        guard.exit_hook = true;
    }
    return true;
}

void disengage() {
    if (!guard.engaged.load()) return;
    for (int i = 0; i < signal_count; ++i)
        if (guard.installed[i]) ::sigaction(fatal_signals[i], &guard.previous[i], nullptr);
    ::sigaction(SIGWINCH, &guard.previous_winch, nullptr);
    guard.raw = false;
    guard.wake_fd = -1;
    guard.engaged = false;
}

void set_restore_text(std::string_view text) {
    const int next = 1 - guard.current.load();
    const std::size_t length = std::min(text.size(), sizeof guard.text[next]);
    std::memcpy(guard.text[next], text.data(), length);
    guard.length[next] = length;
    guard.current.store(next);
}

void mark_raw() { guard.raw = true; }

void restore() {
    if (!guard.raw.exchange(false)) return;
    const int which = guard.current.load();
    write_all(guard.output_fd, guard.text[which], guard.length[which]);
    ::tcsetattr(guard.terminal_fd, TCSADRAIN, &guard.saved);
}

void interrupt() {
    restore();
    // Through the guard's handler when it holds SIGINT, so that a handler
    // installed before it hears of the interrupt too.
    if (!guard.installed[index_of(SIGINT)]) ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
    std::_Exit(130);
}

}  // namespace txdesk::platform::terminal_guard
