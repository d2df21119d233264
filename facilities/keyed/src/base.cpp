// The base: the sorted records after the header, their blocks checked as they
// are first read, search by the index's table of first keys and within a
// block, and the merge of the base with the changes in key order.
#include "session.h"

namespace txdesk::facilities::keyed {

const std::uint8_t* KeyedFile::Impl::block_row(std::uint64_t b) {
    const std::uint64_t at = table_layout.row_at(b);
    const std::uint8_t* row = index_map.data() + table_at + at;
    if (!table_layout.paged) return row;
    const std::uint64_t page = b / table_layout.rows_per_page();
    if (page_checks[page] == BlockCheck::unchecked) {
        const std::uint8_t* bytes = index_map.data() + table_at + page * kIndexPageBytes;
        if (pair_cold && !asked_pages[page])
            index_map.will_need(table_at + page * kIndexPageBytes, table_layout.page_length(page));
        // With a top level, the page must begin with the key the top gives it.
        const bool sound = table_page_sound(table_layout, pair_id, page, bytes) &&
                           (!table_top.present() || table_top.agrees(page, bytes));
        page_checks[page] = sound ? BlockCheck::sound : BlockCheck::damaged;
    }
    return page_checks[page] == BlockCheck::sound ? row : nullptr;
}

bool KeyedFile::Impl::table_rows(std::vector<std::uint8_t>& rows) {
    const std::size_t row = table_layout.row;
    rows.resize(block_count() * row);
    for (std::uint64_t b = 0; b < block_count(); ++b) {
        const std::uint8_t* r = block_row(b);
        if (!r) return false;
        std::memcpy(rows.data() + b * row, r, row);
    }
    return true;
}

void KeyedFile::Impl::ask_table_pages(std::uint64_t low, std::uint64_t high, int levels) {
    if (levels == 0 || low >= high || !table_layout.paged) return;
    const std::uint64_t mid = (low + high) / 2;
    const std::uint64_t page = mid / table_layout.rows_per_page();
    if (page < asked_pages.size() && !asked_pages[page] && page_checks[page] == BlockCheck::unchecked) {
        asked_pages[page] = true;
        index_map.will_need(table_at + page * kIndexPageBytes, table_layout.page_length(page));
    }
    ask_table_pages(low, mid, levels - 1);
    ask_table_pages(mid + 1, high, levels - 1);
}

void KeyedFile::Impl::ask_with_table_page(std::uint64_t page, const std::uint8_t* key) {
    if (page_checks[page] != BlockCheck::unchecked || asked_pages[page]) return;
    asked_pages[page] = true;
    index_map.will_need(table_at + page * kIndexPageBytes, table_layout.page_length(page));
    // The block the key would lie in were the page's first keys spread
    // evenly between its own and the next page's, with a block each side:
    // when it is the one, it comes in with the page, not after it.
    const std::uint8_t* from = table_top.entry_if_read(page);
    const std::uint8_t* to = page + 1 < table_layout.pages() ? table_top.entry_if_read(page + 1) : nullptr;
    if (!from || !to) return;
    const std::uint64_t first = page * table_layout.rows_per_page();
    const std::uint64_t rows = std::min(table_layout.rows_per_page(), block_count() - first);
    const std::uint64_t b = first + interpolate(from, to, key, key_length(), rows);
    const std::uint64_t low = b > 0 ? b - 1 : 0, high = std::min(block_count(), b + 2);
    const std::uint64_t end = std::min(base_count, high * block_records);
    mapping.will_need(kHeaderSize + low * block_records * record_length(),
                      static_cast<std::size_t>((end - low * block_records) * record_length()));
}

std::optional<std::uint64_t> KeyedFile::Impl::table_pages_below(const std::uint8_t* key) {
    return table_top.pages_below(
        [&](const std::uint8_t* first, std::uint64_t) { return compare_keys(first, key) <= 0; });
}

std::uint64_t KeyedFile::Impl::block_for(const std::uint8_t* key) {
    std::uint64_t low = 0, high = block_count();
    // The top level names the one table page the block's row lies in.
    if (table_top.present()) {
        const auto below = table_pages_below(key);
        if (!below) {
            met_damage = true;
            return block_count();
        }
        std::tie(low, high) = rows_after_top(*below, table_layout.rows_per_page(), block_count());
        if (pair_cold && *below > 0) ask_with_table_page(*below - 1, key);
    }
    while (low < high) {
        std::uint64_t mid = (low + high) / 2;
        // A page neither read nor asked for: the pages of the next steps
        // are asked for with it, and the search waits once for them all.
        if (pair_cold) {
            const std::uint64_t page = mid / table_layout.rows_per_page();
            if (page_checks[page] == BlockCheck::unchecked && !asked_pages[page])
                ask_table_pages(low, high, kAskedLevels);
        }
        // Both rows the next step may read, asked for while this one is
        // compared: the search's misses overlap.
        __builtin_prefetch(table_row_address((low + mid) / 2));
        if (mid + 1 < high) __builtin_prefetch(table_row_address((mid + 1 + high) / 2));
        const std::uint8_t* row = block_row(mid);
        if (!row) {
            met_damage = true;
            return block_count();
        }
        if (compare_keys(row, key) <= 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low == 0 ? block_count() : low - 1;
}

std::uint64_t KeyedFile::Impl::base_lower_bound(const std::uint8_t* key, bool inclusive) {
    std::uint64_t b = block_for(key);
    if (met_damage) return base_count;
    if (b == block_count()) return 0;
    if (!block_sound(b)) {
        met_damage = true;
        return base_count;
    }
    std::uint64_t low = b * block_records, high = std::min(base_count, low + block_records);
    // A block of few records has every key asked for at once, so that the
    // search's steps wait for memory together, not one after another; in a
    // block of many the keys share lines, and each step asks for the two
    // keys the next may read. The block's changes too, which the caller
    // reads next.
    const bool few = high - low <= kPrefetchedBlockRecords;
    if (few) {
        for (std::uint64_t i = low; i < high; ++i) __builtin_prefetch(base_key(i));
    }
    if (const std::uint64_t page = low / kOverridePage; page < overrides.size() && overrides[page]) {
        __builtin_prefetch(&overrides[page][low % kOverridePage]);
        __builtin_prefetch(&overrides[page][(high - 1) % kOverridePage]);
    }
    while (low < high) {
        std::uint64_t mid = (low + high) / 2;
        if (!few) {
            __builtin_prefetch(base_key((low + mid) / 2));
            if (mid + 1 < high) __builtin_prefetch(base_key((mid + 1 + high) / 2));
        }
        int c = compare_keys(base_key(mid), key);
        if (c < 0 || (c == 0 && !inclusive)) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // Past the block: the next one's first record, which the caller reads.
    if (low < base_count && low % block_records == 0 && !record_sound(low)) {
        met_damage = true;
        return base_count;
    }
    return low;
}

std::uint64_t KeyedFile::Impl::base_index(const std::uint8_t* key) {
    if (base_count == 0) return kNoRecord;
    const std::uint64_t i = base_lower_bound(key, true);
    if (i < base_count && compare_keys(base_key(i), key) == 0) return i;
    return kNoRecord;
}

bool KeyedFile::Impl::block_sound(std::uint64_t b) {
    if (block_checks[b] != BlockCheck::unchecked) return block_checks[b] == BlockCheck::sound;
    const std::uint64_t first = b * block_records;
    const std::uint64_t n = std::min<std::uint64_t>(block_records, base_count - first);
    // The data file is mapped for look-ups, a page read per fault; blocks
    // checked one after another are a scan, which reads ahead from there on.
    if (b > 0 && last_checked_block == b - 1 && !reading_ahead) {
        mapping.advise_normal();
        reading_ahead = true;
    }
    last_checked_block = b;
    if (!reading_ahead && ++blocks_checked == bulk_blocks()) {
        // A session that met this many blocks in a short while is going over
        // the pair: from here on a fault reads around it, large requests, not
        // a page each. One that met them over a long while (a file held open
        // for a few reads now and then) goes on reading a page at a time.
        const auto now = std::chrono::steady_clock::now();
        if (now - blocks_counted_since < kBulkWindow) {
            mapping.advise_normal();
            reading_ahead = true;
        } else {
            blocks_checked = 0;
            blocks_counted_since = now;
        }
    }
    if (pair_cold && !reading_ahead) mapping.will_need(kHeaderSize + first * record_length(), n * record_length());
    const std::uint8_t* row = block_row(b);
    const std::uint8_t* next_row = b + 1 < block_count() ? block_row(b + 1) : nullptr;
    const std::uint8_t* row_before = b > 0 ? block_row(b - 1) : nullptr;
    bool sound = row && (b + 1 == block_count() || next_row) && (b == 0 || row_before);
    sound = sound &&
            crc32c(block_seed(pair_id, b), base_record(first), n * record_length()) == get_u32(row + key_length()) &&
            compare_keys(base_key(first), row) == 0;
    for (std::uint64_t i = 1; sound && i < n; ++i)
        sound = compare_keys(base_key(first + i - 1), base_key(first + i)) < 0;
    if (sound && next_row) sound = compare_keys(base_key(first + n - 1), next_row) < 0;
    // The index's rows around the block ascend (each page's checksum is
    // checked when it is first read; their order is checked where used).
    if (sound && row_before) sound = compare_keys(row_before, row) < 0;
    block_checks[b] = sound ? BlockCheck::sound : BlockCheck::damaged;
    return sound;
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
        if (base && !record_sound(next)) {
            met_damage = damaged = true;
            return nullptr;
        }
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
        while (p.base < next && record_sound(p.base) && compare_keys(base_key(p.base), tree.key(p.tree)) < 0) ++p.base;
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

void KeyedFile::Impl::prefetch_change(std::uint64_t i) const {
    if (i >= base_count) return;
    const std::uint64_t v = override_of(i);
    if (v == 0 || (v & 1)) return;
    const std::uint64_t at = (v >> 1) + 1;
    if (at + record_length() > std::min<std::uint64_t>(flushed_end, mapping.length())) return;
    constexpr std::uintptr_t kLine = 64;
    const auto first = reinterpret_cast<std::uintptr_t>(mapping.data() + at) & ~(kLine - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(mapping.data() + at + record_length());
    for (std::uintptr_t line = first; line < end; line += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

const std::uint8_t* KeyedFile::Impl::step_back(Position& p, bool consume, bool& damaged) {
    while (true) {
        std::uint64_t v = 0;
        // The base record looked at is the one below `below`.
        std::uint64_t below = p.base;
        while (below > 0 && ((v = override_of(below - 1)) & 1)) --below;  // deleted
        const bool base = below > 0;
        const bool changes = !KeyTree::at_end(p.tree);
        if (!base && !changes) return nullptr;
        if (base && !record_sound(below - 1)) {
            met_damage = damaged = true;
            return nullptr;
        }
        if (!changes || (base && compare_keys(base_key(below - 1), tree.key(p.tree)) > 0)) {
            const std::uint8_t* r = v ? bytes_at((v >> 1) + 1, record_length()) : base_record(below - 1);
            if (!r) {
                damaged = true;
                return nullptr;
            }
            p.base = consume ? below - 1 : below;
            return r;
        }
        while (p.base > below && record_sound(p.base - 1) && compare_keys(base_key(p.base - 1), tree.key(p.tree)) > 0)
            --p.base;
        v = tree.value(p.tree);
        if (v & 1) {  // deleted
            tree.retreat(p.tree);
            continue;
        }
        const std::uint8_t* r = bytes_at((v >> 1) + 1, record_length());
        if (!r) {
            damaged = true;
            return nullptr;
        }
        if (consume) tree.retreat(p.tree);
        return r;
    }
}

const std::uint8_t* KeyedFile::Impl::last_live_record(bool& damaged) {
    // One step down from above every key: the base's last record or the
    // tree's last key, past deleted ones.
    Position p{base_count, tree.last()};
    return step_back(p, false, damaged);
}

}  // namespace txdesk::facilities::keyed
