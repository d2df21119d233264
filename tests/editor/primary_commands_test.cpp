// Primary commands against the files they leave and the messages they give:
// FIND and CHANGE with each string form and qualifier, EXCLUDE and DELETE,
// UNDO over a series of changes, SORT, numbering, and the file commands.
#include <gtest/gtest.h>

#include "editor_harness.h"

namespace txdesk::editor {
namespace {

struct CommandCase {
    std::string before;
    std::vector<std::string> commands;
    std::string after;
};

TEST(PrimaryCommands, ChangeFormsAndQualifiers) {
    const std::string text = "abc ABC Abc\nabcd xabc\n";
    const std::vector<CommandCase> cases = {
        {text, {"C abc xyz ALL"}, "xyz xyz xyz\nxyzd xxyz\n"},
        {text, {"C C'ABC' 'Q' ALL"}, "abc Q Abc\nabcd xabc\n"},
        {text, {"C X'41' X'5A' ALL"}, "abc ZBC Zbc\nabcd xabc\n"},
        {text, {"C abc Q WORD ALL"}, "Q Q Q\nabcd xabc\n"},
        {text, {"C abc Q PREFIX ALL"}, "abc ABC Abc\nQd xabc\n"},
        {text, {"C abc Q SUFFIX ALL"}, "abc ABC Abc\nabcd xQ\n"},
        {text, {"C abc Q ALL 5 11"}, "abc Q Q\nabcd xQ\n"},
        {text, {"C abc Q ALL 7"}, "abc ABC Abc\nabcd xQ\n"},
        {text, {"C abc Q"}, "Q ABC Abc\nabcd xabc\n"},
        {text, {"C abc Q LAST"}, "abc ABC Abc\nabcd xQ\n"},
        {text, {"C abc Q", "RCHANGE", "RCHANGE"}, "Q Q Q\nabcd xabc\n"},
        {text, {"C T'abc' T'xyz' ALL"}, "xyz XYZ xyz\nxyzd xxyz\n"},
        {"a1 b22 c333\n", {"C P'##' P'==' ALL"}, "a1 b22 c333\n"},
        {"a1 b22 c333\n", {"C P'@#' 'N' ALL"}, "N N2 N33\n"},
        {"a1 b22 c333\n", {"C P'>' P'<' ALL"}, "a1 b22 c333\n"},
        {"x\n", {"C 'x' ''"}, "\n"},
        {"it's\n", {"C 'it''s' \"its\""}, "its\n"},
        {"one\ntwo\none\n", {"X 'two' ALL", "C one '1' ALL NX"}, "1\ntwo\n1\n"},
        {"one\ntwo\none\n", {"X ALL", "C one '1' ALL X"}, "1\ntwo\n1\n"},
        {"one\ntwo\none\n", {"X one ALL", "DELETE ALL X"}, "two\n"},
        {"one\ntwo\none\n", {"X one ALL", "DELETE ALL NX"}, "one\none\n"},
        {"c\nb\na\n", {"SORT"}, "a\nb\nc\n"},
        {"1b\n2a\n3c", {"SORT 2 2 D"}, "3c\n1b\n2a"},
        {"a\nb\nc\n", {"C a A1", "C b B1", "C c C1", "UNDO", "UNDO"}, "A1\nb\nc\n"},
        {"a\nb\n", {"C a 'X'", "C b Y", "UNDO", "UNDO", "REDO"}, "X\nb\n"},
        {"a\nb\na\na\nb\n", {"C a 'x' ALL"}, "x\nb\nx\nx\nb\n"},
        {"a\nb\na\na\nb\n", {"C a 'x' ALL", "C b 'y' ALL", "UNDO"}, "x\nb\nx\nx\nb\n"},
        {"a\nb\na\na\nb\n", {"C a 'x' ALL", "UNDO", "REDO", "UNDO"}, "a\nb\na\na\nb\n"},
        {"a\nb\n", {"C a 'X'", "UNDO", "C b Y", "REDO"}, "a\nY\n"},
    };
    for (const CommandCase& c : cases) {
        testing::EditorRun run(c.before);
        for (const std::string& command : c.commands) run.command(command);
        run.command("END");
        run.run();
        std::string all;
        for (const auto& command : c.commands) all += command + "; ";
        EXPECT_EQ(run.contents(), c.after) << all;
    }
}

TEST(PrimaryCommands, FindMessagesAndTheCursor) {
    struct Case {
        std::string command;
        std::string message;
        platform::Position cursor;  // on the screen, from 0
    };
    const std::string text = "alpha beta\ngamma beta\nbeta\n";
    const std::vector<Case> cases = {
        {"F beta", "CHARS 'beta' FOUND", {3, 13}},
        {"F beta LAST", "CHARS 'beta' FOUND", {5, 7}},
        {"F beta ALL", "3 CHARS 'beta'", {3, 13}},
        {"F 'beta' WORD 1 4", "WORD 'beta' FOUND", {5, 7}},
        {"F P'@@@@@' FIRST", "CHARS P'@@@@@' FOUND", {3, 7}},
        {"F X'67' ", "CHARS X'67' FOUND", {4, 7}},
        {"F C'BETA'", "NO CHARS C'BETA' FOUND", {1, 13}},
        {"F zeta", "NO CHARS 'zeta' FOUND", {1, 13}},
        {"F", "Enter a string", {1, 13}},
        {"F X'6'", "Invalid string", {1, 13}},
        {"F 'beta", "Incomplete string", {1, 13}},
        {"C 'alpha' 'omega", "Incomplete string", {1, 13}},
        {"C 'alpha beta' X'41", "Incomplete string", {1, 13}},
        {"FROB", "Invalid command", {1, 13}},
    };
    for (const Case& c : cases) {
        testing::EditorRun run(text);
        run.command(c.command).check([&](platform::VirtualConsole& console) {
            EXPECT_NE(console.row_text(0).find(c.message), std::string::npos)
                << c.command << ": " << console.row_text(0);
            EXPECT_EQ(console.cursor(), c.cursor) << c.command;
        });
        run.command("CANCEL");
        EXPECT_EQ(run.run().end, EditEnd::Cancelled);
        EXPECT_EQ(run.contents(), text);
    }
}

TEST(PrimaryCommands, RfindGoesOnAndWrapsAtTheBottom) {
    testing::EditorRun run("x\ny\nx\n");
    run.command("F 'x'")
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{3, 7}));
        })
        .key(platform::pc_key::function(5))
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{5, 7}));
        })
        .key(platform::pc_key::function(5))
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(0).find("Bottom of data reached"), std::string::npos);
        })
        .key(platform::pc_key::function(5))
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor(), (platform::Position{3, 7}));
        })
        .command("F 'x' PREV")
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(0).find("Top of data reached"), std::string::npos);
        })
        .command("CANCEL");
    run.run();
}

TEST(PrimaryCommands, ChangeInTheCobolProfileStaysInsideTheBounds) {
    testing::EditorRun run(testing::cobol_line("000100     MOVE A TO B.", "SEQ00001") + "\n", "PROG.cbl");
    run.command("C 'A TO' 'ALPHA TO' ALL").command("C SEQ ABC ALL").command("END");
    run.run();
    EXPECT_EQ(run.contents(), testing::cobol_line("000100     MOVE ALPHA TO B.", "SEQ00001") + "\n");
}

TEST(PrimaryCommands, NumberRenumAndUnnum) {
    testing::EditorRun run("       A.\n       B.\n", "P.cbl");
    run.command("RESET").command("NUMBER ON STD").command("SAVE").check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(3).substr(0, 6), "000001") << "the prefix shows the first six digits";
    });
    run.command("UNNUM").command("END");
    run.run();
    EXPECT_EQ(run.contents(), "       A.\n       B.\n");
    testing::EditorRun cobol("       A.\n       B.\n", "Q.cbl");
    cobol.command("NUMBER ON COBOL").command("END");
    cobol.run();
    EXPECT_EQ(cobol.contents(), "000100 A.\n000200 B.\n");
}

TEST(PrimaryCommands, NewLinesAreNumberedBetweenTheirNeighbours) {
    testing::EditorRun run("000100 A.\n000200 B.\n000201 C.\n", "P.cbl");
    run.command("RESET").prefix(1, "i2").enter().command("UNDO").prefix(2, "r").enter().command("END");
    run.run();
    EXPECT_EQ(run.contents(), "000100 A.\n000200 B.\n000300 B.\n000400 C.\n")
        << "no room after 200: the file is renumbered";
    testing::EditorRun second("000100 A.\n000200 B.\n", "Q.cbl");
    second.command("RESET").prefix(1, "i2").enter().text_at(2, 8).type("X.").text_at(3, 8).type("Y.").command("END");
    second.run();
    EXPECT_EQ(second.contents(), "000100 A.\n000133 X.\n000166 Y.\n000200 B.\n");
}

TEST(PrimaryCommands, CopyCreateAndReplace) {
    testing::EditorRun run("a\nb\nc\n");
    const auto other = run.directory() / "other.txt";
    testing::write_file(other, "x\ny");
    run.prefix(1, "a").command("COPY " + other.string());
    run.command("CREATE " + (run.directory() / "new.txt").string() + " .ZF .ZL");
    run.command("CREATE " + (run.directory() / "new.txt").string() + " .ZF .ZL").check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("File exists"), std::string::npos);
    });
    run.prefix(2, "m").command("REPLACE " + other.string());
    run.command("END");
    run.run();
    EXPECT_EQ(run.contents(), "a\ny\nb\nc\n");
    EXPECT_EQ(testing::read_file(run.directory() / "new.txt"), "a\nx\ny\nb\nc\n");
    EXPECT_EQ(testing::read_file(other), "x\n");
}

TEST(PrimaryCommands, SaveEndAndCancel) {
    {
        testing::EditorRun run("a\n");
        run.command("C a b").command("SAVE").command("C b c").command("CANCEL");
        const EditResult result = run.run();
        EXPECT_EQ(result.end, EditEnd::Cancelled);
        EXPECT_EQ(result.message, "EDIT CANCELLED");
        EXPECT_EQ(run.contents(), "b\n");
    }
    {
        testing::EditorRun run("a\n");
        run.command("C a b").key(platform::pc_key::function(3));
        const EditResult result = run.run();
        EXPECT_EQ(result.end, EditEnd::Saved);
        EXPECT_EQ(result.message, "MEMBER SAVED");
        EXPECT_EQ(run.contents(), "b\n");
    }
    {
        // Another program changed the file: N keeps its version.
        testing::EditorRun run("a\n");
        run.command("C a b").check([&](platform::VirtualConsole&) { testing::write_file(run.file(), "theirs\n"); });
        run.command("SAVE").type("n").check(
            [](platform::VirtualConsole& c) { EXPECT_NE(c.row_text(0).find("NOT SAVED"), std::string::npos); });
        run.command("CANCEL");
        run.run();
        EXPECT_EQ(run.contents(), "theirs\n");
    }
}

TEST(PrimaryCommands, CapsHexAndTyping) {
    testing::EditorRun run("ab\n");
    run.command("CAPS ON").text_at(1, 3).type("c").command("HEX ON");
    // Line 1's hex rows follow it: the high digit of 'a' (61) becomes 4.
    run.at(4, 7).type("4").command("END");
    run.run();
    EXPECT_EQ(run.contents(), "AbC\n");
}

TEST(PrimaryCommands, NullsOnDropsTheTrailingBlanksOfLinesTypedOn) {
    testing::EditorRun run("a  \nb  \n");
    run.command("NULLS ON").text_at(1, 2).type("x ").command("END");
    run.run();
    EXPECT_EQ(run.contents(), "ax\nb  \n") << "the line not typed on keeps its blanks";
}

TEST(PrimaryCommands, RetrieveAndScrollAmounts) {
    std::string many;
    for (int i = 1; i <= 100; ++i) many += std::to_string(i) + "\n";
    testing::EditorRun run(many);
    run.command("DOWN 10")
        .check([](platform::VirtualConsole& c) { EXPECT_EQ(testing::trimmed_row(c, 2), "000010 10"); })
        .command("UP HALF")
        .check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(2).substr(0, 6), "******"); })
        .command("DOWN MAX")
        .check([](platform::VirtualConsole& c) { EXPECT_NE(c.row_text(23).find("Bottom of Data"), std::string::npos); })
        .command("LOCATE 50")
        .check([](platform::VirtualConsole& c) { EXPECT_EQ(testing::trimmed_row(c, 2), "000050 50"); })
        .key(platform::pc_key::function(12))
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 1).substr(0, 22), "Command ===> LOCATE 50");
        })
        .command("TOP")
        .at(1, 76)
        .type("h")
        .key(platform::pc_key::function(8))
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(c.row_text(1).substr(76, 4), "HALF");
            EXPECT_EQ(testing::trimmed_row(c, 2), "000011 11") << "half a page of 22 rows, the first the Top of Data";
        })
        .command("CANCEL");
    run.run();
}

}  // namespace
}  // namespace txdesk::editor
