#include "key_tree.h"

#include <algorithm>
#include <cstring>

#include "format.h"

namespace txdesk::facilities::keyed::detail {

void KeyTree::reset(std::size_t key_length) {
    key_length_ = key_length;
    // Nodes of about 4 KiB: few levels, and an insert moves at most a page.
    leaf_capacity_ = std::clamp<std::size_t>(2048 / (key_length + 8), 8, 512);
    inner_capacity_ = std::clamp<std::size_t>(4096 / (key_length + 4), 8, 512);
    leaf_keys_.clear();
    leaf_values_.clear();
    leaf_count_.clear();
    leaf_next_.clear();
    leaf_prev_.clear();
    inner_keys_.clear();
    inner_children_.clear();
    inner_count_.clear();
    root_ = kNone;
    height_ = 0;
    count_ = 0;
    ++version_;
}

int KeyTree::compare(const std::uint8_t* a, const std::uint8_t* b) const {
    return compare_key_bytes(a, b, key_length_);
}

std::uint32_t KeyTree::new_leaf() {
    auto id = static_cast<std::uint32_t>(leaf_count_.size());
    leaf_count_.push_back(0);
    leaf_next_.push_back(kNone);
    leaf_prev_.push_back(kNone);
    leaf_keys_.resize(leaf_keys_.size() + leaf_capacity_ * key_length_);
    leaf_values_.resize(leaf_values_.size() + leaf_capacity_);
    return id;
}

std::uint32_t KeyTree::new_inner() {
    auto id = static_cast<std::uint32_t>(inner_count_.size());
    inner_count_.push_back(0);
    inner_keys_.resize(inner_keys_.size() + inner_capacity_ * key_length_);
    inner_children_.resize(inner_children_.size() + inner_capacity_ + 1);
    return id;
}

std::size_t KeyTree::child_slot(std::uint32_t node, const std::uint8_t* key) const {
    // The number of separators not above the key; the halving is written so
    // the compiler can pick without a branch.
    std::size_t first = 0, length = inner_count_[node];
    while (length > 0) {
        const std::size_t half = length / 2;
        const bool right = compare(inner_key(node, first + half), key) <= 0;
        first = right ? first + half + 1 : first;
        length = right ? length - half - 1 : half;
    }
    return first;
}

std::size_t KeyTree::leaf_slot(std::uint32_t leaf, const std::uint8_t* key, bool inclusive) const {
    const int limit = inclusive ? 0 : 1;  // go right while compare < limit
    std::size_t first = 0, length = leaf_count_[leaf];
    while (length > 0) {
        const std::size_t half = length / 2;
        const bool right = compare(leaf_key(leaf, first + half), key) < limit;
        first = right ? first + half + 1 : first;
        length = right ? length - half - 1 : half;
    }
    return first;
}

std::uint32_t KeyTree::leaf_for(const std::uint8_t* key,
                                std::vector<std::pair<std::uint32_t, std::size_t>>* path) const {
    std::uint32_t node = root_;
    for (int level = height_; level > 0; --level) {
        const std::size_t slot = child_slot(node, key);
        if (path) path->emplace_back(node, slot);
        node = inner_children_[node * (inner_capacity_ + 1) + slot];
    }
    return node;
}

void KeyTree::settle(Cursor& c) const {
    while (c.leaf != kNone && c.slot >= leaf_count_[c.leaf]) c = Cursor{leaf_next_[c.leaf], 0};
}

std::size_t KeyTree::value_index(const std::uint8_t* key) const {
    if (root_ == kNone) return kNoValue;
    const std::uint32_t leaf = leaf_for(key);
    std::size_t slot = leaf_slot(leaf, key, true);
    if (slot < leaf_count_[leaf] && compare(leaf_key(leaf, slot), key) == 0) return leaf * leaf_capacity_ + slot;
    return kNoValue;
}

bool KeyTree::erase(const std::uint8_t* key) {
    if (root_ == kNone) return false;
    const std::uint32_t leaf = leaf_for(key);
    const std::size_t slot = leaf_slot(leaf, key, true);
    const std::size_t n = leaf_count_[leaf];
    if (slot >= n || compare(leaf_key(leaf, slot), key) != 0) return false;
    std::uint8_t* keys = &leaf_keys_[leaf * leaf_capacity_ * key_length_];
    std::uint64_t* values = &leaf_values_[leaf * leaf_capacity_];
    std::memmove(keys + slot * key_length_, keys + (slot + 1) * key_length_, (n - slot - 1) * key_length_);
    std::memmove(values + slot, values + slot + 1, (n - slot - 1) * sizeof(std::uint64_t));
    --leaf_count_[leaf];
    --count_;
    ++version_;
    return true;
}

KeyTree::Cursor KeyTree::lower_bound(const std::uint8_t* key, bool inclusive) const {
    if (root_ == kNone) return {};
    const std::uint32_t leaf = leaf_for(key);
    Cursor c{leaf, static_cast<std::uint32_t>(leaf_slot(leaf, key, inclusive))};
    settle(c);
    return c;
}

KeyTree::Cursor KeyTree::last_before(const std::uint8_t* key, bool inclusive) const {
    if (root_ == kNone) return {};
    const std::uint32_t leaf = leaf_for(key);
    // The slot after it is the first key above (inclusive) or not below `key`.
    Cursor c{leaf, static_cast<std::uint32_t>(leaf_slot(leaf, key, !inclusive))};
    retreat(c);
    return c;
}

KeyTree::Cursor KeyTree::last() const {
    if (root_ == kNone) return {};
    std::uint32_t node = root_;
    for (int level = height_; level > 0; --level)
        node = inner_children_[node * (inner_capacity_ + 1) + inner_count_[node]];
    Cursor c{node, leaf_count_[node]};
    retreat(c);
    return c;
}

KeyTree::Cursor KeyTree::first() const {
    if (root_ == kNone) return {};
    std::uint32_t node = root_;
    for (int level = height_; level > 0; --level) node = inner_children_[node * (inner_capacity_ + 1)];
    Cursor c{node, 0};
    settle(c);
    return c;
}

void KeyTree::advance(Cursor& c) const {
    ++c.slot;
    settle(c);
}

void KeyTree::retreat(Cursor& c) const {
    // Past empty leaves to the last key of the one before.
    while (c.leaf != kNone && c.slot == 0) {
        c.leaf = leaf_prev_[c.leaf];
        if (c.leaf != kNone) c.slot = leaf_count_[c.leaf];
    }
    if (c.leaf != kNone) --c.slot;
}

std::pair<std::uint64_t*, bool> KeyTree::insert(const std::uint8_t* key, std::uint64_t value) {
    if (root_ == kNone) {
        root_ = new_leaf();
        height_ = 0;
    }
    std::vector<std::pair<std::uint32_t, std::size_t>>& path = path_;
    path.clear();
    const std::uint32_t leaf = leaf_for(key, &path);
    const std::size_t slot = leaf_slot(leaf, key, true);
    const std::size_t n = leaf_count_[leaf];
    if (slot < n && compare(leaf_key(leaf, slot), key) == 0)
        return {&leaf_values_[leaf * leaf_capacity_ + slot], false};
    ++count_;
    ++version_;

    auto put = [&](std::uint32_t into, std::size_t at) {
        std::size_t m = leaf_count_[into];
        std::uint8_t* keys = &leaf_keys_[into * leaf_capacity_ * key_length_];
        std::uint64_t* values = &leaf_values_[into * leaf_capacity_];
        std::memmove(keys + (at + 1) * key_length_, keys + at * key_length_, (m - at) * key_length_);
        std::memmove(values + at + 1, values + at, (m - at) * sizeof(std::uint64_t));
        std::memcpy(keys + at * key_length_, key, key_length_);
        values[at] = value;
        ++leaf_count_[into];
        return &values[at];
    };
    if (n < leaf_capacity_) return {put(leaf, slot), true};

    // A full leaf splits. Keys that arrive in ascending order fill each leaf
    // whole: the new key alone starts the next leaf.
    const std::uint32_t right = new_leaf();
    std::size_t keep = (slot == n && leaf_next_[leaf] == kNone) ? n : n / 2;
    std::size_t moved = n - keep;
    std::memcpy(&leaf_keys_[right * leaf_capacity_ * key_length_],
                &leaf_keys_[(leaf * leaf_capacity_ + keep) * key_length_], moved * key_length_);
    std::memcpy(&leaf_values_[right * leaf_capacity_], &leaf_values_[leaf * leaf_capacity_ + keep],
                moved * sizeof(std::uint64_t));
    leaf_count_[right] = static_cast<std::uint32_t>(moved);
    leaf_count_[leaf] = static_cast<std::uint32_t>(keep);
    leaf_next_[right] = leaf_next_[leaf];
    leaf_next_[leaf] = right;
    leaf_prev_[right] = leaf;
    if (leaf_next_[right] != kNone) leaf_prev_[leaf_next_[right]] = right;
    if (slot <= keep && !(slot == keep && moved == 0)) {
        put(leaf, slot);
    } else {
        put(right, slot - keep);
    }
    std::vector<std::uint8_t> separator(leaf_key(right, 0), leaf_key(right, 0) + key_length_);
    insert_separator(path, std::move(separator), right);
    return {find(key), true};
}

void KeyTree::insert_separator(std::vector<std::pair<std::uint32_t, std::size_t>>& path,
                               std::vector<std::uint8_t> separator, std::uint32_t right) {
    while (true) {
        if (path.empty()) {
            // The root split: a new root above the two halves.
            std::uint32_t old_root = root_;
            std::uint32_t top = new_inner();
            std::memcpy(&inner_keys_[top * inner_capacity_ * key_length_], separator.data(), key_length_);
            inner_children_[top * (inner_capacity_ + 1)] = old_root;
            inner_children_[top * (inner_capacity_ + 1) + 1] = right;
            inner_count_[top] = 1;
            root_ = top;
            ++height_;
            return;
        }
        auto [node, slot] = path.back();
        path.pop_back();
        const std::size_t n = inner_count_[node];
        // The node's keys and children with the new pair in place.
        std::vector<std::uint8_t> keys(&inner_keys_[node * inner_capacity_ * key_length_],
                                       &inner_keys_[node * inner_capacity_ * key_length_] + n * key_length_);
        std::vector<std::uint32_t> children(&inner_children_[node * (inner_capacity_ + 1)],
                                            &inner_children_[node * (inner_capacity_ + 1)] + n + 1);
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(slot * key_length_), separator.begin(), separator.end());
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(slot + 1), right);
        auto store = [&](std::uint32_t into, std::size_t key_from, std::size_t key_count) {
            std::memcpy(&inner_keys_[into * inner_capacity_ * key_length_], keys.data() + key_from * key_length_,
                        key_count * key_length_);
            std::memcpy(&inner_children_[into * (inner_capacity_ + 1)], children.data() + key_from,
                        (key_count + 1) * sizeof(std::uint32_t));
            inner_count_[into] = static_cast<std::uint32_t>(key_count);
        };
        if (n < inner_capacity_) {
            store(node, 0, n + 1);
            return;
        }
        // Split: the left keeps `half` keys, the middle one moves up.
        const std::size_t total = n + 1;
        const std::size_t half = (slot == n) ? total - 1 : total / 2;
        std::uint32_t sibling = new_inner();
        store(node, 0, half);
        store(sibling, half + 1, total - half - 1);
        separator.assign(keys.begin() + static_cast<std::ptrdiff_t>(half * key_length_),
                         keys.begin() + static_cast<std::ptrdiff_t>((half + 1) * key_length_));
        right = sibling;
    }
}

}  // namespace txdesk::facilities::keyed::detail
