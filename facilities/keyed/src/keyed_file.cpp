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
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "crc32c.h"
#include "format.h"

namespace txdesk::facilities::keyed {

namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr std::size_t kMaxRecordLength = 8192;
constexpr std::size_t kMaxKeyLength = 120;
constexpr std::uint64_t kMaxEntries = 0xFFFFFFFFull;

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

    bool map(int fd, std::size_t length) {
        reset();
        if (length == 0) return true;
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<const std::uint8_t*>(p);
        length_ = length;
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

}  // namespace

// ---------------------------------------------------------------------------

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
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
    FileDescription description;
    Environment environment;
    FileStatus last = status::success;

    bool is_open = false;
    OpenMode mode = OpenMode::input;
    fs::path data_path, index_path;
    UniqueFd data_fd;  // the data file read and appended (the new one under open output)
    UniqueFd old_fd;   // open output: the pair being replaced, held locked until close
    std::uint64_t pair_id = 0;
    std::size_t entry_size = 0;
    std::uint64_t entries = 0;  // entries in the data file
    std::uint64_t covered = 0;  // entries the stored index accounts for
    std::map<std::string, std::uint32_t, std::less<>> keys;
    std::vector<std::uint8_t> entry;
    Mapping mapping;  // the data file, for reads

    // The position for read next: the next record is the first key at or
    // after (inclusive) or after (exclusive) `position_key`.
    bool position_valid = false;
    bool position_inclusive = true;
    std::string position_key;
    // Sequential rewrite and delete need a successful read as the last operation.
    bool last_was_read = false;
    std::string last_read_key;
    // Sequential writes and extend: keys must ascend.
    bool have_last_written = false;
    std::string last_written_key;

    std::size_t record_length() const { return description.record_length; }
    std::size_t key_length() const { return description.key_length; }
    off_t entry_offset(std::uint64_t n) const { return static_cast<off_t>(kHeaderSize + n * entry_size); }
    fs::path data_temp() const { return temporary_name(data_path); }
    fs::path index_temp() const { return temporary_name(index_path); }

    FileStatus set(FileStatus s) { return last = s; }

    // Room for the file to grow into before it must be mapped again.
    static std::size_t mapping_length(std::uint64_t size) {
        return static_cast<std::size_t>(size + size / 2 + (std::uint64_t{16} << 20));
    }

    bool entry_sound(const std::uint8_t* e, std::uint64_t n) const {
        return get_u32(e + 1 + record_length()) == entry_crc(pair_id, n, e, record_length());
    }

    // ----- open ------------------------------------------------------------

    FileStatus open(OpenMode open_mode) {
        if (is_open) return status::already_open;
        if (description.record_length == 0 || description.record_length > kMaxRecordLength ||
            description.key_length == 0 || description.key_length > kMaxKeyLength ||
            description.key_length > description.record_length)
            return status::attributes_mismatch;
        auto mapped = map_dos_name(description.dos_name, environment);
        if (!mapped) return open_mode == OpenMode::output ? status::permanent_error : status::missing_file;
        data_path = *mapped;
        index_path = index_path_for(data_path);
        entry_size = record_length() + kEntryOverhead;
        entry.assign(entry_size, 0);
        keys.clear();
        FileStatus result = open_mode == OpenMode::output ? open_output() : open_existing(open_mode);
        if (!result.ok()) {
            keys.clear();
            mapping.reset();
            data_fd.reset();
            old_fd.reset();
            return result;
        }
        is_open = true;
        mode = open_mode;
        position_valid = true;
        position_inclusive = true;
        position_key.clear();
        last_was_read = false;
        have_last_written = false;
        if (open_mode == OpenMode::extend && !keys.empty()) {
            have_last_written = true;
            last_written_key = keys.rbegin()->first;
        }
        return status::success;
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
        pair_id = data_header->pair_id();

        UniqueFd index_fd(::open(index_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!index_fd) return status_for_open_errno(errno, status::permanent_error);
        auto index_header = read_header(index_fd.get(), HeaderKind::index);
        if (!index_header || index_header->pair_id() != pair_id || index_header->record_length() != record_length() ||
            index_header->key_length() != key_length())
            return status::permanent_error;

        const std::uint64_t available = (data_size - kHeaderSize) / entry_size;
        const std::uint64_t live = index_header->live();
        covered = index_header->covered();
        struct stat index_stat {};
        if (::fstat(index_fd.get(), &index_stat) != 0) return status::permanent_error;
        if (covered > available || live > covered ||
            static_cast<std::uint64_t>(index_stat.st_size) != kHeaderSize + live * kIndexSlot)
            return status::permanent_error;
        std::vector<std::uint8_t> body(live * kIndexSlot);
        if (!body.empty() && !pread_all(index_fd.get(), body.data(), body.size(), kHeaderSize))
            return status::permanent_error;
        if (crc32c(0, body.data(), body.size()) != index_header->body_crc()) return status::permanent_error;

        if (!mapping.map(data_fd.get(), mapping_length(data_size))) return status::permanent_error;
        const std::uint8_t* base = mapping.data() + kHeaderSize;
        const std::string* previous = nullptr;
        for (std::uint64_t i = 0; i < live; ++i) {
            std::uint32_t n = get_u32(&body[i * kIndexSlot]);
            if (n >= covered) return status::permanent_error;
            const std::uint8_t* e = base + std::uint64_t{n} * entry_size;
            if (e[0] != kTagPut || !entry_sound(e, n)) return status::permanent_error;
            std::string_view key(reinterpret_cast<const char*>(e + 1), key_length());
            if (previous && key <= *previous) return status::permanent_error;
            auto it = keys.emplace_hint(keys.end(), std::string(key), n);
            previous = &it->first;
        }

        // Entries written after the index was last stored are replayed; a torn
        // last entry is what a crash during a write leaves, and is dropped.
        std::uint64_t n = covered;
        for (; n < available; ++n) {
            const std::uint8_t* e = base + n * entry_size;
            if (!entry_sound(e, n) || (e[0] != kTagPut && e[0] != kTagDelete)) {
                if (n + 1 == available) break;
                return status::permanent_error;
            }
            std::string key(reinterpret_cast<const char*>(e + 1), key_length());
            if (e[0] == kTagPut) {
                keys.insert_or_assign(std::move(key), static_cast<std::uint32_t>(n));
            } else if (keys.erase(key) != 1) {
                return status::permanent_error;
            }
        }
        entries = n;
        if (writable && data_size != static_cast<std::uint64_t>(entry_offset(entries))) {
            if (::ftruncate(data_fd.get(), entry_offset(entries)) != 0) return status::permanent_error;
        }
        return status::success;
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
        entries = covered = 0;
        if (FileStatus s = start_data_file(data_fd.get(), pair_id); !s.ok()) {
            ::unlink(data_temp().c_str());
            return s;
        }
        return status::success;
    }

    FileStatus start_data_file(int fd, std::uint64_t id) {
        if (::ftruncate(fd, 0) != 0) return status::permanent_error;
        Header header(HeaderKind::data);
        header.set_record_length(static_cast<std::uint32_t>(record_length()));
        header.set_key_length(static_cast<std::uint32_t>(key_length()));
        header.set_pair_id(id);
        int error = pwrite_all(fd, header.seal().data(), kHeaderSize, 0);
        if (error != 0) return no_room(error) ? status::no_room : status::permanent_error;
        return status::success;
    }

    // ----- close -----------------------------------------------------------

    FileStatus close() {
        if (!is_open) return status::not_open;
        FileStatus result = status::success;
        if (mode == OpenMode::output) {
            result = commit_new_pair(data_fd.get(), pair_id, entries);
            if (!result.ok()) discard_temporaries();
        } else if (mode != OpenMode::input && entries != covered) {
            result = compaction_due() ? compact() : status::permanent_error;
            if (!result.ok()) result = store_index();
        }
        mapping.reset();
        data_fd.reset();
        old_fd.reset();
        keys.clear();
        is_open = false;
        return result;
    }

    bool compaction_due() const {
        const std::uint64_t dead = entries - keys.size();
        return dead >= 16 && dead > keys.size() / 2;
    }

    void discard_temporaries() {
        ::unlink(index_temp().c_str());
        ::unlink(data_temp().c_str());
    }

    // Writes the index of the live records to the temporary index name.
    FileStatus write_index(std::uint64_t id, std::uint64_t covered_entries,
                           const std::vector<std::uint32_t>* renumbered) {
        std::vector<std::uint8_t> body(keys.size() * kIndexSlot);
        std::size_t i = 0;
        for (const auto& [key, n] : keys) {
            put_u32(&body[i * kIndexSlot], renumbered ? (*renumbered)[i] : n);
            ++i;
        }
        Header header(HeaderKind::index);
        header.set_record_length(static_cast<std::uint32_t>(record_length()));
        header.set_key_length(static_cast<std::uint32_t>(key_length()));
        header.set_pair_id(id);
        header.set_covered(covered_entries);
        header.set_live(keys.size());
        header.set_body_crc(crc32c(0, body.data(), body.size()));
        UniqueFd fd(::open(index_temp().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd) return status_for_open_errno(errno, status::permanent_error);
        int error = pwrite_all(fd.get(), header.seal().data(), kHeaderSize, 0);
        if (error == 0 && !body.empty()) error = pwrite_all(fd.get(), body.data(), body.size(), kHeaderSize);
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
    FileStatus commit_new_pair(int new_data_fd, std::uint64_t id, std::uint64_t entry_count,
                               const std::vector<std::uint32_t>* renumbered = nullptr) {
        if (fsync_fd(new_data_fd) != 0) return status::permanent_error;
        if (FileStatus s = write_index(id, entry_count, renumbered); !s.ok()) return s;
        if (fsync_directory(data_path) != 0) return status::permanent_error;
        if (::rename(index_temp().c_str(), index_path.c_str()) != 0) return status::permanent_error;
        fsync_directory(data_path);
        if (::rename(data_temp().c_str(), data_path.c_str()) != 0) return status::permanent_error;
        if (fsync_directory(data_path) != 0) return status::permanent_error;
        return status::success;
    }

    // A checkpoint in place: the data file's appended entries made durable,
    // then an index that covers them replaces the old one.
    FileStatus store_index() {
        if (fsync_fd(data_fd.get()) != 0) return status::permanent_error;
        if (FileStatus s = write_index(pair_id, entries, nullptr); !s.ok()) return s;
        if (::rename(index_temp().c_str(), index_path.c_str()) != 0) {
            ::unlink(index_temp().c_str());
            return status::permanent_error;
        }
        if (fsync_directory(index_path) != 0) return status::permanent_error;
        return status::success;
    }

    // Rewrites the live records, in key order, as a new pair and commits it.
    FileStatus compact() {
        UniqueFd fd;
        if (open_locked(data_temp(), O_RDWR | O_CREAT, true, fd) != 0) return status::permanent_error;
        const std::uint64_t id = new_pair_id();
        FileStatus result = start_data_file(fd.get(), id);
        std::vector<std::uint32_t> renumbered;
        renumbered.reserve(keys.size());
        std::vector<std::uint8_t> chunk;
        const std::size_t chunk_limit = std::max<std::size_t>(entry_size, 1 << 20);
        off_t offset = kHeaderSize;
        auto flush = [&]() {
            if (chunk.empty() || !result.ok()) return;
            int error = pwrite_all(fd.get(), chunk.data(), chunk.size(), offset);
            if (error != 0) result = no_room(error) ? status::no_room : status::permanent_error;
            offset += static_cast<off_t>(chunk.size());
            chunk.clear();
        };
        std::uint32_t n = 0;
        for (const auto& [key, old_number] : keys) {
            if (!result.ok()) break;
            if (FileStatus s = read_entry(old_number, key); !s.ok()) {
                result = s;
                break;
            }
            put_u32(entry.data() + 1 + record_length(), entry_crc(id, n, entry.data(), record_length()));
            chunk.insert(chunk.end(), entry.begin(), entry.end());
            renumbered.push_back(n++);
            if (chunk.size() + entry_size > chunk_limit) flush();
        }
        flush();
        if (result.ok()) result = commit_new_pair(fd.get(), id, n, &renumbered);
        if (!result.ok()) discard_temporaries();
        return result;
    }

    // ----- entries -----------------------------------------------------------

    // Reads entry n into `entry` and checks it is a sound put of `key`.
    FileStatus read_entry(std::uint32_t n, std::string_view key) {
        const auto end = static_cast<std::size_t>(entry_offset(n)) + entry_size;
        if (end > mapping.length() && !mapping.map(data_fd.get(), mapping_length(entry_offset(entries))))
            mapping.reset();
        if (end <= mapping.length()) {
            std::memcpy(entry.data(), mapping.data() + entry_offset(n), entry_size);
        } else if (!pread_all(data_fd.get(), entry.data(), entry_size, entry_offset(n))) {
            return status::permanent_error;
        }
        if (entry[0] != kTagPut || !entry_sound(entry.data(), n) ||
            std::memcmp(entry.data() + 1, key.data(), key_length()) != 0)
            return status::permanent_error;
        return status::success;
    }

    // Appends one entry; on failure the data file is cut back to what it was.
    FileStatus append(std::uint8_t tag, std::span<const std::uint8_t> record, std::size_t length) {
        if (entries >= kMaxEntries) return status::boundary_violation;
        entry[0] = tag;
        std::memcpy(entry.data() + 1, record.data(), length);
        std::memset(entry.data() + 1 + length, 0, record_length() - length);
        put_u32(entry.data() + 1 + record_length(), entry_crc(pair_id, entries, entry.data(), record_length()));
        int error = pwrite_all(data_fd.get(), entry.data(), entry_size, entry_offset(entries));
        if (error != 0) {
            if (::ftruncate(data_fd.get(), entry_offset(entries)) != 0) return status::permanent_error;
            return no_room(error) ? status::boundary_violation : status::permanent_error;
        }
        ++entries;
        return status::success;
    }

    std::string key_of(std::span<const std::uint8_t> bytes) const {
        return std::string(reinterpret_cast<const char*>(bytes.data()), key_length());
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
        std::string key = key_of(record);
        const bool ascending_only = mode == OpenMode::extend || description.access == Access::sequential;
        if (ascending_only && have_last_written && key <= last_written_key) return status::sequence_error;
        if (keys.count(key)) return status::duplicate_key;
        if (FileStatus s = append(kTagPut, record, record.size()); !s.ok()) return s;
        keys.emplace(key, static_cast<std::uint32_t>(entries - 1));
        have_last_written = true;
        last_written_key = std::move(key);
        return status::success;
    }

    FileStatus rewrite(std::span<const std::uint8_t> record) {
        const bool after_read = std::exchange(last_was_read, false);
        if (!can_change()) return status::rewrite_delete_not_allowed;
        if (record.size() != record_length()) return status::record_length_error;
        std::string key = key_of(record);
        if (description.access == Access::sequential) {
            if (!after_read) return status::no_read_before;
            if (key != last_read_key) return status::sequence_error;
        }
        auto it = keys.find(key);
        if (it == keys.end()) return status::not_found;
        if (FileStatus s = append(kTagPut, record, record.size()); !s.ok()) return s;
        it->second = static_cast<std::uint32_t>(entries - 1);
        return status::success;
    }

    FileStatus remove(std::span<const std::uint8_t> key_area) {
        const bool after_read = std::exchange(last_was_read, false);
        if (!can_change()) return status::rewrite_delete_not_allowed;
        std::string key;
        if (description.access == Access::sequential) {
            if (!after_read) return status::no_read_before;
            key = last_read_key;
        } else {
            if (key_area.size() < key_length()) return status::record_length_error;
            key = key_of(key_area);
        }
        auto it = keys.find(key);
        if (it == keys.end()) return status::not_found;
        if (FileStatus s = append(kTagDelete, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
                                  key.size());
            !s.ok())
            return s;
        keys.erase(it);
        return status::success;
    }

    FileStatus deliver(std::map<std::string, std::uint32_t, std::less<>>::iterator it, std::span<std::uint8_t> record) {
        if (FileStatus s = read_entry(it->second, it->first); !s.ok()) {
            position_valid = false;
            return s;
        }
        std::memcpy(record.data(), entry.data() + 1, record_length());
        position_valid = true;
        position_inclusive = false;
        position_key = it->first;
        last_was_read = true;
        last_read_key = it->first;
        return status::success;
    }

    FileStatus read(std::span<std::uint8_t> record) {
        if (is_open && description.access == Access::sequential) return read_next(record);
        last_was_read = false;
        if (!can_read()) return status::read_not_allowed;
        if (record.size() < record_length()) return status::record_length_error;
        auto it = keys.find(std::string_view(reinterpret_cast<const char*>(record.data()), key_length()));
        if (it == keys.end()) {
            position_valid = false;
            return status::not_found;
        }
        return deliver(it, record);
    }

    FileStatus read_next(std::span<std::uint8_t> record) {
        last_was_read = false;
        if (!can_read() || description.access == Access::random) return status::read_not_allowed;
        if (record.size() < record_length()) return status::record_length_error;
        if (!position_valid) return status::no_next_record;
        auto it = position_inclusive ? keys.lower_bound(position_key) : keys.upper_bound(position_key);
        if (it == keys.end()) {
            position_valid = false;
            return status::end_of_file;
        }
        return deliver(it, record);
    }

    FileStatus start(StartCondition condition, std::span<const std::uint8_t> key_area) {
        last_was_read = false;
        if (!can_read() || description.access == Access::random) return status::read_not_allowed;
        if (key_area.empty()) return status::record_length_error;
        // A shorter key compares with the leading part of the prime key.
        std::string key(reinterpret_cast<const char*>(key_area.data()), std::min(key_area.size(), key_length()));
        auto it = keys.lower_bound(key);
        auto has_prefix = [&](const std::string& k) { return k.compare(0, key.size(), key) == 0; };
        if (condition == StartCondition::equal) {
            if (it != keys.end() && !has_prefix(it->first)) it = keys.end();
        } else if (condition == StartCondition::greater) {
            it = keys.upper_bound(key.size() == key_length() ? key : prefix_successor_bound(key));
        }
        if (it == keys.end()) {
            position_valid = false;
            return status::not_found;
        }
        position_valid = true;
        position_inclusive = true;
        position_key = it->first;
        return status::success;
    }

    // The greatest full-length key that still begins with `prefix`.
    std::string prefix_successor_bound(const std::string& prefix) const {
        std::string bound = prefix;
        bound.resize(key_length(), '\xFF');
        return bound;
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
FileStatus KeyedFile::write(std::span<const std::uint8_t> record) { return impl_->set(impl_->write(record)); }
FileStatus KeyedFile::rewrite(std::span<const std::uint8_t> record) { return impl_->set(impl_->rewrite(record)); }
FileStatus KeyedFile::remove(std::span<const std::uint8_t> key) { return impl_->set(impl_->remove(key)); }
FileStatus KeyedFile::read(std::span<std::uint8_t> record) { return impl_->set(impl_->read(record)); }
FileStatus KeyedFile::read_next(std::span<std::uint8_t> record) { return impl_->set(impl_->read_next(record)); }
FileStatus KeyedFile::start(StartCondition condition, std::span<const std::uint8_t> key) {
    return impl_->set(impl_->start(condition, key));
}
FileStatus KeyedFile::status() const { return impl_->last; }
const FileDescription& KeyedFile::description() const { return impl_->description; }
std::size_t KeyedFile::record_count() const { return impl_->is_open ? impl_->keys.size() : 0; }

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
