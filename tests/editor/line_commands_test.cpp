// Line commands typed in the prefix area, checked against the file they
// leave: every command with counts and blocks, the destinations, overlays,
// shifts at the bounds, exclusion, and the errors that change nothing.
#include <gtest/gtest.h>

#include <functional>

#include "editor_harness.h"

namespace txdesk::editor {
namespace {

struct LineCase {
    std::string name;
    std::string before;
    std::vector<std::pair<int, std::string>> commands;  // data line (from 1), prefix text
    std::string after;
    std::string then = {};  // a primary command entered next, if any
};

const std::string five = "one\ntwo\nthree\nfour\nfive\n";

TEST(LineCommands, TableOfCommandsAndTheFilesTheyLeave) {
    const std::vector<LineCase> cases = {
        {"D deletes one", five, {{2, "d"}}, "one\nthree\nfour\nfive\n"},
        {"D3 deletes three", five, {{2, "d3"}}, "one\nfive\n"},
        {"D past the end stops there", five, {{4, "d9"}}, "one\ntwo\nthree\n"},
        {"DD block", five, {{2, "dd"}, {4, "dd"}}, "one\nfive\n"},
        {"R repeats", five, {{1, "r"}}, "one\none\ntwo\nthree\nfour\nfive\n"},
        {"R2 repeats twice", "a\nb\n", {{1, "r2"}}, "a\na\na\nb\n"},
        {"RR block", "a\nb\nc\n", {{1, "rr"}, {2, "rr"}}, "a\nb\na\nb\nc\n"},
        {"RR2 block twice", "a\nb\nc\n", {{1, "rr2"}, {2, "rr"}}, "a\nb\na\nb\na\nb\nc\n"},
        {"C with A", five, {{1, "c"}, {3, "a"}}, "one\ntwo\nthree\none\nfour\nfive\n"},
        {"C2 with B", five, {{1, "c2"}, {4, "b"}}, "one\ntwo\nthree\none\ntwo\nfour\nfive\n"},
        {"CC with A2", "a\nb\nc\n", {{1, "cc"}, {2, "cc"}, {3, "a2"}}, "a\nb\nc\na\nb\na\nb\n"},
        {"M with A", five, {{1, "m"}, {3, "a"}}, "two\nthree\none\nfour\nfive\n"},
        {"M with B above", five, {{4, "m"}, {1, "b"}}, "four\none\ntwo\nthree\nfive\n"},
        {"MM block", five, {{4, "mm"}, {5, "mm"}, {1, "a"}}, "one\nfour\nfive\ntwo\nthree\n"},
        {"M to the top of data", five, {{3, "m"}, {-1, "a"}}, "three\none\ntwo\nfour\nfive\n"},
        {"C to the bottom of data", "a\nb\n", {{1, "c"}, {3, "b"}}, "a\nb\na\n"},
        {"O overlays blanks", "  X  Y\nab    cd\n", {{1, "c"}, {2, "o"}}, "  X  Y\nabX  Ycd\n"},
        {"OO overlays a block", "--\na \nb \nc \n", {{1, "m"}, {2, "oo"}, {3, "oo"}}, "a-\nb-\nc \n"},
        {"( shifts left by two", "    abc\n", {{1, "("}}, "  abc\n"},
        {"(3 drops characters", "abcdef\n", {{1, "(3"}}, "def\n"},
        {") shifts right", "abc\n", {{1, ")"}}, "  abc\n"},
        {"a shift moves at most 1000 columns", "a\n", {{1, ")99999"}}, std::string(1000, ' ') + "a\n"},
        {")) block with count", "a\nb\n", {{1, "))3"}, {2, "))"}}, "   a\n   b\n"},
        {"< stops at text", "  ab\n", {{1, "<5"}}, "ab\n"},
        {"> data shift", "ab\n", {{1, ">"}}, "  ab\n"},
        {"<< block", "   a\n b\n", {{1, "<<"}, {2, "<<"}}, " a\nb\n"},
        {"UC", "abc def\n", {{1, "uc"}}, "ABC DEF\n"},
        {"LCC block", "AB\nCD\nEF\nx\n", {{1, "lcc"}, {2, "lcc"}}, "ab\ncd\nEF\nx\n"},
        {"TF flows a paragraph", "aa bb\ncc\ndd ee\n\nff\n", {{1, "tf8"}}, "aa bb cc\ndd ee\n\nff\n"},
        {"X then D deletes the group", five, {{2, "x3"}}, "one\nfive\n", "RESET"},
        {"XX block then DELETE ALL X", five, {{2, "xx"}, {3, "xx"}}, "one\nfour\nfive\n", "DELETE ALL X"},
        {"COLS lines are not saved", "a\n", {{1, "cols"}}, "a\n"},
        {"labels make a range", five, {{2, ".a"}, {4, ".b"}}, "one\nTWO\nTHREE\nFOUR\nfive\n", "C ALL P'@' P'>' .A .B"},
    };
    for (const LineCase& c : cases) {
        testing::EditorRun run(c.before);
        for (const auto& [line, text] : c.commands) run.prefix(line < 0 ? 0 : line, text);
        run.enter();
        if (c.name == "X then D deletes the group") run.prefix(2, "d").enter();
        if (!c.then.empty()) run.command(c.then);
        run.command("END");
        run.run();
        EXPECT_EQ(run.contents(), c.after) << c.name;
    }
}

TEST(LineCommands, ShiftsInTheCobolProfileKeepTheSequenceAreas) {
    const std::string line = testing::cobol_line("000100     MOVE A TO B.", "SEQ00001");
    testing::EditorRun run(line + "\n" + line + "\n" + line + "\n", "PROG.cbl");
    run.command("RESET").prefix(1, ")4").prefix(2, "(4").prefix(3, ">99").enter().command("END");
    run.run();
    EXPECT_EQ(run.contents(), testing::cobol_line("000100         MOVE A TO B.", "SEQ00001") + "\n" +
                                  testing::cobol_line("000100 MOVE A TO B.", "SEQ00001") + "\n" +
                                  testing::cobol_line("000100" + std::string(54, ' ') + "MOVE A TO B.", "SEQ00001") +
                                  "\n");
}

TEST(LineCommands, MaskTabsAndShowTheOutline) {
    // The =MASK> line gives inserted lines their text; typed on, the line keeps it.
    testing::EditorRun masked("a\n");
    masked.prefix(1, "mask").enter().text_at(2, 1).type("*>").enter().prefix(1, "i").enter();
    masked.key(platform::pc_key::end).type(" x").command("RESET").command("END");
    masked.run();
    EXPECT_EQ(masked.contents(), "a\n*> x\n");

    // TABS ON: Tab in the text goes to the next * of the =TABS> line.
    testing::EditorRun tabs("abcdefghij\n");
    tabs.command("TABS ON")
        .prefix(1, "tabs")
        .enter()
        .text_at(2, 5)
        .type("*")
        .enter()
        .text_at(1, 1)
        .key(platform::pc_key::tab)
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{3, 11}));
        })
        .command("CANCEL");
    tabs.run();

    // S shows the lines of an excluded group that stand furthest left.
    testing::EditorRun outline("top\n    deep\nmid\n  half\n");
    outline.command("X ALL")
        .prefix(1, "s2")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 3).substr(6), " top");
            EXPECT_NE(c.row_text(4).find("1 Line(s) not Displayed"), std::string::npos);
            EXPECT_EQ(testing::trimmed_row(c, 5).substr(6), " mid");
        })
        .command("CANCEL");
    outline.run();
}

TEST(LineCommands, InsertedLinesStayOnlyWhenTypedOn) {
    namespace pc_key = platform::pc_key;
    struct Case {
        std::string name;
        std::function<void(testing::EditorRun&)> keys;  // after I3 on line 1 and Enter
        std::string after;
    };
    // Rows: 3 is line 1 ("a"), 4 to 6 the three inserted lines, 7 line 2 ("b").
    const std::vector<Case> cases = {
        {"untyped lines go at the next Enter", [](auto& r) { r.enter(); }, "a\nb\n"},
        {"and at END", [](auto&) {}, "a\nb\n"},
        {"and at a scroll", [](auto& r) { r.key(pc_key::function(8)).key(pc_key::function(7)); }, "a\nb\n"},
        {"only the typed one stays", [](auto& r) { r.text_at(2, 1).type("new"); }, "a\nnew\nb\n"},
        {"3I, the count first, the same", [](auto& r) { r.text_at(3, 1).type("x").enter(); }, "a\nx\nb\n"},
        {"a typed line blanked again stays", [](auto& r) { r.text_at(2, 1).type("x").key(pc_key::backspace).enter(); },
         "a\n\nb\n"},
        {"a blank typed is typing", [](auto& r) { r.text_at(3, 1).type(" "); }, "a\n \nb\n"},
        {"Ctrl+End on an empty line types nothing", [](auto& r) { r.text_at(2, 1).key(pc_key::ctrl_end); }, "a\nb\n"},
        {"a line command on one keeps it for the command",
         [](auto& r) { r.prefix(2, "r2").enter().text_at(2, 1).type("z"); }, "a\nz\n\n\nb\n"},
        {"a typed line survives the next interaction too",
         [](auto& r) { r.text_at(2, 1).type("new").command("RESET").enter(); }, "a\nnew\nb\n"},
    };
    for (const Case& c : cases) {
        testing::EditorRun run("a\nb\n");
        run.prefix(1, c.name.starts_with("3I") ? "3i" : "i3").enter();
        c.keys(run);
        run.command("END");
        const EditEnd end = run.run().end;
        EXPECT_EQ(run.contents(), c.after) << c.name;
        EXPECT_EQ(end, c.after == "a\nb\n" ? EditEnd::NotChanged : EditEnd::Saved) << c.name;
    }
}

TEST(LineCommands, InsertedLinesShowQuotesAndEnterOnTheLastTypedOneInsertsAnother) {
    testing::EditorRun run("a\nb\n");
    run.prefix(1, "i")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 4), "''''''");
            EXPECT_EQ(testing::trimmed_row(c, 5), "000002 b") << "an inserted line takes no number";
            EXPECT_EQ(c.cursor(), (platform::Position{4, 7}));
        })
        .type("one")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 4), "000002 one");
            EXPECT_EQ(testing::trimmed_row(c, 5), "''''''");
            EXPECT_EQ(c.cursor(), (platform::Position{5, 7}));
        })
        .type("  two")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{6, 9})) << "below the first non-blank of the line above";
        })
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 6), "000004 b") << "the untyped one went";
        })
        .command("END");
    run.run();
    EXPECT_EQ(run.contents(), "a\none\n  two\nb\n");

    // Typed on a line that is not the last inserted one, Enter inserts nothing.
    testing::EditorRun first("a\nb\n");
    first.prefix(1, "i2").enter().type("x").enter().check(
        [](platform::VirtualConsole& c) { EXPECT_EQ(testing::trimmed_row(c, 5), "000003 b"); });
    first.command("END");
    first.run();
    EXPECT_EQ(first.contents(), "a\nx\nb\n");
}

TEST(LineCommands, UndoGivesBackTheInsertedLinesAsTheyWere) {
    testing::EditorRun run("a\nb\n");
    run.prefix(1, "i3")
        .enter()
        .type("x")
        .at(1, 13)
        .enter()  // the two untyped lines go
        .command("UNDO")
        .check([](platform::VirtualConsole& c) {
            for (int row = 4; row <= 6; ++row) EXPECT_EQ(testing::trimmed_row(c, row), "''''''") << row;
        })
        .command("UNDO")
        .check([](platform::VirtualConsole& c) { EXPECT_EQ(testing::trimmed_row(c, 4), "000002 b"); })
        .command("REDO")
        .command("REDO")
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 4), "000002 x");
            EXPECT_EQ(testing::trimmed_row(c, 5), "000003 b");
        })
        .command("END");
    run.run();
    EXPECT_EQ(run.contents(), "a\nx\nb\n");
}

TEST(LineCommands, TsSplitsAtTheCursor) {
    testing::EditorRun run("  hello world\n");
    run.prefix(1, "ts").text_at(1, 8).enter().command("END");
    run.run();
    EXPECT_EQ(run.contents(), "  hello\n  world\n");
}

TEST(LineCommands, ExcludedLinesShowAgainWithFAndL) {
    testing::EditorRun run(five);
    run.prefix(1, "x5")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(3).find("5 Line(s) not Displayed"), std::string::npos);
        })
        .prefix(1, "f2")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(3).find("one"), std::string::npos);
            EXPECT_NE(c.row_text(4).find("two"), std::string::npos);
            EXPECT_NE(c.row_text(5).find("3 Line(s) not Displayed"), std::string::npos);
        })
        .prefix(3, "l1")
        .enter()
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(5).find("2 Line(s) not Displayed"), std::string::npos);
            EXPECT_NE(c.row_text(6).find("five"), std::string::npos);
        })
        .command("CANCEL");
    run.run();
}

TEST(LineCommands, ErrorsAndIncompleteBlocksChangeNothing) {
    struct Case {
        std::string name;
        std::vector<std::pair<int, std::string>> commands;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown", {{1, "q"}, {2, "d"}}, "Invalid line command"},
        {"D on the top of data", {{0, "d"}}, "Invalid line command"},
        {"half a block", {{1, "dd"}}, "Block command incomplete"},
        {"copy without destination", {{1, "c"}}, "Block command incomplete"},
        {"two destinations", {{1, "c"}, {2, "a"}, {3, "b"}}, "Line command conflict"},
        {"move into itself", {{1, "mm"}, {3, "mm"}, {2, "a"}}, "Line command conflict"},
    };
    for (const Case& c : cases) {
        testing::EditorRun run(five);
        for (const auto& [line, text] : c.commands) run.prefix(line, text);
        run.enter().check([&](platform::VirtualConsole& console) {
            EXPECT_NE(console.row_text(0).find(c.message), std::string::npos) << c.name << ": " << console.row_text(0);
        });
        run.command("RESET").command("END");
        EXPECT_EQ(run.run().end, EditEnd::NotChanged) << c.name;
        EXPECT_EQ(run.contents(), five) << c.name;
    }
}

TEST(LineCommands, ARepeatBeyondTheLimitIsRefused) {
    std::string many;
    for (int i = 0; i < 200; ++i) many += "x\n";
    testing::EditorRun run(many);
    run.command("X ALL").prefix(1, "r99999").enter().check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Too many lines"), std::string::npos) << c.row_text(0);
    });
    run.command("END");
    EXPECT_EQ(run.run().end, EditEnd::NotChanged);
}

TEST(LineCommands, APendingBlockWaitsForItsPartnerOverScrolling) {
    std::string many;
    for (int i = 1; i <= 60; ++i) many += "line" + std::to_string(i) + "\n";
    testing::EditorRun run(many);
    run.prefix(1, "cc").enter().check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(3).substr(0, 6), "cc    ") << "the pending command is shown";
    });
    run.key(platform::pc_key::home).key(platform::pc_key::function(8));  // a page down
    // Line 22 is now the top row: the second CC on it and A on line 23.
    run.at(2, 0).type("cc").at(3, 0).type("a").enter().command("END");
    run.run();
    std::string expected;
    for (int i = 1; i <= 60; ++i) {
        expected += "line" + std::to_string(i) + "\n";
        if (i == 23)
            for (int k = 1; k <= 22; ++k) expected += "line" + std::to_string(k) + "\n";
    }
    EXPECT_EQ(run.contents(), expected);
}

}  // namespace
}  // namespace txdesk::editor
