#include "data_items.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace txdesk::cics {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries of the text as lists of words, each entry ended by a period;
// quoted literals are one word with their quotes.
std::vector<std::vector<std::string>> entries_of(std::string_view text) {
    std::vector<std::vector<std::string>> entries(1);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A comma or semicolon is a separator when a blank follows it; in a picture it is a character.
        auto separator = [&](std::size_t at) {
            return (text[at] == ',' || text[at] == ';') &&
                   (at + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[at + 1])));
        };
        if (std::isspace(static_cast<unsigned char>(c)) || separator(i)) {
            ++i;
            continue;
        }
        if (c == '#' && (i == 0 || text[i - 1] == '\n')) {  // a #line mark
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '*' && i + 1 < text.size() && text[i + 1] == '>') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        std::string word;
        if (c == '\'' || c == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '\n' && text[i] != c) ++i;
            if (i < text.size() && text[i] == c) ++i;
            word = std::string(text.substr(start, i - start));
        } else {
            const std::size_t start = i;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && !separator(i) &&
                   text[i] != '\'' && text[i] != '"') {
                // A period ends the entry when a blank or the end follows it.
                if (text[i] == '.' && (i + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 1]))))
                    break;
                ++i;
            }
            word = upper(text.substr(start, i - start));
        }
        if (!word.empty()) entries.back().push_back(word);
        if (i < text.size() && text[i] == '.') {
            ++i;
            if (!entries.back().empty()) entries.emplace_back();
        }
    }
    return entries;
}

struct PictureFacts {
    std::size_t characters = 0;  // positions in DISPLAY form
    int digits = 0;
    bool numeric = false;
};

PictureFacts picture(std::string_view text) {
    PictureFacts facts;
    bool alphanumeric = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        std::size_t count = 1;
        if (i + 1 < text.size() && text[i + 1] == '(') {
            const std::size_t close = text.find(')', i + 2);
            if (close == std::string_view::npos) break;
            const std::string_view n = text.substr(i + 2, close - i - 2);
            count = all_digits(n) ? std::stoul(std::string(n)) : 1;
            i = close;
        }
        if (c == 'S' || c == 'V' || c == 'P') {
            if (c == 'P') facts.digits += static_cast<int>(count);
            continue;
        }
        facts.characters += count;
        if (c == '9') facts.digits += static_cast<int>(count);
        if (c == 'X' || c == 'A') alphanumeric = true;
    }
    facts.numeric = !alphanumeric && facts.digits > 0;
    return facts;
}

std::size_t binary_size(int digits) { return digits <= 4 ? 2 : digits <= 9 ? 4 : 8; }

std::optional<DataItem::Usage> usage_word(const std::string& word) {
    using U = DataItem::Usage;
    if (word == "COMP" || word == "COMPUTATIONAL" || word == "COMP-4" || word == "COMPUTATIONAL-4" ||
        word == "COMP-5" || word == "COMPUTATIONAL-5" || word == "BINARY")
        return U::binary;
    if (word == "COMP-3" || word == "COMPUTATIONAL-3" || word == "PACKED-DECIMAL") return U::packed;
    if (word == "COMP-1" || word == "COMPUTATIONAL-1") return U::float_short;
    if (word == "COMP-2" || word == "COMPUTATIONAL-2") return U::float_long;
    if (word == "POINTER") return U::pointer;
    if (word == "INDEX") return U::index;
    if (word == "DISPLAY") return U::display;
    return std::nullopt;
}

struct Entry {
    int level = 0;
    std::string name;
    std::optional<DataItem::Usage> usage;
    std::optional<PictureFacts> pic;
    std::size_t occurs = 1;
    bool redefines = false;
    std::optional<long long> value;
    DataItem item;
};

Entry parse_entry(const std::vector<std::string>& words) {
    Entry entry;
    entry.level = std::stoi(words[0]);
    std::size_t i = 1;
    if (i < words.size() && !usage_word(words[i]) && words[i] != "PIC" && words[i] != "PICTURE" &&
        words[i] != "OCCURS" && words[i] != "VALUE" && words[i] != "REDEFINES" && words[i] != "USAGE")
        entry.name = words[i++];
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        auto next = [&]() -> std::string {
            if (i + 1 < words.size() && words[i + 1] == "IS") ++i;
            return i + 1 < words.size() ? words[++i] : std::string();
        };
        if (w == "PIC" || w == "PICTURE") {
            entry.pic = picture(next());
        } else if (w == "USAGE") {
            entry.usage = usage_word(next());
        } else if (auto usage = usage_word(w)) {
            entry.usage = usage;
        } else if (w == "OCCURS" && i + 1 < words.size() && all_digits(words[i + 1])) {
            entry.occurs = std::stoul(words[++i]);
            // OCCURS n TO m: storage for the most
            if (i + 2 < words.size() && words[i + 1] == "TO" && all_digits(words[i + 2])) {
                entry.occurs = std::stoul(words[i + 2]);
                i += 2;
            }
        } else if (w == "REDEFINES") {
            entry.redefines = true;
            ++i;
        } else if (w == "VALUE" || w == "VALUES") {
            std::string v = next();
            if (v == "ZERO" || v == "ZEROS" || v == "ZEROES")
                v.assign(1, '0');  // assign: GCC 12 warns falsely on = "0"
            const bool negative = !v.empty() && v[0] == '-';
            const std::string digits = v.substr(negative || (!v.empty() && v[0] == '+') ? 1 : 0);
            if (all_digits(digits) && digits.size() < 18) entry.value = (negative ? -1 : 1) * std::stoll(digits);
        }
    }
    return entry;
}

}  // namespace

std::map<std::string, DataItem> read_data_items(std::string_view text) {
    std::vector<Entry> entries;
    bool in_data = false;
    for (const auto& words : entries_of(text)) {
        if (words.size() >= 2 && words[1] == "DIVISION") {
            if (words[0] == "PROCEDURE") break;
            in_data = words[0] == "DATA";
            continue;
        }
        if (!in_data || words.empty() || !all_digits(words[0]) || words[0].size() > 2) continue;
        Entry entry = parse_entry(words);
        if (entry.level == 88 || entry.level == 66) continue;
        if (entry.level == 77) entry.level = 1;
        entries.push_back(std::move(entry));
    }

    // Sizes from the leaves up: a group is its children laid end to end,
    // a REDEFINES taking no room of its own; usage passes down to children.
    std::vector<std::size_t> stack;  // indices of the open groups
    auto close_to = [&](int level) {
        while (!stack.empty() && entries[stack.back()].level >= level) {
            const std::size_t done = stack.back();
            stack.pop_back();
            if (!stack.empty() && !entries[done].redefines)
                entries[stack.back()].item.size += entries[done].item.size * entries[done].occurs;
        }
    };
    for (std::size_t k = 0; k < entries.size(); ++k) {
        Entry& entry = entries[k];
        close_to(entry.level);
        if (!entry.usage && !stack.empty() && entries[stack.back()].usage) entry.usage = entries[stack.back()].usage;
        DataItem& item = entry.item;
        const auto usage = entry.usage.value_or(DataItem::Usage::display);
        const bool elementary = entry.pic || usage == DataItem::Usage::float_short ||
                                usage == DataItem::Usage::float_long || usage == DataItem::Usage::pointer ||
                                usage == DataItem::Usage::index;
        if (elementary) {
            item.usage = usage;
            item.digits = entry.pic ? entry.pic->digits : 0;
            item.value = entry.value;
            switch (usage) {
                case DataItem::Usage::binary:
                    item.size = binary_size(item.digits);
                    break;
                case DataItem::Usage::packed:
                    item.size = static_cast<std::size_t>(item.digits) / 2 + 1;
                    break;
                case DataItem::Usage::float_short:
                    item.size = 4;
                    break;
                case DataItem::Usage::float_long:
                    item.size = 8;
                    break;
                case DataItem::Usage::pointer:
                    item.size = sizeof(void*);
                    break;
                case DataItem::Usage::index:
                    item.size = 4;
                    break;
                default:
                    item.size = entry.pic->characters;
                    break;
            }
        } else {
            item.usage = DataItem::Usage::group;
        }
        stack.push_back(k);
    }
    close_to(0);

    std::map<std::string, DataItem> items;
    for (const Entry& entry : entries)
        if (!entry.name.empty() && entry.name != "FILLER") items.emplace(entry.name, entry.item);
    return items;
}

}  // namespace txdesk::cics
