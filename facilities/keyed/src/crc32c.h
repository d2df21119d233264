// CRC-32C (Castagnoli), the checksum on every header, index body and record entry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace txdesk::facilities::keyed::detail {

// Continues a CRC-32C over more bytes; start with 0.
std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t length);

}  // namespace txdesk::facilities::keyed::detail
