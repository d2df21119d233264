// build/bin/TXCICS's command-line subcommands: define, check, translate.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cics/region_loop.h"
#include "cics/runtime.h"
#include "facilities/keyed_file.h"
#include "platform/virtual_console.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
namespace keyed = facilities::keyed;

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error together
};

class TxcicsCommand : public ::testing::Test {
protected:
    Outcome txcics(const std::string& arguments) {
        const std::string command = "cd " + directory_.path().string() + " && TXDESK_CICS_DIR=. " +
                                    std::string(TXDESK_BIN_DIR) + "/TXCICS " + arguments + " 2>&1";
        Outcome outcome;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
        const int status = pipe ? pclose(pipe) : -1;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    testing::TempDirectory directory_{"txcics"};
};

TEST_F(TxcicsCommand, DefineWritesTheTablesAndMakesThePairs) {
    EXPECT_EQ(txcics("define transaction inq1 inquiry").status, 0);
    EXPECT_EQ(txcics("define dataset PEOPLE 20 1 5 recoverable").status, 0);
    EXPECT_EQ(txcics("define path NAMES PEOPLE 6 10").status, 0);
    EXPECT_EQ(txcics("define transaction INQ1 INQUIRY2").status, 0);  // replaces

    platform::VirtualConsole console({24, 79});
    Region region({directory_.path()}, console);
    ASSERT_EQ(region.load_tables(), "");
    EXPECT_EQ(region.program_for("INQ1"), "INQUIRY2");
    const Dataset* people = region.dataset("PEOPLE");
    ASSERT_NE(people, nullptr);
    EXPECT_TRUE(people->recoverable);
    EXPECT_EQ(people->record_length, 20u);
    const Dataset* names = region.dataset("NAMES");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->type, 'A');
    EXPECT_EQ(names->base, "PEOPLE");
    EXPECT_EQ(names->key_position, 6u);
    const keyed::FileAttributes attributes = keyed::read_attributes((directory_.path() / "PEOPLE.DAT").string());
    ASSERT_TRUE(attributes.status.ok());
    ASSERT_EQ(attributes.alternate_keys.size(), 1u);
    EXPECT_EQ(attributes.alternate_keys[0].position, 5u);
    EXPECT_EQ(attributes.alternate_keys[0].length, 10u);
}

TEST_F(TxcicsCommand, DefineRefusesWhatCannotBe) {
    // Each refusal names the field and its rule before the usage.
    const struct {
        const char* arguments;
        const char* reason;
    } refused[] = {
        {"define dataset BAD 20 19 5", "TXCICS define dataset: Key position: the key must lie inside the record\n"},
        {"define transaction TOOLONG PROG", "TXCICS define transaction: Transaction identifier"},
        {"define transaction INQ1 ../x", "TXCICS define transaction: Program name"},
        {"define dataset X 0 1 1", "TXCICS define dataset: Record length: 1 to "},
        {"define dataset X 2O 1 1", "TXCICS define dataset: Record length: a number of bytes, not '2O'\n"},
        {"define dataset X 20 one 1", "TXCICS define dataset: Key position: a number counting from 1, not 'one'\n"},
        {"define dataset X 20 1 5 recover", "TXCICS define dataset: 'recover' is not 'recoverable'\n"},
    };
    for (const auto& c : refused) {
        const Outcome outcome = txcics(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_EQ(outcome.output.rfind(c.reason, 0), 0u) << c.arguments << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find("usage: TXCICS define"), std::string::npos) << outcome.output;
    }
    const Outcome no_base = txcics("define path NAMES NOBASE 1 5");
    EXPECT_EQ(no_base.status, 1);
    EXPECT_NE(no_base.output.find("define the dataset NOBASE first"), std::string::npos) << no_base.output;
}

TEST_F(TxcicsCommand, AnEmptyPairOfAnotherLayoutIsMadeAgainAndOneWithRecordsIsNamed) {
    const std::string pair = (directory_.path() / "EMP.DAT").string();
    // A pair left by an earlier entry of the name: 80 bytes, the key at the front.
    auto leave_pair = [&](bool with_record) {
        fs::remove(pair);
        fs::remove(directory_.path() / "EMP.IDX");
        keyed::KeyedFile file({pair, 80, 6});
        ASSERT_TRUE(file.open(keyed::OpenMode::output).ok());
        if (with_record) {
            ASSERT_TRUE(file.write(std::vector<std::uint8_t>(80, 'A')).ok());
        }
        ASSERT_TRUE(file.close().ok());
    };
    leave_pair(false);
    Outcome defined = txcics("define dataset EMP 80 5 6");
    ASSERT_EQ(defined.status, 0) << defined.output;
    keyed::FileAttributes attributes = keyed::read_attributes(pair);
    EXPECT_EQ(attributes.key_position, 4u);

    // A path over a base whose empty pair has another key is not refused as holding records.
    leave_pair(false);
    defined = txcics("define path EMPDEPT EMP 1 4");
    ASSERT_EQ(defined.status, 0) << defined.output;
    attributes = keyed::read_attributes(pair);
    EXPECT_EQ(attributes.key_position, 4u);
    ASSERT_EQ(attributes.alternate_keys.size(), 1u);
    EXPECT_EQ(attributes.alternate_keys[0].position, 0u);

    // Records are never thrown away: the mismatch is named.
    leave_pair(true);
    defined = txcics("define dataset EMP 80 5 6");
    EXPECT_EQ(defined.status, 1);
    EXPECT_NE(defined.output.find("EMP.DAT holds records of length 80 with the key at 1, length 6"), std::string::npos)
        << defined.output;
    attributes = keyed::read_attributes(pair);
    EXPECT_EQ(attributes.key_position, 0u);
}

// A dataset loaded with its alternate key (KEYFILE load --alternate) takes the
// path over that key with its records; a path over a key the pair lacks is
// still refused, and nothing is lost either way.
TEST_F(TxcicsCommand, APathOverABaseLoadedWithItsKeyKeepsTheRecords) {
    ASSERT_EQ(txcics("define transaction INQ1 INQUIRY").status, 0);
    ASSERT_EQ(txcics("define dataset EMP 80 5 6").status, 0);
    const std::string pair = (directory_.path() / "EMP.DAT").string();
    fs::remove(pair);
    fs::remove(directory_.path() / "EMP.IDX");
    {
        keyed::KeyedFile file({pair, 80, 6, keyed::Access::dynamic, 4, {{0, 4, true}}});
        ASSERT_TRUE(file.open(keyed::OpenMode::output).ok());
        ASSERT_TRUE(file.write(std::vector<std::uint8_t>(80, 'A')).ok());
        ASSERT_TRUE(file.close().ok());
    }
    const Outcome other = txcics("define path BYNAME EMP 11 30");
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.output.find("EMP.DAT holds records"), std::string::npos) << other.output;
    const Outcome same = txcics("define path EMPDEPT EMP 1 4");
    EXPECT_EQ(same.status, 0) << same.output;
    // The import says the same of a path whose key the loaded pair lacks.
    std::ofstream(directory_.path() / "PATHS.txt") << "DEFINE FILE(BYNAME) GROUP(QA) BASE(EMP)\n"
                                                      "       KEYLENGTH(30) KEYPOSITION(11)\n";
    const Outcome imported = txcics("define PATHS.txt");
    EXPECT_EQ(imported.status, 1);
    EXPECT_NE(imported.output.find("EMP.DAT holds records"), std::string::npos) << imported.output;

    platform::VirtualConsole console({24, 79});
    Region region({directory_.path()}, console);
    ASSERT_EQ(region.load_tables(), "");
    ASSERT_NE(region.dataset("EMPDEPT"), nullptr);
    keyed::KeyedFile file({pair, 80, 6, keyed::Access::dynamic, 4, {{0, 4, true}}});
    ASSERT_TRUE(file.open(keyed::OpenMode::input).ok());
    EXPECT_EQ(file.record_count(), 1u);
}

TEST_F(TxcicsCommand, CheckAndTranslateGiveTheMessagesAndStatusOne) {
    std::ofstream(directory_.path() / "BAD.cbl") << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BAD.\n"
                                                    "       PROCEDURE DIVISION.\n           EXEC CICS SEND TEXT\n"
                                                    "           DISPLAY 'X'.\n";
    for (const char* command : {"check BAD.cbl", "translate BAD.cbl"}) {
        const Outcome outcome = txcics(command);
        EXPECT_EQ(outcome.status, 1) << command;
        EXPECT_EQ(outcome.output, std::string("BAD.cbl:4: error: EXEC CICS without END-EXEC\n") +
                                      (command[0] == 'c' ? "Check ended: 1 error\n" : ""))
            << command;
    }
    std::ofstream(directory_.path() / "GOOD.cbl")
        << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. GOOD.\n"
           "       PROCEDURE DIVISION.\n           EXEC CICS RETURN END-EXEC.\n";
    const Outcome checked = txcics("check GOOD.cbl");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.output, "Check ended: no errors\n");
    // A dialect cobc does not know fails without an error line of cobc's: the setting is named.
    setenv("TXDESK_COBOL_STD", "bogus", 1);
    const Outcome bogus = txcics("compile GOOD.cbl");
    unsetenv("TXDESK_COBOL_STD");
    EXPECT_EQ(bogus.status, 1);
    EXPECT_NE(bogus.output.find("error: cobc failed (status 1) with -std=bogus from TXDESK_COBOL_STD"),
              std::string::npos)
        << bogus.output;
}

// A PROGRAM-ID no PCT entry can name still compiles, with a warning at its line.
TEST_F(TxcicsCommand, CompileWarnsOfAProgramIdLongerThanACicsName) {
    for (const std::string id : {"CUSTOMERINQ", "CUST-INQ"}) {
        std::ofstream(directory_.path() / "LONG.cbl") << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. " << id
                                                      << ".\n       PROCEDURE DIVISION.\n"
                                                         "           EXEC CICS RETURN END-EXEC.\n";
        const Outcome outcome = txcics("compile LONG.cbl");
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find("LONG.cbl:2: warning: PROGRAM-ID " + id + " is no CICS program name"),
                  std::string::npos)
            << outcome.output;
    }
    std::ofstream(directory_.path() / "SHORT.cbl") << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. CUSTINQ.\n"
                                                      "       PROCEDURE DIVISION.\n"
                                                      "           EXEC CICS RETURN END-EXEC.\n";
    const Outcome fits = txcics("compile SHORT.cbl");
    EXPECT_EQ(fits.status, 0) << fits.output;
    EXPECT_EQ(fits.output.find("warning"), std::string::npos) << fits.output;
}

// A batch program's indexed file is kept by the file handler TXCICS compile links in:
// the region's INQUIRY then reads the record it wrote.
TEST_F(TxcicsCommand, ABatchProgramWritesADatasetThatAnOnlineProgramReads) {
    std::ofstream(directory_.path() / "BATCHW.cbl")
        << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BATCHW.\n       ENVIRONMENT DIVISION.\n"
           "       INPUT-OUTPUT SECTION.\n       FILE-CONTROL.\n           SELECT CUST-FILE ASSIGN TO 'CUST.DAT'\n"
           "               ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
           "               RECORD KEY IS CUST-KEY FILE STATUS IS WS-STATUS.\n       DATA DIVISION.\n"
           "       FILE SECTION.\n       FD  CUST-FILE.\n       01  CUST-REC.\n           05  CUST-KEY PIC X(5).\n"
           "           05  CUST-DATA PIC X(15).\n       WORKING-STORAGE SECTION.\n       01  WS-STATUS PIC XX.\n"
           "       PROCEDURE DIVISION.\n           OPEN I-O CUST-FILE\n           MOVE 'K0007' TO CUST-KEY\n"
           "           MOVE 'FROM BATCH' TO CUST-DATA\n           WRITE CUST-REC\n           CLOSE CUST-FILE\n"
           "           DISPLAY 'STATUS ' WS-STATUS\n           GOBACK.\n";
    ASSERT_EQ(txcics("define dataset CUST 20 1 5").status, 0);
    ASSERT_EQ(txcics("define transaction INQY INQUIRY").status, 0);
    const Outcome compiled = txcics("compile BATCHW.cbl");
    ASSERT_EQ(compiled.status, 0) << compiled.output;
    fs::copy_file(fs::path(CICS_TEST_LOAD) / "INQUIRY.so", directory_.path() / "load" / "INQUIRY.so");
    const std::string batch = "cd " + directory_.path().string() + " && COB_LIBRARY_PATH=load cobcrun BATCHW 2>&1";
    FILE* pipe = popen(batch.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool said = fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_TRUE(said);
    EXPECT_STREQ(line, "STATUS 00\n");

    platform::VirtualConsole console({24, 79});
    console.push_text("INQY K0007");
    console.push_key({13});
    console.push_key({end_region_key});
    Region region({directory_.path()}, console);
    ASSERT_EQ(region.load_tables(), "");
    run_region(region);
    EXPECT_NE(console.row_text(0).find("K0007FROM BATCH"), std::string::npos) << console.row_text(0);
}

TEST_F(TxcicsCommand, HelpAndVersionExitZeroAndAnUnknownCommandIsNamed) {
    const Outcome help = txcics("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("TXCICS compile SOURCE"), std::string::npos) << help.output;
    const Outcome version = txcics("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("TXCICS (TX-DESK) ", 0), 0u) << version.output;
    const Outcome unknown = txcics("compiel X.cbl");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.output.rfind("TXCICS: unknown command 'compiel'\nusage:", 0), 0u) << unknown.output;
}

}  // namespace
}  // namespace txdesk::cics
