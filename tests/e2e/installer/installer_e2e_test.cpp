// build/bin/INSTALL in a real terminal (tmux), in a temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

TEST(InstallerInTerminal, AFailedInstallEndsWithStatusOne) {
    TempDirectory directory;
    TmuxSession session(options_in(directory.path(), {"NOSUCH"}));
    ASSERT_TRUE(session.wait_for_text("Install Maps Files")) << session.screen();
    session.send_keys({"Enter"});
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_NE(session.screen().find("Installation unsuccessful, check setup and try again"), std::string::npos)
        << session.screen();
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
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
