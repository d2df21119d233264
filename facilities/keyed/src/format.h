// The on-disk layout of a keyed pair. Offsets live here and nowhere else.
//
// Data file:  a 64-byte header, then fixed-size entries numbered from 0:
//             [tag 1][record record_length][crc32c 4]
//             tag 'P' puts the record under its key, 'D' deletes the key
//             (record area: the key, then zeros). The entry checksum covers
//             the pair id, the entry number, the tag and the record.
// Index file: a 64-byte header, then the entry numbers of the live records
//             in ascending key order, four bytes each, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace txdesk::facilities::keyed::detail {

inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::uint8_t kTagPut = 'P';
inline constexpr std::uint8_t kTagDelete = 'D';
inline constexpr std::size_t kEntryOverhead = 5;  // tag and checksum
inline constexpr std::size_t kIndexSlot = 4;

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

enum class HeaderKind { data, index };

// The header of either file: magic, version, the file's attributes, the pair
// id that ties a data file to its index, and (index only) what it covers.
class Header {
public:
    static constexpr std::size_t magic_at = 0, version_at = 8, record_length_at = 12, key_length_at = 16,
                                 pair_id_at = 24, covered_at = 32, live_at = 40, body_crc_at = 48, crc_at = 60;

    explicit Header(HeaderKind kind) { std::memcpy(bytes_.data(), magic(kind), 8); }

    // Reads a header back; a wrong magic, version or checksum is damage.
    static std::optional<Header> parse(HeaderKind kind, std::span<const std::uint8_t> bytes);

    std::uint32_t record_length() const { return get_u32(&bytes_[record_length_at]); }
    std::uint32_t key_length() const { return get_u32(&bytes_[key_length_at]); }
    std::uint64_t pair_id() const { return get_u64(&bytes_[pair_id_at]); }
    std::uint64_t covered() const { return get_u64(&bytes_[covered_at]); }
    std::uint64_t live() const { return get_u64(&bytes_[live_at]); }
    std::uint32_t body_crc() const { return get_u32(&bytes_[body_crc_at]); }

    void set_record_length(std::uint32_t v) { put_u32(&bytes_[record_length_at], v); }
    void set_key_length(std::uint32_t v) { put_u32(&bytes_[key_length_at], v); }
    void set_pair_id(std::uint64_t v) { put_u64(&bytes_[pair_id_at], v); }
    void set_covered(std::uint64_t v) { put_u64(&bytes_[covered_at], v); }
    void set_live(std::uint64_t v) { put_u64(&bytes_[live_at], v); }
    void set_body_crc(std::uint32_t v) { put_u32(&bytes_[body_crc_at], v); }

    // The bytes to store, version and checksum filled in.
    const std::array<std::uint8_t, kHeaderSize>& seal();

private:
    static const char* magic(HeaderKind kind) { return kind == HeaderKind::data ? "TXDKDAT\x1A" : "TXDKIDX\x1A"; }
    std::array<std::uint8_t, kHeaderSize> bytes_{};
};

// The checksum of one entry.
std::uint32_t entry_crc(std::uint64_t pair_id, std::uint64_t entry_number, const std::uint8_t* tag_and_record,
                        std::size_t record_length);

}  // namespace txdesk::facilities::keyed::detail
