// Compiler messages as ==ERR> lines: the lines of an output that name the
// edited file, from a table and from a real cobc run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "editor_harness.h"

namespace txdesk::editor {
namespace {

TEST(Diagnostics, TheLinesThatNameTheFile) {
    const std::string output =
        "PROG.cbl:4: error: 'X' cannot be used here\n"
        "/work/src/PROG.cbl:12:8: warning: a column is dropped\r\n"
        "C:\\SRC\\PROG.cbl:7: note: a DOS path\n"
        "OTHERPROG.cbl:5: error: another file\n"
        "PROG.cbl: in paragraph 'MAIN':\n"
        "PROG.cbl:0: error: no line zero\n"
        "cobc: error: no file\n";
    const auto found = parse_diagnostics(output, "dir/PROG.cbl");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].line, 4u);
    EXPECT_EQ(found[0].text, "error: 'X' cannot be used here");
    EXPECT_EQ(found[1].line, 12u);
    EXPECT_EQ(found[1].text, "warning: a column is dropped");
    EXPECT_EQ(found[2].line, 7u);
}

TEST(Diagnostics, ARealCompileShowsItsErrorsUnderTheirLines) {
    const std::string source =
        "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BAD.\n       PROCEDURE DIVISION.\n"
        "           MOVE X TO Y.\n           STOP RUN.\n";
    if (std::system("command -v cobc > /dev/null 2>&1") != 0) GTEST_SKIP() << "cobc (gnucobol3) is not installed";
    testing::EditorRun run(source, "BAD.cbl");
    const std::string command = "cd " + run.directory().string() + " && cobc -fsyntax-only BAD.cbl 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    const auto found = parse_diagnostics(output, run.file());
    ASSERT_FALSE(found.empty()) << output;
    EXPECT_EQ(found[0].line, 4u) << output;
    run.check([](platform::VirtualConsole& c) {
           EXPECT_EQ(c.row_text(2).substr(0, 25), "000004            MOVE X ");
           EXPECT_EQ(c.row_text(3).substr(0, 13), "==ERR> error:");
       })
        .command("CANCEL");
    run.run({{}, found, false, false});
}

}  // namespace
}  // namespace txdesk::editor
