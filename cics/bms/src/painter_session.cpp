// The screen facility's session: the names screen, the painter, saving.
#include <algorithm>
#include <utility>

#include "cics/map_painter.h"

namespace txdesk::cics::bms {

namespace {

constexpr std::string_view painter_keys = "F1=Help F2=Field F3=Delete F4=Move F10=Save Esc=End";
constexpr int name_row = 4, name_column = 20, name_width = 7, message_row = 8;

const FieldAttribute label{true, true, Intensity::normal, false};
const FieldAttribute title{true, true, Intensity::bright, false};
const FieldAttribute input{false, false, Intensity::bright, false};

// The screen that asks for the mapset and the map.
Terminal3270 names_screen() {
    Terminal3270 t;
    t.start_field(0, title);
    t.write_characters(1, "Screen Facility: paint a map");
    for (int i = 0; i < 2; ++i) {
        const int row = (name_row + i) * 80;
        t.start_field(row + 1, label);
        t.write_characters(row + 2, i == 0 ? "Mapset" : "Map");
        t.start_field(row + name_column - 1, input, {Color::default_color, Highlight::underline});
        t.start_field(row + name_column + name_width, label);
    }
    t.start_field(message_row * 80 + 1, title);
    t.start_field(10 * 80 + 1, label);
    t.write_characters(10 * 80 + 2, "A mapset or map that does not exist yet is made new.");
    t.start_field(22 * 80 + 1, label);
    t.write_characters(22 * 80 + 2, "Enter=Paint  Esc=Return");
    t.set_cursor(name_row * 80 + name_column);
    return t;
}

std::string name_at(const Terminal3270& t, int row) {
    std::string name;
    for (int i = 0; i < name_width; ++i) {
        const std::uint8_t c = t.character(row * 80 + name_column + i);
        if (c != 0 && c != ' ') name += static_cast<char>(std::toupper(c));
    }
    return name;
}

bool valid_name(const std::string& name) {
    return !name.empty() && name.size() <= static_cast<std::size_t>(name_width) && name[0] >= 'A' && name[0] <= 'Z' &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The painter for the names given: the map from the files, a new map in an
// existing mapset, or a new mapset.
MapPainter painter_for(const std::string& mapset_name, const std::string& map_name,
                       const std::filesystem::path& region) {
    if (const auto mapset = load_mapset(mapset_name, region)) {
        const auto found = std::find_if(mapset->maps.begin(), mapset->maps.end(),
                                        [&](const MapDefinition& m) { return m.name == map_name; });
        if (found != mapset->maps.end()) return MapPainter(*mapset, *found);
        MapDefinition fresh;
        fresh.name = map_name;
        fresh.control.freekb = true;
        return MapPainter(*mapset, fresh);
    }
    return MapPainter(mapset_name, map_name);
}

}  // namespace

std::string run_painter(platform::Console& console, const std::filesystem::path& region) {
    Terminal3270 names = names_screen();
    std::optional<MapPainter> painter;
    std::string mapset_name;
    while (!painter) {
        names.render(console, {"", false, ""});
        const std::vector<std::uint8_t> key = read_pc_key(console);
        if (key[0] == 27) return "Screen facility: no map painted";
        const KeyOutcome outcome = names.press(key);
        if (outcome.kind != KeyOutcome::Kind::attention) continue;
        names.free_keyboard();
        if (outcome.aid != aid::enter) continue;
        mapset_name = name_at(names, name_row);
        const std::string map_name = name_at(names, name_row + 1);
        if (!valid_name(mapset_name) || !valid_name(map_name)) {
            names.write_characters(message_row * 80 + 2, std::string(70, ' '));
            names.write_characters(message_row * 80 + 2, "Names are 1 to 7 letters and digits, a letter first");
            names.sound_alarm();
            continue;
        }
        painter = painter_for(mapset_name, map_name, region);
    }

    Terminal3270 screen;
    std::string status;  // the last save's result, until the next key
    bool saved = false;
    std::string saved_source = bms_source(painter->mapset());  // what is on disk, to know unsaved work
    bool warned = false;                                       // Esc once over unsaved work
    for (;;) {
        painter->draw(screen);
        const std::string& message = !status.empty() ? status : painter->message();
        // The form names its own keys; the picture's are on the operator line. A
        // message is shown over the picture's last row where the screen has no row below.
        const std::string_view keys = painter->in_form() ? std::string_view() : painter_keys;
        screen.render(console, {"", false, message.empty() ? keys : std::string_view(message), !message.empty()});
        const std::vector<std::uint8_t> key = read_pc_key(console);
        status.clear();
        const MapPainter::Outcome outcome = painter->press(key);
        const bool again = std::exchange(warned, false);
        if (outcome == MapPainter::Outcome::end && !again && bms_source(painter->mapset()) != saved_source) {
            warned = true;
            status = "Not saved: F10=Save, Esc again ends without it";
            console.beep();
            continue;
        }
        switch (outcome) {
            case MapPainter::Outcome::refused:
                console.beep();
                break;
            case MapPainter::Outcome::save: {
                bool kept_source = false;
                const std::string error = painter->save(region, region, &kept_source);
                status = !error.empty() ? "Not saved: " + error
                         : kept_source  ? "Saved " + mapset_name + "; the old " + mapset_name + ".bms is kept as " +
                                             mapset_name + ".bms.bak"
                                       : "Saved " + mapset_name + " with its .bms and .cpy";
                saved = saved || error.empty();
                if (error.empty()) saved_source = bms_source(painter->mapset());
                if (!error.empty()) console.beep();
                break;
            }
            case MapPainter::Outcome::end:
                return saved ? "Screen facility: " + mapset_name + " saved" : "Screen facility: nothing saved";
            case MapPainter::Outcome::edited:
                break;
        }
    }
}

}  // namespace txdesk::cics::bms
