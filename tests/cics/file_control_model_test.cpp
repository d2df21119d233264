// File control against a model: thousands of random WRITE, READ, READ UPDATE
// with REWRITE, DELETE and browses both ways, each one task of the real
// program MODELOP, compared with what a sorted map says they must give.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "cics/runtime.h"
#include "numbered_name.h"
#include "platform/virtual_console.h"
#include "region_files.h"
#include "temp_directory.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;
using namespace txdesk::cics::test_region;

// The COMMAREA: op 1, key 5, data 15, count 1, resp 3, out 50.
constexpr std::size_t commarea_length = 75, resp_at = 22, out_at = 25;

struct Expected {
    int resp = 0;
    std::string out;
};

class Model {
public:
    Expected apply(char op, const std::string& key, const std::string& data, int count) {
        Expected e;
        e.out = std::string(50, ' ');
        auto found = records_.find(key);
        switch (op) {
            case 'W':
                if (found != records_.end()) return e.resp = 14, e;
                records_[key] = data;
                return e;
            case 'R':
                if (found == records_.end()) return e.resp = 13, e;
                e.out.replace(0, 20, key + found->second);
                return e;
            case 'U':
                if (found == records_.end()) return e.resp = 13, e;
                found->second = data;
                return e;
            case 'D':
                if (found == records_.end()) return e.resp = 13, e;
                records_.erase(found);
                return e;
        }
        // A browse from the first key at or after `key`; backward, the
        // first READPREV gives that record again, and NOTFND when `key`
        // is no record's.
        auto at = records_.lower_bound(key);
        if (at == records_.end()) return e.resp = 13, e;
        if (op != 'F' && at->first != key) return e.resp = 13, e;
        std::size_t put = 0;
        for (int i = 0; i < count; ++i) {
            if (op == 'F' && at == records_.end()) return e.resp = 20, e;
            e.out.replace(put, 5, at->first);
            put += 5;
            if (op == 'F') {
                ++at;
            } else {
                if (i + 1 < count && at == records_.begin()) return e.resp = 20, e;
                if (at != records_.begin()) --at;
            }
        }
        return e;
    }

private:
    std::map<std::string, std::string> records_;
};

TEST(FileControlModel, RandomOperationsGiveWhatTheModelSays) {
    txdesk::testing::TempDirectory directory("cicsmodel");
    fs::create_directory_symlink(CICS_TEST_LOAD, directory.path() / "load");
    write_pct(directory.path(), {{"MODL", "MODELOP"}});
    write_fct(directory.path(), {"CUST    0020000105P        "});
    ASSERT_TRUE(write_dataset(directory.path(), "CUST", {}).ok());
    platform::VirtualConsole console({24, 79});
    Region region({directory.path()}, console);
    ASSERT_EQ(region.load_tables(), "");

    Model model;
    std::mt19937 random(20261223);
    const char ops[] = {'W', 'W', 'W', 'R', 'R', 'U', 'D', 'F', 'B'};
    for (int step = 0; step < 3000; ++step) {
        const char op = ops[random() % std::size(ops)];
        char key[6];
        std::snprintf(key, sizeof key, "K%04u", static_cast<unsigned>(random() % 60));
        std::string data = testing::numbered_name("D", random() % 100000);
        data.resize(15, ' ');
        const int count = 1 + static_cast<int>(random() % 9);
        std::string area = std::string(1, op) + key + data + std::to_string(count) + std::string(53, ' ');
        const TaskOutcome outcome =
            run_task(region, "MODL", "MODELOP",
                     std::span(reinterpret_cast<const std::uint8_t*>(area.data()), area.size()), '\'');
        ASSERT_FALSE(outcome.abend) << "step " << step << ": " << *outcome.abend;
        ASSERT_EQ(region.pending_commarea.size(), commarea_length);
        const std::string back(region.pending_commarea.begin(), region.pending_commarea.end());
        const Expected expected = model.apply(op, key, data, count);
        ASSERT_EQ(std::stoi(back.substr(resp_at, 3)), expected.resp) << "step " << step << ": " << area.substr(0, 22);
        ASSERT_EQ(back.substr(out_at, 50), expected.out) << "step " << step << ": " << area.substr(0, 22);
    }
}

}  // namespace
}  // namespace txdesk::cics
