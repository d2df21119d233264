// TXCICS: translate, compile and run CICS programs from the command line.
//
//   TXCICS translate SOURCE [-o OUT] [-I DIR]...
//   TXCICS compile SOURCE... [-I DIR]... [--std DIALECT]
//   TXCICS run [--summary FILE] [TRANSID]
//   TXCICS assemble MAPSET.bms [--copybook DIR]
//   TXCICS check SOURCE... [-I DIR]...
//   TXCICS define transaction|dataset|path ...
//   TXCICS user NAME
//
// `run` keeps the region in a child process: STOP RUN and libcob's run-time
// errors end that process, and this one starts a new region that shows the
// abend of the task that was running.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cics/bms.h"
#include "cics/build.h"
#include "cics/region_loop.h"
#include "facilities/keyed_file.h"
#include "facilities/program_main.h"
#include "facilities/release.h"
#include "installer/data_files.h"
#include "platform/terminal_console.h"

namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics;

fs::path region_directory() {
    const char* directory = std::getenv("TXDESK_CICS_DIR");
    return directory && *directory ? fs::path(directory) : fs::current_path();
}

constexpr const char* usage_text =
    "usage: TXCICS translate SOURCE [-o OUT] [-I DIR]...\n"
    "       TXCICS compile SOURCE... [-I DIR]... [--std DIALECT]\n"
    "       TXCICS run [--summary FILE] [TRANSID]\n"
    "       TXCICS assemble MAPSET.bms [--copybook DIR]\n"
    "       TXCICS check SOURCE... [-I DIR]...\n"
    "       TXCICS define transaction TRAN PROGRAM\n"
    "       TXCICS define dataset NAME RECLEN KEYPOS KEYLEN [recoverable]\n"
    "       TXCICS define path NAME BASE KEYPOS KEYLEN\n"
    "       TXCICS user NAME   (the password on standard input)\n";

int usage() {
    std::cerr << usage_text;
    return 2;
}

// translate, compile, and check (translate with the messages only).
int build(const std::vector<std::string>& arguments, bool compile, const char* argv0, bool check = false) {
    BuildSettings settings;
    settings.copybook_directory = copybooks_beside(txdesk::facilities::executable_directory(argv0));
    settings.file_handler = file_handler_beside(txdesk::facilities::executable_directory(argv0));
    settings.load_directory = region_directory() / "load";
    if (const char* dialect = std::getenv("TXDESK_COBOL_STD"); dialect && *dialect) {
        settings.dialect = dialect;
        settings.dialect_setting = "TXDESK_COBOL_STD";
    }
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
    if (sources.empty() || (!compile && !check && sources.size() > 1)) return usage();
    int status = 0;
    for (const fs::path& source : sources) {
        const BuildResult result = compile ? compile_file(source, settings) : translate_file(source, settings);
        for (const std::string& message : result.messages) std::cerr << message << '\n';
        if (!result.ok) {
            status = 1;
            continue;
        }
        if (check) {
            continue;
        } else if (compile) {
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

// Tells the supervisor which task runs, through a pipe.
class PipeObserver final : public TaskObserver {
public:
    explicit PipeObserver(int fd) : fd_(fd) {}
    void started(const std::string& transid, const std::string& program) override {
        send("S " + transid + " " + program + "\n");
    }
    void ended() override { send("E\n"); }
    void finished(unsigned tasks) { send("T " + std::to_string(tasks) + "\n"); }

private:
    void send(const std::string& text) {
        if (fd_ >= 0 && ::write(fd_, text.data(), text.size()) < 0) fd_ = -1;
    }
    int fd_;
};

// A region process that ends with this status wants a new one (CSMT NEWCOPY).
constexpr int restart_status = 75;

// One region process on the terminal; status 0 when the user ended it.
int region_process(int notices, const std::string& restart, const std::optional<std::string>& first) {
    std::string error;
    auto console = txdesk::platform::open_terminal_console(error);
    if (!console) {
        std::cerr << "TXCICS: " << error << '\n';
        return 3;
    }
    Region region({region_directory()}, *console);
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
    PipeObserver observer(notices);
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
    auto finish = [&](int status) {
        if (summary) {
            std::ofstream out(*summary, std::ios::trunc);
            out << "CICS region ended, " << tasks << (tasks == 1 ? " task" : " tasks") << '\n';
        }
        return status;
    };
    if (!isatty(0) || !isatty(1)) {
        std::cerr << "TXCICS run: standard input and output must be a terminal\n";
        return 1;
    }
    // The region's 24 rows of 80 columns must fit; its child writes only to the log.
    winsize size{};
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && (size.ws_row < 24 || size.ws_col < 80)) {
        std::cerr << "TXCICS run: the region needs 80x24; this terminal is " << size.ws_col << "x" << size.ws_row
                  << '\n';
        return 1;
    }
    const fs::path log = region_directory() / "TXCICS.LOG";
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
            std::exit(region_process(notices[1], restart, generation == 0 ? first : std::nullopt));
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
        if (!in_task) return finish(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
        std::string transid_program = heard.substr(last + 2);
        transid_program = transid_program.substr(0, transid_program.find('\n'));
        const bool killed = WIFSIGNALED(status);
        if (killed && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP)) return finish(1);
        // STOP RUN ends the process with its status; a run-time error of libcob is reported in the log.
        restart = std::string(killed || WEXITSTATUS(status) != 0 ? "ASRA " : "ASTP ") + transid_program;
    }
}

// A dataset's empty pair, with an alternate key for each path the FCT
// defines over it (duplicates allowed: the FCT record does not say).
bool create_dataset(const fs::path& region, const Dataset& dataset) {
    namespace keyed = txdesk::facilities::keyed;
    const fs::path data = region / (dataset.name + ".DAT");
    if (fs::exists(data)) return true;
    keyed::KeyedFile fct({(region / "KWTSTFCT.DAT").string(), 27, 8});
    std::vector<keyed::KeyDescription> alternate_keys;
    if (fct.open(keyed::OpenMode::input).ok()) {
        Bytes record(27, 0);
        while (fct.read_next(record).ok())
            if (auto entry = parse_fct_record(record); entry && entry->type == 'A' && entry->base == dataset.name)
                alternate_keys.push_back({entry->key_position - 1, entry->key_length, true});
        fct.close();
    }
    keyed::KeyedFile pair({data.string(), dataset.record_length, dataset.key_length, keyed::Access::dynamic,
                           dataset.key_position - 1, alternate_keys});
    const keyed::FileStatus status = pair.open(keyed::OpenMode::output);
    if (!status.ok() || !pair.close().ok()) {
        std::cerr << "TXCICS define: " << data.string() << ": status " << status.text() << '\n';
        return false;
    }
    return true;
}

// Writes a record into a table, replacing one with the same key.
bool put_record(const fs::path& file, std::size_t record_length, std::size_t key_length, const Bytes& record) {
    namespace keyed = txdesk::facilities::keyed;
    keyed::KeyedFile table({file.string(), record_length, key_length});
    keyed::FileStatus status = table.open(keyed::OpenMode::input_output);
    if (status == keyed::status::missing_file) status = table.open(keyed::OpenMode::output);
    if (!status.ok()) {
        std::cerr << "TXCICS define: " << file.string() << ": status " << status.text() << '\n';
        return false;
    }
    Bytes old = record;
    status = table.read(old).ok() ? table.rewrite(record) : table.write(record);
    const bool ok = status.ok() && table.close().ok();
    if (!ok) std::cerr << "TXCICS define: " << file.string() << ": status " << status.text() << '\n';
    return ok;
}

std::optional<std::size_t> number_argument(const std::string& text, std::size_t limit) {
    std::size_t value = 0;
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value == 0 || value > limit) return std::nullopt;
    return value;
}

std::string capitals(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool valid_name(const std::string& name, std::size_t longest) {
    if (name.empty() || name.size() > longest) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// define transaction TRAN PROGRAM
// define dataset NAME RECLEN KEYPOS KEYLEN [recoverable]   (creates the pair when missing)
// define path NAME BASE KEYPOS KEYLEN                       (while the base's pair is empty)
int define(const std::vector<std::string>& arguments) {
    const fs::path region = region_directory();
    const std::string kind = arguments.empty() ? "" : arguments[0];
    if (kind == "transaction" && arguments.size() == 3) {
        const std::string transid = capitals(arguments[1]), program = capitals(arguments[2]);
        if (!valid_name(transid, 4) || !valid_name(program, 8)) return usage();
        const txdesk::installer::PctRecord record(transid, program);
        const auto bytes = record.bytes();
        return put_record(region / "KWTSTPCT.DAT", 12, 4, Bytes(bytes.begin(), bytes.end())) ? 0 : 1;
    }
    const bool dataset = kind == "dataset" && (arguments.size() == 5 || arguments.size() == 6);
    const bool path = kind == "path" && arguments.size() == 5;
    if (!dataset && !path) return usage();
    Dataset entry;
    entry.name = capitals(arguments[1]);
    std::size_t at = 2;
    if (path) {
        entry.type = 'A';
        entry.base = capitals(arguments[at++]);
        if (!valid_name(entry.base, 8)) return usage();
    }
    const auto record_length = path ? std::optional<std::size_t>(1) : number_argument(arguments[at++], 8192);
    const auto key_position = number_argument(arguments[at++], 8192),
               key_length = number_argument(arguments[at++], 120);
    if (!valid_name(entry.name, 8) || !record_length || !key_position || !key_length) return usage();
    const std::string last = at < arguments.size() ? arguments[at] : "";
    if (!last.empty() && last != "recoverable") return usage();
    entry.key_position = *key_position;
    entry.key_length = *key_length;
    entry.recoverable = dataset && !last.empty();
    std::optional<Dataset> base;
    if (path) {
        // A path's record length is its base's.
        namespace keyed = txdesk::facilities::keyed;
        keyed::KeyedFile fct({(region / "KWTSTFCT.DAT").string(), 27, 8});
        Bytes record(27, ' ');
        std::copy(entry.base.begin(), entry.base.end(), record.begin());
        if (fct.open(keyed::OpenMode::input).ok() && fct.read(record).ok()) base = parse_fct_record(record);
        if (!base || base->type != 'P') {
            std::cerr << "TXCICS define path: define the dataset " << entry.base << " first\n";
            return 1;
        }
        entry.record_length = base->record_length;
    } else {
        entry.record_length = *record_length;
    }
    if (entry.key_position - 1 + entry.key_length > entry.record_length) return usage();
    if (path) {
        // The base's pair gets the new alternate key: it is made again, which only an empty pair allows.
        namespace keyed = txdesk::facilities::keyed;
        const fs::path data = region / (entry.base + ".DAT");
        if (fs::exists(data)) {
            const keyed::FileAttributes attributes = keyed::read_attributes(data.string());
            keyed::KeyedFile pair({data.string(), attributes.record_length, attributes.key_length,
                                   keyed::Access::dynamic, attributes.key_position, attributes.alternate_keys});
            const bool empty = pair.open(keyed::OpenMode::input).ok() && pair.record_count() == 0;
            pair.close();
            if (!empty) {
                std::cerr << "TXCICS define path: " << data.string()
                          << " holds records: define the paths before loading the dataset\n";
                return 1;
            }
        }
    }
    if (!put_record(region / "KWTSTFCT.DAT", 27, 8, fct_record(entry))) return 1;
    if (dataset) return create_dataset(region, entry) ? 0 : 1;
    std::error_code ignored;
    fs::remove(region / (entry.base + ".DAT"), ignored);
    fs::remove(region / (entry.base + ".IDX"), ignored);
    return create_dataset(region, *base) ? 0 : 1;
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
    if (command == "define") return define(arguments);
    if (command == "check") return build(arguments, false, argv[0], true);
    if (command == "assemble") return txdesk::cics::bms::run_assemble(arguments, std::cerr);
    std::cerr << "TXCICS: unknown command '" << command << "'\n";
    return usage();
}
