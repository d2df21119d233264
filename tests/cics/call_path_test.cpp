// The runtime's call path: descriptors parsed once and found again by their
// text wherever libcob puts them, and the datasets a task names resolved once
// by the argument's bytes, so one CALL may name a different dataset each time.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "call.h"
#include "cics/region_loop.h"
#include "platform/virtual_console.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics::test_region;

// What a parse gives, as text: the command, the line and every option.
std::string parsed(const CallSite& site) {
    std::string text = site.command + " @" + std::to_string(site.line);
    for (const CallOption& option : site.options) {
        text += " " + std::string(option.name) + "=" + std::to_string(option.parameter) + ">" +
                std::to_string(option.label);
    }
    return text + (site.definition ? "" : " unknown");
}

// Descriptors that share their length and their first and last eight bytes,
// so that they meet in the table of recent ones, beside ordinary ones.
std::vector<std::string> descriptor_pool() {
    std::vector<std::string> pool;
    for (int line = 10; line < 14; ++line)
        for (const char* middle : {"DATASET=3 INTO=4", "INTO=3 DATASET=4", "DATASET=4 INTO=3"})
            pool.push_back("READ " + std::to_string(line) + " " + middle + " RIDFLD=5");
    for (int line = 1; line < 30; ++line) {
        pool.push_back("SEND_TEXT " + std::to_string(line) + " FROM=3 ERASE FREEKB");
        pool.push_back("HANDLE_CONDITION " + std::to_string(line) + " NOTFND>2 ERROR>1");
        pool.push_back("RETURN " + std::to_string(line));
    }
    pool.push_back("NOSUCH 7 X=3");
    return pool;
}

TEST(CallSites, EachDescriptorIsParsedOnceAndFoundAgainFromAnyAddress) {
    const std::vector<std::string> pool = descriptor_pool();
    CallSites sites;
    std::map<std::string, const CallSite*> first_found;
    std::mt19937 random(11);
    std::string buffer(256, ' ');
    for (int round = 0; round < 20000; ++round) {
        const std::string& text = pool[random() % pool.size()];
        // libcob hands the literal over in storage of the call's own: any address.
        const std::size_t at = random() % (buffer.size() - text.size());
        buffer.replace(at, text.size(), text);
        const CallSite& site = sites.find(std::string_view(buffer).substr(at, text.size()));
        buffer.replace(at, text.size(), std::string(text.size(), '#'));  // the storage is reused afterwards
        ASSERT_EQ(site.descriptor, text);
        ASSERT_EQ(parsed(site), parsed(CallSite(text))) << text;
        auto [known, added] = first_found.emplace(text, &site);
        ASSERT_EQ(known->second, &site) << "parsed again: " << text;
    }
    EXPECT_EQ(first_found.size(), pool.size());
}

TEST(CallSites, ParsesCommandLineAndOptions) {
    const CallSite site("HANDLE_CONDITION 42 NOTFND>2 ERROR>1 RESP=3 NOHANDLE");
    EXPECT_EQ(parsed(site), "HANDLE CONDITION @42 NOTFND=0>2 ERROR=0>1 RESP=3>0 NOHANDLE=0>0");
    std::string crowded = "READ 1";
    for (std::size_t i = 0; i <= CallSite::max_options; ++i) crowded += " X" + std::to_string(i);
    EXPECT_THROW(CallSite{crowded}, AbendSignal);
}

class CallPath : public ::testing::Test {
protected:
    CallPath() {
        fs::create_directory_symlink(CICS_TEST_LOAD, directory_.path() / "load");
        write_pct(directory_.path(), {{"DSNM", "DSNAMES"}, {"LNKR", "LINKR"}});
        write_fct(directory_.path(), {"CUST    0020000105P        ", "PEOPLE  0020000105P        "});
        EXPECT_TRUE(write_dataset(directory_.path(), "CUST", {"K0001ONE", "K0002TWO"}).ok());
        EXPECT_TRUE(write_dataset(directory_.path(), "PEOPLE", {"K0002PERSON"}).ok());
    }
    // Runs one transaction typed and sent with Enter, then ends the region.
    void run(const std::string& transid) {
        console_.push_text(transid);
        console_.push_key({13});
        console_.push_key({end_region_key});
        Region region({directory_.path()}, console_);
        ASSERT_EQ(region.load_tables(), "");
        EXPECT_EQ(run_region(region), 1u);
    }

    txdesk::testing::TempDirectory directory_{"cicscall"};
    platform::VirtualConsole console_{{24, 79}};
};

TEST_F(CallPath, OneReadNamesADifferentDatasetEachTimeThroughADataItem) {
    run("DSNM");
    // A name not in the FCT gives FILENOTFOUND (12) and the next name is
    // looked up afresh; a name in small letters is the dataset of capitals.
    const std::vector<std::string> expected = {
        "CUST     00 K0002TWO    ", "PEOPLE   00 K0002PERSON ", "NONE     12 ------------",
        "CUST     00 K0002TWO    ", "CUST     00 K0002TWO    ", "PEOPLE   00 K0002PERSON ",
    };
    for (std::size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(console_.row_text(static_cast<int>(row)).substr(0, 24), expected[row]) << "row " << row;
}

// The linked programs' own commands run inside the LINK: the LINK's RESP,
// an argument after them, still reaches the program's item.
TEST_F(CallPath, ALinkSetsItsRespAfterTheLinkedProgramsCommands) {
    run("LNKR");
    EXPECT_EQ(console_.row_text(0).substr(0, 22), "AREA RBC       RESP 00");
}

}  // namespace
}  // namespace txdesk::cics
