// build/bin/TXCICS define and check as a user runs them: their output,
// messages and exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "facilities/keyed_file.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics::test_region;

struct Outcome {
    int status;
    std::string out, err;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TxcicsCommands : public ::testing::Test {
protected:
    TxcicsCommands() { write_pct(region(), {{"CERR", "CICSCERR"}}); }
    const fs::path& region() const { return directory_.path(); }

    Outcome txcics(const std::string& arguments) { return txcics_in(region(), arguments); }
    Outcome txcics_in(const fs::path& setting, const std::string& arguments) {
        const fs::path out = region() / "out.txt", err = region() / "err.txt";
        const std::string command = "cd '" + region().string() + "' && TXDESK_CICS_DIR='" + setting.string() + "' '" +
                                    TXDESK_BIN_DIR + "/TXCICS' " + arguments + " >'" + out.string() + "' 2>'" +
                                    err.string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
    }
    void write(const std::string& name, std::string_view text) { std::ofstream(region() / name) << text; }

    testing::TempDirectory directory_{"txcmd"};
};

TEST_F(TxcicsCommands, DefineImportsListsAndRefusesMalformedText) {
    write("good.csd",
          "DEFINE TRANSACTION(INQ1) GROUP(G) PROGRAM(CUSTINQ)\nDEFINE FILE(CUST) DSNAME(A.B)\n"
          "       RECORDSIZE(80) KEYLENGTH(8)\n");
    Outcome defined = txcics("define good.csd");
    EXPECT_EQ(defined.status, 0) << defined.err;
    // The dataset is ready for use: its pair is made empty with the lengths defined.
    EXPECT_EQ(defined.out, "1 transaction and 1 dataset defined\nCUST.DAT created empty\n");
    const auto pair = facilities::keyed::read_attributes((region() / "CUST.DAT").string());
    ASSERT_TRUE(pair.status.ok());
    EXPECT_EQ(pair.record_length, 80u);
    EXPECT_EQ(pair.key_length, 8u);
    // Defined again, the pair that is there stays as it is.
    EXPECT_EQ(txcics("define good.csd").out, "1 transaction and 1 dataset defined\n");
    const std::string listing =
        "* PCT KWTSTPCT.DAT\nDEFINE TRANSACTION(CERR) PROGRAM(CICSCERR)\nDEFINE TRANSACTION(INQ1) PROGRAM(CUSTINQ)\n"
        "* FCT KWTSTFCT.DAT\nDEFINE FILE(CUST) DSNAME(CUST)\n       RECORDSIZE(80) KEYLENGTH(8) KEYPOSITION(1)\n";
    EXPECT_EQ(txcics("define --list").out, listing);

    write("bad.csd", "DEFINE TRANSACTION(UPD1) PROGRAM(CUSTUPD)\nDEFINE FILE(X DSNAME(Y)\n");
    const Outcome refused = txcics("define bad.csd");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.substr(0, 15), "bad.csd:2: erro") << refused.err;
    EXPECT_EQ(txcics("define --list").out, listing);

    EXPECT_EQ(txcics("define").status, 2);
    EXPECT_EQ(txcics("define good.csd --path CUST").status, 2);
}

TEST_F(TxcicsCommands, CheckGivesItsMessagesOnStandardErrorAndItsStatus) {
    write_fct(region(), {"CUST    0080000108P        "});
    const std::string program =
        "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n       DATA DIVISION.\n"
        "       WORKING-STORAGE SECTION.\n       01  WS-RESP PIC S9(8) COMP.\n"
        "       PROCEDURE DIVISION.\n";
    write("good.cbl", program + "           EXEC CICS RETURN TRANSID('CERR') RESP(WS-RESP) END-EXEC.\n");
    const Outcome good = txcics("check good.cbl");
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "Check ended: no errors\n");
    write("bad.cbl", program + "           EXEC CICS RETURN TRANSID('NONE') END-EXEC.\n");
    const Outcome bad = txcics("check bad.cbl");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.cbl:7: error: TRANSID('NONE') is not in the PCT\n"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("Check ended: 1 error\n"), std::string::npos);
    EXPECT_EQ(txcics("check").status, 2);
    const Outcome missing = txcics("check missing.cbl");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "missing.cbl: error: no such file\nCheck ended: 1 error\n");
}

// A COPY of a symbolic map not made yet names the mapset's source beside the
// program and what makes the copybook, for compile and check alike.
TEST_F(TxcicsCommands, AMissingSymbolicMapNamesItsMapsetSource) {
    write("TSTSET.bms",
          "TSTSET   DFHMSD TYPE=&SYSPARM,MODE=INOUT,LANG=COBOL,STORAGE=AUTO\n"
          "TSTMAP   DFHMDI SIZE=(24,80),LINE=1,COLUMN=1\n"
          "NAME     DFHMDF POS=(3,14),LENGTH=10,ATTRB=(UNPROT,IC)\n"
          "         DFHMSD TYPE=FINAL\n         END\n");
    write("USESMAP.cbl",
          "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. USESMAP.\n       DATA DIVISION.\n"
          "       WORKING-STORAGE SECTION.\n       COPY TSTSET.\n       COPY OTHER.\n"
          "       PROCEDURE DIVISION.\n           EXEC CICS RETURN END-EXEC.\n");
    for (const char* command : {"compile", "check"}) {
        const Outcome refused = txcics(std::string(command) + " USESMAP.cbl");
        EXPECT_EQ(refused.status, 1) << command;
        EXPECT_NE(refused.err.find("USESMAP.cbl:5: error: TSTSET: No such file or directory (TSTSET.bms is its "
                                   "mapset: assemble it first, with F5 or TXCICS assemble TSTSET.bms)\n"),
                  std::string::npos)
            << command << "\n"
            << refused.err;
        // A member with no mapset of its name stays as cobc names it.
        EXPECT_NE(refused.err.find("USESMAP.cbl:6: error: OTHER: No such file or directory\n"), std::string::npos)
            << command << "\n"
            << refused.err;
    }
}

// A TXDESK_CICS_DIR that names no directory is named as such, as run and
// compile name it: check does not pass a program with warnings about tables
// that cannot be read, and define makes neither the directory nor its tables.
TEST_F(TxcicsCommands, CheckAndDefineNameARegionDirectoryThatDoesNotExist) {
    const fs::path missing = region() / "no-such-region";
    write("good.cbl",
          "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n       PROCEDURE DIVISION.\n"
          "           EXEC CICS RETURN TRANSID('CERR') END-EXEC.\n");
    write("good.csd", "DEFINE TRANSACTION(INQ1) GROUP(G) PROGRAM(CUSTINQ)\n");
    write("plain-file", "");
    for (const auto& [setting, fault] :
         {std::pair{missing, "does not exist"}, std::pair{region() / "plain-file", "is not a directory"}}) {
        for (const std::string command : {"check good.cbl", "define good.csd", "define --list",
                                          "define transaction INQ1 CUSTINQ", "define dataset CUST 80 1 8"}) {
            const Outcome refused = txcics_in(setting, command);
            EXPECT_EQ(refused.status, 1) << command;
            EXPECT_EQ(refused.out, "") << command;
            EXPECT_EQ(refused.err, "TXCICS " + command.substr(0, command.find(' ')) + ": the region directory " +
                                       setting.string() + " (TXDESK_CICS_DIR) " + fault + "\n")
                << command;
        }
    }
    EXPECT_FALSE(fs::exists(missing));
    // A wrong command line is still a usage error first.
    EXPECT_EQ(txcics_in(missing, "check").status, 2);
    EXPECT_EQ(txcics_in(missing, "define").status, 2);
}

}  // namespace
}  // namespace txdesk::cics
