#include "call.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace txdesk::cics {

Call::Call(Task&, std::string_view descriptor) {
    count_ = cob_get_num_params();
    std::size_t at = 0;
    int word = 0;
    while (at < descriptor.size()) {
        while (at < descriptor.size() && descriptor[at] == ' ') ++at;
        std::size_t end = descriptor.find(' ', at);
        if (end == std::string_view::npos) end = descriptor.size();
        const std::string_view item = descriptor.substr(at, end - at);
        at = end;
        if (item.empty()) continue;
        if (word == 0) {
            command_ = std::string(item);
            for (char& c : command_)
                if (c == '_') c = ' ';
        } else if (word == 1) {
            std::from_chars(item.data(), item.data() + item.size(), line_);
        } else {
            const std::size_t mark = item.find_first_of("=>");
            int value = 0;
            if (mark != std::string_view::npos)
                std::from_chars(item.data() + mark + 1, item.data() + item.size(), value);
            if (count_of_options_ == max_options) throw AbendSignal{"AEIP"};
            Option& option = options_[count_of_options_++];
            option.name = item.substr(0, mark);
            if (mark != std::string_view::npos) (item[mark] == '=' ? option.parameter : option.label) = value;
        }
        ++word;
    }
}

const Call::Option* Call::find(std::string_view option) const {
    for (std::size_t i = 0; i < count_of_options_; ++i)
        if (options_[i].name == option) return &options_[i];
    return nullptr;
}

int Call::parameter(std::string_view option) const {
    const Option* found = find(option);
    return found ? found->parameter : 0;
}

int Call::label(std::string_view option) const {
    const Option* found = find(option);
    return found ? found->label : 0;
}

cob_field* Call::field(int parameter) const {
    if (parameter < 1 || parameter > count_ || static_cast<std::size_t>(parameter) >= fields_.size())
        throw AbendSignal{"AEIP"};
    cob_field*& cached = fields_[static_cast<std::size_t>(parameter)];
    if (!cached) cached = cob_get_param_field(parameter, "TXCICSRT");
    if (!cached) throw AbendSignal{"AEIP"};
    return cached;
}

std::span<std::uint8_t> Call::bytes(int parameter) const {
    if (parameter == 0) return {};
    cob_field* f = field(parameter);
    if (!f->data && f->size > 0) throw AbendSignal{"ASRA"};
    return {f->data, f->size};
}

bool Call::numeric(int parameter) const {
    if (parameter == 0) return false;
    return COB_FIELD_IS_NUMERIC(field(parameter));
}

std::string Call::text(std::string_view option, bool capitals) const {
    const int p = parameter(option);
    if (p == 0) return {};
    if (numeric(p)) return std::to_string(cob_get_s64_param(p));
    auto data = bytes(p);
    std::string out(reinterpret_cast<const char*>(data.data()), data.size());
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    if (capitals)
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

long long Call::number(std::string_view option, long long fallback) const {
    const int p = parameter(option);
    if (p == 0) return fallback;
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

void Call::set_number(std::string_view option, long long value) const {
    const int p = parameter(option);
    if (p == 0) return;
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

void Call::set_text(std::string_view option, std::string_view text) const {
    const int p = parameter(option);
    if (p == 0) return;
    if (numeric(p)) {
        long long value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        put_number(p, field(p), value);
        return;
    }
    auto data = bytes(p);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

void Call::set_bytes(std::string_view option, std::span<const std::uint8_t> source) const {
    auto data = bytes(option);
    std::memcpy(data.data(), source.data(), std::min(data.size(), source.size()));
}

void Call::set_pointer(std::string_view option, const void* pointer) const {
    auto data = bytes(option);
    if (data.size() != sizeof pointer) throw AbendSignal{"AEIP"};
    std::memcpy(data.data(), &pointer, sizeof pointer);
}

void* Call::pointer(std::string_view option) const {
    auto data = bytes(option);
    if (data.size() != sizeof(void*)) throw AbendSignal{"AEIP"};
    void* pointer = nullptr;
    std::memcpy(&pointer, data.data(), sizeof pointer);
    return pointer;
}

}  // namespace txdesk::cics
