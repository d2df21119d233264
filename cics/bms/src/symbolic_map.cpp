// The symbolic map: the byte layout SEND MAP and RECEIVE MAP work on, and the
// COBOL copybook that describes the same bytes to the program.
#include <sstream>

#include "cics/bms.h"

namespace txdesk::cics::bms {

namespace {

constexpr int tioa_prefix = 12;  // the filler a command-level map starts with
constexpr int length_and_flag = 3;
constexpr std::size_t cobol_line_end = 72;

// The letters of the extended attribute bytes, in their order.
std::string extended_letters(const ExtendedSet& set) {
    std::string letters;
    if (set.color) letters += 'C';
    if (set.ps) letters += 'P';
    if (set.hilight) letters += 'H';
    if (set.validn) letters += 'V';
    if (set.outline) letters += 'U';
    if (set.sosi) letters += 'M';
    if (set.transp) letters += 'T';
    return letters;
}

int field_address(const MapDefinition& map, const FieldDefinition& field) {
    return field.row * map.columns + field.column;
}

// Writes the copybook's lines: fixed form, area A from column 8.
class CopybookWriter {
public:
    void line(int indent, const std::string& text) {
        std::string out(static_cast<std::size_t>(7 + indent), ' ');
        out += text;
        if (out.size() > cobol_line_end) {
            // A long PICTURE goes on a line of its own.
            const std::size_t pic = out.find(" PIC ");
            if (pic != std::string::npos) {
                text_ << out.substr(0, pic) << "\n";
                text_ << std::string(static_cast<std::size_t>(7 + indent + 4), ' ') << out.substr(pic + 1) << "\n";
                return;
            }
        }
        text_ << out << "\n";
    }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
};

std::string picture(const std::string& given, int length) {
    return given.empty() ? "X(" + std::to_string(length) + ")" : given;
}

std::string name_column(const std::string& name) {
    std::string padded = name;
    if (padded.size() < 8) padded.resize(8, ' ');
    return padded;
}

}  // namespace

SymbolicLayout symbolic_layout(const MapDefinition& map) {
    SymbolicLayout layout;
    int offset = map.tioapfx ? tioa_prefix : 0;
    const int extended = map.dsatts.count();
    auto add = [&](SymbolicEntry entry) {
        entry.length_at = offset;
        entry.flag_at = offset + 2;
        entry.extended_at = offset + length_and_flag;
        entry.data_at = entry.extended_at + extended;
        offset = entry.data_at + entry.data_length;
        layout.entries.push_back(std::move(entry));
    };
    for (std::size_t i = 0; i < map.fields.size(); ++i) {
        const FieldDefinition& field = map.fields[i];
        if (field.name.empty()) continue;
        if (!field.group.empty()) {
            SymbolicEntry entry{&field, 0, 0, 0, 0, 0, 0, field_address(map, field) + 1, {}};
            for (; i < map.fields.size() && map.fields[i].group == field.group; ++i) {
                entry.members.push_back(&map.fields[i]);
                entry.data_length += map.fields[i].length;
            }
            --i;
            add(std::move(entry));
            continue;
        }
        for (int k = 0; k < field.occurs; ++k)
            add({&field, k, 0, 0, 0, 0, field.length, field_address(map, field) + k * (field.length + 1) + 1, {}});
    }
    layout.size = offset;
    return layout;
}

std::string symbolic_map_copybook(const MapsetDefinition& mapset) {
    CopybookWriter out;
    int occurs_groups = 0;
    const std::string* first_map = nullptr;
    for (const MapDefinition& map : mapset.maps) {
        const std::string letters = extended_letters(map.dsatts);
        const int extended = static_cast<int>(letters.size());
        const SymbolicLayout layout = symbolic_layout(map);
        // Without STORAGE=AUTO the maps of a mapset share one storage area.
        const std::string shares = !mapset.storage_auto && first_map
                                       ? " REDEFINES " + *first_map + (mapset.mode == Mode::out ? "O" : "I")
                                       : "";

        if (mapset.mode != Mode::out) {
            out.line(0, "01  " + map.name + "I" + shares + ".");
            if (map.tioapfx) out.line(4, "02  FILLER PIC X(12).");
            for (std::size_t e = 0; e < layout.entries.size(); ++e) {
                const SymbolicEntry& entry = layout.entries[e];
                const FieldDefinition& field = *entry.field;
                const std::string& name = field.group.empty() ? field.name : field.group;
                if (field.occurs > 1) {
                    out.line(4, "02  DFHMS" + std::to_string(++occurs_groups) + " OCCURS " +
                                    std::to_string(field.occurs) + " TIMES.");
                    out.line(6, "03  " + name_column(name + "L") + " COMP  PIC  S9(4).");
                    out.line(6, "03  " + name_column(name + "F") + " PICTURE X.");
                    if (extended) out.line(6, "03  FILLER   PICTURE X(" + std::to_string(extended) + ").");
                    out.line(6, "03  " + name + "I  PIC " + picture(field.picin, field.length) + ".");
                    e += static_cast<std::size_t>(field.occurs - 1);
                    continue;
                }
                out.line(4, "02  " + name_column(name + "L") + " COMP  PIC  S9(4).");
                out.line(4, "02  " + name_column(name + "F") + " PICTURE X.");
                out.line(4, "02  FILLER REDEFINES " + name + "F.");
                out.line(6, "03 " + name_column(name + "A") + " PICTURE X.");
                if (extended) out.line(4, "02  FILLER   PICTURE X(" + std::to_string(extended) + ").");
                if (entry.members.empty()) {
                    out.line(4, "02  " + name + "I  PIC " + picture(field.picin, field.length) + ".");
                } else {
                    out.line(4, "02  " + name + "I.");
                    for (const FieldDefinition* member : entry.members)
                        out.line(6, "03 " + member->name + "I  PIC " + picture(member->picin, member->length) + ".");
                }
            }
        }
        if (mapset.mode != Mode::in) {
            out.line(0, "01  " + map.name + "O" +
                            (mapset.mode == Mode::inout ? " REDEFINES " + map.name + "I" : shares) + ".");
            if (map.tioapfx) out.line(4, "02  FILLER PIC X(12).");
            for (std::size_t e = 0; e < layout.entries.size(); ++e) {
                const SymbolicEntry& entry = layout.entries[e];
                const FieldDefinition& field = *entry.field;
                const std::string& name = field.group.empty() ? field.name : field.group;
                if (field.occurs > 1) {
                    out.line(4, "02  DFHMS" + std::to_string(++occurs_groups) + " OCCURS " +
                                    std::to_string(field.occurs) + " TIMES.");
                    out.line(6, "03  FILLER   PICTURE X(2).");
                    out.line(6, "03  " + name_column(name + "A") + " PICTURE X.");
                    for (const char letter : letters) out.line(6, "03  " + name_column(name + letter) + " PICTURE X.");
                    out.line(6, "03  " + name + "O  PIC " + picture(field.picout, field.length) + ".");
                    e += static_cast<std::size_t>(field.occurs - 1);
                    continue;
                }
                out.line(4, "02  FILLER PICTURE X(3).");
                for (const char letter : letters) out.line(4, "02  " + name_column(name + letter) + " PICTURE X.");
                if (entry.members.empty()) {
                    out.line(4, "02  " + name + "O  PIC " + picture(field.picout, field.length) + ".");
                } else {
                    out.line(4, "02  " + name + "O.");
                    for (const FieldDefinition* member : entry.members)
                        out.line(6, "03 " + member->name + "O  PIC " + picture(member->picout, member->length) + ".");
                }
            }
        }
        if (!first_map) first_map = &map.name;
    }
    return out.text();
}

}  // namespace txdesk::cics::bms
