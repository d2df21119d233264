/*
 * Runs INSTALL in-process against a given console, and prepares and inspects the data files and
 * screen cells that its tests compare. The run and the keyed-file helpers get their drive X: from
 * the same environment function, so records written before a run are where INSTALL looks for them,
 * and its output can be read back afterwards. Record length and key length come from the layout
 * table, not from the tests. The screen helpers only read the console and count rows and columns
 * from 0.
 */
#include "installer_harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "facilities/program_main.h"
#include "installer/install.h"
#include "screen/kwscreen_program.h"

namespace txdesk::installer::testing {

namespace keyed = facilities::keyed;

keyed::Environment drive_x_environment(const std::filesystem::path& drive_x) {
    // The path is captured by value because the returned function outlives the reference passed
    // in.
    return [drive_x](std::string_view name) -> std::optional<std::string> {
        if (name == "TXDESK_DRIVE_X") return drive_x.string();
        return std::nullopt;
    };
}

RunResult run_installer(platform::Console& console, const std::string& command_line,
                        const std::filesystem::path& drive_x) {
    std::ostringstream report;
    facilities::CallSettings settings;
    settings.command_line = command_line;
    const int status = facilities::run_program(
        console, settings, install_program_name, install_program_factory({drive_x_environment(drive_x)}),
        [](facilities::CallFacility& calls) { calls.register_builtin("KWSCREEN", screen::make_kwscreen_program); },
        report);
    return {status, report.str()};
}

namespace {

std::string dos_name_of(DataFile file) { return "X:" + std::string(layout_of(file).base_name); }

}  // namespace

std::vector<Record> read_records(const std::filesystem::path& drive_x, DataFile file) {
    const DataFileLayout& layout = layout_of(file);
    keyed::KeyedFile keyed_file({dos_name_of(file), layout.record_length, layout.key_length},
                                drive_x_environment(drive_x));
    std::vector<Record> records;
    const keyed::FileStatus opened = keyed_file.open(keyed::OpenMode::input);
    EXPECT_TRUE(opened.ok()) << layout.base_name << " open input gave " << opened.text();
    // EXPECT_TRUE does not leave the function, so a failed open needs its own return; the caller
    // then gets an empty list, as for an empty file, but the test has already failed.
    if (!opened.ok()) return records;
    for (;;) {
        // Filled with 0xEE so that bytes a read left unset would not pass for blanks or zeros.
        Record record(layout.record_length, 0xEE);
        const keyed::FileStatus read = keyed_file.read_next(record);
        if (!read.ok()) {
            // Any status that is not ok ends the loop, but only end of file does so without
            // failing the test.
            EXPECT_EQ(read, keyed::status::end_of_file) << layout.base_name << " read next gave " << read.text();
            break;
        }
        records.push_back(record);
    }
    keyed_file.close();
    return records;
}

void write_records(const std::filesystem::path& drive_x, DataFile file, const std::vector<Record>& records) {
    const DataFileLayout& layout = layout_of(file);
    keyed::KeyedFile keyed_file({dos_name_of(file), layout.record_length, layout.key_length},
                                drive_x_environment(drive_x));
    // A failed ASSERT returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(keyed_file.open(keyed::OpenMode::output).ok());
    for (const Record& record : records) ASSERT_TRUE(keyed_file.write(record).ok());
    ASSERT_TRUE(keyed_file.close().ok());
}

Record record_of(DataFile file, std::string_view text) {
    Record record(layout_of(file).record_length, ' ');
    // Text longer than the record is cut at the record length.
    std::copy_n(text.begin(), std::min(text.size(), record.size()), record.begin());
    return record;
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& directory) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        std::string bytes;
        // A directory is listed with empty bytes, so even a new empty one changes the snapshot.
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            bytes = buffer.str();
        }
        files.emplace_back(std::filesystem::relative(entry.path(), directory).string(), bytes);
    }
    // Directory iteration has no fixed order; sorting lets two snapshots be compared with ==.
    std::sort(files.begin(), files.end());
    return files;
}

std::string screen_text(const platform::VirtualConsole& console, int row, int column, int count) {
    return console.row_text(row).substr(static_cast<std::size_t>(column), static_cast<std::size_t>(count));
}

// Tests one cell per row and gives the topmost match. Option 1's bar starts at screen position
// 667, counted from 1: 666 = 8 * 80 + 26, hence row 8, column 26.
int highlighted_row(const platform::VirtualConsole& console) {
    for (int row = 0; row < console.screen_size().rows(); ++row)
        if (console.cell(row, 26).attribute == 0x70) return row;
    return -1;
}

int bar_rows(const platform::VirtualConsole& console) {
    int rows = 0;
    for (int row = 0; row < console.screen_size().rows(); ++row) {
        bool whole_bar = true;
        // Columns 26 to 49 are the bar's 24 cells; a partly painted row is not counted.
        for (int column = 26; column < 50; ++column)
            whole_bar = whole_bar && console.cell(row, column).attribute == 0x70;
        rows += whole_bar ? 1 : 0;
    }
    return rows;
}

}  // namespace txdesk::installer::testing
