#include "command_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace txdesk::tools {
namespace {

bool capitals_only(const std::string& word) {
    bool upper = false;
    for (unsigned char c : word) {
        if (std::islower(c)) return false;
        if (std::isupper(c)) upper = true;
    }
    return upper;
}

// In the child: default signal handling, then the program. Only
// async-signal-safe calls, apart from the lower-case copy made beforehand.
[[noreturn]] void exec_child(std::vector<char*>& argv, char* lower_name, int report_fd) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGPIPE, SIGCHLD})
        sigaction(signal, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    execvp(argv[0], argv.data());
    if (errno == ENOENT && lower_name) {
        argv[0] = lower_name;
        execvp(argv[0], argv.data());
    }
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = write(report_fd, &error, sizeof error);
    _exit(127);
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

CommandResult run_command(platform::Console& console, const std::vector<std::string>& words) {
    if (words.empty()) return {CommandResult::Kind::not_started, ENOENT};
    std::vector<std::string> storage = words;
    std::vector<char*> argv;
    for (auto& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string lower = storage[0];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char* lower_name = capitals_only(storage[0]) ? lower.data() : nullptr;

    // The child reports a failed exec through a pipe that closes on exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {CommandResult::Kind::not_started, errno};

    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    console.flush();
    console.suspend();
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        exec_child(argv, lower_name, report[1]);
    }
    const int fork_errno = errno;
    close(report[1]);

    CommandResult result{CommandResult::Kind::not_started, fork_errno};
    if (child > 0) {
        int exec_errno = 0;
        ssize_t n;
        do n = read(report[0], &exec_errno, sizeof exec_errno);
        while (n < 0 && errno == EINTR);
        int status = 0;
        pid_t waited;
        do waited = waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof exec_errno)) {
            result = {CommandResult::Kind::not_started, exec_errno};
        } else if (waited == child && WIFEXITED(status)) {
            result = {CommandResult::Kind::exited, WEXITSTATUS(status)};
        } else if (waited == child && WIFSIGNALED(status)) {
            result = {CommandResult::Kind::signalled, WTERMSIG(status)};
        } else {
            result = {CommandResult::Kind::not_started, errno};
        }
    }
    close(report[0]);
    console.resume();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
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
