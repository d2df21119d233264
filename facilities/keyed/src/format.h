// The on-disk layout of a keyed pair. Offsets live here and nowhere else;
// docs/keyed-files.md describes them.
//
// Data file:  a 64-byte header; the base: the live records in ascending key
//             order, record_length bytes each, in blocks of records_per_block;
//             then the log of changes since the base was written: log blocks
//             of [count field 4][crc32c 4] then the entries, [tag 1][record],
//             each block chained to the one before; then the room kept for
//             later sessions, which after a close that wrote only the log
//             begins with the log's map.
// Index file: two 64-byte header slots (version 4; one before it), then for
//             each base block its first key and its checksum
//             [key key_length][crc32c 4], in pages (version 5), then each
//             alternate key's order as of the base, rows of [value][prime
//             key] in pages numbered on from the table's (version 6); a top
//             level over each large part before them (version 7); after
//             the orders, for each key with duplicates, each base record's
//             row in that key's order (version 8); levels over a large top
//             (version 9).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace txdesk::facilities::keyed::detail {

inline constexpr std::size_t kHeaderSize = 64;
// Version 2: the prime key at the first byte, no alternate keys. Version 3
// adds where the prime key lies and the alternate keys (data header) and the
// alternate keys' order (index body); a pair without them is written as 2.
inline constexpr std::uint32_t kFormatVersion = 2;
inline constexpr std::uint32_t kKeysFormatVersion = 3;
// Version 4 (index only): two header slots, so that a close which changed
// only the log writes one slot in place, the one not in use, and a write torn
// by a crash leaves the other standing.
inline constexpr std::uint32_t kIndexSlotsVersion = 4;
// Version 5 (index only): the table in pages, each with its checksum.
inline constexpr std::uint32_t kIndexPagesVersion = 5;
// Version 6 (index only, a pair with alternate keys): each alternate key's
// order as of the base, in checked pages after the table, searched in place.
inline constexpr std::uint32_t kIndexOrderPagesVersion = 6;
// Version 7 (index only, a table or an order of more than kTopLevelPages
// pages): a top level over each, right after the header slots, so that a
// cold search reads the header and the tops in one request, then one page.
inline constexpr std::uint32_t kIndexTopVersion = 7;
inline constexpr std::uint64_t kTopLevelPages = 8;
// Version 8 (index only, a pair with an alternate key that allows
// duplicates): the top levels of version 7, whatever the size, and after
// the orders each such key's inverse: for each base record, in key order,
// the number of its row in the key's order, so that a record gives up its
// row with one look, not a walk along every record of its value.
inline constexpr std::uint32_t kIndexInverseVersion = 8;
// The bytes of a row number in an inverse of `rows` rows: as few as hold
// the highest.
inline std::size_t inverse_row_width(std::uint64_t rows) {
    std::size_t width = 1;
    while (width < 8 && rows > (std::uint64_t{1} << (8 * width))) ++width;
    return width;
}
inline std::uint64_t get_row_number(const std::uint8_t* p, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | p[i];
    return v;
}
inline void put_row_number(std::uint8_t* p, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Version 9 (index only, a top level of more than kTopLevelPages pages):
// version 8's parts (its inverses where a key has duplicates), and a level
// over each such top, and so on up until a level fits in as many; the open
// reads each part's highest level with the header, and a search then one
// page of each level below it. An index is written with the lowest version
// that holds what its pair needs: levels 9, else a key with duplicates 8,
// else 7 or below.
inline constexpr std::uint32_t kIndexLevelsVersion = 9;
inline constexpr std::size_t kIndexSlots = 2;
inline constexpr std::size_t kMaxStoredAlternateKeys = 5;
inline constexpr std::uint8_t kTagPut = 'P';
inline constexpr std::uint8_t kTagDelete = 'D';
inline constexpr std::size_t kLogBlockHeader = 8;  // entry count, checksum
inline constexpr std::size_t kLogBlockMaxEntries = 4096;
// A log block written entry by entry marks its count so: its checksum runs
// over the entries and then the count, so each entry extends it.
inline constexpr std::uint32_t kLogBlockRunning = 0x80000000u;
// A chained block: its checksum starts also from the checksum of the block
// before it, and its count field carries the writing session's tag. The
// room past the log's end is kept from session to session, so it may hold
// blocks a crashed session left; one of those passes only after the very
// block it was written after. A log holds no unchained block after a
// chained one.
inline constexpr std::uint32_t kLogBlockChained = 0x40000000u;
inline constexpr std::uint32_t kLogBlockCountMask = 0x1FFFu;    // up to kLogBlockMaxEntries
inline constexpr std::uint32_t kLogBlockTagMask = 0x3FFFE000u;  // the session's tag, 17 bits
inline constexpr std::size_t kBlockBytes = 4096;                // a base block holds about this many bytes of records

// The records in one base block: whole records in about a page, at least one.
inline std::size_t records_per_block(std::size_t record_length) {
    return record_length >= kBlockBytes ? 1 : kBlockBytes / record_length;
}

inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get_u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline std::uint64_t get_u64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Compares two keys as unsigned bytes, eight at a time: keys are short, and
// a call to memcmp costs more than the comparison.
inline int compare_key_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    while (n >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        a += 8;
        b += 8;
        n -= 8;
    }
    if (n >= 4) {
        std::uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        if (x != y) return __builtin_bswap32(x) < __builtin_bswap32(y) ? -1 : 1;
        a += 4;
        b += 4;
        n -= 4;
    }
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
    }
    return 0;
}

// Where `key` would lie among `count` keys of `length` bytes from `low`
// (at 0) up to `high` (the first after them) were they spread evenly
// between the two: the place a cold search asks for ahead, so that the page
// it will read next comes in with the one it waits for. Past the bytes the
// two share, a run of ASCII digits in all three is read as a decimal number
// (keys of digits, as programs' numeric keys are, spread evenly in decimal,
// not in bytes); otherwise up to 8 bytes as an unsigned number.
std::uint64_t interpolate(const std::uint8_t* low, const std::uint8_t* high, const std::uint8_t* key,
                          std::size_t length, std::uint64_t count);

// Copies n bytes; short copies inline (two overlapping words) rather than a
// call, which a read of a 12-byte record would spend most of its time in.
inline void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else {
        std::memcpy(to, from, n);
    }
}

enum class HeaderKind { data, index };

// The header of either file: magic, version, the file's attributes, the pair
// id that ties a data file to its index, and (index only) what it covers.
class Header {
public:
    static constexpr std::size_t magic_at = 0, version_at = 8, record_length_at = 12, key_length_at = 16, block_at = 20,
                                 pair_id_at = 24, base_count_at = 32, live_at = 40, body_crc_at = 48, log_end_at = 52,
                                 crc_at = 60;

    explicit Header(HeaderKind kind) { std::memcpy(bytes_.data(), magic(kind), 8); }

    // Reads a header back; a wrong magic, version or checksum is damage.
    static std::optional<Header> parse(HeaderKind kind, std::span<const std::uint8_t> bytes);

    std::uint32_t record_length() const { return get_u32(&bytes_[record_length_at]); }
    std::uint32_t key_length() const { return get_u32(&bytes_[key_length_at]); }
    std::uint64_t pair_id() const { return get_u64(&bytes_[pair_id_at]); }
    std::uint32_t records_per_block() const { return get_u32(&bytes_[block_at]); }
    // Index only: the records in the base, the live records, and where the
    // log the index accounts for ends (a data file offset).
    std::uint64_t base_count() const { return get_u64(&bytes_[base_count_at]); }
    std::uint64_t log_end() const { return get_u64(&bytes_[log_end_at]); }
    std::uint64_t live() const { return get_u64(&bytes_[live_at]); }
    std::uint32_t body_crc() const { return get_u32(&bytes_[body_crc_at]); }
    // Data only: the records in the base as written, for a rebuild without
    // the index; none in a file written before the field was kept.
    std::optional<std::uint64_t> data_base_count() const {
        const std::uint64_t v = get_u64(&bytes_[base_count_at]);
        if (v == 0) return std::nullopt;
        return v - 1;
    }
    void set_data_base_count(std::uint64_t v) { put_u64(&bytes_[base_count_at], v + 1); }
    // Data only, version 3: the prime key's position, then the alternate
    // keys, each [position 2][length, 0x80 for duplicates 1].
    static constexpr std::size_t prime_position_at = 40, alternate_count_at = 42, alternates_at = 43;
    std::uint32_t version() const { return get_u32(&bytes_[version_at]); }
    void set_version(std::uint32_t v) { version_ = v; }
    std::size_t prime_position() const {
        return version() < kKeysFormatVersion ? 0 : bytes_[prime_position_at] | (bytes_[prime_position_at + 1] << 8);
    }
    std::size_t alternate_count() const { return version() < kKeysFormatVersion ? 0 : bytes_[alternate_count_at]; }
    // The alternate key `i`: position, length, duplicates.
    void alternate(std::size_t i, std::size_t& position, std::size_t& length, bool& duplicates) const {
        const std::uint8_t* p = &bytes_[alternates_at + 3 * i];
        position = p[0] | (p[1] << 8);
        length = p[2] & 0x7F;
        duplicates = (p[2] & 0x80) != 0;
    }
    void set_prime_position(std::size_t position) {
        bytes_[prime_position_at] = static_cast<std::uint8_t>(position);
        bytes_[prime_position_at + 1] = static_cast<std::uint8_t>(position >> 8);
    }
    void add_alternate(std::size_t position, std::size_t length, bool duplicates) {
        std::uint8_t* p = &bytes_[alternates_at + 3 * bytes_[alternate_count_at]++];
        p[0] = static_cast<std::uint8_t>(position);
        p[1] = static_cast<std::uint8_t>(position >> 8);
        p[2] = static_cast<std::uint8_t>(length | (duplicates ? 0x80 : 0));
    }

    void set_record_length(std::uint32_t v) { put_u32(&bytes_[record_length_at], v); }
    void set_key_length(std::uint32_t v) { put_u32(&bytes_[key_length_at], v); }
    void set_pair_id(std::uint64_t v) { put_u64(&bytes_[pair_id_at], v); }
    void set_records_per_block(std::uint32_t v) { put_u32(&bytes_[block_at], v); }
    void set_base_count(std::uint64_t v) { put_u64(&bytes_[base_count_at], v); }
    void set_log_end(std::uint64_t v) { put_u64(&bytes_[log_end_at], v); }
    void set_live(std::uint64_t v) { put_u64(&bytes_[live_at], v); }
    void set_body_crc(std::uint32_t v) { put_u32(&bytes_[body_crc_at], v); }

    // The bytes to store, version and checksum filled in.
    const std::array<std::uint8_t, kHeaderSize>& seal();

private:
    static const char* magic(HeaderKind kind) { return kind == HeaderKind::data ? "TXDKDAT\x1A" : "TXDKIDX\x1A"; }
    std::array<std::uint8_t, kHeaderSize> bytes_{};
    std::uint32_t version_ = kFormatVersion;
};

// The table of a version 4 index: the blocks' rows in pages of
// kIndexPageBytes, each page (the last one as long as its rows) closed by the
// CRC-32C of the rest, so a page is checked when first read and an open reads
// none. Before version 5 the rows lie one after another (`paged` false),
// under the header's checksum of the whole body.
inline constexpr std::size_t kIndexPageBytes = 4096;
struct TableLayout {
    std::size_t row = 0;       // key length + 4
    std::uint64_t blocks = 0;  // the rows
    bool paged = true;
    // The number of the first page among the index's pages, which seeds
    // each page's checksum: the table's pages come first, then the
    // alternate keys' orders'.
    std::uint64_t first_page = 0;

    std::uint64_t rows_per_page() const { return paged ? (kIndexPageBytes - 4) / row : blocks; }
    std::uint64_t pages() const { return blocks == 0 ? 0 : (blocks + rows_per_page() - 1) / rows_per_page(); }
    std::uint64_t page_length(std::uint64_t p) const {
        if (!paged) return blocks * row;
        return p + 1 < pages() ? kIndexPageBytes : (blocks - p * rows_per_page()) * row + 4;
    }
    std::uint64_t bytes() const { return blocks == 0 ? 0 : (pages() - 1) * kIndexPageBytes + page_length(pages() - 1); }
    // Where block b's row lies from the table's start.
    std::uint64_t row_at(std::uint64_t b) const {
        if (!paged) return b * row;
        return b / rows_per_page() * kIndexPageBytes + b % rows_per_page() * row;
    }
};
// Where the parts of an index's body lie, from the header's version and
// counts and the keys' lengths: from version 7 the top levels (the table's,
// then each order's) come first, each with a row per page of its part, the
// part's first row's leading `key length` or `value length` bytes; then the
// table; then the orders; then (version 8) the inverses. The pages are
// numbered (which seeds their checksums) table first, then the orders, then
// the tops, then the inverses.
//
// From version 9 a top level of more than kTopLevelPages pages has a level
// over it laid out the same way (a row per page of the level below, its
// first row's bytes), and so on up. The body then begins with each part's
// highest level (the table's, then each order's): the *front*, which a cold
// open reads with the header; then each part's lower levels, the highest
// first; then the table, the orders and the inverses. The levels above the
// first are numbered on after the first ones, level by level, each in the
// order of the parts, and the inverses after them all. With no level above
// the first, the layout is version 8's.
struct IndexLayout {
    bool tops = false;
    TableLayout table, table_top;
    std::vector<TableLayout> orders, order_tops;
    std::uint64_t table_at = 0;                // from the body's start
    std::vector<std::uint64_t> orders_at;      // likewise
    std::uint64_t top_at = 0;                  // the table's top
    std::vector<std::uint64_t> order_tops_at;  // each order's
    // Each alternate key's inverse, no rows for a key without one.
    std::vector<TableLayout> inverses;
    std::vector<std::uint64_t> inverses_at;
    std::uint64_t inverse_bytes = 0;  // all of them, at the body's end
    std::uint64_t bytes = 0;          // the body
    // Each part's top levels (the table's, then each order's): [0] over the
    // part's pages (table_top or order_tops), [1] over [0]'s, and so on;
    // and where each lies from the body's start.
    struct Levels {
        std::vector<TableLayout> levels;
        std::vector<std::uint64_t> at;
    };
    std::vector<Levels> part_tops;
    std::uint64_t front = 0;  // the bytes of the body the parts' highest levels take
    bool has_uppers() const {
        return std::any_of(part_tops.begin(), part_tops.end(), [](const Levels& p) { return p.levels.size() > 1; });
    }
};
// `values`: each alternate key's value length; `tops` whether the index has
// them (version 7); `inverse`: for each alternate key whether it has an
// inverse (version 8), empty for none; `levels` whether a top may have
// levels over it (version 9).
IndexLayout index_layout(bool paged, bool tops, std::size_t key_length, std::uint64_t blocks,
                         std::uint64_t base_records, const std::vector<std::size_t>& values, std::size_t prime_length,
                         const std::vector<bool>& inverse = {}, bool levels = false);
// Whether an index of these parts is written with top levels.
bool wants_tops(const IndexLayout& plain);
// The top levels of an index laid out as `topped`, over the parts laid out
// in `parts` as `plain` lays them out (the table's pages, then the orders'),
// each at its place in `body` (which holds the front and the lower levels).
void write_top_levels(const IndexLayout& plain, const std::uint8_t* parts, const IndexLayout& topped,
                      std::uint64_t pair_id, std::uint8_t* body);
// Appends the top level over the pages of a part laid out as `part` at
// `bytes`: each page's first `entry` bytes, in pages laid out as `top`.
void append_top_pages(const TableLayout& part, const std::uint8_t* bytes, const TableLayout& top, std::uint64_t pair_id,
                      std::vector<std::uint8_t>& out);

class Mapping;

// The rows [low, high) a search over a part's rows (`rows_per_page` a page,
// `rows` in all) keeps once the top level gave `pages_below` pages whose
// first row is below what is sought: the answer, the first row not below,
// lies in the last of those pages after its first row, or at the next
// page's first. With none below it is row 0 (low == high == 0).
inline std::pair<std::uint64_t, std::uint64_t> rows_after_top(std::uint64_t pages_below, std::uint64_t rows_per_page,
                                                              std::uint64_t rows) {
    if (pages_below == 0) return {0, 0};
    return {(pages_below - 1) * rows_per_page + 1, std::min(pages_below * rows_per_page, rows)};
}

// A top level, searched where it lies: the leading bytes of the first row of
// each page of its part. Its pages are checked when first read (the highest
// level is read with the header, so in memory by then); a level with one
// over it (version 9) searches that one first, and a page of it must begin
// with the entry the level over it gives it.
class TopLevel {
public:
    TopLevel() = default;
    TopLevel(TopLevel&&) = default;
    TopLevel& operator=(TopLevel&&) = default;
    void attach(const std::uint8_t* bytes, const TableLayout& layout, std::uint64_t pair_id) {
        bytes_ = bytes;
        layout_ = layout;
        pair_id_ = pair_id;
        marks_.assign(layout.pages(), 0);
        upper_.reset();
        cold_ = nullptr;
        offset_ = 0;
    }
    // The levels `levels` of a part, [0] this one, each at `offsets` in
    // `index` (mapped). `cold`: the pair is not in the page cache, and a
    // page of a level below the highest is asked for whole before it is
    // first read (it straddles two pages of memory).
    void attach(const Mapping& index, const std::vector<TableLayout>& levels, const std::vector<std::uint64_t>& offsets,
                std::uint64_t pair_id, bool cold, std::size_t from = 0);
    bool present() const { return bytes_ != nullptr; }
    // The entry of the part's page p; null when its top page is damaged.
    const std::uint8_t* entry(std::uint64_t p);
    // The same without waiting for the disk: null too when a page below the
    // front (the highest level) has not been read yet.
    const std::uint8_t* entry_if_read(std::uint64_t p) {
        if (p >= layout_.blocks || (cold_ && marks_[p / layout_.rows_per_page()] == 0)) return nullptr;
        return entry(p);
    }
    // The number of the part's pages whose first row is below what is
    // sought (`below(entry, page)` true), the pages below coming first; none
    // when a top page is damaged.
    template <typename Below>
    std::optional<std::uint64_t> pages_below(Below below) {
        std::uint64_t low = 0, high = layout_.blocks;
        // The level over this one names the one page of it the answer lies in.
        if (upper_) {
            const std::uint64_t per_page = layout_.rows_per_page();
            const auto scaled = [&](const std::uint8_t* e, std::uint64_t page) { return below(e, page * per_page); };
            using Scaled = decltype(scaled);
            const auto pages =
                upper_->pages_below_of(&scaled, [](const void* f, const std::uint8_t* e, std::uint64_t page) {
                    return (*static_cast<const Scaled*>(f))(e, page);
                });
            if (!pages) return std::nullopt;
            std::tie(low, high) = rows_after_top(*pages, per_page, layout_.blocks);
        }
        while (low < high) {
            const std::uint64_t mid = low + (high - low) / 2;
            const std::uint8_t* e = entry(mid);
            if (!e) return std::nullopt;
            if (below(e, mid)) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }
    // pages_below with the test behind a pointer, so that a level's search
    // of the level over it instantiates no template of its own.
    using BelowCall = bool (*)(const void*, const std::uint8_t*, std::uint64_t);
    std::optional<std::uint64_t> pages_below_of(const void* test, BelowCall call) {
        return pages_below([&](const std::uint8_t* e, std::uint64_t page) { return call(test, e, page); });
    }
    // Cold, with a level over this one: the part's page `sought` (`length`
    // bytes of an entry) would lie in were the entries of this level's page
    // it lies in spread evenly (interpolate), found from the level over
    // it alone, before this level's page is read; none without a level
    // over it, once that page is read, or on damage.
    std::optional<std::uint64_t> guess_part_page(const std::uint8_t* sought);
    // Whether page p of the part begins with its entry; false on damage.
    bool agrees(std::uint64_t p, const std::uint8_t* first_row) {
        const std::uint8_t* e = entry(p);
        return e && std::memcmp(e, first_row, layout_.row) == 0;
    }

private:
    const std::uint8_t* bytes_ = nullptr;
    TableLayout layout_;
    std::uint64_t pair_id_ = 0;
    std::vector<std::uint8_t> marks_;  // per top page: 0 unchecked, 1 sound, 2 damaged
    std::unique_ptr<TopLevel> upper_;  // the level over this one, if any
    const Mapping* cold_ = nullptr;    // set when this level's pages are asked for before first read
    std::uint64_t offset_ = 0;         // where this level lies in the mapping
};

// Appends the rows (one after another) to `out` as pages.
void append_table_pages(const TableLayout& layout, std::uint64_t pair_id, const std::uint8_t* rows,
                        std::vector<std::uint8_t>& out);
bool table_page_sound(const TableLayout& layout, std::uint64_t pair_id, std::uint64_t page, const std::uint8_t* bytes);

// An index file's header and where its body begins: from version 4 the
// sound slot that accounts for the longer log (`slot`), before it the one
// header (`slot` none).
struct IndexHead {
    Header header;
    std::uint64_t body_at;
    std::optional<std::size_t> slot;
};
std::optional<IndexHead> parse_index_head(std::span<const std::uint8_t> first_bytes);

// The starting value of a block's checksum: the pair id and the block's
// number (base) or offset (log), so a block copied from another pair or
// another place does not pass.
std::uint32_t block_seed(std::uint64_t pair_id, std::uint64_t place);

// Where a walk along the log stands: the stored checksum of the block last
// taken (0 at the base's end), which the next chained block starts from,
// and whether a chained block was taken.
struct LogChain {
    std::uint32_t last_crc = 0;
    bool chained = false;
};

// The starting value of the checksum of a chained log block at `at`.
std::uint32_t chained_block_seed(std::uint64_t pair_id, std::uint64_t at, std::uint32_t previous_crc);

// The log's map, which a close that wrote only the log stores right after
// it, in the room: every change since the base, so that the next open takes
// them without looking each key up in the base. [0 4][magic 4][rows 8]
// [live records 8][log entries 8], then per change [base record + 1, 0 for
// a key the base has not 8][the change's value 8], then the CRC-32C of all
// but the first 4 bytes, seeded as a chained block at its place would be.
// With alternate keys, each key's changes since its stored order come
// before the changes, in rows of the same size (counted in rows): [next
// ordinal 8][rows given up 4][places given since 4], the rows given up two
// to a row, then per place [ordinal 8][offset of its record's entry 8].
// Its first 4 bytes read as a count of none, so it never passes for a log
// block, and the next session's first block, written over it, undoes it.
inline constexpr std::uint32_t kLogMapMagic = 0x4D4C5854u;  // "TXLM"
inline constexpr std::size_t kLogMapHeader = 32;
inline constexpr std::size_t kLogMapRow = 16;
inline std::uint64_t log_map_length(std::uint64_t rows) { return kLogMapHeader + rows * kLogMapRow + 4; }
// The number of rows of the map at `at` when one passes there after the log
// `chain` ends with; else none.
std::optional<std::uint64_t> log_map_rows(const std::uint8_t* data, std::uint64_t size, std::uint64_t at,
                                          std::uint64_t pair_id, const LogChain& chain);
// Seals a map built in `bytes` (its rows in place) for the place `at`.
void seal_log_map(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t pair_id, const LogChain& chain);

// The entries of the log block at `at` in the `size` bytes at `data`, when
// the block passes its checksum and follows `chain`, which then takes it;
// else 0. A running block whose count was not yet raised over the entry its
// checksum already counts is read with it.
std::uint32_t log_block_entries(const std::uint8_t* data, std::uint64_t size, std::uint64_t at, std::uint64_t pair_id,
                                std::size_t entry_size, LogChain& chain);

}  // namespace txdesk::facilities::keyed::detail
