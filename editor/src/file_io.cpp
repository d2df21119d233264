#include "file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace txdesk::editor {

namespace fs = std::filesystem;

FileStamp stamp_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(st.st_ino), st.st_mode & 07777};
}

std::vector<Line> split_lines(std::string_view bytes) {
    std::vector<Line> lines;
    lines.reserve(bytes.size() / 40 + 1);
    std::size_t start = 0;
    while (start < bytes.size()) {
        const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        if (!found) {
            lines.push_back(data_line(std::string(bytes.substr(start)), LineEnd::None));
            break;
        }
        const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        const bool crlf = newline > start && bytes[newline - 1] == '\r';
        lines.push_back(data_line(std::string(bytes.substr(start, newline - start - (crlf ? 1 : 0))),
                                  crlf ? LineEnd::CrLf : LineEnd::Lf));
        start = newline + 1;
    }
    return lines;
}

std::string join_lines(std::span<const Line> lines, LineEnd default_end) {
    std::size_t total = 0, last_data = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].is_data()) {
            total += lines[i].text.size() + 2;
            last_data = i;
        }
    std::string bytes;
    bytes.reserve(total);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].is_data()) continue;
        bytes += lines[i].text;
        LineEnd end = lines[i].end;
        if (end == LineEnd::None && i != last_data) end = default_end == LineEnd::None ? LineEnd::Lf : default_end;
        if (end == LineEnd::CrLf) bytes += "\r\n";
        if (end == LineEnd::Lf) bytes += '\n';
    }
    return bytes;
}

std::uint64_t content_hash(std::string_view bytes) {
    // A multiply-rotate hash over eight bytes at a time: a few milliseconds
    // for a large file, and what it guards against is a different file.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
    return h;
}

namespace {

std::string system_error(int code) { return std::strerror(code); }

}  // namespace

std::optional<LoadedFile> load_file(const fs::path& requested, std::string& error, bool read_contents) {
    LoadedFile file;
    std::error_code ec;
    fs::path path = requested;
    if (fs::exists(path, ec)) path = fs::canonical(path, ec);
    if (ec) {
        error = requested.string() + ": " + ec.message();
        return std::nullopt;
    }
    file.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = path.string() + ": " + system_error(errno);
            return std::nullopt;
        }
        const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        if (!fs::is_directory(directory, ec)) {
            error = path.string() + ": directory not found";
            return std::nullopt;
        }
        file.is_new = true;
        file.content_hash = content_hash({});
        file.stamp.mode = 0666 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }();
        return file;
    }
    if (S_ISDIR(st.st_mode)) {
        error = path.string() + ": is a directory";
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path.string() + ": not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_file_size) {
        error = path.string() + ": file too large to edit (over 1 GB)";
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path.string() + ": " + system_error(errno);
        return std::nullopt;
    }
    if (!read_contents) {
        ::close(fd);
        return file;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path.string() + ": " + system_error(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    file.stamp = stamp_of(path);
    // A file without write permission opens in browse mode, also for root.
    file.read_only = ::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0;
    file.content_hash = content_hash(bytes);
    file.lines = split_lines(bytes);
    for (const Line& line : file.lines)
        if (line.end != LineEnd::None) {
            file.default_end = line.end;
            break;
        }
    return file;
}

std::string write_atomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::string name = ".";  // built up, not "." + ..., which GCC 12 misreads at -O2 (-Wrestrict)
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temporary = (directory / name).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "cannot create a file in " + directory.string() + ": " + system_error(errno);

    // Past a file-size limit the kernel would end the process with SIGXFSZ;
    // ignored here, the write fails with EFBIG and the old file stays.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    std::string failure;
    std::size_t done = 0;
    while (done < bytes.size() && failure.empty()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            failure = system_error(n < 0 ? errno : ENOSPC);
        else
            done += static_cast<std::size_t>(n);
    }
    ::sigaction(SIGXFSZ, &previous, nullptr);
    if (failure.empty() && ::fchmod(fd, mode) != 0) failure = system_error(errno);
    if (failure.empty() && ::fsync(fd) != 0) failure = system_error(errno);
    if (::close(fd) != 0 && failure.empty()) failure = system_error(errno);
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) failure = system_error(errno);
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return "save failed, the file is unchanged: " + failure;
    }
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace txdesk::editor
