// TXCICS: translate, compile and run CICS programs from the command line.
//
//   TXCICS translate SOURCE [-o OUT] [-I DIR]...
//   TXCICS compile SOURCE... [-I DIR]... [--std DIALECT]
//   TXCICS run [TRANSID]
//   TXCICS assemble MAPSET.bms [--copybook DIR]
//   TXCICS check SOURCE [-I DIR]... [--std DIALECT]
//   TXCICS define FILE [--path PATH=BASE]... | --list
//
// `run` keeps the region in a child process: STOP RUN and libcob's run-time
// errors end that process, and this one starts a new region that shows the
// abend of the task that was running.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/terminal_console.h"

namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics;

// The copybooks beside TXCICS and the dialect setting.
BuildSettings check_settings(const char* argv0) {
    BuildSettings settings;
    settings.copybook_directory = copybooks_beside(txdesk::facilities::executable_directory(argv0));
    if (const char* dialect = std::getenv("TXDESK_COBOL_STD"); dialect && *dialect) settings.dialect = dialect;
    return settings;
}

int usage() {
    std::cerr << "usage: TXCICS translate SOURCE [-o OUT] [-I DIR]...\n"
                 "       TXCICS compile SOURCE... [-I DIR]... [--std DIALECT]\n"
                 "       TXCICS run [TRANSID]\n"
                 "       TXCICS assemble MAPSET.bms [--copybook DIR]\n"
                 "       TXCICS check SOURCE [-I DIR]... [--std DIALECT]\n"
                 "       TXCICS define FILE [--path PATH=BASE]... | --list\n";
    return 2;
}

int build(const std::vector<std::string>& arguments, bool compile, const char* argv0) {
    BuildSettings settings = check_settings(argv0);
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
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            sources.push_back(a);
        }
    }
    if (sources.empty() || (!compile && sources.size() > 1)) return usage();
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

// Tells the supervisor which task runs, through a pipe.
class PipeObserver final : public TaskObserver {
public:
    explicit PipeObserver(int fd) : fd_(fd) {}
    void started(const std::string& transid, const std::string& program) override {
        send("S " + transid + " " + program + "\n");
    }
    void ended() override { send("E\n"); }

private:
    void send(const std::string& text) {
        if (fd_ >= 0 && ::write(fd_, text.data(), text.size()) < 0) fd_ = -1;
    }
    int fd_;
};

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
        region.pending_transid = *first;
    }
    PipeObserver observer(notices);
    run_region(region, &observer);
    return 0;
}

int run(const std::vector<std::string>& arguments) {
    std::optional<std::string> first;
    if (!arguments.empty()) first = arguments[0];
    if (!isatty(0) || !isatty(1)) {
        std::cerr << "TXCICS run: standard input and output must be a terminal\n";
        return 1;
    }
    const fs::path log = region_directory() / "TXCICS.LOG";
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
        if (!in_task) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        std::string transid_program = heard.substr(last + 2);
        transid_program = transid_program.substr(0, transid_program.find('\n'));
        const bool killed = WIFSIGNALED(status);
        if (killed && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP)) return 1;
        // STOP RUN ends the process with its status; a run-time error of libcob is reported in the log.
        restart = std::string(killed || WEXITSTATUS(status) != 0 ? "ASRA " : "ASTP ") + transid_program;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "translate") return build(arguments, false, argv[0]);
    if (command == "compile") return build(arguments, true, argv[0]);
    if (command == "run") return run(arguments);
    if (command == "assemble") return txdesk::cics::bms::run_assemble(arguments, std::cerr);
    if (command == "define") return run_define(arguments, std::cout, std::cerr);
    if (command == "check") return run_check(arguments, check_settings(argv[0]), std::cerr);
    return usage();
}
