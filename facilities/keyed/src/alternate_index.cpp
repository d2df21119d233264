#include "alternate_index.h"

#include <algorithm>

namespace txdesk::facilities::keyed::detail {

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

const std::uint8_t* AlternateIndex::row(std::uint64_t r) const {
    const std::uint64_t page = r / layout_.rows_per_page();
    std::uint8_t& mark = (*page_checks_)[page];
    if (mark == 0) {
        // With a top level, the page must begin with the value the top gives it.
        const std::uint8_t* bytes = section_ + page * kIndexPageBytes;
        const bool sound =
            table_page_sound(layout_, pair_id_, page, bytes) && (!top_.present() || top_.agrees(page, bytes));
        mark = sound ? 1 : 2;
    }
    if (mark != 1) {
        damaged_ = true;
        return nullptr;
    }
    return section_ + layout_.row_at(r);
}

void AlternateIndex::ask_pages(std::uint64_t low, std::uint64_t high, int levels) const {
    if (levels == 0 || low >= high) return;
    const std::uint64_t mid = low + (high - low) / 2;
    const std::uint64_t page = mid / layout_.rows_per_page();
    if (!asked_[page] && (*page_checks_)[page] == 0) {
        asked_[page] = true;
        // Whole: a page straddles two of memory.
        cold_->will_need(section_offset_ + page * kIndexPageBytes, layout_.page_length(page));
    }
    ask_pages(low, mid, levels - 1);
    ask_pages(mid + 1, high, levels - 1);
}

std::uint64_t AlternateIndex::stored_bound(const Place& place, bool inclusive) const {
    // Stored places ascend with the row number: values ascend, and the
    // ordinal is the row number.
    std::uint64_t low = 0, high = stored_rows_;
    // The top level names the one page the bound lies in (or after).
    if (top_.present()) {
        const auto pages = top_.pages_below([&](const std::uint8_t* first, std::uint64_t page) {
            const std::uint64_t ordinal = page * layout_.rows_per_page();
            const int c = row_value(first).compare(place.first);
            return c < 0 || (c == 0 && (inclusive ? ordinal < place.second : ordinal <= place.second));
        });
        if (!pages) {
            damaged_ = true;
            return stored_rows_;
        }
        std::tie(low, high) = rows_after_top(*pages, layout_.rows_per_page(), stored_rows_);
    }
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (cold_) {
            const std::uint64_t page = mid / layout_.rows_per_page();
            if (!asked_[page] && (*page_checks_)[page] == 0) ask_pages(low, high, kAskedLevels);
        }
        const std::uint8_t* r = row(mid);
        if (!r) return stored_rows_;
        const int c = row_value(r).compare(place.first);
        const bool below = c < 0 || (c == 0 && (inclusive ? mid < place.second : mid <= place.second));
        if (below) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

std::uint64_t AlternateIndex::stored_row_of(const std::string& value, std::string_view prime) const {
    for (std::uint64_t r = stored_bound(Place{value, 0}, true); r < stored_rows_; ++r) {
        const std::uint8_t* bytes = row(r);
        if (!bytes || row_value(bytes) != value) break;
        if (row_prime(bytes) == prime && !given_up_.contains(r)) return r;
    }
    return stored_rows_;
}

std::optional<AlternateIndex::Entry> AlternateIndex::stored_entry(std::uint64_t r) const {
    const std::uint8_t* bytes = row(r);
    if (!bytes) return std::nullopt;
    return Entry{Place{std::string(row_value(bytes)), r}, std::string(row_prime(bytes))};
}

void AlternateIndex::add(const std::string& value, std::string_view prime, bool lasting) {
    const std::uint64_t ordinal = next_ordinal_++;
    added_.emplace(Place{value, ordinal}, std::string(prime));
    if (!lasting) added_ordinal_[std::string(prime)] = ordinal;
}

void AlternateIndex::remove(const std::string& value, std::string_view prime) {
    if (auto it = added_ordinal_.find(std::string(prime)); it != added_ordinal_.end()) {
        added_.erase(Place{value, it->second});
        added_ordinal_.erase(it);
        return;
    }
    const std::uint64_t r = stored_row_of(value, prime);
    if (r < stored_rows_) given_up_.insert(r);
}

bool AlternateIndex::locate(const std::string& value, std::string_view prime) const {
    if (added_ordinal_.contains(std::string(prime))) return true;
    stored_row_of(value, prime);
    return !damaged_;
}

bool AlternateIndex::held_by_other(const std::string& value, std::string_view prime) const {
    for (auto it = added_.lower_bound(Place{value, 0}); it != added_.end() && it->first.first == value; ++it) {
        if (it->second != prime) return true;
    }
    for (std::uint64_t r = stored_bound(Place{value, 0}, true); r < stored_rows_; ++r) {
        const std::uint8_t* bytes = row(r);
        if (!bytes || row_value(bytes) != value) break;
        if (row_prime(bytes) != prime && !given_up_.contains(r)) return true;
    }
    return false;
}

std::optional<AlternateIndex::Entry> AlternateIndex::from(const Place& place, bool inclusive) const {
    std::uint64_t r = stored_bound(place, inclusive);
    while (r < stored_rows_ && given_up_.contains(r)) ++r;
    std::optional<Entry> stored = r < stored_rows_ ? stored_entry(r) : std::nullopt;
    if (damaged_) return std::nullopt;
    auto it = inclusive ? added_.lower_bound(place) : added_.upper_bound(place);
    if (it != added_.end() && (!stored || it->first < stored->place)) return Entry{it->first, it->second};
    return stored;
}

std::optional<AlternateIndex::Entry> AlternateIndex::before(const Place& place, bool inclusive) const {
    // The row after the last one at or before (inclusive) or before `place`.
    std::uint64_t r = stored_bound(place, !inclusive);
    while (r > 0 && given_up_.contains(r - 1)) --r;
    std::optional<Entry> stored = r > 0 ? stored_entry(r - 1) : std::nullopt;
    if (damaged_) return std::nullopt;
    auto it = inclusive ? added_.upper_bound(place) : added_.lower_bound(place);
    if (it != added_.begin()) {
        --it;
        if (!stored || stored->place < it->first) return Entry{it->first, it->second};
    }
    return stored;
}

bool AlternateIndex::rows(std::vector<std::uint8_t>& out) const {
    auto added = added_.begin();
    auto put = [&](std::string_view value, std::string_view prime) {
        out.insert(out.end(), value.begin(), value.end());
        out.insert(out.end(), prime.begin(), prime.end());
    };
    for (std::uint64_t r = 0; r < stored_rows_; ++r) {
        if (given_up_.contains(r)) continue;
        const std::uint8_t* bytes = row(r);
        if (!bytes) return false;
        for (; added != added_.end() && added->first < Place{std::string(row_value(bytes)), r}; ++added)
            put(added->first.first, added->second);
        put(row_value(bytes), row_prime(bytes));
    }
    for (; added != added_.end(); ++added) put(added->first.first, added->second);
    return true;
}

std::size_t AlternateIndex::read_whole(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return 0;
    const std::uint64_t count = get_u64(bytes.data());
    const std::size_t entry = row_length();
    if (count > (bytes.size() - 8) / entry) return 0;
    const char* p = reinterpret_cast<const char*>(bytes.data()) + 8;
    added_ordinal_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i, p += entry) {
        std::string prime(p + key_.length, prime_length_);
        const std::uint64_t ordinal = next_ordinal_++;
        if (!added_ordinal_.emplace(prime, ordinal).second) return 0;
        // Stored in order: each entry goes in last, with no search.
        added_.emplace_hint(added_.end(), Place{std::string(p, key_.length), ordinal}, std::move(prime));
    }
    return 8 + static_cast<std::size_t>(count) * entry;
}

}  // namespace txdesk::facilities::keyed::detail
