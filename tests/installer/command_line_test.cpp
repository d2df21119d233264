// INSTALL's own words on its command line: usage, version, "--", and the
// directory arguments that would name another directory.
#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace txdesk::installer {
namespace {

using Action = CommandLineRequest::Action;

CommandLineRequest read(const std::vector<std::string>& words) {
    std::vector<const char*> arguments;
    for (const std::string& word : words) arguments.push_back(word.c_str());
    return read_command_line(arguments);
}

TEST(InstallCommandLine, OptionsAreReadBeforeAnyDirectory) {
    struct Case {
        std::vector<std::string> words;
        Action action;
        std::vector<std::string> arguments;  // for install
    };
    const Case cases[] = {
        {{}, Action::install, {}},
        {{"C:\\CICS"}, Action::install, {"C:\\CICS"}},
        {{"/home/me/cics", "later", "words"}, Action::install, {"/home/me/cics", "later", "words"}},
        {{"--help"}, Action::show_usage, {}},
        {{"-h", "C:"}, Action::show_usage, {}},
        {{"--version"}, Action::show_version, {}},
        {{"-V"}, Action::show_version, {}},
        // "--" ends the options: what follows is the directory, even "--help".
        {{"--", "--help"}, Action::install, {"--help"}},
        {{"--", "-dir"}, Action::install, {"-dir"}},
        {{"--"}, Action::install, {}},
        // An option only counts as the first word.
        {{"C:", "--help"}, Action::install, {"C:", "--help"}},
        {{"--helpme"}, Action::refuse, {}},
        {{"-x"}, Action::refuse, {}},
    };
    for (const Case& c : cases) {
        const CommandLineRequest request = read(c.words);
        const std::string shown = c.words.empty() ? "(none)" : c.words.front();
        EXPECT_EQ(request.action, c.action) << shown;
        EXPECT_EQ(request.arguments, c.arguments) << shown;
    }
    EXPECT_TRUE(read({"--help"}).text.starts_with("Usage: INSTALL [DIRECTORY]\n"));
    EXPECT_TRUE(read({"--version"}).text.starts_with("INSTALL "));
    EXPECT_EQ(read({"--bad"}).text.find("INSTALL: unknown option --bad"), 0u) << read({"--bad"}).text;
}

// The command line holds 128 characters; a directory it would cut, or one
// with a blank in it, would name another directory: both are refused.
TEST(InstallCommandLine, ADirectoryThatWouldNotArriveWholeIsRefused) {
    const std::string at_limit(128, 'D');
    EXPECT_EQ(read({at_limit}).action, Action::install);
    EXPECT_EQ(read({at_limit, "second"}).action, Action::install);
    EXPECT_EQ(read({std::string(20, ' ') + std::string(108, 'D')}).action, Action::install);

    const CommandLineRequest long_word = read({at_limit + "D"});
    EXPECT_EQ(long_word.action, Action::refuse);
    EXPECT_EQ(long_word.text.find("INSTALL: the directory " + at_limit + "D is 129 characters long"), 0u)
        << long_word.text;
    EXPECT_EQ(read({std::string(21, ' ') + std::string(108, 'D')}).action, Action::refuse);

    const CommandLineRequest blank_inside = read({"/home/me/My Files"});
    EXPECT_EQ(blank_inside.action, Action::refuse);
    EXPECT_EQ(blank_inside.text.find("INSTALL: the directory \"/home/me/My Files\" has a blank in it"), 0u)
        << blank_inside.text;
    // Blanks around a word are not inside it.
    EXPECT_EQ(read({"  C:\\CICS  "}).action, Action::install);
    EXPECT_EQ(read({"", "   ", "C:\\CICS"}).action, Action::install);
}

}  // namespace
}  // namespace txdesk::installer
