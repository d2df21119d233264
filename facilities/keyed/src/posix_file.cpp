#include "posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "facilities/keyed_file.h"

namespace txdesk::facilities::keyed::detail {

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

void ask_ahead(int fd, std::uint64_t offset, std::uint64_t length) {
    if (fd >= 0 && length > 0)
        (void)::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
    if (fd >= 0 && length > 0)
        (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

int fdatasync_fd(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int write_zeros(int fd, std::uint64_t from, std::uint64_t to) {
    static const std::uint8_t zeros[4096] = {};
    constexpr int kPieces = 256;  // up to 1 MiB a call
    struct iovec pieces[kPieces];
    while (from < to) {
        int n = 0;
        std::uint64_t length = 0;
        for (; n < kPieces && from + length < to; ++n) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(to - from - length, sizeof zeros));
            pieces[n] = {const_cast<std::uint8_t*>(zeros), piece};
            length += piece;
        }
        const ssize_t written = ::pwritev(fd, pieces, n, static_cast<off_t>(from));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;
        from += static_cast<std::uint64_t>(written);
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

void* map_zero_pages(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmap_zero_pages(void* p, std::size_t bytes) { ::munmap(p, bytes); }

void Mapping::advise_random() const {
    if (data_) (void)::madvise(data_, length_, MADV_RANDOM);
}

void Mapping::advise_normal() const {
    if (data_) (void)::madvise(data_, length_, MADV_NORMAL);
}

void Mapping::will_need(std::uint64_t offset, std::size_t length, bool one_page_too) const {
    if (!data_ || offset >= length_) return;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t first = offset / page * page;
    const std::uint64_t end = std::min<std::uint64_t>(offset + length, length_);
    if (end <= first + page && !one_page_too) return;  // one page: its fault reads it in one request anyway
    (void)::madvise(data_ + first, static_cast<std::size_t>(end - first), MADV_WILLNEED);
}

void Mapping::prepare_for_writing(std::uint64_t offset, std::size_t length) const {
#ifdef MADV_POPULATE_WRITE
    if (!writable_ || offset >= length_) return;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t first = (offset + page - 1) / page * page;
    const std::uint64_t end = std::min<std::uint64_t>(offset + length, length_) / page * page;
    if (first < end) (void)::madvise(data_ + first, static_cast<std::size_t>(end - first), MADV_POPULATE_WRITE);
#else
    (void)offset;
    (void)length;
#endif
}

bool Mapping::resident(std::uint64_t offset) const {
    if (!data_ || offset >= length_) return false;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    unsigned char in_core = 0;
    return ::mincore(data_ + offset / page * page, 1, &in_core) == 0 && (in_core & 1);
}

bool Mapping::map(int fd, std::size_t length, std::size_t populate, bool writable) {
    reset();
    if (length == 0) return true;
    void* p = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(p);
    length_ = length;
    writable_ = writable;
#ifdef MADV_POPULATE_READ
    if (populate > 0) (void)::madvise(p, std::min(populate, length), MADV_POPULATE_READ);
#else
    (void)populate;
#endif
    return true;
}

void Mapping::reset() {
    if (data_) ::munmap(data_, length_);
    data_ = nullptr;
    length_ = 0;
    writable_ = false;
}

}  // namespace txdesk::facilities::keyed::detail

namespace txdesk::facilities::keyed {

namespace {
class SystemFileSync final : public FileSync {
public:
    int sync_file(int fd) const override { return detail::fsync_fd(fd); }
    int sync_data(int fd) const override { return detail::fdatasync_fd(fd); }
    int sync_directory(const std::filesystem::path& file) const override { return detail::fsync_directory(file); }
};
}  // namespace

const FileSync& system_file_sync() {
    static const SystemFileSync sync;  // stateless
    return sync;
}

}  // namespace txdesk::facilities::keyed
