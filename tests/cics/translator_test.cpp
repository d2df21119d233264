// The translator on preprocessed text, as cobc -E writes it.
#include "cics/translator.h"

#include <gtest/gtest.h>

#include <sstream>

namespace txdesk::cics {
namespace {

constexpr std::string_view eib = "       01  DFHEIBLK.\n           02  EIBCALEN PIC S9(4) COMP.\n";

std::string program(std::string_view procedure) {
    return "#line 1 \"p.cbl\"\n IDENTIFICATION DIVISION.\n PROGRAM-ID. P.\n DATA DIVISION.\n"
           " WORKING-STORAGE SECTION.\n 01 WS-A PIC X(10).\n 01 WS-R PIC S9(8) COMP.\n PROCEDURE DIVISION.\n" +
           std::string(procedure);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The output lines that carry a user's line number (by the #line marks), joined.
std::string user_line(const std::string& text, int wanted) {
    int line = 1;
    std::string found;
    bool any = false;
    for (const std::string& l : lines(text)) {
        if (l.rfind("#line ", 0) == 0) {
            line = std::stoi(l.substr(6));
            continue;
        }
        if (line == wanted) {
            found += (any ? " " : "") + l;
            any = true;
        }
        ++line;
    }
    return found;
}

TEST(Translator, BlocksBecomeCallsOnTheirFirstLineAndLinesHold) {
    const std::string source = program(
        " EXEC CICS SEND TEXT FROM(WS-A)\n ERASE\n END-EXEC.\n DISPLAY 'AFTER'.\n"
        " IF WS-R = DFHRESP(NOTFND) DISPLAY 'NF'.\n");
    const Translation t = translate(source, eib);
    ASSERT_TRUE(t.errors.empty()) << t.errors[0].text;
    EXPECT_EQ(t.commands, 1);
    const std::string call = user_line(t.text, 8);
    EXPECT_NE(call.find("CALL \"TXCICSRT\" USING BY REFERENCE DFHEIBLK BY CONTENT \"SEND_TEXT 8 FROM=3 ERASE\""),
              std::string::npos)
        << call;
    EXPECT_NE(call.find("BY REFERENCE WS-A"), std::string::npos);
    EXPECT_EQ(user_line(t.text, 10), ".");
    EXPECT_EQ(user_line(t.text, 11), " DISPLAY 'AFTER'.");
    EXPECT_EQ(user_line(t.text, 12), " IF WS-R = 13 DISPLAY 'NF'.");
    EXPECT_NE(t.text.find("PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA."), std::string::npos);
    EXPECT_NE(t.text.find(" 01 DFHCOMMAREA PIC X(1)."), std::string::npos);
    EXPECT_NE(t.text.find(" 01 TXCICS-BRANCH"), std::string::npos);
    EXPECT_NE(t.text.find("01  DFHEIBLK."), std::string::npos);
}

TEST(Translator, HandleLabelsBranchAfterEveryCall) {
    const Translation t = translate(program(" EXEC CICS HANDLE CONDITION NOTFND(P-NF) ERROR(P-ERR) END-EXEC\n"
                                            " EXEC CICS RETURN END-EXEC.\n P-NF. GOBACK.\n P-ERR. GOBACK.\n"),
                                    eib);
    ASSERT_TRUE(t.errors.empty());
    const std::string handle = user_line(t.text, 8), back = user_line(t.text, 9);
    EXPECT_NE(handle.find("\"HANDLE_CONDITION 8 NOTFND>1 ERROR>2\""), std::string::npos) << handle;
    EXPECT_NE(handle.find("GO TO P-NF P-ERR DEPENDING ON TXCICS-BRANCH"), std::string::npos) << handle;
    EXPECT_NE(back.find("GO TO P-NF P-ERR DEPENDING ON TXCICS-BRANCH"), std::string::npos) << back;
}

TEST(Translator, DefaultsOfMapsAndPointers) {
    const Translation t = translate(program(" EXEC CICS RECEIVE MAP('MENU') MAPSET('MENUSET') END-EXEC\n"
                                            " EXEC CICS GETMAIN SET(ADDRESS OF LK-X) LENGTH(100) END-EXEC\n"),
                                    eib);
    ASSERT_TRUE(t.errors.empty()) << t.errors[0].text;
    EXPECT_NE(user_line(t.text, 8).find("BY REFERENCE MENUI"), std::string::npos);
    const std::string getmain = user_line(t.text, 9);
    EXPECT_NE(getmain.find("SET TXCICS-PTR-1 TO ADDRESS OF LK-X"), std::string::npos) << getmain;
    EXPECT_NE(getmain.find("SET ADDRESS OF LK-X TO TXCICS-PTR-1"), std::string::npos);
    EXPECT_NE(t.text.find(" 01 TXCICS-PTR-1 USAGE POINTER."), std::string::npos);
}

TEST(Translator, LongCommandsGoOnOverLinesThatKeepTheirNumber) {
    const Translation t =
        translate(program(" EXEC CICS FORMATTIME ABSTIME(WS-R) YYYYMMDD(WS-A) MMDDYYYY(WS-A) DDMMYYYY(WS-A)\n"
                          " YYDDD(WS-A) DATE(WS-A) TIME(WS-A) DAYOFWEEK(WS-R) DAYOFMONTH(WS-R) MONTHOFYEAR(WS-R)\n"
                          " YEAR(WS-R) DATESEP('/') TIMESEP(':') RESP(WS-R) RESP2(WS-R) END-EXEC\n DISPLAY 'X'.\n"),
                  eib);
    ASSERT_TRUE(t.errors.empty()) << t.errors[0].text;
    for (const std::string& line : lines(t.text)) EXPECT_LE(line.size(), 250u);
    EXPECT_EQ(user_line(t.text, 11), " DISPLAY 'X'.");
}

TEST(Translator, ASourceWithoutCommandsIsLeftAsItStands) {
    const std::string source = program(" DISPLAY 'EXEC CICS IN A LITERAL'.\n GOBACK.\n");
    const Translation t = translate(source, eib);
    EXPECT_TRUE(t.errors.empty());
    EXPECT_EQ(t.commands, 0);
    EXPECT_EQ(t.text, source);
}

TEST(Translator, DeclaredLinkageItemsAreKept) {
    const std::string source =
        "#line 1 \"q.cbl\"\n IDENTIFICATION DIVISION.\n PROGRAM-ID. Q.\n DATA DIVISION.\n LINKAGE SECTION.\n"
        " 01 DFHCOMMAREA PIC X(20).\n PROCEDURE DIVISION.\n EXEC CICS RETURN END-EXEC.\n";
    const Translation t = translate(source, eib);
    ASSERT_TRUE(t.errors.empty());
    EXPECT_EQ(t.text.find("DFHCOMMAREA PIC X(1)"), std::string::npos);
    EXPECT_NE(user_line(t.text, 4).find("WORKING-STORAGE SECTION.  01 TXCICS-BRANCH"), std::string::npos) << t.text;
    EXPECT_NE(user_line(t.text, 6).find(" PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA."), std::string::npos);
    EXPECT_NE(user_line(t.text, 7).find("CALL \"TXCICSRT\""), std::string::npos);
}

struct BadBlock {
    std::string_view block;
    std::string_view message;
};

class TranslatorErrors : public ::testing::TestWithParam<BadBlock> {};

TEST_P(TranslatorErrors, ComeInTheGccFormWithTheLine) {
    const Translation t = translate(program(std::string(" DISPLAY 'X'\n") + std::string(GetParam().block)), eib);
    ASSERT_FALSE(t.errors.empty());
    EXPECT_EQ(format_diagnostic(t.errors[0]), "p.cbl:9: error: " + std::string(GetParam().message));
    EXPECT_TRUE(t.text.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TranslatorErrors,
    ::testing::Values(
        BadBlock{" EXEC CICS FROBNICATE END-EXEC.\n", "unknown EXEC CICS command 'FROBNICATE'"},
        BadBlock{" EXEC CICS READ DATASET('F') INTO(WS-A) RIDFLD(WS-A) COLOUR END-EXEC.\n",
                 "unknown option COLOUR in EXEC CICS READ"},
        BadBlock{" EXEC CICS SEND TEXT FROM(WS-A) FROM(WS-A) END-EXEC.\n",
                 "option FROM given twice in EXEC CICS SEND TEXT"},
        BadBlock{" EXEC CICS READ INTO(WS-A) RIDFLD(WS-A) END-EXEC.\n", "EXEC CICS READ needs DATASET or FILE"},
        BadBlock{" EXEC CICS READ DATASET('F') INTO(WS-A) SET(WS-R) RIDFLD(WS-A) END-EXEC.\n",
                 "options INTO and SET exclude each other in EXEC CICS READ"},
        BadBlock{" EXEC CICS SEND TEXT FROM(WS-A)\n\n MOVE 1 TO WS-R.\n", "EXEC CICS without END-EXEC"},
        BadBlock{" EXEC CICS ASKTIME ABSTIME(123) END-EXEC.\n", "option ABSTIME needs a data item, not a literal"},
        BadBlock{" EXEC CICS SEND TEXT FROM() END-EXEC.\n", "option FROM has an empty argument"},
        BadBlock{" EXEC CICS RETURN IMMEDIATE(WS-A) END-EXEC.\n", "option IMMEDIATE takes no argument"},
        BadBlock{" EXEC CICS HANDLE CONDITION NOSUCH(P1) END-EXEC.\n",
                 "unknown condition NOSUCH in EXEC CICS HANDLE CONDITION"},
        BadBlock{" EXEC CICS SEND TEXT FROM(WS-A END-EXEC.\n", "missing ')' after option FROM"},
        BadBlock{" IF WS-R = DFHRESP(NOPE) GOBACK.\n", "unknown condition 'NOPE' in DFHRESP"}));

// Broken blocks of every shape give messages, never a crash.
TEST(Translator, CutBlocksAlwaysEndInMessagesOrText) {
    const std::string block =
        " EXEC CICS READ DATASET('F') INTO(WS-A(1:5)) RIDFLD(WS-A) RESP(WS-R) END-EXEC.\n"
        " EXEC CICS HANDLE AID PF3(P-END) CLEAR(P-END) END-EXEC.\n P-END. GOBACK.\n";
    const std::string full = program(block);
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        const Translation t = translate(std::string_view(full).substr(0, cut), eib);
        EXPECT_TRUE(t.errors.empty() != t.text.empty() || (t.errors.empty() && cut == 0));
    }
}

}  // namespace
}  // namespace txdesk::cics
