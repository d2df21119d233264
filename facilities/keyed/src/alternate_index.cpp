#include "alternate_index.h"

#include <algorithm>
#include <bit>
#include <new>

namespace txdesk::facilities::keyed::detail {

namespace {

// The numbers of `count` rows of `row_length` bytes at `rows`, sorted by
// their `length` bytes at `at`, then by number: as items of N bytes
// ([field][number, big-endian]) side by side, not as numbers that each
// comparison would follow to its row.
template <typename Number, std::size_t N>
std::vector<Number> sorted_rows(const std::uint8_t* rows, std::uint64_t count, std::size_t row_length, std::size_t at,
                                std::size_t length) {
    struct Item {
        std::uint8_t bytes[N];
    };
    constexpr std::size_t width = sizeof(Number);
    std::vector<Item> items(count, Item{});
    for (std::uint64_t r = 0; r < count; ++r) {
        std::uint8_t* p = items[r].bytes;
        std::memcpy(p, rows + r * row_length + at, length);
        for (std::size_t i = 0; i < width; ++i) p[length + i] = static_cast<std::uint8_t>(r >> (8 * (width - 1 - i)));
    }
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return std::memcmp(a.bytes, b.bytes, N) < 0; });
    std::vector<Number> order(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        Number r = 0;
        for (std::size_t b = 0; b < width; ++b) r = static_cast<Number>(r << 8 | items[i].bytes[length + b]);
        order[i] = r;
    }
    return order;
}

// The same, the items as short as the field and the number allow.
template <typename Number>
std::vector<Number> sorted_rows(const std::uint8_t* rows, std::uint64_t count, std::size_t row_length, std::size_t at,
                                std::size_t length) {
    const std::size_t item = length + sizeof(Number);
    return item <= 16   ? sorted_rows<Number, 16>(rows, count, row_length, at, length)
           : item <= 32 ? sorted_rows<Number, 32>(rows, count, row_length, at, length)
           : item <= 64 ? sorted_rows<Number, 64>(rows, count, row_length, at, length)
                        : sorted_rows<Number, 128>(rows, count, row_length, at, length);
}

// The numbers of `count` rows of `row_length` bytes at `rows` in the order
// of their `length` bytes at `at`, which no two rows share. An order holds
// the records of each value in the order they took it, for most files
// mostly their key order: then its few ascending runs are merged, in a few
// passes over the rows one after another; a sort when they are many.
std::vector<std::uint64_t> rows_by_field(const std::uint8_t* rows, std::uint64_t count, std::size_t row_length,
                                         std::size_t at, std::size_t length) {
    constexpr std::size_t kMostRuns = 64;
    auto field = [&](std::uint64_t r) { return rows + r * row_length + at; };
    std::vector<std::uint64_t> runs{0};
    for (std::uint64_t r = 1; r < count && runs.size() <= kMostRuns; ++r) {
        if (compare_key_bytes(field(r - 1), field(r), length) > 0) runs.push_back(r);
    }
    if (runs.size() > kMostRuns) return sorted_rows<std::uint64_t>(rows, count, row_length, at, length);
    std::vector<std::uint64_t> from(count), to(count);
    for (std::uint64_t r = 0; r < count; ++r) from[r] = r;
    runs.push_back(count);
    while (runs.size() > 2) {
        std::vector<std::uint64_t> merged{0};
        for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
            const std::uint64_t end = i + 2 < runs.size() ? runs[i + 2] : runs[i + 1];
            std::merge(
                from.begin() + static_cast<std::ptrdiff_t>(runs[i]),
                from.begin() + static_cast<std::ptrdiff_t>(runs[i + 1]),
                from.begin() + static_cast<std::ptrdiff_t>(runs[i + 1]),
                from.begin() + static_cast<std::ptrdiff_t>(end), to.begin() + static_cast<std::ptrdiff_t>(runs[i]),
                [&](std::uint64_t x, std::uint64_t y) { return compare_key_bytes(field(x), field(y), length) < 0; });
            merged.push_back(end);
        }
        from.swap(to);
        runs.swap(merged);
    }
    return from;
}

}  // namespace

bool AlternateIndex::attach(const std::uint8_t* section, const TableLayout& layout, std::uint64_t pair_id,
                            const Mapping* cold, std::uint64_t section_offset) {
    section_ = section;
    cold_ = cold;
    section_offset_ = section_offset;
    if (cold_) asked_.assign(layout.pages(), false);
    layout_ = layout;
    pair_id_ = pair_id;
    stored_rows_ = layout.blocks;
    next_ordinal_ = stored_rows_;
    page_checks_ = std::make_unique<ZeroPages<std::uint8_t>>();
    return page_checks_->assign(layout.pages());
}

const std::uint8_t* AlternateIndex::page_at(std::uint64_t page) const {
    std::uint8_t& mark = (*page_checks_)[page];
    const std::uint8_t* bytes = section_ + page * kIndexPageBytes;
    if (mark == 0) {
        // With a top level, the page must begin with the value the top gives it.
        const bool sound =
            table_page_sound(layout_, pair_id_, page, bytes) && (!top_.present() || top_.agrees(page, bytes));
        mark = sound ? 1 : 2;
    }
    if (mark != 1) {
        damaged_ = true;
        return nullptr;
    }
    return bytes;
}

const std::uint8_t* AlternateIndex::row(std::uint64_t r) const {
    const std::uint64_t per_page = layout_.rows_per_page(), page = r / per_page;
    // A page checked already, as for every row but its first, without a call.
    const std::uint8_t* bytes = (*page_checks_)[page] == 1 ? section_ + page * kIndexPageBytes : page_at(page);
    return bytes ? bytes + r % per_page * layout_.row : nullptr;
}

void AlternateIndex::ask_page(std::uint64_t page) const {
    if (page >= layout_.pages() || asked_[page] || (*page_checks_)[page] != 0) return;
    asked_[page] = true;
    // Whole: a page straddles two of memory.
    cold_->will_need(section_offset_ + page * kIndexPageBytes, layout_.page_length(page));
}

void AlternateIndex::ask_pages(std::uint64_t low, std::uint64_t high, int levels) const {
    if (levels == 0 || low >= high) return;
    const std::uint64_t mid = low + (high - low) / 2;
    ask_page(mid / layout_.rows_per_page());
    ask_pages(low, mid, levels - 1);
    ask_pages(mid + 1, high, levels - 1);
}

std::uint64_t AlternateIndex::stored_bound(const Place& place, bool inclusive) const {
    // Stored places ascend with the row number: values ascend, and the
    // ordinal is the row number.
    std::uint64_t low = 0, high = stored_rows_;
    // A whole value: the searches start where it would lie.
    const SoughtKey sought = place.first.size() == key_.length
                                 ? SoughtKey{reinterpret_cast<const std::uint8_t*>(place.first.data()), key_.length}
                                 : SoughtKey{};
    // The top level names the one page the bound lies in (or after).
    if (top_.present()) {
        // Cold, with a level over the top: the order's pages about where
        // the value would lie are asked for with the top's page.
        if (cold_ && place.first.size() == key_.length) {
            if (const auto guess = top_.guess_part_page(reinterpret_cast<const std::uint8_t*>(place.first.data()))) {
                for (std::uint64_t page = *guess > 0 ? *guess - 1 : 0; page <= *guess + 1; ++page) ask_page(page);
            }
        }
        const auto pages = top_.pages_below(
            [&](const std::uint8_t* first, std::uint64_t page) {
                const std::uint64_t ordinal = page * layout_.rows_per_page();
                const int c = compare_value(first, place.first);
                return c < 0 || (c == 0 && (inclusive ? ordinal < place.second : ordinal <= place.second));
            },
            sought);
        if (!pages) {
            damaged_ = true;
            return stored_rows_;
        }
        std::tie(low, high) = rows_after_top(*pages, layout_.rows_per_page(), stored_rows_);
    }
    const auto page = [&](std::uint64_t p, std::uint64_t from, std::uint64_t to) {
        if (cold_ && !asked_[p] && (*page_checks_)[p] == 0) ask_pages(from, to, kAskedLevels);
        return page_at(p);
    };
    const auto bound = search_rows(
        layout_, low, high, page,
        [&](const std::uint8_t* r, std::uint64_t ordinal) {
            const int c = compare_value(r, place.first);
            return c < 0 || (c == 0 && (inclusive ? ordinal < place.second : ordinal <= place.second));
        },
        sought);
    return bound ? *bound : stored_rows_;
}

bool AlternateIndex::attach_inverse(const std::uint8_t* bytes, const TableLayout& layout) {
    inverse_ = bytes;
    inverse_layout_ = layout;
    inverse_checks_ = std::make_unique<ZeroPages<std::uint8_t>>();
    return inverse_checks_->assign(layout.pages());
}

std::uint64_t AlternateIndex::inverse_row(std::uint64_t b) const {
    const std::uint64_t page = b / inverse_layout_.rows_per_page();
    std::uint8_t& mark = (*inverse_checks_)[page];
    if (mark == 0) mark = table_page_sound(inverse_layout_, pair_id_, page, inverse_ + page * kIndexPageBytes) ? 1 : 2;
    if (mark != 1) {
        damaged_ = true;
        return stored_rows_;
    }
    return get_row_number(inverse_ + inverse_layout_.row_at(b), inverse_layout_.row);
}

std::uint64_t AlternateIndex::stored_row_of(std::string_view value, std::string_view prime,
                                            std::uint64_t base_record) const {
    if (inverse_ && base_record < stored_rows_) {
        const std::uint64_t r = inverse_row(base_record);
        if (damaged_) return stored_rows_;
        const std::uint8_t* bytes = r < stored_rows_ ? row(r) : nullptr;
        if (damaged_) return stored_rows_;
        // A row that does not hold the record is an inverse at odds with
        // the order: damage, never another record's row given up.
        if (!bytes || given_up(r) || row_prime(bytes) != prime || compare_value(bytes, value) != 0) {
            damaged_ = true;
            return stored_rows_;
        }
        return r;
    }
    for (std::uint64_t r = stored_bound(Place{value, 0}, true); r < stored_rows_; ++r) {
        const std::uint8_t* bytes = row(r);
        if (!bytes || compare_value(bytes, value) != 0) break;
        if (row_prime(bytes) == prime && !given_up(r)) return r;
    }
    return stored_rows_;
}

std::optional<AlternateIndex::Entry> AlternateIndex::stored_entry(std::uint64_t r) const {
    const std::uint8_t* bytes = row(r);
    if (!bytes) return std::nullopt;
    return Entry{Place{row_value(bytes), r}, row_prime(bytes)};
}

void AlternateIndex::give_up(std::uint64_t r) {
    if (!given_up_) {
        given_up_ = std::make_unique<ZeroPages<std::uint64_t>>();
        if (!given_up_->assign((stored_rows_ + 63) / 64)) throw std::bad_alloc();
    }
    std::uint64_t& word = (*given_up_)[r / 64];
    const std::uint64_t bit = std::uint64_t{1} << (r % 64);
    if (!(word & bit)) ++given_up_count_;
    word |= bit;
}

bool AlternateIndex::restore_next_ordinal(std::uint64_t ordinal) {
    if (ordinal < stored_rows_) return false;
    next_ordinal_ = ordinal;
    return true;
}

bool AlternateIndex::restore_given_up(std::uint64_t r) {
    if (r >= stored_rows_ || given_up(r)) return false;
    give_up(r);
    return true;
}

bool AlternateIndex::restore_place(std::string_view value, std::string_view prime, std::uint64_t ordinal) {
    if (ordinal < stored_rows_ || ordinal >= next_ordinal_ || value.size() != key_.length ||
        prime.size() != prime_length_)
        return false;
    const auto* prime_bytes = reinterpret_cast<const std::uint8_t*>(prime.data());
    if (!added_ordinal_.insert(prime_bytes, ordinal).second) return false;
    return added_.insert(probe(value, ordinal, prime), 0).second;
}

void AlternateIndex::forget_changes() {
    given_up_.reset();
    given_up_count_ = 0;
    added_.reset(key_.length + 8 + prime_length_);
    added_ordinal_.reset(prime_length_);
    next_ordinal_ = stored_rows_;
    located_ = 0;
}

std::uint64_t AlternateIndex::kept_from(std::uint64_t r) const {
    if (!given_up_) return r;
    while (r < stored_rows_) {
        const std::uint64_t word = ~(*given_up_)[r / 64] >> (r % 64);
        if (word != 0) return std::min(stored_rows_, r + static_cast<std::uint64_t>(std::countr_zero(word)));
        r = (r / 64 + 1) * 64;  // the rest of this word is given up
    }
    return stored_rows_;
}

std::uint64_t AlternateIndex::kept_below(std::uint64_t r) const {
    if (!given_up_) return r;
    while (r > 0 && given_up(r - 1)) --r;
    return r;
}

const std::uint8_t* AlternateIndex::probe(std::string_view value, std::uint64_t ordinal, std::string_view prime,
                                          std::uint8_t fill) const {
    std::uint8_t* p = probe_.data();
    const std::size_t length = std::min(value.size(), key_.length);
    if (length > 0) std::memcpy(p, value.data(), length);
    std::memset(p + length, 0, key_.length - length);
    p += key_.length;
    for (int shift = 56; shift >= 0; shift -= 8) *p++ = static_cast<std::uint8_t>(ordinal >> shift);
    if (prime.size() == prime_length_) {
        std::memcpy(p, prime.data(), prime_length_);
    } else {
        std::memset(p, fill, prime_length_);
    }
    return probe_.data();
}

AlternateIndex::Entry AlternateIndex::added_entry(const KeyTree::Cursor& c) const {
    const char* key = reinterpret_cast<const char*>(added_.key(c));
    return Entry{Place{std::string_view(key, key_.length), added_ordinal(c)},
                 std::string_view(key + key_.length + 8, prime_length_)};
}

void AlternateIndex::add(std::string_view value, std::string_view prime, bool lasting) {
    const std::uint64_t ordinal = next_ordinal_++;
    added_.insert(probe(value, ordinal, prime), 0);
    if (!lasting) *added_ordinal_.insert(reinterpret_cast<const std::uint8_t*>(prime.data()), 0).first = ordinal;
}

void AlternateIndex::add_written(std::string_view value, std::string_view prime) {
    if ((written_values_ + 1) * 2 > written_slots_.size()) {
        // Grown before half full, so a probe soon meets an empty slot.
        std::vector<std::uint32_t> old(std::max<std::size_t>(1024, written_slots_.size() * 2), 0);
        old.swap(written_slots_);
        for (std::uint32_t row : old) {
            if (row == 0) continue;
            std::size_t slot = written_slot(written_value(row - 1));
            while (written_slots_[slot] != 0) slot = (slot + 1) & (written_slots_.size() - 1);
            written_slots_[slot] = row;
        }
    }
    written_.insert(written_.end(), value.begin(), value.end());
    written_.insert(written_.end(), prime.begin(), prime.end());
    ++written_rows_;
    // A slot per value, not per row: the rows of a value many records share
    // would otherwise fill one run of slots that every later probe crosses.
    // Without duplicates no row's value is held already.
    std::size_t slot = written_slot(value);
    for (; written_slots_[slot] != 0; slot = (slot + 1) & (written_slots_.size() - 1)) {
        if (key_.duplicates && written_value(written_slots_[slot] - 1) == value) return;
    }
    written_slots_[slot] = static_cast<std::uint32_t>(written_rows_);
    ++written_values_;
}

bool AlternateIndex::written_holds(std::string_view value) const {
    if (written_rows_ == 0) return false;
    for (std::size_t slot = written_slot(value); written_slots_[slot] != 0;
         slot = (slot + 1) & (written_slots_.size() - 1)) {
        if (written_value(written_slots_[slot] - 1) == value) return true;
    }
    return false;
}

void AlternateIndex::remove(std::string_view value, std::string_view prime, std::uint64_t base_record) {
    const auto* prime_bytes = reinterpret_cast<const std::uint8_t*>(prime.data());
    if (std::uint64_t* ordinal = added_ordinal_.find(prime_bytes)) {
        added_.erase(probe(value, *ordinal, prime));
        added_ordinal_.erase(prime_bytes);
        return;
    }
    std::uint64_t r = located_;
    const std::uint8_t* bytes = r < stored_rows_ && !given_up(r) ? row(r) : nullptr;
    if (!bytes || row_value(bytes) != value || row_prime(bytes) != prime) r = stored_row_of(value, prime, base_record);
    if (r < stored_rows_) give_up(r);
}

bool AlternateIndex::locate(std::string_view value, std::string_view prime, std::uint64_t base_record) const {
    if (added_ordinal_.contains(reinterpret_cast<const std::uint8_t*>(prime.data()))) return true;
    located_ = stored_row_of(value, prime, base_record);
    return !damaged_;
}

bool AlternateIndex::held_by_other(std::string_view value, std::string_view prime) const {
    for (KeyTree::Cursor c = added_.lower_bound(probe(value, 0), true); !KeyTree::at_end(c); added_.advance(c)) {
        const char* key = reinterpret_cast<const char*>(added_.key(c));
        if (std::string_view(key, key_.length) != value) break;
        if (std::string_view(key + key_.length + 8, prime_length_) != prime) return true;
    }
    // The rows given up skipped a word at a time: those of a value many
    // records left may be many.
    for (std::uint64_t r = kept_from(stored_bound(Place{value, 0}, true)); r < stored_rows_; r = kept_from(r + 1)) {
        const std::uint8_t* bytes = row(r);
        if (!bytes || compare_value(bytes, value) != 0) break;
        if (row_prime(bytes) != prime) return true;
    }
    return false;
}

std::optional<AlternateIndex::Entry> AlternateIndex::from(const Place& place, bool inclusive) const {
    const std::uint64_t r = kept_from(stored_bound(place, inclusive));
    std::optional<Entry> stored = r < stored_rows_ ? stored_entry(r) : std::nullopt;
    if (damaged_) return std::nullopt;
    if (added_.empty()) return stored;
    // Past the place: the prime key all zeros includes it, all ones passes it.
    const KeyTree::Cursor c =
        added_.lower_bound(probe(place.first, place.second, {}, inclusive ? 0x00 : 0xFF), inclusive);
    if (!KeyTree::at_end(c)) {
        Entry added = added_entry(c);
        if (!stored || added.place < stored->place) return added;
    }
    return stored;
}

std::optional<AlternateIndex::Entry> AlternateIndex::before(const Place& place, bool inclusive) const {
    // The row after the last one at or before (inclusive) or before `place`.
    const std::uint64_t r = kept_below(stored_bound(place, !inclusive));
    std::optional<Entry> stored = r > 0 ? stored_entry(r - 1) : std::nullopt;
    if (damaged_) return std::nullopt;
    if (added_.empty()) return stored;
    const KeyTree::Cursor c =
        added_.last_before(probe(place.first, place.second, {}, inclusive ? 0xFF : 0x00), inclusive);
    if (!KeyTree::at_end(c)) {
        Entry added = added_entry(c);
        if (!stored || stored->place < added.place) return added;
    }
    return stored;
}

bool AlternateIndex::rows(std::vector<std::uint8_t>& out, std::vector<std::uint64_t>* by_record) const {
    const std::size_t length = row_length();
    const std::size_t first = out.size();
    // The inverse of the rows from `first` on: the rows by prime key.
    auto invert = [&] {
        if (!by_record) return;
        const std::uint64_t count = (out.size() - first) / length;
        *by_record = rows_by_field(out.data() + first, count, length, key_.length, prime_length_);
    };
    if (written_rows_ > 0) {
        // Open output's rows by value, those of one value in the order written.
        const std::vector<std::uint32_t> order =
            sorted_rows<std::uint32_t>(written_.data(), written_rows_, length, 0, key_.length);
        for (std::uint32_t r : order) {
            const std::uint8_t* bytes = written_.data() + std::size_t{r} * length;
            out.insert(out.end(), bytes, bytes + length);
        }
        if (!by_record) return true;
        // Written in key order (a load), the record written r-th is the
        // base's r-th: the inverse is the order turned round.
        bool ascending = true;
        for (std::size_t r = 1; r < written_rows_ && ascending; ++r) {
            ascending = compare_key_bytes(written_.data() + (r - 1) * length + key_.length,
                                          written_.data() + r * length + key_.length, prime_length_) < 0;
        }
        if (!ascending) {
            invert();
            return true;
        }
        by_record->assign(written_rows_, 0);
        for (std::size_t r = 0; r < order.size(); ++r) (*by_record)[order[r]] = r;
        return true;
    }
    KeyTree::Cursor added = added_.first();
    auto put = [&](const void* value, const void* prime) {
        out.insert(out.end(), static_cast<const std::uint8_t*>(value),
                   static_cast<const std::uint8_t*>(value) + key_.length);
        out.insert(out.end(), static_cast<const std::uint8_t*>(prime),
                   static_cast<const std::uint8_t*>(prime) + prime_length_);
    };
    auto put_added = [&] {
        const std::uint8_t* key = added_.key(added);
        put(key, key + key_.length + 8);
        added_.advance(added);
    };
    // A place given since comes before stored row r when its value is below
    // the row's, or the same with an ordinal below r (one read from an older
    // index's whole order).
    auto added_before = [&](const std::uint8_t* bytes, std::uint64_t r) {
        if (KeyTree::at_end(added)) return false;
        const int c = std::memcmp(added_.key(added), bytes, key_.length);
        return c < 0 || (c == 0 && added_ordinal(added) < r);
    };
    for (std::uint64_t r = 0; r < stored_rows_; ++r) {
        if (given_up(r)) continue;
        const std::uint8_t* bytes = row(r);
        if (!bytes) return false;
        while (added_before(bytes, r)) put_added();
        put(bytes, bytes + key_.length);
    }
    while (!KeyTree::at_end(added)) put_added();
    invert();
    return true;
}

std::size_t AlternateIndex::read_whole(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return 0;
    const std::uint64_t count = get_u64(bytes.data());
    const std::size_t entry = row_length();
    if (count > (bytes.size() - 8) / entry) return 0;
    const char* p = reinterpret_cast<const char*>(bytes.data()) + 8;
    for (std::uint64_t i = 0; i < count; ++i, p += entry) {
        const std::string_view prime(p + key_.length, prime_length_);
        const std::uint64_t ordinal = next_ordinal_;
        if (!added_ordinal_.insert(reinterpret_cast<const std::uint8_t*>(prime.data()), ordinal).second) return 0;
        // Stored in order: each entry goes in last.
        add(std::string_view(p, key_.length), prime, true);
    }
    return 8 + static_cast<std::size_t>(count) * entry;
}

}  // namespace txdesk::facilities::keyed::detail
