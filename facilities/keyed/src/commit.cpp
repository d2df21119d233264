// Close: the index stored in place, or a whole new pair written and committed
// under temporary names (open output, compaction).
#include "session.h"

namespace txdesk::facilities::keyed {

int KeyedFile::Impl::write_data_header(int fd, std::uint64_t id, std::optional<std::uint64_t> base_records) {
    Header header(HeaderKind::data);
    header.set_record_length(static_cast<std::uint32_t>(record_length()));
    header.set_key_length(static_cast<std::uint32_t>(key_length()));
    header.set_records_per_block(static_cast<std::uint32_t>(block_records));
    header.set_pair_id(id);
    if (base_records) header.set_data_base_count(*base_records);
    describe_keys(header);
    return pwrite_all(fd, header.seal().data(), kHeaderSize, 0);
}

FileStatus KeyedFile::Impl::start_data_file(int fd, std::uint64_t id) {
    if (::ftruncate(fd, 0) != 0) return status::permanent_error;
    int error = write_data_header(fd, id, std::nullopt);
    if (error != 0) return status_for_write_errno(error, status::no_room);
    return status::success;
}

FileStatus KeyedFile::Impl::close() {
    if (!is_open) return status::not_open;
    FileStatus result = status::success;
    bool replaced = false;  // a whole new pair took the old one's place
    if (mode == OpenMode::output) {
        result = finish_output();
        if (!result.ok()) discard_temporaries();
        replaced = result.ok() && old_fd;
    } else if (mode != OpenMode::input && flushed_end != committed_end) {
        result = status::permanent_error;
        // Alternate orders held whole in memory (an older index) are
        // written whole again, with the pair.
        if (compaction_due() || orders_in_memory) {
            result = compact();
            replaced = result.ok();
        }
        if (!result.ok()) result = orders_in_memory ? keep_log(result) : store_index();
    }
    close_files_quietly();
    // The old data file is freed as its last descriptor closes; the file
    // system's record of that is written now, by this session, so that the
    // next one does not wait on it at its first change.
    if (replaced) sync->sync_directory(data_path);
    return result;
}

void KeyedFile::Impl::discard_temporaries() {
    ::unlink(index_temp().c_str());
    ::unlink(data_temp().c_str());
    ::unlink(sorted_temp().c_str());
}

FileStatus KeyedFile::Impl::finish_output() {
    if (int error = writer.flush(); error != 0) return status_for_write_errno(error, status::no_room);
    if (arrival_sorted) {
        if (::ftruncate(data_fd.get(), static_cast<off_t>(writer.flushed_end)) != 0) return status::permanent_error;
        return commit_new_pair(data_fd.get(), pair_id, writer.count, writer.table);
    }
    UniqueFd sorted;
    int error = open_locked(sorted_temp(), O_RDWR | O_CREAT, true, sorted);
    if (error != 0) return status_for_open_errno(error, status::permanent_error);
    if (FileStatus s = start_data_file(sorted.get(), pair_id); !s.ok()) return s;
    BaseWriter out;
    out.begin(sorted.get(), pair_id, record_length(), key_length(), key_position, block_records);
    for (auto c = tree.first(); !KeyTree::at_end(c); tree.advance(c)) {
        const std::uint8_t* r = bytes_at(kHeaderSize + tree.value(c) * record_length(), record_length());
        if (!r) return status::permanent_error;
        out.add(r);
        if (out.full()) {
            if (int e = out.flush(); e != 0) return status_for_write_errno(e, status::no_room);
        }
    }
    if (int e = out.flush(); e != 0) return status_for_write_errno(e, status::no_room);
    if (sync->sync_file(sorted.get()) != 0) return status::permanent_error;
    if (::rename(sorted_temp().c_str(), data_temp().c_str()) != 0) return status::permanent_error;
    data_fd = std::move(sorted);  // its lock now guards the temporary name
    return commit_new_pair(data_fd.get(), pair_id, out.count, out.table);
}

Header KeyedFile::Impl::index_header(std::uint64_t id, std::uint64_t base_records, std::uint64_t live_records,
                                     std::uint64_t log_end) const {
    Header header(HeaderKind::index);
    header.set_version(has_alternates() ? kIndexOrderPagesVersion : kIndexPagesVersion);
    header.set_record_length(static_cast<std::uint32_t>(record_length()));
    header.set_key_length(static_cast<std::uint32_t>(key_length()));
    header.set_records_per_block(static_cast<std::uint32_t>(block_records));
    header.set_pair_id(id);
    header.set_base_count(base_records);
    header.set_live(live_records);
    header.set_log_end(log_end);
    return header;
}

FileStatus KeyedFile::Impl::write_index(std::uint64_t id, std::uint64_t base_records,
                                        const std::vector<std::uint8_t>& table, std::uint64_t live_records,
                                        std::uint64_t log_end) {
    Header header = index_header(id, base_records, live_records, log_end);
    // The first slot holds the header; the second, zeros, is the spare the
    // next close that changes only the log writes. The table's pages, and
    // the alternate keys' orders' after them, carry their own checksums.
    const std::uint64_t blocks = table.size() / (key_length() + 4);
    const std::vector<std::size_t> values = alternate_value_lengths();
    const IndexLayout plain = index_layout(true, false, key_length(), blocks, base_records, values, key_length());
    // A key with duplicates gets an inverse (version 8, which always has
    // top levels); a large table or order a top level over its pages, ahead
    // of the parts, which a cold open reads with the header; a large top a
    // level over it in turn (version 9), and the open reads the highest
    // levels alone. The lowest version that holds these is written, so a
    // pair that needs none of them stays as older builds wrote it.
    const std::vector<bool> inverse = inverse_keys();
    const bool inverted = std::find(inverse.begin(), inverse.end(), true) != inverse.end();
    const bool tops = inverted || wants_tops(plain);
    const IndexLayout topped = index_layout(true, true, key_length(), blocks, base_records, values, key_length(),
                                            inverted ? inverse : std::vector<bool>{}, true);
    std::vector<std::uint8_t> parts, inverses;
    parts.reserve(plain.bytes);
    append_table_pages(plain.table, id, table.data(), parts);
    if (has_alternates() && !append_alternates(parts, id, base_records, plain.table.pages(), &topped, &inverses))
        return status::permanent_error;
    std::vector<std::uint8_t> body(kIndexSlots * kHeaderSize);
    if (tops) {
        header.set_version(topped.has_uppers() ? kIndexLevelsVersion
                           : inverted          ? kIndexInverseVersion
                                               : kIndexTopVersion);
        body.resize(body.size() + topped.table_at);
        write_top_levels(plain, parts.data(), topped, id, body.data() + kIndexSlots * kHeaderSize);
    }
    header.set_body_crc(0);
    const auto& sealed = header.seal();
    std::copy(sealed.begin(), sealed.end(), body.begin());
    UniqueFd fd(::open(index_temp().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return status_for_open_errno(errno, status::permanent_error);
    // The front, the parts and the inverses one after another, each from
    // where it was built: the parts of a large pair run to tens of MiB.
    int error = 0;
    std::uint64_t at = 0;
    for (const std::vector<std::uint8_t>* piece : {&body, &parts, &inverses}) {
        if (error == 0) error = pwrite_all(fd.get(), piece->data(), piece->size(), static_cast<off_t>(at));
        at += piece->size();
    }
    if (error == 0) error = sync->sync_file(fd.get());
    if (error != 0) {
        ::unlink(index_temp().c_str());
        return status_for_write_errno(error, status::no_room);
    }
    return status::success;
}

FileStatus KeyedFile::Impl::commit_new_pair(int new_data_fd, std::uint64_t id, std::uint64_t count,
                                            const std::vector<std::uint8_t>& table) {
    if (write_data_header(new_data_fd, id, count) != 0) return status::permanent_error;
    keep_room_after_base(new_data_fd, kHeaderSize + count * record_length());
    if (sync->sync_file(new_data_fd) != 0) return status::permanent_error;
    if (FileStatus s = write_index(id, count, table, count, kHeaderSize + count * record_length()); !s.ok()) return s;
    if (sync->sync_directory(data_path) != 0) return status::permanent_error;
    if (::rename(index_temp().c_str(), index_path.c_str()) != 0) return status::permanent_error;
    sync->sync_directory(data_path);
    if (::rename(data_temp().c_str(), data_path.c_str()) != 0) return status::permanent_error;
    if (sync->sync_directory(data_path) != 0) return status::permanent_error;
    return status::success;
}

// Without it the first session after a load or a fold would take room, and
// its sync would commit the file system's journal for the new size and
// extents, where every later session's sync writes its log's pages alone.
void KeyedFile::Impl::keep_room_after_base(int new_data_fd, std::uint64_t end) const {
    const std::uint64_t room = kept_room_for_file(end);
    if (room < kKeptRoomPage) return;
    if (write_zeros(new_data_fd, end, kept_room_end(end, room)) != 0)
        (void)::ftruncate(new_data_fd, static_cast<off_t>(end));
}

FileStatus KeyedFile::Impl::store_index() {
    if (FileStatus s = keep_log(status::success); !s.ok()) return s;
    // The table and the alternate keys' orders stand as of the base, so
    // they do not change while only the log grows.
    if (index_slot && table_layout.paged) return store_index_slot();
    std::vector<std::uint8_t> rows;
    if (!table_rows(rows)) return status::permanent_error;
    if (FileStatus s = write_index(pair_id, base_count, rows, live, flushed_end); !s.ok()) return s;
    if (::rename(index_temp().c_str(), index_path.c_str()) != 0) {
        ::unlink(index_temp().c_str());
        return status::permanent_error;
    }
    if (sync->sync_directory(index_path) != 0) return status::permanent_error;
    return status::success;
}

FileStatus KeyedFile::Impl::keep_log(FileStatus result) {
    // The map goes into the room; room is taken for it when the room kept
    // is too short, which this close's sync then commits.
    std::vector<std::uint8_t> map = build_log_map();
    if (!map.empty() && reserve(flushed_end + map.size()) != 0) map.clear();
    settle_room(map.size());
    store_log_map(map);
    // The log on the disk: an index may name it, and an open replays what
    // passes after the index's end. The file's size changes only when room
    // was taken, so the sync of a session that fit in the room kept writes
    // the log's pages alone.
    if (sync->sync_data(data_fd.get()) != 0) return status::permanent_error;
    return result;
}

void KeyedFile::Impl::settle_room(std::uint64_t least) {
    if (reserved_end <= room_written_end) return;  // the log fit in the room kept
    const std::uint64_t for_file = kept_room_for_file(flushed_end);
    const std::uint64_t for_session = std::min(2 * (flushed_end - session_log_start), kMostKeptRoom);
    const std::uint64_t room = std::max({for_file, for_session, least + kKeptRoomPage});
    const std::uint64_t kept_end = kept_room_end(flushed_end, room);
    // Room taken but not written reads as zeros, and its first write would
    // change how the file system records it, which a sync then commits:
    // the room kept is written now, in this session's sync.
    const std::uint64_t from = std::max(flushed_end, room_written_end);
    if (kept_end < reserved_end && ::ftruncate(data_fd.get(), static_cast<off_t>(kept_end)) == 0)
        reserved_end = kept_end;
    if (from < kept_end && write_zeros(data_fd.get(), from, kept_end) != 0) {
        // No room for the room: the file keeps what it had, the log whole.
        if (::ftruncate(data_fd.get(), static_cast<off_t>(reserved_end)) != 0) return;
        room_written_end = std::min(reserved_end, flushed_end);
        return;
    }
    reserved_end = std::max(reserved_end, kept_end);
    room_written_end = reserved_end;
}

// The spare slot takes the new header; until it is on the disk the slot in
// use stands, and the log after its end is replayed as after a crash. The
// log it names is on the disk already (the data file was synced first), so
// the slot needs no sync of its own: whichever slot the disk holds when the
// power fails names a log that is there, and replay takes the blocks after
// it, which pass. The session is durable with the data file's sync alone.
FileStatus KeyedFile::Impl::store_index_slot() {
    Header header = index_header(pair_id, base_count, live, flushed_end);
    header.set_version(index_version);  // the body stands as it was written
    header.set_body_crc(index_body_crc);
    const std::size_t spare = 1 - *index_slot;
    UniqueFd fd(::open(index_path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return status_for_open_errno(errno, status::permanent_error);
    int error = pwrite_all(fd.get(), header.seal().data(), kHeaderSize, static_cast<off_t>(spare * kHeaderSize));
    if (error != 0) return status_for_write_errno(error, status::no_room);
    index_slot = spare;
    committed_end = flushed_end;
    return status::success;
}

FileStatus KeyedFile::Impl::compact() {
    UniqueFd fd;
    int error = open_locked(data_temp(), O_RDWR | O_CREAT, true, fd);
    if (error != 0) return status_for_open_errno(error, status::permanent_error);
    const std::uint64_t id = new_pair_id();
    FileStatus result = start_data_file(fd.get(), id);
    BaseWriter out;
    out.begin(fd.get(), id, record_length(), key_length(), key_position, block_records);
    Position p{0, tree.first()};
    bool damaged = false;
    // How far ahead of the fold the changed records are asked for: enough
    // to cover a miss to memory, few enough to stay in the cache.
    constexpr std::uint64_t kAhead = 16;
    while (result.ok()) {
        prefetch_change(p.base + kAhead);
        const std::uint8_t* r = step(p, true, damaged);
        if (!r) break;
        out.add(r);
        if (out.full()) {
            if (int e = out.flush(); e != 0) result = status_for_write_errno(e, status::no_room);
        }
    }
    if (damaged || (result.ok() && out.count != live)) result = status::permanent_error;
    if (result.ok()) {
        if (int e = out.flush(); e != 0) result = status_for_write_errno(e, status::no_room);
    }
    if (result.ok()) result = commit_new_pair(fd.get(), id, out.count, out.table);
    if (!result.ok()) discard_temporaries();
    return result;
}

}  // namespace txdesk::facilities::keyed
