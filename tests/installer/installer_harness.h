// Runs INSTALL whole against the virtual console, with its files in a
// private temporary directory that stands for DOS drive X:.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "facilities/keyed_file.h"
#include "installer/data_files.h"
#include "platform/virtual_console.h"
#include "temp_directory.h"

namespace txdesk::installer::testing {

using Record = std::vector<std::uint8_t>;

// A fresh directory, removed with everything in it at the end. Its name is
// short, so that a directory argument built on it stays well inside the
// 128-character command line.
class TempDirectory : public txdesk::testing::TempDirectory {
public:
    TempDirectory() : txdesk::testing::TempDirectory("kwi") {}
};

// TXDESK_DRIVE_X names `drive_x`; nothing else is set.
facilities::keyed::Environment drive_x_environment(const std::filesystem::path& drive_x);

struct RunResult {
    int exit_status = -1;
    std::string report;  // what the run leaves for standard error: its own line or a call failure's report
};

// Runs INSTALL with `command_line` until its key script ends the run.
RunResult run_installer(platform::Console& console, const std::string& command_line,
                        const std::filesystem::path& drive_x);

// A virtual console that also keeps every new text the last row shows from
// column 3 on (the message line), so that messages replaced during one key's
// work can be counted.
class MessageRecorder final : public platform::Console {
public:
    explicit MessageRecorder(platform::VirtualConsole& screen) : screen_(screen) {}
    const std::vector<std::string>& messages() const { return messages_; }

    platform::ScreenSize screen_size() const override { return screen_.screen_size(); }
    void write_cells(platform::Position at, std::span<const platform::Cell> cells) override {
        screen_.write_cells(at, cells);
        note();
    }
    void write_characters(platform::Position at, std::span<const std::uint8_t> characters) override {
        screen_.write_characters(at, characters);
        note();
    }
    void write_attributes(platform::Position at, std::span<const std::uint8_t> attributes) override {
        screen_.write_attributes(at, attributes);
    }
    void write_blanks(platform::Position at, std::size_t count) override {
        screen_.write_blanks(at, count);
        note();
    }
    void read_cells(platform::Position at, std::span<platform::Cell> cells) const override {
        screen_.read_cells(at, cells);
    }
    void set_cursor(platform::Position at) override { screen_.set_cursor(at); }
    platform::Position cursor() const override { return screen_.cursor(); }
    void set_cursor_shape(platform::CursorShape shape) override { screen_.set_cursor_shape(shape); }
    platform::CursorShapes cursor_shapes() const override { return screen_.cursor_shapes(); }
    void write_character_at_cursor(std::uint8_t character) override {
        screen_.write_character_at_cursor(character);
        note();
    }
    std::uint8_t read_key_byte() override { return screen_.read_key_byte(); }
    bool key_waiting() override { return screen_.key_waiting(); }
    std::uint8_t shift_state() override { return screen_.shift_state(); }
    void beep() override { screen_.beep(); }
    void flush() override { screen_.flush(); }
    void suspend() override { screen_.suspend(); }
    void resume() override { screen_.resume(); }

private:
    void note() {
        const std::string line = screen_.row_text(screen_.screen_size().last_row).substr(2, 60);
        if (messages_.empty() || messages_.back() != line) messages_.push_back(line);
    }
    platform::VirtualConsole& screen_;
    std::vector<std::string> messages_;
};

// The records of a keyed file on drive X:, read from its start through the
// facility; fails the test if the file cannot be opened.
std::vector<Record> read_records(const std::filesystem::path& drive_x, DataFile file);
// Creates a file on drive X: holding exactly `records`.
void write_records(const std::filesystem::path& drive_x, DataFile file, const std::vector<Record>& records);
// A record of a file's length: the text, then blanks.
Record record_of(DataFile file, std::string_view text);

// Every file under a directory with its bytes, to show that nothing changed.
std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& directory);

// Row `row` (from 0) of the screen as code page 437 bytes, from column `column` (from 0), `count` cells.
std::string screen_text(const platform::VirtualConsole& console, int row, int column, int count);
// The row (from 0) whose cell at column 27 (from 1) has the highlight bar's attribute, or -1.
int highlighted_row(const platform::VirtualConsole& console);
// How many rows carry the bar.
int bar_rows(const platform::VirtualConsole& console);

inline constexpr std::string_view success_prefix = "Installation completed successfully for ";
inline constexpr std::string_view failure_text = "Installation unsuccessful, check setup and try again";

}  // namespace txdesk::installer::testing
