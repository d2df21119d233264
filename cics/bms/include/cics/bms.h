// BMS maps: the definitions the map assembler reads from DFHMSD, DFHMDI and
// DFHMDF macros, the symbolic map a COBOL program copies, the records of the
// two maps files (MPMSTR01, MPSCRN01), and SEND MAP and RECEIVE MAP on the
// 3270 model. docs/bms.md describes the macros, the records and the rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cics/terminal3270.h"
#include "facilities/keyed_file.h"

namespace txdesk::cics::bms {

// The extended attributes a symbolic map carries for each field, in the
// order of their bytes after the attribute: C colour, P programmed symbols,
// H highlight, V validation, U outline, M shift out/in, T transparency.
struct ExtendedSet {
    bool color = false, ps = false, hilight = false, validn = false, outline = false, sosi = false, transp = false;
    int count() const { return color + ps + hilight + validn + outline + sosi + transp; }
    friend bool operator==(const ExtendedSet&, const ExtendedSet&) = default;
};

// The write control options of a map, a mapset or a command.
struct Control {
    bool freekb = false, alarm = false, frset = false, print = false;
    friend bool operator==(const Control&, const Control&) = default;
};

enum class Mode : std::uint8_t { in, out, inout };
enum class Justify : std::uint8_t { left, right };

struct FieldDefinition {
    std::string name;  // "" for a field that has no place in the symbolic map
    int row = 0;       // of the attribute byte within the map, from 0; for a group's later
    int column = 0;    //   fields, of the first data position
    int length = 0;
    FieldAttribute attribute;     // FSET sets its modified tag
    bool initial_cursor = false;  // IC
    bool detectable = false;      // DET
    ExtendedAttributes extended;
    bool has_initial = false;
    std::string initial;  // INITIAL or XINIT, at most length bytes
    std::string picin, picout;
    Justify justify = Justify::left;
    bool zero_fill = false;
    int occurs = 1;
    std::string group;  // GRPNAME: fields of one group share the first one's attribute byte
    int source_line = 0;
    friend bool operator==(const FieldDefinition&, const FieldDefinition&) = default;
};

struct MapDefinition {
    std::string name;
    int rows = 24, columns = 80;  // SIZE
    int line = 1, column = 1;     // LINE and COLUMN, from 1
    Control control;
    ExtendedAttributes extended;  // COLOR and HILIGHT for fields that give none
    ExtendedSet dsatts;           // the symbolic map's extended attribute bytes
    ExtendedSet mapatts;
    bool tioapfx = true;
    bool cursloc = false;                 // RECEIVE MAP flags the named field that holds the cursor
    std::vector<FieldDefinition> fields;  // in source order; a later one wins where fields overlap
    friend bool operator==(const MapDefinition&, const MapDefinition&) = default;
};

struct MapsetDefinition {
    std::string name;
    Mode mode = Mode::inout;
    bool storage_auto = false;
    bool tioapfx = true;  // the DFHMSD's, which maps without their own take
    std::string term = "3270";
    std::vector<MapDefinition> maps;
    friend bool operator==(const MapsetDefinition&, const MapsetDefinition&) = default;
};

// --- The assembler ---------------------------------------------------------

struct Diagnostic {
    int line = 0;
    bool error = true;  // false: a warning
    std::string text;
};
// "FILE:LINE: error: TEXT" or "FILE:LINE: warning: TEXT".
std::string format_diagnostic(std::string_view file, const Diagnostic& diagnostic);

// What TYPE asks for: the physical map (the records), the symbolic map (the
// copybook), or both (&SYSPARM, or no TYPE).
struct Outputs {
    bool records = true;
    bool copybook = true;
};

struct AssembleResult {
    std::optional<MapsetDefinition> mapset;  // nullopt when any error was found
    Outputs outputs;
    std::vector<Diagnostic> diagnostics;  // errors and warnings in line order
};

// Assembles BMS macro source: columns 1-71, a non-blank column 72 continuing
// the statement on the next line from column 16, '*' in column 1 a comment.
AssembleResult assemble(std::string_view source);

// BMS macro source for a mapset, which assembles to the same maps: one
// DFHMSD, a DFHMDI for each map and a DFHMDF for each field, every option
// spelled out, long operands continued in column 72.
std::string bms_source(const MapsetDefinition& mapset);
// The keywords of a field's options, as the macros spell them.
std::string attribute_keywords(const FieldDefinition& field);  // "(UNPROT,NUM,BRT,IC)"
std::string_view color_keyword(Color color);                   // "DEFAULT", "BLUE", ...
std::string_view highlight_keyword(Highlight highlight);       // "OFF", "BLINK", ...
// A quoted operand value: quotes and ampersands doubled.
std::string quoted_operand(std::string_view text);
// One macro statement: the label, the macro and its operands, continued in
// column 72 where they do not fit in columns 1-71.
std::string macro_statement(std::string_view label, std::string_view macro, const std::vector<std::string>& operands);

// --- The symbolic map --------------------------------------------------------

// One named field (or group, or occurrence) in the symbolic map: the offsets
// of its parts from the start of the map's storage.
struct SymbolicEntry {
    const FieldDefinition* field;  // the first field of a group
    int occurrence = 0;
    int length_at = 0;    // L, two bytes, big-endian
    int flag_at = 0;      // F, redefined as A
    int extended_at = 0;  // C, P, H, V, U, M, T as ExtendedSet names them
    int data_at = 0;      // I and O
    int data_length = 0;
    int screen_start = 0;  // the first data position, as a buffer address within the map (row * columns + column)
    // For a group: its fields' data lengths, in order.
    std::vector<const FieldDefinition*> members;
};

struct SymbolicLayout {
    int size = 0;  // bytes of the I (and O) structure, the prefix included
    std::vector<SymbolicEntry> entries;
};

SymbolicLayout symbolic_layout(const MapDefinition& map);

// The COBOL copybook mainframe CICS generates for the mapset: for each map an
// I structure (MODE IN or INOUT) and an O structure redefining it (OUT or INOUT).
std::string symbolic_map_copybook(const MapsetDefinition& mapset);

// --- The maps files ----------------------------------------------------------

// The MPMSTR01 records of a mapset (its mapset record, then per map its map
// record and its field records) and the MPSCRN01 records (per map its
// picture: literals and initial values where they stand), each 256 and 1934
// bytes, in key order.
std::vector<std::vector<std::uint8_t>> map_master_records(const MapsetDefinition& mapset);
std::vector<std::vector<std::uint8_t>> map_screen_records(const MapsetDefinition& mapset);

// Reads a mapset back from its records; nullopt when the records are not a
// mapset (missing, or damaged).
std::optional<MapsetDefinition> mapset_from_records(std::span<const std::vector<std::uint8_t>> master,
                                                    std::span<const std::vector<std::uint8_t>> screens);

// The maps files of a region directory: MPMSTR01.DAT and MPSCRN01.DAT there.
struct StoreResult {
    facilities::keyed::FileStatus status;  // the first status that was not 00
    std::string file;                      // the file it came from
    bool ok() const { return status.ok(); }
};
// Replaces the mapset's records in both files (creating a missing file).
StoreResult store_mapset(const MapsetDefinition& mapset, const std::filesystem::path& region);
// Loads a mapset from both files; nullopt when it is not there.
std::optional<MapsetDefinition> load_mapset(std::string_view name, const std::filesystem::path& region);

// `assemble MAPSET.bms [--copybook DIR]`: assembles into the region
// directory's maps files (TXDESK_CICS_DIR, or the current directory) and
// writes MAPSET.cpy into DIR (the source's directory by default). Messages
// go to `messages`; 0 on success, 1 on any error, with no file written, 2 for
// a command line it cannot use.
int run_assemble(std::span<const std::string> arguments, std::ostream& messages,
                 const facilities::keyed::Environment& environment = facilities::keyed::process_environment());

// --- SEND MAP and RECEIVE MAP ------------------------------------------------

enum class Condition : std::uint8_t { normal, mapfail, lengerr, invreq, invmpsz };

struct SendOptions {
    bool maponly = false, dataonly = false;
    bool erase = false, eraseaup = false;
    bool cursor = false;  // CURSOR: with a value, that address; without, the field whose L is -1
    std::optional<int> cursor_value;
    Control control;  // FREEKB, ALARM, FRSET given on the command
};

// Writes the map onto the terminal: its fields and literals (unless
// DATAONLY), the symbolic map's data and attributes (unless MAPONLY; low
// values keep the map's). `data` is the program's symbolic map (FROM): shorter
// than the map's layout gives LENGERR and nothing is written.
Condition send_map(Terminal3270& terminal, const MapDefinition& map, std::span<const std::uint8_t> data,
                   const SendOptions& options);

// Fills the symbolic map (INTO) from the fields the user modified: L the
// length typed, F X'80' for a field erased to its end, the data justified as
// the field says. MAPFAIL when nothing of the map was modified; LENGERR when
// `into` is shorter than the map's layout (nothing is written then).
Condition receive_map(const Terminal3270& terminal, const MapDefinition& map, std::span<std::uint8_t> into);

// Shows a map for checking it without a program: the map alone on an erased
// screen, its named fields in reverse video, the positions of those without
// an initial value filled with underscores. The keyboard stays free.
Condition display_map(Terminal3270& terminal, const MapDefinition& map);

}  // namespace txdesk::cics::bms
