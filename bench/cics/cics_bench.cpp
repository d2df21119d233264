// Figures of the CICS run facility:
// - a 2,000-line program: cobc -E plus the translator against cobc -free -m of the result;
// - READ by key through the runtime (a COBOL loop of READs) against the keyed facility's read;
// - a region's start to its first picture on the virtual console.
#include <chrono>
#include <cstdio>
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
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;
namespace keyed = txdesk::facilities::keyed;
using namespace txdesk::cics;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int records = 10000, reads = 20000;

void write_tables(const fs::path& region) {
    keyed::KeyedFile pct({(region / "KWTSTPCT.DAT").string(), 12, 4});
    pct.open(keyed::OpenMode::output);
    pct.write(txdesk::installer::PctRecord("READ", "BENCHRD").bytes());
    pct.close();
    keyed::KeyedFile fct({(region / "KWTSTFCT.DAT").string(), 27, 8});
    fct.open(keyed::OpenMode::output);
    const std::string entry = "CUST    0080000108P        ";
    fct.write(std::vector<std::uint8_t>(entry.begin(), entry.end()));
    fct.close();
    keyed::KeyedFile cust({(region / "CUST.DAT").string(), 80, 8});
    cust.open(keyed::OpenMode::output);
    for (int i = 0; i < records; ++i) {
        char record[81];
        std::snprintf(record, sizeof record, "%08d%-72s", i, "A CUSTOMER RECORD");
        cust.write(std::vector<std::uint8_t>(record, record + 80));
    }
    cust.close();
}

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

}  // namespace

int main() {
    txdesk::testing::TempDirectory directory("cicsbench");
    const fs::path region = directory.path();
    const fs::path copybooks = fs::path(TXDESK_BIN_DIR) / "copybooks";

    // The translator's share of a compile.
    std::ofstream(region / "LARGE.cbl") << large_program();
    BuildSettings settings;
    settings.copybook_directory = copybooks;
    settings.load_directory = region / "load";
    auto start = Clock::now();
    const BuildResult translated = translate_file(region / "LARGE.cbl", settings);
    const double translate_ms = ms_since(start);
    start = Clock::now();
    const BuildResult compiled = compile_file(region / "LARGE.cbl", settings);
    const double compile_ms = ms_since(start) - translate_ms;
    std::printf("A 2,000-line program with 250 EXEC CICS blocks\n");
    std::printf("  cobc -E and the translator  %8.1f ms\n", translate_ms);
    // The translator alone, on the text cobc -E gave.
    std::string preprocessed;
    {
        const std::string command = "cobc -std=ibm -I " + copybooks.string() + " -E " + (region / "LARGE.cbl").string();
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[65536];
        for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) preprocessed.append(buffer, n);
        if (pipe) pclose(pipe);
    }
    std::ifstream eib(copybooks / "DFHEIBLK.cpy");
    const std::string eib_text((std::istreambuf_iterator<char>(eib)), std::istreambuf_iterator<char>());
    start = Clock::now();
    for (int i = 0; i < 20; ++i) translate(preprocessed, eib_text);
    const double translator_ms = ms_since(start) / 20;
    std::printf("  the translator alone        %8.2f ms\n", translator_ms);
    std::printf(
        "  cobc -free -m of the result %8.1f ms  (cobc -E and translating add %.1f%%, the translator %.2f%%)%s\n",
        compile_ms, 100.0 * translate_ms / compile_ms, 100.0 * translator_ms / compile_ms,
        translated.ok && compiled.ok ? "" : "  FAILED");

    // READ by key: the runtime against the facility.
    write_tables(region);
    // The keys step by 7919 modulo the record count, in binary arithmetic, so
    // the loop itself costs little beside the READ.
    std::ofstream(region / "BENCHRD.cbl")
        << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BENCHRD.\n       DATA DIVISION.\n"
           "       WORKING-STORAGE SECTION.\n       01  WS-REC     PIC X(80).\n       01  WS-KEY     PIC 9(8).\n"
           "       01  WS-N       PIC S9(8) COMP-5 VALUE 0.\n       01  WS-I       PIC S9(8) COMP-5.\n"
           "       PROCEDURE DIVISION.\n"
           "           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > "
        << reads << "\n               ADD 7919 TO WS-N\n               PERFORM UNTIL WS-N < " << records
        << "\n                   SUBTRACT " << records
        << " FROM WS-N\n               END-PERFORM\n               MOVE WS-N TO WS-KEY\n"
           "               EXEC CICS READ DATASET('CUST') INTO(WS-REC)\n"
           "                    RIDFLD(WS-KEY) END-EXEC\n           END-PERFORM\n           EXEC CICS RETURN "
           "END-EXEC.\n";
    const BuildResult reader = compile_file(region / "BENCHRD.cbl", settings);
    if (!reader.ok) {
        for (const std::string& message : reader.messages) std::printf("%s\n", message.c_str());
        return 1;
    }
    {
        keyed::KeyedFile cust({(region / "CUST.DAT").string(), 80, 8});
        cust.open(keyed::OpenMode::input);
        std::vector<std::uint8_t> record(80);
        start = Clock::now();
        for (int i = 1; i <= reads; ++i) {
            char key[9];
            std::snprintf(key, sizeof key, "%08lld", static_cast<long long>(i) * 7919 % records);
            std::copy(key, key + 8, record.begin());
            cust.read(record);
        }
        const double facility_ms = ms_since(start);
        cust.close();  // the region opens the pair itself
        txdesk::platform::VirtualConsole console({24, 79});
        start = Clock::now();
        Region cics({region}, console);
        cics.load_tables();
        const double start_ms = ms_since(start);
        start = Clock::now();
        const TaskOutcome outcome = run_task(cics, "READ", "BENCHRD", {}, '\'');
        const double runtime_ms = ms_since(start);
        std::printf("READ by key, %d reads of a %d-record dataset\n", reads, records);
        std::printf("  the keyed facility          %8.3f us a read\n", 1000.0 * facility_ms / reads);
        std::printf(
            "  EXEC CICS READ              %8.3f us a read  (%.2f x)%s\n", 1000.0 * runtime_ms / reads,
            runtime_ms / facility_ms,
            outcome.abend ? ("  abend " + *outcome.abend + " line " + std::to_string(outcome.line)).c_str() : "");
        std::printf("Region start: tables read     %8.3f ms\n", start_ms);
    }
    return 0;
}
