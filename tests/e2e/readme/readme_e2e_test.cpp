// The README's first CICS program, read from the README: its map and program
// files and its commands, run in a fresh region directory as written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_directory.h"
#include "tmux_session.h"

namespace txdesk {
namespace {

namespace fs = std::filesystem;
using txdesk::testing::TempDirectory;
using txdesk::testing::TmuxSession;

std::vector<std::string> readme_lines() {
    std::ifstream in(TXDESK_README);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The indented block after the line that names `file` and ends in ":", its
// four-blank indent taken off.
std::string block_after(const std::vector<std::string>& lines, const std::string& file) {
    const std::string name = "`" + file + "`";
    std::size_t i = 0;
    while (i < lines.size() && !(lines[i].find(name) != std::string::npos && lines[i].ends_with(":"))) ++i;
    std::string text;
    for (++i; i < lines.size() && lines[i].empty(); ++i) {
    }
    for (; i < lines.size() && (lines[i].empty() || lines[i].starts_with("    ")); ++i)
        text += (lines[i].empty() ? std::string() : lines[i].substr(4)) + "\n";
    while (text.ends_with("\n\n")) text.pop_back();
    return text;
}

// The README's indented command lines of the section, in order.
std::vector<std::string> commands_of(const std::vector<std::string>& lines, const std::string& section) {
    std::vector<std::string> commands;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.starts_with("## ")) inside = line == "## " + section;
        if (inside &&
            (line.starts_with("    TXCICS ") || line.starts_with("    printf ") || line.starts_with("    echo ")))
            commands.push_back(line.substr(4));
    }
    return commands;
}

TEST(ReadmeFirstCicsProgram, InstallsCompilesAndRunsAsWritten) {
    const auto lines = readme_lines();
    ASSERT_FALSE(lines.empty()) << TXDESK_README;
    TempDirectory region("readme");
    const std::string map = block_after(lines, "INQSET.bms");
    const std::string program = block_after(lines, "INQPGM.cbl");
    ASSERT_NE(map.find("DFHMSD TYPE=FINAL"), std::string::npos) << map;
    ASSERT_NE(program.find("PROGRAM-ID. INQPGM."), std::string::npos) << program;
    std::ofstream(region.path() / "INQSET.bms") << map;
    std::ofstream(region.path() / "INQPGM.cbl") << program;

    {
        TmuxSession::Options install;
        install.command = {std::string(TXDESK_BIN_DIR) + "/INSTALL", "."};
        install.working_directory = region.path();
        TmuxSession session(install);
        ASSERT_TRUE(session.wait_for_text("Install All Files")) << session.screen();
        session.send_keys({"Enter"});
        ASSERT_TRUE(session.wait_for_text("Installation completed successfully")) << session.screen();
        session.send_keys({"Escape"});
        ASSERT_EQ(session.wait_for_exit(), 0) << session.screen();
    }

    const auto commands = commands_of(lines, "A first CICS program");
    ASSERT_EQ(commands.size(), 5u);
    ASSERT_EQ(commands.back(), "TXCICS run");
    const std::string path = std::string(TXDESK_BIN_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        std::ofstream(region.path() / "command.sh") << commands[i] << "\n";
        const std::string shell = "cd '" + region.path().string() + "' && PATH='" + path +
                                  "' TXDESK_CICS_DIR= sh command.sh >command.out 2>&1";
        EXPECT_EQ(std::system(shell.c_str()), 0) << commands[i] << "\n"
                                                 << std::ifstream(region.path() / "command.out").rdbuf();
    }
    ASSERT_TRUE(fs::exists(region.path() / "load" / "INQPGM.so"));

    TmuxSession::Options run;
    run.command = {std::string(TXDESK_BIN_DIR) + "/TXCICS", "run"};
    run.working_directory = region.path();
    run.environment["TXDESK_CICS_DIR"] = region.path().string();
    TmuxSession session(run);
    ASSERT_TRUE(session.wait_for_text("Ctrl+X")) << session.screen();
    session.send_text("INQ1");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("CUSTOMER INQUIRY")) << session.screen();
    session.send_text("C000000002");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("MARY JONES")) << session.screen();
    EXPECT_NE(session.screen().find("FOUND, INQUIRY 0001"), std::string::npos) << session.screen();
    session.send_keys({"Home", "C-End"});
    session.send_text("C000000009");
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("CUSTOMER NOT FOUND")) << session.screen();
    session.send_keys({"Escape"});
    for (int i = 0; i < 200 && session.screen().find("CUSTOMER INQUIRY") != std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(session.screen().find("CUSTOMER INQUIRY"), std::string::npos) << session.screen();
    session.send_keys({"C-x"});
    EXPECT_EQ(session.wait_for_exit(), 0) << session.screen();
}

}  // namespace
}  // namespace txdesk
