// The map painter: literal runs and marked fields on the map's grid, edited by keys.
#include "cics/map_painter.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace txdesk::cics::bms {

namespace {

// PC key bytes the painter knows.
constexpr std::uint8_t key_enter = 13, key_escape = 27, key_tab = 9, key_backspace = 8;
constexpr std::uint8_t scan_f1 = 59, scan_f2 = 60, scan_f3 = 61, scan_f4 = 62, scan_f10 = 68, scan_back_tab = 15,
                       scan_home = 71, scan_up = 72, scan_left = 75, scan_right = 77, scan_end = 79, scan_down = 80,
                       scan_delete = 83;

// The form: one item a row, its label protected, its value an input field.
struct FormItem {
    const char* label;
    int length;
};
constexpr FormItem form_items[] = {{"Name", 29},    {"Length", 4}, {"ATTRB", 40},  {"COLOR", 9},    {"HILIGHT", 9},
                                   {"INITIAL", 60}, {"PICIN", 40}, {"PICOUT", 40}, {"GRPNAME", 29}, {"OCCURS", 3}};
enum FormItemIndex {
    item_name,
    item_length,
    item_attrb,
    item_color,
    item_hilight,
    item_initial,
    item_picin,
    item_picout,
    item_grpname,
    item_occurs
};
constexpr int form_first_row = 3, form_value_column = 12, form_message_row = 20;

int form_value_address(int item) { return (form_first_row + item) * 80 + form_value_column; }

const FieldAttribute form_label{true, true, Intensity::normal, false};
const FieldAttribute form_title{true, true, Intensity::bright, false};
const FieldAttribute form_value{false, false, Intensity::bright, false};

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// A field the painter shows as plain text: autoskip, normal, the map's
// colours, its initial value filling it on one row.
bool plain_literal(const MapDefinition& map, const FieldDefinition& field) {
    const bool printable = std::all_of(field.initial.begin(), field.initial.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
    return field.name.empty() && field.attribute == FieldAttribute{true, true, Intensity::normal, false} &&
           field.extended == map.extended && !field.initial_cursor && !field.detectable && field.has_initial &&
           field.length > 0 && static_cast<int>(field.initial.size()) == field.length && field.occurs == 1 &&
           field.group.empty() && field.picin.empty() && field.picout.empty() && printable &&
           field.initial.back() != ' ' && field.column + 1 + field.length <= map.columns;
}

const FieldAttribute stopper_attribute{true, true, Intensity::normal, false};

// An unnamed autoskip field of no data but its attribute byte or one blank:
// what ends an input field that nothing else follows directly.
bool stopper_form(const MapDefinition& map, const FieldDefinition& field) {
    return field.name.empty() && field.attribute == stopper_attribute && field.length <= 1 && !field.has_initial &&
           field.extended == map.extended && !field.initial_cursor && !field.detectable && field.occurs == 1 &&
           field.group.empty() && field.picin.empty() && field.picout.empty() && field.justify == Justify::left &&
           !field.zero_fill;
}

// A map that is the whole screen: a field ending at its last position runs on from its first.
bool fills_screen(const MapDefinition& map) {
    return map.rows == 24 && map.columns == 80 && map.line == 1 && map.column == 1;
}

// One past the last position of each field, attribute bytes included (a
// group's later fields have none), and which positions the fields take.
struct Extents {
    std::vector<int> ends;
    std::vector<bool> covered;
};
Extents extents_of(const MapDefinition& map, const std::vector<FieldDefinition>& fields) {
    const int size = map.rows * map.columns;
    Extents extents{{}, std::vector<bool>(static_cast<std::size_t>(size))};
    const std::string* group = nullptr;
    for (const FieldDefinition& field : fields) {
        const bool later = group && !field.group.empty() && *group == field.group;
        group = field.group.empty() ? nullptr : &field.group;
        const int first = field.row * map.columns + field.column;
        const int end = first + ((later ? 0 : 1) + field.length) * field.occurs;
        for (int at = std::max(first, 0); at < std::min(end, size); ++at)
            extents.covered[static_cast<std::size_t>(at)] = true;
        extents.ends.push_back(end);
    }
    return extents;
}

// The position after a field that ends just before `end`: round to the
// first on a map that fills the screen; none past the end of any other.
std::optional<int> position_after(const MapDefinition& map, int end) {
    const int size = map.rows * map.columns;
    if (end == size && fills_screen(map)) return 0;
    if (end >= size) return std::nullopt;
    return end;
}

// The fields with a stopper after each unprotected one marked for it.
std::vector<FieldDefinition> with_stoppers(const MapDefinition& map, const std::vector<FieldDefinition>& fields,
                                           const std::vector<bool>& stopped) {
    Extents extents = extents_of(map, fields);
    const int size = map.rows * map.columns;
    std::vector<FieldDefinition> out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out.push_back(fields[i]);
        if (!stopped[i] || fields[i].attribute.protect) continue;
        // A group is one field on the screen: its stopper follows its last field.
        if (i + 1 < fields.size() && !fields[i].group.empty() && fields[i + 1].group == fields[i].group) continue;
        const auto at = position_after(map, extents.ends[i]);
        if (!at || extents.covered[static_cast<std::size_t>(*at)]) continue;
        // One blank after the attribute byte where there is room, as stoppers
        // are usually written; else the attribute byte alone.
        const int column = *at % map.columns;
        const bool room = *at + 1 < size && !extents.covered[static_cast<std::size_t>(*at + 1)] &&
                          (map.columns >= 80 || column + 2 <= map.columns);
        FieldDefinition stopper;
        stopper.row = *at / map.columns;
        stopper.column = column;
        stopper.length = room ? 1 : 0;
        stopper.attribute = stopper_attribute;
        stopper.extended = map.extended;
        for (int k = 0; k <= stopper.length; ++k) extents.covered[static_cast<std::size_t>(*at + k)] = true;
        out.push_back(std::move(stopper));
    }
    return out;
}

}  // namespace

MapPainter::MapPainter(std::string mapset, std::string map, int rows, int columns) {
    base_.name = std::move(mapset);
    base_.storage_auto = true;
    settings_.name = std::move(map);
    settings_.rows = rows;
    settings_.columns = columns;
    settings_.control.freekb = true;
}

MapPainter::MapPainter(const MapsetDefinition& mapset, const MapDefinition& map) : base_(mapset), settings_(map) {
    settings_.fields.clear();
    // A stopper right after an unprotected field goes with that field again
    // (it moves and goes with it), but only where the painter makes the very
    // same fields again from that.
    const Extents extents = extents_of(map, map.fields);
    std::vector<Marked> stopped;
    for (std::size_t i = 0; i < map.fields.size(); ++i) {
        const FieldDefinition& field = map.fields[i];
        if (plain_literal(map, field)) {
            runs_.push_back({field.row, field.column + 1, field.initial, next_order_++});
            continue;
        }
        fields_.push_back({field, next_order_++});
        const bool after_input =
            i > 0 && !map.fields[i - 1].attribute.protect && !plain_literal(map, map.fields[i - 1]);
        if (after_input && stopper_form(map, field) &&
            position_after(map, extents.ends[i - 1]) == field.row * map.columns + field.column) {
            stopped.back().stopped = true;
            continue;
        }
        stopped.push_back(fields_.back());
    }
    const auto without_lines = [](std::vector<FieldDefinition> fields) {
        for (FieldDefinition& f : fields) f.source_line = 0;
        return fields;
    };
    if (without_lines(map_of(stopped).fields) == without_lines(map_of(fields_).fields)) fields_ = std::move(stopped);
}

// --- Places --------------------------------------------------------------------

std::pair<int, int> MapPainter::extent(const Run& run) const {
    const int first = run.row * settings_.columns + run.column - 1;
    return {first, first + static_cast<int>(run.text.size())};
}

bool MapPainter::later_in_group(const FieldDefinition& field) const {
    if (field.group.empty()) return false;
    const int at = field.row * settings_.columns + field.column;
    return std::any_of(fields_.begin(), fields_.end(), [&](const Marked& m) {
        return m.field.group == field.group && m.field.row * settings_.columns + m.field.column < at;
    });
}

std::pair<int, int> MapPainter::extent(const FieldDefinition& field) const {
    const int first = field.row * settings_.columns + field.column;
    // A group's later fields have no attribute byte of their own.
    const int byte = later_in_group(field) ? 0 : 1;
    return {first, first + (field.length + byte) * field.occurs - 1};
}

int MapPainter::data_start(const FieldDefinition& field) const {
    return field.row * settings_.columns + field.column + (later_in_group(field) ? 0 : 1);
}

bool MapPainter::occupied(int first, int last, const Run* except_run,
                          std::span<const Marked* const> except_fields) const {
    for (const Run& run : runs_) {
        const auto [a, b] = extent(run);
        if (&run != except_run && first <= b && a <= last) return true;
    }
    for (const Marked& marked : fields_) {
        const auto [a, b] = extent(marked.field);
        if (std::find(except_fields.begin(), except_fields.end(), &marked) == except_fields.end() && first <= b &&
            a <= last)
            return true;
    }
    return false;
}

MapPainter::Run* MapPainter::run_at(int row, int column) {
    for (Run& run : runs_)
        if (run.row == row && column >= run.column && column < run.column + static_cast<int>(run.text.size()))
            return &run;
    return nullptr;
}

std::optional<std::size_t> MapPainter::field_at(int row, int column) const {
    const int at = row * settings_.columns + column;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto [a, b] = extent(fields_[i].field);
        if (at >= a && at <= b) return i;
    }
    return std::nullopt;
}

bool MapPainter::arrow(std::uint8_t scan) {
    const int rows = settings_.rows, columns = settings_.columns;
    switch (scan) {
        case scan_up:
            row_ = (row_ + rows - 1) % rows;
            return true;
        case scan_down:
            row_ = (row_ + 1) % rows;
            return true;
        case scan_left:
            column_ = (column_ + columns - 1) % columns;
            return true;
        case scan_right:
            column_ = (column_ + 1) % columns;
            return true;
        default:
            return false;
    }
}

MapPainter::Outcome MapPainter::refuse(std::string text) {
    message_ = std::move(text);
    return Outcome::refused;
}

// --- The picture -----------------------------------------------------------------

MapPainter::Outcome MapPainter::type(std::uint8_t character) {
    if (field_at(row_, column_)) return refuse("A field stands here: F2 changes it, F3 deletes it");
    const auto advance = [&] {
        column_ = std::min(column_ + 1, settings_.columns - 1);
        return Outcome::edited;
    };
    if (Run* run = run_at(row_, column_)) {
        run->text[static_cast<std::size_t>(column_ - run->column)] = static_cast<char>(character);
        return advance();
    }
    const int at = row_ * settings_.columns + column_;
    if (character == ' ') return advance();  // blanks after a run are no text until more follows
    // A run grows at its end, or over one blank: words a blank apart stay one literal.
    Run* grow = nullptr;
    std::string added(1, static_cast<char>(character));
    for (Run& run : runs_)
        if (run.row == row_ && run.column + static_cast<int>(run.text.size()) == column_) grow = &run;
    if (!grow)
        for (Run& run : runs_)
            if (run.row == row_ && run.column + static_cast<int>(run.text.size()) == column_ - 1) {
                grow = &run;
                added.insert(0, 1, ' ');
            }
    if (grow) {
        // Reaching the next run's attribute byte joins the two.
        const auto next = std::find_if(runs_.begin(), runs_.end(),
                                       [&](const Run& r) { return r.row == row_ && r.column - 1 == column_; });
        if (next != runs_.end()) {
            grow->text += added + next->text;
            runs_.erase(next);
            return advance();
        }
        const int first = at - static_cast<int>(added.size()) + 1;
        if (occupied(first, at, grow, {})) return refuse("Leave a blank before a field for its attribute byte");
        grow->text += added;
        return advance();
    }
    if (column_ == 0) return refuse("Column 1 holds the attribute byte of the text after it");
    if (occupied(at - 1, at, nullptr, {})) return refuse("Leave a blank after a field for the text's attribute byte");
    runs_.push_back({row_, column_, std::string(1, static_cast<char>(character)), next_order_++});
    return advance();
}

MapPainter::Outcome MapPainter::remove_at(int row, int column) {
    if (field_at(row, column)) return refuse("F3 deletes a field");
    Run* run = run_at(row, column);
    if (!run) return Outcome::edited;
    run->text.erase(static_cast<std::size_t>(column - run->column), 1);
    if (run->text.empty()) runs_.erase(runs_.begin() + (run - runs_.data()));
    return Outcome::edited;
}

MapPainter::Outcome MapPainter::press(std::span<const std::uint8_t> key) {
    if (key.empty()) return Outcome::refused;
    if (form_) return form_key(key);
    if (moving_) return move_key(key);
    message_.clear();
    const int rows = settings_.rows, columns = settings_.columns;
    if (key[0] != 0) {
        switch (key[0]) {
            case key_escape:
                return Outcome::end;
            case key_enter:
                row_ = (row_ + 1) % rows;
                column_ = std::min(1, columns - 1);
                return Outcome::edited;
            case key_backspace:
                if (column_ == 0) return Outcome::refused;
                --column_;
                return remove_at(row_, column_);
            case key_tab:
            default:
                break;
        }
        if (key[0] == key_tab) {
            // The next field's first data position.
            std::vector<int> starts;
            for (const Marked& m : fields_) starts.push_back(data_start(m.field));
            std::sort(starts.begin(), starts.end());
            const int at = row_ * columns + column_;
            const auto next = std::upper_bound(starts.begin(), starts.end(), at);
            if (starts.empty()) return Outcome::edited;
            const int to = next != starts.end() ? *next : starts.front();
            row_ = to / columns;
            column_ = to % columns;
            return Outcome::edited;
        }
        if (key[0] < 0x20) return refuse("That key does nothing here");
        return type(key[0]);
    }
    if (key.size() < 2) return Outcome::refused;
    if (arrow(key[1])) return Outcome::edited;
    switch (key[1]) {
        case scan_home:
            column_ = std::min(1, columns - 1);
            return Outcome::edited;
        case scan_end: {
            int end = 0;
            for (const Run& run : runs_)
                if (run.row == row_) end = std::max(end, run.column + static_cast<int>(run.text.size()));
            column_ = std::min(std::max(end, 1), columns - 1);
            return Outcome::edited;
        }
        case scan_back_tab: {
            std::vector<int> starts;
            for (const Marked& m : fields_) starts.push_back(data_start(m.field));
            if (starts.empty()) return Outcome::edited;
            std::sort(starts.begin(), starts.end());
            const int at = row_ * columns + column_;
            const auto next = std::lower_bound(starts.begin(), starts.end(), at);
            const int to = next != starts.begin() ? *(next - 1) : starts.back();
            row_ = to / columns;
            column_ = to % columns;
            return Outcome::edited;
        }
        case scan_delete:
            return remove_at(row_, column_);
        case scan_f2:
            return open_form();
        case scan_f3: {
            const auto index = field_at(row_, column_);
            if (!index) return refuse("No field under the cursor");
            const FieldDefinition& field = fields_[*index].field;
            // A group loses its fields from its last one, so that the others keep their places.
            const bool followed = std::any_of(fields_.begin(), fields_.end(), [&](const Marked& m) {
                return !field.group.empty() && m.field.group == field.group &&
                       extent(m.field).first > extent(field).first;
            });
            if (followed) return refuse("The fields of group " + field.group + " are deleted from its last one");
            fields_.erase(fields_.begin() + static_cast<long>(*index));
            message_ = "Field deleted";
            return Outcome::edited;
        }
        case scan_f4: {
            const auto index = field_at(row_, column_);
            if (!index) return refuse("No field under the cursor");
            // A group is picked up whole, by its first field's attribute byte.
            moving_ = moved_together(*index).front();
            const auto [first, last] = extent(fields_[*moving_].field);
            row_ = first / columns;
            column_ = first % columns;
            message_ = fields_[*moving_].field.group.empty() ? "Move the cursor, F4 puts the field down, Esc leaves it"
                                                             : "Move the cursor, F4 puts the group down, Esc leaves it";
            return Outcome::edited;
        }
        case scan_f10:
            return Outcome::save;
        case scan_f1:
            // What the key line has no room for.
            message_ = "Type text where it goes, Tab between fields, F2 on one changes it";
            return Outcome::edited;
        default:
            return refuse("That key does nothing here");
    }
}

MapPainter::Outcome MapPainter::move_key(std::span<const std::uint8_t> key) {
    const int rows = settings_.rows, columns = settings_.columns;
    if (key[0] == key_escape) {
        moving_.reset();
        message_ = "The field stays where it was";
        return Outcome::edited;
    }
    if (key[0] != 0 || key.size() < 2) return refuse("Move the cursor, F4 puts the field down, Esc leaves it");
    if (arrow(key[1])) return Outcome::edited;
    switch (key[1]) {
        case scan_f4:
            break;
        default:
            return refuse("Move the cursor, F4 puts the field down, Esc leaves it");
    }
    // Every field picked up moves by the same distance, so a group's fields
    // still follow one another, each where the one before ends.
    const std::vector<std::size_t> members = moved_together(*moving_);
    const int distance = row_ * columns + column_ - extent(fields_[members.front()].field).first;
    std::vector<const Marked*> picked;
    for (std::size_t i : members) picked.push_back(&fields_[i]);
    std::vector<FieldDefinition> placed;
    for (std::size_t i : members) {
        const FieldDefinition& field = fields_[i].field;
        auto [first, last] = extent(field);
        first += distance;
        last += distance;
        // A field on a map narrower than the screen ends on the row where it starts.
        const bool fits = first >= 0 && last < rows * columns &&
                          (columns == 80 || field.occurs > 1 || first % columns + (last - first) < columns);
        if (!fits)
            return refuse(members.size() > 1 ? "Group " + field.group + " does not fit in the map there"
                                             : "The field does not fit in the map there");
        if (occupied(first, last, nullptr, picked))
            return refuse("The field would overlap text or another field there");
        FieldDefinition moved = field;
        const int at = field.row * columns + field.column + distance;
        moved.row = at / columns;
        moved.column = at % columns;
        placed.push_back(std::move(moved));
    }
    for (std::size_t k = 0; k < members.size(); ++k) fields_[members[k]].field = std::move(placed[k]);
    moving_.reset();
    message_ = members.size() > 1 ? "Group " + fields_[members.front()].field.group + " moved" : "Field moved";
    if (runs_past_map(fields_[members.back()].field)) message_ = past_map_note(message_);
    return Outcome::edited;
}

// An input field that ends at the last position of a map smaller than the
// screen has no place in the map for a stopper: on the screen it runs on
// over the positions after the map up to the next attribute byte there.
bool MapPainter::runs_past_map(const FieldDefinition& field) const {
    return !field.attribute.protect && !fills_screen(settings_) &&
           extent(field).second + 1 >= settings_.rows * settings_.columns;
}

std::string MapPainter::past_map_note(const std::string& done) {
    return done + "; no stopper fits at the map's end: make it shorter";
}

std::vector<std::size_t> MapPainter::moved_together(std::size_t index) const {
    const std::string& group = fields_[index].field.group;
    if (group.empty()) return {index};
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].field.group == group) members.push_back(i);
    std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        return extent(fields_[a].field).first < extent(fields_[b].field).first;
    });
    return members;
}

// --- The form --------------------------------------------------------------------

MapPainter::Outcome MapPainter::open_form() {
    Form form{field_at(row_, column_), row_, column_, Terminal3270()};
    if (form.editing) {
        const FieldDefinition& f = fields_[*form.editing].field;
        form.row = f.row;
        form.column = f.column;
    } else if (run_at(row_, column_)) {
        return refuse("Text stands here: a field's attribute byte needs a blank position");
    }
    Terminal3270& t = form.screen;
    t.start_field(0, form_title);
    t.write_characters(1, "Field at line " + std::to_string(form.row + 1) + ", column " +
                              std::to_string(form.column + 1) + " of map " + settings_.name);
    std::string values[std::size(form_items)];
    values[item_length] = "10";
    values[item_attrb] = "UNPROT,NORM";
    if (form.editing) {
        const FieldDefinition& f = fields_[*form.editing].field;
        const std::string attrb = attribute_keywords(f);
        values[item_name] = f.name;
        values[item_length] = std::to_string(f.length);
        values[item_attrb] = attrb.substr(1, attrb.size() - 2);
        if (f.extended.color != settings_.extended.color) values[item_color] = color_keyword(f.extended.color);
        if (f.extended.highlight != settings_.extended.highlight)
            values[item_hilight] = highlight_keyword(f.extended.highlight);
        values[item_initial] = f.initial;
        values[item_picin] = f.picin;
        values[item_picout] = f.picout;
        values[item_grpname] = f.group;
        if (f.occurs > 1) values[item_occurs] = std::to_string(f.occurs);
    }
    for (int i = 0; i < static_cast<int>(std::size(form_items)); ++i) {
        const int row_at = (form_first_row + i) * 80;
        t.start_field(row_at, form_label);
        t.write_characters(row_at + 1, form_items[i].label);
        t.start_field(form_value_address(i) - 1, form_value, {Color::default_color, Highlight::underline});
        t.write_characters(form_value_address(i), values[i].substr(0, static_cast<std::size_t>(form_items[i].length)));
        t.start_field(form_value_address(i) + form_items[i].length, form_label);
    }
    t.start_field(form_message_row * 80, form_title);
    t.start_field(22 * 80, form_label);
    t.write_characters(22 * 80 + 1, "Enter=Take the field  Esc=Cancel  Tab=Next item  Ctrl+R=Reset");
    t.set_cursor(form_value_address(item_name));
    form_ = std::move(form);
    message_.clear();
    return Outcome::edited;
}

MapPainter::Outcome MapPainter::form_key(std::span<const std::uint8_t> key) {
    if (key[0] == key_escape) {
        form_.reset();
        message_ = "No field changed";
        return Outcome::edited;
    }
    const KeyOutcome outcome = form_->screen.press(key);
    if (outcome.kind == KeyOutcome::Kind::attention) {
        if (outcome.aid == aid::enter) return take_form();
        form_->screen.free_keyboard();
        return refuse("Enter takes the field, Esc cancels");
    }
    return outcome.kind == KeyOutcome::Kind::rejected ? Outcome::refused : Outcome::edited;
}

MapPainter::Outcome MapPainter::take_form() {
    Form& form = *form_;
    form.screen.free_keyboard();
    std::string values[std::size(form_items)];
    for (int i = 0; i < static_cast<int>(std::size(form_items)); ++i) {
        for (int k = 0; k < form_items[i].length; ++k) {
            const std::uint8_t c = form.screen.character(form_value_address(i) + k);
            values[i] += c == 0 ? ' ' : static_cast<char>(c);
        }
        values[i] = i == item_initial ? values[i].substr(0, values[i].find_last_not_of(' ') + 1) : trimmed(values[i]);
    }
    // The form's items become a DFHMDF statement, so the assembler's rules and messages apply.
    std::vector<std::string> operands{"POS=(" + std::to_string(form.row + 1) + "," + std::to_string(form.column + 1) +
                                      ")"};
    if (!values[item_length].empty()) operands.push_back("LENGTH=" + values[item_length]);
    if (!values[item_attrb].empty()) operands.push_back("ATTRB=(" + values[item_attrb] + ")");
    if (!values[item_color].empty()) operands.push_back("COLOR=" + values[item_color]);
    if (!values[item_hilight].empty()) operands.push_back("HILIGHT=" + values[item_hilight]);
    if (!values[item_initial].empty()) operands.push_back("INITIAL=" + quoted_operand(values[item_initial]));
    if (!values[item_picin].empty()) operands.push_back("PICIN=" + quoted_operand(values[item_picin]));
    if (!values[item_picout].empty()) operands.push_back("PICOUT=" + quoted_operand(values[item_picout]));
    if (!values[item_grpname].empty()) operands.push_back("GRPNAME=" + values[item_grpname]);
    if (!values[item_occurs].empty()) operands.push_back("OCCURS=" + values[item_occurs]);
    std::vector<std::string> map_operands{"SIZE=(" + std::to_string(settings_.rows) + "," +
                                          std::to_string(settings_.columns) + ")"};
    if (settings_.extended.color != Color::default_color)
        map_operands.push_back("COLOR=" + std::string(color_keyword(settings_.extended.color)));
    if (settings_.extended.highlight != Highlight::default_highlight)
        map_operands.push_back("HILIGHT=" + std::string(highlight_keyword(settings_.extended.highlight)));
    const std::string source =
        macro_statement(base_.name, "DFHMSD", {"TYPE=MAP"}) + macro_statement(settings_.name, "DFHMDI", map_operands) +
        macro_statement(values[item_name], "DFHMDF", operands) + macro_statement("", "DFHMSD", {"TYPE=FINAL"});
    const AssembleResult result = assemble(source);
    const auto show = [&](std::string text) {
        form.screen.write_characters(form_message_row * 80 + 1, std::string(79, ' '));
        form.screen.write_characters(form_message_row * 80 + 1, text.substr(0, 79));
        return refuse(std::move(text));
    };
    if (!result.mapset) {
        const auto error = std::find_if(result.diagnostics.begin(), result.diagnostics.end(),
                                        [](const Diagnostic& d) { return d.error; });
        return show(error != result.diagnostics.end() ? error->text : "the field cannot be made");
    }
    FieldDefinition field = result.mapset->maps[0].fields[0];
    field.source_line = 0;
    const Marked* self = form.editing ? &fields_[*form.editing] : nullptr;
    if (!field.group.empty() || (self && !self->field.group.empty())) {
        // A group's fields follow one another, each where the one before ends, and
        // share the first one's attribute byte: the whole map is assembled with the
        // field in its place, and the field is taken as the map has it.
        std::vector<Marked> candidate = fields_;
        if (form.editing)
            candidate[*form.editing] = {field, candidate[*form.editing].order, true};
        else
            candidate.push_back({field, next_order_, true});
        MapsetDefinition check = base_;
        check.maps = {map_of(candidate)};
        const AssembleResult whole = assemble(bms_source(check));
        if (!whole.mapset) {
            const auto error = std::find_if(whole.diagnostics.begin(), whole.diagnostics.end(),
                                            [](const Diagnostic& d) { return d.error; });
            return show(error != whole.diagnostics.end() ? error->text : "the field cannot be made");
        }
        for (const FieldDefinition& placed : whole.mapset->maps[0].fields)
            if (!field.name.empty() && placed.name == field.name) field.attribute = placed.attribute;
    }
    const auto [first, last] = extent(field);
    const std::vector<const Marked*> itself = self ? std::vector<const Marked*>{self} : std::vector<const Marked*>{};
    if (occupied(first, last, nullptr, itself))
        return show("The field would overlap text or another field: make it shorter or move it");
    if (last + 1 < settings_.rows * settings_.columns &&
        run_at((last + 1) / settings_.columns, (last + 1) % settings_.columns))
        return show("Text follows the field directly: leave a blank for the text's attribute byte");
    for (const Marked& m : fields_)
        if (&m != self && !field.name.empty() && m.field.name == field.name)
            return show("Field " + field.name + " is there already");
    // A field taken through the form ends where it was painted: a stopper
    // follows it unless something stands right after it.
    const std::size_t taken = form.editing.value_or(fields_.size());
    if (form.editing)
        fields_[taken] = {std::move(field), fields_[taken].order, true};
    else
        fields_.push_back({std::move(field), next_order_++, true});
    form_.reset();
    message_ = runs_past_map(fields_[taken].field) ? past_map_note("Field taken") : "Field taken";
    return Outcome::edited;
}

// --- Results ---------------------------------------------------------------------

MapDefinition MapPainter::map() const { return map_of(fields_); }

MapDefinition MapPainter::map_of(const std::vector<Marked>& fields) const {
    std::vector<Marked> ordered;
    for (const Run& run : runs_) {
        FieldDefinition literal;
        literal.row = run.row;
        literal.column = run.column - 1;
        literal.length = static_cast<int>(run.text.size());
        literal.attribute = {true, true, Intensity::normal, false};
        literal.extended = settings_.extended;
        literal.has_initial = true;
        literal.initial = run.text;
        ordered.push_back({std::move(literal), run.order});
    }
    ordered.insert(ordered.end(), fields.begin(), fields.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Marked& a, const Marked& b) { return a.order < b.order; });
    // The fields of a group stand together, in the order of their places, where its first one was made.
    const auto place = [&](const Marked& m) { return m.field.row * settings_.columns + m.field.column; };
    std::vector<FieldDefinition> laid;
    std::vector<bool> stopped;
    std::set<std::string> groups_out;
    for (const Marked& marked : ordered) {
        if (marked.field.group.empty()) {
            laid.push_back(marked.field);
            stopped.push_back(marked.stopped);
            continue;
        }
        if (!groups_out.insert(marked.field.group).second) continue;
        std::vector<Marked> members;
        for (const Marked& other : ordered)
            if (other.field.group == marked.field.group) members.push_back(other);
        std::stable_sort(members.begin(), members.end(),
                         [&](const Marked& a, const Marked& b) { return place(a) < place(b); });
        for (Marked& member : members) {
            laid.push_back(std::move(member.field));
            stopped.push_back(member.stopped);
        }
    }
    MapDefinition map = settings_;
    map.fields = with_stoppers(map, laid, stopped);
    return map;
}

MapsetDefinition MapPainter::mapset() const {
    MapsetDefinition mapset = base_;
    const auto same = std::find_if(mapset.maps.begin(), mapset.maps.end(),
                                   [&](const MapDefinition& m) { return m.name == settings_.name; });
    if (same != mapset.maps.end())
        *same = map();
    else
        mapset.maps.push_back(map());
    return mapset;
}

void MapPainter::draw(Terminal3270& terminal) const {
    if (form_) {
        terminal = form_->screen;
        return;
    }
    const MapDefinition shown = map();
    if (display_map(terminal, shown) != Condition::normal) terminal.erase();
    terminal.set_cursor((shown.line - 1 + row_) * terminal.columns() + shown.column - 1 + column_);
}

std::string MapPainter::save(const std::filesystem::path& region, const std::filesystem::path& directory,
                             bool* kept_source) const {
    if (kept_source) *kept_source = false;
    const MapsetDefinition whole = mapset();
    const std::string source = bms_source(whole);
    // What is saved must assemble as it is: the same rules as for written sources.
    const AssembleResult check = assemble(source);
    if (!check.mapset) {
        for (const Diagnostic& d : check.diagnostics)
            if (d.error) return d.text;
    }
    const StoreResult stored = store_mapset(*check.mapset, region);
    if (!stored.ok()) return stored.file + ": status " + std::string(stored.status.text());
    // The source on disk is the painter's own when it is what the painter
    // writes for the mapset as it was opened (or as it is now); anything else
    // was written by hand and is kept rather than overwritten.
    const std::filesystem::path bms = directory / (whole.name + ".bms");
    if (std::ifstream old(bms, std::ios::binary); old) {
        const std::string text((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        old.close();
        if (text != source && text != bms_source(base_)) {
            std::error_code ec;
            std::filesystem::rename(bms, directory / (whole.name + ".bms.bak"), ec);
            if (ec) return "cannot keep " + bms.string() + " as " + whole.name + ".bms.bak: " + ec.message();
            if (kept_source) *kept_source = true;
        }
    }
    for (const auto& [name, text] : {std::pair{whole.name + ".bms", source},
                                     std::pair{whole.name + ".cpy", symbolic_map_copybook(*check.mapset)}}) {
        std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return "cannot write " + (directory / name).string();
    }
    return "";
}

}  // namespace txdesk::cics::bms
