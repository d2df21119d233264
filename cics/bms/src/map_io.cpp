// SEND MAP and RECEIVE MAP on the 3270 model.
#include <algorithm>

#include "cics/bms.h"

namespace txdesk::cics::bms {

namespace {

// Maps a position within the map onto the terminal, where the map stands at
// its LINE and COLUMN.
class Placement {
public:
    Placement(const MapDefinition& map, const Terminal3270& terminal)
        : map_columns_(map.columns),
          row_(map.line - 1),
          column_(map.column - 1),
          columns_(terminal.columns()),
          fits_(map.line - 1 + map.rows <= terminal.rows() && map.column - 1 + map.columns <= terminal.columns()) {}
    bool fits() const { return fits_; }
    int address(int map_position) const {
        return (row_ + map_position / map_columns_) * columns_ + column_ + map_position % map_columns_;
    }

private:
    int map_columns_, row_, column_, columns_;
    bool fits_;
};

int map_position(const MapDefinition& map, const FieldDefinition& field) {
    return field.row * map.columns + field.column;
}

// The index of each extended attribute byte among a field's bytes after F.
std::optional<int> color_byte(const ExtendedSet& set) {
    if (!set.color) return std::nullopt;
    return 0;
}
std::optional<int> highlight_byte(const ExtendedSet& set) {
    if (!set.hilight) return std::nullopt;
    return set.color + set.ps;
}

void put_halfword(std::span<std::uint8_t> bytes, int at, int value) {
    bytes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    bytes[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(value & 0xFF);
}
int halfword(std::span<const std::uint8_t> bytes, int at) {
    return static_cast<std::int16_t>((bytes[static_cast<std::size_t>(at)] << 8) |
                                     bytes[static_cast<std::size_t>(at) + 1]);
}

}  // namespace

Condition send_map(Terminal3270& terminal, const MapDefinition& map, std::span<const std::uint8_t> data,
                   const SendOptions& options) {
    const Placement place(map, terminal);
    if (!place.fits()) return Condition::invmpsz;
    if (options.maponly && options.dataonly) return Condition::invreq;
    const SymbolicLayout layout = symbolic_layout(map);
    if (!options.maponly && static_cast<int>(data.size()) < layout.size) return Condition::lengerr;

    if (options.erase)
        terminal.erase();
    else if (options.eraseaup)
        terminal.erase_all_unprotected();
    const Control control{map.control.freekb || options.control.freekb, map.control.alarm || options.control.alarm,
                          map.control.frset || options.control.frset, false};
    if (control.frset) terminal.reset_modified();

    std::optional<int> cursor;
    if (!options.dataonly) {
        // The map's fields in source order: where they overlap the later one wins.
        const std::string* group = nullptr;
        for (const FieldDefinition& field : map.fields) {
            const bool later_in_group = group && !field.group.empty() && *group == field.group;
            group = field.group.empty() ? nullptr : &field.group;
            for (int k = 0; k < field.occurs; ++k) {
                const int at = map_position(map, field) + k * (field.length + 1);
                const int start = later_in_group ? at : at + 1;
                if (!later_in_group) terminal.start_field(place.address(at), field.attribute, field.extended);
                for (std::size_t i = 0; i < field.initial.size(); ++i)
                    terminal.write_characters(place.address(start + static_cast<int>(i)),
                                              std::string_view(&field.initial[i], 1));
                if (field.initial_cursor && !later_in_group) cursor = place.address(start);
            }
        }
    }

    if (!options.maponly) {
        const auto color_at = color_byte(map.dsatts), highlight_at = highlight_byte(map.dsatts);
        std::optional<int> symbolic_cursor;
        for (const SymbolicEntry& entry : layout.entries) {
            const int attribute_address = place.address(entry.screen_start - 1);
            const std::uint8_t a = data[static_cast<std::size_t>(entry.flag_at)];
            if (const auto attribute = program_byte::to_attribute(a)) {
                if (terminal.is_attribute(attribute_address))
                    terminal.set_field_attribute(attribute_address, *attribute);
                else
                    terminal.start_field(attribute_address, *attribute, entry.field->extended);
            }
            if (terminal.is_attribute(attribute_address)) {
                ExtendedAttributes extended = terminal.field_at(attribute_address)->extended;
                if (color_at)
                    if (auto c = program_byte::to_color(data[static_cast<std::size_t>(entry.extended_at + *color_at)]))
                        extended.color = *c;
                if (highlight_at)
                    if (auto h = program_byte::to_highlight(
                            data[static_cast<std::size_t>(entry.extended_at + *highlight_at)]))
                        extended.highlight = *h;
                terminal.set_field_extended(attribute_address, extended);
            }
            // Data that starts with a null keeps what the map put there; otherwise it goes up to its first null.
            const auto field_data =
                data.subspan(static_cast<std::size_t>(entry.data_at), static_cast<std::size_t>(entry.data_length));
            const auto end = std::find(field_data.begin(), field_data.end(), 0x00);
            for (auto it = field_data.begin(); it != end; ++it)
                terminal.write_characters(place.address(entry.screen_start + static_cast<int>(it - field_data.begin())),
                                          std::span(&*it, 1));
            if (!symbolic_cursor && halfword(data, entry.length_at) == -1)
                symbolic_cursor = place.address(entry.screen_start);
        }
        if (options.cursor && !options.cursor_value && symbolic_cursor) cursor = symbolic_cursor;
    }
    if (options.cursor_value) cursor = terminal.wrap(*options.cursor_value);
    if (cursor) terminal.set_cursor(*cursor);
    if (control.freekb) terminal.free_keyboard();
    if (control.alarm) terminal.sound_alarm();
    return Condition::normal;
}

Condition receive_map(const Terminal3270& terminal, const MapDefinition& map, std::span<std::uint8_t> into) {
    const Placement place(map, terminal);
    if (!place.fits()) return Condition::invmpsz;
    const SymbolicLayout layout = symbolic_layout(map);
    if (static_cast<int>(into.size()) < layout.size) return Condition::lengerr;
    std::fill_n(into.begin(), layout.size, 0x00);
    const std::uint8_t aid = terminal.aid();
    if (aid == aid::clear || aid == aid::pa1 || aid == aid::pa2 || aid == aid::pa3) return Condition::mapfail;

    const std::vector<ModifiedField> modified = terminal.modified_fields();
    bool received = false;
    for (const SymbolicEntry& entry : layout.entries) {
        const int start = place.address(entry.screen_start);
        const auto found = std::find_if(modified.begin(), modified.end(),
                                        [&](const ModifiedField& m) { return m.start == terminal.wrap(start); });
        if (found == modified.end()) continue;
        received = true;
        const int n = std::min(static_cast<int>(found->data.size()), entry.data_length);
        put_halfword(into, entry.length_at, n);
        into[static_cast<std::size_t>(entry.flag_at)] = n == 0 ? 0x80 : 0x00;
        if (n == 0) continue;
        const FieldDefinition& field = *entry.field;
        auto out = into.subspan(static_cast<std::size_t>(entry.data_at), static_cast<std::size_t>(entry.data_length));
        std::fill(out.begin(), out.end(), field.zero_fill ? '0' : ' ');
        const auto first = field.justify == Justify::right ? out.end() - n : out.begin();
        std::copy_n(found->data.begin(), n, first);
    }
    // CURSLOC=YES: X'02' in the flag byte of the named field that holds the
    // cursor, and such a map is received even when nothing was modified.
    if (map.cursloc)
        for (const SymbolicEntry& entry : layout.entries)
            if (terminal.wrap(terminal.cursor() - place.address(entry.screen_start)) < entry.data_length) {
                into[static_cast<std::size_t>(entry.flag_at)] |= 0x02;
                received = true;
                break;
            }
    return received ? Condition::normal : Condition::mapfail;
}

Condition display_map(Terminal3270& terminal, const MapDefinition& map) {
    SendOptions options;
    options.maponly = true;
    options.erase = true;
    const Condition sent = send_map(terminal, map, {}, options);
    if (sent != Condition::normal) return sent;
    const Placement place(map, terminal);
    for (const SymbolicEntry& entry : symbolic_layout(map).entries) {
        const int attribute_address = place.address(entry.screen_start - 1);
        ExtendedAttributes extended = terminal.field_at(attribute_address)->extended;
        extended.highlight = Highlight::reverse;
        terminal.set_field_extended(attribute_address, extended);
        int offset = 0;
        for (const FieldDefinition* member :
             entry.members.empty() ? std::vector<const FieldDefinition*>{entry.field} : entry.members) {
            for (int i = static_cast<int>(member->initial.size()); i < member->length; ++i)
                terminal.write_characters(place.address(entry.screen_start + offset + i), "_");
            offset += member->length;
        }
    }
    terminal.free_keyboard();
    return Condition::normal;
}

}  // namespace txdesk::cics::bms
