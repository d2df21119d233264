#include "format.h"

#include <algorithm>

#include "crc32c.h"
#include "posix_file.h"

namespace txdesk::facilities::keyed::detail {

std::optional<Header> Header::parse(HeaderKind kind, std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return std::nullopt;
    Header header(kind);
    std::memcpy(header.bytes_.data(), bytes.data(), kHeaderSize);
    header.version_ = get_u32(&header.bytes_[version_at]);
    if (std::memcmp(header.bytes_.data(), magic(kind), 8) != 0) return std::nullopt;
    const std::uint32_t version = get_u32(&header.bytes_[version_at]);
    const bool known = version == kFormatVersion || version == kKeysFormatVersion ||
                       (kind == HeaderKind::index && version >= kIndexSlotsVersion && version <= kIndexLevelsVersion);
    if (!known) return std::nullopt;
    if (crc32c(0, header.bytes_.data(), crc_at) != get_u32(&header.bytes_[crc_at])) return std::nullopt;
    return header;
}

const std::array<std::uint8_t, kHeaderSize>& Header::seal() {
    put_u32(&bytes_[version_at], version_);
    put_u32(&bytes_[crc_at], crc32c(0, bytes_.data(), crc_at));
    return bytes_;
}

std::optional<IndexHead> parse_index_head(std::span<const std::uint8_t> first_bytes) {
    auto slot = [&](std::size_t i) -> std::optional<Header> {
        if (first_bytes.size() < (i + 1) * kHeaderSize) return std::nullopt;
        return Header::parse(HeaderKind::index, first_bytes.subspan(i * kHeaderSize, kHeaderSize));
    };
    auto first = slot(0);
    if (first && first->version() < kIndexSlotsVersion) return IndexHead{*first, kHeaderSize, std::nullopt};
    if (first_bytes.size() < kIndexSlots * kHeaderSize) return std::nullopt;
    auto second = slot(1);
    if (second && second->version() < kIndexSlotsVersion) second.reset();
    if (!first && !second) return std::nullopt;
    const std::size_t in_use = !first || (second && second->log_end() > first->log_end()) ? 1 : 0;
    return IndexHead{in_use == 0 ? *first : *second, kIndexSlots * kHeaderSize, in_use};
}

namespace {
// An index page's checksum starts from the pair id's complement, so neither
// a base block nor a page of another pair passes for it.
std::uint32_t page_crc(const TableLayout& layout, std::uint64_t pair_id, std::uint64_t page,
                       const std::uint8_t* bytes) {
    return crc32c(block_seed(~pair_id, layout.first_page + page), bytes, layout.page_length(page) - 4);
}
}  // namespace

void append_table_pages(const TableLayout& layout, std::uint64_t pair_id, const std::uint8_t* rows,
                        std::vector<std::uint8_t>& out) {
    for (std::uint64_t p = 0; p < layout.pages(); ++p) {
        const std::size_t at = out.size();
        out.resize(at + layout.page_length(p));
        const std::uint64_t first = p * layout.rows_per_page();
        const std::uint64_t n = std::min(layout.rows_per_page(), layout.blocks - first);
        std::memcpy(out.data() + at, rows + first * layout.row, n * layout.row);
        put_u32(out.data() + out.size() - 4, page_crc(layout, pair_id, p, out.data() + at));
    }
}

bool table_page_sound(const TableLayout& layout, std::uint64_t pair_id, std::uint64_t page, const std::uint8_t* bytes) {
    return page_crc(layout, pair_id, page, bytes) == get_u32(bytes + layout.page_length(page) - 4);
}

IndexLayout index_layout(bool paged, bool tops, std::size_t key_length, std::uint64_t blocks,
                         std::uint64_t base_records, const std::vector<std::size_t>& values, std::size_t prime_length,
                         const std::vector<bool>& inverse, bool levels) {
    IndexLayout layout;
    layout.tops = tops;
    layout.table = TableLayout{key_length + 4, blocks, paged};
    std::uint64_t page = layout.table.pages();
    for (std::size_t value : values) {
        layout.orders.push_back(TableLayout{value + prime_length, base_records, true, page});
        page += layout.orders.back().pages();
    }
    std::uint64_t at = 0;
    if (tops) {
        // The parts, the table first, and the length of each one's entries.
        std::vector<std::pair<const TableLayout*, std::size_t>> parts{{&layout.table, key_length}};
        for (std::size_t k = 0; k < values.size(); ++k) parts.emplace_back(&layout.orders[k], values[k]);
        layout.part_tops.resize(parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            layout.part_tops[i].levels.push_back(TableLayout{parts[i].second, parts[i].first->pages(), true, page});
            page += layout.part_tops[i].levels.back().pages();
        }
        // Level by level, a level over each one of more than kTopLevelPages pages.
        for (std::size_t depth = 0; levels; ++depth) {
            bool added = false;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                std::vector<TableLayout>& stack = layout.part_tops[i].levels;
                if (stack.size() != depth + 1 || stack.back().pages() <= kTopLevelPages) continue;
                stack.push_back(TableLayout{parts[i].second, stack.back().pages(), true, page});
                page += stack.back().pages();
                added = true;
            }
            if (!added) break;
        }
        // The front, each part's highest level; then the levels below them.
        for (IndexLayout::Levels& part : layout.part_tops) part.at.assign(part.levels.size(), 0);
        for (IndexLayout::Levels& part : layout.part_tops) {
            part.at.back() = at;
            at += part.levels.back().bytes();
        }
        layout.front = at;
        for (IndexLayout::Levels& part : layout.part_tops) {
            for (std::size_t d = part.levels.size() - 1; d-- > 0;) {
                part.at[d] = at;
                at += part.levels[d].bytes();
            }
        }
        layout.table_top = layout.part_tops[0].levels[0];
        layout.top_at = layout.part_tops[0].at[0];
        for (std::size_t k = 0; k < values.size(); ++k) {
            layout.order_tops.push_back(layout.part_tops[k + 1].levels[0]);
            layout.order_tops_at.push_back(layout.part_tops[k + 1].at[0]);
        }
    }
    layout.table_at = at;
    at += layout.table.bytes();
    for (const TableLayout& order : layout.orders) {
        layout.orders_at.push_back(at);
        at += order.bytes();
    }
    const std::size_t width = inverse_row_width(base_records);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const bool has = k < inverse.size() && inverse[k];
        layout.inverses.push_back(TableLayout{width, has ? base_records : 0, true, page});
        layout.inverses_at.push_back(at);
        page += layout.inverses.back().pages();
        at += layout.inverses.back().bytes();
        layout.inverse_bytes += layout.inverses.back().bytes();
    }
    layout.bytes = at;
    return layout;
}

bool wants_tops(const IndexLayout& plain) {
    if (plain.table.pages() > kTopLevelPages) return true;
    return std::any_of(plain.orders.begin(), plain.orders.end(),
                       [](const TableLayout& order) { return order.pages() > kTopLevelPages; });
}

void append_top_pages(const TableLayout& part, const std::uint8_t* bytes, const TableLayout& top, std::uint64_t pair_id,
                      std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> rows(part.pages() * top.row);
    for (std::uint64_t p = 0; p < part.pages(); ++p)
        std::memcpy(rows.data() + p * top.row, bytes + p * kIndexPageBytes, top.row);
    append_table_pages(top, pair_id, rows.data(), out);
}

void write_top_levels(const IndexLayout& plain, const std::uint8_t* parts, const IndexLayout& topped,
                      std::uint64_t pair_id, std::uint8_t* body) {
    std::vector<std::uint8_t> below, level;
    for (std::size_t i = 0; i < topped.part_tops.size(); ++i) {
        const IndexLayout::Levels& tops = topped.part_tops[i];
        TableLayout part = i == 0 ? plain.table : plain.orders[i - 1];
        const std::uint8_t* bytes = parts + (i == 0 ? plain.table_at : plain.orders_at[i - 1]);
        for (std::size_t d = 0; d < tops.levels.size(); ++d) {
            level.clear();
            append_top_pages(part, bytes, tops.levels[d], pair_id, level);
            std::copy(level.begin(), level.end(), body + tops.at[d]);
            // The next level is over this one's pages.
            below.swap(level);
            part = tops.levels[d];
            bytes = below.data();
        }
    }
}

void TopLevel::attach(const Mapping& index, const std::vector<TableLayout>& levels,
                      const std::vector<std::uint64_t>& offsets, std::uint64_t pair_id, bool cold, std::size_t from) {
    attach(index.data() + offsets[from], levels[from], pair_id);
    offset_ = offsets[from];
    if (from + 1 == levels.size()) return;
    // Below the highest level, which the open asks for with the header.
    cold_ = cold ? &index : nullptr;
    upper_ = std::make_unique<TopLevel>();
    upper_->attach(index, levels, offsets, pair_id, cold, from + 1);
}

const std::uint8_t* TopLevel::page(std::uint64_t p) {
    std::uint8_t& mark = marks_[p];
    const std::uint8_t* bytes = bytes_ + p * kIndexPageBytes;
    if (mark == 0) {
        if (cold_) cold_->will_need(offset_ + p * kIndexPageBytes, layout_.page_length(p));
        // With a level over it, the page must begin with the entry that level gives it.
        const bool sound = table_page_sound(layout_, pair_id_, p, bytes) && (!upper_ || upper_->agrees(p, bytes));
        mark = sound ? 1 : 2;
    }
    return mark == 1 ? bytes : nullptr;
}

const std::uint8_t* TopLevel::entry(std::uint64_t p) {
    const std::uint8_t* bytes = page(p / layout_.rows_per_page());
    return bytes ? bytes + p % layout_.rows_per_page() * layout_.row : nullptr;
}

std::optional<std::uint64_t> TopLevel::guess_part_page(const std::uint8_t* sought) {
    if (!upper_ || !cold_) return std::nullopt;
    const std::size_t length = layout_.row;
    const auto below = upper_->pages_below(
        [&](const std::uint8_t* e, std::uint64_t) { return compare_key_bytes(e, sought, length) <= 0; });
    if (!below || *below == 0 || *below >= layout_.pages()) return std::nullopt;
    const std::uint64_t page = *below - 1;
    if (marks_[page] != 0) return std::nullopt;  // read: the search finds the part's page without waiting
    const std::uint8_t* low = upper_->entry(page);
    const std::uint8_t* high = upper_->entry_if_read(page + 1);
    if (!low || !high) return std::nullopt;
    const std::uint64_t first = page * layout_.rows_per_page();
    const std::uint64_t count = std::min(layout_.rows_per_page(), layout_.blocks - first);
    return first + interpolate(low, high, sought, length, count);
}

std::uint64_t interpolate(const std::uint8_t* low, const std::uint8_t* high, const std::uint8_t* key,
                          std::size_t length, std::uint64_t count) {
    if (count <= 1) return 0;
    // The bytes the two share, a word at a time (a search guesses at every level).
    std::size_t shared = 0;
    for (; shared + 8 <= length; shared += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, low + shared, 8);
        std::memcpy(&b, high + shared, 8);
        if (a != b) break;
    }
    while (shared < length && low[shared] == high[shared]) ++shared;
    // A key without those bytes lies below the two or above; one with them
    // at or below the first, or at or above the last, has a number at or
    // below the first's (at or above the last's), as the bytes compare.
    if (const int c = compare_key_bytes(key, low, shared); c != 0) return c < 0 ? 0 : count - 1;
    // The run of digits in all three read as they are met, the three numbers
    // side by side in one pass; without one, up to 8 bytes as binary numbers.
    std::uint64_t from = 0, to = 0, at = 0;
    std::size_t i = shared;
    for (const std::size_t end = std::min(length, shared + 18); i < end; ++i) {
        const unsigned l = low[i] - '0', h = high[i] - '0', k = key[i] - '0';
        if ((l > 9) | (h > 9) | (k > 9)) break;
        from = from * 10 + l;
        to = to * 10 + h;
        at = at * 10 + k;
    }
    if (i == shared) {
        for (const std::size_t end = shared + std::min<std::size_t>(length - shared, 8); i < end; ++i) {
            from = from << 8 | low[i];
            to = to << 8 | high[i];
            at = at << 8 | key[i];
        }
    }
    if (to <= from || at <= from) return 0;
    if (at >= to) return count - 1;
    const double share = static_cast<double>(at - from) / static_cast<double>(to - from);
    return std::min(count - 1, static_cast<std::uint64_t>(share * static_cast<double>(count)));
}

std::uint32_t block_seed(std::uint64_t pair_id, std::uint64_t place) {
    std::uint8_t seed[16];
    put_u64(seed, pair_id);
    put_u64(seed + 8, place);
    return crc32c(0, seed, sizeof seed);
}

std::uint32_t chained_block_seed(std::uint64_t pair_id, std::uint64_t at, std::uint32_t previous_crc) {
    std::uint8_t previous[4];
    put_u32(previous, previous_crc);
    return crc32c(block_seed(pair_id, at), previous, 4);
}

std::uint32_t log_block_entries(const std::uint8_t* data, std::uint64_t size, std::uint64_t at, std::uint64_t pair_id,
                                std::size_t entry_size, LogChain& chain) {
    if (at + kLogBlockHeader > size) return 0;
    const std::uint32_t field = get_u32(data + at);
    const std::uint32_t stored = get_u32(data + at + 4);
    const bool chained = (field & kLogBlockChained) != 0;
    // An unchained block (as written before blocks were chained) has no tag.
    const std::uint32_t count = chained ? field & kLogBlockCountMask : field & ~kLogBlockRunning;
    if (count == 0 || count > kLogBlockMaxEntries || (chain.chained && !chained)) return 0;
    const std::uint8_t* entries = data + at + kLogBlockHeader;
    auto fits = [&](std::uint32_t n) { return at + kLogBlockHeader + std::uint64_t{n} * entry_size <= size; };
    if (!fits(count)) return 0;
    const std::uint32_t seed = chained ? chained_block_seed(pair_id, at, chain.last_crc) : block_seed(pair_id, at);
    auto take = [&](std::uint32_t n) {
        chain.last_crc = stored;
        chain.chained = chained;
        return n;
    };
    if (!(field & kLogBlockRunning)) {
        const std::uint32_t crc = crc32c(seed, data + at, 4);
        return crc32c(crc, entries, count * entry_size) == stored ? take(count) : 0;
    }
    const std::uint32_t over = crc32c(seed, entries, count * entry_size);
    std::uint8_t counted[4];
    put_u32(counted, field);
    if (crc32c(over, counted, 4) == stored) return take(count);
    // The checksum of one more entry, whose count did not follow.
    if (count == kLogBlockMaxEntries || !fits(count + 1)) return 0;
    put_u32(counted, field + 1);
    const std::uint32_t more = crc32c(over, entries + std::uint64_t{count} * entry_size, entry_size);
    return crc32c(more, counted, 4) == stored ? take(count + 1) : 0;
}

std::optional<std::uint64_t> log_map_rows(const std::uint8_t* data, std::uint64_t size, std::uint64_t at,
                                          std::uint64_t pair_id, const LogChain& chain) {
    if (at > size || size - at < log_map_length(0)) return std::nullopt;
    const std::uint8_t* map = data + at;
    if (get_u32(map) != 0 || get_u32(map + 4) != kLogMapMagic) return std::nullopt;
    const std::uint64_t rows = get_u64(map + 8);
    if (rows > (size - at - log_map_length(0)) / kLogMapRow) return std::nullopt;
    const std::size_t covered = static_cast<std::size_t>(log_map_length(rows) - 8);
    if (crc32c(chained_block_seed(pair_id, at, chain.last_crc), map + 4, covered) != get_u32(map + 4 + covered))
        return std::nullopt;
    return rows;
}

void seal_log_map(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t pair_id, const LogChain& chain) {
    put_u32(bytes.data(), 0);
    put_u32(bytes.data() + 4, kLogMapMagic);
    const std::size_t covered = bytes.size() - 8;
    put_u32(bytes.data() + 4 + covered,
            crc32c(chained_block_seed(pair_id, at, chain.last_crc), bytes.data() + 4, covered));
}

}  // namespace txdesk::facilities::keyed::detail
