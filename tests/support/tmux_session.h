// Runs a built program inside a private tmux server, for end-to-end tests.
// The pane runs the command through a small shell wrapper that records the
// terminal modes (stty -g) before and after the run and the exit status, and
// then keeps the pane open so the last picture can still be read.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace txdesk::testing {

class TmuxSession {
public:
    struct Options {
        std::vector<std::string> command;  // the program and its arguments
        int columns = 80;
        int rows = 25;
        std::filesystem::path working_directory = std::filesystem::current_path();
        std::map<std::string, std::string> environment;  // added to the pane's environment
    };

    // Skips nothing: throws std::runtime_error when tmux cannot start.
    explicit TmuxSession(Options options);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Sends keys by tmux's names ("F5", "Escape", "Enter", "Up", "y").
    void send_keys(const std::vector<std::string>& keys);
    // Sends bytes as they stand (tmux send-keys -l).
    void send_text(const std::string& text);

    // The pane's text, rows joined by '\n', trailing blanks kept off.
    std::string screen() const;
    // The pane's text with its colours as escape sequences (capture-pane -e).
    std::string screen_with_colours() const;
    // Waits until the screen holds the text; false on timeout.
    bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the program has ended; its exit status, or nothing on timeout.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The terminal modes (stty -g) before the program started and after it ended.
    std::string modes_before() const;
    std::string modes_after() const;
    std::filesystem::path scratch_directory() const { return scratch_; }

private:
    std::string tmux(const std::vector<std::string>& arguments) const;

    std::string socket_;
    std::filesystem::path scratch_;
};

}  // namespace txdesk::testing
