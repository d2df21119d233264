// build/bin/TXCICS run in a real terminal (tmux): a conversation typed and
// ended with CLEAR, and a region that goes on after a program's STOP RUN or
// after a runaway task.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "region_files.h"
#include "temp_directory.h"
#include "tmux_session.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics::test_region;
using txdesk::testing::TempDirectory;
using txdesk::testing::TmuxSession;

class TxcicsInTerminal : public ::testing::Test {
protected:
    TxcicsInTerminal() {
        fs::create_directory_symlink(CICS_TEST_LOAD, directory_.path() / "load");
        write_pct(directory_.path(), {{"INQY", "INQUIRY"}, {"STOP", "STOPPER"}, {"LAST", "LASTROW"}});
        write_fct(directory_.path(), {"CUST    0020000105P        "});
        EXPECT_TRUE(write_dataset(directory_.path(), "CUST", {"K0001ONE", "K0002TWO"}).ok());
    }

    TmuxSession::Options options() const {
        TmuxSession::Options o;
        o.command = {std::string(TXDESK_BIN_DIR) + "/TXCICS", "run"};
        o.working_directory = directory_.path();
        return o;
    }

    // Waits until the screen no longer holds the text.
    static bool wait_until_gone(const TmuxSession& session, const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (session.screen().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    TempDirectory directory_{"cics"};
};

TEST_F(TxcicsInTerminal, TypeATransactionSeeTheResultAndClear) {
    TmuxSession session(options());
    ASSERT_TRUE(session.wait_for_text("Ctrl+X")) << session.screen();
    session.send_text("INQY K0002");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("RECORD K0002TWO")) << session.screen();
    // The conversation goes on: the next key of the user reaches INQUIRY again.
    session.send_keys({"Escape"});
    ASSERT_TRUE(wait_until_gone(session, "RECORD")) << session.screen();
    session.send_text("INQY K0009");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("RECORD NOT FOUND")) << session.screen();
    session.send_keys({"C-x"});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST_F(TxcicsInTerminal, AfterStopRunTheRegionRunsTheNextTransaction) {
    TmuxSession session(options());
    ASSERT_TRUE(session.wait_for_text("Ctrl+X")) << session.screen();
    session.send_text("STOP");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Transaction STOP failed with abend ASTP.")) << session.screen();
    EXPECT_NE(session.screen().find("Program  STOPPER"), std::string::npos) << session.screen();
    EXPECT_NE(session.screen().find("The program ended the run with STOP RUN; a CICS program ends with RETURN."),
              std::string::npos)
        << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(wait_until_gone(session, "ASTP")) << session.screen();
    session.send_text("INQY K0001");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("RECORD K0001ONE")) << session.screen();
    session.send_keys({"C-x"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

// A task that never gives control back is ended after its processor time
// (here 300 ms) with AICA, and the keyboard is the user's again.
TEST_F(TxcicsInTerminal, ARunawayTaskEndsWithAicaAndTheRegionGoesOn) {
    write_pct(directory_.path(), {{"INQY", "INQUIRY"}, {"SPIN", "SPINNER"}, {"CERR", "CICSCERR"}});
    TmuxSession::Options o = options();
    o.environment["TXDESK_CICS_RUNAWAY"] = "300";
    TmuxSession session(o);
    ASSERT_TRUE(session.wait_for_text("Ctrl+X")) << session.screen();
    session.send_text("SPIN");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Transaction SPIN failed with abend AICA.")) << session.screen();
    EXPECT_NE(session.screen().find("Program  SPINNER"), std::string::npos) << session.screen();
    EXPECT_NE(session.screen().find("A runaway: the task used more processor time than TXDESK_CICS_RUNAWAY allows."),
              std::string::npos)
        << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(wait_until_gone(session, "AICA")) << session.screen();
    // CERR lists it, with no line of the program's: the task was ended from outside.
    session.send_text("CERR");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("SPIN  SPINNER   AICA")) << session.screen();
    const std::string screen = session.screen();
    const std::size_t row = screen.find("SPIN  SPINNER   AICA");
    EXPECT_EQ(screen.substr(row, screen.find('\n', row) - row), "SPIN  SPINNER   AICA") << screen;
    session.send_keys({"Escape"});
    ASSERT_TRUE(wait_until_gone(session, "newest first")) << session.screen();
    session.send_text("INQY K0002");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("RECORD K0002TWO")) << session.screen();
    session.send_keys({"C-x"});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.modes_after(), session.modes_before());
}

// TXDESK_CICS_UCTRAN=YES: what is typed in small letters reaches the program
// in capitals, so a key typed so finds its record.
TEST_F(TxcicsInTerminal, UpperCaseTranslationIsASetting) {
    TmuxSession::Options o = options();
    o.environment["TXDESK_CICS_UCTRAN"] = "yes";
    TmuxSession session(o);
    ASSERT_TRUE(session.wait_for_text("Ctrl+X")) << session.screen();
    session.send_text("inqy k0002");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("RECORD K0002TWO")) << session.screen();
    session.send_keys({"C-x"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST_F(TxcicsInTerminal, SettingsThatCannotBeReadAreRefused) {
    struct Case {
        const char *setting, *value, *message;
    };
    for (const Case& c : {Case{"TXDESK_CICS_RUNAWAY", "abc", "TXDESK_CICS_RUNAWAY must be milliseconds"},
                          Case{"TXDESK_CICS_RUNAWAY", "-1", "TXDESK_CICS_RUNAWAY must be milliseconds"},
                          Case{"TXDESK_CICS_RUNAWAY", "10s", "TXDESK_CICS_RUNAWAY must be milliseconds"},
                          Case{"TXDESK_CICS_RUNAWAY", "3600001", "TXDESK_CICS_RUNAWAY must be milliseconds"},
                          Case{"TXDESK_CICS_UCTRAN", "ON", "TXDESK_CICS_UCTRAN must be YES, NO or TRANID"}}) {
        TmuxSession::Options o = options();
        o.environment[c.setting] = c.value;
        TmuxSession session(o);
        EXPECT_EQ(session.wait_for_exit(), 1) << c.value;
        EXPECT_NE(session.screen().find(std::string("TXCICS run: ") + c.message), std::string::npos)
            << c.value << "\n"
            << session.screen();
    }
}

// A region directory that is not there is named as such, for run and for
// compile (which would otherwise make it), rather than taken for a region
// whose tables are missing.
TEST_F(TxcicsInTerminal, ARegionDirectoryThatDoesNotExistIsNamed) {
    const fs::path missing = directory_.path() / "no-such-region";
    for (const char* command : {"run", "compile"}) {
        TmuxSession::Options o = options();
        o.command = {std::string(TXDESK_BIN_DIR) + "/TXCICS", command};
        if (std::string(command) == "compile") o.command.push_back("ANY.cbl");
        o.environment["TXDESK_CICS_DIR"] = missing.string();
        TmuxSession session(o);
        EXPECT_EQ(session.wait_for_exit(), 1) << command;
        std::string screen = session.screen();  // the message wraps at the 80th column
        std::erase(screen, '\n');
        EXPECT_NE(screen.find("TXCICS " + std::string(command) + ": the region directory " + missing.string() +
                              " (TXDESK_CICS_DIR) does not exist"),
                  std::string::npos)
            << session.screen();
    }
    EXPECT_FALSE(fs::exists(missing));
}

// A second region in the same directory would find every dataset locked by
// the first: it is refused with the reason, and the first goes on.
TEST_F(TxcicsInTerminal, ASecondRegionInTheSameDirectoryIsRefused) {
    TmuxSession first(options());
    ASSERT_TRUE(first.wait_for_text("Ctrl+X")) << first.screen();
    TmuxSession second(options());
    EXPECT_EQ(second.wait_for_exit(), 1) << second.screen();
    EXPECT_NE(second.screen().find("TXCICS run: a region is running in " + fs::canonical(directory_.path()).string() +
                                   " already"),
              std::string::npos)
        << second.screen();
    first.send_text("INQY K0001");
    first.send_keys({"Enter"});
    ASSERT_TRUE(first.wait_for_text("RECORD K0001ONE")) << first.screen();
    first.send_keys({"C-x"});
    EXPECT_EQ(first.wait_for_exit(), 0);
    // Once the first has ended, the directory is free again.
    TmuxSession third(options());
    ASSERT_TRUE(third.wait_for_text("Ctrl+X")) << third.screen();
    third.send_keys({"C-x"});
    EXPECT_EQ(third.wait_for_exit(), 0);
}

// 80x24: the operator line on the empty last row; 80x23: the reason, and status 1.
TEST_F(TxcicsInTerminal, TheRegionFitsA24RowTerminalAndRefusesASmallerOne) {
    TmuxSession::Options o = options();
    o.rows = 24;
    TmuxSession fits(o);
    ASSERT_TRUE(fits.wait_for_text("Ctrl+X=End region")) << fits.screen();
    fits.send_keys({"C-x"});
    EXPECT_EQ(fits.wait_for_exit(), 0);
    o.rows = 23;
    TmuxSession small(o);
    EXPECT_EQ(small.wait_for_exit(), 1);
    EXPECT_NE(small.screen().find("TXCICS run: the region needs 80x24; this terminal is 80x23"), std::string::npos)
        << small.screen();
}

// 80x24 with a program's own row 24: the row stays, a locked keyboard stands
// over its right end until RESET, and then the whole row is back.
TEST_F(TxcicsInTerminal, OnA24RowTerminalTheProgramsLastRowComesBackAfterReset) {
    TmuxSession::Options o = options();
    o.rows = 24;
    o.command.push_back("LAST");
    TmuxSession session(o);
    ASSERT_TRUE(session.wait_for_text("X SYSTEM  Ctrl+R=Reset")) << session.screen();
    const auto last_row = [&] {
        std::string screen = session.screen();
        while (!screen.empty() && screen.back() == '\n') screen.pop_back();
        return screen.substr(screen.rfind('\n') + 1);
    };
    EXPECT_EQ(last_row().substr(0, 18), "PF3=EXIT  PF7=BACK") << session.screen();
    session.send_keys({"C-r"});
    ASSERT_TRUE(wait_until_gone(session, "Ctrl+R=Reset")) << session.screen();
    EXPECT_EQ(last_row(), "PF3=EXIT  PF7=BACK" + std::string(56, ' ') + "PAGE 1") << session.screen();
    session.send_keys({"C-x"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

}  // namespace
}  // namespace txdesk::cics
