// Rebuilding a pair from its data file: what can be read of the base and the
// log becomes a new pair, written and committed through open output, which
// also holds the old pair locked while it is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <system_error>

#include "crc32c.h"
#include "facilities/keyed_file.h"
#include "format.h"
#include "posix_file.h"

namespace txdesk::facilities::keyed {

namespace fs = std::filesystem;
using namespace detail;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The whole of a file, read-only.
class FileView {
public:
    explicit FileView(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (!fd_ || ::fstat(fd_.get(), &st) != 0) return;
        size_ = static_cast<std::size_t>(st.st_size);
        valid_ = mapping_.map(fd_.get(), size_, size_);
    }
    bool valid() const { return valid_; }
    const std::uint8_t* data() const { return mapping_.data(); }
    std::size_t size() const { return size_; }

private:
    UniqueFd fd_;
    Mapping mapping_;
    std::size_t size_ = 0;
    bool valid_ = false;
};

struct Layout {
    std::uint64_t pair_id;
    std::size_t record_length, key_length, block_records;
};

// The entry count of a log block that passes its checksum at `at` and
// follows `chain`, or 0.
std::uint32_t log_block_at(const FileView& file, const Layout& layout, std::uint64_t at, LogChain& chain) {
    return log_block_entries(file.data(), file.size(), at, layout.pair_id, layout.record_length + 1, chain);
}

// The block checksums of the base from an index that belongs to the data
// file, or none.
std::optional<std::pair<std::uint64_t, Bytes>> index_of(const fs::path& index_path, const Header& data,
                                                        const Layout& layout) {
    FileView index(index_path);
    if (!index.valid()) return std::nullopt;
    auto head = parse_index_head({index.data(), std::min(index.size(), kIndexSlots * kHeaderSize)});
    if (!head) return std::nullopt;
    const Header* header = &head->header;
    const std::uint64_t body_at = head->body_at;
    if (header->pair_id() != data.pair_id() || header->record_length() != data.record_length() ||
        header->key_length() != data.key_length())
        return std::nullopt;
    const std::uint64_t blocks = (header->base_count() + layout.block_records - 1) / layout.block_records;
    const IndexLayout parts =
        index_layout(header->version() >= kIndexPagesVersion, header->version() >= kIndexTopVersion, layout.key_length,
                     blocks, header->base_count(), {}, layout.key_length, {}, header->version() >= kIndexLevelsVersion);
    const TableLayout& table = parts.table;
    if (index.size() != body_at + parts.bytes) return std::nullopt;
    const std::uint8_t* body = index.data() + body_at + parts.table_at;
    if (!table.paged && crc32c(0, body, table.bytes()) != header->body_crc()) return std::nullopt;
    Bytes rows(blocks * table.row);
    for (std::uint64_t p = 0; p < table.pages(); ++p) {
        if (table.paged && !table_page_sound(table, header->pair_id(), p, body + p * kIndexPageBytes))
            return std::nullopt;
    }
    for (std::uint64_t b = 0; b < blocks; ++b)
        std::memcpy(rows.data() + b * table.row, body + table.row_at(b), table.row);
    return std::pair{header->base_count(), std::move(rows)};
}

bool all_zero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

RebuildResult rebuild_pair(std::string_view dos_name, const Environment& environment) {
    RebuildResult result;
    FileAttributes attributes = read_attributes(dos_name, environment);
    if (!attributes.status.ok()) {
        result.status = attributes.status;
        return result;
    }
    const fs::path data_path = *map_dos_name(dos_name, environment);
    // Open output takes the pair's lock and keeps the old files until close.
    KeyedFile out(FileDescription{std::string(dos_name), attributes.record_length, attributes.key_length,
                                  Access::dynamic, attributes.key_position, attributes.alternate_keys},
                  environment);
    if (FileStatus s = out.open(OpenMode::output); !s.ok()) {
        result.status = s;
        return result;
    }
    FileView file(data_path);
    auto header = file.valid() ? Header::parse(HeaderKind::data, {file.data(), std::min(file.size(), kHeaderSize)})
                               : std::nullopt;
    if (!header) {
        out.discard();
        result.status = status::permanent_error;
        return result;
    }
    const Layout layout{header->pair_id(), header->record_length(), header->key_length(),
                        records_per_block(header->record_length())};
    const std::size_t reclen = layout.record_length, keylen = layout.key_length, keypos = header->prime_position();
    // The prime key of the record at `offset`.
    auto key_at = [&](std::uint64_t offset) {
        return Bytes(file.data() + offset + keypos, file.data() + offset + keypos + keylen);
    };
    auto lose = [&](std::uint64_t offset, Bytes key, std::uint64_t length, std::string reason) {
        result.lost.push_back(LostPart{offset, std::move(key), length, std::move(reason)});
    };

    // The base: as long as the index says when it belongs to this data file,
    // else up to the first log block that passes or the first record that
    // does not fit.
    // Keys of one length, compared as the facility compares them.
    struct KeyLess {
        std::size_t length;
        bool operator()(const Bytes& a, const Bytes& b) const {
            return compare_key_bytes(a.data(), b.data(), length) < 0;
        }
    };
    std::map<Bytes, Bytes, KeyLess> records(KeyLess{keylen});
    const auto index = index_of(index_path_for(data_path), *header, layout);
    const std::uint64_t whole_records = (file.size() - kHeaderSize) / reclen;
    std::uint64_t base_count = 0;
    if (index && index->first <= whole_records) {
        base_count = index->first;
    } else if (auto written = header->data_base_count(); written && *written <= whole_records) {
        base_count = *written;
    } else {
        LogChain first;  // the log's first block follows the base
        while (base_count < whole_records && log_block_at(file, layout, kHeaderSize + base_count * reclen, first) == 0)
            ++base_count;
    }
    auto record_at = [&](std::uint64_t i) { return kHeaderSize + i * reclen; };
    const Bytes* last_kept = nullptr;
    for (std::uint64_t i = 0; i < base_count; ++i) {
        const std::uint64_t at = record_at(i);
        if (index) {
            const std::uint64_t b = i / layout.block_records;
            const std::uint64_t first = b * layout.block_records;
            const std::uint64_t n = std::min<std::uint64_t>(layout.block_records, base_count - first);
            const std::uint8_t* row = &index->second[b * (keylen + 4)];
            if (crc32c(block_seed(layout.pair_id, b), file.data() + record_at(first), n * reclen) !=
                get_u32(row + keylen)) {
                lose(at, key_at(at), 0, "its block fails its checksum");
                continue;
            }
        }
        // Keys ascend in the base. A record above both neighbours, while they
        // are in order, is the damaged one; otherwise a record not above the
        // last one kept is.
        const std::uint8_t* key = file.data() + at + keypos;
        const bool above_last = !last_kept || compare_key_bytes(key, last_kept->data(), keylen) > 0;
        bool outlier = false;
        if (above_last && i + 1 < base_count) {
            const std::uint8_t* next = file.data() + record_at(i + 1) + keypos;
            outlier = compare_key_bytes(key, next, keylen) >= 0 &&
                      (!last_kept || compare_key_bytes(next, last_kept->data(), keylen) > 0);
        }
        if (!above_last || outlier) {
            lose(at, key_at(at), 0, "out of key order");
            continue;
        }
        auto [it, inserted] = records.emplace(key_at(at), Bytes(file.data() + at, file.data() + at + reclen));
        (void)inserted;
        last_kept = &it->first;
    }

    // The log: blocks while they pass, applied in order.
    std::uint64_t at = record_at(base_count);
    LogChain chain;
    while (std::uint32_t count = log_block_at(file, layout, at, chain)) {
        const std::uint8_t* entry = file.data() + at + kLogBlockHeader;
        for (std::uint32_t i = 0; i < count; ++i, entry += reclen + 1) {
            // A put holds the record, a delete the key alone.
            const std::uint8_t* at_key = entry + 1 + (entry[0] == kTagPut ? keypos : 0);
            Bytes key(at_key, at_key + keylen);
            if (entry[0] == kTagPut) {
                records[key] = Bytes(entry + 1, entry + 1 + reclen);
            } else if (entry[0] != kTagDelete || records.erase(key) == 0) {
                lose(static_cast<std::uint64_t>(entry - file.data()), std::move(key), 0,
                     entry[0] == kTagDelete ? "a delete of a record the file does not hold" : "an unknown change");
            }
        }
        at += kLogBlockHeader + std::uint64_t{count} * (reclen + 1);
    }
    // Room kept after the log is zeros, unless a session that ended without
    // a close left blocks there; anything but zeros after the last block
    // that passes is changes that cannot be read.
    // The log's map a close stored after the log is no change of its own.
    if (auto rows = log_map_rows(file.data(), file.size(), at, layout.pair_id, chain)) at += log_map_length(*rows);
    if (at < file.size() && !all_zero(file.data() + at, file.size() - at))
        lose(at, {}, file.size() - at, "changes that cannot be read");

    std::size_t written = 0;
    for (const auto& [key, record] : records) {
        const FileStatus s = out.write(record);
        if (s == status::duplicate_key) {  // an alternate key without duplicates, held twice
            lose(0, key, 0, "an alternate key's value that another record holds");
            continue;
        }
        if (!s.ok()) {
            out.discard();
            result.status = s;
            return result;
        }
        ++written;
    }
    if (!result.lost.empty()) {
        fs::path copy = data_path;
        copy += ".bak";
        std::error_code error;
        fs::copy_file(data_path, copy, fs::copy_options::overwrite_existing, error);
        if (error) {
            out.discard();
            result.status = status::permanent_error;
            return result;
        }
        result.kept_copy = copy;
    }
    result.status = out.close();
    result.records = result.status.ok() ? written : 0;
    return result;
}

}  // namespace txdesk::facilities::keyed
