// The map assembler: BMS macro statements into a mapset definition.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "cics/bms.h"

namespace txdesk::cics::bms {

namespace {

constexpr std::size_t statement_end = 71;        // columns 1-71 hold the statement
constexpr std::size_t continuation_column = 71;  // column 72, from 0
constexpr std::size_t continued_from = 15;       // column 16, from 0
constexpr std::size_t longest_map_name = 7;
constexpr std::size_t longest_field_name = 29;  // with its suffix letter, a COBOL name of 30
constexpr int screen_rows = 24, screen_columns = 80;

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

struct Statement {
    int line = 0;
    std::string label, op, operands;
    bool broken = false;  // its lines were reported already
};

// Collects the statements of the source, joining continued lines.
class StatementReader {
public:
    StatementReader(std::string_view source, std::vector<Diagnostic>& diagnostics) : diagnostics_(diagnostics) {
        std::size_t at = 0;
        while (at <= source.size()) {
            std::size_t end = source.find('\n', at);
            if (end == std::string_view::npos) end = source.size();
            std::string_view line = source.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.emplace_back(line);
            if (end == source.size()) break;
            at = end + 1;
        }
    }

    std::vector<Statement> read() {
        std::vector<Statement> statements;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string& line = lines_[i];
            if (is_blank(line) || line[0] == '*' || line.starts_with(".*")) continue;
            Statement statement;
            statement.line = static_cast<int>(i + 1);
            const std::string text = columns(line, 0);
            std::size_t at = 0;
            if (text[0] != ' ') at = word(text, 0, statement.label);
            at = skip_blanks(text, at);
            at = word(text, at, statement.op);
            at = skip_blanks(text, at);
            bool quoted = false;
            bool more = true;
            std::size_t from = at;
            std::string current = text;
            for (;;) {
                if (more) more = operand_piece(current, from, quoted, statement.operands);
                if (!continued(lines_[i])) break;
                if (i + 1 >= lines_.size()) {
                    report(static_cast<int>(i + 1), "continuation line expected at the end of the source");
                    statement.broken = true;
                    break;
                }
                ++i;
                if (!is_blank(lines_[i].substr(0, std::min(lines_[i].size(), continued_from)))) {
                    report(static_cast<int>(i + 1), "a continuation line must start in column 16");
                    statement.broken = true;
                    more = false;
                }
                current = columns(lines_[i], 0);
                from = continued_from;
            }
            if (quoted && !statement.broken) {
                report(statement.line, "unterminated quoted string");
                statement.broken = true;
            }
            statement.op = upper(statement.op);
            statements.push_back(std::move(statement));
        }
        return statements;
    }

    // The last line that holds anything.
    int last_line() const {
        for (std::size_t i = lines_.size(); i-- > 0;)
            if (!is_blank(lines_[i])) return static_cast<int>(i + 1);
        return 1;
    }

private:
    static bool is_blank(std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
    }
    static bool continued(const std::string& line) {
        return line.size() > continuation_column && line[continuation_column] != ' ';
    }
    // Columns 1-71 padded with blanks.
    static std::string columns(const std::string& line, std::size_t) {
        std::string text = line.substr(0, std::min(line.size(), statement_end));
        for (char& c : text)
            if (c == '\t') c = ' ';
        text.resize(statement_end, ' ');
        return text;
    }
    static std::size_t skip_blanks(const std::string& text, std::size_t at) {
        while (at < text.size() && text[at] == ' ') ++at;
        return at;
    }
    static std::size_t word(const std::string& text, std::size_t at, std::string& out) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        out = text.substr(at, end - at);
        return end;
    }
    // Appends the operand text of one line from `from`: up to the first blank
    // outside quotes, or the whole line while a quoted string runs on. Says
    // whether the operands go on on the next line (a comma, or an open quote, at the end).
    static bool operand_piece(const std::string& text, std::size_t from, bool& quoted, std::string& operands) {
        std::size_t at = from;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '\'') quoted = !quoted;
            if (c == ' ' && !quoted) break;
            operands += c;
        }
        return quoted || (!operands.empty() && operands.back() == ',');
    }
    void report(int line, std::string text) { diagnostics_.push_back({line, true, std::move(text)}); }

    std::vector<std::string> lines_;
    std::vector<Diagnostic>& diagnostics_;
};

// An operand: KEY=VALUE, or a word alone.
struct Operand {
    std::string key;
    std::string value;
    bool has_value = false;
};

// Splits at commas outside quotes and parentheses.
std::vector<std::string> split_top(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '\'') quoted = !quoted;
        if (!quoted && c == '(') ++depth;
        if (!quoted && c == ')') --depth;
        if (!quoted && depth == 0 && c == ',') {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.empty() || !parts.empty()) parts.push_back(current);
    return parts;
}

class Assembler {
public:
    explicit Assembler(std::vector<Diagnostic>& diagnostics) : diagnostics_(diagnostics) {}

    void statement(const Statement& s) {
        line_ = s.line;
        if (s.broken) return;
        if (finished_ && s.op != "END" && s.op != "PRINT" && s.op != "TITLE" && s.op != "SPACE" && s.op != "EJECT")
            return error("statement after DFHMSD TYPE=FINAL");
        std::vector<Operand> operands;
        if (!parse_operands(s.operands, operands)) return;
        if (s.op == "DFHMSD") return mapset_macro(s.label, operands);
        if (s.op == "DFHMDI") return map_macro(s.label, operands);
        if (s.op == "DFHMDF") return field_macro(s.label, operands);
        if (s.op == "PRINT" || s.op == "TITLE" || s.op == "SPACE" || s.op == "EJECT") return;
        if (s.op == "END") return;
        error("unknown macro '" + s.op + "'");
    }

    void finish(int last_line) {
        line_ = last_line;
        if (!started_)
            error("no DFHMSD macro: the source defines no mapset");
        else if (!finished_)
            error("DFHMSD TYPE=FINAL missing");
        else if (mapset_.maps.empty())
            error("the mapset defines no map");
    }

    MapsetDefinition& mapset() { return mapset_; }
    Outputs outputs() const { return outputs_; }

private:
    // --- Diagnostics ---------------------------------------------------------
    void error(std::string text) { diagnostics_.push_back({line_, true, std::move(text)}); }
    void warning(std::string text) { diagnostics_.push_back({line_, false, std::move(text)}); }
    bool failed_since(std::size_t count) const {
        return std::any_of(diagnostics_.begin() + static_cast<long>(count), diagnostics_.end(),
                           [](const Diagnostic& d) { return d.error; });
    }

    // --- Operands ------------------------------------------------------------
    bool parse_operands(std::string_view text, std::vector<Operand>& out) {
        if (text.empty()) return true;
        for (const std::string& part : split_top(text)) {
            if (part.empty()) {
                error("empty operand");
                return false;
            }
            Operand operand;
            const std::size_t equals = part.find('=');
            operand.key = upper(part.substr(0, equals));
            if (equals != std::string::npos) {
                operand.value = part.substr(equals + 1);
                operand.has_value = true;
            }
            int depth = 0;
            bool quoted = false;
            for (const char c : operand.value) {
                if (c == '\'') quoted = !quoted;
                if (!quoted) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            }
            if (depth != 0 || quoted) {
                error("unbalanced parentheses or quotes in " + operand.key);
                return false;
            }
            out.push_back(std::move(operand));
        }
        return true;
    }

    // Checks the operands against the macro's options; duplicates and
    // unknown options are errors. Options in `accepted` are real BMS options
    // with no effect on a PC display.
    bool check_options(std::string_view macro, const std::vector<Operand>& operands, const std::set<std::string>& known,
                       const std::set<std::string>& accepted) {
        std::set<std::string> seen;
        bool ok = true;
        for (const Operand& operand : operands) {
            if (!known.contains(operand.key) && !accepted.contains(operand.key)) {
                error("unknown option '" + operand.key + "' for " + std::string(macro));
                ok = false;
            } else if (!operand.has_value) {
                error("option " + operand.key + " needs a value");
                ok = false;
            } else if (!seen.insert(operand.key).second) {
                error("duplicate option " + operand.key);
                ok = false;
            }
        }
        return ok;
    }

    static const Operand* find(const std::vector<Operand>& operands, std::string_view key) {
        for (const Operand& operand : operands)
            if (operand.key == key) return &operand;
        return nullptr;
    }

    // A value or a parenthesised list of values.
    static std::vector<std::string> list(const std::string& value) {
        if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
            return split_top(std::string_view(value).substr(1, value.size() - 2));
        return {value};
    }

    static std::optional<int> plain_number(const std::string& value) {
        if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            return std::nullopt;
        return std::stoi(value);
    }

    std::optional<int> number(const std::string& key, const std::string& value, int low, int high) {
        if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            error(key + " must be a number: '" + value + "'");
            return std::nullopt;
        }
        const int n = std::stoi(value);
        if (n < low || n > high) {
            error(key + "=" + value + " is outside " + std::to_string(low) + " to " + std::to_string(high));
            return std::nullopt;
        }
        return n;
    }

    // A quoted string: quotes doubled inside, ampersands doubled.
    std::optional<std::string> quoted_string(const std::string& key, const std::string& value) {
        if (value.size() < 2 || value.front() != '\'' || value.back() != '\'') {
            error(key + " must be a quoted string");
            return std::nullopt;
        }
        std::string text;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            const char c = value[i];
            if ((c == '\'' || c == '&') && i + 2 < value.size() && value[i + 1] == c) ++i;
            text += c;
        }
        return text;
    }

    bool name_ok(const std::string& what, const std::string& name, std::size_t longest) {
        // Letters and digits, a letter first: the names become COBOL data names.
        const auto valid_first = [](char c) { return c >= 'A' && c <= 'Z'; };
        const auto valid = [&](char c) { return valid_first(c) || (c >= '0' && c <= '9'); };
        if (name.empty()) {
            error(what + " needs a name");
            return false;
        }
        if (name.size() > longest) {
            error(what + " name '" + name + "' is longer than " + std::to_string(longest) + " characters");
            return false;
        }
        if (!valid_first(name[0]) || !std::all_of(name.begin(), name.end(), valid)) {
            error(what + " name '" + name + "' is not a valid name");
            return false;
        }
        return true;
    }

    std::optional<Control> control(const std::string& value) {
        Control c;
        for (const std::string& word : list(upper(value))) {
            if (word == "FREEKB")
                c.freekb = true;
            else if (word == "ALARM")
                c.alarm = true;
            else if (word == "FRSET")
                c.frset = true;
            else if (word == "PRINT")
                c.print = true;
            else if (word == "L40" || word == "L64" || word == "L80" || word == "HONEOM")
                continue;
            else {
                error("unknown CTRL value '" + word + "'");
                return std::nullopt;
            }
        }
        return c;
    }

    std::optional<ExtendedSet> attribute_set(const std::string& key, const std::string& value) {
        ExtendedSet set;
        for (const std::string& word : list(upper(value))) {
            if (word == "COLOR")
                set.color = true;
            else if (word == "PS")
                set.ps = true;
            else if (word == "HILIGHT")
                set.hilight = true;
            else if (word == "VALIDN")
                set.validn = true;
            else if (word == "OUTLINE")
                set.outline = true;
            else if (word == "SOSI")
                set.sosi = true;
            else if (word == "TRANSP")
                set.transp = true;
            else {
                error("unknown " + key + " value '" + word + "'");
                return std::nullopt;
            }
        }
        return set;
    }

    std::optional<Color> color(const std::string& value) {
        static const std::map<std::string, Color> colors{{"DEFAULT", Color::default_color},
                                                         {"BLUE", Color::blue},
                                                         {"RED", Color::red},
                                                         {"PINK", Color::pink},
                                                         {"GREEN", Color::green},
                                                         {"TURQUOISE", Color::turquoise},
                                                         {"YELLOW", Color::yellow},
                                                         {"NEUTRAL", Color::neutral}};
        const auto found = colors.find(upper(value));
        if (found == colors.end()) {
            error("unknown COLOR '" + value + "'");
            return std::nullopt;
        }
        return found->second;
    }

    std::optional<Highlight> highlight(const std::string& value) {
        static const std::map<std::string, Highlight> highlights{{"OFF", Highlight::default_highlight},
                                                                 {"BLINK", Highlight::blink},
                                                                 {"REVERSE", Highlight::reverse},
                                                                 {"UNDERLINE", Highlight::underline}};
        const auto found = highlights.find(upper(value));
        if (found == highlights.end()) {
            error("unknown HILIGHT '" + value + "'");
            return std::nullopt;
        }
        return found->second;
    }

    // The options a mapset and a map share (and a map inherits).
    struct Common {
        Control control;
        ExtendedAttributes extended;
        ExtendedSet dsatts, mapatts;
        bool tioapfx = true;
        bool cursloc = false;
    };

    void common_options(const std::vector<Operand>& operands, Common& common) {
        const ExtendedSet extatt_set{true, true, true, true, false, false, false};
        if (const Operand* o = find(operands, "EXTATT")) {
            const std::string v = upper(o->value);
            if (v == "YES")
                common.dsatts = common.mapatts = extatt_set;
            else if (v == "MAPONLY")
                common.mapatts = extatt_set, common.dsatts = {};
            else if (v == "NO")
                common.dsatts = common.mapatts = {};
            else
                error("EXTATT must be YES, NO or MAPONLY");
        }
        if (const Operand* o = find(operands, "DSATTS"))
            if (auto set = attribute_set("DSATTS", o->value)) common.dsatts = *set;
        if (const Operand* o = find(operands, "MAPATTS"))
            if (auto set = attribute_set("MAPATTS", o->value)) common.mapatts = *set;
        if (const Operand* o = find(operands, "CTRL"))
            if (auto c = control(o->value)) common.control = *c;
        if (const Operand* o = find(operands, "COLOR"))
            if (auto c = color(o->value)) common.extended.color = *c;
        if (const Operand* o = find(operands, "HILIGHT"))
            if (auto h = highlight(o->value)) common.extended.highlight = *h;
        for (const auto& [keyword, flag] :
             {std::pair{"TIOAPFX", &common.tioapfx}, std::pair{"CURSLOC", &common.cursloc}}) {
            if (const Operand* o = find(operands, keyword)) {
                const std::string v = upper(o->value);
                if (v == "YES" || v == "NO")
                    *flag = v == "YES";
                else
                    error(std::string(keyword) + " must be YES or NO");
            }
        }
    }

    // --- DFHMSD --------------------------------------------------------------
    void mapset_macro(const std::string& label, const std::vector<Operand>& operands) {
        static const std::set<std::string> known{"TYPE",   "MODE",    "LANG",  "STORAGE", "TIOAPFX", "CTRL",   "EXTATT",
                                                 "DSATTS", "MAPATTS", "COLOR", "HILIGHT", "TERM",    "CURSLOC"};
        static const std::set<std::string> accepted{"SUFFIX",  "DATA", "FLDSEP",   "HTAB",   "VTAB",   "LDC",  "OBFMT",
                                                    "OUTLINE", "PS",   "SOSI",     "TRANSP", "VALIDN", "BASE", "PARTN",
                                                    "DDS",     "FOLD", "TRIGRAPH", "HOLD",   "CASE"};
        if (!check_options("DFHMSD", operands, known, accepted)) return;
        const Operand* type = find(operands, "TYPE");
        const std::string type_value = type ? upper(type->value) : "";
        if (type_value == "FINAL") {
            if (!started_) return error("DFHMSD TYPE=FINAL before any DFHMSD");
            close_map();
            finished_ = true;
            return;
        }
        if (started_) return error("a second DFHMSD: one source defines one mapset");
        started_ = true;
        if (!name_ok("the mapset", upper(label), longest_map_name)) return;
        mapset_.name = upper(label);
        if (type_value == "MAP")
            outputs_ = {true, false};
        else if (type_value == "DSECT")
            outputs_ = {false, true};
        else if (!type || type_value == "&SYSPARM" || type_value == "&&SYSPARM")
            outputs_ = {true, true};
        else
            return error("TYPE must be MAP, DSECT, &SYSPARM or FINAL");
        if (const Operand* o = find(operands, "MODE")) {
            const std::string v = upper(o->value);
            if (v == "IN")
                mapset_.mode = Mode::in;
            else if (v == "OUT")
                mapset_.mode = Mode::out;
            else if (v == "INOUT")
                mapset_.mode = Mode::inout;
            else
                error("MODE must be IN, OUT or INOUT");
        }
        if (const Operand* o = find(operands, "LANG"); o && upper(o->value) != "COBOL")
            error("LANG=" + o->value + " is not supported: only COBOL");
        if (const Operand* o = find(operands, "STORAGE")) {
            if (upper(o->value) != "AUTO") error("STORAGE must be AUTO");
            mapset_.storage_auto = true;
        }
        if (const Operand* o = find(operands, "TERM")) {
            if (o->value.size() > 6) error("TERM '" + o->value + "' is longer than 6 characters");
            mapset_.term = upper(o->value);
        }
        common_options(operands, mapset_common_);
        mapset_.tioapfx = mapset_common_.tioapfx;
    }

    // --- DFHMDI --------------------------------------------------------------
    void map_macro(const std::string& label, const std::vector<Operand>& operands) {
        static const std::set<std::string> known{"SIZE",   "LINE",    "COLUMN",  "CTRL",   "COLOR",  "HILIGHT",
                                                 "DSATTS", "MAPATTS", "TIOAPFX", "EXTATT", "CURSLOC"};
        static const std::set<std::string> accepted{"JUSTIFY", "DATA",  "OBFMT",   "HEADER", "TRAILER", "FIELDS",
                                                    "HTAB",    "VTAB",  "OUTLINE", "PS",     "SOSI",    "TRANSP",
                                                    "VALIDN",  "PARTN", "ACTPART", "FLDSEP", "LDC"};
        if (!started_) return error("DFHMDI before DFHMSD");
        close_map();
        const std::size_t errors_before = diagnostics_.size();
        if (!check_options("DFHMDI", operands, known, accepted)) return;
        const std::string name = upper(label);
        if (!name_ok("the map", name, longest_map_name)) return;
        if (map_names_.contains(name)) return error("map " + name + " is defined twice");
        // The maps files number a map's place in its mapset with four digits.
        if (mapset_.maps.size() >= 9999) return error("mapset " + mapset_.name + " has more than 9999 maps");
        MapDefinition map;
        map.name = name;
        Common common = mapset_common_;
        common_options(operands, common);
        map.control = common.control;
        map.extended = common.extended;
        map.dsatts = common.dsatts;
        map.mapatts = common.mapatts;
        map.tioapfx = common.tioapfx;
        map.cursloc = common.cursloc;
        if (const Operand* o = find(operands, "SIZE")) {
            const auto parts = list(o->value);
            if (parts.size() != 2) return error("SIZE must be (LINES,COLUMNS)");
            const auto rows = number("SIZE", parts[0], 1, screen_rows);
            const auto columns = number("SIZE", parts[1], 1, screen_columns);
            if (!rows || !columns) return;
            map.rows = *rows;
            map.columns = *columns;
        }
        for (const auto& [key, target, limit] :
             {std::tuple{"LINE", &map.line, screen_rows}, std::tuple{"COLUMN", &map.column, screen_columns}}) {
            if (const Operand* o = find(operands, key)) {
                const std::string v = upper(o->value);
                if (v == "NEXT" || v == "SAME") return error(std::string(key) + "=" + v + " is not supported");
                if (auto n = number(key, o->value, 1, limit)) *target = *n;
            }
        }
        if (map.line + map.rows - 1 > screen_rows || map.column + map.columns - 1 > screen_columns)
            error("map " + name + " does not fit the 24 x 80 screen at line " + std::to_string(map.line) + ", column " +
                  std::to_string(map.column));
        if (failed_since(errors_before)) return;
        map_names_.insert(map.name);
        mapset_.maps.push_back(std::move(map));
        map_open_ = true;
        group_.clear();
        closed_groups_.clear();
        names_.clear();
        extents_.clear();
    }

    void close_map() { map_open_ = false; }

    // --- DFHMDF --------------------------------------------------------------
    void field_macro(const std::string& label, const std::vector<Operand>& operands) {
        static const std::set<std::string> known{"POS",   "LENGTH", "ATTRB",  "COLOR",   "HILIGHT", "INITIAL",
                                                 "XINIT", "PICIN",  "PICOUT", "JUSTIFY", "GRPNAME", "OCCURS"};
        static const std::set<std::string> accepted{"PS",     "VALIDN", "OUTLINE", "SOSI",
                                                    "TRANSP", "CASE",   "GINIT",   "OPS"};
        if (!map_open_) return error("DFHMDF outside a map: DFHMDI must come first");
        MapDefinition& map = mapset_.maps.back();
        const std::size_t errors_before = diagnostics_.size();
        if (!check_options("DFHMDF", operands, known, accepted)) return;
        FieldDefinition field;
        field.source_line = line_;
        field.extended = map.extended;
        field.attribute = {true, true, Intensity::normal, false};  // ASKIP, NORM without ATTRB
        if (!label.empty()) {
            field.name = upper(label);
            if (!name_ok("the field", field.name, longest_field_name)) return;
        }

        const Operand* pos = find(operands, "POS");
        if (!pos) return error("DFHMDF needs POS");
        const auto parts = list(pos->value);
        const auto row = parts.size() == 2 ? plain_number(parts[0]) : std::nullopt;
        const auto column = parts.size() == 2 ? plain_number(parts[1]) : std::nullopt;
        const auto offset = parts.size() == 1 ? plain_number(parts[0]) : std::nullopt;
        if (!(row && column) && !offset) return error("POS must be (LINE,COLUMN) or an offset: '" + pos->value + "'");
        if (row && (*row < 1 || *row > map.rows || *column < 1 || *column > map.columns))
            return error("POS=" + pos->value + " lies outside map " + map.name + " of " + std::to_string(map.rows) +
                         " x " + std::to_string(map.columns));
        if (offset && *offset >= map.rows * map.columns)
            return error("POS=" + pos->value + " lies outside map " + map.name + " of " +
                         std::to_string(map.rows * map.columns) + " positions");
        const int address = row ? (*row - 1) * map.columns + (*column - 1) : *offset;
        field.row = address / map.columns;
        field.column = address % map.columns;

        if (const Operand* o = find(operands, "ATTRB")) attributes(o->value, field);
        if (const Operand* o = find(operands, "COLOR"))
            if (auto c = color(o->value)) field.extended.color = *c;
        if (const Operand* o = find(operands, "HILIGHT"))
            if (auto h = highlight(o->value)) field.extended.highlight = *h;
        const Operand* initial = find(operands, "INITIAL");
        const Operand* xinit = find(operands, "XINIT");
        if (initial && xinit) return error("INITIAL and XINIT exclude each other");
        if (initial) {
            if (auto text = quoted_string("INITIAL", initial->value)) field.initial = *text;
            field.has_initial = true;
        } else if (xinit) {
            if (auto bytes = hex(xinit->value)) field.initial = *bytes;
            field.has_initial = true;
        }
        if (const Operand* o = find(operands, "LENGTH")) {
            if (auto n = number("LENGTH", o->value, 0, map.rows * map.columns - 1)) field.length = *n;
        } else if (field.has_initial) {
            field.length = static_cast<int>(field.initial.size());
        } else {
            error("DFHMDF needs LENGTH or INITIAL");
        }
        if (field.has_initial && static_cast<int>(field.initial.size()) > field.length)
            error("the initial value is longer than LENGTH=" + std::to_string(field.length));
        if (const Operand* o = find(operands, "PICIN"))
            if (auto p = quoted_string("PICIN", o->value)) field.picin = *p;
        if (const Operand* o = find(operands, "PICOUT"))
            if (auto p = quoted_string("PICOUT", o->value)) field.picout = *p;
        if (const Operand* o = find(operands, "JUSTIFY")) {
            for (const std::string& word : list(upper(o->value))) {
                if (word == "LEFT")
                    field.justify = Justify::left;
                else if (word == "RIGHT")
                    field.justify = Justify::right;
                else if (word == "BLANK")
                    field.zero_fill = false;
                else if (word == "ZERO")
                    field.zero_fill = true;
                else
                    error("unknown JUSTIFY value '" + word + "'");
            }
        }
        // Without JUSTIFY an unprotected numeric field takes its input right-justified with zeros.
        if (!find(operands, "JUSTIFY") && field.attribute.numeric && !field.attribute.protect) {
            field.justify = Justify::right;
            field.zero_fill = true;
        }
        if (field.picin.size() > 40 || field.picout.size() > 40) error("PICIN and PICOUT hold at most 40 characters");
        for (const auto& [key, pic] : {std::pair{"PICIN", &field.picin}, std::pair{"PICOUT", &field.picout}}) {
            if (pic->empty() || field.name.empty()) continue;
            const auto size = picture_size(*pic);
            if (!size)
                error(std::string(key) + " '" + *pic + "' is not a picture");
            else if (*size != field.length)
                warning(std::string(key) + " '" + *pic + "' is " + std::to_string(*size) +
                        " characters but LENGTH is " + std::to_string(field.length) +
                        ": the symbolic map will not line up with the screen");
        }
        if (const Operand* o = find(operands, "OCCURS")) {
            if (auto n = number("OCCURS", o->value, 1, 999)) field.occurs = *n;
            if (field.name.empty()) error("OCCURS needs a named field");
        }
        if (const Operand* o = find(operands, "GRPNAME")) {
            field.group = upper(o->value);
            if (name_ok("the group", field.group, longest_field_name) && field.name.empty())
                error("GRPNAME needs a named field");
            if (field.occurs > 1) error("GRPNAME and OCCURS exclude each other");
        }
        if ((!field.picin.empty() || !field.picout.empty()) && field.name.empty())
            warning("PICIN and PICOUT have no effect on a field without a name");
        if (failed_since(errors_before)) return;

        place(map, field);
    }

    void attributes(const std::string& value, FieldDefinition& field) {
        std::string protection, intensity;
        bool numeric = false;
        for (const std::string& word : list(upper(value))) {
            if (word == "ASKIP" || word == "PROT" || word == "UNPROT") {
                if (!protection.empty() && protection != word)
                    return error("ATTRB " + protection + " and " + word + " exclude each other");
                protection = word;
            } else if (word == "BRT" || word == "NORM" || word == "DRK") {
                if (!intensity.empty() && intensity != word)
                    return error("ATTRB " + intensity + " and " + word + " exclude each other");
                intensity = word;
            } else if (word == "NUM") {
                numeric = true;
            } else if (word == "IC") {
                field.initial_cursor = true;
            } else if (word == "FSET") {
                field.attribute.modified = true;
            } else if (word == "DET") {
                field.detectable = true;
            } else {
                return error("unknown ATTRB value '" + word + "'");
            }
        }
        // Without a protection word a numeric field is unprotected; otherwise autoskip.
        if (protection.empty()) protection = numeric ? "UNPROT" : "ASKIP";
        field.attribute.protect = protection != "UNPROT";
        field.attribute.numeric = protection == "ASKIP" || numeric;
        field.attribute.intensity = intensity == "BRT"   ? Intensity::bright
                                    : intensity == "DRK" ? Intensity::dark
                                                         : Intensity::normal;
    }

    std::optional<std::string> hex(const std::string& value) {
        std::string digits = value;
        if (digits.size() >= 2 && digits.front() == '\'' && digits.back() == '\'')
            digits = digits.substr(1, digits.size() - 2);
        if (digits.size() % 2 != 0 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            })) {
            error("XINIT must be an even number of hexadecimal digits");
            return std::nullopt;
        }
        std::string bytes;
        for (std::size_t i = 0; i < digits.size(); i += 2)
            bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
        return bytes;
    }

    // The characters a COBOL picture takes in storage (DISPLAY usage): V, S
    // and P take none, CR and DB two, a count in parentheses repeats.
    static std::optional<int> picture_size(const std::string& picture) {
        const std::string pic = upper(picture);
        int size = 0, last = 0;
        for (std::size_t i = 0; i < pic.size(); ++i) {
            const char c = pic[i];
            if (c == '(') {
                const std::size_t close = pic.find(')', i);
                const auto count =
                    close == std::string::npos ? std::nullopt : plain_number(pic.substr(i + 1, close - i - 1));
                if (!count || *count < 1 || last == 0) return std::nullopt;
                size += last * (*count - 1);
                i = close;
            } else if (pic.compare(i, 2, "CR") == 0 || pic.compare(i, 2, "DB") == 0) {
                size += 2;
                last = 0;
                ++i;
            } else if (c == 'V' || c == 'S' || c == 'P') {
                last = 0;
            } else if (std::string_view("AX9ZB0/,.+-$*").find(c) != std::string_view::npos) {
                size += 1;
                last = 1;
            } else {
                return std::nullopt;
            }
        }
        return size;
    }

    // Checks where the field goes in its map, then adds it.
    void place(MapDefinition& map, FieldDefinition& field) {
        const bool in_group = !field.group.empty() && field.group == group_;
        if (!field.group.empty() && field.group != group_ && closed_groups_.contains(field.group))
            return error("the fields of group " + field.group + " must follow one another");
        if (!group_.empty() && field.group != group_) closed_groups_.insert(group_);
        group_ = field.group;
        if (!field.name.empty() && !names_.insert(field.name).second)
            return error("field " + field.name + " is defined twice in map " + map.name);
        if (map.fields.size() >= 9999) return error("map " + map.name + " has more than 9999 fields");
        if (in_group) {
            // A group's later fields have no attribute byte: POS is their first data position.
            const int at = field.row * map.columns + field.column;
            if (at != group_end_)
                return error("field " + field.name + " must start where group " + field.group +
                             "'s previous field ends");
            field.attribute = map.fields.back().attribute;
        }
        const int start = field.row * map.columns + field.column + (in_group ? 0 : 1);
        const int occupied = (in_group ? 0 : 1) + field.length;
        const int end = field.row * map.columns + field.column + occupied * field.occurs;  // one past
        if (end > map.rows * map.columns ||
            (map.columns < screen_columns && field.occurs == 1 && field.column + occupied > map.columns))
            return error("LENGTH=" + std::to_string(field.length) + " does not fit in map " + map.name + " at line " +
                         std::to_string(field.row + 1) + ", column " + std::to_string(field.column + 1));
        group_end_ = start + field.length;
        // Overlaps are accepted, the later field winning where they meet.
        const int first = field.row * map.columns + field.column;
        for (const auto& [other_first, other_end, other_line] : extents_) {
            if (first < other_end && other_first < end) {
                warning("the field overlaps the field at line " + std::to_string(other_line) +
                        "; this one wins where they overlap");
                break;
            }
        }
        extents_.push_back({first, end, line_});
        map.fields.push_back(std::move(field));
    }

    std::vector<Diagnostic>& diagnostics_;
    MapsetDefinition mapset_;
    Common mapset_common_;
    Outputs outputs_;
    int line_ = 0;
    bool started_ = false, finished_ = false, map_open_ = false;
    std::string group_;
    int group_end_ = 0;
    std::set<std::string> closed_groups_, names_;
    std::set<std::string> map_names_;                 // the maps defined so far
    std::vector<std::tuple<int, int, int>> extents_;  // the current map's fields: first, end, line
};

}  // namespace

std::string format_diagnostic(std::string_view file, const Diagnostic& diagnostic) {
    return std::string(file) + ":" + std::to_string(diagnostic.line) +
           (diagnostic.error ? ": error: " : ": warning: ") + diagnostic.text;
}

AssembleResult assemble(std::string_view source) {
    AssembleResult result;
    StatementReader reader(source, result.diagnostics);
    const std::vector<Statement> statements = reader.read();
    Assembler assembler(result.diagnostics);
    for (const Statement& statement : statements) assembler.statement(statement);
    assembler.finish(reader.last_line());
    std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    const bool failed =
        std::any_of(result.diagnostics.begin(), result.diagnostics.end(), [](const Diagnostic& d) { return d.error; });
    if (!failed) {
        result.mapset = std::move(assembler.mapset());
        result.outputs = assembler.outputs();
    }
    return result;
}

}  // namespace txdesk::cics::bms
