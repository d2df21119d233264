// The keyed-file facility: an append-only data file of checksummed entries and
// an index file that lists the live entries in key order. docs/keyed-files.md
// describes the format, the locks and the commit order.
#include "facilities/keyed_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "crc32c.h"
#include "format.h"
#include "key_tree.h"

namespace txdesk::facilities::keyed {

namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr std::size_t kMaxRecordLength = 8192;
constexpr std::size_t kMaxKeyLength = 120;
constexpr std::uint64_t kMaxEntries = 0xFFFFFFFFull;
constexpr std::uint64_t kMaxLogBytes = std::uint64_t{1} << 62;
// Open output writes records in chunks of this many bytes.
constexpr std::size_t kWriteChunk = std::size_t{4} << 20;
// Input-output and extend: a session's first kEagerEntries changes reach the
// file one at a time, so a short session (KEYFILE add, a program's few
// updates) whose process dies keeps every change it was told was made; after
// that a log block reaches the file every kLogFlushEntries, one system call
// for many changes, and a crash keeps all but the last few.
constexpr std::size_t kEagerEntries = 256;
constexpr std::size_t kLogFlushEntries = 256;
// Room in the data file is taken this much at a time.
constexpr std::uint64_t kReserveStep = std::uint64_t{4} << 20;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool pread_all(int fd, void* buffer, std::size_t length, off_t offset) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        ssize_t n = ::pread(fd, p, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// 0 or the errno of the failure (a short write with no errno counts as ENOSPC).
int pwrite_all(int fd, const void* buffer, std::size_t length, off_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (length > 0) {
        ssize_t n = ::pwrite(fd, p, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        p += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

int fsync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int fsync_directory(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    return fsync_fd(fd.get());
}

// An open-file-description lock (or flock where those are missing): held by
// this open alone, so a second descriptor in the same process cannot drop it.
bool lock_whole_file(int fd, bool exclusive) {
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINVAL) return false;
#endif
    return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

constexpr int kLockHeld = -1;

// Opens and locks the file at `path`, retrying while the name comes to stand
// for another file between the open and the lock (a commit renamed it).
// Returns 0, kLockHeld, or the errno of the open.
int open_locked(const fs::path& path, int flags, bool exclusive, UniqueFd& out) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0666));
        if (!fd) return errno;
        if (!lock_whole_file(fd.get(), exclusive)) return kLockHeld;
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) != 0) return errno;
        if (::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            out = std::move(fd);
            return 0;
        }
    }
    return kLockHeld;
}

FileStatus status_for_open_errno(int error, FileStatus missing) {
    switch (error) {
        case kLockHeld:
            return status::locked;
        case ENOENT:
        case ENOTDIR:
            return missing;
        case EACCES:
        case EPERM:
        case EROFS:
            return status::permission_denied;
        default:
            return status::permanent_error;
    }
}

bool no_room(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

std::uint64_t new_pair_id() {
    std::random_device device;
    std::uint64_t id = 0;
    while (id == 0) id = (std::uint64_t{device()} << 32) ^ device();
    return id;
}

std::optional<Header> read_header(int fd, HeaderKind kind) {
    std::uint8_t bytes[kHeaderSize];
    if (!pread_all(fd, bytes, kHeaderSize, 0)) return std::nullopt;
    return Header::parse(kind, bytes);
}

std::optional<Header> read_header(const fs::path& path, HeaderKind kind) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return read_header(fd.get(), kind);
}

fs::path temporary_name(const fs::path& path) {
    fs::path name = path;
    name += ".new";
    return name;
}

// A read-only view of the data file. It may reach past the end of the file,
// so entries appended later are seen without a new mapping; only bytes below
// the end are ever touched.
class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { reset(); }

    // Maps `length` bytes; the first `populate` (bytes in the file) are
    // entered into the page tables at once, which costs less than a fault each.
    bool map(int fd, std::size_t length, std::size_t populate) {
        reset();
        if (length == 0) return true;
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<const std::uint8_t*>(p);
        length_ = length;
#ifdef MADV_POPULATE_READ
        if (populate > 0) (void)::madvise(p, std::min(populate, length), MADV_POPULATE_READ);
#else
        (void)populate;
#endif
        return true;
    }
    void reset() {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), length_);
        data_ = nullptr;
        length_ = 0;
    }
    const std::uint8_t* data() const { return data_; }
    std::size_t length() const { return length_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

// Extends a file from `from` to `to` bytes with room allocated; 0 or the errno.
int grow_file(int fd, std::uint64_t from, std::uint64_t to) {
    while (::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) != 0) {
        if (errno == EINTR) continue;
        if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return errno;
        // No fallocate here: the size limit still shows, a full disk only when written.
        return ::ftruncate(fd, static_cast<off_t>(to)) == 0 ? 0 : errno;
    }
    return 0;
}

// A zeroed table of 64-bit slots in anonymous memory asking for huge pages:
// a large hash probed at random costs a TLB miss a probe with small ones.
class SlotTable {
public:
    SlotTable() = default;
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;
    ~SlotTable() { reset(); }
    bool allocate(std::size_t count) {
        reset();
        const std::size_t bytes = count * sizeof(std::uint64_t);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
        (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
        slots_ = static_cast<std::uint64_t*>(p);
        count_ = count;
        return true;
    }
    void reset() {
        if (slots_) ::munmap(slots_, count_ * sizeof(std::uint64_t));
        slots_ = nullptr;
        count_ = 0;
    }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::uint64_t& operator[](std::size_t i) { return slots_[i]; }
    std::uint64_t operator[](std::size_t i) const { return slots_[i]; }

private:
    std::uint64_t* slots_ = nullptr;
    std::size_t count_ = 0;
};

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
    std::size_t record_length = 1, key_length = 1, block_records = 1;
    std::vector<std::uint8_t> buffer;         // records not yet written
    std::uint64_t flushed_end = kHeaderSize;  // where `buffer` goes in the file
    std::uint64_t count = 0;
    std::uint32_t block_crc = 0;
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> last;

    void begin(int file, std::uint64_t id, std::size_t record, std::size_t key, std::size_t per_block) {
        fd = file;
        pair_id = id;
        record_length = record;
        key_length = key;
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
            table.insert(table.end(), record, record + key_length);
            table.resize(table.size() + 4);
        }
        const std::size_t at = buffer.size();
        buffer.resize(at + record_length);
        std::memcpy(buffer.data() + at, record, record_length);
        block_crc = crc32c(block_crc, record, record_length);
        put_u32(&table[table.size() - 4], block_crc);
        std::memcpy(last.data(), record, key_length);
        ++count;
    }
    // 0 or the errno; on failure the records stay buffered.
    int flush() {
        if (buffer.empty()) return 0;
        if (int error = pwrite_all(fd, buffer.data(), buffer.size(), static_cast<off_t>(flushed_end))) return error;
        flushed_end += buffer.size();
        buffer.clear();
        return 0;
    }
};

}  // namespace

// ---------------------------------------------------------------------------

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::string_view status_meaning(FileStatus status) {
    struct Meaning {
        FileStatus status;
        std::string_view text;
    };
    static constexpr Meaning kMeanings[] = {
        {status::success, "success"},
        {status::duplicate_alternate, "success, an alternate key's value held again"},
        {status::end_of_file, "end of file"},
        {status::sequence_error, "key out of sequence"},
        {status::duplicate_key, "duplicate key"},
        {status::not_found, "record not found"},
        {status::boundary_violation, "no room for the record"},
        {status::permanent_error, "damaged or foreign file, or a failed system call"},
        {status::no_room, "no room for the file"},
        {status::missing_file, "file not found"},
        {status::permission_denied, "permission denied"},
        {status::attributes_mismatch, "record or key length does not match the file"},
        {status::already_open, "file already open"},
        {status::not_open, "file not open"},
        {status::no_read_before, "no read before rewrite or delete"},
        {status::record_length_error, "wrong record length"},
        {status::no_next_record, "no next record"},
        {status::read_not_allowed, "read not allowed in this open mode"},
        {status::write_not_allowed, "write not allowed in this open mode"},
        {status::rewrite_delete_not_allowed, "rewrite or delete not allowed in this open mode"},
        {status::locked, "file in use by another open"},
    };
    for (const Meaning& m : kMeanings)
        if (m.status == status) return m.text;
    return "unknown status";
}

std::optional<fs::path> map_dos_name(std::string_view dos_name, const Environment& environment) {
    std::size_t end = dos_name.size();
    while (end > 0 && (dos_name[end - 1] == ' ' || dos_name[end - 1] == '\0')) --end;
    std::string name(dos_name.substr(0, end));
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') {
        char drive = name[0];
        if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
        if (drive < 'A' || drive > 'Z') return std::nullopt;
        auto directory = environment ? environment(std::string("TXDESK_DRIVE_") + drive) : std::nullopt;
        if (!directory || directory->empty()) return std::nullopt;
        std::string rest = name.substr(2);
        std::size_t first = rest.find_first_not_of('/');
        rest = first == std::string::npos ? std::string() : rest.substr(first);
        if (rest.empty()) return std::nullopt;
        return fs::path(*directory) / rest;
    }
    if (name.back() == '/') return std::nullopt;
    return fs::path(name);
}

fs::path index_path_for(const fs::path& data_path) {
    fs::path index = data_path;
    index.replace_extension(".IDX");
    return index;
}

// ---------------------------------------------------------------------------

struct KeyedFile::Impl {
    using Position = BasePosition;

    FileDescription description;
    Environment environment;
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
    std::vector<std::uint8_t> block_table;  // [first key][crc] per block
    Mapping mapping;                        // the data file, for reads

    // Open output: records in arrival order; while they ascend they are the base.
    BaseWriter writer;
    bool arrival_sorted = true;

    // Input-output and extend: the log after the base. Entries reach the file
    // a block at a time; `pending` holds the block being filled.
    std::uint64_t committed_end = 0;  // the log the stored index accounts for
    std::uint64_t flushed_end = 0;    // the data file's bytes in use
    std::uint64_t reserved_end = 0;   // the data file's size: room taken ahead of the log
    std::vector<std::uint8_t> pending;
    std::size_t pending_entries = 0;
    std::uint64_t log_entries = 0;
    std::uint64_t session_entries = 0;  // log entries this session has made

    // The changes since the base, by key: the offset of the newest log entry
    // shifted left once, the low bit set when it deletes the key. Under open
    // output: the record's arrival number.
    KeyTree tree;
    std::uint64_t live = 0;
    // Changes to base records, by record number, in pages made on first use;
    // the same values as the tree's, 0 for none. The tree holds only keys the
    // base has not.
    static constexpr std::size_t kOverridePage = 4096;
    std::vector<std::unique_ptr<std::uint64_t[]>> overrides;
    // A hash of the base's keys for reads by key, made at the first one:
    // [check][record number + 1] per slot (slot_check), 0 when empty.
    SlotTable base_hash;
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
    // Sequential rewrite and delete need a successful read as the last
    // operation; the key it read is then position_key.
    bool last_was_read = false;
    // Sequential writes and extend: keys must ascend.
    bool have_last_written = false;
    std::vector<std::uint8_t> last_written_key;

    std::size_t record_length() const { return description.record_length; }
    std::size_t key_length() const { return description.key_length; }
    std::uint64_t base_end() const { return kHeaderSize + base_count * record_length(); }
    std::uint64_t block_count() const { return (base_count + block_records - 1) / block_records; }
    const std::uint8_t* block_key(std::uint64_t b) const { return &block_table[b * (key_length() + 4)]; }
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
            const auto& buffer = output ? writer.buffer : pending;
            if (offset - written + length > buffer.size()) return nullptr;
            return buffer.data() + (offset - written);
        }
        if (offset + length > mapping.length() && !mapping.map(data_fd.get(), mapping_length(written), 0)) {
            return nullptr;
        }
        return mapping.data() + offset;
    }
    const std::uint8_t* base_record(std::uint64_t i) const {
        return mapping.data() + kHeaderSize + i * record_length();
    }

    // ----- the base ------------------------------------------------------------

    // The last block whose first key is not above `key`; block_count() when none.
    std::uint64_t block_for(const std::uint8_t* key) const {
        std::uint64_t low = 0, high = block_count();
        while (low < high) {
            std::uint64_t mid = (low + high) / 2;
            if (compare_keys(block_key(mid), key) <= 0) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low == 0 ? block_count() : low - 1;
    }

    // The first base record not below `key` (inclusive) or above it.
    std::uint64_t base_lower_bound(const std::uint8_t* key, bool inclusive) const {
        std::uint64_t b = block_for(key);
        if (b == block_count()) return 0;
        std::uint64_t low = b * block_records, high = std::min(base_count, low + block_records);
        while (low < high) {
            std::uint64_t mid = (low + high) / 2;
            int c = compare_keys(base_record(mid), key);
            if (c < 0 || (c == 0 && !inclusive)) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }

    std::uint64_t key_hash(const std::uint8_t* key) const {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key_length();
        std::size_t n = key_length();
        for (; n >= 8; n -= 8, key += 8) {
            std::uint64_t w;
            std::memcpy(&w, key, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
        if (n > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, key, n);
            h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
        }
        h *= 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    }

    // What a hash slot holds besides the record number: a key of up to four
    // bytes itself (a match needs no look at the record), else half the hash.
    std::uint64_t slot_check(const std::uint8_t* key, std::uint64_t hash) const {
        if (key_length() > 4) return hash >> 32;
        std::uint32_t v = 0;
        std::memcpy(&v, key, key_length());
        return v;
    }

    bool build_base_hash() {
        std::uint64_t slots = 1024;
        while (slots < base_count * 2) slots *= 2;
        if (!base_hash.allocate(slots)) return false;
        const std::uint64_t mask = slots - 1;
        // In batches, each slot fetched ahead while the batch's keys are hashed.
        constexpr std::uint64_t kBatch = 16;
        std::uint64_t hashes[kBatch];
        for (std::uint64_t first = 0; first < base_count; first += kBatch) {
            const std::uint64_t n = std::min(kBatch, base_count - first);
            for (std::uint64_t j = 0; j < n; ++j) {
                hashes[j] = key_hash(base_record(first + j));
                __builtin_prefetch(&base_hash[hashes[j] & mask], 1);
            }
            for (std::uint64_t j = 0; j < n; ++j) {
                std::uint64_t slot = hashes[j] & mask;
                while (base_hash[slot] != 0) slot = (slot + 1) & mask;
                base_hash[slot] = (slot_check(base_record(first + j), hashes[j]) << 32) | (first + j + 1);
            }
        }
        return true;
    }

    // The number of the base record under `key`, or kNoRecord.
    std::uint64_t base_index(const std::uint8_t* key) {
        if (base_count == 0) return kNoRecord;
        if (base_count >= 256 && base_count < 0xFFFFFFFFull) {
            if (base_hash.empty() && !build_base_hash()) return base_search(key);
            const std::uint64_t h = key_hash(key), mask = base_hash.size() - 1, check = slot_check(key, h);
            for (std::uint64_t slot = h & mask;; slot = (slot + 1) & mask) {
                const std::uint64_t e = base_hash[slot];
                if (e == 0) return kNoRecord;
                if ((e >> 32) == check &&
                    (key_length() <= 4 || compare_keys(base_record((e & 0xFFFFFFFFull) - 1), key) == 0))
                    return (e & 0xFFFFFFFFull) - 1;
            }
        }
        return base_search(key);
    }

    std::uint64_t base_search(const std::uint8_t* key) const {
        std::uint64_t i = base_lower_bound(key, true);
        if (i < base_count && compare_keys(base_record(i), key) == 0) return i;
        return kNoRecord;
    }

    std::uint64_t override_of(std::uint64_t i) const {
        const std::size_t page = i / kOverridePage;
        if (page >= overrides.size() || !overrides[page]) return 0;
        return overrides[page][i % kOverridePage];
    }
    std::uint64_t& override_slot(std::uint64_t i) {
        if (overrides.empty()) overrides.resize((base_count + kOverridePage - 1) / kOverridePage);
        auto& page = overrides[i / kOverridePage];
        if (!page) page = std::make_unique<std::uint64_t[]>(kOverridePage);
        return page[i % kOverridePage];
    }

    // The live record under `key`, or null; `damaged` when a log entry cannot be read.
    const std::uint8_t* find_live(const std::uint8_t* key, bool& damaged) {
        const Lookup found = look_up(key);
        damaged = found.damaged;
        return found.record;
    }

    // The next live record in key order from `p`, merging the base with the
    // changes; past it when `consume`. Null at the end (or on damage).
    // Deleted base records are passed over only up to the record returned: one
    // beyond it may be written again before the next step.
    const std::uint8_t* step(Position& p, bool consume, bool& damaged) {
        while (true) {
            std::uint64_t v = 0;
            std::uint64_t next = p.base;
            while (next < base_count && ((v = override_of(next)) & 1)) ++next;  // deleted
            const bool base = next < base_count;
            const bool changes = !KeyTree::at_end(p.tree);
            if (!base && !changes) return nullptr;
            // The tree holds no key of the base, so the two never tie.
            if (!changes || (base && compare_keys(base_record(next), tree.key(p.tree)) < 0)) {
                const std::uint8_t* r = v ? bytes_at((v >> 1) + 1, record_length()) : base_record(next);
                if (!r) {
                    damaged = true;
                    return nullptr;
                }
                p.base = consume ? next + 1 : next;
                return r;
            }
            while (p.base < next && compare_keys(base_record(p.base), tree.key(p.tree)) < 0) ++p.base;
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

    // ----- open ------------------------------------------------------------

    FileStatus open(OpenMode open_mode) {
        if (is_open) return status::already_open;
        if (description.record_length == 0 || description.record_length > kMaxRecordLength ||
            description.key_length == 0 || description.key_length > kMaxKeyLength ||
            description.key_length > description.record_length || description.key_position != 0 ||
            !description.alternate_keys.empty())
            return status::attributes_mismatch;
        auto mapped = map_dos_name(description.dos_name, environment);
        if (!mapped) return open_mode == OpenMode::output ? status::permanent_error : status::missing_file;
        data_path = *mapped;
        index_path = index_path_for(data_path);
        block_records = records_per_block(record_length());
        mode = open_mode;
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
        position_key.assign(key_length(), 0);
        if (open_mode == OpenMode::extend && live > 0) {
            bool damaged = false;
            const std::uint8_t* highest = last_live_record(damaged);
            if (damaged || !highest) {
                close_files_quietly();
                return status::permanent_error;
            }
            have_last_written = true;
            last_written_key.assign(highest, highest + key_length());
        }
        return status::success;
    }

    void reset_state() {
        tree.reset(key_length());
        overrides.clear();
        base_hash.reset();
        block_table.clear();
        writer = BaseWriter();
        pending.clear();
        pending_entries = 0;
        log_entries = session_entries = 0;
        base_count = live = 0;
        arrival_sorted = true;
        cursor_valid = false;
        last_was_read = false;
        have_last_written = false;
    }

    void close_files_quietly() {
        reset_state();
        mapping.reset();
        data_fd.reset();
        old_fd.reset();
        is_open = false;
    }

    const std::uint8_t* last_live_record(bool& damaged) {
        if (tree.empty() && overrides.empty()) return base_count ? base_record(base_count - 1) : nullptr;
        Position p{0, tree.first()};
        const std::uint8_t* highest = nullptr;
        std::vector<std::uint8_t> key;
        while (const std::uint8_t* r = step(p, true, damaged)) key.assign(r, r + key_length());
        if (damaged || key.empty()) return nullptr;
        highest = find_live(key.data(), damaged);
        return highest;
    }

    // A crash between the two renames of a commit leaves the new index beside
    // the old data file (or none); the new data file still waits under its
    // temporary name, and is moved into place here.
    FileStatus roll_forward() {
        auto index = read_header(index_path, HeaderKind::index);
        if (!index) return status::success;
        auto data = read_header(data_path, HeaderKind::data);
        if (data && data->pair_id() == index->pair_id()) return status::success;
        UniqueFd waiting;
        int error = open_locked(data_temp(), O_RDWR, true, waiting);
        if (error == kLockHeld) return status::locked;
        if (error != 0) return status::success;  // nothing to move; the open finds the damage
        auto waiting_header = read_header(waiting.get(), HeaderKind::data);
        if (!waiting_header || waiting_header->pair_id() != index->pair_id()) return status::success;
        auto again = read_header(index_path, HeaderKind::index);
        if (!again || again->pair_id() != index->pair_id()) return status::success;
        if (::rename(data_temp().c_str(), data_path.c_str()) != 0) return status::permanent_error;
        fsync_directory(data_path);
        return status::success;
    }

    FileStatus open_existing(OpenMode open_mode) {
        const bool writable = open_mode != OpenMode::input;
        if (auto s = roll_forward(); !s.ok()) return s;
        int error = open_locked(data_path, writable ? O_RDWR : O_RDONLY, writable, data_fd);
        if (error != 0) return status_for_open_errno(error, status::missing_file);

        struct stat data_stat {};
        if (::fstat(data_fd.get(), &data_stat) != 0) return status::permanent_error;
        const auto data_size = static_cast<std::uint64_t>(data_stat.st_size);
        auto data_header = read_header(data_fd.get(), HeaderKind::data);
        if (!data_header) return status::permanent_error;
        if (data_header->record_length() != record_length() || data_header->key_length() != key_length())
            return status::attributes_mismatch;
        if (data_header->records_per_block() != block_records) return status::permanent_error;
        pair_id = data_header->pair_id();

        UniqueFd index_fd(::open(index_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!index_fd) return status_for_open_errno(errno, status::permanent_error);
        auto index_header = read_header(index_fd.get(), HeaderKind::index);
        if (!index_header || index_header->pair_id() != pair_id || index_header->record_length() != record_length() ||
            index_header->key_length() != key_length() || index_header->records_per_block() != block_records)
            return status::permanent_error;
        if (index_header->base_count() > (data_size - kHeaderSize) / record_length()) return status::permanent_error;
        base_count = index_header->base_count();
        if (auto written = data_header->data_base_count(); written && *written != base_count)
            return status::permanent_error;
        committed_end = index_header->log_end();
        if (committed_end < base_end() || committed_end > data_size ||
            index_header->live() > base_count + committed_end)
            return status::permanent_error;
        struct stat index_stat {};
        if (::fstat(index_fd.get(), &index_stat) != 0) return status::permanent_error;
        const std::uint64_t table_size = block_count() * (key_length() + 4);
        if (static_cast<std::uint64_t>(index_stat.st_size) != kHeaderSize + table_size) return status::permanent_error;
        block_table.resize(table_size);
        if (!block_table.empty() && !pread_all(index_fd.get(), block_table.data(), table_size, kHeaderSize))
            return status::permanent_error;
        if (crc32c(0, block_table.data(), block_table.size()) != index_header->body_crc())
            return status::permanent_error;

        if (!mapping.map(data_fd.get(), writable ? mapping_length(data_size) : data_size, data_size))
            return status::permanent_error;
        if (!base_sound()) return status::permanent_error;
        live = base_count;
        if (FileStatus s = replay(data_size, index_header->live()); !s.ok()) return s;
        reserved_end = flushed_end;
        if (writable && data_size != flushed_end) {
            if (::ftruncate(data_fd.get(), static_cast<off_t>(flushed_end)) != 0) return status::permanent_error;
        }
        return status::success;
    }

    // Every base block passes its checksum, starts with the key the index
    // gives it, and the keys ascend strictly.
    bool base_sound() const {
        const std::size_t row = key_length() + 4;
        for (std::uint64_t b = 0; b < block_count(); ++b) {
            const std::uint64_t first = b * block_records;
            const std::uint64_t n = std::min<std::uint64_t>(block_records, base_count - first);
            const std::uint8_t* records = base_record(first);
            std::uint32_t crc = crc32c(block_seed(pair_id, b), records, n * record_length());
            if (crc != get_u32(&block_table[b * row + key_length()])) return false;
            if (compare_keys(records, block_key(b)) != 0) return false;
            if (b > 0 && compare_keys(base_record(first - 1), records) >= 0) return false;
            for (std::uint64_t i = 1; i < n; ++i) {
                if (compare_keys(records + (i - 1) * record_length(), records + i * record_length()) >= 0) return false;
            }
        }
        return true;
    }

    // Replays the log after the base. The part the index accounts for must be
    // whole; after it, blocks are taken while they pass their checksums: what a
    // session that ended without a close left, a prefix of its operations.
    // Replay looks up keys in log order, at random in the base: the hash slot
    // of the entry kAhead on, and the record and change of the one half as far
    // on, are fetched while the current one is applied.
    static constexpr std::uint32_t kAhead = 16;
    std::uint64_t ahead_hash[kAhead] = {};

    bool prefetching() const { return !base_hash.empty(); }

    void prefetch_lookups(const std::uint8_t* entries, std::uint32_t from, std::uint32_t to) {
        if (!prefetching()) return;
        for (std::uint32_t i = from; i < to; ++i) {
            const std::uint64_t h = key_hash(entries + std::uint64_t{i} * log_entry_size() + 1);
            ahead_hash[i % kAhead] = h;
            __builtin_prefetch(&base_hash[h & (base_hash.size() - 1)]);
        }
    }

    void prefetch_records(std::uint32_t i) {
        if (!prefetching()) return;
        const std::uint64_t e = base_hash[ahead_hash[i % kAhead] & (base_hash.size() - 1)];
        if (e == 0) return;
        const std::uint64_t record = (e & 0xFFFFFFFFull) - 1;
        if (record >= base_count) return;
        __builtin_prefetch(base_record(record));
        const std::size_t page = record / kOverridePage;
        if (page < overrides.size() && overrides[page]) __builtin_prefetch(&overrides[page][record % kOverridePage]);
    }

    FileStatus replay(std::uint64_t data_size, std::uint64_t committed_live) {
        const std::uint8_t* data = mapping.data();
        // A log to replay: the base's hash now, so its slots can be fetched ahead.
        if (data_size > base_end() + kLogBlockHeader && base_count >= 256 && base_count < 0xFFFFFFFFull)
            build_base_hash();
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

    // A key looked up for a change: the live record (null when none) and
    // the key's entry among the changes, if it has one.
    struct Lookup {
        const std::uint8_t* record = nullptr;
        std::uint64_t* slot = nullptr;
        std::uint64_t base = kNoRecord;
        bool damaged = false;
    };
    Lookup look_up(const std::uint8_t* key) {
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

    // Records the log entry at `offset` as the key's newest state.
    void change(std::uint8_t tag, const std::uint8_t* key, std::uint64_t offset, const Lookup& before) {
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

    // Applies one replayed log entry; false when it does not fit the records
    // (a delete of a key not there, an unknown tag).
    bool apply(std::uint8_t tag, const std::uint8_t* record, std::uint64_t offset) {
        const Lookup before = look_up(record);
        if (before.damaged || (tag != kTagPut && tag != kTagDelete) || (tag == kTagDelete && !before.record))
            return false;
        change(tag, record, offset, before);
        return true;
    }

    // Starts a new pair under temporary names; the old pair stays whole (and
    // locked against others) until close moves the new one into place.
    FileStatus open_output() {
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
        writer.begin(data_fd.get(), pair_id, record_length(), key_length(), block_records);
        reserved_end = kHeaderSize;
        return status::success;
    }

    // A data file's header; `base_records` once the base is written whole.
    int write_data_header(int fd, std::uint64_t id, std::optional<std::uint64_t> base_records) {
        Header header(HeaderKind::data);
        header.set_record_length(static_cast<std::uint32_t>(record_length()));
        header.set_key_length(static_cast<std::uint32_t>(key_length()));
        header.set_records_per_block(static_cast<std::uint32_t>(block_records));
        header.set_pair_id(id);
        if (base_records) header.set_data_base_count(*base_records);
        return pwrite_all(fd, header.seal().data(), kHeaderSize, 0);
    }

    FileStatus start_data_file(int fd, std::uint64_t id) {
        if (::ftruncate(fd, 0) != 0) return status::permanent_error;
        int error = write_data_header(fd, id, std::nullopt);
        if (error != 0) return no_room(error) ? status::no_room : status::permanent_error;
        return status::success;
    }

    // Takes room in the data file up to `end` before a write is accepted, so
    // that a full disk or a file size limit refuses that write and no later
    // one: a few MiB at a time, or just what is needed when that is refused.
    int reserve(std::uint64_t end) {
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

    // ----- close -----------------------------------------------------------

    FileStatus close() {
        if (!is_open) return status::not_open;
        FileStatus result = status::success;
        if (mode == OpenMode::output) {
            result = finish_output();
            if (!result.ok()) discard_temporaries();
        } else if (mode != OpenMode::input && (flushed_end != committed_end || !pending.empty())) {
            const int error = flush_log();
            result = status::permanent_error;
            if (error != 0 || compaction_due()) result = compact();
            if (!result.ok()) {
                FileStatus stored = store_index();
                result = error != 0 ? (no_room(error) ? status::no_room : status::permanent_error) : stored;
            }
        }
        close_files_quietly();
        return result;
    }

    bool compaction_due() const { return log_entries >= 16 && log_entries > base_count; }

    void discard_temporaries() {
        ::unlink(index_temp().c_str());
        ::unlink(data_temp().c_str());
        ::unlink(sorted_temp().c_str());
    }

    // Open output: the records written are the new base when they came in
    // ascending order; otherwise they are copied out in key order first.
    FileStatus finish_output() {
        if (int error = writer.flush(); error != 0) return no_room(error) ? status::no_room : status::permanent_error;
        if (arrival_sorted) {
            if (::ftruncate(data_fd.get(), static_cast<off_t>(writer.flushed_end)) != 0) return status::permanent_error;
            return commit_new_pair(data_fd.get(), pair_id, writer.count, writer.table);
        }
        UniqueFd sorted;
        int error = open_locked(sorted_temp(), O_RDWR | O_CREAT, true, sorted);
        if (error != 0) return status_for_open_errno(error, status::permanent_error);
        if (FileStatus s = start_data_file(sorted.get(), pair_id); !s.ok()) return s;
        BaseWriter out;
        out.begin(sorted.get(), pair_id, record_length(), key_length(), block_records);
        for (auto c = tree.first(); !KeyTree::at_end(c); tree.advance(c)) {
            const std::uint8_t* r = bytes_at(kHeaderSize + tree.value(c) * record_length(), record_length());
            if (!r) return status::permanent_error;
            out.add(r);
            if (out.full()) {
                if (int e = out.flush(); e != 0) return no_room(e) ? status::no_room : status::permanent_error;
            }
        }
        if (int e = out.flush(); e != 0) return no_room(e) ? status::no_room : status::permanent_error;
        if (fsync_fd(sorted.get()) != 0) return status::permanent_error;
        if (::rename(sorted_temp().c_str(), data_temp().c_str()) != 0) return status::permanent_error;
        data_fd = std::move(sorted);  // its lock now guards the temporary name
        return commit_new_pair(data_fd.get(), pair_id, out.count, out.table);
    }

    // Writes an index to the temporary index name.
    FileStatus write_index(std::uint64_t id, std::uint64_t base_records, const std::vector<std::uint8_t>& table,
                           std::uint64_t live_records, std::uint64_t log_end) {
        Header header(HeaderKind::index);
        header.set_record_length(static_cast<std::uint32_t>(record_length()));
        header.set_key_length(static_cast<std::uint32_t>(key_length()));
        header.set_records_per_block(static_cast<std::uint32_t>(block_records));
        header.set_pair_id(id);
        header.set_base_count(base_records);
        header.set_live(live_records);
        header.set_log_end(log_end);
        header.set_body_crc(crc32c(0, table.data(), table.size()));
        UniqueFd fd(::open(index_temp().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd) return status_for_open_errno(errno, status::permanent_error);
        int error = pwrite_all(fd.get(), header.seal().data(), kHeaderSize, 0);
        if (error == 0 && !table.empty()) error = pwrite_all(fd.get(), table.data(), table.size(), kHeaderSize);
        if (error == 0) error = fsync_fd(fd.get());
        if (error != 0) {
            ::unlink(index_temp().c_str());
            return no_room(error) ? status::no_room : status::permanent_error;
        }
        return status::success;
    }

    // The commit of a whole new pair waiting under the temporary names: the
    // index is renamed first (the commit point), then the data file. A crash
    // between the two is finished by the next open (roll_forward).
    FileStatus commit_new_pair(int new_data_fd, std::uint64_t id, std::uint64_t count,
                               const std::vector<std::uint8_t>& table) {
        if (write_data_header(new_data_fd, id, count) != 0) return status::permanent_error;
        if (fsync_fd(new_data_fd) != 0) return status::permanent_error;
        if (FileStatus s = write_index(id, count, table, count, kHeaderSize + count * record_length()); !s.ok())
            return s;
        if (fsync_directory(data_path) != 0) return status::permanent_error;
        if (::rename(index_temp().c_str(), index_path.c_str()) != 0) return status::permanent_error;
        fsync_directory(data_path);
        if (::rename(data_temp().c_str(), data_path.c_str()) != 0) return status::permanent_error;
        if (fsync_directory(data_path) != 0) return status::permanent_error;
        return status::success;
    }

    // A checkpoint in place: the log made durable, then an index that
    // accounts for it replaces the old one.
    FileStatus store_index() {
        if (reserved_end != flushed_end && ::ftruncate(data_fd.get(), static_cast<off_t>(flushed_end)) == 0)
            reserved_end = flushed_end;
        if (fsync_fd(data_fd.get()) != 0) return status::permanent_error;
        if (FileStatus s = write_index(pair_id, base_count, block_table, live, flushed_end); !s.ok()) return s;
        if (::rename(index_temp().c_str(), index_path.c_str()) != 0) {
            ::unlink(index_temp().c_str());
            return status::permanent_error;
        }
        if (fsync_directory(index_path) != 0) return status::permanent_error;
        return status::success;
    }

    // Writes the live records, in key order, as a new pair and commits it.
    FileStatus compact() {
        UniqueFd fd;
        int error = open_locked(data_temp(), O_RDWR | O_CREAT, true, fd);
        if (error != 0) return status_for_open_errno(error, status::permanent_error);
        const std::uint64_t id = new_pair_id();
        FileStatus result = start_data_file(fd.get(), id);
        BaseWriter out;
        out.begin(fd.get(), id, record_length(), key_length(), block_records);
        Position p{0, tree.first()};
        bool damaged = false;
        while (result.ok()) {
            const std::uint8_t* r = step(p, true, damaged);
            if (!r) break;
            out.add(r);
            if (out.full()) {
                if (int e = out.flush(); e != 0) result = no_room(e) ? status::no_room : status::permanent_error;
            }
        }
        if (damaged || (result.ok() && out.count != live)) result = status::permanent_error;
        if (result.ok()) {
            if (int e = out.flush(); e != 0) result = no_room(e) ? status::no_room : status::permanent_error;
        }
        if (result.ok()) result = commit_new_pair(fd.get(), id, out.count, out.table);
        if (!result.ok()) discard_temporaries();
        return result;
    }

    // ----- the log -------------------------------------------------------------

    // Writes the block being filled; 0 or the errno. On failure the block
    // stays buffered and the file's written end where it was.
    int flush_log() {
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

    // Buffers one log entry; its data file offset comes back in `offset`.
    FileStatus append_log(std::uint8_t tag, const std::uint8_t* bytes, std::size_t length, std::uint64_t& offset) {
        if (pending_entries >= kLogFlushEntries) {
            if (int error = flush_log(); error != 0)
                return no_room(error) ? status::boundary_violation : status::permanent_error;
        }
        const std::uint64_t end =
            flushed_end + pending.size() + (pending.empty() ? kLogBlockHeader : 0) + log_entry_size();
        if (end - kHeaderSize > kMaxLogBytes) return status::boundary_violation;
        if (int error = reserve(end); error != 0)
            return no_room(error) ? status::boundary_violation : status::permanent_error;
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
                return no_room(error) ? status::boundary_violation : status::permanent_error;
            }
        }
        ++log_entries;
        return status::success;
    }

    bool can_read() const { return is_open && (mode == OpenMode::input || mode == OpenMode::input_output); }
    bool can_write() const {
        if (!is_open || mode == OpenMode::input) return false;
        return !(mode == OpenMode::input_output && description.access == Access::sequential);
    }
    bool can_change() const { return is_open && mode == OpenMode::input_output; }

    // ----- operations --------------------------------------------------------

    FileStatus write(std::span<const std::uint8_t> record) {
        last_was_read = false;
        if (!can_write()) return status::write_not_allowed;
        if (record.size() != record_length()) return status::record_length_error;
        const std::uint8_t* key = record.data();
        const bool ascending_only = mode == OpenMode::extend || description.access == Access::sequential;
        if (ascending_only && have_last_written && compare_keys(key, last_written_key.data()) <= 0)
            return status::sequence_error;
        if (mode == OpenMode::output) {
            if (FileStatus s = write_output(record); !s.ok()) return s;
        } else {
            const Lookup before = look_up(key);
            if (before.record) return status::duplicate_key;
            if (before.damaged) return status::permanent_error;
            std::uint64_t offset = 0;
            if (FileStatus s = append_log(kTagPut, record.data(), record.size(), offset); !s.ok()) return s;
            change(kTagPut, key, offset, before);
        }
        have_last_written = true;
        last_written_key.assign(key, key + key_length());
        return status::success;
    }

    FileStatus write_output(std::span<const std::uint8_t> record) {
        const std::uint8_t* key = record.data();
        if (arrival_sorted && writer.count > 0) {
            const int c = compare_keys(key, writer.last_key());
            if (c == 0) return status::duplicate_key;
            if (c < 0) {
                // Out of order: from here on the keys are kept in the tree,
                // and close sorts the records.
                for (std::uint64_t i = 0; i < writer.count; ++i) {
                    const std::uint8_t* r = bytes_at(kHeaderSize + i * record_length(), key_length());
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
            return no_room(error) ? status::boundary_violation : status::permanent_error;
        };
        if (writer.count >= kMaxEntries) return refused(ENOSPC);
        if (writer.full()) {
            if (int error = writer.flush(); error != 0) return refused(error);
        }
        if (int error = reserve(kHeaderSize + (writer.count + 1) * record_length()); error != 0) return refused(error);
        if (!arrival_sorted && !tree.insert(key, writer.count).second) return status::duplicate_key;
        writer.add(record.data());
        ++live;
        return status::success;
    }

    FileStatus rewrite(std::span<const std::uint8_t> record) {
        const bool after_read = std::exchange(last_was_read, false);
        if (!can_change()) return status::rewrite_delete_not_allowed;
        if (record.size() != record_length()) return status::record_length_error;
        if (description.access == Access::sequential) {
            if (!after_read) return status::no_read_before;
            if (compare_keys(record.data(), position_key.data()) != 0) return status::sequence_error;
        }
        const Lookup before = look_up(record.data());
        if (!before.record) return before.damaged ? status::permanent_error : status::not_found;
        std::uint64_t offset = 0;
        if (FileStatus s = append_log(kTagPut, record.data(), record.size(), offset); !s.ok()) return s;
        change(kTagPut, record.data(), offset, before);
        return status::success;
    }

    FileStatus remove(std::span<const std::uint8_t> key_area) {
        const bool after_read = std::exchange(last_was_read, false);
        if (!can_change()) return status::rewrite_delete_not_allowed;
        std::vector<std::uint8_t> key;
        if (description.access == Access::sequential) {
            if (!after_read) return status::no_read_before;
            key = position_key;
        } else {
            if (key_area.size() < key_length()) return status::record_length_error;
            key.assign(key_area.begin(), key_area.begin() + static_cast<std::ptrdiff_t>(key_length()));
        }
        const Lookup before = look_up(key.data());
        if (!before.record) return before.damaged ? status::permanent_error : status::not_found;
        std::uint64_t offset = 0;
        if (FileStatus s = append_log(kTagDelete, key.data(), key.size(), offset); !s.ok()) return s;
        change(kTagDelete, key.data(), offset, before);
        return status::success;
    }

    FileStatus deliver(const std::uint8_t* found, std::span<std::uint8_t> record) {
        copy_bytes(record.data(), found, record_length());
        position_valid = true;
        position_inclusive = false;
        copy_bytes(position_key.data(), found, key_length());
        last_was_read = true;  // the key read is position_key until the next read or start
        return status::success;
    }

    FileStatus read(std::span<std::uint8_t> record) {
        if (is_open && description.access == Access::sequential) return read_next(record);
        last_was_read = false;
        if (!can_read()) return status::read_not_allowed;
        if (record.size() < record_length()) return status::record_length_error;
        bool damaged = false;
        const std::uint8_t* found = find_live(record.data(), damaged);
        cursor_valid = false;
        if (!found) {
            position_valid = false;
            return damaged ? status::permanent_error : status::not_found;
        }
        return deliver(found, record);
    }

    FileStatus read_next(std::span<std::uint8_t> record) {
        last_was_read = false;
        if (!can_read() || description.access == Access::random) return status::read_not_allowed;
        if (record.size() < record_length()) return status::record_length_error;
        if (!position_valid) return status::no_next_record;
        // A scan of a pair with no changes: the next base record, as it stands.
        if (cursor_valid && overrides.empty() && tree.empty() && cursor.base < base_count) {
            return deliver(base_record(cursor.base++), record);
        }
        if (!cursor_valid) {
            cursor.base = base_lower_bound(position_key.data(), position_inclusive);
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

    FileStatus start(StartCondition condition, std::span<const std::uint8_t> key_area) {
        last_was_read = false;
        if (!can_read() || description.access == Access::random) return status::read_not_allowed;
        if (key_area.empty()) return status::record_length_error;
        // A shorter key compares with the leading part of the prime key: the
        // bound is the lowest (or, for greater, the highest) full key with it.
        const std::size_t prefix = std::min(key_area.size(), key_length());
        std::vector<std::uint8_t> bound(key_area.begin(), key_area.begin() + static_cast<std::ptrdiff_t>(prefix));
        bound.resize(key_length(), condition == StartCondition::greater ? 0xFF : 0x00);
        const bool inclusive = condition != StartCondition::greater;
        Position p{base_lower_bound(bound.data(), inclusive), tree.lower_bound(bound.data(), inclusive)};
        bool damaged = false;
        const std::uint8_t* found = step(p, false, damaged);
        cursor_valid = false;
        if (!found || (condition == StartCondition::equal && std::memcmp(found, key_area.data(), prefix) != 0)) {
            position_valid = false;
            return damaged ? status::permanent_error : status::not_found;
        }
        position_valid = true;
        position_inclusive = true;
        position_key.assign(found, found + key_length());
        cursor = p;
        cursor_version = tree.version();
        cursor_valid = true;
        return status::success;
    }
};

// ---------------------------------------------------------------------------

KeyedFile::KeyedFile(FileDescription description, Environment environment) : impl_(std::make_unique<Impl>()) {
    impl_->description = std::move(description);
    impl_->environment = std::move(environment);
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
    if (key != prime_key) return impl_->set(status::read_not_allowed);
    return impl_->set(impl_->read(record));
}
FileStatus KeyedFile::read_next(std::span<std::uint8_t> record) { return impl_->set(impl_->read_next(record)); }
FileStatus KeyedFile::start(StartCondition condition, std::span<const std::uint8_t> value, KeyIndex key) {
    if (key != prime_key) return impl_->set(status::read_not_allowed);
    return impl_->set(impl_->start(condition, value));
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
    return result;
}

void open_files(std::initializer_list<KeyedFile*> files, OpenMode mode) {
    for (KeyedFile* file : files) file->open(mode);
}

void close_files(std::initializer_list<KeyedFile*> files) {
    for (KeyedFile* file : files) file->close();
}

}  // namespace txdesk::facilities::keyed
