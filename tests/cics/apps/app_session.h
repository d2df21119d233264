// A region set up for one application compiled at build time (its load
// modules linked in, its PCT and FCT written, its mapset assembled for the
// region), and the script of keys and checks a test drives it with.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cics/bms.h"
#include "cics/region_loop.h"
#include "facilities/keyed_file.h"
#include "platform/virtual_console.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics::test_app {

inline std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct AppRegion {
    const char* name;    // the temporary directory's name
    const char* load;    // the directory of the compiled programs
    std::string mapset;  // the .bms source assembled into the region
    std::vector<std::pair<std::string, std::string>> transactions;
    std::vector<std::string> datasets;  // FCT records
};

class AppSession : public ::testing::Test {
protected:
    explicit AppSession(const AppRegion& app) : directory_(app.name) {
        namespace fs = std::filesystem;
        fs::create_directory_symlink(app.load, directory_.path() / "load");
        test_region::write_pct(directory_.path(), app.transactions);
        test_region::write_fct(directory_.path(), app.datasets);
        const std::string region = directory_.path().string();
        const facilities::keyed::Environment environment = [&](std::string_view name) -> std::optional<std::string> {
            if (name == "TXDESK_CICS_DIR") return region;
            return std::nullopt;
        };
        std::ostringstream messages;
        const std::vector<std::string> arguments{app.mapset, "--copybook", region};
        EXPECT_EQ(bms::run_assemble(arguments, messages, environment), 0) << messages.str();
    }

    void type(const std::string& text) { console_.push_text(text); }
    void key(const platform::pc_key::Bytes& bytes, int times = 1) {
        for (int i = 0; i < times; ++i) console_.push_key(bytes);
    }
    void enter() { key(platform::pc_key::enter); }
    void pf(int n) { key(platform::pc_key::function(n)); }
    void start(const std::string& transid) {
        type(transid);
        enter();
    }

    // What varies from run to run on the screen (a clock) is checked and
    // written over before any check of a row.
    void mask_screen_with(std::function<void(platform::VirtualConsole&)> mask) { mask_ = std::move(mask); }

    void expect_row(int row, const std::string& text) {
        console_.push_check([this, row, text](platform::VirtualConsole& c) {
            if (mask_) mask_(c);
            EXPECT_EQ(trimmed(c.row_text(row)), text) << "row " << row;
        });
    }
    void expect_cursor(int row, int column) {
        console_.push_check([row, column](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cursor().row, row);
            EXPECT_EQ(c.cursor().column, column);
        });
    }
    // The PC attribute of a cell (a field's first data position, say).
    void expect_attribute(int row, int column, std::uint8_t attribute) {
        console_.push_check([row, column, attribute](platform::VirtualConsole& c) {
            EXPECT_EQ(c.cell(row, column).attribute, attribute) << "row " << row << " column " << column;
        });
    }

    // Runs the region over the script; every key and check in it must have
    // been reached. Gives the number of tasks run.
    unsigned run() {
        console_.push_key({end_region_key});
        Region region({directory_.path()}, console_);
        EXPECT_EQ(region.load_tables(), "");
        const unsigned tasks = run_region(region);
        EXPECT_TRUE(console_.script_empty());
        return tasks;
    }

    testing::TempDirectory directory_;
    platform::VirtualConsole console_{{24, 79}};

private:
    std::function<void(platform::VirtualConsole&)> mask_;
};

}  // namespace txdesk::cics::test_app
