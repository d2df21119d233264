// One edit session: the file's lines, the profile, the view on the screen,
// the fields being typed in, and the commands. Split over session.cpp (keys
// and the session's life), screen.cpp (drawing and where things stand on the
// screen), line_commands.cpp and primary_commands.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "file_io.h"
#include "journal.h"
#include "profile.h"
#include "search.h"
#include "text_buffer.h"

namespace txdesk::editor {

// A place in the prefix area: a line's index, or the Top of Data (-1) and
// Bottom of Data (the number of lines) rows.
using Slot = long;

enum class RowKind { Blank, TopOfData, BottomOfData, Text, HexHigh, HexLow, HexRule, Excluded };

struct Row {
    RowKind kind = RowKind::Blank;
    Slot slot = 0;           // the line (or the excluded group's first line)
    std::size_t count = 0;   // lines in an excluded group
    std::size_t number = 0;  // the data line's number from 1
};

enum class FieldKind { None, Command, Scroll, Prefix, Text, HexHigh, HexLow };

struct Field {
    FieldKind kind = FieldKind::None;
    int row = 0;             // the screen row
    std::size_t offset = 0;  // the column within the field (for text, within the line)
    Row data;                // the data row, for prefix and text fields
};

struct Message {
    std::string brief, detail;
    bool alarm = false;
};

// A word of a primary command: a quoted string keeps its form.
struct Token {
    std::string text, upper;
    bool quoted = false;
    bool unterminated = false;  // a quote with no closing quote (a command line cut short)
    StringForm form = StringForm::Plain;
};

// A FIND, CHANGE or EXCLUDE as parsed from its operands.
struct SearchCommand {
    enum class Direction { Next, Prev, First, Last, All } direction = Direction::Next;
    enum class Filter { Any, Excluded, NotExcluded } filter = Filter::Any;
    Pattern pattern;
    std::optional<SearchString> to;  // CHANGE only
    std::optional<std::size_t> first_column, last_column;
    Slot range_first = 0, range_last = -1;  // -1: to the last line
    bool has_string = false;
};

class Session {
public:
    Session(platform::Console& console, LoadedFile file, const EditRequest& request);
    EditResult run();

private:
    // --- session.cpp: keys and the session's life
    void offer_recovery();
    bool ask(const std::string& question);
    void handle_key(std::uint8_t first, std::uint8_t second);
    void type_character(std::uint8_t c);
    void erase_character(bool backspace);
    void erase_to_end();
    void tab(bool forward);
    void move_cursor(int rows, int columns);
    void interact(const std::string& key_command);
    void note_change(std::size_t first, std::size_t count, std::size_t inserted);
    bool save(bool ending);
    void finish(EditEnd end, std::string message);
    void set_message(std::string brief, std::string detail = {}, bool alarm = false);
    void error(std::string brief, std::string detail = {}) { set_message(std::move(brief), std::move(detail), true); }
    void take_note_edits();
    // Typing changes line i's text; an inserted line becomes a data line.
    void type_text(std::size_t i, std::string text);
    // Lines inserted and never typed on go; returns where line `follow` now stands.
    std::size_t drop_inserted_lines(std::size_t follow);
    void continue_inserting();
    void start_journal();
    std::size_t data_lines() const;
    LineEnd new_line_end() const;  // the end a new line gets

    // --- screen.cpp: drawing and the layout
    int data_rows() const { return rows_ - 2; }
    std::size_t text_width() const { return static_cast<std::size_t>(columns_ - 8); }
    std::vector<Row> layout() const;
    Field field_at(platform::Position at, const std::vector<Row>& rows) const;
    void draw();
    void draw_row(std::vector<platform::Cell>& cells, int screen_row, const Row& row, bool& in_exec) const;
    std::size_t ordinal_of(Slot slot) const;
    bool exec_open_before(Slot slot) const;
    void show_line(std::size_t line, std::size_t column, std::size_t length);
    std::optional<platform::Position> screen_position_of(std::size_t line, std::size_t column) const;
    int lines_per_row() const { return profile_.hex ? 4 : 1; }

    // --- scrolling (screen.cpp)
    Slot step_down(Slot from, std::size_t rows) const;
    Slot step_up(Slot from, std::size_t rows) const;
    std::optional<std::size_t> scroll_amount(const std::string& word, bool vertical) const;
    void scroll_vertical(bool down, const std::string& amount);
    void scroll_horizontal(bool right, const std::string& amount);
    Slot last_page_top() const;

    // --- line_commands.cpp
    bool run_line_commands();
    std::size_t extent(Slot slot) const;
    bool too_many_lines();
    void shift_lines(std::size_t first, std::size_t count, const std::string& how, std::size_t by);
    void flow_text(std::size_t line, std::size_t width);
    void split_line(std::size_t line);
    std::vector<Line> lines_for_insert(std::size_t count) const;
    Line note_for(LineKind kind) const;
    // The cursor to a new line, below the first non-blank of the line above.
    void cursor_to_new_line(std::size_t line);

    // --- primary_commands.cpp
    void run_primary(const std::string& command);
    bool parse_search(const std::vector<Token>& words, bool is_change, SearchCommand& out);
    void find(const SearchCommand& command, bool exclude_found = false, bool repeat = false);
    std::optional<std::pair<std::size_t, std::size_t>> locate(const SearchCommand& command, bool repeat,
                                                              bool& elsewhere);
    void change(const SearchCommand& command, bool repeat = false);
    std::optional<Slot> label_line(const std::string& name) const;
    bool in_range(const SearchCommand& command, std::size_t line) const;
    std::pair<std::size_t, std::size_t> search_columns(const SearchCommand& command) const;
    bool change_at(std::string& text, std::size_t at, std::size_t length, const std::string& to,
                   std::size_t right_limit) const;
    void copy_from_file(const std::string& name, const std::vector<Token>& words);
    void write_to_file(const std::string& name, bool replace, const std::vector<Token>& words);
    void sort_lines(const std::vector<Token>& words);
    void show_profile();
    void renumber();
    void number_new_lines();
    // Copies lose their sequence numbers, so that they are numbered afresh.
    void clear_numbers(std::vector<Line>& lines) const;
    std::string with_number(std::string text, std::size_t n) const;
    std::optional<std::size_t> number_of(const std::string& text) const;
    void unnumber();
    void set_number_mode(const std::vector<Token>& words);
    bool range_from_words(const std::vector<Token>& words, std::size_t from, Slot& first, Slot& last);
    bool take_source_commands(std::size_t& first, std::size_t& count, bool& move);
    std::optional<Slot> take_destination(bool& before);

    platform::Console& console_;
    int rows_, columns_;
    LoadedFile file_;
    TextBuffer buffer_;
    Profile profile_;
    std::unique_ptr<Journal> journal_;
    std::size_t saved_lines_ = 0;  // data lines of the file on disk, which the journal replays onto
    bool browse_;

    Slot top_ = -1;         // the first row shows this line; -1 the Top of Data
    std::size_t left_ = 0;  // the first column shown, from 0
    platform::Position cursor_{1, 13};
    std::string command_, scroll_ = "CSR";
    std::map<Slot, std::string> prefix_;  // line commands typed and pending, by slot
    std::vector<std::size_t> typed_lines_;
    std::vector<std::size_t> typed_inserted_;  // inserted lines typed on in this interaction
    Message message_;
    bool show_detail_ = false;
    bool changed_ = false;       // a change of the lines in this interaction
    bool cursor_moved_ = false;  // a command placed the cursor in this interaction
    bool insert_mode_;
    std::string display_name_;  // the file as it was named
    std::vector<std::string> history_;
    std::size_t retrieved_ = 0;
    std::optional<SearchCommand> last_find_, last_change_;
    bool wrap_next_ = false;                       // the last search reached an end: the next goes round
    std::vector<Diagnostic> pending_diagnostics_;  // from the last line up
    std::optional<EditEnd> ended_;
    std::string end_message_;
};

}  // namespace txdesk::editor
