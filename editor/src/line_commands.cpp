// The line commands typed in the prefix area, all applied on one Enter.
#include <algorithm>
#include <cctype>

#include "session.h"

namespace txdesk::editor {

namespace {

struct LineCommand {
    std::string name;
    std::size_t count = 1;
    bool counted = false;
    Slot slot = 0;
};

const std::vector<std::string_view> single_names = {"I",  "D",  "R",    "C",    "M",      "A",    "B",   "O",  "X",
                                                    "S",  "F",  "L",    "(",    ")",      "<",    ">",   "LC", "UC",
                                                    "TS", "TF", "COLS", "BNDS", "BOUNDS", "TABS", "MASK"};
const std::vector<std::string_view> block_names = {"DD", "RR", "CC", "MM", "OO",  "XX",
                                                   "((", "))", "<<", ">>", "LCC", "UCC"};

bool is_block(const std::string& name) {
    return std::find(block_names.begin(), block_names.end(), name) != block_names.end();
}

// "D5", "5D", "((3", ".A": the name and its count; false for none of these.
bool parse(std::string text, LineCommand& out) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    if (text.empty()) return false;
    if (text[0] == '.') {
        out.name = text;
        return text.size() > 1 &&
               std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    }
    std::string digits, name;
    std::size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i++];
    while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) name += text[i++];
    if (digits.empty())
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i++];
    if (i != text.size() || name.empty()) return false;
    out.name = name;
    out.counted = !digits.empty();
    out.count = digits.empty() ? 1 : std::stoul(digits);
    return std::find(single_names.begin(), single_names.end(), name) != single_names.end() || is_block(name);
}

// One line command adds at most this many lines: RR99999 on a large block
// would otherwise take all the memory there is.
constexpr std::size_t max_added_lines = 10'000'000;
// A shift moves text at most this far: a block of long lines shifted right
// by 99999 would otherwise grow by that much a line.
constexpr std::size_t max_shift = 1000;

bool is_source(const std::string& n) { return n == "C" || n == "M" || n == "CC" || n == "MM"; }
bool is_destination(const std::string& n) { return n == "A" || n == "B" || n == "O" || n == "OO"; }

std::string case_of(std::string text, std::size_t low, std::size_t high, bool to_upper) {
    for (std::size_t i = low; i < std::min(high, text.size()); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(to_upper ? std::toupper(c) : std::tolower(c));
    }
    return text;
}

}  // namespace

bool Session::too_many_lines() {
    error("Too many lines", "A line command adds at most " + std::to_string(max_added_lines) + " lines");
    return false;
}

std::size_t Session::extent(Slot slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= buffer_.size()) return 0;
    std::size_t i = static_cast<std::size_t>(slot);
    if (!buffer_[i].excluded) return 1;
    std::size_t n = 0;
    while (i + n < buffer_.size() && buffer_[i + n].excluded) ++n;
    return n;
}

std::vector<Line> Session::lines_for_insert(std::size_t count) const {
    Line line = data_line(profile_.mask, new_line_end());
    line.kind = LineKind::Inserted;
    return std::vector<Line>(count, line);
}

void Session::cursor_to_new_line(std::size_t line) {
    const std::string& above = line > 0 ? buffer_[line - 1].text : std::string();
    const auto found = above.find_first_not_of(' ');
    const std::size_t indent = found == std::string::npos ? 0 : found;
    show_line(line, indent, 1);
    if (auto at = screen_position_of(line, std::max(left_, indent))) cursor_ = *at;
    cursor_moved_ = true;
}

Line Session::note_for(LineKind kind) const {
    switch (kind) {
        case LineKind::Bounds: {
            std::string text(std::max(profile_.left_bound, profile_.right_bound), ' ');
            text[profile_.left_bound - 1] = '<';
            if (profile_.right_bound) text[profile_.right_bound - 1] = '>';
            return note_line(kind, text);
        }
        case LineKind::Tabs:
            return note_line(kind, profile_.tab_marks);
        case LineKind::Mask:
            return note_line(kind, profile_.mask);
        default:
            return note_line(kind, {});
    }
}

void Session::shift_lines(std::size_t first, std::size_t count, const std::string& how, std::size_t by) {
    const bool left = how[0] == '(' || how[0] == '<';
    const bool data_shift = how[0] == '<' || how[0] == '>';
    const std::size_t low = profile_.left_bound - 1;
    by = std::min(by, max_shift);
    for (std::size_t i = first; i < first + count && i < buffer_.size(); ++i) {
        if (!buffer_[i].is_data()) continue;
        std::string text = buffer_[i].text;
        const bool bounded = profile_.right_bound && text.size() >= profile_.right_bound;
        const std::size_t high = bounded ? profile_.right_bound : text.size();
        if (low >= high) continue;
        std::string area = text.substr(low, high - low);
        std::size_t n = by;
        if (data_shift) {
            // A data shift moves the text only as far as blanks allow, losing nothing.
            const std::size_t blanks =
                left ? area.find_first_not_of(' ') : (bounded ? area.size() - 1 - area.find_last_not_of(' ') : by);
            n = std::min(n, blanks == std::string::npos ? area.size() : blanks);
        }
        if (left) {
            area.erase(0, std::min(n, area.size()));
            if (bounded) area.append(high - low - area.size(), ' ');
        } else {
            area.insert(0, n, ' ');
            if (bounded) area.resize(high - low);
        }
        text.replace(low, high - low, area);
        buffer_.set_text(i, std::move(text));
    }
}

void Session::split_line(std::size_t line) {
    const Field field = field_at(cursor_, layout());
    std::size_t at;
    if (field.kind == FieldKind::Text && field.data.slot == static_cast<Slot>(line))
        at = field.offset;
    else
        at = buffer_[line].text.size();
    const std::string& text = buffer_[line].text;
    at = std::min(at, text.size());
    const std::size_t indent = std::min(text.find_first_not_of(' '), at);
    std::string rest = text.substr(at);
    const auto rest_start = rest.find_first_not_of(' ');
    rest = std::string(indent == std::string::npos ? 0 : indent, ' ') +
           (rest_start == std::string::npos ? "" : rest.substr(rest_start));
    Line second = buffer_[line];
    second.text = rest;
    second.set_label({});
    buffer_.set_text(line, text.substr(0, at));
    buffer_.insert(line + 1, {second});
}

void Session::flow_text(std::size_t line, std::size_t width) {
    // The paragraph: this line and those after it up to a blank line.
    std::size_t end = line;
    while (end < buffer_.size() && buffer_[end].is_data() && !buffer_[end].excluded &&
           buffer_[end].text.find_first_not_of(' ') != std::string::npos)
        ++end;
    if (end == line) return;
    const std::string& head = buffer_[line].text;
    const std::size_t indent = head.find_first_not_of(' ');
    std::vector<std::string> words;
    for (std::size_t i = line; i < end; ++i) {
        const std::string& t = buffer_[i].text;
        std::size_t at = 0;
        while ((at = t.find_first_not_of(' ', at)) != std::string::npos) {
            const std::size_t stop = std::min(t.find(' ', at), t.size());
            words.push_back(t.substr(at, stop - at));
            at = stop;
        }
    }
    std::vector<Line> flowed;
    std::string current(indent, ' ');
    const Line model = buffer_[line];
    for (const std::string& word : words) {
        if (current.size() > indent && current.size() + 1 + word.size() > width) {
            flowed.push_back(data_line(current, model.end == LineEnd::None ? new_line_end() : model.end));
            current.assign(indent, ' ');
        }
        if (current.size() > indent) current += ' ';
        current += word;
    }
    flowed.push_back(data_line(current, buffer_[end - 1].end));
    flowed.front().set_label(model.label_name());
    buffer_.replace(line, end - line, std::move(flowed));
}

bool Session::run_line_commands() {
    if (prefix_.empty()) return true;
    std::vector<LineCommand> commands;
    for (const auto& [slot, text] : prefix_) {
        LineCommand command;
        command.slot = slot;
        if (text.find_first_not_of(' ') == std::string::npos) continue;
        const bool valid = parse(text, command);
        const bool at_top = slot < 0, at_bottom = slot >= static_cast<Slot>(buffer_.size());
        // A note line can only be deleted: its text is never data.
        const bool on_note = !at_top && !at_bottom && !buffer_[static_cast<std::size_t>(slot)].is_data();
        const bool fits =
            valid && (!on_note || command.name == "D" || command.name == "DD") &&
            (!at_top || command.name == "I" || command.name == "A" || command.name == "COLS" ||
             command.name == "BNDS" || command.name == "BOUNDS" || command.name == "TABS" || command.name == "MASK") &&
            (!at_bottom || command.name == "B");
        if (!fits) {
            error("Invalid line command",
                  "'" + text.substr(0, text.find_last_not_of(' ') + 1) + "' is not a line command here");
            return false;
        }
        commands.push_back(command);
    }
    // Drop entries that were cleared to blanks.
    for (auto it = prefix_.begin(); it != prefix_.end();)
        it = it->second.find_first_not_of(' ') == std::string::npos ? prefix_.erase(it) : std::next(it);
    if (commands.empty()) return true;

    // Pair the block commands; an unpaired one waits for its partner.
    std::map<std::string, std::vector<Slot>> blocks;
    for (const LineCommand& c : commands)
        if (is_block(c.name)) blocks[c.name].push_back(c.slot);
    int sources = 0, destinations = 0;
    for (const LineCommand& c : commands) {
        if (c.name == "C" || c.name == "M") ++sources;
        if (c.name == "A" || c.name == "B" || c.name == "O") ++destinations;
    }
    sources += static_cast<int>((blocks["CC"].size() + 1) / 2 + (blocks["MM"].size() + 1) / 2);
    destinations += static_cast<int>((blocks["OO"].size() + 1) / 2);
    if (sources > 1 || destinations > 1) {
        error("Line command conflict", "Only one copy or move and one destination can be pending at a time");
        return false;
    }
    // Half a block, and a copy or move without its partner, wait in their
    // prefix areas; the other commands run.
    const bool transfer_waits = sources != destinations;
    bool waiting = false;
    std::vector<LineCommand> runnable;
    for (const LineCommand& c : commands) {
        const bool half_block = is_block(c.name) && blocks[c.name].size() % 2 != 0;
        if (half_block || (transfer_waits && (is_source(c.name) || is_destination(c.name)))) {
            waiting = true;
            continue;
        }
        runnable.push_back(c);
    }
    commands = std::move(runnable);

    // Labels first: primary commands on the same Enter may use them.
    for (const LineCommand& c : commands) {
        if (c.name[0] != '.' || c.slot < 0 || c.slot >= static_cast<Slot>(buffer_.size())) continue;
        const std::string name = c.name.substr(1);
        for (std::size_t i = 0; i < buffer_.size(); ++i)
            if (buffer_[i].label_name() == name) buffer_.state(i).set_label({});
        buffer_.state(static_cast<std::size_t>(c.slot)).set_label(name);
        prefix_.erase(c.slot);
    }
    if (waiting) set_message("Block command incomplete", "The pending commands wait for their partner line command");

    // Copy, move and overlay.
    const auto find_named = [&](auto pred) {
        std::vector<LineCommand> found;
        for (const LineCommand& c : commands)
            if (pred(c.name)) found.push_back(c);
        return found;
    };
    const auto source = find_named(is_source);
    const auto destination = find_named(is_destination);
    std::size_t cursor_line = static_cast<std::size_t>(-1);
    if (!source.empty()) {
        const bool move = source.front().name[0] == 'M';
        const std::size_t first = static_cast<std::size_t>(source.front().slot);
        const std::size_t count = source.size() == 2
                                      ? static_cast<std::size_t>(source[1].slot) + extent(source[1].slot) - first
                                      : (source.front().counted ? source.front().count : extent(source.front().slot));
        const std::size_t end = std::min(first + count, buffer_.size());
        std::vector<Line> lines(buffer_.lines().begin() + static_cast<std::ptrdiff_t>(first),
                                buffer_.lines().begin() + static_cast<std::ptrdiff_t>(end));
        for (Line& line : lines) line.set_label({}), line.excluded = false;
        const LineCommand& to = destination.front();
        for (const LineCommand& c : source) prefix_.erase(c.slot);
        for (const LineCommand& c : destination) prefix_.erase(c.slot);
        if (to.name[0] == 'O') {
            const std::size_t target = static_cast<std::size_t>(to.slot);
            const std::size_t targets = destination.size() == 2 ? static_cast<std::size_t>(destination[1].slot) +
                                                                      extent(destination[1].slot) - target
                                                                : (to.counted ? to.count : extent(to.slot));
            const std::size_t low = profile_.left_bound - 1;
            for (std::size_t k = 0; k < targets && target + k < buffer_.size() && !lines.empty(); ++k) {
                if (!buffer_[target + k].is_data()) continue;
                std::string text = buffer_[target + k].text;
                const std::string& over = lines[k % lines.size()].text;
                const std::size_t high = profile_.right_limit(std::max(text.size(), over.size()));
                for (std::size_t c = low; c < std::min(high, over.size()); ++c) {
                    if (over[c] == ' ') continue;
                    if (text.size() <= c) text.resize(c + 1, ' ');
                    if (text[c] == ' ') text[c] = over[c];
                }
                buffer_.set_text(target + k, std::move(text));
            }
            if (move && !(target < end && target + targets > first)) buffer_.erase(first, end - first);
        } else {
            std::size_t at = to.name == "A" ? static_cast<std::size_t>(to.slot + static_cast<Slot>(extent(to.slot)))
                                            : static_cast<std::size_t>(std::max<Slot>(to.slot, 0));
            if (to.slot < 0) at = 0;
            if (move && at > first && at < end) {
                error("Line command conflict", "The destination lies inside the lines moved");
                return false;
            }
            const std::size_t times = to.counted && to.name == "A" ? to.count : 1;
            if (lines.size() * times > max_added_lines) return too_many_lines();
            if (!move) clear_numbers(lines);
            if (move) {
                buffer_.erase(first, end - first);
                if (at >= end) at -= end - first;
            }
            std::vector<Line> copies;
            for (std::size_t t = 0; t < times; ++t) copies.insert(copies.end(), lines.begin(), lines.end());
            buffer_.insert(at, std::move(copies));
        }
        commands.erase(std::remove_if(commands.begin(), commands.end(),
                                      [](const LineCommand& c) {
                                          return is_source(c.name) || is_destination(c.name) || c.name[0] == '.';
                                      }),
                       commands.end());
    }

    // The rest, from the bottom up, so that each leaves the lines above it in place.
    std::vector<std::pair<LineCommand, std::optional<LineCommand>>> work;
    std::map<std::string, std::optional<LineCommand>> open;
    std::sort(commands.begin(), commands.end(),
              [](const LineCommand& a, const LineCommand& b) { return a.slot < b.slot; });
    for (const LineCommand& c : commands) {
        if (c.name[0] == '.') continue;
        if (is_block(c.name)) {
            auto& opened = open[c.name];
            if (opened) {
                work.push_back({*opened, c});
                opened.reset();
            } else {
                opened = c;
            }
        } else {
            work.push_back({c, std::nullopt});
        }
    }
    std::sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.first.slot > b.first.slot; });
    for (const auto& [c, close] : work) {
        prefix_.erase(c.slot);
        if (close) prefix_.erase(close->slot);
        const std::string& n = c.name;
        const std::size_t slot = static_cast<std::size_t>(std::max<Slot>(c.slot, 0));
        const std::size_t range = close ? static_cast<std::size_t>(close->slot) + extent(close->slot) - slot
                                        : (c.counted ? c.count : extent(c.slot));
        const std::size_t end = std::min(slot + range, buffer_.size());
        const std::size_t by = close ? std::max(c.count, close->count) : c.count;
        const bool counted = c.counted || (close && close->counted);
        if (n == "I") {
            const std::size_t at = c.slot < 0 ? 0 : slot + extent(c.slot);
            buffer_.insert(at, lines_for_insert(c.count));
            cursor_line = at;
        } else if (n == "D" || n == "DD") {
            buffer_.erase(slot, end - slot);
        } else if (n == "R" || n == "RR") {
            std::vector<Line> lines(buffer_.lines().begin() + static_cast<std::ptrdiff_t>(slot),
                                    buffer_.lines().begin() + static_cast<std::ptrdiff_t>(end));
            for (Line& line : lines) line.set_label({});
            const std::size_t times = n == "R" ? (c.counted ? c.count : 1) : by;
            std::vector<Line> copies;
            const std::vector<Line> single =
                n == "R" && !buffer_[slot].excluded ? std::vector<Line>(lines.begin(), lines.begin() + 1) : lines;
            if (single.size() * times > max_added_lines) return too_many_lines();
            for (std::size_t t = 0; t < times; ++t) copies.insert(copies.end(), single.begin(), single.end());
            clear_numbers(copies);
            buffer_.insert(n == "R" ? slot + single.size() : end, std::move(copies));
        } else if (n == "X" || n == "XX") {
            for (std::size_t i = slot; i < end; ++i) buffer_.state(i).excluded = true;
        } else if (n == "S" || n == "F" || n == "L") {
            const std::size_t group = extent(c.slot);
            if (!buffer_[slot].excluded) continue;
            const std::size_t show = std::min(c.count, group);
            if (n == "F") {
                for (std::size_t i = slot; i < slot + show; ++i) buffer_.state(i).excluded = false;
            } else if (n == "L") {
                for (std::size_t i = slot + group - show; i < slot + group; ++i) buffer_.state(i).excluded = false;
            } else {
                // S shows the lines that stand furthest left, the outline of the group.
                std::vector<std::size_t> order(group);
                for (std::size_t k = 0; k < group; ++k) order[k] = slot + k;
                const auto indent = [&](std::size_t i) {
                    const auto at = buffer_[i].text.find_first_not_of(' ');
                    return at == std::string::npos ? std::string::npos : at;
                };
                std::stable_sort(order.begin(), order.end(),
                                 [&](std::size_t a, std::size_t b) { return indent(a) < indent(b); });
                for (std::size_t k = 0; k < show; ++k) buffer_.state(order[k]).excluded = false;
            }
        } else if (n[0] == '(' || n[0] == ')' || n[0] == '<' || n[0] == '>') {
            shift_lines(slot, close ? range : (buffer_[slot].excluded ? extent(c.slot) : 1), n, counted ? by : 2);
        } else if (n == "LC" || n == "UC" || n == "LCC" || n == "UCC") {
            for (std::size_t i = slot; i < end; ++i)
                if (buffer_[i].is_data())
                    buffer_.set_text(i, case_of(buffer_[i].text, profile_.left_bound - 1,
                                                profile_.right_limit(buffer_[i].text.size()), n[0] == 'U'));
        } else if (n == "TS") {
            if (buffer_[slot].is_data()) split_line(slot);
            cursor_line = slot + 1;
        } else if (n == "TF") {
            if (buffer_[slot].is_data())
                flow_text(slot, c.counted ? c.count : (profile_.right_bound ? profile_.right_bound : 72));
        } else {
            const LineKind kind = n == "COLS"   ? LineKind::Cols
                                  : n == "TABS" ? LineKind::Tabs
                                  : n == "MASK" ? LineKind::Mask
                                                : LineKind::Bounds;
            buffer_.insert(c.slot < 0 ? 0 : slot + extent(c.slot), {note_for(kind)});
        }
    }
    if (cursor_line != static_cast<std::size_t>(-1) && cursor_line < buffer_.size()) cursor_to_new_line(cursor_line);
    return true;
}

}  // namespace txdesk::editor
