// The primary commands typed on the command line (and given by the
// function keys).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "session.h"

namespace txdesk::editor {

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool all_digits(std::string_view s) {
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

StringForm form_of(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'C':
            return StringForm::Exact;
        case 'X':
            return StringForm::Hex;
        case 'P':
            return StringForm::Picture;
        case 'T':
            return StringForm::Text;
        default:
            return StringForm::Plain;
    }
}

// The highest column BOUNDS takes (the =BNDS> line is that long).
constexpr std::size_t max_bound = 32767;

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Words separated by blanks; '...' or "..." with a doubled quote inside,
// and a form letter before (C'..') or after ('..'C) the quotes.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        Token token;
        const bool prefixed = i + 1 < s.size() && is_quote(s[i + 1]) && form_of(s[i]) != StringForm::Plain;
        if (is_quote(s[i]) || prefixed) {
            token.quoted = true;
            if (prefixed) token.form = form_of(s[i++]);
            const char quote = s[i++];
            token.unterminated = true;
            while (i < s.size()) {
                if (s[i] == quote) {
                    if (i + 1 < s.size() && s[i + 1] == quote) {
                        token.text += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    token.unterminated = false;
                    break;
                }
                token.text += s[i++];
            }
            if (!prefixed && i < s.size() && s[i] != ' ' && (i + 1 == s.size() || s[i + 1] == ' ') &&
                form_of(s[i]) != StringForm::Plain)
                token.form = form_of(s[i++]);
        } else {
            while (i < s.size() && s[i] != ' ') token.text += s[i++];
        }
        token.upper = upper(token.text);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string kind_word(MatchKind kind) {
    switch (kind) {
        case MatchKind::Prefix:
            return "PREFIX";
        case MatchKind::Suffix:
            return "SUFFIX";
        case MatchKind::Word:
            return "WORD";
        case MatchKind::Chars:
            break;
    }
    return "CHARS";
}

std::string described(const SearchCommand& c) { return kind_word(c.pattern.kind()) + " " + quoted(c.pattern.string()); }

std::optional<bool> on_off(const std::vector<Token>& args) {
    if (args.empty() || args[0].upper == "ON") return true;
    if (args[0].upper == "OFF") return false;
    return std::nullopt;
}

}  // namespace

std::optional<Slot> Session::label_line(const std::string& name) const {
    const std::string label = upper(name.substr(name[0] == '.' ? 1 : 0));
    const bool first = label == "ZFIRST" || label == "ZF", last = label == "ZLAST" || label == "ZL";
    if (first || last) {
        for (std::size_t k = 0; k < buffer_.size(); ++k) {
            const std::size_t i = first ? k : buffer_.size() - 1 - k;
            if (buffer_[i].is_data()) return static_cast<Slot>(i);
        }
        return std::nullopt;
    }
    for (std::size_t i = 0; i < buffer_.size(); ++i)
        if (buffer_[i].label_name() == label) return static_cast<Slot>(i);
    return std::nullopt;
}

bool Session::range_from_words(const std::vector<Token>& words, std::size_t from, Slot& first, Slot& last) {
    std::vector<std::string> labels;
    for (std::size_t i = from; i < words.size(); ++i)
        if (!words[i].quoted && words[i].text.size() > 1 && words[i].text[0] == '.') labels.push_back(words[i].upper);
    first = 0;
    last = -1;
    if (labels.empty()) return true;
    if (labels.size() != 2) {
        error("Incomplete range", "A range is two labels: .A .B");
        return false;
    }
    const auto a = label_line(labels[0]), b = label_line(labels[1]);
    if (!a || !b) {
        error("Label not found", "No line has the label " + (a ? labels[1] : labels[0]));
        return false;
    }
    first = std::min(*a, *b);
    last = std::max(*a, *b);
    return true;
}

bool Session::parse_search(const std::vector<Token>& words, bool is_change, SearchCommand& out) {
    std::vector<SearchString> strings;
    std::vector<std::size_t> numbers;
    MatchKind kind = MatchKind::Chars;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const Token& w = words[i];
        const std::string& u = w.upper;
        if (w.unterminated) {
            // What is typed past the end of the command line is not kept, so
            // a string with no closing quote is refused rather than looked
            // for, or put in, cut short.
            error("Incomplete string", "Put a closing quote at the end of the string");
            return false;
        }
        if (w.quoted)
            strings.push_back({w.text, w.form});
        else if (u == "NEXT")
            out.direction = SearchCommand::Direction::Next;
        else if (u == "PREV")
            out.direction = SearchCommand::Direction::Prev;
        else if (u == "FIRST")
            out.direction = SearchCommand::Direction::First;
        else if (u == "LAST")
            out.direction = SearchCommand::Direction::Last;
        else if (u == "ALL")
            out.direction = SearchCommand::Direction::All;
        else if (u == "CHARS")
            kind = MatchKind::Chars;
        else if (u == "PRE" || u == "PREFIX")
            kind = MatchKind::Prefix;
        else if (u == "SUF" || u == "SUFFIX")
            kind = MatchKind::Suffix;
        else if (u == "WORD")
            kind = MatchKind::Word;
        else if (u == "X")
            out.filter = SearchCommand::Filter::Excluded;
        else if (u == "NX")
            out.filter = SearchCommand::Filter::NotExcluded;
        else if (all_digits(u) && !strings.empty())
            numbers.push_back(std::stoul(u));
        else if (u.size() > 1 && u[0] == '.')
            continue;  // a label of the range
        else if (u == "*" && strings.empty() && last_find_)
            strings.push_back(last_find_->pattern.string());
        else
            strings.push_back({w.text, StringForm::Plain});
    }
    if (!range_from_words(words, 1, out.range_first, out.range_last)) return false;
    if (strings.empty()) {
        error("Enter a string", "Give the string to look for, in quotes when it has blanks");
        return false;
    }
    if (strings.size() > (is_change ? 2u : 1u) || numbers.size() > 2) {
        error("Invalid command", "Too many strings or columns");
        return false;
    }
    if (is_change && strings.size() < 2) {
        error("Enter a change string", "CHANGE needs the string to look for and the string to put in its place");
        return false;
    }
    std::string problem;
    if (!decode_string(strings[0], problem)) {
        error("Invalid string", problem);
        return false;
    }
    if (is_change) {
        SearchString to = strings[1];
        if (to.form == StringForm::Hex && !to.bytes.empty() && !decode_string(to, problem)) {
            error("Invalid string", problem);
            return false;
        }
        if (to.form == StringForm::Picture && to.bytes.size() != strings[0].bytes.size()) {
            error("Picture lengths differ", "A picture to-string has as many characters as the string it replaces");
            return false;
        }
        if (to.form == StringForm::Plain && profile_.caps) to.bytes = upper(to.bytes);
        out.to = to;
    }
    if (!numbers.empty()) {
        if (numbers[0] == 0 || (numbers.size() == 2 && numbers[1] < numbers[0])) {
            error("Invalid columns", "Columns count from 1, the first no greater than the last");
            return false;
        }
        out.first_column = numbers[0];
        if (numbers.size() == 2) out.last_column = numbers[1];
    }
    out.pattern = Pattern(strings[0], kind);
    out.has_string = true;
    return true;
}

bool Session::in_range(const SearchCommand& command, std::size_t line) const {
    const Line& l = buffer_[line];
    if (!l.is_data()) return false;
    if (static_cast<Slot>(line) < command.range_first) return false;
    if (command.range_last >= 0 && static_cast<Slot>(line) > command.range_last) return false;
    if (command.filter == SearchCommand::Filter::Excluded && !l.excluded) return false;
    if (command.filter == SearchCommand::Filter::NotExcluded && l.excluded) return false;
    return true;
}

std::pair<std::size_t, std::size_t> Session::search_columns(const SearchCommand& command) const {
    if (command.first_column && !command.last_column)
        return {*command.first_column - 1, *command.first_column - 1 + command.pattern.length()};
    const std::size_t low = command.first_column ? *command.first_column - 1 : profile_.left_bound - 1;
    const std::size_t high = command.last_column    ? *command.last_column
                             : profile_.right_bound ? profile_.right_bound
                                                    : std::string::npos;
    return {low, high};
}

std::optional<std::pair<std::size_t, std::size_t>> Session::locate(const SearchCommand& command, bool repeat,
                                                                   bool& elsewhere) {
    using Direction = SearchCommand::Direction;
    const auto [low, high] = search_columns(command);
    const bool backward = command.direction == Direction::Prev || command.direction == Direction::Last;
    const std::size_t size = buffer_.size();
    elsewhere = false;
    if (size == 0) return std::nullopt;
    // Where the search starts: the cursor in the text, else the first line shown.
    std::size_t line = static_cast<std::size_t>(std::max<Slot>(top_, 0));
    std::size_t column = 0;
    bool inclusive = true;
    const Field field = field_at(cursor_, layout());
    if (field.kind == FieldKind::Text && buffer_[static_cast<std::size_t>(field.data.slot)].is_data()) {
        line = static_cast<std::size_t>(field.data.slot);
        column = field.offset;
        inclusive = false;
    }
    // Backward from the command line: what stands above the first line shown.
    if (backward && inclusive) line = std::min(line, size - 1), column = 0, inclusive = false;
    if (command.direction == Direction::First || (repeat && wrap_next_ && !backward))
        line = 0, column = 0, inclusive = true;
    if (command.direction == Direction::Last || (repeat && wrap_next_ && backward))
        line = size - 1, column = std::string::npos, inclusive = true;
    wrap_next_ = false;
    if (line >= size) line = size - 1, column = std::string::npos, inclusive = true;

    const auto search = [&](std::size_t from_line, std::size_t from_column,
                            bool from_inclusive) -> std::optional<std::pair<std::size_t, std::size_t>> {
        if (!backward) {
            for (std::size_t i = from_line; i < size; ++i) {
                if (!in_range(command, i)) continue;
                std::size_t from = 0;
                if (i == from_line) from = from_inclusive ? from_column : from_column + 1;
                if (auto at = command.pattern.find(buffer_[i].text, low, high, from, false)) return std::pair{i, *at};
            }
        } else {
            for (std::size_t i = from_line + 1; i-- > 0;) {
                if (!in_range(command, i)) continue;
                std::size_t from = std::string::npos;
                if (i == from_line && from_column != std::string::npos) {
                    if (!from_inclusive && from_column == 0) continue;
                    from = from_inclusive ? from_column : from_column - 1;
                }
                if (auto at = command.pattern.find(buffer_[i].text, low, high, from, true)) return std::pair{i, *at};
            }
        }
        return std::nullopt;
    };
    auto found = search(line, column, inclusive);
    if (!found && (command.direction == Direction::Next || command.direction == Direction::Prev))
        elsewhere = backward ? search(size - 1, std::string::npos, true).has_value() : search(0, 0, true).has_value();
    return found;
}

void Session::find(const SearchCommand& command, bool exclude_found, bool repeat) {
    using Direction = SearchCommand::Direction;
    const auto [low, high] = search_columns(command);
    if (command.direction == Direction::All) {
        std::size_t count = 0, lines = 0;
        std::optional<std::pair<std::size_t, std::size_t>> first;
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            if (!in_range(command, i)) continue;
            const std::string& text = buffer_[i].text;
            std::size_t from = low, here = 0;
            while (auto at = command.pattern.find(text, low, high, from, false)) {
                ++here;
                if (!first) first = std::pair{i, *at};
                from = *at + std::max<std::size_t>(command.pattern.length(), 1);
            }
            if (here) {
                count += here;
                ++lines;
                buffer_.state(i).excluded = exclude_found;
            }
        }
        if (!first)
            return error("NO " + described(command) + " FOUND", "The string was not found in the lines searched");
        if (exclude_found)
            return set_message(
                std::to_string(lines) + " LINES EXCLUDED",
                described(command) + " found " + std::to_string(count) + " times; its lines are excluded");
        show_line(first->first, first->second, command.pattern.length());
        return set_message(
            std::to_string(count) + " " + described(command),
            described(command) + " found " + std::to_string(count) + " times on " + std::to_string(lines) + " lines");
    }
    bool elsewhere = false;
    const auto found = locate(command, repeat, elsewhere);
    if (!found) {
        if (elsewhere) {
            wrap_next_ = true;
            const bool backward = command.direction == Direction::Prev;
            return set_message(
                backward ? "*Top of data reached*" : "*Bottom of data reached*",
                described(command) + " not found. Press RFIND (F5) to go on from the " + (backward ? "bottom" : "top"));
        }
        return error("NO " + described(command) + " FOUND", "The string was not found in the lines searched");
    }
    buffer_.state(found->first).excluded = exclude_found;
    if (exclude_found) {
        if (auto at = screen_position_of(found->first, found->second)) cursor_ = *at;
        return set_message("1 LINE EXCLUDED", described(command) + " found on line " +
                                                  std::to_string(ordinal_of(static_cast<Slot>(found->first))));
    }
    show_line(found->first, found->second, command.pattern.length());
    set_message(described(command) + " FOUND", "Search for " + described(command) + " was successful on line " +
                                                   std::to_string(ordinal_of(static_cast<Slot>(found->first))));
}

bool Session::change_at(std::string& text, std::size_t at, std::size_t length, const std::string& to,
                        std::size_t right_limit) const {
    // In place: a CHANGE ALL over a large file makes no copies of its lines.
    if (!right_limit || text.size() <= right_limit) {
        const std::size_t size = text.size() - length + to.size();
        if (right_limit && size > right_limit) {
            // Growing past the right bound is allowed over blanks only.
            std::string changed = text;
            changed.replace(at, length, to);
            if (changed.find_first_not_of(' ', right_limit) != std::string::npos) return false;
            changed.resize(right_limit);
            text = std::move(changed);
            return true;
        }
        text.replace(at, length, to);
        return true;
    }
    // Columns past the right bound stay where they are: the area inside the
    // bounds takes up the difference in blanks before the bound.
    if (at + length > right_limit) return false;
    if (to.size() <= length) {
        text.replace(at, length, to);
        text.insert(right_limit - (length - to.size()), length - to.size(), ' ');
        return true;
    }
    const std::size_t extra = to.size() - length;
    if (right_limit < at + length + extra) return false;
    for (std::size_t i = right_limit - extra; i < right_limit; ++i)
        if (text[i] != ' ') return false;
    text.erase(right_limit - extra, extra);
    text.replace(at, length, to);
    return true;
}

void Session::change(const SearchCommand& command, bool repeat) {
    using Direction = SearchCommand::Direction;
    if (browse_) return error("BROWSE", "The file is opened for browsing; it cannot be changed");
    const auto [low, high] = search_columns(command);
    const std::size_t bound = profile_.right_bound;
    if (command.direction == Direction::All) {
        std::size_t changed = 0, failed = 0;
        std::optional<std::pair<std::size_t, std::size_t>> first;
        // Each line is changed where it stands, through one scratch copy:
        // neighbouring lines make one undo record and one journal record.
        std::string text;
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
            // Most lines of a large file hold no match: look before copying.
            std::optional<std::size_t> at;
            if (in_range(command, i)) at = command.pattern.find(buffer_[i].text, low, high, low, false);
            if (!at) continue;
            text.assign(buffer_[i].text);
            std::size_t here = 0;
            while (at) {
                const std::string to =
                    replacement_for(*command.to, std::string_view(text).substr(*at, command.pattern.length()));
                std::size_t from;
                if (change_at(text, *at, command.pattern.length(), to, bound)) {
                    ++here;
                    if (!first) first = std::pair{i, *at};
                    from = *at + to.size();
                } else {
                    ++failed;
                    from = *at + 1;
                }
                at = from <= text.size() ? command.pattern.find(text, low, high, from, false) : std::nullopt;
            }
            if (!here) continue;
            changed += here;
            buffer_.change_line(i, text);
            buffer_.state(i).excluded = false;  // a changed line is shown
        }
        if (!changed && !failed)
            return error("NO " + described(command) + " FOUND", "The string was not found in the lines searched");
        if (first) show_line(first->first, first->second, command.to->bytes.size());
        const std::string brief = std::to_string(changed) + " " + described(command) + " CHANGED";
        if (failed)
            return error(brief + ", " + std::to_string(failed) + " ERRORS",
                         std::to_string(failed) + " could not be changed: no room inside the bounds");
        return set_message(brief, described(command) + " changed " + std::to_string(changed) + " times");
    }
    // One change: at the cursor when it stands on a match, else at the next one found.
    std::optional<std::pair<std::size_t, std::size_t>> target;
    const Field field = field_at(cursor_, layout());
    if (repeat && field.kind == FieldKind::Text) {
        const auto i = static_cast<std::size_t>(field.data.slot);
        if (in_range(command, i) && command.pattern.matches_at(buffer_[i].text, field.offset, low, high))
            target = std::pair{i, field.offset};
    }
    bool elsewhere = false;
    if (!target) target = locate(command, repeat, elsewhere);
    if (!target) {
        if (elsewhere) {
            wrap_next_ = true;
            return set_message(
                command.direction == Direction::Prev ? "*Top of data reached*" : "*Bottom of data reached*",
                described(command) + " not found. Press RCHANGE (F6) to go on");
        }
        return error("NO " + described(command) + " FOUND", "The string was not found in the lines searched");
    }
    const auto [i, at] = *target;
    std::string text = buffer_[i].text;
    const std::string to = replacement_for(*command.to, std::string_view(text).substr(at, command.pattern.length()));
    if (!change_at(text, at, command.pattern.length(), to, bound)) {
        show_line(i, at, command.pattern.length());
        return error("NO ROOM", "The change does not fit inside the bounds");
    }
    buffer_.set_text(i, std::move(text));
    buffer_.state(i).excluded = false;
    show_line(i, at + to.size(), 1);
    set_message(described(command) + " CHANGED",
                described(command) + " changed on line " + std::to_string(ordinal_of(static_cast<Slot>(i))));
}

bool Session::take_source_commands(std::size_t& first, std::size_t& count, bool& move) {
    std::vector<std::pair<Slot, std::string>> found;
    for (const auto& [slot, text] : prefix_) {
        std::string name = upper(text);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        std::string letters, digits;
        for (char c : name) (std::isdigit(static_cast<unsigned char>(c)) ? digits : letters) += c;
        if (letters == "C" || letters == "M" || letters == "CC" || letters == "MM") found.push_back({slot, name});
    }
    if (found.empty() || found.front().first < 0) return false;
    const std::string& head = found.front().second;
    move = head.find('M') != std::string::npos;
    first = static_cast<std::size_t>(found.front().first);
    if (found.size() >= 2) {
        count = static_cast<std::size_t>(found[1].first) + extent(found[1].first) - first;
    } else {
        std::string digits;
        for (char c : head)
            if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        count = digits.empty() ? extent(found.front().first) : std::stoul(digits);
    }
    for (const auto& f : found) prefix_.erase(f.first);
    count = std::min(count, buffer_.size() - first);
    return true;
}

std::optional<Slot> Session::take_destination(bool& before) {
    for (auto it = prefix_.begin(); it != prefix_.end(); ++it) {
        std::string name = upper(it->second);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        if (name == "A" || name == "B") {
            before = name == "B";
            const Slot slot = it->first;
            prefix_.erase(it);
            return slot;
        }
    }
    return std::nullopt;
}

void Session::copy_from_file(const std::string& name, const std::vector<Token>& words) {
    if (browse_) return error("BROWSE", "The file is opened for browsing; it cannot be changed");
    std::string failure;
    auto file = load_file(name, failure);
    if (!file) return error("COPY FAILED", failure);
    if (file->is_new) return error("File not found", name + " does not exist");
    std::optional<std::size_t> at;
    for (std::size_t i = 2; i + 1 < words.size(); ++i)
        if (words[i].upper == "AFTER" || words[i].upper == "BEFORE") {
            const auto slot = label_line(words[i + 1].upper);
            if (!slot) return error("Label not found", "No line has the label " + words[i + 1].upper);
            at = static_cast<std::size_t>(*slot) + (words[i].upper == "AFTER" ? extent(*slot) : 0);
        }
    bool before = false;
    if (!at) {
        if (const auto slot = take_destination(before))
            at = *slot < 0 ? 0 : static_cast<std::size_t>(*slot) + (before ? 0 : extent(*slot));
    }
    if (!at && buffer_.size() == 0) at = 0;
    if (!at) return error("Destination needed", "Mark where the lines go with an A or B line command, or AFTER .label");
    const std::size_t count = file->lines.size();
    for (Line& line : file->lines)
        if (line.end == LineEnd::None) line.end = new_line_end();
    buffer_.insert(*at, std::move(file->lines));
    set_message(std::to_string(count) + " LINES COPIED", std::to_string(count) + " lines copied from " + name);
}

void Session::write_to_file(const std::string& name, bool replace, const std::vector<Token>& words) {
    std::size_t first = 0, count = 0;
    bool move = false;
    Slot a = 0, b = -1;
    if (!range_from_words(words, 2, a, b)) return;
    if (b >= 0) {
        first = static_cast<std::size_t>(a);
        count = static_cast<std::size_t>(b - a + 1);
    } else if (!take_source_commands(first, count, move)) {
        return error("Lines needed", "Mark the lines with C, CC, M or MM line commands, or give a range .A .B");
    }
    const std::filesystem::path path(name);
    const FileStamp existing = stamp_of(path);
    if (existing.exists && !replace) return error("File exists", name + " exists: REPLACE writes over it");
    std::vector<Line> lines(buffer_.lines().begin() + static_cast<std::ptrdiff_t>(first),
                            buffer_.lines().begin() + static_cast<std::ptrdiff_t>(first + count));
    if (!lines.empty() && lines.back().end == LineEnd::None) lines.back().end = new_line_end();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string failure =
        write_atomically(path, join_lines(lines, file_.default_end), existing.exists ? existing.mode : (0666 & ~mask));
    if (!failure.empty()) return error(replace ? "REPLACE FAILED" : "CREATE FAILED", failure);
    if (move && !browse_) buffer_.erase(first, count);
    set_message(replace ? "MEMBER REPLACED" : "MEMBER CREATED", std::to_string(count) + " lines written to " + name);
}

void Session::sort_lines(const std::vector<Token>& words) {
    if (browse_) return error("BROWSE", "The file is opened for browsing; it cannot be changed");
    bool descending = false;
    std::vector<std::size_t> columns;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& u = words[i].upper;
        if (u == "A")
            descending = false;
        else if (u == "D")
            descending = true;
        else if (all_digits(u) && std::stoul(u) > 0)
            columns.push_back(std::stoul(u));
        else if (u.size() > 1 && u[0] == '.')
            continue;
        else
            return error("Invalid command", "SORT takes A or D, up to two columns and a range .A .B");
    }
    if (columns.size() > 2 || (columns.size() == 2 && columns[1] < columns[0]))
        return error("Invalid columns", "SORT takes a first and a last column");
    Slot a = 0, b = -1;
    if (!range_from_words(words, 1, a, b)) return;
    const std::size_t first = static_cast<std::size_t>(a);
    const std::size_t last = b < 0 ? buffer_.size() : static_cast<std::size_t>(b) + 1;
    const std::size_t low = columns.empty() ? profile_.left_bound - 1 : columns[0] - 1;
    const std::size_t high = columns.size() == 2    ? columns[1]
                             : columns.size() == 1  ? std::string::npos
                             : profile_.right_bound ? profile_.right_bound
                                                    : std::string::npos;
    std::vector<Line> lines(buffer_.lines().begin() + static_cast<std::ptrdiff_t>(first),
                            buffer_.lines().begin() + static_cast<std::ptrdiff_t>(last));
    std::vector<Line> data;
    for (const Line& line : lines)
        if (line.is_data()) data.push_back(line);
    const auto key = [&](const Line& l) {
        return low < l.text.size()
                   ? std::string_view(l.text).substr(low, high == std::string::npos ? std::string::npos : high - low)
                   : std::string_view();
    };
    std::stable_sort(data.begin(), data.end(),
                     [&](const Line& x, const Line& y) { return descending ? key(y) < key(x) : key(x) < key(y); });
    // The sorted lines take the places of data lines; notes stay put. The
    // last line keeps the file's missing end where it had one.
    const LineEnd last_end = !data.empty() && last == buffer_.size() ? buffer_[last - 1].end : LineEnd::Lf;
    std::size_t next = 0;
    for (Line& line : lines)
        if (line.is_data()) {
            line = data[next++];
            if (line.end == LineEnd::None) line.end = new_line_end();
        }
    if (last == buffer_.size() && !lines.empty() && lines.back().is_data() && last_end == LineEnd::None)
        lines.back().end = LineEnd::None;
    buffer_.replace(first, last - first, std::move(lines));
    set_message("SORT COMPLETE", std::to_string(data.size()) + " lines sorted");
}

void Session::show_profile() {
    std::vector<Line> notes;
    for (const std::string& text : profile_.describe()) notes.push_back(note_line(LineKind::Profile, text));
    // At the top of the rows shown, and shown there: the insert alone would
    // move the rows shown down past them.
    const Slot top = top_;
    buffer_.insert(static_cast<std::size_t>(std::max<Slot>(top, 0)), std::move(notes));
    top_ = top;
}

std::string Session::with_number(std::string text, std::size_t n) const {
    if (profile_.number_std) {
        const std::string digits = std::to_string(100000000 + n % 100000000).substr(1);
        if (text.size() < 72) text.resize(72, ' ');
        text.replace(72, std::min<std::size_t>(8, text.size() - 72), digits);
    }
    if (profile_.number_cobol) {
        const std::string digits = std::to_string(1000000 + n % 1000000).substr(1);
        if (text.size() < 6) text.resize(6, ' ');
        text.replace(0, 6, digits);
    }
    return text;
}

void Session::clear_numbers(std::vector<Line>& lines) const {
    if (!profile_.number_on()) return;
    for (Line& line : lines) {
        if (!line.is_data()) continue;
        std::string& t = line.text;
        if (profile_.number_cobol && t.size() >= 6) t.replace(0, 6, 6, ' ');
        if (profile_.number_std && t.size() > 72)
            t.replace(72, std::min<std::size_t>(8, t.size() - 72), std::min<std::size_t>(8, t.size() - 72), ' ');
    }
}

std::optional<std::size_t> Session::number_of(const std::string& text) const {
    const std::size_t at = profile_.number_cobol ? 0 : 72, width = profile_.number_cobol ? 6 : 8;
    if (text.size() < at + width) return std::nullopt;
    std::size_t n = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    return n;
}

void Session::renumber() {
    if (!profile_.number_on()) profile_.number_std = true;
    std::size_t n = 0;
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        if (!buffer_[i].is_data()) continue;
        n += 100;
        std::string text = with_number(buffer_[i].text, n);
        if (text != buffer_[i].text) buffer_.set_text(i, std::move(text));
    }
}

void Session::number_new_lines() {
    // Lines without a number (inserted, copied in) get numbers between their
    // neighbours'; where there is no room between them the file is renumbered.
    std::vector<std::size_t> missing;
    std::vector<std::pair<std::size_t, std::size_t>> numbers;  // line, number
    std::size_t previous = 0;
    const std::size_t largest = profile_.number_cobol ? 999999 : 99999999;
    const auto fill = [&](std::size_t next) {
        if (missing.empty()) return true;
        const std::size_t room = next > previous ? next - previous - 1 : 0;
        if (room < missing.size()) return false;
        const std::size_t step = std::min<std::size_t>(100, (next - previous) / (missing.size() + 1));
        for (std::size_t k = 0; k < missing.size(); ++k) numbers.push_back({missing[k], previous + step * (k + 1)});
        missing.clear();
        return true;
    };
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        if (!buffer_[i].is_data()) continue;
        const auto n = number_of(buffer_[i].text);
        if (!n) {
            missing.push_back(i);
            continue;
        }
        if (*n <= previous) {
            // Numbers already out of order are the file's own: left as they are.
            missing.clear();
        } else if (!fill(*n)) {
            return renumber();
        }
        previous = *n;
    }
    if (!fill(std::min(largest + 1, previous + 100 * (missing.size() + 1)))) return renumber();
    for (const auto& [line, n] : numbers) buffer_.set_text(line, with_number(buffer_[line].text, n));
}

void Session::unnumber() {
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        if (!buffer_[i].is_data()) continue;
        std::string text = buffer_[i].text;
        if (profile_.number_std && text.size() > 72) {
            text.replace(72, std::min<std::size_t>(8, text.size() - 72), std::min<std::size_t>(8, text.size() - 72),
                         ' ');
            const auto last = text.find_last_not_of(' ');
            if (text.size() <= 80) text.resize(std::max<std::size_t>(72, last == std::string::npos ? 0 : last + 1));
            if (text.size() <= 80 && text.size() == 72) {
                const auto end = text.find_last_not_of(' ');
                text.resize(end == std::string::npos ? 0 : std::min<std::size_t>(72, end + 1));
            }
        }
        if (profile_.number_cobol && !text.empty())
            text.replace(0, std::min<std::size_t>(6, text.size()), std::min<std::size_t>(6, text.size()), ' ');
        if (text != buffer_[i].text) buffer_.set_text(i, std::move(text));
    }
    profile_.number_std = profile_.number_cobol = false;
}

void Session::set_number_mode(const std::vector<Token>& words) {
    bool on = true, std_field = false, cobol_field = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& u = words[i].upper;
        if (u == "ON")
            on = true;
        else if (u == "OFF")
            on = false;
        else if (u == "STD")
            std_field = true;
        else if (u == "COBOL")
            cobol_field = true;
        else
            return error("Invalid command", "NUMBER takes ON, OFF, STD and COBOL");
    }
    if (!on) {
        profile_.number_std = profile_.number_cobol = false;
        return set_message("NUMBER OFF");
    }
    profile_.number_std = std_field || (!cobol_field);
    profile_.number_cobol = cobol_field;
    if (browse_) return;
    renumber();
    set_message("NUMBER ON", "Sequence numbers set in steps of 100");
}

void Session::run_primary(const std::string& command) {
    const std::vector<Token> words = tokenize(command);
    if (words.empty()) return;
    const std::string& name = words[0].upper;
    const auto arg = [&](std::size_t i) { return i < words.size() ? words[i].upper : std::string(); };
    const auto changes_data = [&] {
        if (browse_) error("BROWSE", "The file is opened for browsing; it cannot be changed");
        return !browse_;
    };
    const auto toggle = [&](bool& setting, std::string_view label) {
        const auto value = on_off({words.begin() + 1, words.end()});
        if (!value) return error("Invalid command", std::string(label) + " takes ON or OFF");
        setting = *value;
        set_message(std::string(label) + (setting ? " ON" : " OFF"));
    };

    if (name == "F" || name == "FIND") {
        SearchCommand c;
        if (!parse_search(words, false, c)) return;
        last_find_ = c;
        wrap_next_ = false;
        return find(c);
    }
    if (name == "RFIND" || name == "RF") {
        if (!last_find_) return error("No string to find", "Give a FIND command first");
        SearchCommand c = *last_find_;
        if (c.direction == SearchCommand::Direction::All || c.direction == SearchCommand::Direction::First)
            c.direction = SearchCommand::Direction::Next;
        if (c.direction == SearchCommand::Direction::Last) c.direction = SearchCommand::Direction::Prev;
        return find(c, false, true);
    }
    if (name == "C" || name == "CHG" || name == "CHANGE") {
        SearchCommand c;
        if (!parse_search(words, true, c)) return;
        last_change_ = c;
        last_find_ = c;
        last_find_->to.reset();
        wrap_next_ = false;
        return change(c);
    }
    if (name == "RCHANGE" || name == "RC") {
        if (!last_change_) return error("No change to repeat", "Give a CHANGE command first");
        SearchCommand c = *last_change_;
        if (c.direction != SearchCommand::Direction::Prev) c.direction = SearchCommand::Direction::Next;
        return change(c, true);
    }
    if (name == "X" || name == "EX" || name == "EXCLUDE") {
        const bool strings = std::any_of(words.begin() + 1, words.end(), [](const Token& w) {
            return w.quoted || (w.upper != "ALL" && w.upper != "X" && w.upper != "NX" &&
                                !(w.upper.size() > 1 && w.upper[0] == '.'));
        });
        if (!strings && arg(1) == "ALL") {
            Slot a = 0, b = -1;
            if (!range_from_words(words, 1, a, b)) return;
            std::size_t n = 0;
            for (std::size_t i = static_cast<std::size_t>(a);
                 i < buffer_.size() && (b < 0 || static_cast<Slot>(i) <= b); ++i)
                if (buffer_[i].is_data()) buffer_.state(i).excluded = true, ++n;
            return set_message(std::to_string(n) + " LINES EXCLUDED");
        }
        SearchCommand c;
        if (!parse_search(words, false, c)) return;
        if (c.filter == SearchCommand::Filter::Any) c.filter = SearchCommand::Filter::NotExcluded;
        return find(c, true);
    }
    if (name == "RES" || name == "RESET") {
        const std::string what = arg(1);
        const bool all = what == "ALL";
        if (!what.empty() && !all && what != "X" && what != "EXCLUDED" && what != "LABEL" && what != "COMMAND" &&
            what != "SPECIAL" && what != "ERROR")
            return error("Invalid command", "RESET takes ALL, X, LABEL, COMMAND, SPECIAL or ERROR");
        if (what.empty() || all || what == "X" || what == "EXCLUDED")
            for (std::size_t i = 0; i < buffer_.size(); ++i) buffer_.state(i).excluded = false;
        if (all || what == "LABEL")
            for (std::size_t i = 0; i < buffer_.size(); ++i) buffer_.state(i).set_label({});
        if (what.empty() || all || what == "COMMAND") prefix_.clear();
        if (what.empty() || all || what == "SPECIAL" || what == "ERROR")
            for (std::size_t i = buffer_.size(); i-- > 0;)
                if (!buffer_[i].is_data() && (what != "ERROR" || buffer_[i].kind == LineKind::Error))
                    buffer_.erase(i, 1);
        return;
    }
    if (name == "DEL" || name == "DELETE") {
        if (!changes_data()) return;
        bool x = false, nx = false, all = false;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].upper == "X")
                x = true;
            else if (words[i].upper == "NX")
                nx = true;
            else if (words[i].upper == "ALL")
                all = true;
            else if (!(words[i].upper.size() > 1 && words[i].upper[0] == '.'))
                return error("Invalid command", "DELETE takes ALL X, ALL NX or a range .A .B");
        }
        Slot a = 0, b = -1;
        if (!range_from_words(words, 1, a, b)) return;
        if ((x || nx) != all || (x && nx) || (!all && b < 0))
            return error("Invalid command", "DELETE takes ALL X, ALL NX or a range .A .B");
        std::size_t n = 0;
        const std::size_t first = static_cast<std::size_t>(a);
        for (std::size_t i = (b < 0 ? buffer_.size() : static_cast<std::size_t>(b) + 1); i-- > first;) {
            const Line& l = buffer_[i];
            if (!l.is_data() || (x && !l.excluded) || (nx && l.excluded)) continue;
            buffer_.erase(i, 1);
            ++n;
        }
        return set_message(std::to_string(n) + " LINES DELETED");
    }
    if (name == "L" || name == "LOC" || name == "LOCATE") {
        const std::string where = arg(1);
        if (where.size() > 1 && where[0] == '.') {
            const auto slot = label_line(where);
            if (!slot) return error("Label not found", "No line has the label " + where);
            top_ = *slot;
            return;
        }
        if (!all_digits(where)) return error("Invalid command", "LOCATE takes a line number or a label");
        const std::size_t n = std::stoul(where);
        std::size_t seen = 0;
        for (std::size_t i = 0; i < buffer_.size(); ++i)
            if (buffer_[i].is_data() && ++seen >= n) {
                top_ = static_cast<Slot>(i);
                return;
            }
        top_ = last_page_top();
        return;
    }
    if (name == "UP" || name == "DOWN") return scroll_vertical(name == "DOWN", arg(1));
    if (name == "LEFT" || name == "RIGHT") return scroll_horizontal(name == "RIGHT", arg(1));
    if (name == "TOP") return void(top_ = -1);
    if (name == "BOT" || name == "BOTTOM") return void(top_ = last_page_top());
    if (name == "SORT") return sort_lines(words);
    if (name == "UNDO" || name == "REDO") {
        std::size_t at = 0;
        const bool done = name == "UNDO" ? buffer_.undo(&at) : buffer_.redo(&at);
        if (!done) return error(name == "UNDO" ? "No more to undo" : "No more to redo");
        changed_ = false;  // what UNDO brings back is not numbered anew
        if (!screen_position_of(at, left_))
            top_ = std::min<Slot>(static_cast<Slot>(at), static_cast<Slot>(buffer_.size()));
        return set_message(name == "UNDO" ? "CHANGE UNDONE" : "CHANGE REDONE");
    }
    if (name == "SAVE") return void(save(false));
    if (name == "END") {
        if (browse_ || !buffer_.data_changed())
            return finish(EditEnd::NotChanged, browse_ ? "BROWSE ENDED" : "MEMBER NOT CHANGED");
        if (save(true)) finish(EditEnd::Saved, "MEMBER SAVED");
        return;
    }
    if (name == "CAN" || name == "CANCEL") return finish(EditEnd::Cancelled, "EDIT CANCELLED");
    if (name == "CAPS") return toggle(profile_.caps, "CAPS");
    if (name == "NULLS") return toggle(profile_.nulls, "NULLS");
    if (name == "HEX") return toggle(profile_.hex, "HEX");
    if (name == "TABS") return toggle(profile_.tabs, "TABS");
    if (name == "REC" || name == "RECOVERY") {
        toggle(profile_.recovery, "RECOVERY");
        if (!profile_.recovery && journal_) journal_->discard(), journal_.reset();
        if (profile_.recovery && !journal_ && !browse_) start_journal();
        return;
    }
    if (name == "NUM" || name == "NUMBER") return set_number_mode(words);
    if (name == "RENUM") {
        if (!changes_data()) return;
        renumber();
        return set_message("RENUMBERED", "Sequence numbers set in steps of 100");
    }
    if (name == "UNNUM") {
        if (!changes_data()) return;
        if (!profile_.number_on()) profile_.number_std = true;
        unnumber();
        return set_message("UNNUMBERED", "Sequence numbers blanked; NUMBER is OFF");
    }
    if (name == "BOUNDS" || name == "BNDS" || name == "BND") {
        if (words.size() == 1) {
            profile_.set_default_bounds();
        } else if (words.size() == 3 && all_digits(arg(1)) && (all_digits(arg(2)) || arg(2) == "MAX") &&
                   std::stoul(arg(1)) > 0) {
            const std::size_t low = std::stoul(arg(1)), high = arg(2) == "MAX" ? 0 : std::stoul(arg(2));
            if ((high && high < low) || low > max_bound || high > max_bound)
                return error("Invalid bounds", "Bounds are columns 1 to " + std::to_string(max_bound) +
                                                   ", the left no greater than the right");
            profile_.left_bound = low;
            profile_.right_bound = high;
        } else {
            return error("Invalid command", "BOUNDS takes a left and a right column");
        }
        for (std::size_t i = 0; i < buffer_.size(); ++i)
            if (buffer_[i].kind == LineKind::Bounds) buffer_.replace(i, 1, {note_for(LineKind::Bounds)});
        return set_message("BOUNDS " + std::to_string(profile_.left_bound) + " " +
                           (profile_.right_bound ? std::to_string(profile_.right_bound) : std::string("MAX")));
    }
    if (name == "PROF" || name == "PROFILE") return show_profile();
    if (name == "COPY") {
        if (words.size() < 2) return error("Enter a file name", "COPY names the file to copy in");
        return copy_from_file(words[1].text, words);
    }
    if (name == "CRE" || name == "CREATE" || name == "REPL" || name == "REP" || name == "REPLACE") {
        if (words.size() < 2) return error("Enter a file name", name + " names the file to write");
        return write_to_file(words[1].text, name.rfind("REP", 0) == 0, words);
    }
    error("Invalid command", "'" + words[0].text + "' is not an editor command");
}

}  // namespace txdesk::editor
