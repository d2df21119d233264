// One alternate key's index: the records in the order of the key's values,
// those with the same value in the order they were given it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "facilities/keyed_file.h"

namespace txdesk::facilities::keyed::detail {

class AlternateIndex {
public:
    // (value, order of arrival) -> the record's prime key.
    using Order = std::map<std::pair<std::string, std::uint64_t>, std::string>;
    using Place = Order::key_type;

    AlternateIndex(KeyDescription key, std::size_t prime_length) : key_(key), prime_length_(prime_length) {}

    const KeyDescription& key() const { return key_; }
    std::string value_of(const std::uint8_t* record) const {
        return std::string(reinterpret_cast<const char*>(record) + key_.position, key_.length);
    }

    // The record `prime` takes `value`, after every record that holds it.
    void add(const std::string& value, std::string_view prime);
    // The record `prime` gives up `value`.
    void remove(const std::string& value, std::string_view prime);
    // Whether a record other than `prime` holds `value`.
    bool held_by_other(const std::string& value, std::string_view prime) const;

    const Order& order() const { return order_; }
    // The first place at or after (inclusive) or after `place`.
    Order::const_iterator from(const Place& place, bool inclusive) const {
        return inclusive ? order_.lower_bound(place) : order_.upper_bound(place);
    }
    // The last place at or before (inclusive) or before `place`; end() for none.
    Order::const_iterator before(const Place& place, bool inclusive) const {
        auto it = inclusive ? order_.upper_bound(place) : order_.lower_bound(place);
        return it == order_.begin() ? order_.end() : std::prev(it);
    }
    // Whether the place before `it` holds the same value (a duplicate precedes).
    bool duplicate_precedes(Order::const_iterator it) const {
        return it != order_.begin() && std::prev(it)->first.first == it->first.first;
    }
    // Whether the place after `it` holds the same value (a duplicate follows).
    bool duplicate_follows(Order::const_iterator it) const {
        auto next = std::next(it);
        return next != order_.end() && next->first.first == it->first.first;
    }

    void clear() {
        order_.clear();
        place_of_.clear();
        next_arrival_ = 0;
    }
    // Stored form: [count 8] then [value][prime key] in order.
    void append_to(std::vector<std::uint8_t>& out) const;
    // Reads the stored form at `bytes`; the bytes used, or 0 when they do not fit.
    std::size_t read_from(std::span<const std::uint8_t> bytes);

private:
    KeyDescription key_;
    std::size_t prime_length_;
    Order order_;
    std::unordered_map<std::string, std::uint64_t> place_of_;  // prime key -> arrival
    std::uint64_t next_arrival_ = 0;
};

}  // namespace txdesk::facilities::keyed::detail
