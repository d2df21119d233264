#include "tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace txdesk::testing {
namespace {

std::string shell_quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Runs a command line without a shell and gives its standard output.
std::string run(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string out;
    std::array<char, 4096> chunk;
    for (ssize_t n; (n = read(pipe_fds[0], chunk.data(), chunk.size())) > 0;)
        out.append(chunk.data(), static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : ""));
    return out;
}

}  // namespace

TmuxSession::TmuxSession(Options options) {
    char pattern[] = "/tmp/txdesk-tmux-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    scratch_ = pattern;
    socket_ = "txdesk-" + std::to_string(getpid()) + "-" + scratch_.filename().string();

    std::string command;
    for (const auto& [name, value] : options.environment) command += name + "=" + shell_quote(value) + " ";
    for (const auto& word : options.command) command += shell_quote(word) + " ";
    const std::string dir = shell_quote(scratch_.string());
    const std::string script = "stty -g >" + dir + "/modes.before; " + command + "; echo $? >" + dir +
                               "/status.tmp; stty -g >" + dir + "/modes.after; mv " + dir + "/status.tmp " + dir +
                               "/status; exec sleep 600";
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(options.columns), "-y",
          std::to_string(options.rows), "-c", options.working_directory.string(), "env", "TERM=xterm-256color",
          "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "sh", "-c", script});
}

TmuxSession::~TmuxSession() {
    try {
        tmux({"kill-server"});
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"tmux", "-L", socket_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"send-keys", "-t", "0"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    tmux(argv);
}

void TmuxSession::send_text(const std::string& text) { tmux({"send-keys", "-t", "0", "-l", text}); }

std::string TmuxSession::screen() const { return tmux({"capture-pane", "-p", "-t", "0"}); }

std::string TmuxSession::screen_with_colours() const { return tmux({"capture-pane", "-p", "-e", "-t", "0"}); }

bool TmuxSession::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (std::filesystem::exists(scratch_ / "status")) return std::stoi(read_file(scratch_ / "status"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string TmuxSession::modes_before() const { return read_file(scratch_ / "modes.before"); }
std::string TmuxSession::modes_after() const { return read_file(scratch_ / "modes.after"); }

}  // namespace txdesk::testing
