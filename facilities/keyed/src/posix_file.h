// The POSIX file layer of the keyed files: descriptors, whole reads and
// writes at an offset, fsync, locks, room taken ahead, and mappings. Errors
// come back as errno values, 0 for success.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace txdesk::facilities::keyed::detail {

namespace fs = std::filesystem;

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

bool pread_all(int fd, void* buffer, std::size_t length, off_t offset);

// 0 or the errno of the failure (a short write with no errno counts as ENOSPC).
int pwrite_all(int fd, const void* buffer, std::size_t length, off_t offset);

int fsync_fd(int fd);
// The data and the size, not the times.
int fdatasync_fd(int fd);

// Writes zeros over the bytes [from, to), extending the file if it is
// shorter; 0 or the errno.
int write_zeros(int fd, std::uint64_t from, std::uint64_t to);

// Asks the system to read `length` bytes of the file at `offset` into the
// page cache in the background, so that reads of several places wait for
// the disk together rather than one after another.
void ask_ahead(int fd, std::uint64_t offset, std::uint64_t length);
// Asks the system to start writing the `length` bytes of the file at
// `offset` to the disk now, without waiting: a file written in chunks and
// synced at the end then goes to the disk while the next chunks are made,
// and the sync waits only for the last. It promises nothing; a sync still
// makes the bytes durable.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

int fsync_directory(const fs::path& file);

// An open-file-description lock (or flock where those are missing): held by
// this open alone, so a second descriptor in the same process cannot drop it.
bool lock_whole_file(int fd, bool exclusive);

constexpr int kLockHeld = -1;

// Opens and locks the file at `path`, retrying while the name comes to stand
// for another file between the open and the lock (a commit renamed it).
// Returns 0, kLockHeld, or the errno of the open.
int open_locked(const fs::path& path, int flags, bool exclusive, UniqueFd& out);

// Extends a file from `from` to `to` bytes with room allocated; 0 or the errno.
int grow_file(int fd, std::uint64_t from, std::uint64_t to);

// A shared view of the data file, read-only or writable. It may reach past
// the end of the file, so entries appended later are seen without a new
// mapping; only bytes below the end are ever touched. Bytes stored through a
// writable view are the kernel's at once: a process that dies loses none.
// Anonymous memory of zeros, `bytes` long; null when refused.
void* map_zero_pages(std::size_t bytes);
void unmap_zero_pages(void* p, std::size_t bytes);

// An array of `count` values, all zero bits at first, in an anonymous
// mapping: its pages take memory only once written. One of a few pages
// lies on the heap instead: a mapping would cost two system calls and a
// fault for each page written, every session, to save memory a few pages
// cannot hold much of.
template <typename T>
class ZeroPages {
public:
    static constexpr std::size_t kHeapBytes = std::size_t{16} << 10;
    ZeroPages() = default;
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    ~ZeroPages() { clear(); }
    // False when the memory cannot be had.
    bool assign(std::size_t count) {
        clear();
        if (count == 0) return true;
        const bool small = count <= kHeapBytes / sizeof(T);
        void* p = small ? std::calloc(count, sizeof(T)) : map_zero_pages(count * sizeof(T));
        if (!p) return false;
        data_ = static_cast<T*>(p);
        count_ = count;
        return true;
    }
    void clear() {
        if (data_ && count_ <= kHeapBytes / sizeof(T)) {
            std::free(data_);
        } else if (data_) {
            unmap_zero_pages(data_, count_ * sizeof(T));
        }
        data_ = nullptr;
        count_ = 0;
    }
    T& operator[](std::uint64_t i) { return data_[i]; }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { reset(); }

    // Maps `length` bytes; the first `populate` (bytes in the file) are
    // entered into the page tables at once, which costs less than a fault each.
    bool map(int fd, std::size_t length, std::size_t populate, bool writable = false);
    void reset();
    // Pages are read one at a time as they are met, with nothing read around
    // them: for a file searched, not scanned.
    void advise_random() const;
    void advise_normal() const;
    // Asks for the `length` bytes at `offset` to be read at once, in one
    // request: a range that straddles pages of a mapping advised random
    // would otherwise be read a page per fault. A range within one page is
    // asked for only when `one_page_too` (to be read beside other requests).
    void will_need(std::uint64_t offset, std::size_t length, bool one_page_too = false) const;
    // Enters the whole pages of the `length` bytes at `offset` into the page
    // tables, writable, as a write to each would, but in one call and
    // without changing a byte: room about to be written then costs no
    // fault a page. Nothing where the system cannot.
    void prepare_for_writing(std::uint64_t offset, std::size_t length) const;
    // Whether the page holding the byte at `offset` is in memory (in the
    // page cache), as far as the system tells.
    bool resident(std::uint64_t offset) const;
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* writable_data() const { return writable_ ? data_ : nullptr; }
    std::size_t length() const { return length_; }
    bool writable() const { return writable_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
    bool writable_ = false;
};

}  // namespace txdesk::facilities::keyed::detail
