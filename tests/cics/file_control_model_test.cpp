// File control against a model: thousands of random WRITE, READ, READ UPDATE
// with REWRITE, DELETE and browses both ways, by the prime key and over an
// alternate-key path with duplicates (deleting records as they go), each one
// task of the real program MODELOP, compared with what sorted maps say they
// must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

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
                runs_[data.substr(0, 2)].push_back(key);
                return e;
            case 'R':
                if (found == records_.end()) return e.resp = 13, e;
                e.out.replace(0, 20, key + found->second);
                return e;
            case 'U':
                if (found == records_.end()) return e.resp = 13, e;
                // A record that takes a new alternate value goes last among those holding it.
                if (found->second.substr(0, 2) != data.substr(0, 2)) {
                    leave_run(found->second.substr(0, 2), key);
                    runs_[data.substr(0, 2)].push_back(key);
                }
                found->second = data;
                return e;
            case 'D':
                if (found == records_.end()) return e.resp = 13, e;
                leave_run(found->second.substr(0, 2), key);
                records_.erase(found);
                return e;
            case 'Q': {
                // READ along the path: the first record to take the value, DUPKEY when more hold it.
                auto run = runs_.find(key.substr(0, 2));
                if (run == runs_.end()) return e.resp = 13, e;
                const std::string& prime = run->second.front();
                e.out.replace(0, 20, prime + records_[prime]);
                e.resp = run->second.size() > 1 ? 15 : 0;
                return e;
            }
            case 'A':
                return browse_path(key.substr(0, 2), data.substr(0, count));
        }
        // A browse from the first key at or after `key` (STARTBR gives
        // NOTFND when there is none); backward, the first READPREV needs a
        // record under `key` itself and gives NOTFND otherwise.
        auto at = records_.lower_bound(key);
        if (at == records_.end()) return e.resp = 13, e;
        if (op == 'B' && at->first != key) return e.resp = 13, e;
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
    void leave_run(const std::string& value, const std::string& key) {
        auto& run = runs_[value];
        run.erase(std::find(run.begin(), run.end(), key));
        if (run.empty()) runs_.erase(value);
    }

    // The path in runs of one value, each in the order its records took the
    // value, READPREV as READNEXT; a read that turns round gives the record
    // just read again; DUPKEY on every record of a run but its last. A
    // deleted record leaves the browse before the record that took its place.
    Expected browse_path(const std::string& start, const std::string& commands) {
        Expected e;
        e.out = std::string(50, ' ');
        const auto first = runs_.lower_bound(start);
        if (first == runs_.end()) return e.resp = 13, e;
        const bool named = first->first == start;
        std::string value = first->first;  // the browse stands at runs_[value][ordinal]
        std::size_t ordinal = 0;
        bool fresh = true, inclusive = true, backward = false, gone = false;
        std::string last_read;  // the key in the program's record area
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const std::size_t put = i * 6;
            if (commands[i] == 'X') {
                e.out.replace(put, 5, last_read.empty() ? std::string(5, ' ') : last_read);
                auto found = records_.find(last_read);
                if (found == records_.end()) {
                    e.out[put + 5] = 'N';
                    e.resp = 13;
                    continue;
                }
                leave_run(found->second.substr(0, 2), last_read);
                records_.erase(found);
                gone = true;
                e.out[put + 5] = 'D';
                e.resp = 0;
                continue;
            }
            const bool back = commands[i] == 'P';
            last_read.clear();
            if (back && fresh && !named) {
                e.out[put + 5] = 'N';
                e.resp = 13;
                continue;
            }
            std::string to = value;
            std::size_t at = ordinal;
            if (gone || !(inclusive || back != backward)) {
                if (!gone) ++at;
                const auto run = runs_.find(value);
                if (at >= (run == runs_.end() ? 0 : run->second.size())) {
                    auto next = runs_.upper_bound(value);
                    if (back)
                        next = runs_.lower_bound(value) == runs_.begin() ? runs_.end()
                                                                         : std::prev(runs_.lower_bound(value));
                    if (next == runs_.end()) {
                        e.out[put + 5] = 'E';
                        e.resp = 20;
                        continue;
                    }
                    to = next->first;
                    at = 0;
                }
            }
            value = to;
            ordinal = at;
            fresh = inclusive = gone = false;
            backward = back;
            const std::vector<std::string>& run = runs_.at(value);
            const bool more = ordinal + 1 < run.size();
            last_read = run[ordinal];
            e.out.replace(put, 6, last_read + (more ? "*" : " "));
            e.resp = more ? 15 : 0;
        }
        return e;
    }

    std::map<std::string, std::string> records_;
    std::map<std::string, std::vector<std::string>> runs_;  // alternate value -> keys in the order they took it
};

TEST(FileControlModel, RandomOperationsGiveWhatTheModelSays) {
    txdesk::testing::TempDirectory directory("cicsmodel");
    fs::create_directory_symlink(CICS_TEST_LOAD, directory.path() / "load");
    write_pct(directory.path(), {{"MODL", "MODELOP"}});
    write_fct(directory.path(), {"CUST    0020000105P        ", "CUSTALT 0020000602ACUST    "});
    ASSERT_TRUE(write_dataset(directory.path(), "CUST", {}, {{5, 2, true}}).ok());
    platform::VirtualConsole console({24, 79});
    Region region({directory.path()}, console);
    ASSERT_EQ(region.load_tables(), "");

    Model model;
    std::mt19937 random(20261223);
    const char ops[] = {'W', 'W', 'W', 'R', 'R', 'U', 'D', 'F', 'B', 'A', 'A', 'Q'};
    for (int step = 0; step < 4000; ++step) {
        const char op = ops[random() % std::size(ops)];
        char key[6];
        std::snprintf(key, sizeof key, "K%04u", static_cast<unsigned>(random() % 60));
        // The data's first two bytes are the path's key: "D0" to "D9".
        std::string data = testing::numbered_name("D", random() % 100000);
        data.resize(15, ' ');
        int count = 1 + static_cast<int>(random() % 9);
        if (op == 'A' || op == 'Q') {
            // The path from "D0" to "D9" or just outside them; a browse makes up to eight
            // reads either way and deletes of the record last read.
            const char* starts[] = {"C9", "D0", "D3", "D5", "D5", "D8", "D9", "DA"};
            std::snprintf(key, sizeof key, "%s   ", starts[random() % std::size(starts)]);
            count = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < 15; ++i) data[i] = i < count ? "NNPPX"[random() % 5] : ' ';
        }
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
