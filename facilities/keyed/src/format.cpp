#include "format.h"

#include "crc32c.h"

namespace txdesk::facilities::keyed::detail {

std::optional<Header> Header::parse(HeaderKind kind, std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return std::nullopt;
    Header header(kind);
    std::memcpy(header.bytes_.data(), bytes.data(), kHeaderSize);
    header.version_ = get_u32(&header.bytes_[version_at]);
    if (std::memcmp(header.bytes_.data(), magic(kind), 8) != 0) return std::nullopt;
    const std::uint32_t version = get_u32(&header.bytes_[version_at]);
    if (version != kFormatVersion && version != kKeysFormatVersion) return std::nullopt;
    if (crc32c(0, header.bytes_.data(), crc_at) != get_u32(&header.bytes_[crc_at])) return std::nullopt;
    return header;
}

const std::array<std::uint8_t, kHeaderSize>& Header::seal() {
    put_u32(&bytes_[version_at], version_);
    put_u32(&bytes_[crc_at], crc32c(0, bytes_.data(), crc_at));
    return bytes_;
}

std::uint32_t block_seed(std::uint64_t pair_id, std::uint64_t place) {
    std::uint8_t seed[16];
    put_u64(seed, pair_id);
    put_u64(seed + 8, place);
    return crc32c(0, seed, sizeof seed);
}

}  // namespace txdesk::facilities::keyed::detail
