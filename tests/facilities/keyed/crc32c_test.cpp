// CRC-32C: the standard check value, and the processor's path (three streams
// joined, long ones for long buffers, short ones for a block's) against the
// bitwise definition on lengths around each seam.
#include "crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace txdesk::facilities::keyed::detail {
namespace {

// The checksum bit by bit, as the polynomial defines it.
std::uint32_t reference(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
    }
    return ~crc;
}

TEST(Crc32cTest, GivesTheCheckValueAndAgreesWithTheBitwiseDefinitionAtEveryLength) {
    const char* check = "123456789";
    EXPECT_EQ(crc32c(0, check, 9), 0xE3069283u);
    std::mt19937 random(5);
    std::vector<std::uint8_t> bytes(3 * 4096 * 3 + 100);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t n : {0ul, 1ul, 7ul, 8ul, 3071ul, 3072ul, 3073ul, 4095ul, 4096ul, 6144ul, 12287ul, 12288ul, 12289ul,
                          15360ul, 24576ul, 24583ul, 36864ul + 99}) {
        for (std::size_t offset : {0ul, 1ul}) {
            if (offset + n > bytes.size()) continue;
            EXPECT_EQ(crc32c(0x1234u, bytes.data() + offset, n), reference(0x1234u, bytes.data() + offset, n))
                << n << " bytes at " << offset;
        }
    }
    // In pieces as in one call.
    EXPECT_EQ(crc32c(crc32c(0, bytes.data(), 5000), bytes.data() + 5000, 20000), crc32c(0, bytes.data(), 25000));
}

}  // namespace
}  // namespace txdesk::facilities::keyed::detail
