// Real programs, compiled by cobc through TXCICS at build time, run as
// transactions in a region on the virtual console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cics/bms.h"
#include "cics/region_loop.h"
#include "facilities/keyed_file.h"
#include "installer/data_files.h"
#include "platform/virtual_console.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
namespace keyed = facilities::keyed;
using namespace txdesk::cics::test_region;

// The test region's PCT.
const std::vector<std::pair<std::string, std::string>> transactions = {
    {"CONV", "CONVERSE"}, {"LNKA", "LINKA"},    {"COND", "CONDS"},    {"BROW", "BROWSE"},   {"BROP", "BROWSE"},
    {"ABND", "ABENDER"},  {"ROLL", "ROLLER"},   {"ROLA", "ROLLER"},   {"STRT", "STARTER"},  {"RETR", "RETRIEVR"},
    {"NOPG", "NOPROG"},   {"BAD1", "BADARGS"},  {"BAD2", "BADARGS"},  {"GONE", "MISSING"},  {"MAPQ", "MAPINQ"},
    {"DATE", "LEDATES"},  {"QUES", "QUEUES"},   {"ABPG", "ABENDPGM"}, {"CMAP", "CICSDMAP"}, {"IMM1", "IMMED"},
    {"IMM2", "IMMED"},    {"CSSN", "CICSCSSN"}, {"CSMT", "CICSCSMT"}, {"CERR", "CICSCERR"}, {"CTRN", "CICSTRAN"},
    {"LOWP", "LOWPGM"},   {"RCV1", "RECVSTRM"}, {"INQY", "INQUIRY"},  {"DIVZ", "DIVZERO"},  {"DIVH", "DIVZERO"},
    {"NEST", "NESTED"},   {"NSTQ", "NESTED"},   {"NSTA", "NESTED"},   {"NSTH", "NESTED"},   {"NSTC", "NESTED"},
    {"NSTX", "NESTED"},   {"NSTE", "NESTED"},   {"NSTK", "NESTED"},   {"UCAS", "UCASE"},    {"RSP2", "RESPTWO"},
    {"ARIT", "ARITHMIX"}, {"BRLA", "BRLAST"},   {"BRRU", "BRRULES"},  {"EVWH", "EVALWHEN"}, {"ASGN", "ASGNTOP"},
    {"CONS", "CONSOLE"},  {"DEED", "DEEDIT"},   {"CANR", "CANCELR"}};

class RegionTest : public ::testing::Test {
protected:
    RegionTest() {
        fs::create_directory_symlink(CICS_TEST_LOAD, directory_.path() / "load");
        pct(transactions);
        fct({"CUST    0020000105P        ", "NAMES   0020000610APEOPLE  ", "PEOPLE  0020000105P        ",
             "SAFE    0020000105PR       "});
        EXPECT_TRUE(dataset("CUST", {"K0001ONE", "K0002TWO", "K0003THREE", "K0004FOUR"}).ok());
        EXPECT_TRUE(dataset("SAFE", {"K0001ORIGINAL"}).ok());
    }

    void pct(std::vector<std::pair<std::string, std::string>> entries) { write_pct(directory_.path(), entries); }
    void fct(const std::vector<std::string>& records) { write_fct(directory_.path(), records); }
    keyed::FileStatus dataset(const std::string& name, const std::vector<std::string>& records,
                              std::vector<keyed::KeyDescription> alternate_keys = {}) {
        return write_dataset(directory_.path(), name, records, alternate_keys);
    }
    std::string record_of(const std::string& name, const std::string& key) {
        return read_record(directory_.path(), name, key);
    }

    // The region's maps get NAMESET, as TXCICS assemble gives it.
    void assemble_nameset() {
        const std::string region = directory_.path().string();
        const keyed::Environment environment = [&](std::string_view name) -> std::optional<std::string> {
            if (name == "TXDESK_CICS_DIR") return region;
            return std::nullopt;
        };
        std::ostringstream messages;
        const std::vector<std::string> arguments{std::string(CICS_TEST_PROGRAMS) + "/NAMESET.bms", "--copybook",
                                                 region};
        ASSERT_EQ(bms::run_assemble(arguments, messages, environment), 0) << messages.str();
    }

    void type(const std::string& text) { console_.push_text(text); }
    void enter() { console_.push_key({13}); }
    void clear() { console_.push_key({27}); }

    // Runs the region over the keys pushed so far and ends it.
    unsigned run() {
        console_.push_key({end_region_key});
        Region::Settings settings;
        settings.directory = directory_.path();
        settings.upper_case_input = upper_case_input_;
        Region region(std::move(settings), console_);
        EXPECT_EQ(region.load_tables(), "");
        return run_region(region);
    }

    std::string row(int index) {
        std::string text = console_.row_text(index);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    testing::TempDirectory directory_{"cics"};
    platform::VirtualConsole console_{{24, 79}};
    bool upper_case_input_ = false;  // the terminal's UCTRAN
};

TEST_F(RegionTest, APseudoConversationCarriesItsCommareaOverThreeEnters) {
    type("CONV");
    enter();
    console_.push_check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).substr(0, 14), "COUNT 001 AID'"); });
    enter();
    console_.push_check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).substr(0, 14), "COUNT 002 AID'"); });
    console_.push_key({0, 61});  // F3: the AID reaches the program as PF3
    EXPECT_EQ(run(), 3u);
    EXPECT_EQ(row(0), "COUNT 003 AID3");
}

// The cleared screen says what to type, until something is typed; a
// conversation's screen does not.
TEST_F(RegionTest, TheClearedScreenSaysATransactionIsTypedThere) {
    const auto hinted = [](const platform::VirtualConsole& c) {
        return c.row_text(24).find("Type a transaction, then Enter  Ctrl+X=End region") != std::string::npos;
    };
    console_.push_check([&](platform::VirtualConsole& c) { EXPECT_TRUE(hinted(c)) << c.row_text(24); });
    type("CO");
    console_.push_check([&](platform::VirtualConsole& c) { EXPECT_FALSE(hinted(c)) << c.row_text(24); });
    clear();
    console_.push_check([&](platform::VirtualConsole& c) { EXPECT_TRUE(hinted(c)) << c.row_text(24); });
    type("CONV");
    enter();
    console_.push_check([&](platform::VirtualConsole& c) { EXPECT_FALSE(hinted(c)) << c.row_text(24); });
    run();
}

TEST_F(RegionTest, ReturnImmediateStartsTheNextTransactionWithoutAKey) {
    type("IMM1");
    enter();
    EXPECT_EQ(run(), 2u);
    EXPECT_EQ(row(0), "IMM2 PASSED AID 1");
}

TEST_F(RegionTest, TheConversationEndsAndTheNextEnterNeedsATransaction) {
    type("CONV");
    enter();
    enter();
    enter();
    enter();  // no transaction pending, and the screen holds no identifier the PCT knows
    EXPECT_EQ(run(), 3u);
    EXPECT_NE(row(0).find("Transaction 'COUN' is not recognized."), std::string::npos) << row(0);
}

TEST_F(RegionTest, LinkAndXctlChainsSeeTheCommareaChanges) {
    type("LNKA");
    enter();
    run();
    EXPECT_EQ(row(0), "AREA ABC");
}

TEST_F(RegionTest, ConditionsThroughHandleConditionAndResp) {
    type("COND");
    enter();
    run();
    EXPECT_EQ(row(0), "NOTFND DUPREC 14 ENDFILE 20 LENGERR 22 COUNT 04");
}

TEST_F(RegionTest, ABrowseGoesForwardAndBackwardByThePrimeKey) {
    type("BROP");
    enter();
    run();
    EXPECT_EQ(row(0), "K0002  K0003  K0004  K0004  K0003  K0002  K0001  END");
}

// Records of one alternate key come in the order they were written, READPREV
// as READNEXT, with DUPKEY on all of a run but its last: back from the end of
// the SMITH run the browse goes on to JONES, not to the first SMITH.
TEST_F(RegionTest, ABrowseGoesForwardAndBackwardOverAnAlternateKeyPath) {
    const keyed::FileStatus created =
        dataset("PEOPLE", {"K0001SMITH", "K0002JONES", "K0003SMITH", "K0004ADAMS"}, {{5, 10, true}});
    ASSERT_TRUE(created.ok());
    type("BROW");
    enter();
    run();
    EXPECT_EQ(row(0), "K0002  K0001* K0003  K0003  K0002  K0004  END");
}

// A browse started at a key of high values stands past the last record:
// READPREV reads the dataset from its end, READNEXT there gives ENDFILE.
TEST_F(RegionTest, ABrowseStartedAtHighValuesReadsBackFromTheEnd) {
    type("BRLA");
    enter();
    run();
    EXPECT_EQ(row(0), "NORMAL  K0004 K0003 K0002 K0002 ENDFILE");
}

// Backward into a run of equal names from above: the run still comes first
// written first, DUPKEY on all but its last.
TEST_F(RegionTest, ABrowseBackwardEntersARunOfDuplicatesAtItsFirstWritten) {
    const keyed::FileStatus created =
        dataset("PEOPLE", {"K0001CLARK", "K0002CLARK", "K0003DAVIS", "K0004ADAMS"}, {{5, 10, true}});
    ASSERT_TRUE(created.ok());
    type("BROW");
    enter();
    run();
    EXPECT_EQ(row(0), "K0001* K0002  K0003  K0003  K0001* K0002  K0004  END");
}

// The browse rules one command at a time (BRRULES.cbl says what each does):
// INVREQ without a browse of that REQID; READPREV straight after a start at
// a key with no record gives NOTFND and leaves the browse where it started;
// ENDFILE again past the end; turning round gives the same record; a
// changed RIDFLD places the browse again; a generic browse reads forward
// only; a generic KEYLENGTH as long as the key, or a whole one shorter, is
// INVREQ; a changed RIDFLD finds nothing with NOTFND (EQUAL, or READPREV)
// or ENDFILE (READNEXT in a GTEQ browse); SYNCPOINT ends a browse.
TEST_F(RegionTest, BrowseCommandsFollowTheBrowseRules) {
    ASSERT_TRUE(dataset("PEOPLE", {"K0010A", "K0020B", "K0030C", "K0040D"}).ok());
    type("BRRU");
    enter();
    run();
    const std::string tokens[] = {"R16",   "R00",   "R16",   "R16",   "K0020", "R13",   "K0030", "K0040",
                                  "R20",   "R20",   "K0040", "K0030", "R13",   "K0020", "K0010", "R20",
                                  "K0030", "K0020", "K0010", "R13",   "R00",   "K0030", "R16",   "R13",
                                  "R16",   "R16",   "R13",   "K0030", "R20",   "R13",   "R16"};
    std::string expected;
    for (const auto& token : tokens) expected += token + std::string(6 - token.size(), ' ');
    std::string shown;
    for (int r = 0; r < 3; ++r) shown += console_.row_text(r).substr(0, 80);
    EXPECT_EQ(shown.substr(0, expected.size()), expected) << row(3) << row(4) << row(5);
}

TEST_F(RegionTest, CommandsWithArgumentsOutsideStorageAbend) {
    type("BAD1");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Transaction BAD1 failed with abend ASRA."), std::string::npos);
    });
    clear();
    type("BAD2");
    enter();
    run();
    EXPECT_NE(row(0).find("Transaction BAD2 failed with abend ASRA."), std::string::npos) << row(0);
    EXPECT_EQ(row(2), "A program check: data outside its item (a LENGTH too long, an address not set).");
    EXPECT_EQ(row(4), "Line     14");
}

TEST_F(RegionTest, HandleAbendLabelTakesAnAbend) {
    type("ABND");
    enter();
    run();
    EXPECT_EQ(row(0), "RECOVERED USR1");
}

TEST_F(RegionTest, HandleAbendProgramRunsTheExitAndTheTaskEnds) {
    type("ABPG");
    enter();
    run();
    EXPECT_EQ(row(0), "EXIT SAW  USR2");
}

TEST_F(RegionTest, RollbackBacksOutARewrite) {
    type("ROLL");
    enter();
    run();
    EXPECT_EQ(row(0), "K0001ORIGINAL");
    EXPECT_EQ(record_of("SAFE", "K0001"), "K0001ORIGINAL       ");
}

TEST_F(RegionTest, AnAbendBacksOutARewrite) {
    type("ROLA");
    enter();
    run();
    EXPECT_NE(row(0).find("failed with abend ROLA."), std::string::npos) << row(0);
    EXPECT_EQ(record_of("SAFE", "K0001"), "K0001ORIGINAL       ");
}

TEST_F(RegionTest, StartedTransactionRetrievesItsData) {
    type("STRT");
    enter();
    EXPECT_EQ(run(), 2u);
    EXPECT_EQ(row(0), "HELLO FROM START");
}

TEST_F(RegionTest, CmapShowsAMapAndAMapConversationReadsTheFieldTyped) {
    // The maps files of the region get the mapset the program was compiled with.
    ASSERT_NO_FATAL_FAILURE(assemble_nameset());
    type("CMAP NAMESET");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(2).substr(0, 12), " KEY: _____ ");  // the named field KEY marked
        EXPECT_EQ(c.cell(2, 6).attribute, 0x20);                 // reverse video of its green
    });
    clear();
    type("MAPQ");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(0).substr(0, 14), " RECORD LOOKUP");
        EXPECT_EQ(c.row_text(2).substr(0, 5), " KEY:");
        EXPECT_EQ(c.cursor().row, 2);
        EXPECT_EQ(c.cursor().column, 6);
    });
    type("K0003");
    enter();
    console_.push_check(
        [](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(4).substr(0, 20), " K0003THREE         "); });
    type("K0009");
    enter();
    console_.push_check(
        [](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(4).substr(0, 20), " NO SUCH RECORD     "); });
    clear();
    EXPECT_EQ(run(), 5u);
    EXPECT_EQ(row(0), "");
}

TEST_F(RegionTest, QueuesAndFormattime) {
    type("QUES");
    enter();
    run();
    // 3975486330123 milliseconds after 1900 is Tuesday 23 December 2025, 13:45:30.123.
    EXPECT_EQ(row(0), "DEUX  THREE 3 44 TDREC 2025-12-23 13:45:30 2");
    EXPECT_FALSE(std::filesystem::exists(directory_.path() / "LOGQ.TD") &&
                 std::filesystem::file_size(directory_.path() / "LOGQ.TD") > 0);
}

TEST_F(RegionTest, TheDateRoutinesOfLanguageEnvironment) {
    type("DATE");
    enter();
    run();
    // 2026-12-23 is Lilian day 162238; 30 February is message 2508; 15 October
    // 1582 at 00:01:40 is one day and 100 seconds.
    EXPECT_EQ(row(0), "000162238 23.12.2026 2508 000000086500 NOW");
}

TEST_F(RegionTest, SignOnChecksTheTableAndAssignGivesTheUser) {
    ASSERT_TRUE(set_sign_on(directory_.path(), "ALICE", "SECRET"));
    EXPECT_EQ(sign_on_hash(directory_.path(), "ALICE")->find("SECRET"), std::string::npos);
    type("CSSN");
    enter();
    type("ALICE");
    console_.push_key({9});  // Tab to the password
    type("WRONG");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(6).find("DFHCE3530 Your userid or password is invalid."), std::string::npos);
    });
    console_.push_key({0, 71});   // Home: the user's field, which keeps what was typed
    console_.push_key({0, 117});  // Ctrl+End: erase to its end
    type("ALICE");
    console_.push_key({9});
    console_.push_key({0, 117});
    type("SECRET");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("DFHCE3549 Sign-on is complete. User ALICE."), std::string::npos) << c.row_text(0);
    });
    console_.push_key({end_region_key});
    Region region({directory_.path()}, console_);
    ASSERT_EQ(region.load_tables(), "");
    run_region(region);
    EXPECT_EQ(region.userid, "ALICE");
}

TEST_F(RegionTest, CerrListsTheLastAbendsAndCtrnStartsATransaction) {
    type("NOPG");
    enter();
    clear();
    type("CERR");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(3).find("NOPG  NOPROG    AEI0       5  LINK"), std::string::npos) << c.row_text(3);
    });
    clear();
    type("CTRN");
    enter();
    // The list is in the PCT's key order from row 3, in columns of 16
    // positions 21 rows deep.
    std::vector<std::string> names;
    for (const auto& entry : transactions) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    const auto place = std::find(names.begin(), names.end(), "LNKA") - names.begin();
    console_.push_check([place](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(2 + static_cast<int>(place % 21)).substr(static_cast<std::size_t>(place / 21 * 16), 11),
                  "LNKA  LINKA");
    });
    for (int i = 0; i < place % 21; ++i) console_.push_key({0, 80});       // Down
    for (int i = 0; i < place / 21 * 16; ++i) console_.push_key({0, 77});  // Right
    enter();
    run();
    EXPECT_EQ(row(0), "AREA ABC");
}

TEST_F(RegionTest, CtrnTurnsThePagesOfAPctLongerThanTheScreen) {
    std::vector<std::pair<std::string, std::string>> many = {{"CTRN", "CICSTRAN"}};
    for (int i = 0; i < 120; ++i)
        many.push_back({"T" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i), "LINKA"});
    pct(many);
    type("CTRN");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(1).substr(0, 34), "Page 1 of 2  PF7 back  PF8 forward");
        EXPECT_EQ(c.row_text(2).substr(0, 4), "CTRN");
        EXPECT_EQ(c.row_text(22).substr(64, 4), "T103");
    });
    console_.push_key({0, 66});  // F8
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(1).substr(0, 9), "Page 2 of");
        EXPECT_EQ(c.row_text(2).substr(0, 11), "T104  LINKA");
        EXPECT_EQ(c.row_text(17).substr(0, 4), "T119");
    });
    console_.push_key({0, 66});  // F8 on the last page stays there
    console_.push_key({0, 65});  // F7
    console_.push_key({0, 66});  // F8
    console_.push_key({0, 80});  // Down: T105
    enter();
    run();
    EXPECT_EQ(row(0), "AREA ABC");
}

TEST_F(RegionTest, CsmtShutEndsTheRegion) {
    type("CSMT SHUT");
    enter();
    Region region({directory_.path()}, console_);
    ASSERT_EQ(region.load_tables(), "");
    EXPECT_EQ(run_region(region), 1u);  // no Ctrl+X was needed
    EXPECT_TRUE(region.shutdown);
}

TEST_F(RegionTest, AnUnhandledConditionShowsTheAbendScreen) {
    type("NOPG");
    enter();
    run();
    EXPECT_NE(row(0).find("Transaction NOPG failed with abend AEI0."), std::string::npos) << row(0);
    // The code's meaning: the condition it stands for.
    EXPECT_EQ(row(2), "The condition PGMIDERR was raised and not handled (RESP, HANDLE CONDITION).");
    EXPECT_EQ(row(3), "Program  NOPROG");
    EXPECT_EQ(row(4), "Line     5");
    EXPECT_EQ(row(5), "Command  EXEC CICS LINK");
}

TEST_F(RegionTest, AProgramNamedInLowerCaseRunsByItsNameInCapitals) {
    type("LOWP");
    enter();
    run();
    EXPECT_EQ(row(0), "LOWER CASE RAN");
}

// What the user types after the region's own message is the next transaction, not the message's first word.
TEST_F(RegionTest, AfterAMessageOrAnAbendTheTypedTransactionRuns) {
    type("LNKA");
    enter();
    console_.push_check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).substr(0, 8), "AREA ABC"); });
    clear();
    type("NOPG");
    enter();
    console_.push_check([](platform::VirtualConsole& c) { EXPECT_NE(c.row_text(0).find("abend"), std::string::npos); });
    type("LNKA");
    enter();
    console_.push_key({end_region_key});
    Region region({directory_.path()}, console_);
    ASSERT_EQ(region.load_tables(), "");
    show_message(region, "THE REGION CANNOT OPEN THE PCT");
    EXPECT_EQ(run_region(region), 3u);
    EXPECT_EQ(row(0), "AREA ABC");
}

// On a terminal of exactly 24 rows the region's own screens (a message, the
// abend screen) leave row 24 empty, so the operator line with its Ctrl+X hint
// is drawn there, and what the user types below the text still starts the next transaction.
TEST_F(RegionTest, OnTwentyFourRowsTheRegionsOwnScreensKeepTheOperatorRow) {
    platform::VirtualConsole console({23, 79});
    auto operator_row_shown = [](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(23).find("Ctrl+X=End region"), std::string::npos) << c.row_text(23);
    };
    console.push_check(operator_row_shown);  // the message shown before the first key
    console.push_text("NOPG");
    console.push_key({13});
    console.push_check([&](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("failed with abend"), std::string::npos) << c.row_text(0);
        operator_row_shown(c);
    });
    console.push_text("ZZZZ");
    console.push_key({13});
    console.push_check([&](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Transaction 'ZZZZ' is not recognized."), std::string::npos) << c.row_text(0);
        operator_row_shown(c);
    });
    console.push_text("LNKA");
    console.push_key({13});
    console.push_key({end_region_key});
    Region region({directory_.path()}, console);
    ASSERT_EQ(region.load_tables(), "");
    show_message(region, "THE REGION CANNOT OPEN THE PCT");
    EXPECT_EQ(run_region(region), 2u);
    EXPECT_EQ(console.row_text(0).substr(0, 8), "AREA ABC");
}

// A division by zero that no SIZE ERROR phrase takes ends the task with ASRA
// at the statement's line, and the region runs the next transaction; HANDLE
// ABEND LABEL takes it like any abend. A SIZE ERROR phrase keeps it the program's.
TEST_F(RegionTest, ADivisionByZeroAbendsAsraAndTheRegionGoesOn) {
    type("DIVZ");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Transaction DIVZ failed with abend ASRA."), std::string::npos) << c.row_text(0);
        EXPECT_EQ(c.row_text(2).substr(0, 37), "A program check: a division by zero. ");
        EXPECT_EQ(c.row_text(3).substr(0, 16), "Program  DIVZERO");
        EXPECT_EQ(c.row_text(4).substr(0, 11), "Line     29");
        EXPECT_EQ(c.row_text(5).substr(0, 10), "          ");  // no command: a statement of the program's own
    });
    type("DIVH");
    enter();
    console_.push_check(
        [](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).substr(0, 25), "ASRA TAKEN             15"); });
    clear();
    type("LNKA");
    enter();
    EXPECT_EQ(run(), 3u);
    EXPECT_EQ(row(0), "AREA ABC");
}

// ASSIGN names the program that invoked the running one and the one it
// returns to (none for the task's first; for an XCTL, the XCTLing program
// and the level's linker), and in an abend exit the abend's program and the
// task's first abend code.
TEST_F(RegionTest, AssignNamesTheInvokingAndReturnProgramsAndTheAbendsProgram) {
    type("ASGN");
    enter();
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(console_.row_text(0) + row(1),
              "TOP[        |        ] L[XASGNTOP |ASGNTOP ASGNSUB |ASGNTOP ] AB[ASG1|ASGNSUB |ASG1]");
}

// CANCEL takes back a START by its REQID (and TRANSID) before it runs: no
// started transaction follows the task; one that is gone is NOTFND, RESP2 1.
TEST_F(RegionTest, CancelTakesBackAStartByItsRequestName) {
    type("CANR");
    enter();
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(row(0), "CANCEL 00 13 1 13");
}

// BIF DEEDIT leaves the digits right-aligned with zeros; a signed last digit
// stays, a trailing minus or CR makes the number negative, as COBOL reads it.
TEST_F(RegionTest, BifDeeditKeepsTheDigitsAndTheSign) {
    type("DEED");
    enter();
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(row(0), "00146704B    1467042");
    EXPECT_EQ(row(1), "000002568       2568");
    EXPECT_EQ(row(2), "00000123M      -1234");
    EXPECT_EQ(row(3), "00000004N        -45");
    EXPECT_EQ(row(4), "000000000          0");
}

// WRITE OPERATOR and DUMP TRANSACTION write into the region's log, each line
// after the time and the transaction: the text, and the dump's code and
// program with its area in hexadecimal and as characters.
TEST_F(RegionTest, OperatorMessagesAndDumpsGoIntoTheLog) {
    type("CONS");
    enter();
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(row(0), "ORDFILE IS NOT OPEN, CALL SUPPORT");
    std::ifstream log(directory_.path() / "TXCICS.LOG");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        ASSERT_GT(line.size(), 9u);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0])) && line[2] == ':' && line[5] == ':') << line;
        lines.push_back(line.substr(9));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CONS +ORDFILE IS NOT OPEN, CALL SUPPORT",
                         "CONS DUMP ORD1 program CONSOLE",
                         "CONS 000000 413030313030303101025448452052455354204F462054484520415245412020 "
                         "A0010001..THE REST OF THE AREA  ",
                         "CONS 000032 2020202020202020                                                 "
                         "        ",
                     }));
}

// A command or a guarded division that ends a WHEN, in a program with HANDLE
// labels, goes on to END-EVALUATE (END-SEARCH) when no label is taken: the
// next WHEN's statements never run.
TEST_F(RegionTest, ACommandThatEndsAWhenLeavesTheEvaluate) {
    type("EVWH");
    enter();
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(row(0), "READ                025 FOUND");
}

// Contained programs run EXEC CICS with the EIB their caller passes, each with
// its own HANDLE labels; a RETURN in one ends the task, so its caller does
// not go on; an abend in one goes to the HANDLE ABEND label its caller set.
TEST_F(RegionTest, NestedProgramsRunCommandsAndTheirReturnEndsTheTask) {
    type("NEST");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(0).substr(0, 41), "K0002TWO            /NOTFND IN LOOKUP    ");
    });
    clear();
    type("NSTQ");
    enter();
    console_.push_check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).substr(0, 12), "QUITTER RAN "); });
    clear();
    type("NSTA");
    enter();
    EXPECT_EQ(run(), 3u);
    EXPECT_EQ(row(0), "OUTER ABEND");
}

// A HANDLE label a contained program set is its own: once it has returned,
// its caller's command does not go on as if nothing had happened, but takes
// its own ERROR handler, or the default action: NOTFND abends with AEIM,
// which the caller's own abend exit takes, or which ends the task; an abend
// exit the contained program set is passed over, and the abend goes on; a
// key whose HANDLE AID label is the contained program's goes on with its data.
TEST_F(RegionTest, ALabelOfAContainedProgramThatReturnedIsNotTakenByItsCaller) {
    struct Case {
        const char* transaction;
        const char* shown;  // row 1 afterwards
    };
    for (const Case& c : {Case{"NSTH", "OUTER ABEND"}, Case{"NSTE", "OUTER ERROR"}, Case{"NSTK", "NSTK"},
                          Case{"NSTC", "DFHAC2206 hh:mm:ss TXDESK Transaction NSTC failed with abend AEIM."},
                          Case{"NSTX", "DFHAC2206 hh:mm:ss TXDESK Transaction NSTX failed with abend NSTX."}}) {
        SCOPED_TRACE(c.transaction);
        type(c.transaction);
        enter();
        run();
        std::string shown = row(0);
        if (shown.starts_with("DFHAC2206 ")) shown.replace(10, 8, "hh:mm:ss");
        EXPECT_EQ(shown, c.shown);
    }
}

// The RESP and RESP2 each command gives in each situation, in the order
// RESPTWO meets them: each its ten-character cell of the screen, "16/035".
TEST_F(RegionTest, EachConditionComesWithItsResp2) {
    struct Case {
        const char* command;
        const char* situation;
        int resp, resp2;
    };
    const Case cases[] = {
        {"READ", "GENERIC KEYLENGTH as long as the key", 16, 25},
        {"READ", "KEYLENGTH without GENERIC not the key's", 16, 26},
        {"STARTBR", "GENERIC KEYLENGTH longer than the key", 16, 25},
        {"STARTBR", "KEYLENGTH without GENERIC not the key's", 16, 26},
        {"DELETE", "KEYLENGTH without GENERIC not the key's", 16, 26},
        {"DELETE", "without RIDFLD, no READ UPDATE", 16, 31},
        {"REWRITE", "no READ UPDATE", 16, 30},
        {"READ", "no such record", 13, 80},
        {"READ", "INTO shorter than the record", 22, 11},
        {"READ", "a dataset not in the FCT", 12, 1},
        {"READ", "a dataset whose files are missing", 19, 60},
        {"WRITE", "a key already there", 14, 150},
        {"WRITE", "LENGTH not the record length", 22, 14},
        {"REWRITE", "LENGTH not the record length", 22, 14},
        {"REWRITE", "the prime key changed", 16, 31},
        {"DELETE", "no such record", 13, 80},
        {"READ", "an alternate key another record holds too", 15, 140},
        {"STARTBR", "EQUAL, no such record", 13, 80},
        {"READNEXT", "no browse", 16, 34},
        {"READPREV", "no browse", 16, 41},
        {"ENDBR", "no browse", 16, 35},
        {"RESETBR", "no browse", 16, 36},
        {"STARTBR", "a browse of that REQID already", 16, 33},
        {"READNEXT", "past the last record", 20, 90},
        {"READPREV", "a generic browse", 16, 24},
        {"READQ TS", "no such queue", 44, 1},
        {"DELETEQ TS", "no such queue", 44, 1},
        {"WRITEQ TS", "REWRITE, no such queue", 44, 1},
        {"READQ TS", "the REWRITE made no queue", 44, 1},
        {"READQ TS", "an item past the last", 26, 1},
        {"READQ TS", "INTO shorter than the item", 22, 1},
        {"WRITEQ TS", "REWRITE of an item past the last", 26, 1},
        {"WRITEQ TS", "LENGTH 0", 22, 1},
        {"LINK", "no such program", 27, 3},
        {"XCTL", "no such program", 27, 3},
        {"RETURN", "COMMAREA without TRANSID", 16, 2},
        {"LINK", "COMMAREA LENGTH above 32,763", 22, 11},
        {"XCTL", "COMMAREA LENGTH below zero", 22, 11},
        {"RETURN", "TRANSID, COMMAREA LENGTH above 32,763", 22, 11},
        {"RETURN", "TRANSID below the top level", 16, 1},
        {"RECEIVE", "more data than LENGTH", 22, 0},
        {"SEND MAP", "no such mapset", 27, 0},
        {"SEND MAP", "no such map in the mapset", 16, 0},
        {"SEND MAP", "FROM shorter than the map", 22, 0},
        {"RECEIVE MAP", "nothing typed into the map", 36, 0},
        {"FORMATTIME", "ABSTIME below zero", 16, 1},
        {"GETMAIN", "FLENGTH 0", 22, 1},
        {"FREEMAIN", "storage not from GETMAIN", 16, 1},
        {"START", "no such transaction", 28, 1},
        {"RETRIEVE", "a task no START began", 13, 1},
    };
    fct({"CUST    0020000105P        ", "NAMES   0020000610APEOPLE  ", "PEOPLE  0020000105P        ",
         "GHOST   0020000105P        "});
    ASSERT_TRUE(dataset("PEOPLE", {"P0001SMITH", "P0002SMITH"}, {{5, 10, true}}).ok());
    ASSERT_NO_FATAL_FAILURE(assemble_nameset());
    type("RSP2");
    enter();
    run();
    std::string screen;
    for (int r = 0; r < 24; ++r) screen += console_.row_text(r).substr(0, 80);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.command) + ", " + c.situation);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02d/%03d", c.resp, c.resp2);
        EXPECT_EQ(screen.substr(i * 10, 6), expected);
    }
    EXPECT_EQ(screen.substr(std::size(cases) * 10, 6), "      ") << "a result the table does not hold";
}

// Without upper-case translation RECEIVE gives what was typed; with it, the
// letters in capitals, ASIS or not: a task's input is translated before the
// task starts, and that is what each RECEIVE here reads. The transaction
// identifier is read in capitals either way. A HANDLE AID label is taken
// once the command has given the program its data.
TEST_F(RegionTest, UpperCaseTranslationOfInputAndTheDataBeforeAnAidLabel) {
    for (const bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "UCTRAN(YES)" : "UCTRAN(NO)");
        upper_case_input_ = translated;
        type("ucas Mixed Text");
        enter();
        console_.push_check([translated](platform::VirtualConsole& c) {
            EXPECT_EQ(c.row_text(0).substr(0, 16), translated ? "UCAS MIXED TEXT " : "ucas Mixed Text ");
        });
        console_.push_key({0, 117});  // Ctrl+End: ERASE EOF from the cursor at the top left
        type("As typed");
        console_.push_key({0, 63});  // F5: PF5
        run();
        EXPECT_EQ(row(0), translated ? "PF5 AS TYPED" : "PF5 As typed");
    }
}

// Divisions in every shape a program writes them, none by zero, give what
// cobc gives without the guards: 21 + 68.4 + 25 + 16.66 + 21 + 0.4 + 0.4 + 21.
TEST_F(RegionTest, TheGuardsAroundDivisionsLeaveTheirResultsAlone) {
    type("ARIT");
    enter();
    run();
    EXPECT_EQ(row(0), "SUM     173.86");
}

// RECEIVE gives the data stream after the AID and the cursor: on the map the
// modified field behind its set-buffer-address order and 12-bit address
// (position 166 is "BW"), cut with LENGERR and the full length told; PA1 a
// short read; an unformatted screen every character without orders.
TEST_F(RegionTest, ReceiveGivesTheInboundDataStream) {
    ASSERT_NO_FATAL_FAILURE(assemble_nameset());
    type("RCV1");
    enter();
    type("K0003");
    enter();
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(0).substr(0, 32), "RESP 22 LEN 008 CPOS 0166 SBA BW") << c.row_text(0);
        EXPECT_EQ(c.row_text(0).substr(32, 5), "K00  ");
    });
    console_.push_key({0, 120});  // PA1
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(0).substr(0, 30), "RESP 00 LEN 000 CPOS 0000 --- ") << c.row_text(0);
    });
    type("HELLO");
    enter();
    EXPECT_EQ(run(), 4u);
    // The whole unformatted screen: the 69 characters of the last line, the first five typed over.
    EXPECT_EQ(row(0).substr(0, 68), "RESP 22 LEN 069 CPOS 0005 --- HELLO00 LEN 000 CPOS 0000 ---");
}

// The region's message screen is its own: a program started from it reads
// only what was typed, as on a cleared screen.
TEST_F(RegionTest, AProgramStartedFromTheRegionsMessageReadsWhatWasTyped) {
    type("NOPG");
    enter();
    type("INQY K0002");
    enter();
    run();
    EXPECT_EQ(row(0), "RECORD K0002TWO");
}

// TXCICS run TRANSID: the transaction runs before any key, and one whose program is missing does not run again.
TEST_F(RegionTest, TheFirstTransactionRunsAtOnceAndAnApctEndsItsConversation) {
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Transaction GONE failed with abend APCT."), std::string::npos) << c.row_text(0);
        EXPECT_EQ(c.row_text(2).substr(0, 62), "The program is not in load/: compile it (F5, TXCICS compile). ");
    });
    clear();
    type("LNKA");
    enter();
    console_.push_key({end_region_key});
    Region region({directory_.path()}, console_);
    ASSERT_EQ(region.load_tables(), "");
    region.first_transid = "GONE";
    run_region(region);
    EXPECT_EQ(row(0), "AREA ABC");
}

TEST_F(RegionTest, AProgramMissingFromLoadAbendsAndTheRegionGoesOn) {
    type("GONE");
    enter();
    clear();
    type("LNKA");
    enter();
    run();
    EXPECT_EQ(row(0), "AREA ABC");
}

}  // namespace
}  // namespace txdesk::cics
