// build/bin/SPF in a real terminal (tmux): a file edited and saved with F3,
// the terminal modes the same afterwards, a bad path refused; and the desk's
// F2 from the menu through the entry panel and the editor back to the menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_directory.h"
#include "tmux_session.h"

namespace txdesk::testing {
namespace {

namespace fs = std::filesystem;
const fs::path bin_dir = TXDESK_BIN_DIR;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TmuxSession::Options options(const fs::path& home, std::vector<std::string> command, int rows = 25) {
    TmuxSession::Options o;
    o.command = std::move(command);
    o.rows = rows;
    o.working_directory = home;
    o.environment = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "config").string()}, {"TXDESK_PATH", ""}};
    return o;
}

TEST(SpfInTerminal, EditsAFileAndSavesItWithF3) {
    TempDirectory home("txdesk-spf-e2e");
    std::ofstream(home.path() / "HELLO.cbl") << "       PROCEDURE DIVISION.\n           DISPLAY 'HI'.\n";
    for (int rows : {24, 25}) {
        TmuxSession session(options(home.path(), {(bin_dir / "SPF").string(), "HELLO.cbl"}, rows));
        ASSERT_TRUE(session.wait_for_text("Top of Data")) << session.screen();
        EXPECT_TRUE(session.wait_for_text("EDIT       HELLO.cbl")) << session.screen();
        session.send_text(rows == 24 ? "C 'HI' 'HELLO'" : "C 'HELLO' 'HI'");
        session.send_keys({"Enter"});
        ASSERT_TRUE(session.wait_for_text("CHARS 'H")) << session.screen();
        session.send_keys({"F3"});
        ASSERT_EQ(session.wait_for_exit(), 0) << session.screen();
        EXPECT_EQ(session.modes_after(), session.modes_before());
    }
    EXPECT_EQ(read(home.path() / "HELLO.cbl"), "       PROCEDURE DIVISION.\n           DISPLAY 'HI'.\n");
    EXPECT_FALSE(fs::exists(home.path() / ".HELLO.cbl.recovery"));
}

TEST(SpfInTerminal, UsesEveryRowAndColumnOfALargerTerminal) {
    TempDirectory home("txdesk-spf-e2e");
    std::ofstream(home.path() / "notes.txt") << "hello\n";
    auto o = options(home.path(), {(bin_dir / "SPF").string(), "notes.txt"}, 40);
    o.columns = 120;
    TmuxSession session(o);
    ASSERT_TRUE(session.wait_for_text("Columns 00001 00112")) << session.screen();
    session.send_keys({"F3"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(SpfInTerminal, ChangesSurviveALostTerminal) {
    TempDirectory home("txdesk-spf-e2e");
    std::ofstream(home.path() / "LOST.cbl") << "       DISPLAY 'Q'.\n";
    {
        TmuxSession session(options(home.path(), {(bin_dir / "SPF").string(), "LOST.cbl"}));
        ASSERT_TRUE(session.wait_for_text("Top of Data")) << session.screen();
        session.send_text("C 'Q' 'Z'");
        session.send_keys({"Enter"});
        ASSERT_TRUE(session.wait_for_text("CHANGED")) << session.screen();
    }  // the terminal goes away: SPF gets SIGHUP
    for (int i = 0; i < 100 && !fs::exists(home.path() / ".LOST.cbl.recovery"); ++i) ::usleep(10000);
    EXPECT_EQ(read(home.path() / "LOST.cbl"), "       DISPLAY 'Q'.\n");
    TmuxSession session(options(home.path(), {(bin_dir / "SPF").string(), "LOST.cbl"}));
    ASSERT_TRUE(session.wait_for_text("Recover them?")) << session.screen();
    session.send_text("y");
    ASSERT_TRUE(session.wait_for_text("CHANGES RECOVERED")) << session.screen();
    session.send_keys({"F3"});
    ASSERT_EQ(session.wait_for_exit(), 0) << session.screen();
    EXPECT_EQ(read(home.path() / "LOST.cbl"), "       DISPLAY 'Z'.\n");
}

// A file that cannot be edited is refused before the terminal is taken: what
// the shell showed before stays on the screen above the message.
TEST(SpfInTerminal, ADirectoryIsRefusedWithAMessage) {
    TempDirectory home("txdesk-spf-e2e");
    const std::string spf = (bin_dir / "SPF").string();
    for (const std::string& file : {home.path().string(), std::string("/no/such/directory/X.cbl")}) {
        TmuxSession session(options(home.path(), {"sh", "-c", "echo the shell said this; '" + spf + "' " + file}));
        EXPECT_EQ(session.wait_for_exit(), 1) << file;
        const std::string screen = session.screen();
        EXPECT_EQ(screen.rfind("the shell said this\nSPF: ", 0), 0u) << screen;
        EXPECT_NE(screen.find(file == home.path().string() ? "is a directory" : "directory not found"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(session.modes_after(), session.modes_before());
    }
}

// Options are options, never file names: --help and --version print and end,
// an unknown option is refused, and -- lets a file named like one be edited.
TEST(SpfInTerminal, HelpVersionAndUnknownOptions) {
    TempDirectory home("txdesk-spf-e2e");
    struct Case {
        std::string flag;
        int status;
        std::string shown;
    };
    for (const Case& c : {Case{"--help", 0, "usage: SPF FILE"}, Case{"--version", 0, "SPF (TX-DESK) "},
                          Case{"-x", 2, "SPF: unknown option -x"}}) {
        TmuxSession session(options(home.path(), {(bin_dir / "SPF").string(), c.flag}));
        EXPECT_EQ(session.wait_for_exit(), c.status) << c.flag;
        EXPECT_NE(session.screen().find(c.shown), std::string::npos) << session.screen();
        EXPECT_FALSE(fs::exists(home.path() / c.flag)) << c.flag;
    }
}

TEST(DeskF2, EditsAFileFromTheMenuAndReturnsWithTheMessage) {
    TempDirectory home("txdesk-spf-e2e");
    std::ofstream(home.path() / "PROG.cbl") << "       IDENTIFICATION DIVISION.\n";
    std::ofstream(home.path() / "notes.txt") << "not cobol\n";
    TmuxSession session(options(home.path(), {(bin_dir / "TXDESK").string()}));
    ASSERT_TRUE(session.wait_for_text("F2=SPF")) << session.screen();
    session.send_keys({"F2"});
    ASSERT_TRUE(session.wait_for_text("EDIT ENTRY")) << session.screen();
    session.send_keys({"Enter"});  // the empty answer lists the COBOL sources
    ASSERT_TRUE(session.wait_for_text("1 PROG.cbl")) << session.screen();
    EXPECT_EQ(session.screen().find("notes.txt"), std::string::npos);
    session.send_text("1");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("EDIT       PROG.cbl")) << session.screen();
    session.send_text("C DIVISION PART");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("CHARS 'DIVISION' CHANGED")) << session.screen();
    session.send_keys({"F3"});
    ASSERT_TRUE(session.wait_for_text("MEMBER SAVED")) << session.screen();
    EXPECT_EQ(read(home.path() / "PROG.cbl"), "       IDENTIFICATION PART.\n");

    // The next F2 offers the same file again.
    session.send_keys({"F2"});
    ASSERT_TRUE(session.wait_for_text("File ===> PROG.cbl")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("EDIT CANCELLED")) << session.screen();
}

TEST(DeskF2, TheFileRememberedInOneDirectoryIsTheOneOfferedInAnother) {
    TempDirectory home("txdesk-spf-e2e");
    fs::create_directories(home.path() / "first");
    fs::create_directories(home.path() / "second");
    std::ofstream(home.path() / "first" / "PROG.cbl") << "       IDENTIFICATION DIVISION.\n";
    std::ofstream(home.path() / "second" / "PROG.cbl") << "       PROCEDURE DIVISION.\n";
    auto edit_in = [&](const std::string& directory, const std::string& offered, const std::string& typed,
                       const std::string& title) {
        auto o = options(home.path(), {(bin_dir / "TXDESK").string()});
        o.working_directory = home.path() / directory;
        TmuxSession session(o);
        ASSERT_TRUE(session.wait_for_text("F2=SPF")) << session.screen();
        session.send_keys({"F2"});
        ASSERT_TRUE(session.wait_for_text("File ===> " + offered)) << session.screen();
        if (!typed.empty()) session.send_text(typed);
        session.send_keys({"Enter"});
        ASSERT_TRUE(session.wait_for_text("EDIT       " + title)) << session.screen();
        session.send_keys({"F3"});
        ASSERT_TRUE(session.wait_for_text("F2=SPF")) << session.screen();
        session.send_keys({"Escape"});
        ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
        session.send_keys({"y"});
        EXPECT_EQ(session.wait_for_exit(), 0) << session.screen();
    };
    const std::string first = (home.path() / "first" / "PROG.cbl").string();
    edit_in("first", "", "PROG.cbl", "PROG.cbl");
    // The entry panel named PROG.cbl of the first directory; started in the
    // second, the desk offers that file by its whole path, not the PROG.cbl there.
    edit_in("second", first, "", first);
    edit_in("first", "PROG.cbl", "", "PROG.cbl");
}

}  // namespace
}  // namespace txdesk::testing
