// The key reader: matches the bytes of each key against the registered
// KeyTable. A registered key reads as the byte 13 with the table's result
// byte set to its index (1 to 26); any other byte reads as itself with the
// result 0, so Enter is 13 with result 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console.h"

namespace txdesk::screen::detail {

// Indexes of the KeyTable entries that the field editor acts on.
namespace key_index {
inline constexpr std::uint8_t up = 12, down = 13;
inline constexpr std::uint8_t insert = 18, del = 19, left = 20, right = 21, ctrl_end = 24;
}  // namespace key_index

// KeyTable as the screen handler stores it: the result byte, 26 entries of a
// length byte and that many key bytes, and a terminating zero.
inline constexpr std::size_t key_table_entries = 26;
using KeyTable = std::array<std::uint8_t, 78>;

// The table in its initial state (result 0). Entry 22 repeats End (00 4F)
// after entry 17, so it never matches.
KeyTable initial_key_table();

class KeyReader {
public:
    // From now on every key read is matched against `table`, which must
    // outlive the reader's use of it.
    void register_table(KeyTable& table) { table_ = &table; }
    bool registered() const { return table_ != nullptr; }

    // True when a byte of an earlier key is still waiting to be read: the
    // next read takes it without going to the keyboard.
    bool has_pending() const { return pending_count_ > 0; }

    // Reads one byte as the key reader gives it, and sets the result byte.
    // The first byte of a key comes from console.read_key_byte(); the caller
    // waits for a key before calling when nothing is pending.
    std::uint8_t read(platform::Console& console);

    // The next byte as it stands (the scan code after a 0), not matched.
    std::uint8_t read_raw(platform::Console& console);

    std::uint8_t result() const { return table_ ? (*table_)[0] : 0; }

private:
    enum class Match { None, Prefix, Full };
    Match match(std::uint8_t& index) const;
    void drop_pending(std::size_t count);

    KeyTable* table_ = nullptr;
    std::array<std::uint8_t, 2> pending_{};
    std::size_t pending_count_ = 0;
};

}  // namespace txdesk::screen::detail
