// The program check on small programs written for it, preprocessed by cobc,
// against a region with a PCT, an FCT, a mapset and a compiled program.
#include "cics/check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cics/bms.h"
#include "data_items.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics::test_region;

// The shared data division of the programs below.
constexpr std::string_view head = R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTINQ.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-RESP          PIC S9(8) COMP.
       01  WS-HALF          PIC S9(4) COMP.
       01  WS-KEY           PIC X(8).
       01  WS-SHORT         PIC X(5).
       01  WS-REC.
           05  WS-REC-KEY   PIC X(8).
           05  WS-REC-NAME  PIC X(60).
           05  WS-REC-SALES PIC S9(7)V99 COMP-3 OCCURS 4 TIMES.
       01  WS-LEN           PIC S9(4) COMP VALUE 88.
       01  WS-AREA          PIC X(10).
       PROCEDURE DIVISION.
)";

class Check : public ::testing::Test {
protected:
    Check() {
        write_pct(region(), {{"INQ1", "CUSTINQ"}, {"MENU", "CUSTMENU"}});
        write_fct(region(), {"CUSTOMER0088000108P        "});
        bms::MapsetDefinition mapset;
        mapset.name = "CUSTSET";
        mapset.maps.push_back({});
        mapset.maps.back().name = "CUSTMAP";
        EXPECT_TRUE(bms::store_mapset(mapset, region()).ok());
        fs::create_directory(region() / "load");
        std::ofstream(region() / "load" / "CUSTSUB.so") << "";
    }
    const fs::path& region() const { return directory_.path(); }

    // Checks the program made of `head` and `body`.
    CheckResult check(const std::string& body) {
        source_ = std::string(head) + body + "           GOBACK.\n";
        const fs::path file = region() / "CUSTINQ.cbl";
        std::ofstream(file) << source_;
        BuildSettings settings;
        settings.copybook_directory = TXDESK_COPYBOOKS;
        return check_program(file, settings, RegionResources(region()));
    }
    // The line of the source that holds `text`.
    int line_of(std::string_view text) const {
        std::istringstream in(source_);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (line.find(text) != std::string::npos) return number;
        return 0;
    }

    testing::TempDirectory directory_{"txcheck"};
    std::string source_;
};

TEST_F(Check, ACorrectProgramGivesNoMessages) {
    const CheckResult result = check(R"(           EXEC CICS READ DATASET('CUSTOMER') INTO(WS-REC)
                RIDFLD(WS-KEY) LENGTH(WS-LEN) RESP(WS-RESP)
           END-EXEC.
           EXEC CICS READ FILE('CUSTOMER') INTO(WS-REC) RIDFLD(WS-SHORT)
                KEYLENGTH(5) GENERIC END-EXEC.
           EXEC CICS SEND MAP('CUSTMAP') MAPSET('CUSTSET') MAPONLY ERASE
           END-EXEC.
           EXEC CICS LINK PROGRAM('CUSTSUB') COMMAREA(WS-AREA)
                LENGTH(LENGTH OF WS-AREA) END-EXEC.
           EXEC CICS LINK PROGRAM('CUSTMENU') END-EXEC.
           EXEC CICS RETURN TRANSID('INQ1') COMMAREA(WS-AREA) LENGTH(10)
           END-EXEC.
           EXEC CICS XCTL PROGRAM('CUSTMENU') COMMAREA(WS-AREA)
                LENGTH(0) END-EXEC.
           EXEC CICS WRITEQ TS QUEUE('LOG') FROM(WS-REC) LENGTH(20)
           END-EXEC.
)");
    for (const CheckMessage& message : result.messages) ADD_FAILURE() << format_check_message(message);
    EXPECT_EQ(check_summary(result), "Check ended: no errors");
}

TEST_F(Check, EachKindOfErrorIsFoundOnItsLine) {
    const CheckResult result = check(R"(           EXEC CICS RETURN TRANSID('NOPE') END-EXEC.
           EXEC CICS READ DATASET('NOFILE') INTO(WS-REC) RIDFLD(WS-KEY)
           END-EXEC.
           EXEC CICS SEND MAP('NOMAP') MAPSET('CUSTSET') MAPONLY
           END-EXEC.
           EXEC CICS SEND MAP('LOST') MAPONLY END-EXEC.
           EXEC CICS XCTL PROGRAM('NOPROG') END-EXEC.
           EXEC CICS WRITE DATASET('CUSTOMER') FROM(WS-REC)
                RIDFLD(WS-KEY) LENGTH(100) END-EXEC.
           EXEC CICS READ DATASET('CUSTOMER') INTO(WS-REC)
                RIDFLD(WS-SHORT) RESP(WS-HALF) END-EXEC.
           EXEC CICS READ DATASET('CUSTOMER') INTO(WS-REC)
                RIDFLD(WS-KEY) LENGTH(WS-RESP) END-EXEC.
           EXEC CICS READ DATASET('CUSTOMER') INTO(WS-REC)
                RIDFLD(WS-KEY) BOGUS END-EXEC.
)");
    struct Expected {
        std::string_view marker;  // text on the command's first line
        CheckMessage::Severity severity;
        std::string text;
    };
    using S = CheckMessage::Severity;
    const std::vector<Expected> expected{
        {"'NOPE'", S::error, "TRANSID('NOPE') is not in the PCT"},
        {"'NOFILE'", S::error, "DATASET('NOFILE') is not in the FCT"},
        {"'NOMAP'", S::error, "MAP('NOMAP') is not in mapset CUSTSET"},
        {"'LOST'", S::error, "MAPSET('LOST') is not in the maps files"},
        {"'NOPROG'", S::error, "PROGRAM('NOPROG') is neither compiled nor in the PCT"},
        {"WRITE DATASET", S::error, "LENGTH(100) is 100 but FROM(WS-REC) is 88 bytes"},
        {"RIDFLD(WS-SHORT)", S::error, "RIDFLD(WS-SHORT) is 5 bytes, shorter than the key of CUSTOMER (8)"},
        {"RESP(WS-HALF)", S::error, "RESP(WS-HALF) is not a fullword binary item (PIC S9(8) COMP)"},
        {"LENGTH(WS-RESP)", S::error, "LENGTH(WS-RESP) is not a halfword binary item (PIC S9(4) COMP)"},
        {"WS-KEY) BOGUS", S::error, "unknown option BOGUS in EXEC CICS READ"},
    };
    ASSERT_EQ(result.messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CheckMessage& message = result.messages[i];
        const Expected& e = expected[i];
        // A message stands on the line of its command's EXEC, or of the option.
        const int line = line_of(e.marker);
        EXPECT_TRUE(message.line == line || message.line == line - 1) << format_check_message(message);
        EXPECT_EQ(fs::path(message.file).filename(), "CUSTINQ.cbl");
        EXPECT_EQ(message.severity, e.severity);
        EXPECT_EQ(message.text, e.text);
    }
    EXPECT_EQ(check_summary(result), "Check ended: 10 errors");
}

TEST_F(Check, WithoutTablesTheOtherChecksStillRun) {
    fs::remove(region() / "KWTSTPCT.DAT");
    const CheckResult result = check("           EXEC CICS RETURN TRANSID('NOPE') RESP(WS-HALF) END-EXEC.\n");
    ASSERT_EQ(result.messages.size(), 2u);
    EXPECT_EQ(result.messages[0].severity, CheckMessage::Severity::warning);
    EXPECT_NE(result.messages[0].text.find("KWTSTPCT.DAT"), std::string::npos);
    EXPECT_EQ(result.messages[1].text, "RESP(WS-HALF) is not a fullword binary item (PIC S9(8) COMP)");
    EXPECT_EQ(check_summary(result), "Check ended: 1 error, 1 warning");
}

TEST_F(Check, CobcsOwnMessagesAreListedWithTheirLines) {
    const CheckResult result = check("           COPY NOSUCHBK.\n");
    ASSERT_FALSE(result.messages.empty());
    EXPECT_EQ(result.messages[0].line, line_of("NOSUCHBK"));
    EXPECT_EQ(result.messages[0].severity, CheckMessage::Severity::error);
    EXPECT_GT(result.errors, 0);
}

}  // namespace
}  // namespace txdesk::cics

namespace txdesk::cics {
namespace {

// Sizes, usages and values of the data items the checks compare.
TEST(DataItems, SizesFollowTheClausesAsCobcLaysThemOut) {
    const auto items = read_data_items(R"(#line 1 "p.cbl"
 IDENTIFICATION DIVISION.
 PROGRAM-ID. P.
 DATA DIVISION.
 WORKING-STORAGE SECTION.
 77 COUNTER PIC S9(4) COMP VALUE -12.
 01 GROUP-A.
    05 A-KEY PIC X(8).
    05 A-AMOUNTS PIC S9(7)V99 COMP-3 OCCURS 3 TIMES.
    05 A-ALT REDEFINES A-AMOUNTS PIC X(15).
    05 A-EDITED PIC ZZ,ZZ9.99-.
    05 A-FLAG PIC X. 88 A-ON VALUE 'Y'.
 01 GROUP-B USAGE COMP.
    05 B-HALF PIC S9(4).
    05 B-FULL PIC S9(9).
    05 B-DOUBLE PIC S9(18).
 01 FLOATS.
    05 F-SHORT COMP-1.
    05 F-LONG USAGE IS COMP-2.
 01 TEXT-ITEM PIC X(5) VALUE 'A. B'.
 01 TABLE-C.
    05 C-ROW OCCURS 4 TIMES.
       10 C-CODE PIC X(2).
       10 C-COUNT PIC 9(3) BINARY.
 PROCEDURE DIVISION.
 01 NOT-DATA PIC X(99).
)");
    struct Case {
        std::string name;
        std::size_t size;
        DataItem::Usage usage;
    };
    using U = DataItem::Usage;
    const std::vector<Case> cases{
        {"COUNTER", 2, U::binary},    {"A-KEY", 8, U::display},       {"A-AMOUNTS", 5, U::packed},
        {"A-ALT", 15, U::display},    {"A-EDITED", 10, U::display},   {"GROUP-A", 8 + 15 + 10 + 1, U::group},
        {"B-HALF", 2, U::binary},     {"B-FULL", 4, U::binary},       {"B-DOUBLE", 8, U::binary},
        {"GROUP-B", 14, U::group},    {"F-SHORT", 4, U::float_short}, {"F-LONG", 8, U::float_long},
        {"TEXT-ITEM", 5, U::display}, {"C-ROW", 4, U::group},         {"TABLE-C", 16, U::group},
    };
    for (const Case& c : cases) {
        const auto found = items.find(c.name);
        ASSERT_NE(found, items.end()) << c.name;
        EXPECT_EQ(found->second.size, c.size) << c.name;
        EXPECT_EQ(found->second.usage, c.usage) << c.name;
    }
    EXPECT_EQ(items.at("COUNTER").value, -12);
    EXPECT_EQ(items.count("A-ON"), 0u);
    EXPECT_EQ(items.count("NOT-DATA"), 0u);
}

}  // namespace
}  // namespace txdesk::cics
