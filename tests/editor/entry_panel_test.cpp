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

// The name offered is replaced by a character typed first and edited after
// a cursor key; a program to check or compile must be there, and the list of
// programs leaves the copybook out (and a mapset's source, but for a compile).
TEST_F(EntryPanel, TheOfferedNameIsReplacedByTypingAndAProgramMustBeThere) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> keys;  // after the offered name "B.cbl"
        FileUse use;
        const char* chosen;
    };
    const std::vector<std::uint8_t> end = pc_key::end;
    const auto typed = [](std::string_view text) {
        std::vector<std::vector<std::uint8_t>> keys;
        for (const char c : text) keys.push_back({static_cast<std::uint8_t>(c)});
        return keys;
    };
    const auto then = [](std::vector<std::vector<std::uint8_t>> a, const std::vector<std::vector<std::uint8_t>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"typed over", typed("FIXED"), FileUse::edit, "FIXED"},
        {"edited after End", then({end, pc_key::backspace, pc_key::backspace, pc_key::backspace}, typed("cpy")),
         FileUse::edit, "B.cpy"},
        {"a new file to edit", typed("NEW.cbl"), FileUse::edit, "NEW.cbl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::VirtualConsole console;
        for (const auto& key : c.keys) console.push_key(key);
        console.push_key(pc_key::enter);
        EXPECT_EQ(choose_file(console, directory_.path(), "B.cbl", "EDIT ENTRY", "Edit", c.use),
                  directory_.path() / c.chosen);
    }

    platform::VirtualConsole console;
    console.push_text("NEW.cbl");
    console.push_key(pc_key::enter);
    console.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("NEW.cbl: no such file"), std::string::npos) << c.row_text(0);
    });
    console.push_key(pc_key::home);
    console.push_key(pc_key::ctrl_end);
    console.push_key(pc_key::enter);
    console.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(testing::trimmed_row(c, 8), "1 B.cbl");
        EXPECT_EQ(testing::trimmed_row(c, 9), "2 FIXED");
        EXPECT_EQ(testing::trimmed_row(c, 10), "");
    });
    console.push_text("1");
    console.push_key(pc_key::enter);
    EXPECT_EQ(choose_file(console, directory_.path(), "B.cbl", "CHECK ENTRY", "Check", FileUse::check),
              directory_.path() / "B.cbl");
    EXPECT_EQ(console.beeps(), 1);

    testing::write_file(directory_.path() / "MAPS.bms", "MAPS     DFHMSD TYPE=&SYSPARM\n");
    for (const FileUse use : {FileUse::check, FileUse::compile}) {
        platform::VirtualConsole listed;
        listed.push_key(pc_key::enter);
        listed.push_check([use](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 10), use == FileUse::compile ? "3 MAPS.bms" : "");
        });
        listed.push_key(pc_key::escape);
        EXPECT_FALSE(choose_file(listed, directory_.path(), "", "ENTRY", "Go", use));
    }
}

}  // namespace
}  // namespace txdesk::editor
