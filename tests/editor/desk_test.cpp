// INVOKSPF, the real member of VORODUVA.LIB, under TXDESK on the virtual
// console: F2, the entry panel, the edit, and the message on the menu; the
// insert mode comes in through KeyboardToggles.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "editor_harness.h"
#include "txdesk_harness.h"

namespace txdesk::testing {
namespace {

namespace pc_key = platform::pc_key;

TEST(DeskF2, EditsInTheInsertModeOfTheDeskAndLeavesTheMessage) {
    TempDirectory scratch("txdesk-desk-spf");
    write_file(scratch.path() / "PROG.cbl", "       AB.\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    const std::string home = (scratch.path() / "home").string(), config = (scratch.path() / "config").string();
    const char* saved_home = std::getenv("HOME");
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::string old_home = saved_home ? saved_home : "", old_config = saved_config ? saved_config : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    TxdeskRun run({24, 79});
    run.real_members = {"CICSCNFG", "KWHELP", "INVOKSPF"};
    run.console.set_lock_state(platform::shift::insert);
    run.console.push_key(pc_key::function(2));
    run.console.push_text("PROG.cbl");
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(0).substr(0, 19), "EDIT       PROG.cbl");
        EXPECT_EQ(c.cursor_shape(), (platform::CursorShape{0, 7})) << "insert mode: the block cursor";
    });
    // Line 1's text, column 9: inserted before "B" (RESET first takes away the note on CAPS).
    run.console.push_key(pc_key::home);
    run.console.push_text("RESET");
    run.console.push_key(pc_key::enter);
    run.console.push_key(pc_key::home);
    run.console.push_key(pc_key::down);
    run.console.push_key(pc_key::down);
    for (int i = 13; i < 15; ++i) run.console.push_key(pc_key::right);
    run.console.push_text("X");
    run.console.push_key(pc_key::function(3));
    run.console.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.screen_utf8().find("MEMBER SAVED"), std::string::npos) << c.screen_utf8();
    });
    run.console.push_key(pc_key::escape);
    run.console.push_text("Y");
    run.run();

    EXPECT_EQ(read_file(scratch.path() / "PROG.cbl"), "       AXB.\n");
    // The file is remembered by its whole path, so another directory is offered the same file.
    EXPECT_EQ(read_file(scratch.path() / "config" / "txdesk" / "spf-last"),
              (std::filesystem::weakly_canonical(scratch.path()) / "PROG.cbl").string() + "\n");
    std::filesystem::current_path(previous);
    if (saved_home)
        ::setenv("HOME", old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
    if (saved_config)
        ::setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace txdesk::testing
