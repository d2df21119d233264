// The editor's screen: rows 1 and 2, the prefix area, Top and Bottom of
// Data, the COBOL colours and marker, ==ERR> lines, at 24 and 25 rows and on
// a larger screen; the keys that move between fields.
#include <gtest/gtest.h>

#include "editor_harness.h"
#include "screen_fixture.h"

namespace txdesk::editor {
namespace {

namespace pc_key = platform::pc_key;

const std::string program =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. HELLO.\n"
    "      * Says hello through CICS.\n"
    "       PROCEDURE DIVISION.\n"
    "           EXEC CICS SEND TEXT FROM(MSG)\n"
    "                LENGTH(5) END-EXEC.\n"
    "           MOVE 'A' TO B.                                               TOOLONG\n"
    "           GOBACK.\n";

TEST(EditorScreen, CobolSourceAt24And25Rows) {
    for (int rows : {24, 25}) {
        testing::EditorRun run(program, "HELLO.cbl", {rows - 1, 79});
        run.check([&](platform::VirtualConsole& c) {
               EXPECT_SCREEN(c, "cobol_" + std::to_string(rows) + ".txt");
               EXPECT_EQ(c.cursor(), (platform::Position{1, 13}));
           })
            .command("CANCEL");
        run.run();
    }
}

TEST(EditorScreen, NoteLinesExcludedGroupsLabelsAndAPendingBlock) {
    testing::EditorRun run(program, "HELLO.cbl", {24, 79});
    run.prefix(1, "cols").prefix(2, ".a").prefix(3, "x2").prefix(6, "cc").enter();
    run.check([](platform::VirtualConsole& c) { EXPECT_SCREEN(c, "notes_excluded_pending.txt"); })
        .command("BOUNDS 10 60")
        .command("RESET")
        .prefix(1, "bnds")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 4), "=BNDS>" + std::string(10, ' ') + "<" + std::string(49, ' ') + ">");
        })
        .command("CANCEL");
    run.run();
}

TEST(EditorScreen, HexRowsUnderEachLine) {
    testing::EditorRun run("AB\tc\n\xff\0\n", "bytes.txt");
    run.command("HEX ON").check([](platform::VirtualConsole& c) { EXPECT_SCREEN(c, "hex.txt"); }).command("CANCEL");
    run.run();
}

TEST(EditorScreen, ALargerScreenShowsMoreRowsAndColumns) {
    testing::EditorRun run(program, "HELLO.cbl", {29, 99});
    run.check([](platform::VirtualConsole& c) {
           EXPECT_NE(c.row_text(0).find("Columns 00001 00092"), std::string::npos) << c.row_text(0);
           EXPECT_NE(c.row_text(9).find("TOOLONG"), std::string::npos) << "columns past 72 are shown";
           EXPECT_NE(c.row_text(11).find("Bottom of Data"), std::string::npos);
       })
        .command("RIGHT 8")
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(0).find("Columns 00009 00100"), std::string::npos) << c.row_text(0);
        })
        .command("CANCEL");
    run.run();
}

TEST(EditorScreen, RightEightShowsTheSequenceArea) {
    testing::EditorRun run(program, "HELLO.cbl");
    run.check([](platform::VirtualConsole& c) {
           EXPECT_EQ(c.cell(9, 79).character, 0xAF) << "text past the window is marked";
           EXPECT_EQ(c.cell(3, 79).character, 0xB3) << "the marker after column 72";
       })
        .command("RIGHT 8")
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(0).find("Columns 00009 00080"), std::string::npos);
            EXPECT_NE(c.row_text(9).find("TOOLONG"), std::string::npos);
        })
        .command("CANCEL");
    run.run();
}

TEST(EditorScreen, TypingAtTheRightEdgeMovesTheWindow) {
    testing::EditorRun run("a\n");
    run.text_at(1, 72).type("xyz").check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Columns 00004 00075"), std::string::npos) << c.row_text(0);
        EXPECT_EQ(c.row_text(3).substr(75, 3), "xyz");
    });
    run.command("END");
    run.run();
    EXPECT_EQ(run.contents(), "a" + std::string(70, ' ') + "xyz\n");
}

TEST(EditorScreen, DiagnosticsShowAsErrorLinesUnderTheirLines) {
    testing::EditorRun run(program, "HELLO.cbl");
    run.check([](platform::VirtualConsole& c) {
           EXPECT_EQ(c.row_text(2).substr(0, 42), "000006                 LENGTH(5) END-EXEC.");
           EXPECT_EQ(testing::trimmed_row(c, 3), "==ERR> MSG is not defined");
           EXPECT_EQ(c.cell(3, 10).attribute, 0x0C);
       })
        .command("RESET")
        .command("END");
    const EditResult result = run.run({{}, {{6, "MSG is not defined"}}, false, false});
    EXPECT_EQ(result.end, EditEnd::NotChanged) << "error lines are not data";
    EXPECT_EQ(run.contents(), program);
}

TEST(EditorScreen, TabHomeAndTypingInTheFields) {
    testing::EditorRun run("abc\n");
    run.key(pc_key::tab)
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{1, 76}));
        })
        .key(pc_key::tab)
        .key(pc_key::tab)
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{3, 0}));
        })
        .key(pc_key::tab)
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{3, 7}));
        })
        .key(pc_key::back_tab)
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{3, 0}));
        })
        .type("r2")
        .check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(3).substr(0, 6), "r2    "); })
        .enter()
        .text_at(2, 1)
        .key(pc_key::insert)
        .type("X")
        .key(pc_key::insert)
        .text_at(3, 2)
        .key(pc_key::del)
        .text_at(1, 3)
        .key(pc_key::backspace)
        .key(pc_key::home)
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{1, 13}));
        })
        .command("END");
    run.run();
    EXPECT_EQ(run.contents(), "ac\nXabc\nac\n");
}

TEST(EditorScreen, F1ShowsTheLongMessage) {
    testing::EditorRun run("abc\n");
    run.command("F abc")
        .key(pc_key::function(1))
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(2).find("was successful on line 1"), std::string::npos) << c.row_text(2);
        })
        .command("CANCEL");
    run.run();
}

TEST(EditorScreen, ProfileAndNoteLines) {
    testing::EditorRun run("abc\n", "x.cbl");
    run.command("PROFILE")
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.row_text(3).substr(0, 22), "=PROF> PROFILE COBOL  ");
            EXPECT_NE(c.row_text(4).find("BOUNDS 7 72"), std::string::npos) << c.row_text(4);
        })
        .command("RESET")
        .prefix(1, "cols")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 4).substr(0, 27), "=COLS> ----+----1----+----2");
        })
        .command("CANCEL");
    run.run();

    // Scrolled down, the profile lines come at the top of the rows shown.
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\n";
    testing::EditorRun scrolled(lines);
    scrolled.command("DOWN 10")
        .command("PROFILE")
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.row_text(2).substr(0, 21), "=PROF> PROFILE TEXT  ");
            EXPECT_EQ(c.row_text(5).substr(0, 13), "000010 line 1") << c.row_text(5);
        })
        .command("CANCEL");
    scrolled.run();
}

TEST(EditorScreen, NotesAtOpenSayWhyCapsAndNumberAreOn) {
    struct Case {
        std::string contents, name;
        std::vector<std::string> notes;  // the rows' beginnings before the first data line
    };
    const std::string numbered = testing::cobol_line("       move a.", "00000100") + "\n";
    const std::vector<Case> cases = {
        {"       MOVE A TO B.\n",
         "P.cbl",
         {"==MSG> CAPS ON: the data holds no lower-case letters (CAPS OFF to type them)."}},
        {numbered, "P.cbl", {"==MSG> NUMBER ON STD: sequence numbers found in columns 73-80."}},
        {"000100 MOVE A.\n",
         "P.cbl",
         {"==MSG> CAPS ON:", "==MSG> NUMBER ON COBOL: sequence numbers found in columns 1-6."}},
        {"000100" + numbered.substr(6),
         "P.cbl",
         {"==MSG> NUMBER ON STD COBOL: sequence numbers found in columns 1-6 and 73-80."}},
        {"plain text\n", "notes.txt", {}},
    };
    for (const Case& c : cases) {
        testing::EditorRun run(c.contents, c.name);
        run.check([&](platform::VirtualConsole& console) {
               for (std::size_t k = 0; k < c.notes.size(); ++k)
                   EXPECT_EQ(console.row_text(3 + static_cast<int>(k)).substr(0, c.notes[k].size()), c.notes[k])
                       << c.contents;
               EXPECT_NE(console.row_text(3 + static_cast<int>(c.notes.size())).substr(0, 6), "==MSG>") << c.contents;
           })
            .command("END");
        run.run();
        EXPECT_EQ(run.contents(), c.contents) << "the notes are never saved";
    }

    // A new file has no line to type on: the short message says how to get
    // one, F1 the long one; the message goes with the next Enter.
    testing::EditorRun empty("", "NEW.cbl");
    empty
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.row_text(0).substr(65), "I inserts lines") << c.row_text(0);
            EXPECT_EQ(c.row_text(3).substr(0, 6), "******") << c.row_text(3);
        })
        .key(platform::pc_key::function(1))
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.row_text(2).substr(0, 70),
                      " The file is empty: I (or I5) in a prefix area and Enter insert lines.")
                << c.row_text(2);
        })
        .prefix(0, "i2")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.row_text(0).substr(61), "Columns 00001 00072") << c.row_text(0);
            // An inserted line stands under Top of Data, whatever its prefix shows.
            EXPECT_NE(c.row_text(3).substr(0, 6), "******") << c.row_text(3);
            EXPECT_EQ(c.row_text(5).substr(0, 6), "******") << c.row_text(5);
        })
        .command("CANCEL");
    empty.run();

    // A note line takes only D: a move of its text into the data is refused.
    testing::EditorRun run("A\nB\n");
    run.prefix(1, "m").prefix(2, "a").enter().check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Invalid line command"), std::string::npos) << c.row_text(0);
    });
    run.command("RESET").prefix(1, "c").prefix(2, "a").enter().command("END");
    run.run();
    EXPECT_EQ(run.contents(), "A\nB\nA\n");
}

}  // namespace
}  // namespace txdesk::editor
