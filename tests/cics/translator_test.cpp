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

// Divisions that no SIZE ERROR phrase covers stand between the two program
// checks; anything else, and any statement whose end is not certain, stays as written.
struct Division {
    std::string_view statement;
    std::string_view guarded;  // the statement as it stands between the checks; empty: left alone
};

class Divisions : public ::testing::TestWithParam<Division> {};

TEST_P(Divisions, AreGuardedOnlyWhereTheyCanDivideByZero) {
    const std::string statement(GetParam().statement);
    const Translation t =
        translate(program(" EXEC CICS RETURN END-EXEC.\n P-1.\n" + statement + "\n DISPLAY 'X'.\n"), eib);
    ASSERT_TRUE(t.errors.empty()) << t.errors[0].text;
    const std::string line = user_line(t.text, 10);
    const std::string before = "CALL \"TXCICSPC\" USING DFHEIBLK BY VALUE 0 RETURNING TXCICS-BRANCH END-CALL ";
    const std::string after = " CALL \"TXCICSPC\" USING DFHEIBLK BY VALUE 10 RETURNING TXCICS-BRANCH END-CALL";
    if (GetParam().guarded.empty()) {
        EXPECT_EQ(line, statement);
    } else {
        const std::size_t start = line.find(before), end = line.find(after);
        ASSERT_NE(start, std::string::npos) << line;
        ASSERT_NE(end, std::string::npos) << line;
        EXPECT_EQ(line.substr(start + before.size(), end - start - before.size()), GetParam().guarded) << line;
    }
    EXPECT_EQ(user_line(t.text, 11), " DISPLAY 'X'.");
}

INSTANTIATE_TEST_SUITE_P(Statements, Divisions,
                         ::testing::Values(Division{" COMPUTE WS-R = WS-R / 3.", "COMPUTE WS-R = WS-R / 3"},
                                           Division{" COMPUTE WS-R ROUNDED = (WS-R + 1.5) * 2 / WS-A(1:2) END-COMPUTE",
                                                    "COMPUTE WS-R ROUNDED = (WS-R + 1.5) * 2 / WS-A(1:2) END-COMPUTE"},
                                           Division{
                                               " COMPUTE WS-R = FUNCTION MOD(WS-R, 7) / LENGTH OF WS-A MOVE 1 TO WS-R",
                                               "COMPUTE WS-R = FUNCTION MOD(WS-R, 7) / LENGTH OF WS-A"},
                                           Division{" IF WS-R > 0 COMPUTE WS-R = 1 / WS-R ELSE MOVE 0 TO WS-R END-IF",
                                                    "COMPUTE WS-R = 1 / WS-R"},
                                           Division{" DIVIDE WS-R INTO WS-R ROUNDED.", "DIVIDE WS-R INTO WS-R ROUNDED"},
                                           Division{" DIVIDE 4 INTO WS-R GIVING WS-R REMAINDER WS-R END-DIVIDE",
                                                    "DIVIDE 4 INTO WS-R GIVING WS-R REMAINDER WS-R END-DIVIDE"},
                                           Division{" COMPUTE WS-R = 1.5E3 / WS-R.", "COMPUTE WS-R = 1.5E3 / WS-R"},
                                           Division{" COMPUTE WS-R = WS-R * 2 ** 3.", ""},
                                           Division{" COMPUTE WS-R = WS-R / 3 ON SIZE ERROR MOVE 0 TO WS-R.", ""},
                                           Division{" COMPUTE WS-R = WS-R / 3 NOT SIZE ERROR MOVE 0 TO WS-R.", ""},
                                           Division{" DIVIDE WS-R INTO WS-R SIZE ERROR MOVE 0 TO WS-R END-DIVIDE", ""},
                                           Division{" COMPUTE WS-R = WS-R / 3 WS-A.", ""}));

// A contained program gets the EIB and the COMMAREA in its LINKAGE and keeps
// its PROCEDURE DIVISION header; its labels' numbers follow the outer
// program's, and its caller leaves after a CALL of it when the task is leaving.
TEST(Translator, NestedProgramsGetTheirOwnDeclarationsAndLabels) {
    const std::string source =
        "#line 1 \"n.cbl\"\n IDENTIFICATION DIVISION.\n PROGRAM-ID. OUTER.\n PROCEDURE DIVISION.\n"
        " EXEC CICS HANDLE CONDITION ERROR(P-ERR) END-EXEC\n CALL 'INNER' USING DFHEIBLK DFHCOMMAREA\n"
        " EXEC CICS RETURN END-EXEC.\n P-ERR. GOBACK.\n IDENTIFICATION DIVISION.\n PROGRAM-ID. INNER.\n"
        " PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA.\n EXEC CICS HANDLE CONDITION NOTFND(I-NF) END-EXEC\n"
        " EXEC CICS RETURN END-EXEC.\n I-NF. GOBACK.\n END PROGRAM INNER.\n END PROGRAM OUTER.\n";
    const Translation t = translate(source, eib);
    ASSERT_TRUE(t.errors.empty()) << t.errors[0].text;
    EXPECT_NE(t.text.find(" 01 TXCICS-BRANCH PIC S9(9) COMP-5 VALUE 0 GLOBAL."), std::string::npos);
    EXPECT_NE(user_line(t.text, 3).find("PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA."), std::string::npos);
    EXPECT_NE(user_line(t.text, 5).find("CALL 'INNER' USING DFHEIBLK DFHCOMMAREA CALL \"TXCICSPC\" USING DFHEIBLK BY "
                                        "VALUE -1 RETURNING TXCICS-BRANCH END-CALL IF TXCICS-BRANCH < 0 GOBACK END-IF"),
              std::string::npos)
        << user_line(t.text, 5);
    // The contained program's header is its own; its LINKAGE SECTION comes before it.
    const std::string inner = user_line(t.text, 10);
    EXPECT_NE(inner.find(" LINKAGE SECTION.  01  DFHEIBLK."), std::string::npos) << inner;
    EXPECT_NE(inner.find("01 DFHCOMMAREA PIC X(1).  PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA."), std::string::npos)
        << inner;
    const std::string handle = user_line(t.text, 11);
    EXPECT_NE(handle.find("\"HANDLE_CONDITION 11 NOTFND>2\""), std::string::npos) << handle;
    EXPECT_NE(handle.find("IF TXCICS-BRANCH > 1 AND TXCICS-BRANCH <= 2 SUBTRACT 1 FROM TXCICS-BRANCH GO TO I-NF "
                          "DEPENDING ON TXCICS-BRANCH CONTINUE END-IF"),
              std::string::npos)
        << handle;
    EXPECT_EQ(handle.find("P-ERR"), std::string::npos);
    // A label that is not its own goes to its caller, which takes it after the CALL.
    EXPECT_NE(handle.find("IF TXCICS-BRANCH > 0 COMPUTE TXCICS-BRANCH = -1 - TXCICS-BRANCH CALL \"TXCICSPC\" USING "
                          "DFHEIBLK BY VALUE TXCICS-BRANCH RETURNING TXCICS-BRANCH END-CALL GOBACK END-IF"),
              std::string::npos)
        << handle;
    EXPECT_NE(user_line(t.text, 5).find("GO TO P-ERR DEPENDING ON TXCICS-BRANCH"), std::string::npos);

    // Without the EIB passed, a contained program's command has no task to run in.
    std::string without = source;
    const std::string header = " PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA.";
    without.replace(without.find(header), header.size(), " PROCEDURE DIVISION.");
    const Translation bad = translate(without, eib);
    ASSERT_FALSE(bad.errors.empty());
    EXPECT_EQ(format_diagnostic(bad.errors[0]),
              "n.cbl:11: error: EXEC CICS in nested program INNER needs PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA");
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
    // Divisions, CALLs of contained programs and END PROGRAM markers cut anywhere.
    const std::string nested = program(
        " EXEC CICS HANDLE ABEND LABEL(P-END) END-EXEC\n COMPUTE WS-R = (WS-R + 1.5) * 2 / WS-A(1:2) END-COMPUTE\n"
        " DIVIDE 3 INTO WS-R GIVING WS-R REMAINDER WS-R.\n CALL 'IN1' USING DFHEIBLK DFHCOMMAREA END-CALL\n"
        " P-END. GOBACK.\n ID DIVISION.\n PROGRAM-ID. IN1.\n PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA.\n"
        " EXEC CICS RETURN END-EXEC. COMPUTE WS-R = 1 / WS-R.\n END PROGRAM IN1.\n END PROGRAM P.\n");
    for (std::size_t cut = 0; cut <= nested.size(); ++cut) {
        const Translation t = translate(std::string_view(nested).substr(0, cut), eib);
        EXPECT_TRUE(t.errors.empty() != t.text.empty() || (t.errors.empty() && cut == 0)) << cut;
    }
}

}  // namespace
}  // namespace txdesk::cics
