// TXCICS: translate, compile and run CICS programs from the command line.
//
//   TXCICS translate SOURCE [-o OUT] [-I DIR]...
//   TXCICS compile SOURCE... [-I DIR]... [--std DIALECT]
//   TXCICS run [--summary FILE] [TRANSID]
//   TXCICS assemble MAPSET.bms [--copybook DIR]
//   TXCICS user NAME
//   TXCICS check SOURCE... [-I DIR]... [--std DIALECT]
//   TXCICS define FILE [--path PATH=BASE]... | --list
//   TXCICS define transaction|dataset|path ...
//
// `run` keeps the region in a child process: STOP RUN and libcob's run-time
// errors end that process, and this one starts a new region that shows the
// abend of the task that was running.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cics/bms.h"
#include "cics/build.h"
#include "cics/check.h"
#include "cics/definitions.h"
#include "cics/region_loop.h"
#include "facilities/program_main.h"
#include "facilities/release.h"
#include "platform/terminal_console.h"

namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics;

// The copybooks beside TXCICS and the dialect setting.
BuildSettings check_settings(const char* argv0) {
    BuildSettings settings;
    settings.copybook_directory = copybooks_beside(txdesk::facilities::executable_directory(argv0));
    if (const char* dialect = std::getenv("TXDESK_COBOL_STD"); dialect && *dialect) {
        settings.dialect = dialect;
        settings.dialect_setting = "TXDESK_COBOL_STD";
    }
    return settings;
}

constexpr const char* usage_text =
    "usage: TXCICS translate SOURCE [-o OUT] [-I DIR]...\n"
    "       TXCICS compile SOURCE... [-I DIR]... [--std DIALECT]\n"
    "       TXCICS run [--summary FILE] [TRANSID]\n"
    "       TXCICS assemble MAPSET.bms [--copybook DIR]\n"
    "       TXCICS check SOURCE... [-I DIR]... [--std DIALECT]\n"
    "       TXCICS define FILE [--path PATH=BASE]... | --list\n"
    "       TXCICS define transaction TRAN PROGRAM\n"
    "       TXCICS define dataset NAME RECLEN KEYPOS KEYLEN [recoverable]\n"
    "       TXCICS define path NAME BASE KEYPOS KEYLEN\n"
    "       TXCICS user NAME   (the password on standard input)\n";

int usage() {
    std::cerr << usage_text;
    return 2;
}

int build(const std::vector<std::string>& arguments, bool compile, const char* argv0) {
    BuildSettings settings = check_settings(argv0);
    settings.file_handler = file_handler_beside(txdesk::facilities::executable_directory(argv0));
    settings.load_directory = region_directory() / "load";
    std::vector<fs::path> sources;
    std::optional<fs::path> output;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if ((a == "-I" || a == "-o" || a == "--std") && i + 1 == arguments.size()) return usage();
        if (a == "-I") {
            settings.include_directories.push_back(arguments[++i]);
        } else if (a.rfind("-I", 0) == 0 && a.size() > 2) {
            settings.include_directories.push_back(a.substr(2));
        } else if (a == "-o" && !compile) {
            output = arguments[++i];
        } else if (a == "--std") {
            settings.dialect = arguments[++i];
            settings.dialect_setting = "--std";
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            sources.push_back(a);
        }
    }
    if (sources.empty() || (!compile && sources.size() > 1)) return usage();
    // A compiled program goes into the region's load/, made when missing: a
    // region directory that is not there is a setting to mend, not one to make.
    if (const std::string problem = region_directory_problem(); compile && !problem.empty()) {
        std::cerr << "TXCICS compile: " << problem << '\n';
        return 1;
    }
    int status = 0;
    for (const fs::path& source : sources) {
        const BuildResult result = compile ? compile_file(source, settings) : translate_file(source, settings);
        for (const std::string& message : result.messages) std::cerr << message << '\n';
        if (!result.ok) {
            status = 1;
            continue;
        }
        if (compile) {
            std::cout << result.module.string() << '\n';
        } else if (output) {
            std::ofstream out(*output, std::ios::binary);
            out << result.translated;
            if (!out) {
                std::cerr << output->string() << ": error: cannot write\n";
                status = 1;
            }
        } else {
            std::cout << result.translated;
        }
    }
    return status;
}

// The processor time a task may use before it is ended as a runaway (AICA),
// in milliseconds; 0 lets a task run for ever.
constexpr const char* runaway_setting = "TXDESK_CICS_RUNAWAY";
constexpr long default_runaway_ms = 5000, longest_runaway_ms = 3600000;

// The setting's value, or nothing when it is not a number of milliseconds in range.
std::optional<long> runaway_interval() {
    const char* text = std::getenv(runaway_setting);
    if (!text || !*text) return default_runaway_ms;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(*text)) || value > longest_runaway_ms)
        return std::nullopt;
    return value;
}

// Upper-case translation of the terminal's input, as a terminal's UCTRAN
// option says: NO (the default) gives the program what was typed, YES gives
// it in capitals (a RECEIVE with ASIS excepted). The transaction identifier
// typed is read in capitals under each, so TRANID is the same as NO here.
constexpr const char* uctran_setting = "TXDESK_CICS_UCTRAN";

std::optional<bool> upper_case_translation() {
    const char* text = std::getenv(uctran_setting);
    if (!text || !*text) return false;
    std::string value(text);
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (value == "NO" || value == "TRANID") return false;
    if (value == "YES") return true;
    return std::nullopt;
}

// Processor time of this process only (not the time it waits for a key), so
// a conversational task that waits on RECEIVE is never taken for a runaway.
void arm_runaway_timer(long milliseconds) {
    itimerval timer{};
    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
    setitimer(ITIMER_VIRTUAL, &timer, nullptr);
}

// Tells the supervisor which task runs, through a pipe, and keeps the task's
// runaway timer: when it runs out, SIGVTALRM ends the region process (the
// terminal guard gives the terminal back first) and the supervisor shows AICA.
class PipeObserver final : public TaskObserver {
public:
    PipeObserver(int fd, long runaway_ms) : fd_(fd), runaway_ms_(runaway_ms) {}
    void started(const std::string& transid, const std::string& program) override {
        send("S " + transid + " " + program + "\n");
        if (runaway_ms_ > 0) arm_runaway_timer(runaway_ms_);
    }
    void ended() override {
        if (runaway_ms_ > 0) arm_runaway_timer(0);
        send("E\n");
    }
    void finished(unsigned tasks) { send("T " + std::to_string(tasks) + "\n"); }

private:
    void send(const std::string& text) {
        if (fd_ >= 0 && ::write(fd_, text.data(), text.size()) < 0) fd_ = -1;
    }
    int fd_;
    long runaway_ms_;
};

// A region process that ends with this status wants a new one (CSMT NEWCOPY).
constexpr int restart_status = 75;

// One region process on the terminal; status 0 when the user ended it.
int region_process(int notices, long runaway_ms, bool upper_case, const std::string& restart,
                   const std::optional<std::string>& first) {
    std::string error;
    auto console = txdesk::platform::open_terminal_console(error);
    if (!console) {
        std::cerr << "TXCICS: " << error << '\n';
        return 3;
    }
    Region::Settings settings;
    settings.directory = region_directory();
    settings.upper_case_input = upper_case;
    Region region(std::move(settings), *console);
    if (const std::string problem = region.load_tables(); !problem.empty()) {
        show_message(region, problem);
    } else if (!restart.empty()) {
        // "CODE TRANSID PROGRAM" of the task the last region process was running.
        TaskOutcome outcome;
        std::string code, transid, program;
        std::istringstream in(restart);
        in >> code >> transid >> program;
        outcome.abend = code;
        outcome.program = program;
        show_abend(region, transid, outcome);
    } else if (first) {
        region.first_transid = *first;
    }
    PipeObserver observer(notices, runaway_ms);
    const unsigned tasks = run_region(region, &observer);
    observer.finished(tasks);
    return region.restart ? restart_status : 0;
}

// The region process, for the signal handler that passes SIGTERM and SIGHUP
// on to it: the region closes its files and restores the terminal.
volatile sig_atomic_t region_child = 0;

void pass_on(int signal) {
    if (region_child > 0) kill(static_cast<pid_t>(region_child), signal);
}

// The tasks a region process ran, from its "T n" notices and the tasks it started.
unsigned tasks_heard(const std::string& heard) {
    unsigned tasks = 0;
    std::istringstream in(heard);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("T ", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(2)));
        if (line.rfind("S ", 0) == 0) ++tasks;
    }
    return tasks;
}

// `run [--summary FILE] [TRANSID]`: FILE receives "CICS region ended, N tasks".
int run(const std::vector<std::string>& arguments) {
    std::optional<std::string> first;
    std::optional<fs::path> summary;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--summary" && i + 1 < arguments.size())
            summary = arguments[++i];
        else if (!first && arguments[i].size() <= 4 && arguments[i][0] != '-')
            first = arguments[i];
        else
            return usage();
    }
    unsigned tasks = 0;
    auto finish = [&](int status, std::string_view how = "") {
        if (summary) {
            std::ofstream out(*summary, std::ios::trunc);
            out << "CICS region ended" << how << ", " << tasks << (tasks == 1 ? " task" : " tasks") << '\n';
        }
        return status;
    };
    // A run refused says why on standard error, and in a line short enough
    // for the desk's message (40 characters) in the summary, so that F6 shows
    // the reason rather than a bare status.
    auto refuse = [&](const std::string& reason, std::string_view brief) {
        std::cerr << "TXCICS run: " << reason << '\n';
        if (summary) std::ofstream(*summary, std::ios::trunc) << "Run: " << brief << '\n';
        return 1;
    };
    if (!isatty(0) || !isatty(1))
        return refuse("standard input and output must be a terminal", "the region needs a terminal");
    // The region's 24 rows of 80 columns must fit; its child writes only to the log.
    winsize size{};
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && (size.ws_row < 24 || size.ws_col < 80))
        return refuse("the region needs 80x24; this terminal is " + std::to_string(size.ws_col) + "x" +
                          std::to_string(size.ws_row),
                      "the region needs an 80x24 terminal");
    const std::optional<long> runaway_ms = runaway_interval();
    if (!runaway_ms)
        return refuse(std::string(runaway_setting) + " must be milliseconds from 0 (no limit) to " +
                          std::to_string(longest_runaway_ms),
                      std::string(runaway_setting) + " is not valid");
    const std::optional<bool> upper_case = upper_case_translation();
    if (!upper_case)
        return refuse(std::string(uctran_setting) + " must be YES, NO or TRANID",
                      std::string(uctran_setting) + " is not valid");
    if (const std::string problem = region_directory_problem(); !problem.empty())
        return refuse(problem, "the region directory " + std::string(region_directory_fault(region_directory())));
    // One region at a time in a directory: a region holds its datasets open,
    // so a second would find each of them locked. The lock is on the
    // directory itself and goes with the last process holding it.
    const fs::path directory = region_directory();
    const int region_lock = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (region_lock >= 0 && flock(region_lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        std::error_code ec;
        return refuse("a region is running in " + fs::canonical(directory, ec).string() +
                          " already (TXCICS run or the desk's F6); end it there with Ctrl+X first",
                      "a region is running here already");
    }
    const fs::path log = directory / "TXCICS.LOG";
    struct sigaction passing {};
    passing.sa_handler = pass_on;
    sigemptyset(&passing.sa_mask);
    sigaction(SIGTERM, &passing, nullptr);
    sigaction(SIGHUP, &passing, nullptr);
    std::string restart;
    for (int generation = 0;; ++generation) {
        int notices[2];
        if (pipe(notices) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(notices[0]);
            // libcob's messages go to the log, never over the screen.
            const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (err >= 0) dup2(err, 2);
            std::exit(
                region_process(notices[1], *runaway_ms, *upper_case, restart, generation == 0 ? first : std::nullopt));
        }
        region_child = child;
        close(notices[1]);
        std::string heard;
        char buffer[256];
        for (ssize_t n; (n = read(notices[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                heard.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        close(notices[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // The last notice names the task that was running, if one was.
        const std::size_t last = heard.rfind("S ");
        const bool in_task = last != std::string::npos && heard.find("E\n", last) == std::string::npos;
        tasks += tasks_heard(heard);
        if (!in_task && WIFEXITED(status) && WEXITSTATUS(status) == restart_status) {
            restart.clear();
            continue;
        }
        if (!in_task) {
            // Ctrl+C ends the region process by SIGINT, or, through libcob's handler, with
            // the signal's number as its status; a region that ended itself sent "T n" first.
            const bool finished = heard.starts_with("T ") || heard.find("\nT ") != std::string::npos;
            const bool interrupted = (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                                     (!finished && WIFEXITED(status) && WEXITSTATUS(status) == SIGINT);
            return finish(WIFEXITED(status) ? WEXITSTATUS(status) : 1, interrupted ? " by Ctrl+C" : "");
        }
        std::string transid_program = heard.substr(last + 2);
        transid_program = transid_program.substr(0, transid_program.find('\n'));
        const bool killed = WIFSIGNALED(status);
        if (killed && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP)) return finish(1);
        // STOP RUN ends the process with its status; a run-time error of libcob is reported in the log.
        const char* code = killed && WTERMSIG(status) == SIGVTALRM ? "AICA "
                           : killed || WEXITSTATUS(status) != 0    ? "ASRA "
                                                                   : "ASTP ";
        restart = code + transid_program;
    }
}

// `user NAME`: the password is read from standard input (without echo on a terminal).
int add_user(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return usage();
    std::string user = arguments[0];
    for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    termios saved{};
    const bool terminal = isatty(0) && tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(0, TCSANOW, &quiet);
        std::cerr << "Password for " << user << ": ";
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(0, TCSANOW, &saved);
        std::cerr << '\n';
    }
    if (!set_sign_on(region_directory(), user, password)) {
        std::cerr << "TXCICS user: a user of 1 to 8 characters and a password of 1 to 8 are needed\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::cout << usage_text;
        return 0;
    }
    if (command == "--version") {
        std::cout << "TXCICS (TX-DESK) " << txdesk::facilities::desk_release << '\n';
        return 0;
    }
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "translate") return build(arguments, false, argv[0]);
    if (command == "compile") return build(arguments, true, argv[0]);
    if (command == "run") return run(arguments);
    if (command == "user") return add_user(arguments);
    if (command == "assemble") return txdesk::cics::bms::run_assemble(arguments, std::cerr);
    if (command == "define") return run_define(arguments, std::cout, std::cerr);
    if (command == "check") return run_check(arguments, check_settings(argv[0]), std::cerr);
    std::cerr << "TXCICS: unknown command '" << command << "'\n";
    return usage();
}
