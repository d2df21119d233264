// A region that is running sees a table changed by F9 or TXCICS define at
// its next task: a real program compiled at build time, on the virtual console.
#include <gtest/gtest.h>

#include "cics/region_loop.h"
#include "platform/virtual_console.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics::test_region;

TEST(RegionTables, ATransactionDefinedWhileTheRegionRunsIsKnownAtTheNextEnter) {
    testing::TempDirectory directory("cicstb");
    const fs::path region_directory = directory.path();
    fs::create_directory_symlink(CICS_TEST_LOAD, region_directory / "load");
    write_pct(region_directory, {{"CERR", "CICSCERR"}});
    write_fct(region_directory, {"CUST    0020000105P        "});

    platform::VirtualConsole console{{24, 79}};
    console.push_text("NEW1");
    console.push_key({13});
    console.push_check([&](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(0).find("Transaction 'NEW1' is not recognized."), std::string::npos) << c.row_text(0);
        // F9 adds the transaction while the region waits for the next key.
        EXPECT_EQ(put_record(region_directory, Table::pct, pct_record({"NEW1", "CONVERSE"})), "");
    });
    console.push_key({27});  // CLEAR
    console.push_text("NEW1");
    console.push_key({13});
    console.push_check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).substr(0, 10), "COUNT 001 "); });
    console.push_key({end_region_key});
    Region region({region_directory}, console);
    ASSERT_EQ(region.load_tables(), "");
    EXPECT_EQ(run_region(region), 1u);
}

}  // namespace
}  // namespace txdesk::cics
