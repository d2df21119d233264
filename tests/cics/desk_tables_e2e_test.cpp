// F9 and F3 in build/bin/TXDESK (tmux): a transaction added with the real
// keys runs in the region at once, and a program checks clean.
#include <gtest/gtest.h>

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

TEST(DeskTables, ATransactionAddedWithF9RunsWithF6AndItsProgramChecksCleanWithF3) {
    TempDirectory directory("desktb");
    write_pct(directory.path(), {{"CERR", "CICSCERR"}});
    write_fct(directory.path(), {"CUST    0020000105P        "});
    fs::create_directory_symlink(CICS_TEST_LOAD, directory.path() / "load");
    fs::copy_file(fs::path(CICS_TEST_PROGRAMS) / "CONVERSE.cbl", directory.path() / "CONVERSE.cbl");

    TmuxSession::Options options;
    options.command = {std::string(TXDESK_BIN_DIR) + "/TXDESK"};
    options.working_directory = directory.path();
    options.environment = {{"HOME", directory.path().string()},
                           {"XDG_CONFIG_HOME", (directory.path() / "config").string()},
                           {"TXDESK_PATH", ""},
                           {"TXDESK_CICS_DIR", directory.path().string()}};
    TmuxSession session(options);
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();

    session.send_keys({"F9"});
    ASSERT_TRUE(session.wait_for_text("CERR     CICSCERR")) << session.screen();
    session.send_keys({"F2"});
    ASSERT_TRUE(session.wait_for_text("Add a transaction (PCT)")) << session.screen();
    session.send_text("conv");  // the transaction the program RETURNs to
    session.send_keys({"Tab"});
    session.send_text("converse");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("CONV     CONVERSE")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("CICS parameters: 1 change saved")) << session.screen();

    session.send_keys({"F6"});
    ASSERT_TRUE(session.wait_for_text("Ctrl+X=End region")) << session.screen();
    session.send_text("CONV");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("COUNT 001")) << session.screen();
    session.send_keys({"C-x"});
    // The region's end gives the menu back at once, with its summary.
    ASSERT_TRUE(session.wait_for_text("CICS region ended")) << session.screen();
    ASSERT_TRUE(session.wait_for_text("F10=Define paths")) << session.screen();

    session.send_keys({"F3"});
    ASSERT_TRUE(session.wait_for_text("File ===>")) << session.screen();
    session.send_text("CONVERSE.cbl");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Check ended: no errors", std::chrono::seconds(30))) << session.screen();

    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_for_text("Exit TX-DESK? Y or N?")) << session.screen();
    session.send_keys({"y"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

}  // namespace
}  // namespace txdesk::cics
