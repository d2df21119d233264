// The PCT and FCT: their records and checks, the definitions import and its
// listing, damaged tables, and a region that sees a change at its next task.
#include <gtest/gtest.h>

#include <fstream>

#include "cics/definitions.h"
#include "cics/runtime.h"
#include "numbered_name.h"
#include "platform/virtual_console.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
namespace keyed = facilities::keyed;
using namespace txdesk::cics::test_region;

Record bytes(std::string_view text) { return Record(text.begin(), text.end()); }

TEST(FctRecord, ReadsItsFieldsAndGivesTheSameBytesBack) {
    const auto demo = parse_fct_record(bytes("DEMOFILE0600000110P        "));
    ASSERT_TRUE(demo);
    EXPECT_EQ(*demo, (Dataset{"DEMOFILE", 600, 1, 10, 'P', false, ""}));
    for (std::string_view text :
         {"DEMOFILE0600000110P        ", "SAFE    0020000105PR       ", "NAMES   0020000610APEOPLE  "}) {
        const auto dataset = parse_fct_record(bytes(text));
        ASSERT_TRUE(dataset) << text;
        EXPECT_EQ(fct_record(*dataset), bytes(text));
    }
    EXPECT_TRUE(parse_fct_record(bytes("SAFE    0020000105PR       "))->recoverable);
    EXPECT_EQ(parse_fct_record(bytes("NAMES   0020000610APEOPLE  "))->base, "PEOPLE");
}

TEST(FctRecord, ARecordThatDoesNotReadGivesNothing) {
    for (std::string_view text : {
             std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 27),  // INSTALL's record
             std::string_view("DEMOFILE06OO000110P        "),                                 // letters for digits
             std::string_view("DEMOFILE0000000110P        "),                                 // no record length
             std::string_view("DEMOFILE0010000910P        "),                                 // key past the record
             std::string_view("DEMOFILE0600000110Q        "),                                 // another type
             std::string_view("NAMES   0020000610A        "),                                 // a path without base
             std::string_view("DEMOFILE0600000110P"),                                         // short
             std::string_view("../../x 0600000110P        "),  // a name that is no name builds no file name
             std::string_view("NAMES   0020000610A../x    "),
             std::string_view("demofile0600000110P        "),
         })
        EXPECT_FALSE(parse_fct_record(bytes(text))) << text;
}

TEST(TableChecks, NamesAndEntriesAsCicsAllowsThem) {
    EXPECT_EQ(check_transid("CERR"), "");
    EXPECT_EQ(check_transid("A$1"), "");
    for (std::string_view bad : {"", "ABCDE", "ab", "A B", "A-B"}) EXPECT_NE(check_transid(bad), "") << bad;
    EXPECT_EQ(check_program_name("CICSCERR"), "");
    EXPECT_NE(check_program_name("CICSCERRX"), "");
    EXPECT_NE(check_dataset_name("cust"), "");

    const std::map<std::string, Dataset> fct{{"PEOPLE", {"PEOPLE", 20, 1, 5, 'P', false, ""}},
                                             {"NAMES", {"NAMES", 20, 6, 10, 'A', false, "PEOPLE"}}};
    struct Case {
        Dataset dataset;
        std::string problem;  // the start of the reason; empty for a good entry
    };
    const std::vector<Case> cases{
        {{"CUST", 80, 1, 8, 'P', true, ""}, ""},
        {{"BYNAME", 20, 6, 10, 'A', false, "PEOPLE"}, ""},
        {{"CUST", 0, 1, 8, 'P', false, ""}, "Record length"},
        {{"CUST", 9000, 1, 8, 'P', false, ""}, "Record length"},
        {{"CUST", 80, 75, 8, 'P', false, ""}, "Key position"},
        {{"CUST", 80, 1, 0, 'P', false, ""}, "Key length"},
        {{"CUST", 80, 1, 8, 'X', false, ""}, "Type"},
        {{"BYNAME", 20, 6, 10, 'A', false, "NOBASE"}, "Base dataset NOBASE"},
        {{"BYNAME", 20, 6, 10, 'A', false, "NAMES"}, "Base dataset NAMES"},  // a path is no base
        {{"BYNAME", 30, 6, 10, 'A', false, "PEOPLE"}, "Record length: a path"},
        {{"BYNAME", 20, 1, 5, 'A', false, "PEOPLE"}, "Key: a path"},
    };
    for (const Case& c : cases) {
        const std::string problem = check_dataset(c.dataset, fct);
        if (c.problem.empty())
            EXPECT_EQ(problem, "") << c.dataset.name;
        else
            EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    }
}

class Definitions : public ::testing::Test {
protected:
    Definitions() {
        write_pct(region(), {{"CERR", "CICSCERR"}});
        write_fct(region(), {std::string(27, '\0')});
    }
    const fs::path& region() const { return directory_.path(); }
    std::vector<Record> records(Table table) const { return read_table(region(), table).records; }

    testing::TempDirectory directory_{"txdefs"};
};

// Three transactions, four files: one with its lengths in the definition, one
// with them from its own pair, one path over it, one defined by its key position.
constexpr std::string_view exported = R"(* Resource definitions of group CUSTAPP
DEFINE TRANSACTION(INQ1) GROUP(CUSTAPP) PROGRAM(CUSTINQ)
       DESCRIPTION(Customer inquiry (online)) PROFILE(DFHCICST)
       TASKDATALOC(BELOW)
DEFINE TRANSACTION(UPD1) GROUP(CUSTAPP) PROGRAM(CUSTUPD) TWASIZE(0)
DEFINE TRANSACTION(MENU) GROUP(CUSTAPP)
       PROGRAM(CUSTMENU)
DEFINE PROGRAM(CUSTINQ) GROUP(CUSTAPP) LANGUAGE(COBOL)
DEFINE MAPSET(CUSTSET) GROUP(CUSTAPP)
DEFINE FILE(ORDERS) GROUP(CUSTAPP) DSNAME(PROD.ORDERS.KSDS) RECORDSIZE(120)
       KEYLENGTH(12) RECOVERY(BACKOUTONLY) DESCRIPTION('Orders, the ''open'' ones')
DEFINE FILE(CUSTOMER) GROUP(CUSTAPP) DSNAME(PROD.CUSTOMER.KSDS) ADD(YES) UPDATE(YES)
DEFINE FILE(CUSTNAME) GROUP(CUSTAPP) DSNAME(PROD.CUSTOMER.PATH)
       KEYLENGTH(10) KEYPOSITION(6)
DEFINE FILE(PARTS) GROUP(CUSTAPP) DSNAME(PROD.PARTS)
       RECORDSIZE(100) KEYLENGTH(6) KEYPOSITION(3)
DEFINE TERMINAL(T001) GROUP(TERMS)
ADD GROUP(CUSTAPP) LIST(CUSTLIST)
)";

TEST_F(Definitions, ThreeTransactionsAndFourFilesOneAPathGoInAndListBack) {
    ASSERT_TRUE(write_dataset(region(), "CUSTOMER", {}).ok());
    const ImportReport report = import_definitions(exported, "custapp.csd", region(), {{"CUSTNAME", "CUSTOMER"}});
    EXPECT_TRUE(report.ok);
    EXPECT_TRUE(report.written);
    EXPECT_EQ(report.messages, std::vector<std::string>{"custapp.csd:17: warning: resource type TERMINAL skipped"});
    EXPECT_EQ(report.transactions, 3);
    EXPECT_EQ(report.datasets, 4);

    Tables tables;
    ASSERT_EQ(read_tables(region(), tables), "");
    EXPECT_EQ(tables.transactions,
              (std::map<std::string, std::string>{
                  {"CERR", "CICSCERR"}, {"INQ1", "CUSTINQ"}, {"MENU", "CUSTMENU"}, {"UPD1", "CUSTUPD"}}));
    EXPECT_EQ(tables.datasets["ORDERS"], (Dataset{"ORDERS", 120, 1, 12, 'P', true, ""}));
    EXPECT_EQ(tables.datasets["CUSTOMER"], (Dataset{"CUSTOMER", 20, 1, 5, 'P', false, ""}));
    EXPECT_EQ(tables.datasets["CUSTNAME"], (Dataset{"CUSTNAME", 20, 6, 10, 'A', false, "CUSTOMER"}));
    EXPECT_EQ(tables.datasets["PARTS"], (Dataset{"PARTS", 100, 3, 6, 'P', false, ""}));
    EXPECT_EQ(tables.unreadable_datasets.size(), 1u);  // INSTALL's record of zeros stays

    const std::string listing = list_definitions(tables);
    EXPECT_EQ(listing,
              "* PCT KWTSTPCT.DAT\n"
              "DEFINE TRANSACTION(CERR) PROGRAM(CICSCERR)\n"
              "DEFINE TRANSACTION(INQ1) PROGRAM(CUSTINQ)\n"
              "DEFINE TRANSACTION(MENU) PROGRAM(CUSTMENU)\n"
              "DEFINE TRANSACTION(UPD1) PROGRAM(CUSTUPD)\n"
              "* FCT KWTSTFCT.DAT\n"
              "DEFINE FILE(CUSTNAME) DSNAME(CUSTNAME) BASE(CUSTOMER)\n"
              "       RECORDSIZE(20) KEYLENGTH(10) KEYPOSITION(6)\n"
              "DEFINE FILE(CUSTOMER) DSNAME(CUSTOMER)\n"
              "       RECORDSIZE(20) KEYLENGTH(5) KEYPOSITION(1)\n"
              "DEFINE FILE(ORDERS) DSNAME(ORDERS)\n"
              "       RECORDSIZE(120) KEYLENGTH(12) KEYPOSITION(1) RECOVERY(BACKOUTONLY)\n"
              "DEFINE FILE(PARTS) DSNAME(PARTS)\n"
              "       RECORDSIZE(100) KEYLENGTH(6) KEYPOSITION(3)\n"
              "* entry that does not read: " +
                  std::string(54, '0') + "\n");

    // The listing read into another region gives the same tables.
    testing::TempDirectory other("txdefs2");
    EXPECT_TRUE(import_definitions(listing, "list", other.path(), {}).ok);
    Tables again;
    ASSERT_EQ(read_tables(other.path(), again), "");
    EXPECT_EQ(again.transactions, tables.transactions);
    EXPECT_EQ(again.datasets, tables.datasets);
}

TEST_F(Definitions, APathWithoutItsKeyTakesTheAlternateKeyOfItsBasesPair) {
    const keyed::FileStatus created = write_dataset(region(), "CUSTOMER", {}, {{5, 10, true}});
    if (created == keyed::status::attributes_mismatch) GTEST_SKIP() << "the keyed files hold no alternate keys yet";
    ASSERT_TRUE(created.ok());
    const ImportReport report = import_definitions("DEFINE FILE(CUSTOMER) DSNAME(A)\nDEFINE FILE(CUSTNAME) DSNAME(B)\n",
                                                   "p", region(), {{"CUSTNAME", "CUSTOMER"}});
    EXPECT_TRUE(report.ok) << report.messages.front();
    Tables tables;
    ASSERT_EQ(read_tables(region(), tables), "");
    EXPECT_EQ(tables.datasets["CUSTNAME"], (Dataset{"CUSTNAME", 20, 6, 10, 'A', false, "CUSTOMER"}));
}

TEST_F(Definitions, AFileWithoutLengthsAndKeysIsReportedByNameAndTheRestGoesIn) {
    const ImportReport report = import_definitions(
        "DEFINE FILE(NOWHERE) DSNAME(A.B)\nDEFINE FILE(PATHLESS) DSNAME(C)\nDEFINE TRANSACTION(T1) PROGRAM(P1)\n", "d",
        region(), {{"PATHLESS", "NOWHERE"}, {"GHOST", "NOWHERE"}});
    EXPECT_FALSE(report.ok);
    ASSERT_EQ(report.messages.size(), 3u);
    EXPECT_NE(report.messages[0].find("GHOST"), std::string::npos) << report.messages[0];
    EXPECT_EQ(report.messages[1].substr(0, 27), "d:1: error: FILE(NOWHERE): ");
    EXPECT_EQ(report.messages[2].substr(0, 28), "d:2: error: FILE(PATHLESS): ");
    Tables tables;
    ASSERT_EQ(read_tables(region(), tables), "");
    EXPECT_EQ(tables.transactions.count("T1"), 1u);
    EXPECT_TRUE(tables.datasets.empty());
}

TEST_F(Definitions, MalformedTextIsReportedWithItsLineAndTheTablesStayAsTheyWere) {
    struct Case {
        std::string text;
        std::string message;  // the start of the first message
    };
    const std::vector<Case> cases{
        {"DEFINE TRANSACTION(T1) PROGRAM(P1)\nDEFINE FILE(F1\n DSNAME(X)\n", "m:2: error: ')' missing after FILE"},
        {"DEFINE TRANSACTION(T1) PROGRAM(P1)\n\nDEFINE TRANSACTION(T2) GROUP(G)\n",
         "m:3: error: TRANSACTION(T2) without PROGRAM"},
        {"DEFINE TRANSACTION(TOOLONG) PROGRAM(P1)\n", "m:1: error: TRANSACTION(TOOLONG): Transaction identifier"},
        {"DEFINE FILE(F1) RECORDSIZE(8O)\n", "m:1: error: FILE(F1): RECORDSIZE(8O) is not a number"},
        {"DEFINE\n", "m:1: error: DEFINE without a resource"},
        {"GROUP(X) DEFINE TRANSACTION(T1) PROGRAM(P1)\n", "m:1: error: GROUP outside a statement"},
        {"DEFINE FILE(F1) DESCRIPTION('it''s\n", "m:1: error: quote not closed in DESCRIPTION"},
        {"DEFINE TRANSACTION(T1) PROGRAM(P1))\n", "m:1: error: unexpected ')'"},
    };
    const auto pct = records(Table::pct), fct = records(Table::fct);
    for (const Case& c : cases) {
        const ImportReport report = import_definitions(c.text, "m", region(), {});
        EXPECT_FALSE(report.ok) << c.text;
        EXPECT_FALSE(report.written) << c.text;
        ASSERT_FALSE(report.messages.empty()) << c.text;
        EXPECT_EQ(report.messages[0].substr(0, c.message.size()), c.message) << report.messages[0];
    }
    EXPECT_EQ(records(Table::pct), pct);
    EXPECT_EQ(records(Table::fct), fct);
}

TEST_F(Definitions, ADamagedTableIsReportedAndNothingIsWritten) {
    {
        std::fstream file(region() / "KWTSTFCT.DAT", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.write("FOREIGN!", 8);
    }
    const auto pct = records(Table::pct);
    const ImportReport report = import_definitions("DEFINE TRANSACTION(T1) PROGRAM(P1)\n", "d", region(), {});
    EXPECT_FALSE(report.ok);
    EXPECT_FALSE(report.written);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_NE(report.messages[0].find("KWTSTFCT.DAT"), std::string::npos) << report.messages[0];
    EXPECT_EQ(records(Table::pct), pct);
    Tables tables;
    EXPECT_NE(read_tables(region(), tables), "");
}

TEST_F(Definitions, ADatasetsPairIsCreatedEmptyWithTheKeysOfItsPaths) {
    const std::map<std::string, Dataset> fct{{"PEOPLE", {"PEOPLE", 40, 3, 5, 'P', false, ""}},
                                             {"BYNAME", {"BYNAME", 40, 11, 20, 'A', false, "PEOPLE"}}};
    const std::string created = create_dataset_file(region(), fct.at("BYNAME"), fct);  // a path creates its base
    if (created.find("status 39") != std::string::npos) GTEST_SKIP() << "the keyed files hold no alternate keys yet";
    EXPECT_EQ(created, "");
    const keyed::FileAttributes attributes = keyed::read_attributes(dataset_file(region(), "PEOPLE").string());
    ASSERT_TRUE(attributes.status.ok());
    EXPECT_EQ(attributes.record_length, 40u);
    EXPECT_EQ(attributes.key_position, 2u);
    EXPECT_EQ(attributes.key_length, 5u);
    ASSERT_EQ(attributes.alternate_keys.size(), 1u);
    EXPECT_EQ(attributes.alternate_keys[0].position, 10u);
    EXPECT_EQ(attributes.alternate_keys[0].length, 20u);
    // An existing pair is left as it is.
    const auto written = fs::last_write_time(dataset_file(region(), "PEOPLE"));
    EXPECT_EQ(create_dataset_file(region(), fct.at("PEOPLE"), fct), "");
    EXPECT_EQ(fs::last_write_time(dataset_file(region(), "PEOPLE")), written);
}

// Puts and removes as F9 makes them, against a map.
TEST_F(Definitions, ChangesOneAtATimeAgreeWithASimpleModel) {
    std::map<std::string, std::string> model{{"CERR", "CICSCERR"}};
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int step = 0; step < 600; ++step) {
        const std::string transid = testing::numbered_name("T", next(40));
        if (next(3) == 0) {
            const std::string problem = remove_record(region(), Table::pct, pct_record({transid, "X"}));
            EXPECT_EQ(problem.empty(), model.erase(transid) == 1) << step << " " << problem;
        } else {
            const std::string program = testing::numbered_name("P", next(1000));
            ASSERT_EQ(put_record(region(), Table::pct, pct_record({transid, program})), "") << step;
            model[transid] = program;
        }
        if (step % 50 == 49) {
            Tables tables;
            ASSERT_EQ(read_tables(region(), tables), "");
            ASSERT_EQ(tables.transactions, model) << step;
        }
    }
}

TEST_F(Definitions, ARunningRegionSeesAChangedTableAtItsNextLoad) {
    platform::VirtualConsole console;
    Region region_state({region()}, console);
    ASSERT_EQ(region_state.load_tables(), "");
    EXPECT_FALSE(region_state.program_for("NEW1"));
    ASSERT_EQ(put_record(region(), Table::pct, pct_record({"NEW1", "NEWPROG"})), "");
    ASSERT_EQ(put_record(region(), Table::fct, bytes("CUST    0020000105P        ")), "");
    region_state.refresh_tables();
    EXPECT_EQ(region_state.program_for("NEW1"), "NEWPROG");
    ASSERT_NE(region_state.dataset("CUST"), nullptr);
    // A table damaged meanwhile leaves the region with the tables it has.
    {
        std::fstream file(region() / "KWTSTPCT.DAT", std::ios::in | std::ios::out | std::ios::binary);
        file.write("FOREIGN!", 8);
    }
    region_state.refresh_tables();
    EXPECT_EQ(region_state.program_for("NEW1"), "NEWPROG");
}

}  // namespace
}  // namespace txdesk::cics
