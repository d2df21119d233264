// Feeds the key decoder arbitrary bytes. A byte 0xFE followed by another byte
// g means "g milliseconds pass before the next byte", so the fuzzer also
// explores the escape delay. The first byte chooses lock reporting (bit 0)
// and a terminal that sends 8-bit bytes rather than UTF-8 (bit 1).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.h"

using txdesk::platform::KeyDecoder;
using txdesk::platform::KeyEvent;
using Millis = std::chrono::milliseconds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    KeyDecoder decoder(
        Millis(25), (data[0] & 2) ? txdesk::platform::InputEncoding::eight_bit : txdesk::platform::InputEncoding::utf8);
    decoder.set_lock_reporting(data[0] & 1);
    std::vector<KeyEvent> events;
    Millis gap(0);
    std::size_t fed = 0;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFE && i + 1 < size) {
            gap = Millis(data[++i]);
            continue;
        }
        decoder.feed(data[i], gap, events);
        gap = Millis(0);
        ++fed;
    }
    decoder.idle(Millis(1000), events);
    if (decoder.pending()) std::abort();  // a sequence must never wait for ever
    if (events.size() > fed) std::abort();
    for (const KeyEvent& event : events)
        if (!txdesk::platform::is_valid_pc_key(event)) std::abort();
    return 0;
}
