// An in-memory ordered map from fixed-length keys to 64-bit values: a B+tree
// of fixed-size nodes whose key bytes and values live in a few flat arrays,
// so a million keys cost a few thousand allocations, not a million. A key
// erased leaves its leaf, which may be left empty (leaves never merge: the
// separators above still bound the keys); a cursor stays valid until the
// next key is added or erased, which `version` tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace txdesk::facilities::keyed::detail {

class KeyTree {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Cursor {
        std::uint32_t leaf = kNone;
        std::uint32_t slot = 0;
    };

    explicit KeyTree(std::size_t key_length = 1) { reset(key_length); }
    void reset(std::size_t key_length);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Changes whenever a key is added or erased; cursors taken before it are stale.
    std::uint64_t version() const { return version_; }

    std::uint64_t* find(const std::uint8_t* key) {
        const std::size_t at = value_index(key);
        return at == kNoValue ? nullptr : &leaf_values_[at];
    }
    bool contains(const std::uint8_t* key) const { return value_index(key) != kNoValue; }
    // Adds key -> value unless the key is there; returns its value and whether it was added.
    std::pair<std::uint64_t*, bool> insert(const std::uint8_t* key, std::uint64_t value);
    // Removes the key; false when it is not there.
    bool erase(const std::uint8_t* key);

    // The first key not below `key` (inclusive) or above it (not inclusive).
    Cursor lower_bound(const std::uint8_t* key, bool inclusive) const;
    // The last key not above `key` (inclusive) or below it; an end cursor when none.
    Cursor last_before(const std::uint8_t* key, bool inclusive) const;
    Cursor first() const;
    Cursor last() const;
    static bool at_end(const Cursor& c) { return c.leaf == kNone; }
    const std::uint8_t* key(const Cursor& c) const {
        return &leaf_keys_[(c.leaf * leaf_capacity_ + c.slot) * key_length_];
    }
    std::uint64_t& value(const Cursor& c) { return leaf_values_[c.leaf * leaf_capacity_ + c.slot]; }
    // The key after `c`; an end cursor past the last key.
    void advance(Cursor& c) const;
    // The key before `c`; an end cursor past the first key.
    void retreat(Cursor& c) const;

private:
    int compare(const std::uint8_t* a, const std::uint8_t* b) const;
    const std::uint8_t* leaf_key(std::uint32_t leaf, std::size_t slot) const {
        return &leaf_keys_[(leaf * leaf_capacity_ + slot) * key_length_];
    }
    const std::uint8_t* inner_key(std::uint32_t node, std::size_t slot) const {
        return &inner_keys_[(node * inner_capacity_ + slot) * key_length_];
    }
    // The child of an inner node whose range holds `key`.
    std::size_t child_slot(std::uint32_t node, const std::uint8_t* key) const;
    // The first slot of a leaf whose key is not below (inclusive) or above `key`.
    std::size_t leaf_slot(std::uint32_t leaf, const std::uint8_t* key, bool inclusive) const;
    // The leaf whose range holds `key`, and the path of inner nodes and
    // child slots down to it when asked for.
    std::uint32_t leaf_for(const std::uint8_t* key,
                           std::vector<std::pair<std::uint32_t, std::size_t>>* path = nullptr) const;
    // `c` moved past empty leaves to the next key, an end cursor for none.
    void settle(Cursor& c) const;
    // Where the key's value lies in leaf_values_, kNoValue when it is not there.
    static constexpr std::size_t kNoValue = ~std::size_t{0};
    std::size_t value_index(const std::uint8_t* key) const;
    std::uint32_t new_leaf();
    std::uint32_t new_inner();
    // Puts separator and right child into an inner node at `slot`, splitting
    // upwards along `path` as needed.
    void insert_separator(std::vector<std::pair<std::uint32_t, std::size_t>>& path, std::vector<std::uint8_t> separator,
                          std::uint32_t right);

    std::size_t key_length_ = 1;
    std::size_t leaf_capacity_ = 0, inner_capacity_ = 0;
    std::vector<std::uint8_t> leaf_keys_;
    std::vector<std::uint64_t> leaf_values_;
    std::vector<std::uint32_t> leaf_count_, leaf_next_, leaf_prev_;
    std::vector<std::uint8_t> inner_keys_;
    std::vector<std::uint32_t> inner_children_, inner_count_;  // an inner node of n keys has n + 1 children
    std::uint32_t root_ = kNone;
    int height_ = 0;  // 0: the root is a leaf
    std::size_t count_ = 0;
    std::uint64_t version_ = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> path_;  // an insert's way down, kept for the next
};

}  // namespace txdesk::facilities::keyed::detail
