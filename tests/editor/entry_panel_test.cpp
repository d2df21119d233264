// The entry panel: the remembered name offered, the COBOL sources listed on
// an empty answer and chosen by number, a bad name refused with its reason,
// Esc.
#include <gtest/gtest.h>

#include "editor_harness.h"

namespace txdesk::editor {
namespace {

namespace pc_key = platform::pc_key;

class EntryPanel : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(directory_.path() / "B.cbl", "       PROCEDURE DIVISION.\n");
        testing::write_file(directory_.path() / "a.cpy", "       01 X PIC X.\n");
        testing::write_file(directory_.path() / "FIXED", "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n");
        testing::write_file(directory_.path() / "notes.txt", "just text\n");
        std::filesystem::create_directory(directory_.path() / "sub");
    }
    testing::TempDirectory directory_{"txdesk-panel"};
    platform::VirtualConsole console_;
};

TEST_F(EntryPanel, AnEmptyAnswerListsTheCobolSourcesAndANumberPicksOne) {
    console_.push_key(pc_key::home);
    console_.push_key(pc_key::ctrl_end);  // clears the offered name
    console_.push_key(pc_key::enter);
    console_.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(testing::trimmed_row(c, 8), "1 B.cbl");
        EXPECT_EQ(testing::trimmed_row(c, 9), "2 FIXED");
        EXPECT_EQ(testing::trimmed_row(c, 10), "3 a.cpy");
        EXPECT_EQ(testing::trimmed_row(c, 11), "");
    });
    console_.push_text("9");
    console_.push_key(pc_key::enter);
    console_.push_check(
        [](platform::VirtualConsole& c) { EXPECT_NE(c.row_text(0).find("No such number"), std::string::npos); });
    console_.push_key(pc_key::backspace);
    console_.push_text("2");
    console_.push_key(pc_key::enter);
    const auto chosen = choose_file(console_, directory_.path(), "old.cbl");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, directory_.path() / "FIXED");
}

TEST_F(EntryPanel, TheRememberedNameIsOfferedAndNamesKeepTheirCase) {
    console_.push_check(
        [](platform::VirtualConsole& c) { EXPECT_EQ(testing::trimmed_row(c, 2).substr(0, 16), "File ===> B.cbl_"); });
    console_.push_key(pc_key::enter);
    EXPECT_EQ(choose_file(console_, directory_.path(), "B.cbl"), directory_.path() / "B.cbl");

    platform::VirtualConsole again;
    again.push_text("sub");
    again.push_key(pc_key::enter);
    again.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("is a directory"), std::string::npos) << c.row_text(0);
    });
    again.push_key(pc_key::escape);
    EXPECT_FALSE(choose_file(again, directory_.path(), ""));
    EXPECT_GE(again.beeps(), 1);

    // F3, the editor's END, leaves the panel as Esc does, and says so.
    platform::VirtualConsole ended;
    ended.push_check(
        [](platform::VirtualConsole& c) { EXPECT_EQ(testing::trimmed_row(c, 5), "Enter=Edit  F3/Esc=Return"); });
    ended.push_key(pc_key::function(3));
    EXPECT_FALSE(choose_file(ended, directory_.path(), "B.cbl"));
    EXPECT_EQ(ended.beeps(), 0);
}

}  // namespace
}  // namespace txdesk::editor
