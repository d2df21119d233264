// One command as the entry receives it: the descriptor the translator wrote
// ("READ 42 DATASET=3 INTO=4 RIDFLD=5 UPDATE"), parsed once per region, and
// libcob's description of every argument, so that each address and length is
// known before use.
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "task.h"

namespace txdesk::cics {

// Thrown inside a command to abend the task (an argument outside the
// program's storage, a program check).
struct AbendSignal {
    std::string code;
};

class Call;
using Handler = int (*)(Task&, Call&);

// One option as the descriptor gives it.
struct CallOption {
    std::string_view name;
    int parameter = 0;  // its argument, 0 for none
    int label = 0;      // the label a HANDLE option names, 0 for none
};

// A descriptor parsed. The same text always means the same command and
// options, so the region parses each descriptor once (CallSites) and every
// later call of that CALL finds it again.
struct CallSite {
    // A command has at most a few dozen options.
    static constexpr std::size_t max_options = 64;

    std::string descriptor;  // the text it was parsed from; the names point into it
    std::string command;     // words joined by spaces: "SEND TEXT"
    int line = 0;
    const CommandSpec* definition = nullptr;  // nullptr for a command the runtime does not know
    Handler handler = nullptr;
    std::vector<CallOption> options;
    // One bit for each option given, by option_bit: most look-ups ask for an
    // option the call does not give, and the mask answers those at once.
    std::uint64_t option_mask = 0;

    // A bit for an option name; inline and constant for a literal name.
    [[gnu::always_inline]] static constexpr std::uint64_t option_bit(std::string_view name) {
        if (name.empty()) return 1;
        const auto first = static_cast<unsigned char>(name.front()), last = static_cast<unsigned char>(name.back());
        return std::uint64_t{1} << ((name.size() * 7 + first * 3 + last) & 63);
    }

    // The descriptor's command, line and options; AEIP for more options than fit.
    explicit CallSite(std::string_view text);
    CallSite(const CallSite&) = delete;
    CallSite& operator=(const CallSite&) = delete;
};

// The parsed descriptors of a region. A small table indexed by a cheap mix of
// the descriptor's length and ends finds the usual one with one comparison of
// its text; the rest are found by their whole text.
class CallSites {
public:
    const CallSite& find(std::string_view descriptor);

private:
    static constexpr std::size_t slots = 512;
    std::array<const CallSite*, slots> recent_{};
    std::unordered_map<std::string_view, std::unique_ptr<CallSite>> all_;
};

// libcob's description of the call under way: the calling module's list of
// parameters, which cob_get_param_field reads too.
struct CallArguments {
    int count = 0;
    cob_field** fields = nullptr;

    static CallArguments current() {
        const cob_global* global = cob_get_global_ptr();
        if (!global || !global->cob_current_module || !global->cob_current_module->cob_procedure_params) return {};
        return {global->cob_call_params, global->cob_current_module->cob_procedure_params};
    }
    // Parameter n (from 1); nullptr when there is none.
    cob_field* operator[](int n) const { return n >= 1 && n <= count ? fields[n - 1] : nullptr; }
};

class Call {
public:
    // The arguments are taken when the call starts: a LINK from the command
    // runs other modules' calls before the command ends.
    Call(const CallSite& site, CallArguments arguments) : site_(site), arguments_(arguments) {}

    const std::string& command() const { return site_.command; }
    int line() const { return site_.line; }
    using Option = CallOption;

    // The look-ups by option name are inline: the handlers name options by
    // literals, so each compiles to a few compares of constant length.
    [[gnu::always_inline]] bool has(std::string_view option) const { return find(option) != nullptr; }
    // The argument's parameter number; 0 for a bare option or one not given.
    [[gnu::always_inline]] int parameter(std::string_view option) const {
        const Option* found = find(option);
        return found ? found->parameter : 0;
    }
    // The label number a HANDLE option names; 0 for none.
    [[gnu::always_inline]] int label(std::string_view option) const {
        const Option* found = find(option);
        return found ? found->label : 0;
    }
    std::span<const Option> options() const { return site_.options; }

    // Reading arguments. An item without an address abends the task (ASRA).
    [[gnu::always_inline]] std::span<std::uint8_t> bytes(int parameter) const {
        if (parameter == 0) return {};
        cob_field* f = field(parameter);
        if (!f->data && f->size > 0) throw AbendSignal{"ASRA"};
        return {f->data, f->size};
    }
    [[gnu::always_inline]] std::span<std::uint8_t> bytes(std::string_view option) const {
        return bytes(parameter(option));
    }
    // Text blank-trimmed on the right, in capitals when asked.
    [[gnu::always_inline]] std::string text(std::string_view option, bool capitals = true) const {
        const int p = parameter(option);
        return p ? text_of(p, capitals) : std::string();
    }
    [[gnu::always_inline]] long long number(std::string_view option, long long fallback = 0) const {
        const int p = parameter(option);
        return p ? number_of(p) : fallback;
    }
    [[gnu::always_inline]] bool numeric(int parameter) const {
        return parameter != 0 && COB_FIELD_IS_NUMERIC(field(parameter));
    }

    // Setting receivers: numbers through libcob (any USAGE and PICTURE), text
    // blank-padded, bytes cut to the item's length. An option not given is
    // left alone, except that a pointer must be given.
    [[gnu::always_inline]] void set_number(std::string_view option, long long value) const {
        if (const int p = parameter(option)) set_number_of(p, value);
    }
    [[gnu::always_inline]] void set_text(std::string_view option, std::string_view text) const {
        if (const int p = parameter(option)) set_text_of(p, text);
    }
    [[gnu::always_inline]] void set_bytes(std::string_view option, std::span<const std::uint8_t> data) const {
        if (const int p = parameter(option)) set_bytes_of(p, data);
    }
    [[gnu::always_inline]] void set_pointer(std::string_view option, const void* pointer) const {
        set_pointer_of(parameter(option), pointer);
    }
    [[gnu::always_inline]] void* pointer(std::string_view option) const { return pointer_of(parameter(option)); }

private:
    // libcob's description of a parameter; AEIP for one the call lacks.
    [[gnu::always_inline]] cob_field* field(int parameter) const {
        if (cob_field* known = arguments_[parameter]) return known;
        throw AbendSignal{"AEIP"};
    }
    std::string text_of(int parameter, bool capitals) const;
    long long number_of(int parameter) const;
    void set_number_of(int parameter, long long value) const;
    void set_text_of(int parameter, std::string_view text) const;
    void set_bytes_of(int parameter, std::span<const std::uint8_t> data) const;
    void set_pointer_of(int parameter, const void* pointer) const;
    void* pointer_of(int parameter) const;
    [[gnu::always_inline]] const Option* find(std::string_view option) const {
        if (!(site_.option_mask & CallSite::option_bit(option))) return nullptr;
        for (const Option& given : site_.options)
            if (given.name.size() == option.size() && std::memcmp(given.name.data(), option.data(), option.size()) == 0)
                return &given;
        return nullptr;
    }

    const CallSite& site_;
    CallArguments arguments_;
};

}  // namespace txdesk::cics
