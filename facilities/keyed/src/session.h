// One open of a keyed pair: the state every part of the facility shares (the
// base and its block table, the changes since it, the log being written, the
// position for read next) and the operations on it, whose definitions stand
// in keyed_file.cpp (open and the operations), base.cpp (the base and look-ups
// in it), change_log.cpp (the log: replay, changes, writing) and commit.cpp
// (close, the index, whole new pairs).
#pragma once

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "alternate_index.h"
#include "crc32c.h"
#include "facilities/keyed_file.h"
#include "format.h"
#include "key_tree.h"
#include "posix_file.h"
#include "record_changes.h"
#include "statuses.h"

namespace txdesk::facilities::keyed {

namespace fs = std::filesystem;

namespace detail {

constexpr std::size_t kMaxRecordLength = 8192;
constexpr std::size_t kMaxKeyLength = 120;
constexpr std::uint64_t kMaxEntries = 0xFFFFFFFFull;
constexpr std::uint64_t kMaxLogBytes = std::uint64_t{1} << 62;
// Open output writes records in chunks of this many bytes.
constexpr std::size_t kWriteChunk = std::size_t{256} << 10;
// Input-output and extend: a log block holds up to this many entries.
constexpr std::size_t kLogFlushEntries = 256;
// Room in the data file is taken this much at a time.
constexpr std::uint64_t kReserveStep = std::uint64_t{4} << 20;
// A base block of at most this many records has all its keys asked for
// from memory at once when it is searched.
constexpr std::uint64_t kPrefetchedBlockRecords = 16;
constexpr std::uint64_t kFirstReserveStep = std::uint64_t{64} << 10;
// The room a close that took room keeps past the log, written, for the
// sessions after it: a 64th of the data file up to 64 KiB, or twice the
// log this session wrote up to 1 MiB, whichever is more, and at least a
// page. Writing it costs the close that took room; a small pair grows by a
// page or two. A pair written whole keeps a 64th of its data file up to
// 64 KiB when that is a page or more (a data file of 256 KiB or more), so
// the session after a load or a fold changes the file's size no more than
// the sessions after it; a smaller one keeps none.
constexpr std::uint64_t kKeptRoomPage = 4096;
constexpr std::uint64_t kKeptRoomForFile = std::uint64_t{64} << 10;
constexpr std::uint64_t kMostKeptRoom = std::uint64_t{1} << 20;
inline std::uint64_t kept_room_for_file(std::uint64_t data_end) { return std::min(data_end / 64, kKeptRoomForFile); }
// The end of `room` bytes kept after `data_end`, at a page's end.
inline std::uint64_t kept_room_end(std::uint64_t data_end, std::uint64_t room) {
    return (data_end + room + kKeptRoomPage - 1) / kKeptRoomPage * kKeptRoomPage;
}
// The log's map is stored while it is no longer than this (65,534 changes).
constexpr std::uint64_t kMostLogMap = std::uint64_t{1} << 20;

inline std::uint64_t new_pair_id() {
    std::random_device device;
    std::uint64_t id = 0;
    while (id == 0) id = (std::uint64_t{device()} << 32) ^ device();
    return id;
}

// The bytes [first, second) of a data file of `size` bytes that an open
// asks for with the headers, before the index has said where the log lies:
// the last pages before the room a close keeps (a 64th of the file up to
// 64 KiB, its end on a page) and the first of the room, which the next
// sessions' changes fill: where a short log and its map lie, and where a
// writer's first change goes. Empty when the file holds no log: a file
// written whole without room is its header and whole records; one that
// ends on a page may have kept room. A longer log, or one before a larger
// room, is asked for once the index has said where it lies: asking for
// more to spare that wait would read tens of KiB for a log of a few
// hundred bytes, which costs more than the wait.
inline std::pair<std::uint64_t, std::uint64_t> log_tail_window(std::uint64_t size, std::size_t record_length) {
    if (size <= kHeaderSize) return {0, 0};
    if ((size - kHeaderSize) % record_length == 0 && size % kKeptRoomPage != 0) return {0, 0};
    // Two pages before the room (its start rounded to a page), and after it
    // a page and what 64 changes take in the log and in its map.
    constexpr std::uint64_t kBefore = 2 * kKeptRoomPage, kChanges = 64;
    const std::uint64_t after = kKeptRoomPage + kChanges * (1 + record_length + kLogMapRow);
    const std::uint64_t room_start = size - std::min(size / 64, kKeptRoomForFile);
    const std::uint64_t from = room_start > kBefore + kHeaderSize ? room_start - kBefore : kHeaderSize;
    return {from, std::min(size, room_start + after)};
}

inline std::optional<Header> read_header(int fd, HeaderKind kind) {
    std::uint8_t bytes[kHeaderSize];
    if (!pread_all(fd, bytes, kHeaderSize, 0)) return std::nullopt;
    return Header::parse(kind, bytes);
}

inline std::optional<Header> read_header(const fs::path& path, HeaderKind kind) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return read_header(fd.get(), kind);
}

inline std::optional<IndexHead> read_index_head(int fd) {
    std::uint8_t bytes[kIndexSlots * kHeaderSize];
    const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
    if (got < 0) return std::nullopt;
    return parse_index_head({bytes, static_cast<std::size_t>(got)});
}

inline std::optional<IndexHead> read_index_head(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return read_index_head(fd.get());
}

inline fs::path temporary_name(const fs::path& path) {
    fs::path name = path;
    name += ".new";
    return name;
}

// A position in the merged order: the next base record and the next change.
struct BasePosition {
    std::uint64_t base = 0;
    KeyTree::Cursor tree;
};

// Writes a base: records in ascending key order, in chunks, with the block
// table (first key, checksum) built as the blocks fill.
struct BaseWriter {
    int fd = -1;
    std::uint64_t pair_id = 0;
    std::size_t record_length = 1, key_length = 1, key_position = 0, block_records = 1;
    std::vector<std::uint8_t> buffer;         // records not yet written
    std::uint64_t flushed_end = kHeaderSize;  // where `buffer` goes in the file
    std::uint64_t count = 0;
    std::uint32_t block_crc = 0;
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> last;

    void begin(int file, std::uint64_t id, std::size_t record, std::size_t key, std::size_t position,
               std::size_t per_block) {
        fd = file;
        pair_id = id;
        record_length = record;
        key_length = key;
        key_position = position;
        block_records = per_block;
        buffer.clear();
        buffer.reserve(kWriteChunk + record);
        last.assign(key, 0);
    }
    bool full() const { return buffer.size() >= kWriteChunk; }
    const std::uint8_t* last_key() const { return last.data(); }
    void add(const std::uint8_t* record) {
        if (count % block_records == 0) {
            block_crc = block_seed(pair_id, count / block_records);
            table.insert(table.end(), record + key_position, record + key_position + key_length);
            table.resize(table.size() + 4);
        }
        buffer.insert(buffer.end(), record, record + record_length);  // not zeroed first
        block_crc = crc32c(block_crc, record, record_length);
        put_u32(&table[table.size() - 4], block_crc);
        std::memcpy(last.data(), record + key_position, key_length);
        ++count;
    }
    // 0 or the errno; on failure the records stay buffered.
    int flush() {
        if (buffer.empty()) return 0;
        if (int error = pwrite_all(fd, buffer.data(), buffer.size(), static_cast<off_t>(flushed_end))) return error;
        // The pair is synced once written whole: each chunk goes to the
        // disk while the next is made, and the sync waits for the last.
        start_writeback(fd, flushed_end, buffer.size());
        flushed_end += buffer.size();
        buffer.clear();
        return 0;
    }
};

}  // namespace detail

using namespace detail;

struct KeyedFile::Impl {
    using Position = BasePosition;

    FileDescription description;
    Environment environment;
    const FileSync* sync = nullptr;
    FileStatus last = status::success;

    bool is_open = false;
    OpenMode mode = OpenMode::input;
    fs::path data_path, index_path;
    UniqueFd data_fd;  // the data file read and appended (the new one under open output)
    UniqueFd old_fd;   // open output: the pair being replaced, held locked until close
    std::uint64_t pair_id = 0;
    std::size_t block_records = 1;

    // The base: sorted records, and the index's table of their blocks.
    std::uint64_t base_count = 0;
    // The index file, mapped: each block's row [first key][crc] is read
    // where it lies, from the table at `table_at`.
    Mapping index_map;
    std::uint64_t table_at = 0;
    TableLayout table_layout;
    // From version 7, the table's top level: the first key of each page.
    TopLevel table_top;
    std::uint32_t index_version = 0;  // the stored index's, which a slot written in place keeps
    Mapping mapping;                  // the data file, for reads

    // Open output: records in arrival order; while they ascend they are the base.
    BaseWriter writer;
    bool arrival_sorted = true;

    // Input-output and extend: the log after the base. Each entry is stored
    // through the writable mapping into the room taken ahead, and its block's
    // checksum and count after it, so it is the kernel's once the operation
    // returns; a block holds up to kLogFlushEntries entries.
    std::uint64_t committed_end = 0;  // the log the stored index accounts for
    // The header slot of the stored index in use, none for an index of one
    // header (written before slots), which a close replaces whole.
    std::optional<std::size_t> index_slot;
    // The stored index's body checksum (before version 6, its alternate
    // keys' order).
    std::uint32_t index_body_crc = 0;
    // An index written before version 6 holds the alternate keys' order as
    // of its log end, read whole at open; the first close that changes the
    // pair writes it whole again. From version 6 the order is the base's,
    // and every log entry is applied over it.
    bool orders_in_memory = false;
    std::uint64_t orders_as_of = 0;  // the log end the stored orders stand at
    std::uint64_t flushed_end = 0;   // the data file's bytes in use
    std::uint64_t reserved_end = 0;  // the data file's size: room taken ahead of the log
    std::uint64_t prepared_end = 0;  // room taken in this session up to here is in the page tables, writable
    std::uint64_t block_at = 0;      // the log block being filled; 0 for none
    std::uint32_t block_entries = 0;
    std::uint32_t block_crc = 0;  // its checksum so far, over its entries
    // The log's last block, which the next one chains from, and the tag this
    // session's blocks carry (drawn at its first change, never 0).
    LogChain log_chain;
    std::uint32_t session_tag = 0;
    // The end of the room known to be written (zeros, or blocks that may
    // have been left), which a change overwrites in place: a sync then
    // writes data alone. Room taken by this session lies beyond it.
    std::uint64_t room_written_end = 0;
    std::uint64_t session_log_start = 0;  // where the log ended at open
    std::uint64_t log_entries = 0;
    std::uint64_t session_entries = 0;  // log entries this session has made

    // The changes since the base, by key: the offset of the newest log entry
    // shifted left once, the low bit set when it deletes the key. Under open
    // output: the record's arrival number.
    KeyTree tree;
    std::uint64_t live = 0;
    // Changes to base records, by record number: the same values as the
    // tree's, 0 for none. The tree holds only keys the base has not.
    RecordChanges overrides;
    // Each base block's check, made when the block is first read: its
    // checksum, its first key as the index gives it, its keys ascending
    // within it and below the next block's first key, the index's row before
    // it below its own.
    enum class BlockCheck : std::uint8_t { unchecked, sound, damaged };
    // A mark per block or page, unchecked (zero) until set. The marks lie
    // in pages of zeros that take no memory until a mark is written (an
    // anonymous mapping; a heap block could be one to clear), so a session's
    // memory grows with the blocks it checks, not with the pair.
    using CheckMarks = ZeroPages<BlockCheck>;
    CheckMarks block_checks;
    // The block checked last, and whether the data file is read ahead (a scan).
    std::uint64_t last_checked_block = kNoBlock;
    bool reading_ahead = false;
    // The blocks checked since `blocks_counted_since`; bulk_blocks() of them
    // within kBulkWindow turn read-ahead on, as a session that reads or
    // changes a good part of a pair in random order would otherwise wait
    // for the disk once per block.
    std::uint64_t blocks_checked = 0;
    std::chrono::steady_clock::time_point blocks_counted_since;
    static constexpr std::chrono::seconds kBulkWindow{2};
    std::uint64_t bulk_blocks() const { return std::max<std::uint64_t>(256, block_count() / 64); }
    static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};
    // Each page of a paged table's check, made when the page is first read.
    CheckMarks page_checks;
    // A pair not in the page cache at open (a page the open has not read
    // tells): a search asks for the pages its next steps may read all at
    // once, so it waits for the disk once every few steps, not at each, and
    // a block is asked for whole; the pages asked for so far. In the page
    // cache, asking would only cost a system call each.
    bool pair_cold = false;
    std::vector<bool> asked_pages;
    static constexpr int kAskedLevels = 4;
    // Set when an operation met a damaged block; the operation gives 30.
    bool met_damage = false;
    static constexpr std::uint64_t kNoRecord = ~std::uint64_t{0};

    // The position for read next: the next record is the first key at or
    // after (inclusive) or after (exclusive) `position_key`; `cursor` holds
    // it found, while `cursor_valid` and the tree's version say it stands.
    bool position_valid = false;
    bool position_inclusive = true;
    std::vector<std::uint8_t> position_key;
    bool cursor_valid = false;
    Position cursor;
    std::uint64_t cursor_version = 0;
    // The same for read previous, which reads down from `position_key`.
    bool back_cursor_valid = false;
    Position back_cursor;
    std::uint64_t back_cursor_version = 0;
    // Right after open, before the first record: read previous finds none.
    bool position_at_open = false;
    // Sequential rewrite and delete need a successful read as the last
    // operation; the key it read is then position_key.
    bool last_was_read = false;
    // Sequential writes and extend: keys must ascend.
    bool have_last_written = false;
    std::vector<std::uint8_t> last_written_key;

    // The keys: the prime key's place, the alternate keys' indexes, and the
    // key of reference for read next with its place along an alternate key.
    std::size_t key_position = 0;
    std::vector<AlternateIndex> alternates;
    KeyIndex reference = prime_key;
    AlternateIndex::Place alternate_place;
    // A rewrite's or delete's copy of the record it replaces, for its
    // alternate values; kept, so that a change allocates nothing for it.
    // It holds the record's key fields alone (keep_key_fields): the rest of
    // the record would cost a miss to memory for each line of it.
    std::vector<std::uint8_t> old_record_area;
    // A delete's copy of the key it was given, kept for the same reason.
    std::vector<std::uint8_t> removed_key;
    // Copies the prime key and the alternate keys' fields of `record` into
    // old_record_area, where they lie in a record.
    const std::uint8_t* keep_key_fields(const std::uint8_t* record);

    std::size_t record_length() const { return description.record_length; }
    std::size_t key_length() const { return description.key_length; }
    const std::uint8_t* key_of(const std::uint8_t* record) const { return record + key_position; }
    std::string_view prime_of(const std::uint8_t* record) const {
        return {reinterpret_cast<const char*>(key_of(record)), key_length()};
    }
    bool has_alternates() const { return !alternates.empty(); }
    std::vector<std::size_t> alternate_value_lengths() const {
        std::vector<std::size_t> lengths;
        for (const AlternateIndex& index : alternates) lengths.push_back(index.key().length);
        return lengths;
    }
    // The program's record, keys and their places are possible.
    bool description_sound() const;
    std::uint64_t base_end() const { return kHeaderSize + base_count * record_length(); }
    std::uint64_t block_count() const { return (base_count + block_records - 1) / block_records; }
    // Block b's row in the index, its first key first; null when the row's
    // page is damaged.
    const std::uint8_t* block_row(std::uint64_t b);
    // Every row, one after another, for an index written anew; false when a
    // page is damaged.
    bool table_rows(std::vector<std::uint8_t>& rows);
    std::size_t log_entry_size() const { return record_length() + 1; }
    fs::path data_temp() const { return temporary_name(data_path); }
    fs::path index_temp() const { return temporary_name(index_path); }
    fs::path sorted_temp() const {
        fs::path name = data_path;
        name += ".srt";
        return name;
    }
    int compare_keys(const std::uint8_t* a, const std::uint8_t* b) const {
        return compare_key_bytes(a, b, key_length());
    }

    FileStatus set(FileStatus s) { return last = s; }

    // Room for the file to grow into before it must be mapped again.
    static std::size_t mapping_length(std::uint64_t size) {
        return static_cast<std::size_t>(size + size / 2 + (std::uint64_t{16} << 20));
    }

    // `length` bytes of the data file at `offset`, from the mapping or from
    // what is buffered past the file's written end; null when unmappable.
    const std::uint8_t* bytes_at(std::uint64_t offset, std::size_t length) {
        const bool output = mode == OpenMode::output;
        const std::uint64_t written = output ? writer.flushed_end : flushed_end;
        if (offset >= written) {
            if (!output || offset - written + length > writer.buffer.size()) return nullptr;
            return writer.buffer.data() + (offset - written);
        }
        if (offset + length > mapping.length() && !map_data(written)) return nullptr;
        return mapping.data() + offset;
    }
    // Maps the data file again, with room to grow beyond `size`.
    bool map_data(std::uint64_t size) {
        const bool writable = mode == OpenMode::input_output || mode == OpenMode::extend;
        if (!mapping.map(data_fd.get(), mapping_length(size), 0, writable)) return false;
        if (mode != OpenMode::output && !reading_ahead) mapping.advise_random();
        return true;
    }
    const std::uint8_t* base_record(std::uint64_t i) const {
        return mapping.data() + kHeaderSize + i * record_length();
    }
    const std::uint8_t* base_key(std::uint64_t i) const { return key_of(base_record(i)); }

    // ----- the base ------------------------------------------------------------

    // With a top level: the table pages whose first key is not above `key`
    // (the row sought lies in the last of them); none when a top page is damaged.
    std::optional<std::uint64_t> table_pages_below(const std::uint8_t* key);
    // Table page p once checked; null when damaged.
    const std::uint8_t* table_page(std::uint64_t p);
    // The last block whose first key is not above `key`; block_count() when none.
    std::uint64_t block_for(const std::uint8_t* key);
    // Asks for the table pages the next `levels` steps of a search over the
    // blocks [low, high) may read, those not read or asked for yet.
    void ask_table_pages(std::uint64_t low, std::uint64_t high, int levels);
    // Cold, a search's first visit to table page `page` for `key`: asks for
    // the page, and for the blocks about where the key lies in it (from the
    // top level's first keys of the page and the next), together.
    void ask_with_table_page(std::uint64_t page, const std::uint8_t* key);

    // The first base record not below `key` (inclusive) or above it.
    // A damaged block sets met_damage.
    std::uint64_t base_lower_bound(const std::uint8_t* key, bool inclusive);

    // The number of the base record under `key`, or kNoRecord.
    std::uint64_t base_index(const std::uint8_t* key);

    std::uint64_t override_of(std::uint64_t i) const { return overrides.get(i); }
    std::uint64_t& override_slot(std::uint64_t i) { return overrides.slot(i); }

    // The live record under `key`, or null; `damaged` when a log entry cannot be read.
    const std::uint8_t* find_live(const std::uint8_t* key, bool& damaged);

    // The next live record in key order from `p`, merging the base with the
    // changes; past it when `consume`. Null at the end (or on damage).
    // Deleted base records are passed over only up to the record returned: one
    // beyond it may be written again before the next step.
    const std::uint8_t* step(Position& p, bool consume, bool& damaged);
    // Asks the memory for the changed copy of base record `i`, if it has
    // one in the log: a fold in key order reads the log in the order the
    // changes came, one cache miss after another unless they are asked for
    // ahead. Reads nothing and checks nothing.
    void prefetch_change(std::uint64_t i) const;
    // The same backwards: the next live record below `p` (whose `base` is
    // the number of base records still below it and whose tree cursor is
    // the change below it, an end cursor for none).
    const std::uint8_t* step_back(Position& p, bool consume, bool& damaged);

    // ----- open ------------------------------------------------------------

    FileStatus open(OpenMode open_mode);

    void reset_state();

    void close_files_quietly();

    const std::uint8_t* last_live_record(bool& damaged);

    // A crash between the two renames of a commit leaves the new index beside
    // the old data file (or none); the new data file still waits under its
    // temporary name, and is moved into place here.
    FileStatus roll_forward();

    FileStatus open_existing(OpenMode open_mode);

    // Whether base block `b` is sound, checked the first time it is read.
    bool block_sound(std::uint64_t b);
    bool record_sound(std::uint64_t i) { return block_sound(i / block_records); }

    // Replays the log after the base. The part the index accounts for must be
    // whole; after it, blocks are taken while they pass their checksums: what a
    // session that ended without a close left, a prefix of its operations.
    FileStatus replay(std::uint64_t data_size, std::uint64_t committed_live);
    // Before replay, when the index is not in the page cache: asks for the
    // log, and the index pages and base blocks its first entries' keys lie
    // in, to be read at once, so that replay waits for the disk a few times
    // instead of once per page it meets.
    void prefetch_for_replay(std::uint64_t data_size);
    // Asks for the log the index accounts for (and the page a writable
    // session's first change goes into) when the pair is not in the page cache.
    void ask_for_log(std::uint64_t data_size);
    // Takes the changes from the log's map at the index's log end, which
    // `chain` and `entries` (the log's blocks up to there) must fit; false,
    // and nothing taken, when there is none that passes.
    bool take_log_map(std::uint64_t data_size, std::uint64_t committed_live, std::uint64_t entries,
                      const LogChain& chain);
    // One alternate key's part of the map: the ordinal its next place takes,
    // the stored rows given up and the places given since, by row number.
    struct AlternateSection {
        std::uint64_t next_ordinal, given_up, places, given_up_at, places_at;
    };
    // Restores the key's changes from its section; false for one that does
    // not fit the stored order, the map's records (`puts`, the entries that
    // hold them, sorted) or the live count.
    bool restore_alternate(AlternateIndex& index, const AlternateSection& section, const std::uint8_t* map,
                           const std::vector<std::uint64_t>& puts, std::uint64_t committed_live);
    // The log's map for the log as it stands, unsealed; empty for none.
    std::vector<std::uint8_t> build_log_map();
    // Stores the map after the log, in the room kept, when it fits there.
    void store_log_map(std::vector<std::uint8_t>& map);
    static constexpr std::size_t kPrefetchEntries = 1024;
    // What an open asks for of the index with the data file's header: its
    // front (its header slots and the parts' highest levels, as long as the
    // index's size and the data file's `data_size` say they may be), or the
    // whole of an index with no top level.
    std::uint64_t index_front_estimate(int index_fd, std::uint64_t data_size) const;
    std::uint64_t front_for_data_size(std::uint64_t data_size) const;
    // Whether the pair is in the page cache, told by a page the open has not
    // read: one of the table, or one of the data file when the table was
    // asked for with the header (`table_asked`).
    bool pair_cached(std::uint64_t data_size, bool table_asked) const;
    std::uint32_t log_block_entries(const std::uint8_t* data, std::uint64_t size, std::uint64_t at,
                                    LogChain& chain) const;

    // A key looked up for a change: the live record (null when none) and
    // the key's entry among the changes, if it has one.
    struct Lookup {
        const std::uint8_t* record = nullptr;
        std::uint64_t* slot = nullptr;
        std::uint64_t base = kNoRecord;
        bool damaged = false;
    };
    Lookup look_up(const std::uint8_t* key);

    // Records the log entry at `offset` as the key's newest state.
    void change(std::uint8_t tag, const std::uint8_t* key, std::uint64_t offset, const Lookup& before);

    // Applies one replayed log entry; false when it does not fit the records
    // (a delete of a key not there, an unknown tag).
    bool apply(std::uint8_t tag, const std::uint8_t* record, std::uint64_t offset);

    // Starts a new pair under temporary names; the old pair stays whole (and
    // locked against others) until close moves the new one into place.
    FileStatus open_output();

    // A data file's header; `base_records` once the base is written whole.
    int write_data_header(int fd, std::uint64_t id, std::optional<std::uint64_t> base_records);

    FileStatus start_data_file(int fd, std::uint64_t id);

    // Takes room in the data file up to `end` before a write is accepted, so
    // that a full disk or a file size limit refuses that write and no later
    // one: a few MiB at a time, or just what is needed when that is refused.
    int reserve(std::uint64_t end);

    // ----- close -----------------------------------------------------------

    FileStatus close();

    // The session that grew the log past a quarter of the base folds it in
    // at its close, so the next open replays little.
    bool compaction_due() const { return log_entries >= 16 && log_entries * 4 > base_count; }

    void discard_temporaries();

    // Open output: the records written are the new base when they came in
    // ascending order; otherwise they are copied out in key order first.
    FileStatus finish_output();

    // The index header of the pair as given, but for its body's checksum.
    Header index_header(std::uint64_t id, std::uint64_t base_records, std::uint64_t live_records,
                        std::uint64_t log_end) const;

    // Writes an index to the temporary index name.
    FileStatus write_index(std::uint64_t id, std::uint64_t base_records, const std::vector<std::uint8_t>& table,
                           std::uint64_t live_records, std::uint64_t log_end);

    // The commit of a whole new pair waiting under the temporary names: the
    // index is renamed first (the commit point), then the data file. A crash
    // between the two is finished by the next open (roll_forward).
    FileStatus commit_new_pair(int new_data_fd, std::uint64_t id, std::uint64_t count,
                               const std::vector<std::uint8_t>& table);
    // Before a whole new pair's sync: the room it keeps past its base, written
    // with zeros (none for a small pair, or when the disk has no room for it).
    void keep_room_after_base(int new_data_fd, std::uint64_t base_end_offset) const;

    // A checkpoint: the log made durable, then an index that accounts for
    // it: the spare header slot written in place when only the log changed
    // since the index was written, else a new index replacing the old one.
    FileStatus store_index();
    FileStatus store_index_slot();
    // A close whose new pair could not be written, where the index cannot
    // take the log alone: the log made durable, `result` given back.
    FileStatus keep_log(FileStatus result);
    // Before the log's sync: when this session took room, the file is cut
    // to the log and the room kept after it (at least `least` bytes), which
    // is written with zeros, so that later sessions overwrite it in place.
    void settle_room(std::uint64_t least);

    // Writes the live records, in key order, as a new pair and commits it.
    FileStatus compact();

    // ----- the log -------------------------------------------------------------

    // Buffers one log entry; its data file offset comes back in `offset`.
    FileStatus append_log(std::uint8_t tag, const std::uint8_t* bytes, std::size_t length, std::uint64_t& offset);

    bool can_read() const { return is_open && (mode == OpenMode::input || mode == OpenMode::input_output); }
    bool can_write() const {
        if (!is_open || mode == OpenMode::input) return false;
        return !(mode == OpenMode::input_output && description.access == Access::sequential);
    }
    bool can_change() const { return is_open && mode == OpenMode::input_output; }

    // ----- operations --------------------------------------------------------

    FileStatus write(std::span<const std::uint8_t> record);

    FileStatus write_output(std::span<const std::uint8_t> record);

    FileStatus rewrite(std::span<const std::uint8_t> record);

    FileStatus remove(std::span<const std::uint8_t> key_area);

    FileStatus deliver(const std::uint8_t* found, std::span<std::uint8_t> record);

    FileStatus read(std::span<std::uint8_t> record, KeyIndex key);

    FileStatus read_next(std::span<std::uint8_t> record);

    FileStatus read_previous(std::span<std::uint8_t> record);

    FileStatus start(StartCondition condition, std::span<const std::uint8_t> key_area, KeyIndex key);

    // ----- alternate keys (alternate_keys.cpp) ---------------------------------

    // Whether the file's keys, as its data header gives them, are the program's.
    bool keys_match(const Header& data_header) const;
    void describe_keys(Header& data_header) const;
    // Before a write (`old_record` null) or rewrite: 22 when an alternate key
    // without duplicates would take a value another record holds; 02 when one
    // with duplicates would; else 00. Before a delete (`record` null): 00.
    // 30 when a page the change would read is damaged. `old_base`: the old
    // record's number in the base, kNoRecord for one the base has not.
    FileStatus check_alternates(const std::uint8_t* record, const std::uint8_t* old_record,
                                std::uint64_t old_base = kNoRecord) const;
    // After a change: the record's places along each alternate key (either
    // record null for a write or a delete); false when a stored row to give
    // up lay in a damaged page (check_alternates reads those pages first).
    bool index_alternates(const std::uint8_t* old_record, const std::uint8_t* new_record,
                          std::uint64_t old_base = kNoRecord);
    // Which alternate keys have an inverse in an index written now: those
    // with duplicates.
    std::vector<bool> inverse_keys() const;
    // The alternate keys' orders for a new index, after the table's pages
    // (`first_page` the number of the first order page): each order as
    // pages of `rows` rows; false on a damaged page or a count not `rows`.
    // With inverses (`parts` laid out with them), each key's inverse goes
    // to `inverses` as pages, in the order of the keys.
    bool append_alternates(std::vector<std::uint8_t>& body, std::uint64_t id, std::uint64_t rows,
                           std::uint64_t first_page, const IndexLayout* parts = nullptr,
                           std::vector<std::uint8_t>* inverses = nullptr) const;
    // The stored orders, the `size` bytes at `sections`, searched in place;
    // false when they do not fit the base.
    bool attach_alternates(const std::uint8_t* sections, std::uint64_t size);
    // From version 8: the keys' inverses, as `parts` places them after the
    // body's start at `body`.
    bool attach_inverses(const std::uint8_t* body, const IndexLayout& parts);
    // An index written before the orders lay in pages: the orders read whole.
    bool read_whole_alternates(std::span<const std::uint8_t> bytes);
    FileStatus read_alternate(std::span<std::uint8_t> record, KeyIndex key);
    FileStatus read_next_alternate(std::span<std::uint8_t> record);
    FileStatus read_previous_alternate(std::span<std::uint8_t> record);
    FileStatus start_alternate(StartCondition condition, std::span<const std::uint8_t> value, KeyIndex key);
    // The record of the entry `at` along the key of reference (10 for none);
    // `backward`: 02 tells that the place before holds the same value.
    FileStatus deliver_alternate(const std::optional<AlternateIndex::Entry>& at, std::span<std::uint8_t> record,
                                 bool backward = false);
};

}  // namespace txdesk::facilities::keyed
