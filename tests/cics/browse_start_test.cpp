// Where a browse starts when its key is no record's: READNEXT goes on from
// the next record, a READPREV straight after STARTBR or RESETBR is NOTFND,
// as VSAM reads back only from a record.
#include <gtest/gtest.h>

#include <filesystem>

#include "cics/region_loop.h"
#include "platform/virtual_console.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;

TEST(BrowseStart, ReadprevAfterAStartAtAMissingKeyIsNotfnd) {
    testing::TempDirectory directory{"browsestart"};
    fs::create_directory_symlink(CICS_TEST_LOAD, directory.path() / "load");
    test_region::write_pct(directory.path(), {{"PREV", "PREVSTRT"}});
    test_region::write_fct(directory.path(), {"CUST    0020000105P        "});
    ASSERT_TRUE(test_region::write_dataset(directory.path(), "CUST", {"K0001ONE", "K0003THREE", "K0005FIVE"}).ok());
    platform::VirtualConsole console{{24, 79}};
    console.push_text("PREV");
    console.push_key({13});
    console.push_key({end_region_key});
    Region region({directory.path()}, console);
    ASSERT_EQ(region.load_tables(), "");
    EXPECT_EQ(run_region(region), 1u);
    EXPECT_EQ(console.row_text(0).substr(0, 14), "13 K0003 K0005");
}

}  // namespace
}  // namespace txdesk::cics
