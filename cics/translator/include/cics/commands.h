// The command-level interface's vocabulary, shared by the translator and the
// runtime: every command with its options and rules, the conditions with
// their RESP values and abend codes, the CVDA values and the attention
// identifiers a HANDLE AID names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txdesk::cics {

// What an option's argument is to the runtime.
enum class ArgumentKind : std::uint8_t {
    none,      // a bare keyword
    sender,    // a value the runtime reads (data item or literal)
    receiver,  // a data item the runtime sets
    area,      // a data item the runtime reads and may set (LENGTH on READ)
    pointer,   // a pointer the runtime sets: ADDRESS OF an item, or a POINTER item
    label,     // a paragraph or section name
};

struct OptionSpec {
    std::string_view name;
    ArgumentKind kind = ArgumentKind::none;
    bool argument_optional = false;  // CURSOR or CURSOR(position)
};

// What a command's option list is made of, beyond its own options.
enum class OptionSet : std::uint8_t { own, conditions, aids };

struct CommandSpec {
    std::string name;                 // "READ", "SEND TEXT"
    std::uint16_t function_code = 0;  // EIBFN
    OptionSet option_set = OptionSet::own;
    std::vector<OptionSpec> options;
    // Each group must be given one of its names ("DATASET|FILE").
    std::vector<std::vector<std::string_view>> required;
    // At most one name of each group may be given.
    std::vector<std::vector<std::string_view>> exclusive;

    const OptionSpec* option(std::string_view name) const;
};

// Every command; the longest match of leading words names the command.
std::span<const CommandSpec> commands();
// The command named by the first words of `words`, with how many it took.
const CommandSpec* find_command(std::span<const std::string_view> words, std::size_t& words_used);
const CommandSpec* find_command(std::string_view name);

// The options any command takes.
const OptionSpec* common_option(std::string_view name);

// Conditions: RESP values and the abend an unhandled one gives.
std::optional<int> resp_value(std::string_view condition);
std::string_view condition_name(int resp);
// "AEIM" for NOTFND; an empty view for a condition whose default is to go on.
std::string abend_code_for(int resp);
// The other way: the condition whose default abend is `code` ("NOTFND" for
// "AEIM"), or an empty view for a code no condition gives.
std::string_view condition_of_abend(std::string_view code);
// CVDA values for DFHVALUE.
std::optional<int> cvda_value(std::string_view name);
// The attention identifiers HANDLE AID names, with their EIBAID bytes.
std::optional<std::uint8_t> aid_byte(std::string_view name);

namespace resp {
inline constexpr int normal = 0, error = 1, eoc = 6, filenotfound = 12, notfnd = 13, duprec = 14, dupkey = 15,
                     invreq = 16, ioerr = 17, nospace = 18, notopen = 19, endfile = 20, illogic = 21, lengerr = 22,
                     qzero = 23, itemerr = 26, pgmiderr = 27, transiderr = 28, enddata = 29, expired = 31, mapfail = 36,
                     nostg = 42, qiderr = 44, enqbusy = 55, userid_err = 69, notauth = 70, disabled = 84, locked = 100;
}

}  // namespace txdesk::cics
