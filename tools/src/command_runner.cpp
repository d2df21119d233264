#include "command_runner.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace txdesk::tools {
namespace {

// The signals passed on to the command's process group while it runs.
constexpr int passed_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

bool capitals_only(const std::string& word) {
    bool upper = false;
    for (unsigned char c : word) {
        if (std::islower(c)) return false;
        if (std::isupper(c)) upper = true;
    }
    return upper;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The home folder of "~" (HOME, else the password entry) or of "~name".
std::string home_of(const std::string& user) {
    if (user.empty()) {
        if (const std::string home = environment("HOME"); !home.empty()) return home;
    }
    passwd entry{}, *found = nullptr;
    std::string buffer(16384, '\0');
    const int error = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    return error == 0 && found && found->pw_dir ? found->pw_dir : "";
}

// The files a program word names, in the order they are tried: the word
// itself when it holds a '/', otherwise the word in each folder of PATH (an
// empty entry is the current folder, as in a shell). Made before the fork,
// so that the child only walks the list.
std::vector<std::string> candidates(const std::string& word) {
    if (word.find('/') != std::string::npos) return {word};
    const char* path = std::getenv("PATH");
    const std::string_view folders = path ? path : "/bin:/usr/bin";
    std::vector<std::string> files;
    std::size_t at = 0;
    while (true) {
        const std::size_t colon = folders.find(':', at);
        const std::string_view folder = folders.substr(at, colon == std::string_view::npos ? colon : colon - at);
        files.push_back(folder.empty() ? word : std::string(folder) + "/" + word);
        if (colon == std::string_view::npos) break;
        at = colon + 1;
    }
    return files;
}

// The descriptor of the terminal whose foreground TX-DESK holds, or -1.
int foreground_terminal() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) return fd;
    return -1;
}

// In the child: a process group of its own in the terminal's foreground,
// default signal handling, then the program. Only async-signal-safe calls.
// execv, never a shell: a file that is no program the kernel can start (no
// "#!" line, no executable format) is refused with ENOEXEC, not handed to
// /bin/sh as execvp would.
[[noreturn]] void exec_child(std::vector<char*>& argv, const std::vector<std::string>& files, int terminal,
                             int report_fd) {
    setpgid(0, 0);
    // SIGTTOU is still blocked here, so a group not yet in the foreground may take it.
    if (terminal >= 0) tcsetpgrp(terminal, getpgrp());
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD})
        sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // As a shell does: a file that is missing lets the search go on; any other
    // failure is the answer, except that a refused permission counts only
    // when no later folder holds a program.
    int error = ENOENT;
    bool refused = false;
    for (const std::string& file : files) {
        execv(file.c_str(), argv.data());
        if (errno == EACCES) {
            refused = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        }
    }
    if (error == ENOENT && refused) error = EACCES;
    [[maybe_unused]] ssize_t ignored = write(report_fd, &error, sizeof error);
    _exit(127);
}

// Waits for the child with the signals of `waited` blocked, passing those
// sent to TX-DESK on to the child's group. A group stopped by Ctrl+Z is let
// go on: there is no job control here to bring it back. Gives the wait
// status, and the first signal passed on (0 for none).
int wait_for(pid_t child, int terminal, const sigset_t& waited, int& passed) {
    passed = 0;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (done == child && WIFSTOPPED(status)) {
            if (terminal >= 0) tcsetpgrp(terminal, child);
            kill(-child, SIGCONT);
            continue;
        }
        if (done == child) return status;
        if (done < 0 && errno != EINTR) return -1;
        siginfo_t info{};
        const int signal = sigwaitinfo(&waited, &info);
        if (signal == SIGCHLD || signal < 0) continue;
        kill(-child, signal);
        if (passed == 0) passed = signal;
    }
}

// Short words for the usual reasons, so that the message fits its 40 characters.
std::string start_failure(int error) {
    switch (error) {
        case ENOENT:
            return "not found";
        case EACCES:
        case EPERM:
            return "no permission";
        case ENOEXEC:
            return "not a program";
        default:
            return std::strerror(error);
    }
}

}  // namespace

std::vector<std::string> split_words(std::string_view command) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < command.size()) {
        while (at < command.size() && (command[at] == ' ' || command[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < command.size() && command[at] != ' ' && command[at] != '\t') ++at;
        if (at > start) words.emplace_back(command.substr(start, at - start));
    }
    return words;
}

std::vector<std::string> expand_words(const std::vector<std::string>& words) {
    std::vector<std::string> expanded;
    for (const std::string& word : words) {
        if (word == "$VISUAL" || word == "$EDITOR") {
            std::string editor = word == "$VISUAL" ? environment("VISUAL") : "";
            if (split_words(editor).empty()) editor = environment("EDITOR");
            if (split_words(editor).empty()) editor = "vi";
            for (std::string& part : split_words(editor)) expanded.push_back(std::move(part));
        } else if (word.starts_with('~')) {
            const std::size_t slash = word.find('/');
            const std::string home = home_of(word.substr(1, slash == std::string::npos ? slash : slash - 1));
            expanded.push_back(home.empty() ? word : home + (slash == std::string::npos ? "" : word.substr(slash)));
        } else {
            expanded.push_back(word);
        }
    }
    return expanded;
}

CommandResult run_command(platform::Console& console, const std::vector<std::string>& words, bool full_screen) {
    if (words.empty()) return {CommandResult::Kind::not_started, ENOENT};
    std::vector<std::string> storage = words;
    std::vector<char*> argv;
    for (auto& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> files = candidates(storage[0]);
    if (capitals_only(storage[0])) {
        std::string lower = storage[0];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::string& file : candidates(lower)) files.push_back(std::move(file));
    }

    // The child reports a failed exec through a pipe that closes on exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {CommandResult::Kind::not_started, errno};

    // Blocked from before the fork to the end of the wait, and taken there
    // one at a time: the wait needs no signal handler and no shared state.
    sigset_t waited, old_mask;
    sigemptyset(&waited);
    for (int signal : passed_signals) sigaddset(&waited, signal);
    sigaddset(&waited, SIGCHLD);
    sigset_t blocked = waited;
    sigaddset(&blocked, SIGTTOU);  // taking the terminal back from the background
    sigprocmask(SIG_BLOCK, &blocked, &old_mask);

    const int terminal = foreground_terminal();
    console.flush();
    console.suspend();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        exec_child(argv, files, terminal, report[1]);
    }
    const int fork_errno = errno;
    close(report[1]);

    CommandResult result{CommandResult::Kind::not_started, fork_errno};
    int passed = 0;
    if (child > 0) {
        setpgid(child, child);  // also here, so the group exists whichever runs first
        int exec_errno = 0;
        ssize_t n;
        do n = read(report[0], &exec_errno, sizeof exec_errno);
        while (n < 0 && errno == EINTR);
        const int status = wait_for(child, terminal, waited, passed);
        if (terminal >= 0) tcsetpgrp(terminal, getpgrp());
        if (n == static_cast<ssize_t>(sizeof exec_errno)) {
            result = {CommandResult::Kind::not_started, exec_errno};
        } else if (status >= 0 && WIFEXITED(status)) {
            result = {CommandResult::Kind::exited, WEXITSTATUS(status)};
        } else if (status >= 0 && WIFSIGNALED(status)) {
            result = {CommandResult::Kind::signalled, WTERMSIG(status)};
        } else {
            result = {CommandResult::Kind::not_started, errno};
        }
    }
    close(report[0]);

    if (passed != 0) {
        // TX-DESK was asked to end: it takes the terminal back and ends as
        // that signal would have ended it, through whatever handler restores
        // the terminal. A signal that TX-DESK ignores lets it go on.
        console.resume();
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        raise(passed);
        return result;
    }
    // From here on a signal ends TX-DESK at once, also while it waits for Enter.
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    const bool failed = result.kind != CommandResult::Kind::exited || result.value != 0;
    if (!full_screen || failed)
        console.hold_output(return_prompt, failed && result.kind != CommandResult::Kind::not_started);
    console.resume();
    return result;
}

std::string describe(std::string_view tool_label, const CommandResult& result) {
    std::string text(tool_label);
    switch (result.kind) {
        case CommandResult::Kind::exited:
            text += " ended with return code " + std::to_string(result.value);
            break;
        case CommandResult::Kind::signalled:
            text += " ended by signal " + std::to_string(result.value);
            break;
        case CommandResult::Kind::not_started:
            text += " could not start: ";
            text += start_failure(result.value);
            break;
    }
    if (text.size() > 40) text.resize(40);
    return text;
}

}  // namespace txdesk::tools
