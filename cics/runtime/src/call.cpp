#include "call.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "handlers.h"

namespace txdesk::cics {

CallSite::CallSite(std::string_view text) : descriptor(text) {
    const std::string_view source = descriptor;
    std::size_t at = 0;
    int word = 0;
    while (at < source.size()) {
        while (at < source.size() && source[at] == ' ') ++at;
        std::size_t end = source.find(' ', at);
        if (end == std::string_view::npos) end = source.size();
        const std::string_view item = source.substr(at, end - at);
        at = end;
        if (item.empty()) continue;
        if (word == 0) {
            command = std::string(item);
            for (char& c : command)
                if (c == '_') c = ' ';
        } else if (word == 1) {
            std::from_chars(item.data(), item.data() + item.size(), line);
        } else {
            const std::size_t mark = item.find_first_of("=>");
            int value = 0;
            if (mark != std::string_view::npos)
                std::from_chars(item.data() + mark + 1, item.data() + item.size(), value);
            if (options.size() == max_options) throw AbendSignal{"AEIP"};
            CallOption& option = options.emplace_back();
            option.name = item.substr(0, mark);
            option_mask |= option_bit(option.name);
            if (mark != std::string_view::npos) (item[mark] == '=' ? option.parameter : option.label) = value;
        }
        ++word;
    }
    definition = find_command(command);
    handler = handler_for(command);
}

namespace {

// The length and the first and last eight bytes, mixed: descriptors of
// different CALLs differ in their line number near the front.
std::size_t slot_of(std::string_view text, std::size_t slots) {
    std::uint64_t head = 0, tail = 0;
    if (text.size() >= 8) {
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + text.size() - 8, 8);
    } else if (!text.empty()) {
        std::memcpy(&head, text.data(), text.size());
    }
    std::uint64_t mix = (head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ text.size()) * 0xFF51AFD7ED558CCDULL;
    return static_cast<std::size_t>(mix >> 40) % slots;
}

}  // namespace

const CallSite& CallSites::find(std::string_view descriptor) {
    const CallSite*& recent = recent_[slot_of(descriptor, slots)];
    if (recent && recent->descriptor.size() == descriptor.size() &&
        std::memcmp(recent->descriptor.data(), descriptor.data(), descriptor.size()) == 0)
        return *recent;
    auto found = all_.find(descriptor);
    if (found == all_.end()) {
        auto site = std::make_unique<CallSite>(descriptor);
        const std::string_view key = site->descriptor;
        found = all_.emplace(key, std::move(site)).first;
    }
    recent = found->second.get();
    return *recent;
}

std::string Call::text_of(int p, bool capitals) const {
    if (numeric(p)) return std::to_string(cob_get_s64_param(p));
    auto data = bytes(p);
    std::string out(reinterpret_cast<const char*>(data.data()), data.size());
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    if (capitals)
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

long long Call::number_of(int p) const {
    bytes(p);  // the address is checked first
    if (numeric(p)) return cob_get_s64_param(p);
    // A binary halfword or fullword passed as a group: read it big-endian.
    auto data = bytes(p);
    long long value = 0;
    for (std::uint8_t b : data) value = (value << 8) | b;
    return value;
}

// libcob writes a signed value into an unsigned DISPLAY item with an
// overpunched sign under -fsign=EBCDIC: such items take the unsigned form.
static void put_number(int parameter, cob_field* field, long long value) {
    if (value >= 0 && !COB_FIELD_HAVE_SIGN(field))
        cob_put_u64_param(parameter, static_cast<cob_u64_t>(value));
    else
        cob_put_s64_param(parameter, value);
}

void Call::set_number_of(int p, long long value) const {
    auto data = bytes(p);
    if (numeric(p)) {
        put_number(p, field(p), value);
        return;
    }
    // An alphanumeric item receives the number as a big-endian binary of its size.
    for (std::size_t i = data.size(); i > 0; --i) {
        data[i - 1] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

void Call::set_text_of(int p, std::string_view text) const {
    if (numeric(p)) {
        long long value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        put_number(p, field(p), value);
        return;
    }
    auto data = bytes(p);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

void Call::set_bytes_of(int p, std::span<const std::uint8_t> source) const {
    auto data = bytes(p);
    std::memcpy(data.data(), source.data(), std::min(data.size(), source.size()));
}

void Call::set_pointer_of(int p, const void* pointer) const {
    auto data = bytes(p);
    if (data.size() != sizeof pointer) throw AbendSignal{"AEIP"};
    std::memcpy(data.data(), &pointer, sizeof pointer);
}

void* Call::pointer_of(int p) const {
    auto data = bytes(p);
    if (data.size() != sizeof(void*)) throw AbendSignal{"AEIP"};
    void* pointer = nullptr;
    std::memcpy(&pointer, data.data(), sizeof pointer);
    return pointer;
}

}  // namespace txdesk::cics
