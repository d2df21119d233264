// build/bin/INSTALL in a real terminal (tmux), in a temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "facilities/keyed_file.h"
#include "installer/data_files.h"
#include "temp_directory.h"
#include "tmux_session.h"

namespace txdesk::installer {
namespace {

using txdesk::testing::TempDirectory;
using txdesk::testing::TmuxSession;

const std::string installer = std::string(TXDESK_BIN_DIR) + "/INSTALL";

std::vector<std::string> rows_of(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

std::string row(const TmuxSession& session, std::size_t index) {
    const auto rows = rows_of(session.screen());
    return index < rows.size() ? rows[index] : std::string();
}

std::string coloured_row(const TmuxSession& session, std::size_t index) {
    const auto rows = rows_of(session.screen_with_colours());
    return index < rows.size() ? rows[index] : std::string();
}

std::string repeat(const std::string& glyph, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += glyph;
    return s;
}

TmuxSession::Options options_in(const std::filesystem::path& directory, std::vector<std::string> arguments = {}) {
    TmuxSession::Options options;
    options.command = {installer};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.working_directory = directory;
    return options;
}

// The same command with its standard error going to `file`.
TmuxSession::Options with_errors_to(TmuxSession::Options options, const std::filesystem::path& file) {
    std::vector<std::string> command{"sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERRORS\""};
    command.insert(command.end(), options.command.begin(), options.command.end());
    options.command = command;
    options.environment["ERRORS"] = file.string();
    return options;
}

std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(InstallerInTerminal, DrawsTheOptionMenu) {
    TempDirectory directory;
    TmuxSession session(options_in(directory.path()));
    ASSERT_TRUE(session.wait_for_text("Install Maps Files")) << session.screen();
    EXPECT_EQ(row(session, 0), "╔" + repeat("═", 78) + "╗");
    EXPECT_EQ(row(session, 1), "║ Corlands Micro Focus Cobol CICS Command Level Development System             ║");
    EXPECT_EQ(row(session, 6), "║                 ┌" + repeat("─", 39) + "┐                    ║");
    EXPECT_EQ(row(session, 8), "║                 │        Install All Files              │                    ║");
    EXPECT_EQ(row(session, 11), "║                 │        Install Maps Files             │                    ║");
    EXPECT_EQ(row(session, 21), "╠" + repeat("═", 78) + "╣");
    EXPECT_EQ(row(session, 22), "║ F1=Help  ↑/↓=Up/Down Option  Home/End=Top/Bottom Option  Escape=Exit         ║");
    EXPECT_EQ(row(session, 23), "║ ◄─┘=Select Option                                                            ║");
    EXPECT_EQ(row(session, 24), "╚" + repeat("═", 78) + "╝");
    // The bar: black on grey from column 27 of the first option's row.
    EXPECT_NE(coloured_row(session, 8).find("47m"), std::string::npos) << coloured_row(session, 8);
    EXPECT_EQ(coloured_row(session, 9).find("47m"), std::string::npos) << coloured_row(session, 9);
    session.send_keys({"Escape"});
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(InstallerInTerminal, EnterInstallsAllFilesInTheCurrentDirectory) {
    TempDirectory directory;
    TmuxSession session(options_in(directory.path()));
    ASSERT_TRUE(session.wait_for_text("Install Maps Files")) << session.screen();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Installation completed successfully for Maps files")) << session.screen();
    EXPECT_EQ(row(session, 24).find("╚═Installation completed successfully for Maps files═"), 0u) << row(session, 24);
    session.send_keys({"Escape"});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.modes_after(), session.modes_before());

    const auto environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    for (const DataFileLayout& layout : data_files) {
        const std::filesystem::path data = directory.path() / std::string(layout.base_name);
        ASSERT_TRUE(std::filesystem::exists(data)) << data;
        facilities::keyed::KeyedFile file({data.string(), layout.record_length, layout.key_length}, environment);
        ASSERT_TRUE(file.open(facilities::keyed::OpenMode::input).ok()) << data;
        std::vector<std::vector<std::uint8_t>> records;
        std::vector<std::uint8_t> record(layout.record_length);
        while (file.read_next(record).ok()) records.push_back(record);
        EXPECT_EQ(records, initial_records(layout.file)) << layout.base_name;
    }
}

TEST(InstallerInTerminal, EscapeLeavesTheMenuWithoutTheBar) {
    TempDirectory directory;
    TmuxSession session(options_in(directory.path()));
    ASSERT_TRUE(session.wait_for_text("Install Maps Files")) << session.screen();
    session.send_keys({"Down"});
    session.send_keys({"Escape"});
    ASSERT_EQ(session.wait_for_exit(), 0);
    // The picture stays; the terminal may have scrolled it up to make room below it.
    const auto rows = rows_of(session.screen());
    const auto first = std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
        return r.find("Install All Files") != std::string::npos;
    });
    ASSERT_NE(first, rows.end()) << session.screen();
    const std::size_t option_1 = static_cast<std::size_t>(first - rows.begin());
    EXPECT_EQ(rows[option_1 + 1], "║                 │        Install PCT File               │                    ║");
    ASSERT_GT(rows.size(), option_1 + 16);
    EXPECT_EQ(rows[option_1 + 16], "╚" + repeat("═", 78) + "╝");
    for (std::size_t r = option_1; r < option_1 + 4; ++r)
        EXPECT_EQ(coloured_row(session, r).find("47m"), std::string::npos) << coloured_row(session, r);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(InstallerInTerminal, AFailedInstallEndsWithStatusOneAndSaysWhyOnStandardError) {
    TempDirectory directory, scratch;
    const auto errors = scratch.path() / "errors";
    TmuxSession session(with_errors_to(options_in(directory.path(), {"NOSUCH"}), errors));
    ASSERT_TRUE(session.wait_for_text("Install Maps Files")) << session.screen();
    session.send_keys({"Enter"});
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_NE(session.screen().find("Installation unsuccessful, check setup and try again"), std::string::npos)
        << session.screen();
    EXPECT_EQ(session.modes_after(), session.modes_before());
    EXPECT_EQ(text_of(errors),
              "INSTALL: cannot create NOSUCH\\KWTSTPCT.DAT (NOSUCH/KWTSTPCT.DAT): open for output "
              "gave status 30 (permanent error): the directory NOSUCH does not exist (relative to "
              "the current directory " +
                  directory.path().string() + ")\n");
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// On fewer than 24 rows the screen cannot show the size message: both
// programs give it on standard error too, once the terminal is restored, and
// end with status 1.
TEST(ProgramsInTerminal, AScreenOfTooFewRowsIsAFailureSaidOnStandardError) {
    for (const std::string program : {"INSTALL", "TXDESK"}) {
        TempDirectory directory, scratch;
        const auto errors = scratch.path() / "errors";
        TmuxSession::Options options = options_in(directory.path());
        options.command = {std::string(TXDESK_BIN_DIR) + "/" + program};
        options.rows = 20;
        options.environment["XDG_CONFIG_HOME"] = scratch.path().string();
        TmuxSession session(with_errors_to(options, errors));
        EXPECT_EQ(session.wait_for_exit(), 1) << program << ": " << session.screen();
        EXPECT_EQ(text_of(errors),
                  program + ": Screen must be 24x80 or 25x80; this screen has 20 rows of 80 columns\n");
        EXPECT_EQ(session.modes_after(), session.modes_before()) << program;
        EXPECT_TRUE(std::filesystem::is_empty(directory.path())) << program;
    }
}

TEST(InstallerInTerminal, HelpAndVersionPrintAndTouchNothing) {
    TempDirectory directory;
    TmuxSession help(options_in(directory.path(), {"--help"}));
    EXPECT_EQ(help.wait_for_exit(), 0);
    EXPECT_NE(help.screen().find("Usage: INSTALL [DIRECTORY]"), std::string::npos) << help.screen();
    TmuxSession version(options_in(directory.path(), {"--version"}));
    EXPECT_EQ(version.wait_for_exit(), 0);
    EXPECT_NE(version.screen().find("INSTALL (TX-DESK)"), std::string::npos) << version.screen();
    // A directory that the installer would not get whole is refused before the menu.
    TmuxSession blank(options_in(directory.path(), {"My Files"}));
    EXPECT_EQ(blank.wait_for_exit(), 2);
    EXPECT_NE(blank.screen().find("INSTALL: the directory \"My Files\" has a blank in it"), std::string::npos)
        << blank.screen();
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// A library file cut short: the report and status 1, never a bus error.
TEST(ProgramsInTerminal, ACutLibraryFileEndsTxdeskWithTheReport) {
    TempDirectory directory, library, scratch;
    {
        std::ifstream whole(std::string(TXDESK_BIN_DIR) + "/VORODUVA.LIB", std::ios::binary);
        std::vector<char> bytes(20000);
        whole.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(library.path() / "VORODUVA.LIB", std::ios::binary).write(bytes.data(), whole.gcount());
    }
    const auto errors = scratch.path() / "errors";
    TmuxSession::Options options = options_in(directory.path());
    options.command = {std::string(TXDESK_BIN_DIR) + "/TXDESK"};
    options.environment["TXDESK_PATH"] = library.path().string();
    options.environment["XDG_CONFIG_HOME"] = scratch.path().string();
    TmuxSession session(with_errors_to(options, errors));
    EXPECT_EQ(session.wait_for_exit(), 1) << session.screen();
    EXPECT_EQ(text_of(errors).find("TX-DESK: error 902 (failure to load library file): VORODUVA.LIB, from TXDESK at "),
              0u)
        << text_of(errors);
    EXPECT_EQ(session.modes_after(), session.modes_before());
}

TEST(InstallerInTerminal, ADriveLetterGoesThroughItsEnvironmentVariable) {
    TempDirectory directory, drive;
    TmuxSession::Options options = options_in(directory.path(), {"D"});
    options.environment["TXDESK_DRIVE_D"] = drive.path().string();
    TmuxSession session(options);
    ASSERT_TRUE(session.wait_for_text("Install Maps Files")) << session.screen();
    session.send_keys({"Down"});
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Installation completed successfully for PCT file")) << session.screen();
    session.send_keys({"Escape"});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_TRUE(std::filesystem::exists(drive.path() / "KWTSTPCT.DAT"));
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

}  // namespace
}  // namespace txdesk::installer
