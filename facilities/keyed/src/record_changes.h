// The changes to a pair's base records, by record number: a value per record,
// 0 for none. A session that changes a few records of a large pair keeps them
// in a small open-addressing table, so its memory grows with the changes, not
// with the pair; past kMostSparse changes they move to pages of kPage values
// made on first use, which many changes read and write at the cost of two loads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace txdesk::facilities::keyed::detail {

class RecordChanges {
public:
    static constexpr std::size_t kPage = 512;  // 4 KiB of values
    static constexpr std::size_t kMostSparse = 1024;

    bool empty() const { return count_ == 0; }
    void clear() {
        table_.reset();
        capacity_ = 0;
        pages_.clear();
        count_ = 0;
    }

    std::uint64_t get(std::uint64_t i) const {
        if (!pages_.empty()) {
            const std::size_t page = i / kPage;
            return page < pages_.size() && pages_[page] ? pages_[page][i % kPage] : 0;
        }
        if (count_ == 0) return 0;
        for (std::size_t s = home(i);; s = (s + 1) & (capacity_ - 1)) {
            if (table_[s].number == i + 1) return table_[s].value;
            if (table_[s].number == 0) return 0;
        }
    }

    // The value of record `i`, for the caller to set (to a value other than
    // 0), made 0 first if it had none. Valid until the next call.
    std::uint64_t& slot(std::uint64_t i) {
        if (pages_.empty() && count_ + 1 > kMostSparse) to_pages();
        if (!pages_.empty()) {
            const std::size_t page = i / kPage;
            if (page >= pages_.size()) pages_.resize(page + 1);
            if (!pages_[page]) pages_[page] = std::make_unique<std::uint64_t[]>(kPage);
            std::uint64_t& value = pages_[page][i % kPage];
            if (value == 0) ++count_;  // a record given a value counts once
            return value;
        }
        if (2 * (count_ + 1) > capacity_) grow(capacity_ ? 2 * capacity_ : kFirstCapacity);
        std::size_t s = home(i);
        while (table_[s].number != 0 && table_[s].number != i + 1) s = (s + 1) & (capacity_ - 1);
        if (table_[s].number == 0) {
            table_[s].number = i + 1;
            ++count_;
        }
        return table_[s].value;
    }

    // Asks for the memory of record `i`'s value ahead of a read of it.
    void prefetch(std::uint64_t i) const {
        const std::size_t page = i / kPage;
        if (page < pages_.size() && pages_[page]) __builtin_prefetch(&pages_[page][i % kPage]);
    }

    // Calls `f(i, value)` for each record with a value, by ascending number.
    template <typename F>
    void for_each(F&& f) const {
        if (!pages_.empty()) {
            for (std::size_t page = 0; page < pages_.size(); ++page) {
                if (!pages_[page]) continue;
                for (std::size_t k = 0; k < kPage; ++k)
                    if (const std::uint64_t value = pages_[page][k]) f(page * kPage + k, value);
            }
            return;
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted;
        sorted.reserve(count_);
        for (std::size_t s = 0; s < capacity_; ++s)
            if (table_[s].number != 0 && table_[s].value != 0)
                sorted.emplace_back(table_[s].number - 1, table_[s].value);
        std::sort(sorted.begin(), sorted.end());
        for (const auto& [i, value] : sorted) f(i, value);
    }

private:
    static constexpr std::size_t kFirstCapacity = 16;
    struct Slot {
        std::uint64_t number = 0;  // the record's number plus one; 0 for a free slot
        std::uint64_t value = 0;
    };

    std::size_t home(std::uint64_t i) const {
        // Fibonacci hashing: records near each other land apart.
        return static_cast<std::size_t>((i * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
    }
    void grow(std::size_t capacity) {
        auto old = std::move(table_);
        const std::size_t old_capacity = std::exchange(capacity_, capacity);
        table_ = std::make_unique<Slot[]>(capacity_);
        for (std::size_t s = 0; s < old_capacity; ++s) {
            if (old[s].number == 0) continue;
            std::size_t t = home(old[s].number - 1);
            while (table_[t].number != 0) t = (t + 1) & (capacity_ - 1);
            table_[t] = old[s];
        }
    }
    void to_pages() {
        auto old = std::move(table_);
        const std::size_t old_capacity = std::exchange(capacity_, 0);
        count_ = 0;
        for (std::size_t s = 0; s < old_capacity; ++s) {
            if (old[s].number == 0) continue;
            const std::uint64_t i = old[s].number - 1;
            const std::size_t page = i / kPage;
            if (page >= pages_.size()) pages_.resize(page + 1);
            if (!pages_[page]) pages_[page] = std::make_unique<std::uint64_t[]>(kPage);
            pages_[page][i % kPage] = old[s].value;
            ++count_;
        }
    }

    std::unique_ptr<Slot[]> table_;
    std::size_t capacity_ = 0;  // a power of two, at most half full
    std::vector<std::unique_ptr<std::uint64_t[]>> pages_;
    std::size_t count_ = 0;
};

}  // namespace txdesk::facilities::keyed::detail
