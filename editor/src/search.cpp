#include "search.h"

#include <algorithm>
#include <cctype>

namespace txdesk::editor {

namespace {

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }
bool is_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_word(unsigned char c) { return is_alpha(c) || is_digit(c); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool picture_matches(unsigned char p, unsigned char c) {
    switch (p) {
        case '=':
            return true;
        case '@':
            return is_alpha(c);
        case '#':
            return is_digit(c);
        case '$':
            return c > ' ' && c < 0x7F && !is_word(c);
        case '.':
            return c < ' ' || c >= 0x7F;
        case '-':
            return !is_digit(c);
        case '<':
            return c >= 'a' && c <= 'z';
        case '>':
            return c >= 'A' && c <= 'Z';
        default:
            return lower(p) == lower(c);
    }
}

}  // namespace

bool decode_string(SearchString& string, std::string& error) {
    if (string.form == StringForm::Hex) {
        std::string digits;
        for (char c : string.bytes)
            if (c != ' ') digits += c;
        if (digits.empty() || digits.size() % 2 != 0 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return hex_value(c) >= 0; })) {
            error = "Invalid hex string";
            return false;
        }
        std::string bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2)
            bytes += static_cast<char>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1]));
        string.bytes = bytes;
    }
    if (string.bytes.empty()) {
        error = "Enter a string to search for";
        return false;
    }
    return true;
}

std::string quoted(const SearchString& string) {
    static constexpr char digits[] = "0123456789ABCDEF";
    switch (string.form) {
        case StringForm::Hex: {
            std::string text = "X'";
            for (unsigned char c : string.bytes) {
                text += digits[c >> 4];
                text += digits[c & 15];
            }
            return text + "'";
        }
        case StringForm::Exact:
            return "C'" + string.bytes + "'";
        case StringForm::Picture:
            return "P'" + string.bytes + "'";
        case StringForm::Text:
            return "T'" + string.bytes + "'";
        case StringForm::Plain:
            break;
    }
    return "'" + string.bytes + "'";
}

bool Pattern::bytes_match(std::string_view text, std::size_t at) const {
    const std::string& s = string_.bytes;
    switch (string_.form) {
        case StringForm::Exact:
        case StringForm::Hex:
            return text.compare(at, s.size(), s) == 0;
        case StringForm::Picture:
            for (std::size_t i = 0; i < s.size(); ++i)
                if (!picture_matches(static_cast<unsigned char>(s[i]), static_cast<unsigned char>(text[at + i])))
                    return false;
            return true;
        case StringForm::Plain:
        case StringForm::Text:
            break;
    }
    for (std::size_t i = 0; i < s.size(); ++i)
        if (lower(static_cast<unsigned char>(s[i])) != lower(static_cast<unsigned char>(text[at + i]))) return false;
    return true;
}

bool Pattern::matches_at(std::string_view text, std::size_t at, std::size_t low, std::size_t high) const {
    high = std::min(high, text.size());
    if (at < low || at + length() > high || length() == 0 || !bytes_match(text, at)) return false;
    const bool word_before = at > low && is_word(static_cast<unsigned char>(text[at - 1]));
    const bool word_after = at + length() < high && is_word(static_cast<unsigned char>(text[at + length()]));
    switch (kind_) {
        case MatchKind::Chars:
            return true;
        case MatchKind::Prefix:
            return !word_before && word_after;
        case MatchKind::Suffix:
            return word_before && !word_after;
        case MatchKind::Word:
            return !word_before && !word_after;
    }
    return false;
}

std::optional<std::size_t> Pattern::find(std::string_view text, std::size_t low, std::size_t high, std::size_t from,
                                         bool backward) const {
    high = std::min(high, text.size());
    if (length() == 0 || high < low + length()) return std::nullopt;
    const std::size_t last = high - length();
    if (backward) {
        for (std::size_t at = std::min(from, last) + 1; at-- > low;)
            if (matches_at(text, at, low, high)) return at;
        return std::nullopt;
    }
    const bool any_case = string_.form == StringForm::Plain || string_.form == StringForm::Text;
    const unsigned char first = static_cast<unsigned char>(string_.bytes[0]);
    const bool literal_first =
        string_.form != StringForm::Picture || std::string_view("=@#$.-<>").find(first) == std::string_view::npos;
    for (std::size_t at = std::max(from, low); at <= last; ++at) {
        if (literal_first) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (any_case || string_.form == StringForm::Picture ? lower(c) != lower(first) : c != first) continue;
        }
        if (matches_at(text, at, low, high)) return at;
    }
    return std::nullopt;
}

std::string replacement_for(const SearchString& to, std::string_view matched) {
    if (to.form == StringForm::Picture) {
        std::string out = to.bytes;
        for (std::size_t i = 0; i < out.size() && i < matched.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(matched[i]);
            if (out[i] == '=')
                out[i] = static_cast<char>(c);
            else if (out[i] == '<')
                out[i] = static_cast<char>(lower(c));
            else if (out[i] == '>')
                out[i] = static_cast<char>(upper(c));
        }
        return out;
    }
    if (to.form == StringForm::Text) {
        const bool has_lower = std::any_of(matched.begin(), matched.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        const bool has_upper = std::any_of(matched.begin(), matched.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        std::string out = to.bytes;
        if (has_upper && !has_lower)
            std::transform(out.begin(), out.end(), out.begin(), [](char c) { return static_cast<char>(upper(c)); });
        else if (has_lower && !has_upper)
            std::transform(out.begin(), out.end(), out.begin(), [](char c) { return static_cast<char>(lower(c)); });
        return out;
    }
    return to.bytes;
}

}  // namespace txdesk::editor
