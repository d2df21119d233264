// F5 and F6 in build/bin/TXDESK (tmux): a program compiled into the region's
// load/ with one key, its errors listed, and the region run with another.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "region_files.h"
#include "temp_directory.h"
#include "tmux_session.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics::test_region;
using txdesk::testing::TempDirectory;
using txdesk::testing::TmuxSession;

class DeskCics : public ::testing::Test {
protected:
    DeskCics() {
        write_pct(directory_.path(), {{"CONV", "CONVERSE"}});
        write_fct(directory_.path(), {"CUST    0020000105P        "});
        fs::copy_file(fs::path(CICS_TEST_PROGRAMS) / "CONVERSE.cbl", directory_.path() / "CONVERSE.cbl");
        std::ofstream(directory_.path() / "BROKEN.cbl")
            << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BROKEN.\n       PROCEDURE DIVISION.\n"
               "           EXEC CICS FROBNICATE END-EXEC.\n";
    }

    TmuxSession::Options options() const {
        TmuxSession::Options o;
        o.command = {std::string(TXDESK_BIN_DIR) + "/TXDESK"};
        o.working_directory = directory_.path();
        o.environment = {{"HOME", directory_.path().string()},
                         {"XDG_CONFIG_HOME", (directory_.path() / "config").string()},
                         {"TXDESK_PATH", ""},
                         {"TXDESK_CICS_DIR", directory_.path().string()}};
        return o;
    }

    TempDirectory directory_{"desk"};
};

TEST_F(DeskCics, F5CompilesIntoLoadAndF6RunsTheRegion) {
    TmuxSession session(options());
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
    session.send_keys({"F5"});
    ASSERT_TRUE(session.wait_for_text("File ===>")) << session.screen();
    session.send_text("CONVERSE.cbl");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("CONVERSE compiled into load/", std::chrono::seconds(30))) << session.screen();
    EXPECT_TRUE(fs::exists(directory_.path() / "load" / "CONVERSE.so"));

    session.send_keys({"F6"});
    ASSERT_TRUE(session.wait_for_text("Ctrl+X=End region")) << session.screen();
    session.send_text("CONV");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("COUNT 001")) << session.screen();
    session.send_keys({"C-x"});
    // Straight back to the menu: the region's picture is not output to hold.
    ASSERT_TRUE(session.wait_for_text("CICS region ended, 1 task")) << session.screen();
    EXPECT_EQ(session.screen().find("Press Enter"), std::string::npos) << session.screen();
    // Ctrl+C ends the region too; its picture is held until Enter, and the
    // menu's message says how it ended.
    session.send_keys({"F6"});
    ASSERT_TRUE(session.wait_for_text("Ctrl+X=End region")) << session.screen();
    session.send_keys({"C-c"});
    ASSERT_TRUE(session.wait_for_text("Press Enter to return to TX-DESK")) << session.screen();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("CICS region ended by Ctrl+C, 0 tasks")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
    session.send_keys({"y"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

// TXDESK_CICS_DIR naming a directory that is not there: F5, F6, F8 and F9 say
// so, and the directory is not made.
TEST_F(DeskCics, TheRegionToolsNameARegionDirectoryThatDoesNotExist) {
    TmuxSession::Options o = options();
    const fs::path missing = directory_.path() / "no-such-region";
    o.environment["TXDESK_CICS_DIR"] = missing.string();
    TmuxSession session(o);
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
    // Each names the directory (its path cut at the front to fit the message) and that it does not exist.
    for (const auto& [key, label] : {std::pair{"F6", "Run: "}, std::pair{"F5", "Compile: "},
                                     std::pair{"F8", "Screen facility: "}, std::pair{"F9", "CICS parameters: "}}) {
        session.send_keys({key});
        ASSERT_TRUE(session.wait_for_text(label)) << session.screen();
        const std::string screen = session.screen();
        const std::string message = screen.substr(screen.find(label), 40);
        EXPECT_EQ(message.substr(message.size() - 15), " does not exist") << screen;
        ASSERT_EQ(message.substr(std::strlen(label), 3), "...") << screen;
        const std::string shown = message.substr(std::strlen(label) + 3, message.size() - 18 - std::strlen(label));
        EXPECT_TRUE(missing.string().ends_with(shown)) << shown;
    }
    EXPECT_FALSE(fs::exists(missing));
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
    session.send_keys({"y"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

// F6 while a region already runs in the directory: the menu says why the
// run was refused, not only its status, and the first region goes on.
TEST_F(DeskCics, F6RefusedByARunningRegionShowsTheReason) {
    TmuxSession::Options region_options;
    region_options.command = {std::string(TXDESK_BIN_DIR) + "/TXCICS", "run"};
    region_options.working_directory = directory_.path();
    TmuxSession region(region_options);
    ASSERT_TRUE(region.wait_for_text("Ctrl+X=End region")) << region.screen();

    TmuxSession session(options());
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
    session.send_keys({"F6"});
    // The refusal's own line stays on the screen until Enter, as for any command that fails.
    ASSERT_TRUE(session.wait_for_text("TXCICS run: a region is running in")) << session.screen();
    ASSERT_TRUE(session.wait_for_text("Press Enter")) << session.screen();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Run: a region is running here already")) << session.screen();
    EXPECT_EQ(session.screen().find("return code"), std::string::npos) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
    session.send_keys({"y"});
    EXPECT_EQ(session.wait_for_exit(), 0);

    region.send_keys({"C-x"});
    EXPECT_EQ(region.wait_for_exit(), 0);
}

TEST_F(DeskCics, F5ListsTheErrorsWithTheirLines) {
    TmuxSession session(options());
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
    session.send_keys({"F5"});
    ASSERT_TRUE(session.wait_for_text("File ===>")) << session.screen();
    session.send_text("BROKEN.cbl");
    session.send_keys({"Enter"});
    ASSERT_TRUE(
        session.wait_for_text("BROKEN.cbl:4: error: unknown EXEC CICS command 'FROBNICATE'", std::chrono::seconds(30)))
        << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Compile ended with 1 error")) << session.screen();
    EXPECT_FALSE(fs::exists(directory_.path() / "load" / "BROKEN.so"));
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
    session.send_keys({"y"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

// cobc's context line comes before its error, and a message in a folder with a
// long name is longer than a row: the bar starts on the error, the whole
// message shows, and the remembered name comes back without "..".
TEST_F(DeskCics, F5StartsOnTheFirstErrorAndShowsLongMessagesWhole) {
    const fs::path folder = directory_.path() / "sources-of-the-team";
    fs::create_directory(folder);
    std::ofstream(folder / "PARAERR.cbl")
        << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. PARAERR.\n"
           "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
           "       01  WS-Y            PIC X(4).\n       PROCEDURE DIVISION.\n"
           "       MAIN-PARA.\n           MOVE AN-UNDEFINED-NAME-THAT-IS-LONG TO WS-Y\n"
           "           EXEC CICS RETURN END-EXEC.\n";
    TmuxSession session(options());
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();
    session.send_keys({"F5"});
    ASSERT_TRUE(session.wait_for_text("COMPILE ENTRY")) << session.screen();
    EXPECT_NE(session.screen().find("Enter=Compile"), std::string::npos) << session.screen();
    session.send_text("sources-of-the-team/../sources-of-the-team/PARAERR.cbl");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("2 messages", std::chrono::seconds(30))) << session.screen();
    const std::string list = session.screen();
    EXPECT_NE(list.find("sources-of-the-team/PARAERR.cbl: in paragraph 'MAIN-PARA':"), std::string::npos) << list;
    EXPECT_NE(list.find("sources-of-the-team/PARAERR.cbl:8: error: 'AN-UNDEFINED-NAME-THAT-IS-LONG'  \u2551\n"
                        "\u2551    is not defined"),
              std::string::npos)
        << list;
    // Enter on the bar where it starts opens the editor at the error.
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("==ERR>")) << session.screen();
    session.send_keys({"F3"});
    ASSERT_TRUE(session.wait_for_text("2 messages")) << session.screen();
    // So does Enter on the context line above it.
    session.send_keys({"Up", "Enter"});
    ASSERT_TRUE(session.wait_for_text("==ERR>")) << session.screen();
    session.send_keys({"F3"});
    ASSERT_TRUE(session.wait_for_text("2 messages")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Compile ended with 1 error")) << session.screen();
    session.send_keys({"F5"});
    ASSERT_TRUE(session.wait_for_text("File ===> sources-of-the-team/PARAERR.cbl_")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Compile cancelled")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
    session.send_keys({"y"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

}  // namespace
}  // namespace txdesk::cics
