// The keyed-file facility: a sorted base of records with a log of changes
// after it, and an index file of the base's blocks. docs/keyed-files.md
// describes the format, the locks and the commit order. This file holds open
// and the operations; session.h lists where the other parts stand.
#include <sys/stat.h>

#include "session.h"

namespace txdesk::facilities::keyed {

FileStatus KeyedFile::Impl::open(OpenMode open_mode) {
    if (is_open) return status::already_open;
    if (!description_sound()) return status::attributes_mismatch;
    auto mapped = map_dos_name(description.dos_name, environment);
    if (!mapped) return open_mode == OpenMode::output ? status::permanent_error : status::missing_file;
    data_path = *mapped;
    index_path = index_path_for(data_path);
    block_records = records_per_block(record_length());
    mode = open_mode;
    key_position = description.key_position;
    reset_state();
    FileStatus result = open_mode == OpenMode::output ? open_output() : open_existing(open_mode);
    if (!result.ok()) {
        reset_state();
        mapping.reset();
        data_fd.reset();
        old_fd.reset();
        return result;
    }
    is_open = true;
    position_valid = true;
    position_inclusive = true;
    position_at_open = true;
    position_key.assign(key_length(), 0);
    reference = prime_key;
    if (open_mode == OpenMode::extend && live > 0) {
        bool damaged = false;
        const std::uint8_t* highest = last_live_record(damaged);
        if (damaged || !highest) {
            close_files_quietly();
            return status::permanent_error;
        }
        have_last_written = true;
        last_written_key.assign(key_of(highest), key_of(highest) + key_length());
    }
    return status::success;
}

void KeyedFile::Impl::reset_state() {
    tree.reset(key_length());
    overrides.clear();
    block_checks.clear();
    last_checked_block = kNoBlock;
    reading_ahead = false;
    blocks_checked = 0;
    blocks_counted_since = std::chrono::steady_clock::now();
    met_damage = false;
    page_checks.clear();
    table_top = TopLevel();
    index_version = 0;
    pair_cold = false;
    asked_pages.clear();
    writer = BaseWriter();
    block_at = block_entries = block_crc = 0;
    log_chain = LogChain{};
    session_tag = 0;
    room_written_end = session_log_start = 0;
    log_entries = session_entries = 0;
    base_count = live = 0;
    index_slot.reset();
    index_body_crc = 0;
    orders_in_memory = false;
    orders_as_of = 0;
    arrival_sorted = true;
    cursor_valid = false;
    back_cursor_valid = false;
    last_was_read = false;
    have_last_written = false;
    alternates.clear();
    for (const KeyDescription& key : description.alternate_keys) alternates.emplace_back(key, key_length());
}

void KeyedFile::Impl::close_files_quietly() {
    reset_state();
    mapping.reset();
    index_map.reset();
    data_fd.reset();
    old_fd.reset();
    is_open = false;
}

std::uint64_t KeyedFile::Impl::index_front_estimate(int index_fd, std::uint64_t data_size) const {
    struct stat st {};
    if (index_fd < 0 || ::fstat(index_fd, &st) != 0) return kHeaderSize * kIndexSlots;
    // The top levels hold an entry per page of the parts after them, each
    // no longer than the longest key, and some slack per page.
    std::size_t entry = key_length();
    for (const KeyDescription& key : description.alternate_keys) entry = std::max(entry, key.length);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // An index with no top level holds a table of at most a few pages, which
    // come in with the header in the same request: a cold search then waits
    // for no page of it.
    if (size <= kIndexSlots * kHeaderSize + kTopLevelPages * kIndexPageBytes) return size;
    const std::uint64_t pages = size / kIndexPageBytes + 2 * (description.alternate_keys.size() + 1);
    return std::min({size, kIndexSlots * kHeaderSize + pages * (entry + 1), front_for_data_size(data_size)});
}

namespace {
// Places from the body's start as offsets in the index file.
std::vector<std::uint64_t> offsets_in_index(std::vector<std::uint64_t> at, std::uint64_t body_at) {
    for (std::uint64_t& offset : at) offset += body_at;
    return at;
}
}  // namespace

std::uint64_t KeyedFile::Impl::front_for_data_size(std::uint64_t data_size) const {
    // No more records than the data file could hold in its base: the front
    // of the index such a base would be written with (the index's own
    // front, when it was written so, is no longer: a front grows with the
    // base). An older index whose tops are longer has the rest asked for
    // once its header is read.
    const std::uint64_t records = data_size > kHeaderSize ? (data_size - kHeaderSize) / record_length() : 0;
    const std::uint64_t blocks = (records + block_records - 1) / block_records;
    const IndexLayout parts =
        index_layout(true, true, key_length(), blocks, records, alternate_value_lengths(), key_length(), {}, true);
    return kIndexSlots * kHeaderSize + parts.front;
}

FileStatus KeyedFile::Impl::roll_forward() {
    // The first reads of the pair: the index's front (its header slots and
    // top levels, or a short index whole) and the data file's header are
    // asked for together, with the pages where a short log most likely
    // lies, so that a cold open waits for the disk once for them all.
    UniqueFd index_fd(::open(index_path.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd data_fd_read(::open(data_path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat data_stat {};
    const bool data_known = data_fd_read && ::fstat(data_fd_read.get(), &data_stat) == 0;
    // Open output reads no more than the headers, to roll a commit forward.
    if (mode != OpenMode::output) {
        const auto data_size = data_known ? static_cast<std::uint64_t>(data_stat.st_size) : 0;
        ask_ahead(index_fd.get(), 0, index_front_estimate(index_fd.get(), data_size));
        ask_ahead(data_fd_read.get(), 0, kHeaderSize);
        if (data_known) {
            const auto [from, to] = log_tail_window(data_size, record_length());
            ask_ahead(data_fd_read.get(), from, to - from);
        }
    }
    auto head = index_fd ? read_index_head(index_fd.get()) : std::nullopt;
    if (!head) return status::success;
    const Header* index = &head->header;
    auto data = data_fd_read ? read_header(data_fd_read.get(), HeaderKind::data) : std::nullopt;
    if (data && data->pair_id() == index->pair_id()) return status::success;
    UniqueFd waiting;
    int error = open_locked(data_temp(), O_RDWR, true, waiting);
    if (error == kLockHeld) return status::locked;
    if (error != 0) return status::success;  // nothing to move; the open finds the damage
    auto waiting_header = read_header(waiting.get(), HeaderKind::data);
    if (!waiting_header || waiting_header->pair_id() != index->pair_id()) return status::success;
    auto again = read_index_head(index_path);
    if (!again || again->header.pair_id() != index->pair_id()) return status::success;
    if (::rename(data_temp().c_str(), data_path.c_str()) != 0) return status::permanent_error;
    sync->sync_directory(data_path);
    return status::success;
}

FileStatus KeyedFile::Impl::open_existing(OpenMode open_mode) {
    const bool writable = open_mode != OpenMode::input;
    if (auto s = roll_forward(); !s.ok()) return s;
    int error = open_locked(data_path, writable ? O_RDWR : O_RDONLY, writable, data_fd);
    if (error != 0) return status_for_open_errno(error, status::missing_file);

    struct stat data_stat {};
    if (::fstat(data_fd.get(), &data_stat) != 0) return status::permanent_error;
    const auto data_size = static_cast<std::uint64_t>(data_stat.st_size);
    auto data_header = read_header(data_fd.get(), HeaderKind::data);
    if (!data_header) return status::permanent_error;
    if (data_header->record_length() != record_length() || data_header->key_length() != key_length() ||
        !keys_match(*data_header))
        return status::attributes_mismatch;
    if (data_header->records_per_block() != block_records) return status::permanent_error;
    pair_id = data_header->pair_id();

    UniqueFd index_fd(::open(index_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!index_fd) return status_for_open_errno(errno, status::permanent_error);
    auto head = read_index_head(index_fd.get());
    if (!head) return status::permanent_error;
    const Header* index_header = &head->header;
    const std::uint64_t body_at = head->body_at;
    index_slot = head->slot;
    if (index_header->pair_id() != pair_id || index_header->record_length() != record_length() ||
        index_header->key_length() != key_length() || index_header->records_per_block() != block_records)
        return status::permanent_error;
    if (index_header->base_count() > (data_size - kHeaderSize) / record_length()) return status::permanent_error;
    base_count = index_header->base_count();
    if (auto written = data_header->data_base_count(); written && *written != base_count)
        return status::permanent_error;
    committed_end = index_header->log_end();
    if (committed_end < base_end() || committed_end > data_size || index_header->live() > base_count + committed_end)
        return status::permanent_error;
    struct stat index_stat {};
    if (::fstat(index_fd.get(), &index_stat) != 0) return status::permanent_error;
    const auto index_size = static_cast<std::uint64_t>(index_stat.st_size);
    index_version = index_header->version();
    const bool tops = index_version >= kIndexTopVersion;
    const IndexLayout parts = index_layout(index_version >= kIndexPagesVersion, tops, key_length(), block_count(),
                                           base_count, alternate_value_lengths(), key_length(),
                                           index_version >= kIndexInverseVersion ? inverse_keys() : std::vector<bool>{},
                                           index_version >= kIndexLevelsVersion);
    table_at = body_at + parts.table_at;
    table_layout = parts.table;
    const std::uint64_t table_size = table_layout.bytes();
    const std::uint64_t table_end = table_at + table_size;
    if (index_size < table_end || (!has_alternates() && index_size != table_end)) return status::permanent_error;
    // Mapped, not read: a paged table's pages are checked as they are first
    // read; a table written before pages is checked whole here.
    if (!index_map.map(index_fd.get(), index_size, 0)) return status::permanent_error;
    index_map.advise_random();
    // A front longer than the open guessed: the rest asked for at once.
    const std::uint64_t front_asked = index_front_estimate(index_fd.get(), data_size);
    if (const std::uint64_t front = body_at + parts.front; front > front_asked)
        index_map.will_need(front_asked, front - front_asked);
    const std::uint8_t* body = index_map.data() + table_at;
    // With alternate keys, their orders after the table.
    const std::span<const std::uint8_t> sections(body + table_size, index_size - table_end);
    orders_as_of = base_end();
    const bool order_pages = has_alternates() && index_header->version() >= kIndexOrderPagesVersion;
    if (order_pages) {
        index_body_crc = index_header->body_crc();
    } else {
        // Checked whole: the table before pages, and the orders as an older
        // index holds them, as of its log end, read into memory.
        std::uint32_t body_crc = table_layout.paged ? 0 : crc32c(0, body, table_size);
        body_crc = crc32c(body_crc, sections.data(), sections.size());
        if (body_crc != index_header->body_crc()) return status::permanent_error;
        index_body_crc = body_crc;
        orders_in_memory = has_alternates();
        orders_as_of = committed_end;
        if (has_alternates() && !read_whole_alternates(sections)) return status::permanent_error;
    }
    if (!page_checks.assign(table_layout.pages())) return status::permanent_error;
    // Nothing of the base is read here: each block is checked when first read.
    if (!(writable ? map_data(data_size) : mapping.map(data_fd.get(), data_size, 0))) return status::permanent_error;
    // A table asked for with the header is not asked for again page by page.
    const bool table_asked = table_end <= front_asked;
    pair_cold = !pair_cached(data_size, table_asked);
    if (pair_cold) asked_pages.assign(table_layout.pages(), table_asked);
    // The highest levels lie in the pages the header's read brought in; a
    // page of a level below is read when a search first meets it.
    if (tops) {
        table_top.attach(index_map, parts.part_tops[0].levels, offsets_in_index(parts.part_tops[0].at, body_at),
                         pair_id, pair_cold);
        for (std::size_t k = 0; k < alternates.size(); ++k) {
            const IndexLayout::Levels& levels = parts.part_tops[k + 1];
            alternates[k].attach_top(index_map, levels.levels, offsets_in_index(levels.at, body_at), pair_id,
                                     pair_cold);
        }
    }
    // The alternate keys' orders are searched in place, each page checked when first read.
    if (order_pages && (sections.size() < parts.inverse_bytes ||
                        !attach_alternates(sections.data(), sections.size() - parts.inverse_bytes) ||
                        !attach_inverses(index_map.data() + body_at, parts)))
        return status::permanent_error;

    if (!block_checks.assign(block_count())) return status::permanent_error;
    live = base_count;
    // Replay and keyed reads look keys up in the base: a block read apiece,
    // with nothing read around it (the system's read-around is megabytes).
    // A scan turns reading ahead on when it meets its second block.
    mapping.advise_random();
    if (FileStatus s = replay(data_size, index_header->live()); !s.ok()) return s;
    // The room past the log is kept as it stands: what an earlier session
    // left in it cannot pass for the log's next block (blocks are chained),
    // and the changes overwrite it in place.
    reserved_end = room_written_end = prepared_end = data_size;
    session_log_start = flushed_end;
    return status::success;
}

bool KeyedFile::Impl::pair_cached(std::uint64_t data_size, bool table_asked) const {
    // The first page every search of a longer table reads; when the table
    // came in with the index's header, the middle of the data file.
    if (!table_asked && table_layout.paged && table_layout.pages() > 1) {
        const std::uint64_t probe = block_count() / 2 / table_layout.rows_per_page();
        return index_map.resident(table_at + probe * kIndexPageBytes);
    }
    return mapping.resident(data_size / 2);
}

FileStatus KeyedFile::Impl::open_output() {
    if (auto s = roll_forward(); !s.ok()) return s;
    int error = open_locked(data_path, O_RDWR, true, old_fd);
    if (error != 0 && error != ENOENT) return status_for_open_errno(error, status::permanent_error);
    error = open_locked(data_temp(), O_RDWR | O_CREAT, true, data_fd);
    if (error != 0) return status_for_open_errno(error, status::permanent_error);
    pair_id = new_pair_id();
    if (FileStatus s = start_data_file(data_fd.get(), pair_id); !s.ok()) {
        ::unlink(data_temp().c_str());
        return s;
    }
    writer.begin(data_fd.get(), pair_id, record_length(), key_length(), key_position, block_records);
    reserved_end = kHeaderSize;
    return status::success;
}

FileStatus KeyedFile::Impl::write(std::span<const std::uint8_t> record) {
    met_damage = false;
    last_was_read = false;
    if (!can_write()) return status::write_not_allowed;
    if (record.size() != record_length()) return status::record_length_error;
    const std::uint8_t* key = key_of(record.data());
    const bool ascending_only = mode == OpenMode::extend || description.access == Access::sequential;
    if (ascending_only && have_last_written && compare_keys(key, last_written_key.data()) <= 0)
        return status::sequence_error;
    FileStatus result = status::success;
    if (mode == OpenMode::output) {
        result = write_output(record);
        if (!result.ok()) return result;
    } else {
        const Lookup before = look_up(key);
        if (before.record) return status::duplicate_key;
        if (before.damaged) return status::permanent_error;
        if (has_alternates()) {
            result = check_alternates(record.data(), nullptr);
            if (!result.ok()) return result;
        }
        std::uint64_t offset = 0;
        if (FileStatus s = append_log(kTagPut, record.data(), record.size(), offset); !s.ok()) return s;
        change(kTagPut, key, offset, before);
        if (has_alternates()) index_alternates(nullptr, record.data());
    }
    have_last_written = true;
    last_written_key.assign(key, key + key_length());
    return result;
}

FileStatus KeyedFile::Impl::write_output(std::span<const std::uint8_t> record) {
    const std::uint8_t* key = key_of(record.data());
    if (arrival_sorted && writer.count > 0) {
        const int c = compare_keys(key, writer.last_key());
        if (c == 0) return status::duplicate_key;
        if (c < 0) {
            // Out of order: from here on the keys are kept in the tree,
            // and close sorts the records.
            for (std::uint64_t i = 0; i < writer.count; ++i) {
                const std::uint8_t* r = bytes_at(kHeaderSize + i * record_length() + key_position, key_length());
                if (!r) return status::permanent_error;
                tree.insert(r, i);
            }
            arrival_sorted = false;
        }
    }
    // Room first, so that the key goes into the tree (one descent, which
    // finds a duplicate too) only when the write will be made.
    auto refused = [&](int error) {
        if (!arrival_sorted && tree.find(key)) return status::duplicate_key;
        return status_for_write_errno(error, status::boundary_violation);
    };
    if (writer.count >= kMaxEntries) return refused(ENOSPC);
    if (writer.full()) {
        if (int error = writer.flush(); error != 0) return refused(error);
    }
    if (int error = reserve(kHeaderSize + (writer.count + 1) * record_length()); error != 0) return refused(error);
    FileStatus result = status::success;
    if (has_alternates()) {
        if (!arrival_sorted && tree.find(key)) return status::duplicate_key;
        result = check_alternates(record.data(), nullptr);
        if (!result.ok()) return result;
    }
    if (!arrival_sorted && !tree.insert(key, writer.count).second) return status::duplicate_key;
    writer.add(record.data());
    ++live;
    if (has_alternates()) index_alternates(nullptr, record.data());
    return result;
}

FileStatus KeyedFile::Impl::rewrite(std::span<const std::uint8_t> record) {
    met_damage = false;
    const bool after_read = std::exchange(last_was_read, false);
    if (!can_change()) return status::rewrite_delete_not_allowed;
    if (record.size() != record_length()) return status::record_length_error;
    if (description.access == Access::sequential) {
        if (!after_read) return status::no_read_before;
        if (compare_keys(key_of(record.data()), position_key.data()) != 0) return status::sequence_error;
    }
    const std::uint8_t* key = key_of(record.data());
    const Lookup before = look_up(key);
    if (!before.record) return before.damaged ? status::permanent_error : status::not_found;
    FileStatus result = status::success;
    // The old record's keys outlive its place: the log's growth may map the file anew.
    const std::uint8_t* old_record = has_alternates() ? keep_key_fields(before.record) : nullptr;
    if (old_record) {
        result = check_alternates(record.data(), old_record, before.base);
        if (!result.ok()) return result;
    }
    std::uint64_t offset = 0;
    if (FileStatus s = append_log(kTagPut, record.data(), record.size(), offset); !s.ok()) return s;
    change(kTagPut, key, offset, before);
    if (old_record) index_alternates(old_record, record.data(), before.base);
    return result;
}

const std::uint8_t* KeyedFile::Impl::keep_key_fields(const std::uint8_t* record) {
    old_record_area.resize(record_length());
    std::uint8_t* kept = old_record_area.data();
    std::memcpy(kept + key_position, record + key_position, key_length());
    for (const AlternateIndex& index : alternates) {
        const std::size_t at = index.key().position;
        std::memcpy(kept + at, record + at, index.key().length);
    }
    return kept;
}

FileStatus KeyedFile::Impl::remove(std::span<const std::uint8_t> key_area) {
    met_damage = false;
    const bool after_read = std::exchange(last_was_read, false);
    if (!can_change()) return status::rewrite_delete_not_allowed;
    std::vector<std::uint8_t>& key = removed_key;
    if (description.access == Access::sequential) {
        if (!after_read) return status::no_read_before;
        key = position_key;
    } else {
        // The key itself, or a record area holding it at its place.
        const std::size_t at = key_area.size() == key_length() ? 0 : key_position;
        if (key_area.size() < at + key_length()) return status::record_length_error;
        key.assign(key_area.begin() + static_cast<std::ptrdiff_t>(at),
                   key_area.begin() + static_cast<std::ptrdiff_t>(at + key_length()));
    }
    const Lookup before = look_up(key.data());
    if (!before.record) return before.damaged ? status::permanent_error : status::not_found;
    const std::uint8_t* old_record = has_alternates() ? keep_key_fields(before.record) : nullptr;
    if (old_record) {
        if (FileStatus s = check_alternates(nullptr, old_record, before.base); !s.ok()) return s;
    }
    std::uint64_t offset = 0;
    if (FileStatus s = append_log(kTagDelete, key.data(), key.size(), offset); !s.ok()) return s;
    change(kTagDelete, key.data(), offset, before);
    if (old_record) index_alternates(old_record, nullptr, before.base);
    return status::success;
}

FileStatus KeyedFile::Impl::deliver(const std::uint8_t* found, std::span<std::uint8_t> record) {
    copy_bytes(record.data(), found, record_length());
    position_valid = true;
    position_inclusive = false;
    position_at_open = false;
    copy_bytes(position_key.data(), key_of(found), key_length());
    reference = prime_key;
    last_was_read = true;  // the key read is position_key until the next read or start
    return status::success;
}

FileStatus KeyedFile::Impl::read(std::span<std::uint8_t> record, KeyIndex key) {
    met_damage = false;
    if (is_open && description.access == Access::sequential) return read_next(record);
    last_was_read = false;
    if (!can_read() || key > alternates.size()) return status::read_not_allowed;
    if (record.size() < record_length()) return status::record_length_error;
    back_cursor_valid = false;
    if (key != prime_key) return read_alternate(record, key);
    bool damaged = false;
    const std::uint8_t* found = find_live(key_of(record.data()), damaged);
    cursor_valid = false;
    if (!found) {
        position_valid = false;
        return damaged ? status::permanent_error : status::not_found;
    }
    return deliver(found, record);
}

FileStatus KeyedFile::Impl::read_next(std::span<std::uint8_t> record) {
    met_damage = false;
    last_was_read = false;
    if (!can_read() || description.access == Access::random) return status::read_not_allowed;
    if (record.size() < record_length()) return status::record_length_error;
    if (!position_valid) return status::no_next_record;
    back_cursor_valid = false;
    if (reference != prime_key) return read_next_alternate(record);
    // A scan of a pair with no changes: the next base record, as it stands.
    if (cursor_valid && overrides.empty() && tree.empty() && cursor.base < base_count) {
        if (!record_sound(cursor.base)) return status::permanent_error;
        return deliver(base_record(cursor.base++), record);
    }
    if (!cursor_valid) {
        cursor.base = base_lower_bound(position_key.data(), position_inclusive);
        if (met_damage) return status::permanent_error;
        cursor.tree = tree.lower_bound(position_key.data(), position_inclusive);
        cursor_version = tree.version();
        cursor_valid = true;
    } else if (cursor_version != tree.version()) {
        cursor.tree = tree.lower_bound(position_key.data(), position_inclusive);
        cursor_version = tree.version();
    }
    bool damaged = false;
    const std::uint8_t* found = step(cursor, true, damaged);
    if (!found) {
        position_valid = false;
        cursor_valid = false;
        return damaged ? status::permanent_error : status::end_of_file;
    }
    return deliver(found, record);
}

FileStatus KeyedFile::Impl::read_previous(std::span<std::uint8_t> record) {
    met_damage = false;
    last_was_read = false;
    if (!can_read() || description.access == Access::random) return status::read_not_allowed;
    if (record.size() < record_length()) return status::record_length_error;
    if (!position_valid) return status::no_next_record;
    cursor_valid = false;
    if (position_at_open) {
        position_valid = false;
        return status::end_of_file;
    }
    if (reference != prime_key) return read_previous_alternate(record);
    // A scan down a pair with no changes: the base record below, as it stands.
    if (back_cursor_valid && overrides.empty() && tree.empty() && back_cursor.base > 0) {
        if (!record_sound(back_cursor.base - 1)) return status::permanent_error;
        return deliver(base_record(--back_cursor.base), record);
    }
    // Below position_key: base records below the first one above it
    // (inclusive) or not below it, and the last change not above or below it.
    if (!back_cursor_valid) {
        back_cursor.base = base_lower_bound(position_key.data(), !position_inclusive);
        if (met_damage) return status::permanent_error;
        back_cursor.tree = tree.last_before(position_key.data(), position_inclusive);
        back_cursor_version = tree.version();
        back_cursor_valid = true;
    } else if (back_cursor_version != tree.version()) {
        back_cursor.tree = tree.last_before(position_key.data(), position_inclusive);
        back_cursor_version = tree.version();
    }
    bool damaged = false;
    const std::uint8_t* found = step_back(back_cursor, true, damaged);
    if (!found) {
        position_valid = false;
        back_cursor_valid = false;
        return damaged ? status::permanent_error : status::end_of_file;
    }
    return deliver(found, record);
}

FileStatus KeyedFile::Impl::start(StartCondition condition, std::span<const std::uint8_t> key_area, KeyIndex key) {
    met_damage = false;
    last_was_read = false;
    if (!can_read() || description.access == Access::random || key > alternates.size()) return status::read_not_allowed;
    const bool ends = condition == StartCondition::first || condition == StartCondition::last;
    if (key_area.empty() && !ends) return status::record_length_error;
    cursor_valid = false;
    back_cursor_valid = false;
    if (key != prime_key) return start_alternate(condition, key_area, key);
    // A shorter key compares with the leading part of the prime key: the
    // bound is the lowest full key with it, or the highest for greater and
    // not greater; first and last are bounded by the lowest and highest key.
    const std::size_t prefix = ends ? 0 : std::min(key_area.size(), key_length());
    std::vector<std::uint8_t> bound(key_area.begin(), key_area.begin() + static_cast<std::ptrdiff_t>(prefix));
    const bool high = condition == StartCondition::greater || condition == StartCondition::not_greater ||
                      condition == StartCondition::last;
    bound.resize(key_length(), high ? 0xFF : 0x00);
    const bool inclusive = condition != StartCondition::greater && condition != StartCondition::less;
    const bool backward = condition == StartCondition::less || condition == StartCondition::not_greater ||
                          condition == StartCondition::last;
    Position p;
    const std::uint8_t* found = nullptr;
    bool damaged = false;
    if (backward) {
        p = Position{base_lower_bound(bound.data(), !inclusive), tree.last_before(bound.data(), inclusive)};
        if (!met_damage) found = step_back(p, false, damaged);
    } else {
        p = Position{base_lower_bound(bound.data(), inclusive), tree.lower_bound(bound.data(), inclusive)};
        if (!met_damage) found = step(p, false, damaged);
    }
    damaged = damaged || met_damage;
    if (!found || (condition == StartCondition::equal && std::memcmp(key_of(found), key_area.data(), prefix) != 0)) {
        position_valid = false;
        return damaged ? status::permanent_error : status::not_found;
    }
    position_valid = true;
    position_inclusive = true;
    position_at_open = false;
    reference = prime_key;
    position_key.assign(key_of(found), key_of(found) + key_length());
    // The search's place serves the first read in its own direction.
    (backward ? back_cursor : cursor) = p;
    (backward ? back_cursor_version : cursor_version) = tree.version();
    (backward ? back_cursor_valid : cursor_valid) = true;
    return status::success;
}

// ---------------------------------------------------------------------------

KeyedFile::KeyedFile(FileDescription description, Environment environment, const FileSync& sync)
    : impl_(std::make_unique<Impl>()) {
    impl_->description = std::move(description);
    impl_->environment = std::move(environment);
    impl_->sync = &sync;
}

KeyedFile::~KeyedFile() {
    if (impl_ && impl_->is_open) impl_->close();
}

FileStatus KeyedFile::open(OpenMode mode) { return impl_->set(impl_->open(mode)); }
FileStatus KeyedFile::close() { return impl_->set(impl_->close()); }
void KeyedFile::discard() {
    if (!impl_->is_open) return;
    if (impl_->mode != OpenMode::output) {
        close();
        return;
    }
    impl_->discard_temporaries();
    impl_->close_files_quietly();
}
FileStatus KeyedFile::write(std::span<const std::uint8_t> record) { return impl_->set(impl_->write(record)); }
FileStatus KeyedFile::rewrite(std::span<const std::uint8_t> record) { return impl_->set(impl_->rewrite(record)); }
FileStatus KeyedFile::remove(std::span<const std::uint8_t> key) { return impl_->set(impl_->remove(key)); }
FileStatus KeyedFile::read(std::span<std::uint8_t> record, KeyIndex key) {
    return impl_->set(impl_->read(record, key));
}
FileStatus KeyedFile::read_next(std::span<std::uint8_t> record) { return impl_->set(impl_->read_next(record)); }
FileStatus KeyedFile::read_previous(std::span<std::uint8_t> record) { return impl_->set(impl_->read_previous(record)); }
FileStatus KeyedFile::start(StartCondition condition, std::span<const std::uint8_t> value, KeyIndex key) {
    return impl_->set(impl_->start(condition, value, key));
}
FileStatus KeyedFile::status() const { return impl_->last; }
const FileDescription& KeyedFile::description() const { return impl_->description; }
std::size_t KeyedFile::record_count() const { return impl_->is_open ? static_cast<std::size_t>(impl_->live) : 0; }

FileAttributes read_attributes(std::string_view dos_name, const Environment& environment) {
    FileAttributes result;
    auto path = map_dos_name(dos_name, environment);
    if (!path) {
        result.status = status::missing_file;
        return result;
    }
    UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        result.status = status_for_open_errno(errno, status::missing_file);
        return result;
    }
    auto header = read_header(fd.get(), HeaderKind::data);
    if (!header || header->record_length() == 0 || header->record_length() > kMaxRecordLength ||
        header->key_length() == 0 || header->key_length() > header->record_length()) {
        result.status = status::permanent_error;
        return result;
    }
    result.record_length = header->record_length();
    result.key_length = header->key_length();
    result.key_position = header->prime_position();
    for (std::size_t i = 0; i < header->alternate_count() && i < kMaxAlternateKeys; ++i) {
        KeyDescription key;
        header->alternate(i, key.position, key.length, key.duplicates);
        result.alternate_keys.push_back(key);
    }
    return result;
}

void open_files(std::initializer_list<KeyedFile*> files, OpenMode mode) {
    for (KeyedFile* file : files) file->open(mode);
}

void close_files(std::initializer_list<KeyedFile*> files) {
    for (KeyedFile* file : files) file->close();
}

}  // namespace txdesk::facilities::keyed
