#include "alternate_index.h"

#include "format.h"

namespace txdesk::facilities::keyed::detail {

void AlternateIndex::add(const std::string& value, std::string_view prime) {
    const std::uint64_t arrival = next_arrival_++;
    order_.emplace(Place{value, arrival}, std::string(prime));
    place_of_[std::string(prime)] = arrival;
}

void AlternateIndex::remove(const std::string& value, std::string_view prime) {
    auto it = place_of_.find(std::string(prime));
    if (it == place_of_.end()) return;
    order_.erase(Place{value, it->second});
    place_of_.erase(it);
}

bool AlternateIndex::held_by_other(const std::string& value, std::string_view prime) const {
    for (auto it = order_.lower_bound(Place{value, 0}); it != order_.end() && it->first.first == value; ++it) {
        if (it->second != prime) return true;
    }
    return false;
}

void AlternateIndex::append_to(std::vector<std::uint8_t>& out) const {
    std::uint8_t count[8];
    put_u64(count, order_.size());
    out.insert(out.end(), count, count + 8);
    for (const auto& [place, prime] : order_) {
        out.insert(out.end(), place.first.begin(), place.first.end());
        out.insert(out.end(), prime.begin(), prime.end());
    }
}

std::size_t AlternateIndex::read_from(std::span<const std::uint8_t> bytes) {
    clear();
    if (bytes.size() < 8) return 0;
    const std::uint64_t count = get_u64(bytes.data());
    const std::size_t entry = key_.length + prime_length_;
    if (count > (bytes.size() - 8) / entry) return 0;
    const char* p = reinterpret_cast<const char*>(bytes.data()) + 8;
    place_of_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i, p += entry) {
        std::string prime(p + key_.length, prime_length_);
        const std::uint64_t arrival = next_arrival_++;
        if (!place_of_.emplace(prime, arrival).second) return 0;
        // Stored in order: each entry goes in last, with no search.
        order_.emplace_hint(order_.end(), Place{std::string(p, key_.length), arrival}, std::move(prime));
    }
    return 8 + static_cast<std::size_t>(count) * entry;
}

}  // namespace txdesk::facilities::keyed::detail
