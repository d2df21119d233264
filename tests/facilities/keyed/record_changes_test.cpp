// The changes by record number against std::map over random sets and reads,
// across the move from the small table to pages and back after a clear:
// every read, the walk's order and emptiness agree.
#include "record_changes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

using txdesk::facilities::keyed::detail::RecordChanges;

using Rows = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

void expect_same(const RecordChanges& changes, const std::map<std::uint64_t, std::uint64_t>& model) {
    Rows walked;
    changes.for_each([&](std::uint64_t i, std::uint64_t value) { walked.emplace_back(i, value); });
    EXPECT_EQ(walked, Rows(model.begin(), model.end()));
    EXPECT_EQ(changes.empty(), model.empty());
    for (const auto& [i, value] : model) ASSERT_EQ(changes.get(i), value) << "record " << i;
}

TEST(RecordChangesTest, RandomChangesAgreeWithAMapThroughTheMoveToPages) {
    std::mt19937_64 random(20261224);
    RecordChanges changes;
    std::map<std::uint64_t, std::uint64_t> model;
    // Rounds over a pair of four million records and over a small range, where
    // records share pages and the table's probes run long.
    for (const std::uint64_t records : {std::uint64_t{4'000'000}, std::uint64_t{3000}, std::uint64_t{4'000'000}}) {
        changes.clear();
        model.clear();
        expect_same(changes, model);
        for (int step = 0; step < 6000; ++step) {
            const std::uint64_t i = random() % records;
            if (random() % 3 == 0) {
                const std::uint64_t value = (random() >> 1) | 1;  // never 0: a change always has one
                changes.slot(i) = value;
                model[i] = value;
            } else {
                const auto found = model.find(i);
                ASSERT_EQ(changes.get(i), found == model.end() ? 0 : found->second) << "record " << i;
            }
            // A record changed again keeps one value, the last.
            if (step % 500 == 499) expect_same(changes, model);
        }
        expect_same(changes, model);
    }
    // Record 0, whose number must not pass for a free slot.
    changes.clear();
    changes.slot(0) = 7;
    EXPECT_EQ(changes.get(0), 7u);
    EXPECT_EQ(changes.get(1), 0u);
    EXPECT_FALSE(changes.empty());
}

}  // namespace
