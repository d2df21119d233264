// The records of the two maps files: MPMSTR01 (a mapset record, then per map
// a map record and its field records) and MPSCRN01 (a map's picture).
// docs/bms.md gives the layouts; the offsets live here and nowhere else.
#include <algorithm>
#include <charconv>
#include <limits>

#include "cics/bms.h"
#include "installer/data_files.h"

namespace txdesk::cics::bms {

namespace {

namespace keyed = facilities::keyed;
using installer::DataFile;
using Record = std::vector<std::uint8_t>;

// A field of a record: its 1-based position and width, as docs/bms.md numbers them.
struct Column {
    std::size_t position;
    std::size_t width;
};

// The key, shared by both files.
constexpr Column key_mapset{1, 7}, key_map{8, 7}, key_field{15, 4};

// The mapset record: key (mapset, binary zeros, binary zeros).
namespace mapset_record {
constexpr Column title{19, 40}, map_count{59, 9}, language{68, 5}, tioapfx{73, 2}, term{75, 6}, storage_auto{81, 3},
    mode{84, 5};
}
// A map record: key (mapset, map, "0000").
namespace map_record {
constexpr Column field_count{19, 14}, tioapfx{33, 1}, freekb{34, 1}, alarm{35, 1}, frset{36, 1}, print{37, 1},
    rows{40, 2}, columns{42, 2}, line{44, 2}, column{46, 2}, color{52, 1}, hilight{53, 1}, dsatts{54, 7},
    mapatts{61, 7}, cursloc{68, 1}, source_order{69, 4};
}
// A field record: key (mapset, map, the field's number from "0001" in source order).
namespace field_record {
constexpr Column name{19, 30}, row{49, 3}, column{52, 3}, length{55, 4}, protection{59, 1}, numeric{60, 1},
    intensity{61, 1}, initial_cursor{62, 1}, fset{63, 1}, detectable{64, 1}, color{65, 1}, hilight{66, 1},
    occurs{67, 3}, group{70, 30}, justify{100, 1}, fill{101, 1}, initial_length{102, 4}, has_initial{106, 1},
    picin{107, 40}, picout{147, 40};
}
// A map screen record: key (mapset, map), then the 24 x 80 picture.
constexpr Column picture{15, 1920};
constexpr int picture_columns = 80;

constexpr std::string_view extended_letters = "CPHVUMT";
constexpr std::string_view color_letters = " BRPGTYN";  // in the order of Color
constexpr std::string_view highlight_letters = " BRU";  // in the order of Highlight

std::size_t master_length() { return installer::layout_of(DataFile::map_master).record_length; }
std::size_t screen_length() { return installer::layout_of(DataFile::map_screen).record_length; }

void put(Record& record, Column column, std::string_view text) {
    for (std::size_t i = 0; i < column.width; ++i)
        record[column.position - 1 + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}
void put_zeros(Record& record, Column column) {
    std::fill_n(record.begin() + static_cast<long>(column.position - 1), column.width, 0);
}
void put_flag(Record& record, Column column, bool on) { put(record, column, on ? "Y" : ""); }
void put_number(Record& record, Column column, int n, bool zero_padded = true) {
    std::string digits = std::to_string(n);
    if (zero_padded && digits.size() < column.width) digits.insert(0, column.width - digits.size(), '0');
    put(record, column, digits);
}
std::string get(const Record& record, Column column) {
    std::string text(record.begin() + static_cast<long>(column.position - 1),
                     record.begin() + static_cast<long>(column.position - 1 + column.width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
bool get_flag(const Record& record, Column column) { return get(record, column) == "Y"; }
std::optional<int> get_number(const Record& record, Column column) {
    const std::string text = get(record, column);
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
    return n;
}

std::string extended_set_text(const ExtendedSet& set) {
    const bool on[] = {set.color, set.ps, set.hilight, set.validn, set.outline, set.sosi, set.transp};
    std::string text(extended_letters.size(), ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
        if (on[i]) text[i] = extended_letters[i];
    return text;
}
ExtendedSet extended_set_from(const Record& record, Column column) {
    std::string text = get(record, column);
    text.resize(extended_letters.size(), ' ');
    auto on = [&](std::size_t i) { return text[i] == extended_letters[i]; };
    return {on(0), on(1), on(2), on(3), on(4), on(5), on(6)};
}

std::string letter(std::string_view letters, std::size_t index) { return std::string(1, letters[index]); }
template <typename Enum>
std::optional<Enum> from_letter(std::string_view letters, const Record& record, Column column) {
    std::string text = get(record, column);
    const std::size_t at = letters.find(text.empty() ? ' ' : text[0]);
    if (at == std::string_view::npos) return std::nullopt;
    return static_cast<Enum>(at);
}

Record keyed_record(std::size_t length, std::string_view mapset) {
    Record record(length, ' ');
    put(record, key_mapset, mapset);
    return record;
}

// The maps in the files' key order, by name.
std::vector<const MapDefinition*> maps_by_name(const MapsetDefinition& mapset) {
    std::vector<const MapDefinition*> maps;
    for (const MapDefinition& map : mapset.maps) maps.push_back(&map);
    std::sort(maps.begin(), maps.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return maps;
}

std::string_view mode_text(Mode mode) { return mode == Mode::in ? "IN" : mode == Mode::out ? "OUT" : "INOUT"; }

// Where a field's first data byte lies in the map, and each occurrence's step.
int data_start(const MapDefinition& map, const FieldDefinition& field, bool in_group_after_first) {
    return field.row * map.columns + field.column + (in_group_after_first ? 0 : 1);
}

}  // namespace

std::vector<Record> map_master_records(const MapsetDefinition& mapset) {
    std::vector<Record> records;
    Record head = keyed_record(master_length(), mapset.name);
    put_zeros(head, key_map);
    put_zeros(head, key_field);
    put(head, mapset_record::title, "");
    put_number(head, mapset_record::map_count, static_cast<int>(mapset.maps.size()), false);
    put(head, mapset_record::language, "C");
    put_flag(head, mapset_record::tioapfx, mapset.tioapfx);
    put(head, mapset_record::term, mapset.term);
    put_flag(head, mapset_record::storage_auto, mapset.storage_auto);
    put(head, mapset_record::mode, mode_text(mapset.mode));
    records.push_back(std::move(head));

    // The records of a mapset sort in key order: the maps by name, and each
    // map's fields by number after its map record. Each map record keeps the
    // map's place in the mapset, so that it reads back in the mapset's order.
    for (const MapDefinition* map : maps_by_name(mapset)) {
        Record m = keyed_record(master_length(), mapset.name);
        put(m, key_map, map->name);
        put(m, key_field, "0000");
        put_number(m, map_record::source_order, static_cast<int>(map - mapset.maps.data()) + 1);
        put_number(m, map_record::field_count, static_cast<int>(map->fields.size()), false);
        put_flag(m, map_record::tioapfx, map->tioapfx);
        put_flag(m, map_record::freekb, map->control.freekb);
        put_flag(m, map_record::alarm, map->control.alarm);
        put_flag(m, map_record::frset, map->control.frset);
        put_flag(m, map_record::print, map->control.print);
        put_number(m, map_record::rows, map->rows);
        put_number(m, map_record::columns, map->columns);
        put_number(m, map_record::line, map->line);
        put_number(m, map_record::column, map->column);
        put(m, map_record::color, letter(color_letters, static_cast<std::size_t>(map->extended.color)));
        put(m, map_record::hilight, letter(highlight_letters, static_cast<std::size_t>(map->extended.highlight)));
        put(m, map_record::dsatts, extended_set_text(map->dsatts));
        put(m, map_record::mapatts, extended_set_text(map->mapatts));
        put_flag(m, map_record::cursloc, map->cursloc);
        records.push_back(std::move(m));

        int number = 0;
        for (const FieldDefinition& field : map->fields) {
            Record f = keyed_record(master_length(), mapset.name);
            put(f, key_map, map->name);
            put_number(f, key_field, ++number);
            put(f, field_record::name, field.name);
            put_number(f, field_record::row, field.row + 1);
            put_number(f, field_record::column, field.column + 1);
            put_number(f, field_record::length, field.length);
            put(f, field_record::protection, !field.attribute.protect ? "U" : field.attribute.numeric ? "A" : "P");
            put_flag(f, field_record::numeric, field.attribute.numeric && !field.attribute.autoskip());
            put(f, field_record::intensity,
                field.attribute.intensity == Intensity::bright ? "B"
                : field.attribute.intensity == Intensity::dark ? "D"
                                                               : "N");
            put_flag(f, field_record::initial_cursor, field.initial_cursor);
            put_flag(f, field_record::fset, field.attribute.modified);
            put_flag(f, field_record::detectable, field.detectable);
            put(f, field_record::color, letter(color_letters, static_cast<std::size_t>(field.extended.color)));
            put(f, field_record::hilight,
                letter(highlight_letters, static_cast<std::size_t>(field.extended.highlight)));
            put_number(f, field_record::occurs, field.occurs);
            put(f, field_record::group, field.group);
            put(f, field_record::justify, field.justify == Justify::right ? "R" : "L");
            put(f, field_record::fill, field.zero_fill ? "Z" : "B");
            put_number(f, field_record::initial_length, static_cast<int>(field.initial.size()));
            put_flag(f, field_record::has_initial, field.has_initial);
            put(f, field_record::picin, field.picin);
            put(f, field_record::picout, field.picout);
            records.push_back(std::move(f));
        }
    }
    return records;
}

std::vector<Record> map_screen_records(const MapsetDefinition& mapset) {
    std::vector<Record> records;
    for (const MapDefinition* map : maps_by_name(mapset)) {
        Record r = keyed_record(screen_length(), mapset.name);
        put(r, key_map, map->name);
        const std::string* group = nullptr;
        for (const FieldDefinition& field : map->fields) {
            const bool later_in_group = group && !field.group.empty() && *group == field.group;
            group = field.group.empty() ? nullptr : &field.group;
            for (int k = 0; k < field.occurs; ++k) {
                const int start = data_start(*map, field, later_in_group) + k * (field.length + 1);
                // The attribute byte shows as a blank, over whatever an earlier field put there.
                for (int i = later_in_group ? 0 : -1; i < field.length; ++i) {
                    const int at = start + i;
                    const int row = at / map->columns, column = at % map->columns;
                    const std::size_t cell =
                        picture.position - 1 + static_cast<std::size_t>(row * picture_columns + column);
                    r[cell] = i >= 0 && static_cast<std::size_t>(i) < field.initial.size()
                                  ? static_cast<std::uint8_t>(field.initial[static_cast<std::size_t>(i)])
                                  : ' ';
                }
            }
        }
        records.push_back(std::move(r));
    }
    return records;
}

std::optional<MapsetDefinition> mapset_from_records(std::span<const Record> master, std::span<const Record> screens) {
    if (master.empty() || master[0].size() != master_length()) return std::nullopt;
    const Record& head = master[0];
    MapsetDefinition mapset;
    mapset.name = get(head, key_mapset);
    mapset.term = get(head, mapset_record::term);
    mapset.storage_auto = get_flag(head, mapset_record::storage_auto);
    mapset.tioapfx = get_flag(head, mapset_record::tioapfx);
    const std::string mode = get(head, mapset_record::mode);
    mapset.mode = mode == "IN" ? Mode::in : mode == "OUT" ? Mode::out : Mode::inout;
    const auto map_count = get_number(head, mapset_record::map_count);
    if (!map_count || mapset.name.empty()) return std::nullopt;
    std::vector<int> places;  // each map's place in the mapset, as its record gives it

    for (std::size_t i = 1; i < master.size(); ++i) {
        const Record& r = master[i];
        if (r.size() != master_length() || get(r, key_mapset) != mapset.name) return std::nullopt;
        const std::string map_name = get(r, key_map);
        if (get(r, key_field) == "0000") {
            MapDefinition map;
            map.name = map_name;
            map.tioapfx = get_flag(r, map_record::tioapfx);
            map.cursloc = get_flag(r, map_record::cursloc);
            map.control = {get_flag(r, map_record::freekb), get_flag(r, map_record::alarm),
                           get_flag(r, map_record::frset), get_flag(r, map_record::print)};
            const auto rows = get_number(r, map_record::rows), columns = get_number(r, map_record::columns);
            const auto line = get_number(r, map_record::line), column = get_number(r, map_record::column);
            const auto color = from_letter<Color>(color_letters, r, map_record::color);
            const auto hilight = from_letter<Highlight>(highlight_letters, r, map_record::hilight);
            if (!rows || !columns || !line || !column || !color || !hilight || *rows < 1 || *rows > 24 ||
                *columns < 1 || *columns > picture_columns)
                return std::nullopt;
            map.rows = *rows;
            map.columns = *columns;
            map.line = *line;
            map.column = *column;
            map.extended = {*color, *hilight};
            map.dsatts = extended_set_from(r, map_record::dsatts);
            map.mapatts = extended_set_from(r, map_record::mapatts);
            // A record without the map's place was stored before places were kept.
            const auto place = get_number(r, map_record::source_order);
            if (!place && !get(r, map_record::source_order).empty()) return std::nullopt;
            places.push_back(place.value_or(std::numeric_limits<int>::max()));
            mapset.maps.push_back(std::move(map));
            continue;
        }
        if (mapset.maps.empty() || mapset.maps.back().name != map_name) return std::nullopt;
        MapDefinition& map = mapset.maps.back();
        FieldDefinition field;
        field.name = get(r, field_record::name);
        const auto row = get_number(r, field_record::row), column = get_number(r, field_record::column);
        const auto length = get_number(r, field_record::length), occurs = get_number(r, field_record::occurs);
        const auto initial_length = get_number(r, field_record::initial_length);
        const auto color = from_letter<Color>(color_letters, r, field_record::color);
        const auto hilight = from_letter<Highlight>(highlight_letters, r, field_record::hilight);
        const std::string protection = get(r, field_record::protection);
        const std::string intensity = get(r, field_record::intensity);
        if (!row || !column || !length || !occurs || !initial_length || !color || !hilight || *row < 1 ||
            *row > map.rows || *column < 1 || *column > map.columns || *occurs < 1 ||
            *row * map.columns + *column + (*length + 1) * *occurs > (map.rows + 1) * map.columns + 1 ||
            *initial_length > *length || (protection != "U" && protection != "P" && protection != "A"))
            return std::nullopt;
        field.row = *row - 1;
        field.column = *column - 1;
        field.length = *length;
        field.occurs = *occurs;
        field.attribute.protect = protection != "U";
        field.attribute.numeric = protection == "A" || get_flag(r, field_record::numeric);
        field.attribute.intensity = intensity == "B"   ? Intensity::bright
                                    : intensity == "D" ? Intensity::dark
                                                       : Intensity::normal;
        field.attribute.modified = get_flag(r, field_record::fset);
        field.initial_cursor = get_flag(r, field_record::initial_cursor);
        field.detectable = get_flag(r, field_record::detectable);
        field.extended = {*color, *hilight};
        field.group = get(r, field_record::group);
        field.justify = get(r, field_record::justify) == "R" ? Justify::right : Justify::left;
        field.zero_fill = get(r, field_record::fill) == "Z";
        field.has_initial = get_flag(r, field_record::has_initial);
        field.picin = get(r, field_record::picin);
        field.picout = get(r, field_record::picout);
        field.initial.resize(static_cast<std::size_t>(*initial_length));
        map.fields.push_back(std::move(field));
    }
    if (static_cast<int>(mapset.maps.size()) != *map_count) return std::nullopt;

    // Back into the mapset's order; maps without a place follow in key order.
    std::vector<std::size_t> order(mapset.maps.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
    std::vector<MapDefinition> in_order;
    for (const std::size_t i : order) in_order.push_back(std::move(mapset.maps[i]));
    mapset.maps = std::move(in_order);

    // The initial values come from the pictures.
    for (MapDefinition& map : mapset.maps) {
        const Record* screen = nullptr;
        for (const Record& s : screens)
            if (s.size() == screen_length() && get(s, key_mapset) == mapset.name && get(s, key_map) == map.name)
                screen = &s;
        if (!screen) return std::nullopt;
        const std::string* group = nullptr;
        for (FieldDefinition& field : map.fields) {
            const bool later_in_group = group && !field.group.empty() && *group == field.group;
            group = field.group.empty() ? nullptr : &field.group;
            const int start = data_start(map, field, later_in_group);
            for (std::size_t i = 0; i < field.initial.size(); ++i) {
                const int at = start + static_cast<int>(i);
                const int row = at / map.columns, column = at % map.columns;
                if (row >= 24) return std::nullopt;
                field.initial[i] = static_cast<char>(
                    (*screen)[picture.position - 1 + static_cast<std::size_t>(row * picture_columns + column)]);
            }
        }
    }
    return mapset;
}

namespace {

std::string region_file(const std::filesystem::path& region, DataFile file) {
    return (region / installer::layout_of(file).base_name).string();
}

// The records of one mapset in an open file, in key order.
std::vector<Record> mapset_records(keyed::KeyedFile& file, std::string_view name, keyed::FileStatus& status) {
    std::vector<Record> records;
    Record key(file.description().key_length, 0);
    std::copy(name.begin(), name.end(), key.begin());
    std::fill(key.begin() + static_cast<long>(name.size()), key.begin() + static_cast<long>(key_mapset.width), ' ');
    status = file.start(keyed::StartCondition::not_less, key);
    if (status == keyed::status::not_found) {
        status = keyed::status::success;
        return records;
    }
    for (;;) {
        Record record(file.description().record_length);
        const keyed::FileStatus read = file.read_next(record);
        if (read == keyed::status::end_of_file) break;
        if (!read.ok()) {
            status = read;
            break;
        }
        if (!std::equal(key.begin(), key.begin() + static_cast<long>(key_mapset.width), record.begin())) break;
        records.push_back(std::move(record));
    }
    return records;
}

keyed::FileDescription description(const std::filesystem::path& region, DataFile file) {
    const auto& layout = installer::layout_of(file);
    return {region_file(region, file), layout.record_length, layout.key_length};
}

}  // namespace

StoreResult store_mapset(const MapsetDefinition& mapset, const std::filesystem::path& region) {
    const std::pair<DataFile, std::vector<Record>> files[] = {{DataFile::map_master, map_master_records(mapset)},
                                                              {DataFile::map_screen, map_screen_records(mapset)}};
    for (const auto& [which, records] : files) {
        keyed::KeyedFile file(description(region, which), {});
        const std::string name{installer::layout_of(which).base_name};
        keyed::FileStatus status = file.open(keyed::OpenMode::input_output);
        if (status == keyed::status::missing_file) {  // a new pair, then opened for reading and writing
            status = file.open(keyed::OpenMode::output);
            if (status.ok()) status = file.close();
            if (status.ok()) status = file.open(keyed::OpenMode::input_output);
        }
        if (!status.ok()) return {status, name};
        // The mapset's old records go first; then the new ones are written.
        std::vector<Record> old = mapset_records(file, mapset.name, status);
        for (const Record& record : old) {
            if (!status.ok()) break;
            status = file.remove(std::span(record).first(file.description().key_length));
        }
        for (const Record& record : records) {
            if (!status.ok()) break;
            status = file.write(record);
        }
        const keyed::FileStatus closed = file.close();
        if (!status.ok()) return {status, name};
        if (!closed.ok()) return {closed, name};
    }
    return {keyed::status::success, ""};
}

std::optional<MapsetDefinition> load_mapset(std::string_view name, const std::filesystem::path& region) {
    if (name.empty() || name.size() > key_mapset.width) return std::nullopt;
    std::vector<Record> found[2];
    const DataFile which[] = {DataFile::map_master, DataFile::map_screen};
    for (int i = 0; i < 2; ++i) {
        keyed::KeyedFile file(description(region, which[i]), {});
        keyed::FileStatus status = file.open(keyed::OpenMode::input);
        if (!status.ok()) return std::nullopt;
        found[i] = mapset_records(file, name, status);
        file.close();
        if (!status.ok()) return std::nullopt;
    }
    return mapset_from_records(found[0], found[1]);
}

}  // namespace txdesk::cics::bms
