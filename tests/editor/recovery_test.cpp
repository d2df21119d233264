// The recovery journal: a session killed with SIGKILL after typing leaves
// its changes, which the next edit of the file offers to recover.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "editor_harness.h"
#include "journal.h"

namespace txdesk::editor {
namespace {

// Edits the file in a child process that is given the keys, then killed
// mid-session.
void killed_with_keys(const std::filesystem::path& file, const std::function<void(platform::VirtualConsole&)>& keys) {
    const pid_t child = ::fork();
    if (child == 0) {
        platform::VirtualConsole console;
        keys(console);
        console.push_check([](platform::VirtualConsole&) { ::raise(SIGKILL); });
        edit(console, {file, {}, false, false});
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// The commands, then "typed" over line 3 without Enter.
void killed_session(const std::filesystem::path& file, std::vector<std::string> commands = {"C one ONE ALL"}) {
    killed_with_keys(file, [&](platform::VirtualConsole& console) {
        for (const std::string& command : commands) {
            console.push_key(platform::pc_key::home);
            console.push_key(platform::pc_key::ctrl_end);
            console.push_text(command);
            console.push_key(platform::pc_key::enter);
        }
        console.push_key(platform::pc_key::home);
        for (int i = 0; i < 4; ++i) console.push_key(platform::pc_key::down);
        for (int i = 0; i < 6; ++i) console.push_key(platform::pc_key::left);
        console.push_text("typed");
    });
}

// I2 on line 1 and Enter, then `typed` on the first inserted line.
void killed_after_insert(const std::filesystem::path& file, std::string_view typed) {
    killed_with_keys(file, [&](platform::VirtualConsole& console) {
        console.push_key(platform::pc_key::home);
        for (int i = 0; i < 2; ++i) console.push_key(platform::pc_key::down);
        for (int i = 0; i < 13; ++i) console.push_key(platform::pc_key::left);
        console.push_text("i2");
        console.push_key(platform::pc_key::enter);
        console.push_text(typed);
    });
}

TEST(Recovery, ChangesTypedBeforeASigkillAreRecovered) {
    testing::EditorRun run("one\ntwo\nthree\n");
    killed_session(run.file());
    EXPECT_EQ(run.contents(), "one\ntwo\nthree\n") << "the file itself is untouched";
    ASSERT_TRUE(std::filesystem::exists(journal_path_for(run.file())));
    const std::string name = run.file().filename().string();
    run.check([name](platform::VirtualConsole& c) {
           // The file's name stays whole on the title row; the question stands below the command line.
           EXPECT_EQ(c.row_text(0).rfind("EDIT       " + name + " ", 0), 0u) << c.row_text(0);
           EXPECT_EQ(c.row_text(0).substr(74), "Y or N") << c.row_text(0);
           EXPECT_EQ(c.row_text(2).substr(0, 63), " Unsaved changes of an earlier edit found. Recover them? (Y/N) ")
               << c.row_text(2);
       })
        .type("y")
        .check([](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(0).find("CHANGES RECOVERED"), std::string::npos);
            EXPECT_EQ(c.row_text(3).substr(0, 54), "==MSG> Changes of an earlier edit were recovered from ");
        })
        .command("END");
    EXPECT_EQ(run.run().end, EditEnd::Saved);
    EXPECT_EQ(run.contents(), "ONE\ntwo\ntyped\n");
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(run.file()))) << "a saved file needs no journal";
}

TEST(Recovery, ChangesSinceASaveAndAcrossRecoveryOffAndOnAreRecovered) {
    testing::EditorRun run("one\ntwo\nthree\n");
    killed_session(run.file(), {"C one ONE", "SAVE", "C two TWO", "RECOVERY OFF", "C ONE '1'", "RECOVERY ON"});
    EXPECT_EQ(run.contents(), "ONE\ntwo\nthree\n") << "the saved state";
    run.type("y").command("END");
    EXPECT_EQ(run.run().end, EditEnd::Saved);
    EXPECT_EQ(run.contents(), "1\nTWO\ntyped\n");
}

TEST(Recovery, AJournalOfNoteLinesOnlyIsNotOffered) {
    testing::EditorRun run("one\ntwo\nthree\n");
    killed_session(run.file(), {"PROFILE"});
    // The script's typing over line 3 lands on a note line and changes nothing.
    run.check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).find("Recover"), std::string::npos); })
        .command("END");
    EXPECT_EQ(run.run().end, EditEnd::NotChanged);
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(run.file())));
}

TEST(Recovery, ALongSessionsJournalStartsAgainAndStillRecovers) {
    const std::string long_line(1'000'000, 'a');
    testing::EditorRun run(long_line + "\nx\ny\n");
    std::vector<std::string> commands(80, "C 'a' 'b'");
    commands.push_back("LEFT MAX");  // the changes moved the window to the right
    killed_session(run.file(), commands);
    // Eighty changes of a million-byte line: without starting again, 80 MB.
    EXPECT_LT(std::filesystem::file_size(journal_path_for(run.file())), std::uintmax_t{70} << 20);
    run.type("y").command("END");
    EXPECT_EQ(run.run().end, EditEnd::Saved);
    const std::string contents = run.contents();
    EXPECT_TRUE(contents == std::string(80, 'b') + long_line.substr(80) + "\nx\ntyped\n") << contents.substr(999'990);
}

TEST(Recovery, InsertedLinesComeBackAsTheyWereAndOnlyTypedOnesAreKept) {
    testing::EditorRun run("one\ntwo\n");
    killed_after_insert(run.file(), "new");
    run.type("y")
        .check([](platform::VirtualConsole& c) {
            EXPECT_EQ(testing::trimmed_row(c, 6), "000002 new");
            EXPECT_EQ(testing::trimmed_row(c, 7), "''''''") << "the untyped line, still inserted";
        })
        .command("END");
    EXPECT_EQ(run.run().end, EditEnd::Saved);
    EXPECT_EQ(run.contents(), "one\nnew\ntwo\n");

    // Lines inserted and never typed on are nothing to recover.
    testing::EditorRun untyped("one\ntwo\n");
    killed_after_insert(untyped.file(), "");
    untyped.check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).find("Recover"), std::string::npos); })
        .command("END");
    EXPECT_EQ(untyped.run().end, EditEnd::NotChanged);
    EXPECT_EQ(untyped.contents(), "one\ntwo\n");
}

TEST(Recovery, DeclinedChangesAreDropped) {
    testing::EditorRun run("one\n");
    killed_session(run.file());
    run.type("n").command("END");
    EXPECT_EQ(run.run().end, EditEnd::NotChanged);
    EXPECT_EQ(run.contents(), "one\n");
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(run.file())));
}

TEST(Recovery, AJournalOfAnotherVersionIsKeptAndNotReplayed) {
    testing::EditorRun run("one\n");
    killed_session(run.file());
    testing::write_file(run.file(), "changed elsewhere\n");
    const std::string journal = testing::read_file(journal_path_for(run.file()));
    run.check([](platform::VirtualConsole& c) { EXPECT_NE(c.row_text(0).find("RECOVERY OFF"), std::string::npos); })
        .command("C elsewhere here")
        .command("END");
    run.run();
    EXPECT_EQ(run.contents(), "changed here\n");
    EXPECT_EQ(testing::read_file(journal_path_for(run.file())), journal);
}

}  // namespace
}  // namespace txdesk::editor
