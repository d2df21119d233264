// Figures of a browse through the runtime: READNEXT and READPREV over an
// alternate-key path whose values come in runs of four records, on a small
// and a large dataset. A step finds its place again by a search and the
// records of its value, so its cost should barely grow with the dataset.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

constexpr int run_length = 4, steps = 20000;

void write_region(const fs::path& region, int records) {
    keyed::KeyedFile pct({(region / "KWTSTPCT.DAT").string(), 12, 4});
    pct.open(keyed::OpenMode::output);
    pct.write(txdesk::installer::PctRecord("NEXT", "BENCHBN").bytes());
    pct.write(txdesk::installer::PctRecord("PREV", "BENCHBP").bytes());
    pct.close();
    keyed::KeyedFile fct({(region / "KWTSTFCT.DAT").string(), 27, 8});
    fct.open(keyed::OpenMode::output);
    for (const std::string entry : {"BYVALUE 0080000908ACUST    ", "CUST    0080000108P        "})
        fct.write(std::vector<std::uint8_t>(entry.begin(), entry.end()));
    fct.close();
    keyed::FileDescription description{(region / "CUST.DAT").string(), 80, 8};
    description.alternate_keys = {{8, 8, true}};
    keyed::KeyedFile cust(description);
    cust.open(keyed::OpenMode::output);
    for (int i = 0; i < records; ++i) {
        char record[96];
        std::snprintf(record, sizeof record, "%08d%08d%-64s", i % 100000000, i / run_length % 100000000,
                      "A CUSTOMER RECORD");
        cust.write(std::vector<std::uint8_t>(record, record + 80));
    }
    cust.close();
}

// A program that starts a browse of the path at one end and reads `steps`
// records towards the other, by `verb`.
std::string browse_program(const std::string& name, const std::string& verb, const std::string& from) {
    return "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. " + name +
           ".\n       DATA DIVISION.\n"
           "       WORKING-STORAGE SECTION.\n       01  WS-REC     PIC X(80).\n       01  WS-RID     PIC X(8).\n"
           "       01  WS-I       PIC S9(8) COMP-5.\n       PROCEDURE DIVISION.\n"
           "           MOVE " +
           from +
           " TO WS-RID\n"
           "           EXEC CICS STARTBR DATASET('BYVALUE') RIDFLD(WS-RID)\n           END-EXEC\n"
           "           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > " +
           std::to_string(steps) + "\n               EXEC CICS " + verb +
           " DATASET('BYVALUE') INTO(WS-REC)\n"
           "                    RIDFLD(WS-RID) NOHANDLE END-EXEC\n           END-PERFORM\n"
           "           EXEC CICS ENDBR DATASET('BYVALUE') END-EXEC\n           EXEC CICS RETURN END-EXEC.\n";
}

double step_us(Region& region, const std::string& transaction, const std::string& program) {
    const auto start = Clock::now();
    const TaskOutcome outcome = run_task(region, transaction, program, {}, '\'');
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / steps;
    if (outcome.abend) std::printf("  %s abended %s\n", program.c_str(), outcome.abend->c_str());
    return us;
}

}  // namespace

int main() {
    txdesk::testing::TempDirectory directory("browsebench");
    const fs::path sources = directory.path() / "src";
    fs::create_directories(sources);
    BuildSettings settings;
    settings.copybook_directory = fs::path(TXDESK_BIN_DIR) / "copybooks";
    settings.load_directory = directory.path() / "load";
    std::ofstream(sources / "BENCHBN.cbl") << browse_program("BENCHBN", "READNEXT", "LOW-VALUES");
    std::ofstream(sources / "BENCHBP.cbl") << browse_program("BENCHBP", "READPREV", "HIGH-VALUES");
    for (const char* name : {"BENCHBN.cbl", "BENCHBP.cbl"}) {
        const BuildResult built = compile_file(sources / name, settings);
        if (!built.ok) {
            for (const std::string& message : built.messages) std::printf("%s\n", message.c_str());
            return 1;
        }
    }
    std::printf("A browse of an alternate-key path, runs of %d records a value, %d reads a task\n", run_length, steps);
    for (const int records : {steps, 50 * steps}) {
        const fs::path region = directory.path() / std::to_string(records);
        fs::create_directories(region);
        fs::create_directory_symlink(settings.load_directory, region / "load");
        write_region(region, records);
        txdesk::platform::VirtualConsole console({24, 79});
        Region cics({region}, console);
        cics.load_tables();
        step_us(cics, "NEXT", "BENCHBN");  // the first task opens the pair and warms its pages
        const double next = step_us(cics, "NEXT", "BENCHBN");
        const double prev = step_us(cics, "PREV", "BENCHBP");
        std::printf("  %8d records  READNEXT %7.2f us a step  READPREV %7.2f us a step\n", records, next, prev);
    }
    return 0;
}
