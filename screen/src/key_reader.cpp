/*
 * Gathers key bytes in a two-byte pending buffer and compares them with the registered table until
 * the key is decided. A full match yields 13 and an index, a prefix fetches another byte, and a
 * mismatch releases just the first byte, leaving the rest for the next read. The result byte sits
 * in the table itself and is overwritten by the next matched read, so callers take result()
 * straight after read().
 */
#include "key_reader.h"

namespace txdesk::screen::detail {

// The entries fill the 78 bytes exactly: 1 result byte, 24 two-byte keys at 3 bytes each (72), 2
// one-byte keys at 2 (4), and the final zero. An entry's place is its index, so inserting or
// reordering keys shifts the key_index constants and the key codes given to callers.
KeyTable initial_key_table() {
    KeyTable table{};
    std::size_t at = 0;
    table[at++] = 0;  // result byte
    auto entry = [&](std::initializer_list<std::uint8_t> bytes) {
        table[at++] = static_cast<std::uint8_t>(bytes.size());
        for (std::uint8_t b : bytes) table[at++] = b;
    };
    for (std::uint8_t scan = 0x3B; scan <= 0x44; ++scan) entry({0x00, scan});  // 1-10 F1..F10
    entry({0x1B});                                                             // 11 Esc
    entry({0x00, 0x48});                                                       // 12 Up
    entry({0x00, 0x50});                                                       // 13 Down
    entry({0x00, 0x49});                                                       // 14 PgUp
    entry({0x00, 0x51});                                                       // 15 PgDn
    entry({0x00, 0x47});                                                       // 16 Home
    entry({0x00, 0x4F});                                                       // 17 End
    entry({0x00, 0x52});                                                       // 18 Ins
    entry({0x00, 0x53});                                                       // 19 Del
    entry({0x00, 0x4B});                                                       // 20 Left
    entry({0x00, 0x4D});                                                       // 21 Right
    entry({0x00, 0x4F});                                                       // 22 End again: shadowed by 17
    entry({0x09});                                                             // 23 Tab
    entry({0x00, 0x75});                                                       // 24 Ctrl+End
    entry({0x00, 0x77});                                                       // 25 Ctrl+Home
    entry({0x00, 0x0F});                                                       // 26 Shift+Tab
    table[at++] = 0;                                                           // end of the table
    return table;
}

// Compares only as many bytes as both sides have. Pending 00 alone is a prefix of the function
// keys; 00 48 matches entry 12 in full. The first full match wins, and a prefix is reported only
// after the whole table has been searched. index is set on a full match alone.
KeyReader::Match KeyReader::match(std::uint8_t& index) const {
    bool prefix = false;
    std::size_t at = 1;
    for (std::uint8_t n = 1; n <= key_table_entries && at < table_->size(); ++n) {
        const std::size_t length = (*table_)[at];
        // A zero length ends the table, and an entry whose last byte would lie beyond the array
        // stops the search too.
        if (length == 0 || at + length >= table_->size()) break;
        const std::uint8_t* bytes = table_->data() + at + 1;
        bool same = true;
        const std::size_t compared = pending_count_ < length ? pending_count_ : length;
        for (std::size_t i = 0; i < compared; ++i) same = same && bytes[i] == pending_[i];
        if (same && length == pending_count_) {
            index = n;
            return Match::Full;
        }
        if (same && length > pending_count_) prefix = true;
        at += 1 + length;
    }
    return prefix ? Match::Prefix : Match::None;
}

// count must not exceed pending_count_, or the unsigned subtraction wraps.
void KeyReader::drop_pending(std::size_t count) {
    for (std::size_t i = count; i < pending_count_; ++i) pending_[i - count] = pending_[i];
    pending_count_ -= count;
}

std::uint8_t KeyReader::read(platform::Console& console) {
    if (pending_count_ == 0) pending_[pending_count_++] = console.read_key_byte();
    if (table_ == nullptr) {  // nothing registered before the first Initialise
        const std::uint8_t byte = pending_[0];
        drop_pending(1);
        return byte;
    }
    while (true) {
        std::uint8_t index = 0;
        const Match m = match(index);
        if (m == Match::Full) {
            (*table_)[0] = index;
            drop_pending(pending_count_);
            return 13;
        }
        // The size test keeps the buffer within its two bytes even if an entry were longer; such
        // an entry could never match in full.
        if (m == Match::Prefix && pending_count_ < pending_.size()) {
            pending_[pending_count_++] = console.read_key_byte();
            continue;
        }
        (*table_)[0] = 0;
        // For an unregistered 00 3A this returns 0 and keeps 3A pending, which the field editor
        // then takes with read_raw.
        const std::uint8_t byte = pending_[0];
        drop_pending(1);
        return byte;
    }
}

// Skipping the match matters for a scan code such as 09, which read() would report as Tab.
std::uint8_t KeyReader::read_raw(platform::Console& console) {
    if (pending_count_ == 0) return console.read_key_byte();
    const std::uint8_t byte = pending_[0];
    drop_pending(1);
    return byte;
}

}  // namespace txdesk::screen::detail
