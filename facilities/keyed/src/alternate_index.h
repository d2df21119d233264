// One alternate key's index: the records in the order of the key's values,
// those with the same value in the order they were given it. The order as
// of the base lies in the index file, rows of [value][prime key] in checked
// pages, searched where they lie; the changes since the base are kept in
// memory over it: the stored rows given up, and the places given since.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "facilities/keyed_file.h"
#include "format.h"
#include "posix_file.h"

namespace txdesk::facilities::keyed::detail {

class AlternateIndex {
public:
    // A place along the key: the value, then an ordinal that orders the
    // records of one value by arrival. A stored row's ordinal is its row
    // number, and a place given since takes one above every row's, so the
    // stored records of a value come before those given it since.
    using Place = std::pair<std::string, std::uint64_t>;
    struct Entry {
        Place place;
        std::string prime;
    };

    AlternateIndex(KeyDescription key, std::size_t prime_length) : key_(key), prime_length_(prime_length) {}

    const KeyDescription& key() const { return key_; }
    std::size_t row_length() const { return key_.length + prime_length_; }
    std::string value_of(const std::uint8_t* record) const {
        return std::string(reinterpret_cast<const char*>(record) + key_.position, key_.length);
    }
    // Whether two records hold the same value, compared where they lie.
    bool same_value(const std::uint8_t* a, const std::uint8_t* b) const {
        return std::memcmp(a + key_.position, b + key_.position, key_.length) == 0;
    }

    // The stored order: rows in pages laid out as `layout` from `section`
    // (mapped); false when the marks of checked pages cannot be had. `cold`,
    // the index's mapping when the pair is not in the page cache, where the
    // order lies at `section_offset`.
    bool attach(const std::uint8_t* section, const TableLayout& layout, std::uint64_t pair_id,
                const Mapping* cold = nullptr, std::uint64_t section_offset = 0);

    // From version 7: the order's top level, the first value of each page.
    void attach_top(const std::uint8_t* bytes, const TableLayout& layout, std::uint64_t pair_id) {
        top_.attach(bytes, layout, pair_id);
    }

    // The record `prime` takes `value`, after every record that holds it;
    // `lasting`: one that will never give it up (a new pair being written),
    // whose place need not be found by its prime key.
    void add(const std::string& value, std::string_view prime, bool lasting = false);
    // The record `prime` gives up `value`.
    void remove(const std::string& value, std::string_view prime);
    // Reads the pages `remove` of (value, prime) would, so that it then meets
    // no damage; false when one is damaged.
    bool locate(const std::string& value, std::string_view prime) const;
    // Whether a record other than `prime` holds `value`.
    bool held_by_other(const std::string& value, std::string_view prime) const;

    // The first entry at or after (inclusive) or after `place`.
    std::optional<Entry> from(const Place& place, bool inclusive) const;
    // The last entry at or before (inclusive) or before `place`.
    std::optional<Entry> before(const Place& place, bool inclusive) const;
    std::optional<Entry> first() const { return from(Place{std::string(), 0}, true); }
    std::optional<Entry> last() const {
        return before(Place{std::string(key_.length, '\xFF'), ~std::uint64_t{0}}, true);
    }
    // Whether the entry after (before) `entry` holds the same value.
    bool duplicate_follows(const Entry& entry) const {
        auto next = from(entry.place, false);
        return next && next->place.first == entry.place.first;
    }
    bool duplicate_precedes(const Entry& entry) const {
        auto previous = before(entry.place, false);
        return previous && previous->place.first == entry.place.first;
    }

    // Set when a search met a damaged page; cleared by the caller.
    bool damaged() const { return damaged_; }
    void clear_damage() const { damaged_ = false; }

    // The whole order, [value][prime key] one row after another, as a new
    // base's; false on a damaged page.
    bool rows(std::vector<std::uint8_t>& out) const;
    // An index written before the order lay in pages: [count 8] then the
    // rows, the order as of the log the index accounts for, read whole into
    // memory; the bytes used, or 0 when they do not fit.
    std::size_t read_whole(std::span<const std::uint8_t> bytes);

private:
    // Stored row r, or null when its page is damaged.
    const std::uint8_t* row(std::uint64_t r) const;
    std::string_view row_value(const std::uint8_t* row) const {
        return {reinterpret_cast<const char*>(row), key_.length};
    }
    std::string_view row_prime(const std::uint8_t* row) const {
        return {reinterpret_cast<const char*>(row) + key_.length, prime_length_};
    }
    // The first stored row whose place is at or after (inclusive) or after `place`.
    std::uint64_t stored_bound(const Place& place, bool inclusive) const;
    // The stored row of (value, prime) not given up, or stored_rows_ for none.
    std::uint64_t stored_row_of(const std::string& value, std::string_view prime) const;
    std::optional<Entry> stored_entry(std::uint64_t r) const;
    // Cold: asks for the pages the next `levels` steps of a search over the
    // rows [low, high) may read, those not read or asked for yet, so that
    // the search waits for the disk once every few steps, not at each.
    void ask_pages(std::uint64_t low, std::uint64_t high, int levels) const;
    static constexpr int kAskedLevels = 4;

    KeyDescription key_;
    std::size_t prime_length_;
    // The stored order.
    const std::uint8_t* section_ = nullptr;
    TableLayout layout_;
    std::uint64_t pair_id_ = 0;
    std::uint64_t stored_rows_ = 0;
    std::unique_ptr<ZeroPages<std::uint8_t>> page_checks_;  // 0 unchecked, 1 sound, 2 damaged
    mutable bool damaged_ = false;
    const Mapping* cold_ = nullptr;
    std::uint64_t section_offset_ = 0;
    mutable std::vector<bool> asked_;
    mutable TopLevel top_;
    // The changes over it.
    std::unordered_set<std::uint64_t> given_up_;  // stored rows
    std::map<Place, std::string> added_;
    std::unordered_map<std::string, std::uint64_t> added_ordinal_;  // prime key -> ordinal in added_
    std::uint64_t next_ordinal_ = 0;
};

}  // namespace txdesk::facilities::keyed::detail
