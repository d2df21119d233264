// The log of changes after the base: replay at open, the changes by key, and
// the blocks written while a session runs.
#include "session.h"

namespace txdesk::facilities::keyed {

const std::uint8_t* KeyedFile::Impl::find_live(const std::uint8_t* key, bool& damaged) {
    const Lookup found = look_up(key);
    damaged = found.damaged;
    return found.record;
}

void KeyedFile::Impl::prefetch_lookups(const std::uint8_t* entries, std::uint32_t from, std::uint32_t to) {
    if (!prefetching()) return;
    for (std::uint32_t i = from; i < to; ++i) {
        const std::uint8_t* entry = entries + std::uint64_t{i} * log_entry_size();
        const std::uint64_t h = key_hash(entry[0] == kTagDelete ? entry + 1 : key_of(entry + 1));
        ahead_hash[i % kAhead] = h;
        __builtin_prefetch(&base_hash[h & (base_hash.size() - 1)]);
    }
}

void KeyedFile::Impl::prefetch_records(std::uint32_t i) {
    if (!prefetching()) return;
    const std::uint64_t e = base_hash[ahead_hash[i % kAhead] & (base_hash.size() - 1)];
    if (e == 0) return;
    const std::uint64_t record = (e & 0xFFFFFFFFull) - 1;
    if (record >= base_count) return;
    __builtin_prefetch(base_record(record));
    const std::size_t page = record / kOverridePage;
    if (page < overrides.size() && overrides[page]) __builtin_prefetch(&overrides[page][record % kOverridePage]);
}

FileStatus KeyedFile::Impl::replay(std::uint64_t data_size, std::uint64_t committed_live) {
    const std::uint8_t* data = mapping.data();
    // A log to replay: the base's hash now, so its slots can be fetched ahead.
    if (data_size > base_end() + kLogBlockHeader && base_count >= 256 && base_count < 0xFFFFFFFFull) build_base_hash();
    std::uint64_t at = base_end();
    flushed_end = at;
    bool reached_committed = at == committed_end;
    if (reached_committed && live != committed_live) return status::permanent_error;
    const std::size_t entry_size = log_entry_size();
    while (at + kLogBlockHeader <= data_size) {
        const std::uint32_t count = get_u32(data + at);
        if (count == 0 || count > kLogBlockMaxEntries) break;
        const std::uint64_t end = at + kLogBlockHeader + std::uint64_t{count} * entry_size;
        if (end > data_size) break;
        std::uint32_t crc = crc32c(block_seed(pair_id, at), data + at, 4);
        crc = crc32c(crc, data + at + kLogBlockHeader, count * entry_size);
        if (crc != get_u32(data + at + 4)) break;
        const std::uint8_t* entries = data + at + kLogBlockHeader;
        // The block is whole in the mapping: an entry whose key changed
        // earlier in this block finds that change there.
        flushed_end = end;
        prefetch_lookups(entries, 0, std::min<std::uint32_t>(count, kAhead));
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i + kAhead < count) prefetch_lookups(entries, i + kAhead, i + kAhead + 1);
            if (i + kAhead / 2 < count) prefetch_records(i + kAhead / 2);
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

KeyedFile::Impl::Lookup KeyedFile::Impl::look_up(const std::uint8_t* key) {
    Lookup found;
    found.base = base_index(key);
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
    // The index's alternate sections hold the order as of the log it accounts for.
    if (has_alternates() && offset >= committed_end) index_alternates(before.record, tag == kTagPut ? record : nullptr);
    change(tag, key, offset, before);
    return true;
}

int KeyedFile::Impl::reserve(std::uint64_t end) {
    if (end <= reserved_end) return 0;
    int error = 0;
    for (std::uint64_t target : {std::max(end, reserved_end + kReserveStep), end}) {
        error = grow_file(data_fd.get(), reserved_end, target);
        if (error == 0) {
            reserved_end = target;
            return 0;
        }
        if (!no_room(error)) return error;
    }
    return error;
}

int KeyedFile::Impl::flush_log() {
    if (pending.empty()) return 0;
    put_u32(pending.data(), static_cast<std::uint32_t>(pending_entries));
    std::uint32_t crc = crc32c(block_seed(pair_id, flushed_end), pending.data(), 4);
    crc = crc32c(crc, pending.data() + kLogBlockHeader, pending.size() - kLogBlockHeader);
    put_u32(pending.data() + 4, crc);
    if (int error = pwrite_all(data_fd.get(), pending.data(), pending.size(), static_cast<off_t>(flushed_end)))
        return error;
    flushed_end += pending.size();
    reserved_end = std::max(reserved_end, flushed_end);
    pending.clear();
    pending_entries = 0;
    return 0;
}

FileStatus KeyedFile::Impl::append_log(std::uint8_t tag, const std::uint8_t* bytes, std::size_t length,
                                       std::uint64_t& offset) {
    if (pending_entries >= kLogFlushEntries) {
        if (int error = flush_log(); error != 0) return status_for_write_errno(error, status::boundary_violation);
    }
    const std::uint64_t end = flushed_end + pending.size() + (pending.empty() ? kLogBlockHeader : 0) + log_entry_size();
    if (end - kHeaderSize > kMaxLogBytes) return status::boundary_violation;
    if (int error = reserve(end); error != 0) return status_for_write_errno(error, status::boundary_violation);
    const std::size_t before = pending.size();
    if (pending.empty()) pending.resize(kLogBlockHeader);
    offset = flushed_end + pending.size();
    pending.push_back(tag);
    pending.insert(pending.end(), bytes, bytes + length);
    pending.resize(pending.size() + record_length() - length, 0);
    ++pending_entries;
    if (++session_entries <= kEagerEntries) {
        if (int error = flush_log(); error != 0) {
            pending.resize(before);  // the change is refused whole
            --pending_entries;
            --session_entries;
            return status_for_write_errno(error, status::boundary_violation);
        }
    }
    ++log_entries;
    return status::success;
}

}  // namespace txdesk::facilities::keyed
