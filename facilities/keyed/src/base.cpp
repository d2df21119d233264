// The base: the sorted records after the header, their blocks, the hash of
// their keys, and the merge of the base with the changes in key order.
#include "session.h"

namespace txdesk::facilities::keyed {

std::uint64_t KeyedFile::Impl::block_for(const std::uint8_t* key) const {
    std::uint64_t low = 0, high = block_count();
    while (low < high) {
        std::uint64_t mid = (low + high) / 2;
        if (compare_keys(block_key(mid), key) <= 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low == 0 ? block_count() : low - 1;
}

std::uint64_t KeyedFile::Impl::base_lower_bound(const std::uint8_t* key, bool inclusive) const {
    std::uint64_t b = block_for(key);
    if (b == block_count()) return 0;
    std::uint64_t low = b * block_records, high = std::min(base_count, low + block_records);
    while (low < high) {
        std::uint64_t mid = (low + high) / 2;
        int c = compare_keys(base_key(mid), key);
        if (c < 0 || (c == 0 && !inclusive)) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

bool KeyedFile::Impl::build_base_hash() {
    std::uint64_t slots = 1024;
    while (slots < base_count * 2) slots *= 2;
    if (!base_hash.allocate(slots)) return false;
    const std::uint64_t mask = slots - 1;
    // In batches, each slot fetched ahead while the batch's keys are hashed.
    constexpr std::uint64_t kBatch = 16;
    std::uint64_t hashes[kBatch];
    for (std::uint64_t first = 0; first < base_count; first += kBatch) {
        const std::uint64_t n = std::min(kBatch, base_count - first);
        for (std::uint64_t j = 0; j < n; ++j) {
            hashes[j] = key_hash(base_key(first + j));
            __builtin_prefetch(&base_hash[hashes[j] & mask], 1);
        }
        for (std::uint64_t j = 0; j < n; ++j) {
            std::uint64_t slot = hashes[j] & mask;
            while (base_hash[slot] != 0) slot = (slot + 1) & mask;
            base_hash[slot] = (slot_check(base_key(first + j), hashes[j]) << 32) | (first + j + 1);
        }
    }
    return true;
}

std::uint64_t KeyedFile::Impl::base_index(const std::uint8_t* key) {
    if (base_count == 0) return kNoRecord;
    if (base_count >= 256 && base_count < 0xFFFFFFFFull) {
        if (base_hash.empty() && !build_base_hash()) return base_search(key);
        const std::uint64_t h = key_hash(key), mask = base_hash.size() - 1, check = slot_check(key, h);
        for (std::uint64_t slot = h & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t e = base_hash[slot];
            if (e == 0) return kNoRecord;
            if ((e >> 32) == check && (key_length() <= 4 || compare_keys(base_key((e & 0xFFFFFFFFull) - 1), key) == 0))
                return (e & 0xFFFFFFFFull) - 1;
        }
    }
    return base_search(key);
}

std::uint64_t KeyedFile::Impl::base_search(const std::uint8_t* key) const {
    std::uint64_t i = base_lower_bound(key, true);
    if (i < base_count && compare_keys(base_key(i), key) == 0) return i;
    return kNoRecord;
}

std::uint64_t& KeyedFile::Impl::override_slot(std::uint64_t i) {
    if (overrides.empty()) overrides.resize((base_count + kOverridePage - 1) / kOverridePage);
    auto& page = overrides[i / kOverridePage];
    if (!page) page = std::make_unique<std::uint64_t[]>(kOverridePage);
    return page[i % kOverridePage];
}

const std::uint8_t* KeyedFile::Impl::step(Position& p, bool consume, bool& damaged) {
    while (true) {
        std::uint64_t v = 0;
        std::uint64_t next = p.base;
        while (next < base_count && ((v = override_of(next)) & 1)) ++next;  // deleted
        const bool base = next < base_count;
        const bool changes = !KeyTree::at_end(p.tree);
        if (!base && !changes) return nullptr;
        // The tree holds no key of the base, so the two never tie.
        if (!changes || (base && compare_keys(base_key(next), tree.key(p.tree)) < 0)) {
            const std::uint8_t* r = v ? bytes_at((v >> 1) + 1, record_length()) : base_record(next);
            if (!r) {
                damaged = true;
                return nullptr;
            }
            p.base = consume ? next + 1 : next;
            return r;
        }
        while (p.base < next && compare_keys(base_key(p.base), tree.key(p.tree)) < 0) ++p.base;
        v = tree.value(p.tree);
        if (v & 1) {  // deleted
            tree.advance(p.tree);
            continue;
        }
        const std::uint8_t* r = bytes_at((v >> 1) + 1, record_length());
        if (!r) {
            damaged = true;
            return nullptr;
        }
        if (consume) tree.advance(p.tree);
        return r;
    }
}

const std::uint8_t* KeyedFile::Impl::last_live_record(bool& damaged) {
    if (tree.empty() && overrides.empty()) return base_count ? base_record(base_count - 1) : nullptr;
    Position p{0, tree.first()};
    const std::uint8_t* highest = nullptr;
    std::vector<std::uint8_t> key;
    while (const std::uint8_t* r = step(p, true, damaged)) key.assign(key_of(r), key_of(r) + key_length());
    if (damaged || key.empty()) return nullptr;
    highest = find_live(key.data(), damaged);
    return highest;
}

bool KeyedFile::Impl::base_sound() const {
    const std::size_t row = key_length() + 4;
    for (std::uint64_t b = 0; b < block_count(); ++b) {
        const std::uint64_t first = b * block_records;
        const std::uint64_t n = std::min<std::uint64_t>(block_records, base_count - first);
        const std::uint8_t* records = base_record(first);
        std::uint32_t crc = crc32c(block_seed(pair_id, b), records, n * record_length());
        if (crc != get_u32(&block_table[b * row + key_length()])) return false;
        if (compare_keys(key_of(records), block_key(b)) != 0) return false;
        if (b > 0 && compare_keys(base_key(first - 1), key_of(records)) >= 0) return false;
        for (std::uint64_t i = 1; i < n; ++i) {
            if (compare_keys(base_key(first + i - 1), base_key(first + i)) >= 0) return false;
        }
    }
    return true;
}

}  // namespace txdesk::facilities::keyed
