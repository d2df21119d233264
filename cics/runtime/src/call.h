// One command as the entry receives it: the descriptor the translator wrote
// ("READ 42 DATASET=3 INTO=4 RIDFLD=5 UPDATE") and libcob's description of
// every argument, so that each address and length is known before use.
#pragma once

#include <array>

#include "task.h"

namespace txdesk::cics {

// Thrown inside a command to abend the task (an argument outside the
// program's storage, a program check).
struct AbendSignal {
    std::string code;
};

class Call {
public:
    Call(Task& task, std::string_view descriptor);

    const std::string& command() const { return command_; }
    int line() const { return line_; }
    // One option as the descriptor gives it.
    struct Option {
        std::string_view name;
        int parameter = 0;  // its argument, 0 for none
        int label = 0;      // the label a HANDLE option names, 0 for none
    };

    bool has(std::string_view option) const { return find(option) != nullptr; }
    // The argument's parameter number; 0 for a bare option or one not given.
    int parameter(std::string_view option) const;
    // The label number a HANDLE option names; 0 for none.
    int label(std::string_view option) const;
    std::span<const Option> options() const { return {options_.data(), count_of_options_}; }

    // Reading arguments. An item without an address abends the task (ASRA).
    std::span<std::uint8_t> bytes(int parameter) const;
    std::span<std::uint8_t> bytes(std::string_view option) const { return bytes(parameter(option)); }
    // Text blank-trimmed on the right, in capitals when asked.
    std::string text(std::string_view option, bool capitals = true) const;
    long long number(std::string_view option, long long fallback = 0) const;
    bool numeric(int parameter) const;

    // Setting receivers: numbers through libcob (any USAGE and PICTURE), text
    // blank-padded, bytes cut to the item's length.
    void set_number(std::string_view option, long long value) const;
    void set_text(std::string_view option, std::string_view text) const;
    void set_bytes(std::string_view option, std::span<const std::uint8_t> data) const;
    void set_pointer(std::string_view option, const void* pointer) const;
    void* pointer(std::string_view option) const;

private:
    cob_field* field(int parameter) const;
    const Option* find(std::string_view option) const;

    // A command has at most a few dozen options: a small array, no allocation.
    static constexpr std::size_t max_options = 64;
    std::string command_;
    int line_ = 0;
    int count_ = 0;
    std::array<Option, max_options> options_{};
    std::size_t count_of_options_ = 0;
    // libcob's description of each argument, looked up once.
    mutable std::array<cob_field*, max_options + 3> fields_{};
};

}  // namespace txdesk::cics
