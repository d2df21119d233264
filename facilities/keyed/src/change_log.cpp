// The log of changes after the base: replay at open, the changes by key, and
// the blocks written while a session runs.
#include <atomic>

#include "session.h"

namespace txdesk::facilities::keyed {

namespace {

// Stores `v` little-endian at `p`, which need not be aligned, in one store
// instruction: a process killed at any moment leaves the four old bytes or
// the four new ones, never a mix that passes for neither.
void store_whole_u32(std::uint8_t* p, std::uint32_t v) {
    struct Word {
        std::uint8_t bytes[4];
    };
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("movl %1, %0" : "=m"(*reinterpret_cast<Word*>(p)) : "r"(v));
#elif defined(__aarch64__)
    __asm__ volatile("str %w1, %0" : "=Q"(*reinterpret_cast<Word*>(p)) : "r"(v));
#else
    // Elsewhere only an aligned word is sure to go in one store.
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint32_t) == 0) {
        std::uint8_t bytes[4];
        put_u32(bytes, v);
        std::uint32_t word;
        std::memcpy(&word, bytes, 4);
        __atomic_store_n(reinterpret_cast<std::uint32_t*>(p), word, __ATOMIC_RELAXED);
    } else {
        put_u32(p, v);
    }
#endif
}

// A session's tag for its log blocks: a few random bits, never none, so
// that blocks a crashed session left do not pass for another's that wrote
// the same bytes in the same place.
std::uint32_t new_session_tag() {
    std::uint32_t tag = 0;
    while (tag == 0) tag = static_cast<std::uint32_t>(new_pair_id()) & kLogBlockTagMask;
    return tag;
}

}  // namespace

const std::uint8_t* KeyedFile::Impl::find_live(const std::uint8_t* key, bool& damaged) {
    const Lookup found = look_up(key);
    damaged = found.damaged;
    return found.record;
}

std::uint32_t KeyedFile::Impl::log_block_entries(const std::uint8_t* data, std::uint64_t size, std::uint64_t at,
                                                 LogChain& chain) const {
    return detail::log_block_entries(data, size, at, pair_id, log_entry_size(), chain);
}

void KeyedFile::Impl::ask_for_log(std::uint64_t data_size) {
    if (!pair_cold) return;
    // A writable session's first change goes into the page where the log
    // ends, which is read in with the rest, not after its look-up.
    if (mode != OpenMode::input && committed_end < data_size) mapping.will_need(committed_end, 1, true);
    const std::uint64_t at_base_end = base_end();
    if (data_size < at_base_end + kLogBlockHeader) return;
    // The log the index accounts for and a page after it, which holds the
    // log's map: the room beyond holds nothing unless a session ended
    // without a close.
    const std::uint64_t log_end = std::min(data_size, committed_end + kIndexPageBytes);
    mapping.will_need(at_base_end, static_cast<std::size_t>(log_end - at_base_end));
}

void KeyedFile::Impl::prefetch_for_replay(std::uint64_t data_size) {
    if (!pair_cold || base_count == 0 || data_size < base_end() + kLogBlockHeader) return;
    const std::uint64_t at_base_end = base_end();
    const std::uint8_t* data = mapping.data();
    const std::size_t entry_size = log_entry_size();
    std::vector<const std::uint8_t*> keys;
    LogChain chain;
    for (std::uint64_t at = at_base_end; keys.size() < kPrefetchEntries;) {
        const std::uint32_t count = log_block_entries(data, data_size, at, chain);
        if (count == 0) break;
        for (std::uint32_t i = 0; i < count && keys.size() < kPrefetchEntries; ++i) {
            const std::uint8_t* entry = data + at + kLogBlockHeader + std::uint64_t{i} * entry_size;
            keys.push_back(entry[0] == kTagPut ? key_of(entry + 1) : entry + 1);
        }
        at += kLogBlockHeader + std::uint64_t{count} * entry_size;
    }
    if (keys.empty()) return;
    // With a top level each key's table page is known at once: those pages
    // are asked for together, then each search finds its block.
    if (table_top.present()) {
        for (const std::uint8_t* key : keys) {
            const auto below = table_pages_below(key);
            if (!below || *below == 0) continue;
            const std::uint64_t page = *below - 1;
            if (!asked_pages[page] && page_checks[page] == BlockCheck::unchecked) {
                asked_pages[page] = true;
                index_map.will_need(table_at + page * kIndexPageBytes, table_layout.page_length(page), true);
            }
        }
        for (const std::uint8_t* key : keys) {
            const std::uint64_t b = block_for(key);
            if (met_damage) break;  // replay meets the damage again and says so
            if (b < block_count())
                mapping.will_need(kHeaderSize + b * block_records * record_length(), block_records * record_length());
        }
        met_damage = false;
        return;
    }
    // The whole table in one request when that costs no more than a few
    // pages read apiece for each key's search; else the keys' searches go
    // down the table side by side, each step's pages asked for together.
    const std::uint64_t table_bytes = table_layout.bytes();
    const bool whole_table = !table_layout.paged || table_bytes <= keys.size() * 8 * kIndexPageBytes;
    if (whole_table) index_map.will_need(table_at, static_cast<std::size_t>(table_bytes));
    struct Search {
        std::uint64_t low, high;
    };
    std::vector<Search> searches(keys.size(), Search{0, block_count()});
    for (bool going = true; going && !met_damage;) {
        going = false;
        if (!whole_table) {
            for (const Search& s : searches) ask_table_pages(s.low, s.high, kAskedLevels);
        }
        for (std::size_t k = 0; k < keys.size() && !met_damage; ++k) {
            Search& s = searches[k];
            for (int step = 0; step < kAskedLevels && s.low < s.high; ++step) {
                const std::uint64_t mid = (s.low + s.high) / 2;
                const std::uint8_t* row = block_row(mid);
                if (!row) {
                    met_damage = true;  // replay meets the damage again and says so
                    break;
                }
                if (compare_keys(row, keys[k]) <= 0) {
                    s.low = mid + 1;
                } else {
                    s.high = mid;
                }
            }
            going = going || s.low < s.high;
        }
    }
    for (const Search& s : searches) {
        if (met_damage || s.low == 0) continue;
        const std::uint64_t b = s.low - 1;  // the last block whose first key is not above the key
        mapping.will_need(kHeaderSize + b * block_records * record_length(), block_records * record_length());
    }
    met_damage = false;
}

FileStatus KeyedFile::Impl::replay(std::uint64_t data_size, std::uint64_t committed_live) {
    ask_for_log(data_size);
    const std::uint8_t* data = mapping.data();
    std::uint64_t at = base_end();
    // The log the index accounts for: every block must pass. With the log's
    // map after it, its changes are taken from the map, and no key of the
    // log is looked up in the base.
    {
        LogChain chain;
        std::uint64_t entries = 0;
        while (at < committed_end) {
            const std::uint32_t count = log_block_entries(data, data_size, at, chain);
            if (count == 0) return status::permanent_error;
            entries += count;
            at += kLogBlockHeader + std::uint64_t{count} * log_entry_size();
        }
        if (at != committed_end) return status::permanent_error;
        if (take_log_map(data_size, committed_live, entries, chain)) {
            log_chain = chain;
            flushed_end = committed_end;
            return status::success;
        }
        at = base_end();
    }
    prefetch_for_replay(data_size);
    flushed_end = at;
    bool reached_committed = at == committed_end;
    if (reached_committed && live != committed_live) return status::permanent_error;
    const std::size_t entry_size = log_entry_size();
    log_chain = LogChain{};
    while (at + kLogBlockHeader <= data_size) {
        const std::uint32_t count = log_block_entries(data, data_size, at, log_chain);
        if (count == 0) break;
        const std::uint64_t end = at + kLogBlockHeader + std::uint64_t{count} * entry_size;
        // The block is whole in the mapping: an entry whose key changed
        // earlier in this block finds that change there.
        flushed_end = end;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t offset = at + kLogBlockHeader + std::uint64_t{i} * entry_size;
            if (!apply(data[offset], data + offset + 1, offset)) return status::permanent_error;
            ++log_entries;
        }
        at = end;
        if (at == committed_end) {
            reached_committed = true;
            if (live != committed_live) return status::permanent_error;
        }
    }
    if (!reached_committed) return status::permanent_error;
    flushed_end = at;
    return status::success;
}

bool KeyedFile::Impl::take_log_map(std::uint64_t data_size, std::uint64_t committed_live, std::uint64_t entries,
                                   const LogChain& chain) {
    if (orders_in_memory || committed_end == base_end()) return false;
    const std::uint8_t* data = mapping.data();
    // A map longer than the page asked for with the log is asked for whole.
    if (pair_cold && committed_end + kLogMapHeader <= data_size && get_u32(data + committed_end + 4) == kLogMapMagic) {
        const std::uint64_t length = log_map_length(get_u64(data + committed_end + 8));
        if (length <= data_size - committed_end) mapping.will_need(committed_end, static_cast<std::size_t>(length));
    }
    const auto rows = log_map_rows(data, data_size, committed_end, pair_id, chain);
    if (!rows) return false;
    const std::uint8_t* map = data + committed_end;
    if (get_u64(map + 16) != committed_live || get_u64(map + 24) != entries) return false;
    auto row_at = [&](std::uint64_t r) { return map + kLogMapHeader + r * kLogMapRow; };
    // Each alternate key's section comes first; the rows after them are the
    // changes by record.
    std::vector<AlternateSection> sections;
    std::uint64_t r = 0;
    for (std::size_t k = 0; k < alternates.size(); ++k) {
        if (r >= *rows) return false;
        const std::uint8_t* head = row_at(r++);
        AlternateSection section{get_u64(head), get_u32(head + 8), get_u32(head + 12), 0, 0};
        section.given_up_at = r;
        r += (section.given_up + 1) / 2;
        section.places_at = r;
        r += section.places;
        if (r > *rows) return false;
        sections.push_back(section);
    }
    const std::size_t entry_size = log_entry_size();
    std::vector<std::uint64_t> puts;  // the entries that hold a live record, for the places along the keys
    bool sound = true;
    for (; r < *rows && sound; ++r) {
        const std::uint8_t* row = row_at(r);
        const std::uint64_t base = get_u64(row), value = get_u64(row + 8);
        const std::uint64_t offset = value >> 1;
        // Each change names an entry of the log, of its kind.
        const bool deletes = (value & 1) != 0;
        sound = offset >= base_end() + kLogBlockHeader && offset + entry_size <= committed_end &&
                data[offset] == (deletes ? kTagDelete : kTagPut) && base <= base_count;
        if (!sound) break;
        if (!deletes && has_alternates()) puts.push_back(offset);
        if (base != 0) {
            std::uint64_t& slot = override_slot(base - 1);
            sound = slot == 0;
            slot = value;
        } else {
            const std::uint8_t* key = deletes ? data + offset + 1 : key_of(data + offset + 1);
            sound = tree.insert(key, value).second;
        }
    }
    std::sort(puts.begin(), puts.end());
    for (std::size_t k = 0; k < sections.size() && sound; ++k) {
        sound = restore_alternate(alternates[k], sections[k], map, puts, committed_live);
    }
    if (!sound) {  // replayed entry by entry instead
        overrides.clear();
        tree.reset(key_length());
        for (AlternateIndex& index : alternates) index.forget_changes();
        return false;
    }
    live = committed_live;
    log_entries = entries;
    return true;
}

bool KeyedFile::Impl::restore_alternate(AlternateIndex& index, const AlternateSection& section, const std::uint8_t* map,
                                        const std::vector<std::uint64_t>& puts, std::uint64_t committed_live) {
    // Every live record holds one place along the key: a stored row not
    // given up, or a place given since.
    if (base_count < section.given_up || base_count - section.given_up + section.places != committed_live) return false;
    if (!index.restore_next_ordinal(section.next_ordinal)) return false;
    const std::uint8_t* given_up = map + kLogMapHeader + section.given_up_at * kLogMapRow;
    for (std::uint64_t i = 0; i < section.given_up; ++i) {
        if (!index.restore_given_up(get_u64(given_up + i * 8))) return false;
    }
    // A place given since names the entry that holds its record now.
    const std::uint8_t* places = map + kLogMapHeader + section.places_at * kLogMapRow;
    for (std::uint64_t i = 0; i < section.places; ++i) {
        const std::uint8_t* place = places + i * kLogMapRow;
        const std::uint64_t offset = get_u64(place + 8);
        if (!std::binary_search(puts.begin(), puts.end(), offset)) return false;
        const std::uint8_t* record = mapping.data() + offset + 1;
        if (!index.restore_place(index.value_of(record), prime_of(record), get_u64(place))) return false;
    }
    return true;
}

std::vector<std::uint8_t> KeyedFile::Impl::build_log_map() {
    if (orders_in_memory || flushed_end == base_end()) return {};
    // Past this many changes the map costs a close more than its look-ups
    // would cost the next open.
    if (log_map_length(log_entries) > kMostLogMap) return {};
    std::vector<std::uint8_t> changes;
    auto add = [](std::vector<std::uint8_t>& bytes, std::uint64_t first, std::uint64_t second) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kLogMapRow);
        put_u64(bytes.data() + at, first);
        put_u64(bytes.data() + at + 8, second);
    };
    overrides.for_each([&](std::uint64_t i, std::uint64_t value) { add(changes, i + 1, value); });
    for (auto c = tree.first(); !KeyTree::at_end(c); tree.advance(c)) add(changes, 0, tree.value(c));
    std::vector<std::uint8_t> bytes(kLogMapHeader);
    // Each alternate key's changes since its stored order: the next ordinal
    // and the counts, the rows given up two to a row, then each place given
    // since by its ordinal and the entry that holds its record.
    for (AlternateIndex& index : alternates) {
        const std::size_t head = bytes.size();
        bytes.resize(head + kLogMapRow);
        put_u64(bytes.data() + head, index.next_ordinal());
        const std::size_t given_up_at = bytes.size();
        std::uint64_t given_up = 0;
        bytes.resize(given_up_at + (index.given_up_count() + 1) / 2 * kLogMapRow);
        index.for_each_given_up([&](std::uint64_t r) { put_u64(bytes.data() + given_up_at + given_up++ * 8, r); });
        std::uint64_t places = 0;
        for (std::size_t at = 0; at < changes.size(); at += kLogMapRow) {
            const std::uint64_t value = get_u64(changes.data() + at + 8);
            if (value & 1) continue;  // a delete holds no place
            const std::uint8_t* record = bytes_at((value >> 1) + 1, record_length());
            if (!record) return {};
            if (const auto ordinal = index.ordinal_of(prime_of(record))) {
                add(bytes, *ordinal, value >> 1);
                ++places;
            }
        }
        if (given_up != index.given_up_count() || places != index.places_given() || given_up > 0xFFFFFFFFu ||
            places > 0xFFFFFFFFu)
            return {};
        put_u32(bytes.data() + head + 8, static_cast<std::uint32_t>(given_up));
        put_u32(bytes.data() + head + 12, static_cast<std::uint32_t>(places));
        if (bytes.size() > kMostLogMap) return {};
    }
    bytes.insert(bytes.end(), changes.begin(), changes.end());
    const std::uint64_t rows = (bytes.size() - kLogMapHeader) / kLogMapRow;
    if (log_map_length(rows) > kMostLogMap) return {};
    bytes.resize(log_map_length(rows));
    put_u64(bytes.data() + 8, rows);
    put_u64(bytes.data() + 16, live);
    put_u64(bytes.data() + 24, log_entries);
    return bytes;
}

void KeyedFile::Impl::store_log_map(std::vector<std::uint8_t>& map) {
    // Only in the room: the map never changes the file's size.
    if (map.empty() || flushed_end + map.size() > reserved_end) return;
    seal_log_map(map, flushed_end, pair_id, log_chain);
    (void)pwrite_all(data_fd.get(), map.data(), map.size(), static_cast<off_t>(flushed_end));
}

KeyedFile::Impl::Lookup KeyedFile::Impl::look_up(const std::uint8_t* key) {
    Lookup found;
    found.base = base_index(key);
    if (met_damage) {
        found.damaged = true;
        found.base = kNoRecord;
        return found;
    }
    if (found.base != kNoRecord) {
        const std::uint64_t v = override_of(found.base);
        if (v == 0) {
            found.record = base_record(found.base);
        } else if (!(v & 1)) {
            found.record = bytes_at((v >> 1) + 1, record_length());
            found.damaged = !found.record;
        }
        return found;
    }
    if (!tree.empty()) {
        if (std::uint64_t* v = tree.find(key)) {
            found.slot = v;
            if (!(*v & 1)) {
                found.record = bytes_at((*v >> 1) + 1, record_length());
                found.damaged = !found.record;
            }
            return found;
        }
    }
    return found;
}

void KeyedFile::Impl::change(std::uint8_t tag, const std::uint8_t* key, std::uint64_t offset, const Lookup& before) {
    const std::uint64_t value = (offset << 1) | (tag == kTagDelete ? 1 : 0);
    if (tag == kTagDelete) {
        --live;
    } else if (!before.record) {
        ++live;
    }
    if (before.base != kNoRecord) {
        override_slot(before.base) = value;
    } else if (before.slot) {
        *before.slot = value;
    } else {
        tree.insert(key, value);
    }
}

bool KeyedFile::Impl::apply(std::uint8_t tag, const std::uint8_t* record, std::uint64_t offset) {
    // A put holds the record, a delete the key alone.
    const std::uint8_t* key = tag == kTagPut ? key_of(record) : record;
    const Lookup before = look_up(key);
    if (before.damaged || (tag != kTagPut && tag != kTagDelete) || (tag == kTagDelete && !before.record)) return false;
    // The stored orders stand as of the base (before version 6, the index's
    // log end); a damaged page of one leaves the change unplaced.
    if (has_alternates() && offset >= orders_as_of &&
        !index_alternates(before.record, tag == kTagPut ? record : nullptr, before.base))
        return false;
    change(tag, key, offset, before);
    return true;
}

int KeyedFile::Impl::reserve(std::uint64_t end) {
    if (end <= reserved_end) return 0;
    int error = 0;
    // A session's first room is small (a session of a few changes takes and
    // gives back little), and doubles with the log up to the full step.
    const std::uint64_t step = std::clamp<std::uint64_t>(reserved_end - base_end(), kFirstReserveStep, kReserveStep);
    for (std::uint64_t target : {std::max(end, reserved_end + step), end}) {
        error = grow_file(data_fd.get(), reserved_end, target);
        if (error == 0) {
            reserved_end = target;
            return 0;
        }
        if (!no_room(error)) return error;
    }
    return error;
}

FileStatus KeyedFile::Impl::append_log(std::uint8_t tag, const std::uint8_t* bytes, std::size_t length,
                                       std::uint64_t& offset) {
    const bool new_block = block_at == 0 || block_entries >= kLogFlushEntries;
    const std::uint64_t entry_at = flushed_end + (new_block ? kLogBlockHeader : 0);
    const std::uint64_t end = entry_at + log_entry_size();
    if (end - kHeaderSize > kMaxLogBytes) return status::boundary_violation;
    if (int error = reserve(end); error != 0) return status_for_write_errno(error, status::boundary_violation);
    if (end > mapping.length() && !map_data(reserved_end)) return status::permanent_error;
    std::uint8_t* data = mapping.writable_data();
    if (!data) return status::permanent_error;
    // Room newly taken is entered into the page tables at once: the log
    // writes through the mapping, and a fault on each new page would cost
    // more than the writes.
    if (reserved_end > prepared_end) {
        const std::uint64_t from = std::max(prepared_end, end);
        if (from < reserved_end) (void)write_zeros(data_fd.get(), from, reserved_end);
        mapping.prepare_for_writing(from, static_cast<std::size_t>(std::max(from, reserved_end) - from));
        prepared_end = reserved_end;
    }
    if (new_block) {
        std::memset(data + flushed_end, 0, kLogBlockHeader);  // no entries yet: replay stops here
        block_at = flushed_end;
        block_entries = 0;
        block_crc = chained_block_seed(pair_id, block_at, log_chain.last_crc);
        if (session_tag == 0) session_tag = new_session_tag();
    }
    std::uint8_t* entry = data + entry_at;
    entry[0] = tag;
    std::memcpy(entry + 1, bytes, length);
    std::memset(entry + 1 + length, 0, record_length() - length);
    block_crc = crc32c(block_crc, entry, log_entry_size());
    // The entry, then the checksum that counts it, then the count, each field
    // in one store: a process that dies between any two leaves a block
    // replay reads whole. Stored a byte at a time, a checksum cut halfway
    // would match neither count and lose the block's acknowledged entries.
    const std::uint32_t count = (block_entries + 1) | kLogBlockRunning | kLogBlockChained | session_tag;
    std::uint8_t counted[4];
    put_u32(counted, count);
    const std::uint32_t stored = crc32c(block_crc, counted, 4);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    store_whole_u32(data + block_at + 4, stored);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    store_whole_u32(data + block_at, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ++block_entries;
    log_chain = LogChain{stored, true};  // the next block chains from this one as it now stands
    offset = entry_at;
    flushed_end = end;
    ++session_entries;
    ++log_entries;
    return status::success;
}

}  // namespace txdesk::facilities::keyed
