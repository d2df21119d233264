// The strings FIND, CHANGE and EXCLUDE look for: '...' and T'...' in any
// case, C'...' exactly, X'...' as hexadecimal bytes, P'...' as a picture;
// and where a match may stand: anywhere, as a prefix, a suffix or a word.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace txdesk::editor {

enum class StringForm { Plain, Text, Exact, Hex, Picture };
enum class MatchKind { Chars, Prefix, Suffix, Word };

struct SearchString {
    std::string bytes;  // for Hex the decoded bytes
    StringForm form = StringForm::Plain;
};

// Decodes the string of a token: X'...' must hold pairs of hex digits.
// False (with a message) for a string that cannot be searched for.
bool decode_string(SearchString& string, std::string& error);

// The string as a message shows it: 'abc', X'C1', P'##'.
std::string quoted(const SearchString& string);

class Pattern {
public:
    Pattern() = default;
    Pattern(SearchString string, MatchKind kind) : string_(std::move(string)), kind_(kind) {}

    std::size_t length() const { return string_.bytes.size(); }
    const SearchString& string() const { return string_; }
    MatchKind kind() const { return kind_; }

    // The first match that starts at or after `from` and lies inside
    // [low, high); with `backward`, the last that starts at or before `from`.
    std::optional<std::size_t> find(std::string_view text, std::size_t low, std::size_t high, std::size_t from,
                                    bool backward) const;
    bool matches_at(std::string_view text, std::size_t at, std::size_t low, std::size_t high) const;

private:
    bool bytes_match(std::string_view text, std::size_t at) const;

    SearchString string_;
    MatchKind kind_ = MatchKind::Chars;
};

// What a CHANGE puts in place of the matched bytes: picture to-strings keep
// (=), lower (<) or raise (>) the byte below; T'...' follows the case of the
// match; other forms stand as they are.
std::string replacement_for(const SearchString& to, std::string_view matched);

}  // namespace txdesk::editor
