// Real programs, compiled by cobc through TXCICS at build time, run as
// transactions in a region on the virtual console.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    {"LOWP", "LOWPGM"}};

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

    void type(const std::string& text) { console_.push_text(text); }
    void enter() { console_.push_key({13}); }
    void clear() { console_.push_key({27}); }

    // Runs the region over the keys pushed so far and ends it.
    unsigned run() {
        console_.push_key({end_region_key});
        Region region({directory_.path()}, console_);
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

TEST_F(RegionTest, ABrowseGoesForwardAndBackwardOverAnAlternateKeyPath) {
    const keyed::FileStatus created =
        dataset("PEOPLE", {"K0001SMITH", "K0002JONES", "K0003SMITH", "K0004ADAMS"}, {{5, 10, true}});
    ASSERT_TRUE(created.ok());
    type("BROW");
    enter();
    run();
    EXPECT_EQ(row(0), "K0002  K0001* K0003  K0003  K0001  K0002  K0004  END");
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
    const std::string region = directory_.path().string();
    const keyed::Environment environment = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "TXDESK_CICS_DIR") return region;
        return std::nullopt;
    };
    std::ostringstream messages;
    const std::vector<std::string> arguments{std::string(CICS_TEST_PROGRAMS) + "/NAMESET.bms", "--copybook", region};
    ASSERT_EQ(bms::run_assemble(arguments, messages, environment), 0) << messages.str();
    type("CMAP NAMESET");
    enter();
    console_.push_check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(2).substr(0, 5), " KEY:"); });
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
    // The list is in the PCT's key order from row 3.
    std::vector<std::string> names;
    for (const auto& entry : transactions) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    const auto place = std::find(names.begin(), names.end(), "LNKA") - names.begin();
    for (int i = 0; i < place; ++i) console_.push_key({0, 80});  // Down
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
