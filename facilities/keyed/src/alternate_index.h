// One alternate key's index: the records in the order of the key's values,
// those with the same value in the order they were given it. The order as
// of the base lies in the index file, rows of [value][prime key] in checked
// pages, searched where they lie; the changes since the base are kept in
// memory over it: the stored rows given up, and the places given since. A
// key with duplicates also has the order's inverse (each base record's row
// in it), so that a record of a value many share finds its row at once.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "facilities/keyed_file.h"
#include "format.h"
#include "key_tree.h"
#include "posix_file.h"

namespace txdesk::facilities::keyed::detail {

// A key's bytes held in place (a key is at most 120 bytes), so that a place
// or an entry found costs no allocation. Compares as unsigned bytes.
class KeyBytes {
public:
    static constexpr std::size_t kCapacity = 120;
    KeyBytes() = default;
    KeyBytes(std::string_view bytes) { assign(bytes); }  // NOLINT: a key is its bytes
    KeyBytes(std::size_t length, char fill) : length_(static_cast<std::uint8_t>(std::min(length, kCapacity))) {
        std::memset(bytes_, fill, length_);
    }
    // `prefix` filled out to `length` bytes with `fill`.
    KeyBytes(std::string_view prefix, std::size_t length, char fill) : KeyBytes(length, fill) {
        if (!prefix.empty()) std::memcpy(bytes_, prefix.data(), std::min(prefix.size(), std::size_t{length_}));
    }
    KeyBytes(const KeyBytes& other) { assign(other.view()); }
    KeyBytes& operator=(const KeyBytes& other) {
        assign(other.view());
        return *this;
    }
    void assign(std::string_view bytes) {
        length_ = static_cast<std::uint8_t>(std::min(bytes.size(), kCapacity));
        if (length_ > 0) std::memcpy(bytes_, bytes.data(), length_);
    }
    std::string_view view() const { return {bytes_, length_}; }
    operator std::string_view() const { return view(); }  // NOLINT
    const char* data() const { return bytes_; }
    std::size_t size() const { return length_; }
    friend bool operator==(const KeyBytes& a, const KeyBytes& b) { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const KeyBytes& a, const KeyBytes& b) { return a.view() <=> b.view(); }

private:
    std::uint8_t length_ = 0;
    char bytes_[kCapacity];
};

class AlternateIndex {
public:
    // A place along the key: the value, then an ordinal that orders the
    // records of one value by arrival. A stored row's ordinal is its row
    // number, and a place given since takes one above every row's, so the
    // stored records of a value come before those given it since.
    using Place = std::pair<KeyBytes, std::uint64_t>;
    struct Entry {
        Place place;
        KeyBytes prime;
    };

    AlternateIndex(KeyDescription key, std::size_t prime_length)
        : key_(key), prime_length_(prime_length), added_(key.length + 8 + prime_length), added_ordinal_(prime_length) {
        probe_.resize(key.length + 8 + prime_length);
    }

    const KeyDescription& key() const { return key_; }
    std::size_t row_length() const { return key_.length + prime_length_; }
    // The record's value of the key, where it lies in the record.
    std::string_view value_of(const std::uint8_t* record) const {
        return {reinterpret_cast<const char*>(record) + key_.position, key_.length};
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

    // From version 7: the order's top level, the first value of each page
    // (from version 9 with levels over it), in `index` at `offsets`.
    void attach_top(const Mapping& index, const std::vector<TableLayout>& levels,
                    const std::vector<std::uint64_t>& offsets, std::uint64_t pair_id, bool cold) {
        top_.attach(index, levels, offsets, pair_id, cold);
    }
    // From version 8, a key with duplicates: the inverse, a row number per
    // base record in pages laid out as `layout` from `bytes` (mapped); false
    // when the marks of checked pages cannot be had.
    bool attach_inverse(const std::uint8_t* bytes, const TableLayout& layout);
    static constexpr std::uint64_t kNoBaseRecord = ~std::uint64_t{0};

    // The record `prime` takes `value`, after every record that holds it;
    // `lasting`: one that will never give it up (a new pair being written),
    // whose place need not be found by its prime key.
    void add(std::string_view value, std::string_view prime, bool lasting = false);
    // Open output: the record `prime` takes `value` in a new pair, where no
    // record gives a value up and nothing is read along the key before the
    // pair is written: the rows are kept as they come, with a hash of their
    // values for the check of duplicates, and sorted once by rows().
    void add_written(std::string_view value, std::string_view prime);
    // Whether a record given its value by add_written holds `value`.
    bool written_holds(std::string_view value) const;
    // The record `prime` gives up `value`; `base_record`, the record's
    // number in the base (kNoBaseRecord for one the base has not), finds its
    // stored row through the inverse.
    void remove(std::string_view value, std::string_view prime, std::uint64_t base_record = kNoBaseRecord);
    // Reads the pages `remove` of (value, prime) would, so that it then meets
    // no damage; false when one is damaged, or when the inverse names a row
    // that is not the record's.
    bool locate(std::string_view value, std::string_view prime, std::uint64_t base_record = kNoBaseRecord) const;
    // Whether a record other than `prime` holds `value`.
    bool held_by_other(std::string_view value, std::string_view prime) const;

    // The first entry at or after (inclusive) or after `place`.
    std::optional<Entry> from(const Place& place, bool inclusive) const;
    // The last entry at or before (inclusive) or before `place`.
    std::optional<Entry> before(const Place& place, bool inclusive) const;
    std::optional<Entry> first() const { return from(Place{KeyBytes(), 0}, true); }
    std::optional<Entry> last() const { return before(Place{KeyBytes(key_.length, '\xFF'), ~std::uint64_t{0}}, true); }
    // Whether the entry after (before) `entry` holds the same value.
    bool duplicate_follows(const Entry& entry) const {
        auto next = from(entry.place, false);
        return next && next->place.first == entry.place.first;
    }
    bool duplicate_precedes(const Entry& entry) const {
        auto previous = before(entry.place, false);
        return previous && previous->place.first == entry.place.first;
    }

    // The changes since the stored order, for the log's map: the stored rows
    // given up (`visit` each, in row order), the ordinal the record `prime`
    // holds among the places given since, and the ordinal the next takes.
    std::uint64_t given_up_count() const { return given_up_count_; }
    template <typename Visit>
    void for_each_given_up(Visit visit) const {
        std::uint64_t left = given_up_count_;
        for (std::uint64_t word = 0; left > 0 && word * 64 < stored_rows_; ++word) {
            for (std::uint64_t bits = (*given_up_)[word]; bits != 0; bits &= bits - 1, --left)
                visit(word * 64 + static_cast<std::uint64_t>(std::countr_zero(bits)));
        }
    }
    std::size_t places_given() const { return added_ordinal_.size(); }
    std::optional<std::uint64_t> ordinal_of(std::string_view prime) {
        const std::uint64_t* ordinal = added_ordinal_.find(reinterpret_cast<const std::uint8_t*>(prime.data()));
        return ordinal ? std::optional<std::uint64_t>(*ordinal) : std::nullopt;
    }
    std::uint64_t next_ordinal() const { return next_ordinal_; }
    // The same changes restored from the map at open, the next ordinal first:
    // false for one the stored order or an earlier one contradicts (a row
    // past the order or given up twice, an ordinal out of range, a record
    // or place twice), after which forget_changes() undoes them all.
    bool restore_next_ordinal(std::uint64_t ordinal);
    bool restore_given_up(std::uint64_t r);
    bool restore_place(std::string_view value, std::string_view prime, std::uint64_t ordinal);
    void forget_changes();

    // Set when a search met a damaged page; cleared by the caller.
    bool damaged() const { return damaged_; }
    void clear_damage() const { damaged_ = false; }

    // The whole order, [value][prime key] one row after another, as a new
    // base's; false on a damaged page. With `by_record`, also its inverse:
    // for each record of the new base (the rows' prime keys in order), its
    // row's number.
    bool rows(std::vector<std::uint8_t>& out, std::vector<std::uint64_t>* by_record = nullptr) const;
    // An index written before the order lay in pages: [count 8] then the
    // rows, the order as of the log the index accounts for, read whole into
    // memory; the bytes used, or 0 when they do not fit.
    std::size_t read_whole(std::span<const std::uint8_t> bytes);

private:
    // Stored row r, or null when its page is damaged.
    const std::uint8_t* row(std::uint64_t r) const;
    // The order's page p once checked, or null (and damaged_ set) when damaged.
    const std::uint8_t* page_at(std::uint64_t p) const;
    std::string_view row_value(const std::uint8_t* row) const {
        return {reinterpret_cast<const char*>(row), key_.length};
    }
    // A row's value against `value` as unsigned bytes, a shorter value
    // before the values it begins; inline, as a call to memcmp costs more.
    int compare_value(const std::uint8_t* row, std::string_view value) const {
        const std::size_t n = std::min(value.size(), key_.length);
        if (const int c = compare_key_bytes(row, reinterpret_cast<const std::uint8_t*>(value.data()), n)) return c;
        return value.size() == key_.length ? 0 : value.size() < key_.length ? 1 : -1;
    }
    std::string_view row_prime(const std::uint8_t* row) const {
        return {reinterpret_cast<const char*>(row) + key_.length, prime_length_};
    }
    // The first stored row whose place is at or after (inclusive) or after `place`.
    std::uint64_t stored_bound(const Place& place, bool inclusive) const;
    // The stored row of (value, prime) not given up, or stored_rows_ for
    // none: through the inverse when there is one and the record is the
    // base's, else a walk along the rows of the value.
    std::uint64_t stored_row_of(std::string_view value, std::string_view prime, std::uint64_t base_record) const;
    // The inverse's row number for base record b; stored_rows_, and damaged_
    // set, when its page is damaged.
    std::uint64_t inverse_row(std::uint64_t b) const;
    std::optional<Entry> stored_entry(std::uint64_t r) const;
    // Cold: asks for the pages the next `levels` steps of a search over the
    // rows [low, high) may read, those not read or asked for yet, so that
    // the search waits for the disk once every few steps, not at each.
    void ask_pages(std::uint64_t low, std::uint64_t high, int levels) const;
    void ask_page(std::uint64_t page) const;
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
    const std::uint8_t* inverse_ = nullptr;
    TableLayout inverse_layout_;
    std::unique_ptr<ZeroPages<std::uint8_t>> inverse_checks_;  // as page_checks_
    // The changes over it: the stored rows given up, a bit each in pages
    // made on the first; the places given since, as keys [value][ordinal,
    // big-endian][prime key] in a tree, so that they sort by place; and the
    // ordinal each record holds there, by prime key (none for a lasting one).
    bool given_up(std::uint64_t r) const { return given_up_ && ((*given_up_)[r / 64] >> (r % 64) & 1) != 0; }
    void give_up(std::uint64_t r);
    // The first stored row from `r` up (the last below `r` down) not given up.
    std::uint64_t kept_from(std::uint64_t r) const;
    std::uint64_t kept_below(std::uint64_t r) const;
    // The tree's key for (value, ordinal, prime) in probe_; the prime key
    // all zeros or all ones when none is given.
    const std::uint8_t* probe(std::string_view value, std::uint64_t ordinal, std::string_view prime = {},
                              std::uint8_t fill = 0) const;
    Entry added_entry(const KeyTree::Cursor& c) const;
    std::uint64_t added_ordinal(const KeyTree::Cursor& c) const {
        std::uint64_t ordinal = 0;
        for (const std::uint8_t *p = added_.key(c) + key_.length, *end = p + 8; p != end; ++p)
            ordinal = ordinal << 8 | *p;
        return ordinal;
    }
    // The stored row the last locate found, which the remove after it
    // takes without searching again when it is still that record's.
    mutable std::uint64_t located_ = 0;
    std::unique_ptr<ZeroPages<std::uint64_t>> given_up_;
    std::uint64_t given_up_count_ = 0;
    KeyTree added_;
    KeyTree added_ordinal_;
    mutable std::vector<std::uint8_t> probe_;
    // Open output's rows, [value][prime key] in the order written, and a
    // table of row numbers + 1 (0 for none) by the hash of the value, one
    // row for each value written.
    std::vector<std::uint8_t> written_;
    std::size_t written_rows_ = 0;
    std::size_t written_values_ = 0;
    std::vector<std::uint32_t> written_slots_;
    std::size_t written_slot(std::string_view value) const {
        return std::hash<std::string_view>{}(value) & (written_slots_.size() - 1);
    }
    std::string_view written_value(std::size_t row) const {
        return {reinterpret_cast<const char*>(written_.data()) + row * row_length(), key_.length};
    }
    std::uint64_t next_ordinal_ = 0;
};

}  // namespace txdesk::facilities::keyed::detail
