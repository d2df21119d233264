// The in-memory key tree against std::map over random inserts and erases:
// finds, bounds in both directions and walks both ways agree, through
// leaves that erases leave empty.
#include "key_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

using txdesk::facilities::keyed::detail::KeyTree;

constexpr std::size_t kKeyLength = 40;  // about forty keys a leaf

std::string key_text(const KeyTree& tree, const KeyTree::Cursor& c) {
    return {reinterpret_cast<const char*>(tree.key(c)), kKeyLength};
}
const std::uint8_t* bytes(const std::string& key) { return reinterpret_cast<const std::uint8_t*>(key.data()); }

TEST(KeyTreeTest, RandomInsertsAndErasesAgreeWithAnOrderedMap) {
    std::mt19937 random(20261223);
    auto random_key = [&] {
        const unsigned n = random() % 3000;
        std::string key(kKeyLength, static_cast<char>(0xFE + n % 2));  // bytes above 0x7F order as unsigned
        key[0] = static_cast<char>(n >> 8 & 0xFF);
        key[1] = static_cast<char>(n & 0xFF);
        return key;
    };
    KeyTree tree(kKeyLength);
    std::map<std::string, std::uint64_t> model;
    for (int step = 0; step < 60000; ++step) {
        std::string key = random_key();
        // Phases that mostly insert and phases that mostly erase, most of
        // those the next key held, so that runs of erases empty whole leaves.
        const bool inserting = (step / 5000) % 2 == 0 ? random() % 4 != 0 : random() % 8 == 0;
        if (!inserting && random() % 8 != 0) {
            auto next = model.lower_bound(key);
            if (next != model.end()) key = next->first;
        }
        if (inserting) {
            const auto [value, added] = tree.insert(bytes(key), step);
            const auto [it, model_added] = model.emplace(key, step);
            ASSERT_EQ(added, model_added);
            ASSERT_EQ(*value, it->second);
        } else {
            ASSERT_EQ(tree.erase(bytes(key)), model.erase(key) == 1);
        }
        ASSERT_EQ(tree.size(), model.size());
        const std::string probe = random_key();
        const std::uint64_t* found = tree.find(bytes(probe));
        ASSERT_EQ(found != nullptr, model.contains(probe));
        ASSERT_EQ(tree.contains(bytes(probe)), model.contains(probe));
        for (bool inclusive : {true, false}) {
            auto up = tree.lower_bound(bytes(probe), inclusive);
            auto model_up = inclusive ? model.lower_bound(probe) : model.upper_bound(probe);
            // A step on: the walk forward crosses empty leaves.
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(KeyTree::at_end(up), model_up == model.end());
                if (KeyTree::at_end(up)) break;
                ASSERT_EQ(key_text(tree, up), model_up->first);
                ASSERT_EQ(tree.value(up), model_up->second);
                tree.advance(up);
                ++model_up;
            }
            auto down = tree.last_before(bytes(probe), inclusive);
            auto model_down = inclusive ? model.upper_bound(probe) : model.lower_bound(probe);
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(KeyTree::at_end(down), model_down == model.begin());
                if (KeyTree::at_end(down)) break;
                --model_down;
                ASSERT_EQ(key_text(tree, down), model_down->first);
                tree.retreat(down);
            }
        }
        ASSERT_EQ(KeyTree::at_end(tree.first()), model.empty());
        ASSERT_EQ(KeyTree::at_end(tree.last()), model.empty());
        if (!model.empty()) {
            ASSERT_EQ(key_text(tree, tree.first()), model.begin()->first);
            ASSERT_EQ(key_text(tree, tree.last()), model.rbegin()->first);
        }
        if (step % 5000 == 4999) {  // every key, both ways
            std::vector<std::string> forward, backward;
            for (auto c = tree.first(); !KeyTree::at_end(c); tree.advance(c)) forward.push_back(key_text(tree, c));
            for (auto c = tree.last(); !KeyTree::at_end(c); tree.retreat(c)) backward.push_back(key_text(tree, c));
            std::vector<std::string> expected;
            for (const auto& [key, value] : model) expected.push_back(key);
            ASSERT_EQ(forward, expected);
            std::reverse(backward.begin(), backward.end());
            ASSERT_EQ(backward, expected);
        }
    }
}

}  // namespace
