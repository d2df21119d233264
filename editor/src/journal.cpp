#include "journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace txdesk::editor {

namespace {

constexpr std::string_view magic = "TXSPF-JOURNAL 1\n";

void put_number(std::string& out, std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out.append(bytes, 8);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool number(std::uint64_t& value) {
        if (bytes_.size() - at_ < 8) return false;
        value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
        at_ += 8;
        return true;
    }
    bool byte(std::uint8_t& value) {
        if (at_ >= bytes_.size()) return false;
        value = static_cast<std::uint8_t>(bytes_[at_++]);
        return true;
    }
    bool text(std::size_t length, std::string& out) {
        if (bytes_.size() - at_ < length) return false;
        out.assign(bytes_.substr(at_, length));
        at_ += length;
        return true;
    }
    bool done() const { return at_ >= bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::filesystem::path journal_path_for(const std::filesystem::path& file) {
    std::string name = ".";  // built up, not "." + ..., which GCC 12 misreads at -O2 (-Wrestrict)
    name += file.filename().string();
    name += ".recovery";
    return file.parent_path() / name;
}

Journal::Journal(std::filesystem::path path, std::uint64_t base_size, std::uint64_t base_hash)
    : path_(std::move(path)), base_size_(base_size), base_hash_(base_hash) {}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
}

void Journal::record(std::size_t first, std::size_t count, std::size_t inserted, std::span<const Line> before) {
    if (region_) {
        const std::size_t end = region_->first + region_->inserted;
        if (first <= end && first + count >= region_->first) {
            const std::size_t low = std::min(region_->first, first);
            const std::size_t high = std::max(end, first + count);
            region_ =
                Region{low, region_->count + (region_->first - low) + (high - end), high - low + inserted - count};
            return;
        }
        put_region(before);
    }
    region_ = Region{first, count, inserted};
}

void Journal::put_region(std::span<const Line> all) {
    const auto [first, count, inserted] = *region_;
    region_.reset();
    const auto lines =
        all.subspan(std::min(first, all.size()), std::min(inserted, all.size() - std::min(first, all.size())));
    std::size_t size = 26;
    for (const Line& line : lines) size += 10 + line.text.size();
    pending_.reserve(pending_.size() + size);
    pending_ += 'R';
    put_number(pending_, first);
    put_number(pending_, count);
    put_number(pending_, lines.size());
    for (const Line& line : lines) {
        pending_ += static_cast<char>(line.kind);
        pending_ += static_cast<char>(line.end);
        put_number(pending_, line.text.size());
        pending_ += line.text;
    }
    pending_ += 'E';
}

void Journal::flush(std::span<const Line> lines) {
    if (region_) put_region(lines);
    if (pending_.empty() || failed_) return;
    if (fd_ < 0) {
        // The journal appears with the first change, whole header first.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            failed_ = true;
            return;
        }
        std::string header(magic);
        put_number(header, base_size_);
        put_number(header, base_hash_);
        pending_.insert(0, header);
    }
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += done;
    pending_.clear();
}

void Journal::discard() {
    region_.reset();
    pending_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    failed_ = false;
    ::unlink(path_.c_str());
}

std::optional<std::vector<JournalRecord>> read_journal(const std::filesystem::path& path, std::uint64_t base_size,
                                                       std::uint64_t base_hash) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.compare(0, magic.size(), magic) != 0) return std::nullopt;
    Reader reader(std::string_view(bytes).substr(magic.size()));
    std::uint64_t size = 0, hash = 0;
    if (!reader.number(size) || !reader.number(hash) || size != base_size || hash != base_hash) return std::nullopt;
    std::vector<JournalRecord> records;
    while (!reader.done()) {
        std::uint8_t tag = 0;
        std::uint64_t first = 0, count = 0, n = 0;
        if (!reader.byte(tag) || tag != 'R' || !reader.number(first) || !reader.number(count) || !reader.number(n))
            break;
        JournalRecord record{first, count, {}};
        bool whole = n < (std::uint64_t{1} << 32);
        for (std::uint64_t i = 0; whole && i < n; ++i) {
            std::uint8_t kind = 0, end = 0;
            std::uint64_t length = 0;
            Line line;
            whole = reader.byte(kind) && reader.byte(end) && reader.number(length) &&
                    kind <= static_cast<std::uint8_t>(LineKind::Inserted) && end <= 2 && reader.text(length, line.text);
            line.kind = static_cast<LineKind>(kind);
            line.end = static_cast<LineEnd>(end);
            if (whole) record.lines.push_back(std::move(line));
        }
        std::uint8_t close = 0;
        if (!whole || !reader.byte(close) || close != 'E') break;
        records.push_back(std::move(record));
    }
    if (records.empty()) return std::nullopt;
    return records;
}

}  // namespace txdesk::editor
