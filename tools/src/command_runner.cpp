#include "command_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

// In the child: default signal handling, then the program. Only
// async-signal-safe calls. execv, never a shell: a file that is no program
// the kernel can start (no "#!" line, no executable format) is refused with
// ENOEXEC, not handed to /bin/sh as execvp would.
[[noreturn]] void exec_child(std::vector<char*>& argv, const std::vector<std::string>& files, int report_fd) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGPIPE, SIGCHLD})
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
    std::vector<std::string> files = candidates(storage[0]);
    if (capitals_only(storage[0])) {
        std::string lower = storage[0];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::string& file : candidates(lower)) files.push_back(std::move(file));
    }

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
        exec_child(argv, files, report[1]);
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
