// A program in a pseudo-terminal whose output a terminal emulator (libvterm)
// reads and answers, for benchmarks that time what a user sees: the time from
// a key to the frame it brings is the time until the emulated screen holds it.
// Link with libvterm and libutil.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace txdesk::testing {

class PtyProgram {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::vector<std::string> command;                              // the program and its arguments
        std::vector<std::pair<std::string, std::string>> environment;  // set in the child
        std::vector<std::string> unset;                                // removed in the child
        std::filesystem::path directory;                               // empty: the current one
        int rows = 25, columns = 80;
    };

    explicit PtyProgram(const Options& options) : rows_(options.rows), columns_(options.columns) {
        vterm_ = vterm_new(rows_, columns_);
        vterm_set_utf8(vterm_, 1);
        screen_ = vterm_obtain_screen(vterm_);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(vterm_, &PtyProgram::answer, this);

        std::vector<char*> argv;
        for (const std::string& word : options.command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows_);
        size.ws_col = static_cast<unsigned short>(columns_);
        start_ = Clock::now();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
            for (const std::string& name : options.unset) unsetenv(name.c_str());
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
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
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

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
    // A row as text, the glyphs outside ASCII as '?': for messages.
    std::string row_text(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) {
            const char32_t g = glyph(row, column);
            text += g < 0x80 ? static_cast<char>(g) : '?';
        }
        return text;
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

    // Waits up to five seconds for the program to end, reading what it
    // writes meanwhile; its exit status, or -1.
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

    int rows_, columns_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    pid_t pid_ = -1;
    std::size_t bytes_ = 0;
    Clock::time_point start_;
};

}  // namespace txdesk::testing
