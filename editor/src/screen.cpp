// Drawing the session and finding what stands where on the screen.
#include <algorithm>
#include <cstdio>

#include "session.h"

namespace txdesk::editor {

using platform::Cell;
using platform::Position;

namespace colour {
constexpr std::uint8_t title = 0x0F, columns = 0x0B, message = 0x0E, alarm = 0x0C;
constexpr std::uint8_t label = 0x0A, input = 0x0F, number = 0x0B, pending = 0x0E, line_label = 0x0C;
constexpr std::uint8_t data = 0x0A, sequence = 0x03, comment = 0x0B, exec = 0x0E, marker = 0x08, overflow = 0x0E;
constexpr std::uint8_t note_prefix = 0x0C, note = 0x0B, error_note = 0x0C, message_note = 0x0F;
constexpr std::uint8_t frame = 0x0B, frame_prefix = 0x0C, detail = 0x1F, hex = 0x0A, hex_rule = 0x08;
}  // namespace colour

namespace {

class Canvas {
public:
    Canvas(std::vector<Cell>& cells, int columns) : cells_(cells), columns_(columns) {}
    void put(int row, int column, std::string_view text, std::uint8_t attribute) {
        for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < columns_; ++i)
            if (column + static_cast<int>(i) >= 0)
                cells_[static_cast<std::size_t>(row * columns_ + column) + i] = {static_cast<std::uint8_t>(text[i]),
                                                                                 attribute};
    }
    void put(int row, int column, std::uint8_t c, std::uint8_t attribute) {
        if (column >= 0 && column < columns_)
            cells_[static_cast<std::size_t>(row * columns_ + column)] = {c, attribute};
    }

private:
    std::vector<Cell>& cells_;
    int columns_;
};

std::string six_digits(std::size_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%06zu", n % 1000000);
    return text;
}

bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[at + i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != word[i]) return false;
    }
    const auto boundary = [](char c) {
        return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    };
    return (at == 0 || boundary(text[at - 1])) && (at + word.size() == text.size() || boundary(text[at + word.size()]));
}

bool cobol_comment(std::string_view text) { return text.size() > 6 && (text[6] == '*' || text[6] == '/'); }

// Marks the bytes of a COBOL line that belong to an EXEC ... END-EXEC block.
std::vector<bool> exec_marks(std::string_view text, bool& in_exec) {
    std::vector<bool> marks(text.size(), false);
    if (cobol_comment(text)) return marks;
    const std::size_t end = std::min<std::size_t>(text.size(), 72);
    for (std::size_t at = std::min<std::size_t>(6, end); at < end; ++at) {
        if (!in_exec && word_at(text, at, "EXEC")) in_exec = true;
        if (in_exec && word_at(text, at, "END-EXEC")) {
            std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(at), 8, true);
            at += 7;
            in_exec = false;
            continue;
        }
        marks[at] = in_exec;
    }
    return marks;
}

std::string_view note_prefix(LineKind kind) {
    switch (kind) {
        case LineKind::Cols:
            return "=COLS>";
        case LineKind::Bounds:
            return "=BNDS>";
        case LineKind::Tabs:
            return "=TABS>";
        case LineKind::Mask:
            return "=MASK>";
        case LineKind::Message:
            return "==MSG>";
        case LineKind::Error:
            return "==ERR>";
        case LineKind::Profile:
            return "=PROF>";
        case LineKind::Data:
        case LineKind::Inserted:
            break;
    }
    return "";
}

}  // namespace

std::size_t Session::ordinal_of(Slot slot) const {
    if (slot < 0) return 0;
    if (buffer_.note_lines() == 0) return static_cast<std::size_t>(slot) + 1;
    std::size_t n = 1;
    for (Slot i = 0; i < slot && static_cast<std::size_t>(i) < buffer_.size(); ++i)
        if (buffer_[static_cast<std::size_t>(i)].is_data()) ++n;
    return n;
}

std::vector<Row> Session::layout() const {
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(data_rows()));
    Slot slot = top_;
    std::size_t number = ordinal_of(std::max<Slot>(slot, 0));
    const Slot size = static_cast<Slot>(buffer_.size());
    while (static_cast<int>(rows.size()) < data_rows()) {
        if (slot < 0) {
            rows.push_back({RowKind::TopOfData, -1, 0, 0});
            slot = 0;
            continue;
        }
        if (slot >= size) {
            rows.push_back({RowKind::BottomOfData, size, 0, 0});
            break;
        }
        const Line& line = buffer_[static_cast<std::size_t>(slot)];
        if (line.excluded) {
            Row row{RowKind::Excluded, slot, 0, number};
            while (slot < size && buffer_[static_cast<std::size_t>(slot)].excluded) {
                if (buffer_[static_cast<std::size_t>(slot)].is_data()) ++number;
                ++row.count;
                ++slot;
            }
            rows.push_back(row);
            continue;
        }
        rows.push_back({RowKind::Text, slot, 0, line.is_data() ? number : 0});
        if (profile_.hex && line.shows_as_data())
            for (RowKind kind : {RowKind::HexHigh, RowKind::HexLow, RowKind::HexRule})
                rows.push_back({kind, slot, 0, 0});
        if (line.is_data()) ++number;
        ++slot;
    }
    rows.resize(static_cast<std::size_t>(data_rows()));
    return rows;
}

Field Session::field_at(Position at, const std::vector<Row>& rows) const {
    Field field;
    field.row = at.row;
    if (at.row == 1) {
        if (at.column >= 13 && at.column < columns_ - 17)
            field = {FieldKind::Command, 1, static_cast<std::size_t>(at.column - 13), {}};
        else if (at.column >= columns_ - 4)
            field = {FieldKind::Scroll, 1, static_cast<std::size_t>(at.column - (columns_ - 4)), {}};
        return field;
    }
    if (at.row < 2 || at.row >= rows_) return field;
    const Row& row = rows[static_cast<std::size_t>(at.row - 2)];
    field.data = row;
    if (at.column < 6) {
        if (row.kind == RowKind::Text || row.kind == RowKind::TopOfData || row.kind == RowKind::BottomOfData ||
            row.kind == RowKind::Excluded) {
            field.kind = FieldKind::Prefix;
            field.offset = static_cast<std::size_t>(at.column);
        }
        return field;
    }
    if (at.column < 7 || at.column >= columns_ - 1) return field;
    field.offset = left_ + static_cast<std::size_t>(at.column - 7);
    if (row.kind == RowKind::Text) field.kind = FieldKind::Text;
    if (row.kind == RowKind::HexHigh) field.kind = FieldKind::HexHigh;
    if (row.kind == RowKind::HexLow) field.kind = FieldKind::HexLow;
    return field;
}

bool Session::exec_open_before(Slot slot) const {
    if (!profile_.cobol) return false;
    for (Slot i = slot - 1, looked = 0; i >= 0 && looked < 500; --i, ++looked) {
        const Line& line = buffer_[static_cast<std::size_t>(i)];
        if (!line.is_data() || cobol_comment(line.text)) continue;
        bool in_exec = false;
        bool seen = false;
        const std::string_view text = line.text;
        for (std::size_t at = 0; at < std::min<std::size_t>(text.size(), 72); ++at) {
            if (word_at(text, at, "END-EXEC"))
                in_exec = false, seen = true, at += 7;
            else if (word_at(text, at, "EXEC"))
                in_exec = true, seen = true;
        }
        if (seen) return in_exec;
    }
    return false;
}

void Session::draw_row(std::vector<Cell>& cells, int screen_row, const Row& row, bool& in_exec) const {
    Canvas canvas(cells, columns_);
    const std::size_t width = text_width();
    const auto prefix_text = [&](std::string_view fallback, std::uint8_t attribute) {
        const auto typed = prefix_.find(row.slot);
        if (typed != prefix_.end() &&
            (row.kind != RowKind::HexHigh && row.kind != RowKind::HexLow && row.kind != RowKind::HexRule)) {
            std::string text = typed->second;
            text.resize(6, ' ');
            canvas.put(screen_row, 0, text, colour::pending);
        } else {
            canvas.put(screen_row, 0, fallback, attribute);
        }
    };
    switch (row.kind) {
        case RowKind::Blank:
            return;
        case RowKind::TopOfData:
        case RowKind::BottomOfData: {
            prefix_text("******", colour::frame_prefix);
            const std::string_view title = row.kind == RowKind::TopOfData ? " Top of Data " : " Bottom of Data ";
            std::string text(static_cast<std::size_t>(columns_ - 7), '*');
            if (text.size() > title.size()) text.replace((text.size() - title.size()) / 2, title.size(), title);
            canvas.put(screen_row, 7, text, colour::frame);
            return;
        }
        case RowKind::Excluded: {
            prefix_text("- - - ", colour::frame);
            const std::string tail = "  " + std::to_string(row.count) + " Line(s) not Displayed";
            std::string text;
            while (text.size() + tail.size() + 2 <= static_cast<std::size_t>(columns_ - 7)) text += "- ";
            canvas.put(screen_row, 7, text + tail, colour::frame);
            return;
        }
        case RowKind::HexHigh:
        case RowKind::HexLow:
        case RowKind::HexRule: {
            const std::string& text = buffer_[static_cast<std::size_t>(row.slot)].text;
            static constexpr char digits[] = "0123456789ABCDEF";
            for (std::size_t i = 0; i < width; ++i) {
                const std::size_t c = left_ + i;
                std::uint8_t glyph = row.kind == RowKind::HexRule ? '-' : ' ';
                if (row.kind != RowKind::HexRule && c < text.size()) {
                    const auto byte = static_cast<unsigned char>(text[c]);
                    glyph = static_cast<std::uint8_t>(digits[row.kind == RowKind::HexHigh ? byte >> 4 : byte & 15]);
                }
                canvas.put(screen_row, 7 + static_cast<int>(i), glyph,
                           row.kind == RowKind::HexRule ? colour::hex_rule : colour::hex);
            }
            return;
        }
        case RowKind::Text:
            break;
    }
    const Line& line = buffer_[static_cast<std::size_t>(row.slot)];
    if (!line.shows_as_data()) {
        prefix_text(note_prefix(line.kind), colour::note_prefix);
        std::string text;
        if (line.kind == LineKind::Cols) {
            for (std::size_t i = 0; i < width; ++i) {
                const std::size_t column = left_ + i + 1;
                text += column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10) : column % 5 == 0 ? '+' : '-';
            }
        } else if (line.kind == LineKind::Message || line.kind == LineKind::Error || line.kind == LineKind::Profile) {
            text = line.text.substr(0, width);
        } else {
            text = left_ < line.text.size() ? line.text.substr(left_, width) : std::string();
        }
        const std::uint8_t attribute = line.kind == LineKind::Error     ? colour::error_note
                                       : line.kind == LineKind::Message ? colour::message_note
                                                                        : colour::note;
        canvas.put(screen_row, 7, text, attribute);
        return;
    }
    std::string number;
    if (profile_.number_cobol && line.text.size() >= 6)
        number = line.text.substr(0, 6);
    else if (profile_.number_std && line.text.size() >= 78)
        number = line.text.substr(72, 6);
    if (number.size() != 6 || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        number = six_digits(row.number);
    if (line.kind == LineKind::Inserted) {
        prefix_text("''''''", colour::number);
    } else if (!line.label_name().empty()) {
        std::string label(1, '.');
        label += line.label_name();
        label.resize(6, ' ');
        prefix_text(label, colour::line_label);
    } else {
        prefix_text(number, colour::number);
    }
    const std::string& text = line.text;
    const bool comment = profile_.cobol && cobol_comment(text);
    const std::vector<bool> exec = profile_.cobol ? exec_marks(text, in_exec) : std::vector<bool>{};
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t c = left_ + i;
        std::uint8_t attribute = colour::data;
        if (profile_.cobol) {
            if (c < 6 || c >= 72)
                attribute = colour::sequence;
            else if (comment)
                attribute = colour::comment;
            else if (c < exec.size() && exec[c])
                attribute = colour::exec;
        }
        canvas.put(screen_row, 7 + static_cast<int>(i),
                   c < text.size() ? static_cast<std::uint8_t>(text[c]) : std::uint8_t{' '}, attribute);
    }
    const std::size_t past = left_ + width;
    if (text.size() > past && text.find_first_not_of(' ', past) != std::string::npos)
        canvas.put(screen_row, columns_ - 1, std::uint8_t{0xAF}, colour::overflow);
    else if (profile_.cobol && past == 72)
        canvas.put(screen_row, columns_ - 1, std::uint8_t{0xB3}, colour::marker);
}

void Session::draw() {
    std::vector<Cell> cells(static_cast<std::size_t>(rows_ * columns_), Cell{' ', 0x07});
    Canvas canvas(cells, columns_);
    std::string title = std::string(browse_ ? "BROWSE" : "EDIT") + "       " + display_name_;
    canvas.put(0, 0, title.substr(0, static_cast<std::size_t>(columns_)), colour::title);
    if (!message_.brief.empty()) {
        const std::string brief = message_.brief.substr(0, static_cast<std::size_t>(columns_ - 1));
        canvas.put(0, columns_ - static_cast<int>(brief.size()), brief,
                   message_.alarm ? colour::alarm : colour::message);
    } else {
        char columns[40];
        std::snprintf(columns, sizeof columns, "Columns %05zu %05zu", left_ + 1, left_ + text_width());
        canvas.put(0, columns_ - 20, std::string(" ") + columns, colour::columns);
    }
    canvas.put(1, 0, "Command ===> ", colour::label);
    canvas.put(1, 13, command_.substr(0, static_cast<std::size_t>(columns_ - 30)), colour::input);
    canvas.put(1, columns_ - 16, "Scroll ===> ", colour::label);
    canvas.put(1, columns_ - 4, scroll_.substr(0, 4), colour::input);

    const std::vector<Row> rows = layout();
    bool in_exec = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == RowKind::Text && (i == 0 || rows[i - 1].kind != RowKind::Text))
            in_exec = exec_open_before(rows[i].slot);
        draw_row(cells, static_cast<int>(i) + 2, rows[i], in_exec);
    }
    if (show_detail_ && !message_.detail.empty()) {
        std::string detail = " " + message_.detail;
        detail.resize(static_cast<std::size_t>(columns_), ' ');
        canvas.put(2, 0, detail, colour::detail);
    }
    console_.write_cells({0, 0}, cells);
    console_.set_cursor(cursor_);
    console_.flush();
}

std::optional<Position> Session::screen_position_of(std::size_t line, std::size_t column) const {
    const std::vector<Row> rows = layout();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == RowKind::Text && rows[i].slot == static_cast<Slot>(line)) {
            if (column < left_ || column >= left_ + text_width()) return std::nullopt;
            return Position{static_cast<int>(i) + 2, 7 + static_cast<int>(column - left_)};
        }
    return std::nullopt;
}

void Session::show_line(std::size_t line, std::size_t column, std::size_t length) {
    if (!screen_position_of(line, left_)) top_ = static_cast<Slot>(line);
    const std::size_t width = text_width();
    if (column < left_ || column + length > left_ + width) left_ = column + length <= width ? 0 : column;
    if (auto at = screen_position_of(line, column)) cursor_ = *at;
    cursor_moved_ = true;
}

Slot Session::step_down(Slot from, std::size_t rows) const {
    const Slot size = static_cast<Slot>(buffer_.size());
    Slot slot = from;
    for (std::size_t k = 0; k < rows && slot < size; ++k) {
        if (slot < 0) {
            slot = 0;
        } else if (buffer_[static_cast<std::size_t>(slot)].excluded) {
            while (slot < size && buffer_[static_cast<std::size_t>(slot)].excluded) ++slot;
        } else {
            ++slot;
        }
    }
    return slot;
}

Slot Session::step_up(Slot from, std::size_t rows) const {
    Slot slot = from;
    for (std::size_t k = 0; k < rows && slot >= 0; ++k) {
        --slot;
        while (slot > 0 && buffer_[static_cast<std::size_t>(slot)].excluded &&
               buffer_[static_cast<std::size_t>(slot - 1)].excluded)
            --slot;
    }
    return std::max<Slot>(slot, -1);
}

Slot Session::last_page_top() const {
    const std::size_t page = static_cast<std::size_t>(std::max(1, data_rows() / lines_per_row()));
    return step_up(static_cast<Slot>(buffer_.size()), page - 1);
}

std::optional<std::size_t> Session::scroll_amount(const std::string& word, bool vertical) const {
    const std::size_t page =
        vertical ? static_cast<std::size_t>(std::max(1, data_rows() / lines_per_row())) : text_width();
    if (word == "PAGE" || word == "P") return page;
    if (word == "HALF" || word == "H") return std::max<std::size_t>(1, page / 2);
    if (word == "DATA" || word == "D") return std::max<std::size_t>(1, page - 1);
    if (word == "MAX" || word == "M") return std::size_t{1} << 40;
    if (!word.empty() && word.size() <= 6 &&
        std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return static_cast<std::size_t>(std::stoul(word));
    return std::nullopt;
}

void Session::scroll_vertical(bool down, const std::string& amount) {
    const std::string word = amount.empty() ? scroll_ : amount;
    if (word == "CSR" || word == "C") {
        const std::vector<Row> rows = layout();
        const int at = cursor_.row - 2;
        const int last = down ? 0 : data_rows() - 1;
        if (at >= 0 && at < data_rows() && at != last && rows[static_cast<std::size_t>(at)].kind != RowKind::Blank) {
            const Slot slot = rows[static_cast<std::size_t>(at)].slot;
            top_ = down ? slot : step_up(slot, static_cast<std::size_t>(data_rows() / lines_per_row() - 1));
            return;
        }
        return scroll_vertical(down, "PAGE");
    }
    const auto n = scroll_amount(word, true);
    if (!n) return error("Invalid scroll amount", "The scroll amount is PAGE, HALF, CSR, DATA, MAX or a number");
    if (word == "MAX" || word == "M")
        top_ = down ? last_page_top() : -1;
    else
        top_ = down ? step_down(top_, *n) : step_up(top_, *n);
}

void Session::scroll_horizontal(bool right, const std::string& amount) {
    std::string word = amount.empty() ? scroll_ : amount;
    if (word == "CSR" || word == "C") {
        const Field field = field_at(cursor_, layout());
        if (field.kind == FieldKind::Text && (right ? field.offset > left_ : field.offset < left_ + text_width() - 1)) {
            const std::size_t width = text_width();
            left_ = right ? field.offset : (field.offset + 1 > width ? field.offset + 1 - width : 0);
            return;
        }
        word = "PAGE";
    }
    const auto n = scroll_amount(word, false);
    if (!n) return error("Invalid scroll amount", "The scroll amount is PAGE, HALF, CSR, DATA, MAX or a number");
    if (right) {
        std::size_t longest = 0;
        if (word == "MAX" || word == "M") {
            for (const Line& line : buffer_.lines()) longest = std::max(longest, line.text.size());
            left_ = longest > text_width() ? longest - text_width() : 0;
        } else {
            left_ = std::min<std::size_t>(left_ + *n, std::size_t{1} << 32);
        }
    } else {
        left_ = *n >= left_ ? 0 : left_ - *n;
    }
}

}  // namespace txdesk::editor
