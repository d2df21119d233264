#include "crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace txdesk::facilities::keyed::detail {
namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = make_table();

std::uint32_t crc_table(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    while (n--) crc = kTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t crc_sse42_serial(std::uint32_t crc, const std::uint8_t* p,
                                                                 std::size_t n) {
    std::uint64_t c = crc;
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
        p += 8;
        n -= 8;
    }
    auto c32 = static_cast<std::uint32_t>(c);
    while (n--) c32 = _mm_crc32_u8(c32, *p++);
    return c32;
}

// Long buffers go three streams at a time, which the processor overlaps (one
// stream waits on each instruction's latency): the streams' checksums are
// then joined by moving the earlier ones over the bytes after them. Moving a
// checksum over `Stream` zero bytes is linear in its bits: four tables of a
// byte each. Streams of 4 KiB serve long buffers; streams of 1 KiB a base
// block of 4 KiB, three quarters of which then go three at a time.
template <std::size_t Stream>
struct Shift {
    std::uint32_t table[4][256];
    __attribute__((target("sse4.2"))) Shift() {
        static const std::uint8_t zeros[Stream] = {};
        std::uint32_t basis[32];
        for (int bit = 0; bit < 32; ++bit) basis[bit] = crc_sse42_serial(std::uint32_t{1} << bit, zeros, Stream);
        for (int j = 0; j < 4; ++j) {
            for (int v = 0; v < 256; ++v) {
                std::uint32_t moved = 0;
                for (int b = 0; b < 8; ++b)
                    if (v & (1 << b)) moved ^= basis[8 * j + b];
                table[j][v] = moved;
            }
        }
    }
    std::uint32_t operator()(std::uint32_t c) const {
        return table[0][c & 0xFF] ^ table[1][(c >> 8) & 0xFF] ^ table[2][(c >> 16) & 0xFF] ^ table[3][c >> 24];
    }
};

// The bytes in whole runs of three streams of `Stream` bytes.
template <std::size_t Stream>
__attribute__((target("sse4.2"))) std::uint32_t crc_three_streams(std::uint32_t crc, const std::uint8_t*& p,
                                                                  std::size_t& n) {
    static const Shift<Stream> shift;
    while (n >= 3 * Stream) {
        std::uint64_t a = crc, b = 0, c = 0;
        for (std::size_t i = 0; i < Stream; i += 8) {
            std::uint64_t x, y, z;
            std::memcpy(&x, p + i, 8);
            std::memcpy(&y, p + Stream + i, 8);
            std::memcpy(&z, p + 2 * Stream + i, 8);
            a = _mm_crc32_u64(a, x);
            b = _mm_crc32_u64(b, y);
            c = _mm_crc32_u64(c, z);
        }
        crc =
            shift(shift(static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b)) ^ static_cast<std::uint32_t>(c);
        p += 3 * Stream;
        n -= 3 * Stream;
    }
    return crc;
}

constexpr std::size_t kLongStream = 4096;
constexpr std::size_t kShortStream = 1024;

__attribute__((target("sse4.2"))) std::uint32_t crc_sse42(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    if (n >= 3 * kLongStream) crc = crc_three_streams<kLongStream>(crc, p, n);
    if (n >= 3 * kShortStream) crc = crc_three_streams<kShortStream>(crc, p, n);
    return crc_sse42_serial(crc, p, n);
}

bool has_sse42() {
    static const bool supported = __builtin_cpu_supports("sse4.2");
    return supported;
}
#endif

}  // namespace

std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    crc = ~crc;
#if defined(__x86_64__)
    if (has_sse42()) return ~crc_sse42(crc, p, length);
#endif
    return ~crc_table(crc, p, length);
}

}  // namespace txdesk::facilities::keyed::detail
