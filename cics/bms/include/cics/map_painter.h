// The map painter: one map of a mapset edited on the 24 x 80 grid by keys.
//
// Literals are typed where they stand; each run of text on a row becomes a
// field of its own (autoskip, with the text as its initial value). Fields are
// marked with F2 and a small form (name, length, attributes, colour,
// highlight, initial value, pictures, group, occurrences), deleted with F3 and
// moved with F4 (pick up, move the cursor, F4 again to put down; Esc puts it
// back). A group (GRPNAME) is made field by field: the first where its
// attribute byte goes, each later one at the position where the one before
// ends; its fields are deleted from the last one, and F4 moves them together. An input
// field made with the form gets an autoskip stopper after it where nothing
// else stands there, so that it ends on the screen where it was painted. The
// painter draws the map as the terminal shows it, and turns it into a map
// definition, BMS source and the maps files' records.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cics/bms.h"
#include "cics/terminal3270.h"

namespace txdesk::cics::bms {

class MapPainter {
public:
    MapPainter(std::string mapset, std::string map, int rows = 24, int columns = 80);
    // Starts from a map of an existing mapset: its plain literals become text
    // again, every other field stays a field.
    MapPainter(const MapsetDefinition& mapset, const MapDefinition& map);

    // What a key did.
    enum class Outcome : std::uint8_t {
        edited,   // the picture or the cursor changed
        refused,  // not possible here; message() says why
        save,     // F10: the caller saves
        end,      // Esc in the picture: the caller ends the painter
    };
    // One PC key, as read_pc_key gives it. In the picture: characters type,
    // the arrows, Home, End, Enter (next row), Tab and Shift+Tab (between
    // fields), Del and Backspace edit; F2 marks or changes the field under the
    // cursor; F3 deletes it; F4 moves it; F10 asks to save; Esc ends. In the
    // form the keys edit its items; Enter takes it, Esc cancels it.
    Outcome press(std::span<const std::uint8_t> key);

    // The map as it is now: the literal runs and the fields, in the order they were made.
    MapDefinition map() const;
    // The whole mapset: the one it was imported from with this map put in
    // (in the place of the one of its name, or after the others), or a new
    // mapset of this map alone.
    MapsetDefinition mapset() const;

    // Draws the picture (or the form) onto the terminal model; the caller
    // renders that with the operator line's hint as the message.
    void draw(Terminal3270& terminal) const;
    const std::string& message() const { return message_; }
    bool in_form() const { return form_.has_value(); }
    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }

    // F10's work: the mapset into the region's maps files, MAPSET.bms and
    // MAPSET.cpy into `directory`. An error text, or "" on success. A
    // MAPSET.bms the painter did not write (a source written by hand, with
    // its comments and layout) is kept as MAPSET.bms.bak, and `kept_source`
    // says so.
    std::string save(const std::filesystem::path& region, const std::filesystem::path& directory,
                     bool* kept_source = nullptr) const;

private:
    // A run of literal text on one row: its attribute byte stands before it.
    struct Run {
        int row, column;  // of the first character
        std::string text;
        int order;
    };
    struct Marked {
        FieldDefinition field;
        int order;
        bool stopped = false;  // an unprotected field gets a stopper after it in the map
    };
    struct Form {
        std::optional<std::size_t> editing;  // the marked field it changes, or a new one
        int row, column;                     // the attribute byte's place
        Terminal3270 screen;
    };

    Outcome type(std::uint8_t character);
    Outcome remove_at(int row, int column);
    Outcome open_form();
    Outcome form_key(std::span<const std::uint8_t> key);
    Outcome take_form();
    Outcome move_key(std::span<const std::uint8_t> key);
    Outcome refuse(std::string text);
    // Moves the cursor for an arrow key; false for any other key.
    bool arrow(std::uint8_t scan);

    // The positions a run or a field takes, attribute byte included, as map addresses.
    std::pair<int, int> extent(const Run& run) const;
    std::pair<int, int> extent(const FieldDefinition& field) const;
    // A field of a group that another field of the group stands before: it has no attribute byte.
    bool later_in_group(const FieldDefinition& field) const;
    int data_start(const FieldDefinition& field) const;
    MapDefinition map_of(const std::vector<Marked>& fields) const;
    // Whether [first, last] meets a run or a field other than the ones named.
    bool occupied(int first, int last, const Run* except_run, std::span<const Marked* const> except_fields) const;
    // The fields F4 picks up with the one at `index`: it alone, or its whole
    // group, in the order of their places.
    std::vector<std::size_t> moved_together(std::size_t index) const;
    // An input field ending at the last position of a map smaller than the
    // screen: no stopper fits after it, and the message says so.
    bool runs_past_map(const FieldDefinition& field) const;
    static std::string past_map_note(const std::string& done);
    Run* run_at(int row, int column);
    std::optional<std::size_t> field_at(int row, int column) const;

    MapsetDefinition base_;   // the mapset this map belongs to
    MapDefinition settings_;  // the map's own options (size, place, control, colours)
    std::vector<Run> runs_;
    std::vector<Marked> fields_;
    int next_order_ = 0;
    int row_ = 0, column_ = 1;
    std::optional<Form> form_;
    std::optional<std::size_t> moving_;  // the field picked up by F4
    std::string message_;
};

// The screen facility on a console: asks for the mapset and the map (an
// existing one is loaded from the region's maps files), paints it, saves with
// F10 into the region (the maps files, MAPSET.bms and MAPSET.cpy) and ends
// with Esc. Gives the message the desk shows afterwards.
std::string run_painter(platform::Console& console, const std::filesystem::path& region);

}  // namespace txdesk::cics::bms
