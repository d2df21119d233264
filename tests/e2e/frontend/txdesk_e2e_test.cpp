// build/bin/TXDESK in a real terminal (tmux): the menu as drawn, a stand-in
// tool and back, Esc Y, and the terminal modes the same before and after the
// run, also after an error report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "temp_directory.h"
#include "tmux_session.h"

namespace txdesk::testing {
namespace {

namespace fs = std::filesystem;
const fs::path bin_dir = TXDESK_BIN_DIR;

// The glyph rows of a screen fixture of the virtual-console tests, each
// without its trailing blanks, as tmux shows them.
std::string fixture_rows(const std::string& name) {
    std::ifstream in(fs::path(TXDESK_FRONTEND_FIXTURES) / name, std::ios::binary);
    std::string line, text;
    std::getline(in, line);  // "text"
    bool first = true;
    while (std::getline(in, line) && line != "attributes") {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += (first ? "" : "\n") + line;
        first = false;
    }
    return text;
}

// The first `rows` rows of a pane's text.
std::string first_rows(const std::string& screen, int rows) {
    std::istringstream in(screen);
    std::string line, text;
    for (int i = 0; i < rows && std::getline(in, line); ++i) text += (i ? "\n" : "") + line;
    return text;
}

class TxdeskE2E : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = std::make_unique<TempDirectory>("txdesk-e2e");
        home_ = directory_->path();
    }
    void TearDown() override { directory_.reset(); }

    TmuxSession::Options options(int rows, std::vector<std::string> command = {(bin_dir / "TXDESK").string()}) {
        TmuxSession::Options o;
        o.command = std::move(command);
        o.rows = rows;
        o.columns = 80;
        o.working_directory = home_;
        o.environment = {
            {"HOME", home_.string()}, {"XDG_CONFIG_HOME", (home_ / "config").string()}, {"TXDESK_PATH", ""}};
        return o;
    }
    void write_config(const std::string& text) {
        fs::create_directories(home_ / "config" / "txdesk");
        std::ofstream(home_ / "config" / "txdesk" / "config") << text;
    }
    // An executable shell script in the scratch folder; gives its path.
    std::string write_script(const std::string& name, const std::string& body) {
        const fs::path path = home_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    std::unique_ptr<TempDirectory> directory_;
    fs::path home_;
};

TEST_F(TxdeskE2E, MenuAsDrawnThenAStandInAndBackThenEscY) {
    for (int rows : {25, 24}) {
        TmuxSession session(options(rows));
        ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
        EXPECT_EQ(first_rows(session.screen(), rows), fixture_rows("menu_" + std::to_string(rows) + ".txt"));

        session.send_keys({"F4"});
        ASSERT_TRUE(session.wait_for_text("Stand-in for INVOKANM")) << session.screen();
        EXPECT_TRUE(session.wait_for_text("No command is defined for this tool."));
        session.send_keys({"Enter"});
        ASSERT_TRUE(session.wait_for_text("Animate: no command defined (F10)")) << session.screen();
        EXPECT_TRUE(session.wait_for_text("Corlands CICS Development Facility"));

        session.send_keys({"Escape"});
        ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
        session.send_keys({"y"});
        const auto status = session.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << session.screen();
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(session.modes_after(), session.modes_before());
        // The last picture stays: the title is still there after the run.
        EXPECT_NE(session.screen().find("Corlands CICS Development Facility"), std::string::npos);
    }
}

TEST_F(TxdeskE2E, AConfiguredCommandGetsTheTerminalAndItsReturnCodeComesBack) {
    write_config("TX-DESK configuration 1\nINVOKANM=sh -c exit\n");
    TmuxSession session(options(25));
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
    session.send_keys({"F4"});
    ASSERT_TRUE(session.wait_for_text("Animate ended with return code 0")) << session.screen();
    EXPECT_TRUE(session.wait_for_text("F1=Help F2=SPF"));
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?"));
    session.send_keys({"Y"});
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.modes_after(), session.modes_before());
}

// What a command writes stays until Enter; a command that writes nothing
// and succeeds gives the menu back at once; a failure always asks.
TEST_F(TxdeskE2E, ACommandsOutputOrFailureStaysOnTheScreenUntilEnter) {
    const std::string hello = write_script("hello", "echo \"HELLO.CBL:4: error: unknown statement 'XYZZY'\"\n");
    write_config("TX-DESK configuration 1\nINVOKANM=" + hello + "\n");
    TmuxSession session(options(25));
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();

    session.send_keys({"F4"});
    ASSERT_TRUE(session.wait_for_text("Press Enter to return to TX-DESK")) << session.screen();
    EXPECT_EQ(first_rows(session.screen(), 2),
              "HELLO.CBL:4: error: unknown statement 'XYZZY'\nPress Enter to return to TX-DESK");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Animate ended with return code 0")) << session.screen();

    // The file is read again when the next tool starts.
    write_config("TX-DESK configuration 1\nINVOKANM=false\n");
    session.send_keys({"F4"});
    ASSERT_TRUE(session.wait_for_text("Press Enter to return to TX-DESK")) << session.screen();
    EXPECT_EQ(session.screen().find("F10=Define paths"), std::string::npos);
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Animate ended with return code 1")) << session.screen();

    write_config("TX-DESK configuration 1\nINVOKANM=true\n");
    session.send_keys({"F4"});
    ASSERT_TRUE(session.wait_for_text("Animate ended with return code 0")) << session.screen();
    EXPECT_EQ(session.screen().find("Press Enter"), std::string::npos);

    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?"));
    session.send_keys({"y"});
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.modes_after(), session.modes_before());
}

// A signal that ends TXDESK while a command runs reaches the command's
// process group first; TXDESK waits for it, restores the terminal and ends
// by the same signal.
TEST_F(TxdeskE2E, ASignalToTxdeskWhileACommandRunsReachesTheCommandFirst) {
    const fs::path pids = home_ / "pids", got = home_ / "got";
    const std::string command =
        write_script("wait", "trap 'echo TERM >" + got.string() + "; exit 3' TERM\ntrap 'echo HUP >" + got.string() +
                                 "; exit 3' HUP\ntrap 'echo INT >" + got.string() + "; exit 3' INT\necho $$ $PPID >" +
                                 pids.string() + ".tmp\nmv " + pids.string() + ".tmp " + pids.string() +
                                 "\nwhile :; do sleep 0.05; done\n");
    write_config("TX-DESK configuration 1\nINVOKANM=" + command + "\n");
    struct Case {
        int signal;
        std::string name;
    };
    for (const Case& c : {Case{SIGTERM, "TERM"}, Case{SIGHUP, "HUP"}, Case{SIGINT, "INT"}}) {
        fs::remove(pids);
        fs::remove(got);
        TmuxSession session(options(25));
        ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
        session.send_keys({"F4"});
        for (int i = 0; i < 200 && !fs::exists(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        pid_t script = 0, txdesk = 0;
        std::ifstream(pids) >> script >> txdesk;
        ASSERT_GT(txdesk, 0) << c.name;
        ASSERT_EQ(getpgid(script), script) << "the command leads a process group of its own";

        ASSERT_EQ(kill(txdesk, c.signal), 0);
        const auto status = session.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << c.name << "\n" << session.screen();
        EXPECT_EQ(*status, 128 + c.signal) << c.name;
        std::string received;
        std::ifstream(got) >> received;
        EXPECT_EQ(received, c.name);
        EXPECT_EQ(kill(script, 0), -1) << "the command is gone";
        EXPECT_EQ(errno, ESRCH);
        EXPECT_EQ(session.modes_after(), session.modes_before()) << c.name;
    }
}

TEST_F(TxdeskE2E, ASignalWhileTheReturnPromptWaitsEndsTxdesk) {
    const fs::path pid = home_ / "pid";
    const std::string command = write_script("fail", "echo $PPID >" + pid.string() + "\nexit 4\n");
    write_config("TX-DESK configuration 1\nINVOKANM=" + command + "\n");
    TmuxSession session(options(25));
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
    session.send_keys({"F4"});
    ASSERT_TRUE(session.wait_for_text("Press Enter to return to TX-DESK")) << session.screen();
    pid_t txdesk = 0;
    std::ifstream(pid) >> txdesk;
    ASSERT_GT(txdesk, 0);
    ASSERT_EQ(kill(txdesk, SIGTERM), 0);
    EXPECT_EQ(session.wait_for_exit(), 128 + SIGTERM) << session.screen();
    EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST_F(TxdeskE2E, HelpAndVersionPrintAndEndWithoutTheMenu) {
    for (const std::string flag : {"--help", "--version"}) {
        TmuxSession session(options(25, {(bin_dir / "TXDESK").string(), flag}));
        ASSERT_EQ(session.wait_for_exit(), 0) << flag;
        EXPECT_NE(session.screen().find(flag == "--help" ? "Usage: TXDESK" : "TXDESK (TX-DESK) "), std::string::npos)
            << session.screen();
        EXPECT_EQ(session.screen().find("Main"), std::string::npos);
    }
    // TXDESK takes no arguments: a word given (a region directory, say) is
    // refused rather than silently ignored.
    for (const std::string word : {"--frob", "cics"}) {
        TmuxSession session(options(25, {(bin_dir / "TXDESK").string(), word}));
        ASSERT_EQ(session.wait_for_exit(), 2) << word;
        EXPECT_NE(session.screen().find("TXDESK: '" + word + "': TXDESK takes no arguments"), std::string::npos)
            << session.screen();
        EXPECT_EQ(session.screen().find("Main"), std::string::npos);
    }
}

TEST_F(TxdeskE2E, ABrokenOrMissingLibraryGivesTheErrorReportAndTheTerminalBack) {
    // TXDESK copied where no library lies beside it, so only TXDESK_PATH can give one.
    const fs::path lonely = home_ / "lonely";
    const fs::path broken = home_ / "broken";
    fs::create_directories(lonely);
    fs::create_directories(broken);
    fs::copy_file(bin_dir / "TXDESK", lonely / "TXDESK");
    std::ofstream(broken / "VORODUVA.LIB") << "this is not a shared object\n";

    struct Case {
        std::string path;
        std::string error;
        std::string named;
    };
    for (const Case& c : {Case{broken.string(), "error 902", "VORODUVA.LIB"}, Case{"", "error 901", "VORODUVA.LIB"},
                          Case{TXDESK_PARTIAL_LIBRARY_DIR, "error 173", "CCOMPILE"}}) {
        auto o = options(25, {(lonely / "TXDESK").string()});
        o.environment["TXDESK_PATH"] = c.path;
        TmuxSession session(o);
        if (c.error == "error 173") {  // the library without the tools: the menu comes, F5 fails
            ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
            session.send_keys({"F5"});
        }
        const auto status = session.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << session.screen();
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(session.wait_for_text(c.error)) << session.screen();
        EXPECT_TRUE(session.wait_for_text(c.named)) << session.screen();
        EXPECT_EQ(session.modes_after(), session.modes_before());
    }
}

}  // namespace
}  // namespace txdesk::testing
