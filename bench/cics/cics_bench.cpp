// Figures of the CICS run facility, one line each:
// - translate: a 2,000-line program, cobc -E plus the translator against
//   cobc -free -m of the result (target: under 10 % added);
// - read-by-key: EXEC CICS READ (a COBOL loop of READs) against the keyed
//   facility's own read (a C++ loop of reads), each without its loop's own
//   work, and with it (target: within 2x);
// - region-start: TXCICS run in a pseudo-terminal to its first complete
//   prompt (target: under 100 ms), and the region's own start in process;
// - enter-to-frame: Enter to the next complete frame of a SEND TEXT
//   transaction in a pseudo-terminal (target: under 5 ms).
// `cics_bench [SECTION]...` runs the sections named (all by default).
// The machine may be shared: each figure is the best or the median of
// several rounds, as its line says.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cics/build.h"
#include "cics/region_loop.h"
#include "facilities/keyed_file.h"
#include "installer/data_files.h"
#include "platform/virtual_console.h"
#include "pty_program.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;
namespace keyed = txdesk::facilities::keyed;
using namespace txdesk::cics;
using txdesk::testing::PtyProgram;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

constexpr int records = 10000, reads = 20000, read_rounds = 15;
constexpr int start_rounds = 15, frames = 100;
constexpr int text_rows = 22;  // the SEND TEXT transaction's rows of 80 characters

BuildSettings build_settings(const fs::path& region) {
    BuildSettings settings;
    settings.copybook_directory = fs::path(TXDESK_BIN_DIR) / "copybooks";
    settings.load_directory = region / "load";
    return settings;
}

bool compile(const fs::path& source, const BuildSettings& settings) {
    const BuildResult result = compile_file(source, settings);
    for (const std::string& message : result.messages) std::fprintf(stderr, "%s\n", message.c_str());
    return result.ok;
}

void write_tables(const fs::path& region) {
    keyed::KeyedFile pct({(region / "KWTSTPCT.DAT").string(), 12, 4});
    pct.open(keyed::OpenMode::output);
    pct.write(txdesk::installer::PctRecord("BNCH", "BENCHTX").bytes());
    pct.write(txdesk::installer::PctRecord("READ", "BENCHRD").bytes());
    pct.close();
    keyed::KeyedFile fct({(region / "KWTSTFCT.DAT").string(), 27, 8});
    fct.open(keyed::OpenMode::output);
    const std::string entry = "CUST    0080000108P        ";
    fct.write(std::vector<std::uint8_t>(entry.begin(), entry.end()));
    fct.close();
    // The region's dataset, and the same records for the facility's own loop,
    // which holds its file open while the region holds CUST.
    for (const char* name : {"CUST.DAT", "SAME.DAT"}) {
        keyed::KeyedFile file({(region / name).string(), 80, 8});
        file.open(keyed::OpenMode::output);
        for (int i = 0; i < records; ++i) {
            char record[81];
            std::snprintf(record, sizeof record, "%08d%-72s", i, "A CUSTOMER RECORD");
            file.write(std::vector<std::uint8_t>(record, record + 80));
        }
        file.close();
    }
}

// ---- translate --------------------------------------------------------------

std::string large_program() {
    std::string text =
        "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. LARGE.\n       DATA DIVISION.\n"
        "       WORKING-STORAGE SECTION.\n       01  WS-REC     PIC X(80).\n       01  WS-KEY     PIC X(8).\n"
        "       01  WS-RESP    PIC S9(8) COMP.\n       01  WS-N       PIC 9(8).\n       PROCEDURE DIVISION.\n";
    int lines = 9;
    for (int p = 0; lines < 2000; ++p) {
        text += "       P" + std::to_string(p) + ".\n";
        text += "           ADD 1 TO WS-N\n           MOVE WS-N TO WS-KEY\n";
        text += "           EXEC CICS READ DATASET('CUST') INTO(WS-REC)\n";
        text += "                RIDFLD(WS-KEY) RESP(WS-RESP) END-EXEC\n";
        text += "           IF WS-RESP NOT = DFHRESP(NORMAL)\n               MOVE SPACES TO WS-REC\n";
        text += "           END-IF.\n";
        lines += 8;
    }
    return text + "           EXEC CICS RETURN END-EXEC.\n";
}

bool translate_figures(const fs::path& region) {
    const BuildSettings settings = build_settings(region);
    std::ofstream(region / "LARGE.cbl") << large_program();
    // cobc -E with the translator, and the whole compile; the best of three of each.
    std::vector<double> translating, compiling;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        const BuildResult translated = translate_file(region / "LARGE.cbl", settings);
        translating.push_back(ms_since(start));
        start = Clock::now();
        const BuildResult compiled = compile_file(region / "LARGE.cbl", settings);
        compiling.push_back(ms_since(start) - translating.back());
        if (!translated.ok || !compiled.ok) {
            std::fprintf(stderr, "cics bench: the 2,000-line program did not compile\n");
            return false;
        }
    }
    // The translator alone, on the text cobc -E gave.
    const BuildResult preprocessed = preprocess_file(region / "LARGE.cbl", settings);
    std::ifstream eib(settings.copybook_directory / "DFHEIBLK.cpy");
    const std::string eib_text((std::istreambuf_iterator<char>(eib)), std::istreambuf_iterator<char>());
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) translate(preprocessed.translated, eib_text);
    const double translator_ms = ms_since(start) / 20;
    const double translate_ms = *std::min_element(translating.begin(), translating.end());
    const double compile_ms = *std::min_element(compiling.begin(), compiling.end());
    std::printf(
        "cics translate-2000-lines cobc-E+translator=%.1fms translator=%.2fms cobc=%.0fms added=%.1f%% "
        "(target < 10%%; best of 3)\n",
        translate_ms, translator_ms, compile_ms, 100.0 * translate_ms / compile_ms);
    return true;
}

// ---- read-by-key ------------------------------------------------------------

// A program of `reads` turns of a loop whose keys step by 7919 modulo the
// record count, in binary arithmetic; each turn makes the key and, given the
// statement, reads by it.
std::string key_loop_program(const std::string& name, const std::string& statement) {
    return "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. " + name +
           ".\n       DATA DIVISION.\n"
           "       WORKING-STORAGE SECTION.\n       01  WS-REC     PIC X(80).\n       01  WS-KEY     PIC 9(8).\n"
           "       01  WS-N       PIC S9(8) COMP-5 VALUE 0.\n       01  WS-I       PIC S9(8) COMP-5.\n"
           "       PROCEDURE DIVISION.\n"
           "           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > " +
           std::to_string(reads) + "\n               ADD 7919 TO WS-N\n               PERFORM UNTIL WS-N < " +
           std::to_string(records) + "\n                   SUBTRACT " + std::to_string(records) +
           " FROM WS-N\n               END-PERFORM\n               MOVE WS-N TO WS-KEY\n" + statement +
           "           END-PERFORM\n           EXEC CICS RETURN END-EXEC.\n";
}

// The facility's loop: the same keys, made as the COBOL loop's MOVE makes them.
bool facility_loop(keyed::KeyedFile& file, std::vector<std::uint8_t>& record, bool read) {
    for (int i = 1; i <= reads; ++i) {
        long long n = static_cast<long long>(i) * 7919 % records;
        for (int digit = 7; digit >= 0; --digit, n /= 10)
            record[static_cast<std::size_t>(digit)] = static_cast<std::uint8_t>('0' + n % 10);
        if (!read) {
            asm volatile("" : : "r"(record.data()) : "memory");  // the key is made, not left out
        } else if (!file.read(record).ok()) {
            std::fprintf(stderr, "cics bench: the facility did not find key %.8s\n",
                         reinterpret_cast<const char*>(record.data()));
            return false;
        }
    }
    return true;
}

bool read_figures(const fs::path& region) {
    const BuildSettings settings = build_settings(region);
    std::ofstream(region / "BENCHRD.cbl") << key_loop_program("BENCHRD",
                                                              "               EXEC CICS READ DATASET('CUST') "
                                                              "INTO(WS-REC)\n"
                                                              "                    RIDFLD(WS-KEY) END-EXEC\n");
    std::ofstream(region / "BENCHLP.cbl") << key_loop_program("BENCHLP", "");
    if (!compile(region / "BENCHRD.cbl", settings) || !compile(region / "BENCHLP.cbl", settings)) return false;

    // Rounds of each in turn, so that a busy moment of the machine costs all
    // of them; the best round of each counts. The region keeps its dataset
    // open from task to task, as the facility's loop keeps its file. The
    // loops alone, without their reads, give the READ's own cost.
    keyed::KeyedFile same({(region / "SAME.DAT").string(), 80, 8});
    same.open(keyed::OpenMode::input);
    txdesk::platform::VirtualConsole console({24, 79});
    Region cics({region}, console);
    if (const std::string problem = cics.load_tables(); !problem.empty()) {
        std::fprintf(stderr, "cics bench: %s\n", problem.c_str());
        return false;
    }
    std::vector<std::uint8_t> record(80);
    double facility_ms = 1e9, keys_ms = 1e9, runtime_ms = 1e9, cobol_ms = 1e9;
    for (int round = 0; round < read_rounds; ++round) {
        auto start = Clock::now();
        if (!facility_loop(same, record, true)) return false;
        facility_ms = std::min(facility_ms, ms_since(start));
        start = Clock::now();
        facility_loop(same, record, false);
        keys_ms = std::min(keys_ms, ms_since(start));
        for (const char* program : {"BENCHRD", "BENCHLP"}) {
            start = Clock::now();
            const TaskOutcome outcome = run_task(cics, "READ", program, {}, '\'');
            double& best = program == std::string("BENCHRD") ? runtime_ms : cobol_ms;
            best = std::min(best, ms_since(start));
            if (outcome.abend) {
                std::fprintf(stderr, "cics bench: %s abended %s at line %d\n", program, outcome.abend->c_str(),
                             outcome.line);
                return false;
            }
        }
    }
    same.close();
    const double read_ms = runtime_ms - cobol_ms, facility_read_ms = facility_ms - keys_ms;
    std::printf(
        "cics read-by-key runtime=%.0f/s facility=%.0f/s ratio=%.2f loops-with-reads runtime=%.0f/s facility=%.0f/s "
        "ratio=%.2f (target <= 2; best of %d rounds of %d)\n",
        1000.0 * reads / read_ms, 1000.0 * reads / facility_read_ms, read_ms / facility_read_ms,
        1000.0 * reads / runtime_ms, 1000.0 * reads / facility_ms, runtime_ms / facility_ms, read_rounds, reads);
    return true;
}

// ---- region-start and enter-to-frame ----------------------------------------

PtyProgram::Options txcics_run(const fs::path& region, std::vector<std::string> arguments) {
    PtyProgram::Options options;
    options.command = {std::string(TXDESK_BIN_DIR) + "/TXCICS", "run"};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.environment = {{"TXDESK_CICS_DIR", region.string()}, {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}};
    options.unset = {"COLORTERM"};
    options.directory = region;
    return options;
}

// The region's first prompt: the screen blank and the operator line with its key to end the region.
bool prompt_complete(const PtyProgram& pty) {
    for (int row = 0; row < 24; ++row)
        for (int column = 0; column < 80; ++column)
            if (pty.glyph(row, column) != U' ') return false;
    return pty.row_text(24).find("Ctrl+X") != std::string::npos;
}

bool region_start_figures(const fs::path& region) {
    // The region in process: the runtime's set-up and the tables read.
    std::vector<double> in_process;
    for (int round = 0; round < start_rounds; ++round) {
        txdesk::platform::VirtualConsole console({24, 79});
        const auto start = Clock::now();
        Region cics({region}, console);
        if (const std::string problem = cics.load_tables(); !problem.empty()) {
            std::fprintf(stderr, "cics bench: %s\n", problem.c_str());
            return false;
        }
        in_process.push_back(ms_since(start));
    }
    std::vector<double> prompt;
    for (int round = 0; round < start_rounds; ++round) {
        PtyProgram pty(txcics_run(region, {}));
        const auto shown = pty.wait_for([&] { return prompt_complete(pty); });
        if (!shown) {
            std::fprintf(stderr, "cics bench: no first prompt from TXCICS run; the last row: %s\n",
                         pty.row_text(24).c_str());
            return false;
        }
        prompt.push_back(milliseconds(*shown - pty.started()));
        pty.send("\x18");  // Ctrl+X ends the region
        if (pty.wait_exit() != 0) {
            std::fprintf(stderr, "cics bench: TXCICS run did not end with status 0\n");
            return false;
        }
    }
    std::printf(
        "cics region-start first-prompt median=%.1fms p95=%.1fms in-process=%.2fms (target < 100ms; %d rounds)\n",
        percentile(prompt, 0.5), percentile(prompt, 0.95), percentile(in_process, 0.5), start_rounds);
    return true;
}

// Each Enter runs BNCH again with the count in its COMMAREA; its SEND TEXT
// fills rows 1 to 22, every row naming the frame.
std::string frame_row(int frame, int row) {
    char text[81];
    std::snprintf(text, sizeof text, "FRAME %05d ROW %02d %-61.61s", frame, row,
                  "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ABCDEFGHIJ");
    return text;
}

bool frame_complete(const PtyProgram& pty, int frame) {
    for (int row = 0; row < text_rows; ++row)
        if (!pty.row_holds(row, 0, frame_row(frame, row + 1))) return false;
    return true;
}

bool frame_figures(const fs::path& region) {
    std::ofstream(region / "BENCHTX.cbl")
        << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BENCHTX.\n       DATA DIVISION.\n"
           "       WORKING-STORAGE SECTION.\n       01  WS-COUNT   PIC 9(5) VALUE 0.\n"
           "       01  WS-ROW     PIC 99.\n       01  WS-I       PIC S9(4) COMP-5.\n"
           "       01  WS-SCREEN.\n           05  WS-LINE OCCURS "
        << text_rows
        << " TIMES PIC X(80).\n       LINKAGE SECTION.\n       01  DFHCOMMAREA PIC 9(5).\n"
           "       PROCEDURE DIVISION.\n           IF EIBCALEN > 0\n               MOVE DFHCOMMAREA TO WS-COUNT\n"
           "           END-IF\n           ADD 1 TO WS-COUNT\n           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > "
        << text_rows
        << "\n               MOVE WS-I TO WS-ROW\n"
           "               STRING 'FRAME ' WS-COUNT ' ROW ' WS-ROW ' '\n"
           "                   'THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG '\n"
           "                   '0123456789 ABCDEFGHIJ'\n"
           "                   DELIMITED BY SIZE INTO WS-LINE(WS-I)\n           END-PERFORM\n"
           "           EXEC CICS SEND TEXT FROM(WS-SCREEN) ERASE FREEKB END-EXEC\n"
           "           EXEC CICS RETURN TRANSID('BNCH') COMMAREA(WS-COUNT) END-EXEC.\n";
    if (!compile(region / "BENCHTX.cbl", build_settings(region))) return false;

    PtyProgram pty(txcics_run(region, {"BNCH"}));
    if (!pty.wait_for([&] { return frame_complete(pty, 1); })) {
        std::fprintf(stderr, "cics bench: no first frame of BNCH; row 1: %s\n", pty.row_text(0).c_str());
        return false;
    }
    std::vector<double> times;
    for (int frame = 2; frame <= frames + 1; ++frame) {
        const auto enter = Clock::now();
        pty.send("\r");
        const auto shown = pty.wait_for([&] { return frame_complete(pty, frame); });
        if (!shown) {
            std::fprintf(stderr, "cics bench: no frame %d; row 1: %s\n", frame, pty.row_text(0).c_str());
            return false;
        }
        times.push_back(milliseconds(*shown - enter));
    }
    pty.send("\x18");
    if (pty.wait_exit() != 0) {
        std::fprintf(stderr, "cics bench: TXCICS run did not end with status 0\n");
        return false;
    }
    std::printf("cics enter-to-frame send-text median=%.2fms p95=%.2fms (target < 5ms; %d frames of %d rows)\n",
                percentile(times, 0.5), percentile(times, 0.95), frames, text_rows);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sections(argv + 1, argv + argc);
    if (sections.empty()) sections = {"translate", "read-by-key", "region-start", "enter-to-frame"};
    txdesk::testing::TempDirectory directory("cicsbench");
    const fs::path region = directory.path();
    write_tables(region);
    bool ok = true;
    for (const std::string& section : sections) {
        if (section == "translate")
            ok = translate_figures(region) && ok;
        else if (section == "read-by-key")
            ok = read_figures(region) && ok;
        else if (section == "region-start")
            ok = region_start_figures(region) && ok;
        else if (section == "enter-to-frame")
            ok = frame_figures(region) && ok;
        else
            return std::fprintf(stderr, "cics bench: unknown section %s\n", section.c_str()), 2;
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
