// The translator: a token scan of the preprocessed text finds the EXEC CICS
// blocks, DFHRESP and DFHVALUE, and the division and section headers; the
// output is the input with edits at byte offsets, so everything the translator
// does not touch stays exactly as cobc -E wrote it.
#include "cics/translator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "cics/commands.h"

namespace txdesk::cics {
namespace {

struct Origin {
    std::string file;
    int line = 0;
};

struct Token {
    enum class Kind { word, literal, punct } kind;
    std::size_t begin = 0, end = 0;  // offsets into the text
    std::size_t line = 0;            // the physical line, from 0
    std::string upper;               // words in capitals; punctuation as it stands
};

struct Edit {
    std::size_t begin, end;
    std::string replacement;
};

bool word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

std::string upper_of(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A parsed `#line N "file"`.
std::optional<Origin> line_directive(std::string_view line) {
    if (line.substr(0, 5) != "#line") return std::nullopt;
    std::size_t at = 5;
    while (at < line.size() && line[at] == ' ') ++at;
    int number = 0;
    bool digits = false;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) {
        number = number * 10 + (line[at++] - '0');
        digits = true;
        if (number > 100000000) return std::nullopt;
    }
    if (!digits) return std::nullopt;
    Origin origin;
    origin.line = number;
    const std::size_t open = line.find('"', at);
    const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close != std::string_view::npos) origin.file = std::string(line.substr(open + 1, close - open - 1));
    return origin;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {
        Origin current{"", 1};
        std::size_t at = 0;
        while (at <= text_.size()) {
            std::size_t end = text_.find('\n', at);
            if (end == std::string_view::npos) end = text_.size();
            const std::string_view line = text_.substr(at, end - at);
            line_starts_.push_back(at);
            if (auto directive = line_directive(line)) {
                if (directive->file.empty()) directive->file = current.file;
                origins_.push_back(current);
                directives_.push_back(true);
                current = *directive;
            } else {
                origins_.push_back(current);
                directives_.push_back(false);
                scan_line(line, at, line_starts_.size() - 1);
                ++current.line;
            }
            if (end == text_.size()) break;
            at = end + 1;
        }
    }

    const std::vector<Token>& tokens() const { return tokens_; }
    const Origin& origin(std::size_t line) const { return origins_[line]; }
    std::size_t line_count() const { return line_starts_.size(); }
    std::size_t line_start(std::size_t line) const {
        return line < line_starts_.size() ? line_starts_[line] : text_.size();
    }
    // The offset just past a line's newline (the next line's start).
    std::size_t after_line(std::size_t line) const {
        if (line + 1 < line_starts_.size()) return line_starts_[line + 1];
        return text_.size();
    }
    std::string_view text_of(const Token& token) const { return text_.substr(token.begin, token.end - token.begin); }

private:
    void scan_line(std::string_view line, std::size_t offset, std::size_t line_index) {
        std::size_t i = 0;
        while (i < line.size()) {
            const char c = line[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';') {
                ++i;
            } else if (c == '*' && i + 1 < line.size() && line[i + 1] == '>') {
                return;  // an inline comment runs to the end of the line
            } else if (c == '\'' || c == '"') {
                const std::size_t start = i++;
                while (i < line.size()) {
                    if (line[i] == c) {
                        if (i + 1 < line.size() && line[i + 1] == c) {
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    ++i;
                }
                // X'..', N'..', Z'..' belong to the letters before them.
                if (!tokens_.empty() && tokens_.back().kind == Token::Kind::word &&
                    tokens_.back().end == offset + start && tokens_.back().upper.size() <= 2) {
                    tokens_.back().kind = Token::Kind::literal;
                    tokens_.back().end = offset + i;
                } else {
                    tokens_.push_back({Token::Kind::literal, offset + start, offset + i, line_index, {}});
                }
            } else if (word_character(c)) {
                const std::size_t start = i;
                while (i < line.size() && word_character(line[i])) ++i;
                tokens_.push_back({Token::Kind::word, offset + start, offset + i, line_index,
                                   upper_of(line.substr(start, i - start))});
            } else {
                tokens_.push_back({Token::Kind::punct, offset + i, offset + i + 1, line_index, std::string(1, c)});
                ++i;
            }
        }
    }

    std::string_view text_;
    std::vector<Token> tokens_;
    std::vector<std::size_t> line_starts_;
    std::vector<Origin> origins_;
    std::vector<bool> directives_;
};

// One option as written in a block.
struct GivenOption {
    std::string name;
    const OptionSpec* definition = nullptr;
    bool has_argument = false;
    std::string argument;  // as written
    bool literal = false;  // a quoted or numeric literal
    std::size_t line = 0;
};

// One program of a source: the tokens from its IDENTIFICATION DIVISION to its
// END PROGRAM (its own up to the first program it contains), where its
// divisions and sections stand, and the labels its HANDLE commands name.
struct Unit {
    std::size_t begin = 0, own_end = 0, end = 0;
    int depth = 0;  // 0 a top-level program, 1 one it contains, ...
    std::string name;
    std::optional<std::size_t> procedure, data, working, local, linkage;
    bool commarea_declared = false, eib_declared = false, eib_in_using = false;
    std::vector<std::string> labels;
    int label_base = 0;  // its labels' branch values follow those of the programs before it
};

// The statements one block becomes, as pieces that are never split.
struct Generated {
    std::vector<std::string> before, call, after;
};

class Translator {
public:
    Translator(std::string_view text, std::string_view eib_copybook, TranslateMode mode)
        : text_(text), scan_(text), eib_copybook_(eib_copybook), mode_(mode) {}

    Translation run() {
        find_units();
        for (Unit& unit : units_) find_structure(unit);
        collect_labels();
        const auto& tokens = scan_.tokens();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.kind != Token::Kind::word) continue;
            const Unit& unit = unit_at(i);
            const bool in_procedure = unit.procedure && i > *unit.procedure;
            if (token.upper == "EXEC" && i + 1 < tokens.size() && tokens[i + 1].upper == "CICS") {
                i = block(i);
            } else if ((token.upper == "DIVIDE" || token.upper == "COMPUTE") && in_procedure) {
                arithmetic_.push_back(i);
            } else if (token.upper == "CALL" && in_procedure && i + 1 < tokens.size() &&
                       tokens[i + 1].kind == Token::Kind::literal) {
                calls_.push_back(i);
            } else if ((token.upper == "DFHRESP" || token.upper == "DFHVALUE") && i + 3 < tokens.size() &&
                       tokens[i + 1].upper == "(" && tokens[i + 3].upper == ")") {
                value_function(i);
                i += 3;
            }
        }
        if (mode_ == TranslateMode::compile && translation_.commands > 0 && errors_.empty()) {
            for (Unit& unit : units_) add_declarations(unit);
            for (std::size_t statement : arithmetic_)
                if (eib_addressable(unit_at(statement))) guard_division(statement);
            for (std::size_t statement : calls_)
                if (eib_addressable(unit_at(statement))) leave_after_nested_call(statement);
        }
        translation_.errors = std::move(errors_);
        if (mode_ == TranslateMode::compile && translation_.errors.empty()) translation_.text = apply_edits();
        return std::move(translation_);
    }

private:
    void error(std::size_t line, std::string message) {
        const Origin& origin = scan_.origin(line);
        errors_.push_back({origin.file, origin.line, std::move(message)});
    }

    // Index of the first token sequence a b at or after from, before limit.
    std::optional<std::size_t> find_pair(std::string_view a, std::string_view b, std::size_t from,
                                         std::size_t limit) const {
        const auto& tokens = scan_.tokens();
        for (std::size_t i = from; i + 1 < std::min(limit, tokens.size()); ++i)
            if (tokens[i].upper == a && tokens[i + 1].upper == b) return i;
        return std::nullopt;
    }

    // The programs of the source: each from its IDENTIFICATION DIVISION to
    // its END PROGRAM; one that starts before the open one has ended is
    // contained in it, after its own divisions.
    void find_units() {
        const auto& tokens = scan_.tokens();
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            const bool header =
                (tokens[i].upper == "IDENTIFICATION" || tokens[i].upper == "ID") && tokens[i + 1].upper == "DIVISION";
            if (header) {
                if (!open.empty() && !units_[open.back()].own_end) units_[open.back()].own_end = i;
                Unit unit;
                unit.begin = units_.empty() ? 0 : i;
                unit.depth = static_cast<int>(open.size());
                for (std::size_t j = i; j + 2 < tokens.size() && j < i + 8; ++j)
                    if (tokens[j].upper == "PROGRAM-ID") {
                        const Token& name = tokens[j + (tokens[j + 1].upper == "." ? 2 : 1)];
                        unit.name = name.kind == Token::Kind::literal ? literal_text(name) : name.upper;
                        break;
                    }
                open.push_back(units_.size());
                units_.push_back(std::move(unit));
            } else if (tokens[i].upper == "END" && tokens[i + 1].upper == "PROGRAM" && !open.empty()) {
                Unit& unit = units_[open.back()];
                if (!unit.own_end) unit.own_end = i;
                std::size_t end = i + 2;
                while (end < tokens.size() && tokens[end].upper != ".") ++end;
                unit.end = std::min(end + 1, tokens.size());
                open.pop_back();
            }
        }
        if (units_.empty()) units_.push_back(Unit{});
        for (std::size_t index : open) units_[index].end = tokens.size();
        unit_of_.assign(tokens.size(), 0);
        for (std::size_t u = 0; u < units_.size(); ++u) {
            Unit& unit = units_[u];
            if (u + 1 == units_.size() && !unit.end) unit.end = tokens.size();
            if (!unit.own_end) unit.own_end = unit.end;
            for (std::size_t i = unit.begin; i < unit.end && i < tokens.size(); ++i) unit_of_[i] = u;
        }
    }

    // A literal's characters without its quotes, in capitals.
    std::string literal_text(const Token& token) const {
        std::string_view text = scan_.text_of(token);
        if (text.size() >= 2) text = text.substr(1, text.size() - 2);
        std::string name = upper_of(text);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }

    Unit& unit_at(std::size_t token) { return units_[token < unit_of_.size() ? unit_of_[token] : 0]; }

    // The EIB has an address in a top-level program, and in a contained one
    // whose caller passes it.
    static bool eib_addressable(const Unit& unit) { return unit.depth == 0 || unit.eib_in_using; }

    void find_structure(Unit& unit) {
        const auto& tokens = scan_.tokens();
        unit.procedure = find_pair("PROCEDURE", "DIVISION", unit.begin, unit.own_end);
        const std::size_t limit = unit.procedure.value_or(unit.own_end);
        unit.data = find_pair("DATA", "DIVISION", unit.begin, limit);
        unit.working = find_pair("WORKING-STORAGE", "SECTION", unit.begin, limit);
        unit.local = find_pair("LOCAL-STORAGE", "SECTION", unit.begin, limit);
        unit.linkage = find_pair("LINKAGE", "SECTION", unit.begin, limit);
        if (unit.linkage)
            for (std::size_t i = *unit.linkage; i < limit; ++i) {
                if (tokens[i].upper == "DFHCOMMAREA") unit.commarea_declared = true;
                if (tokens[i].upper == "DFHEIBLK") unit.eib_declared = true;
            }
        if (unit.procedure && *unit.procedure + 2 < tokens.size() && tokens[*unit.procedure + 2].upper == "USING")
            for (std::size_t i = *unit.procedure + 3; i < unit.own_end && tokens[i].upper != "."; ++i)
                if (tokens[i].upper == "DFHEIBLK") unit.eib_in_using = true;
    }

    // Every label a HANDLE command names gets a number, the branch value that
    // leads to it: numbers run on from one program of the source to the next,
    // so each program's branch goes only to its own paragraphs.
    void collect_labels() {
        const auto& tokens = scan_.tokens();
        for (std::size_t i = 0; i + 4 < tokens.size(); ++i) {
            if (tokens[i].upper != "EXEC" || tokens[i + 1].upper != "CICS" || tokens[i + 2].upper != "HANDLE") continue;
            for (std::size_t j = i + 3;
                 j + 2 < tokens.size() && tokens[j].upper != "END-EXEC" && tokens[j].upper != "EXEC"; ++j)
                if (tokens[j].kind == Token::Kind::word && tokens[j + 1].upper == "(" &&
                    tokens[j + 2].kind == Token::Kind::word && tokens[j + 2].upper != "ADDRESS" &&
                    tokens[j].upper != "PROGRAM" && (j + 3 < tokens.size() && tokens[j + 3].upper == ")"))
                    label_number(unit_at(i), tokens[j + 2].upper);
        }
        int base = 0;
        for (Unit& unit : units_) {
            unit.label_base = base;
            base += static_cast<int>(unit.labels.size());
        }
    }

    int label_number(Unit& unit, const std::string& label) {
        auto found = std::find(unit.labels.begin(), unit.labels.end(), label);
        if (found != unit.labels.end()) return unit.label_base + static_cast<int>(found - unit.labels.begin()) + 1;
        unit.labels.push_back(label);
        return unit.label_base + static_cast<int>(unit.labels.size());
    }

    void value_function(std::size_t i) {
        const auto& tokens = scan_.tokens();
        const std::string& name = tokens[i + 2].upper;
        std::optional<int> value = tokens[i].upper == "DFHRESP" ? resp_value(name) : cvda_value(name);
        if (!value) {
            error(tokens[i].line, "unknown " + std::string(tokens[i].upper == "DFHRESP" ? "condition" : "value") +
                                      " '" + name + "' in " + tokens[i].upper);
            return;
        }
        edits_.push_back({tokens[i].begin, tokens[i + 3].end, std::to_string(*value)});
    }

    // Translates the block whose EXEC is tokens[exec]; the index to go on after.
    std::size_t block(std::size_t exec) {
        const auto& tokens = scan_.tokens();
        std::size_t end = exec + 2;
        while (end < tokens.size() && tokens[end].upper != "END-EXEC" && tokens[end].upper != "EXEC") ++end;
        if (end == tokens.size() || tokens[end].upper != "END-EXEC") {
            error(tokens[exec].line, "EXEC CICS without END-EXEC");
            return exec + 1;
        }
        const std::size_t errors_before = errors_.size();
        auto command = parse(exec, end);
        Unit& unit = unit_at(exec);
        if (command && errors_.size() == errors_before && !eib_addressable(unit))
            error(tokens[exec].line,
                  "EXEC CICS in nested program " + unit.name + " needs PROCEDURE DIVISION USING DFHEIBLK DFHCOMMAREA");
        if (command && errors_.size() == errors_before) {
            ++translation_.commands;
            if (mode_ == TranslateMode::check) record_use(*command, tokens[exec].line);
            edits_.push_back({tokens[exec].begin, tokens[end].end, generate(*command, tokens[exec].line, unit)});
        }
        return end;
    }

    struct ParsedCommand {
        const CommandSpec* definition = nullptr;
        std::vector<GivenOption> options;
        const GivenOption* find(std::string_view name) const {
            for (const GivenOption& option : options)
                if (option.name == name) return &option;
            return nullptr;
        }
    };

    std::optional<ParsedCommand> parse(std::size_t exec, std::size_t end) {
        const auto& tokens = scan_.tokens();
        const std::size_t line = tokens[exec].line;
        std::size_t at = exec + 2;
        std::vector<std::string_view> words;
        for (std::size_t i = at; i < end && words.size() < 3 && tokens[i].kind == Token::Kind::word; ++i)
            words.push_back(tokens[i].upper);
        if (words.empty()) {
            error(line, "EXEC CICS without a command");
            return std::nullopt;
        }
        std::size_t used = 0;
        const CommandSpec* definition = find_command(words, used);
        // WRITEQ, READQ and DELETEQ without TS or TD mean temporary storage.
        if ((!definition || used == 1) && (words[0] == "WRITEQ" || words[0] == "READQ" || words[0] == "DELETEQ")) {
            definition = find_command(std::string(words[0]) + " TS");
            used = 1;
        }
        if (!definition) {
            error(line, "unknown EXEC CICS command '" + std::string(words[0]) + "'");
            return std::nullopt;
        }
        at += used;
        // SEND MAP('M'), RECEIVE MAP('M'), INQUIRE PROGRAM('P'): the last
        // word of the name is an option too when an argument follows it.
        if (used > 1 && definition->option(tokens[at - 1].upper) && at < end && tokens[at].upper == "(") --at;

        ParsedCommand command{definition, {}};
        while (at < end) {
            const Token& name = tokens[at];
            if (name.kind != Token::Kind::word) {
                error(name.line,
                      "unexpected '" + std::string(scan_.text_of(name)) + "' in EXEC CICS " + definition->name);
                return std::nullopt;
            }
            GivenOption option;
            option.name = name.upper;
            option.line = name.line;
            ++at;
            if (at < end && tokens[at].upper == "(") {
                int depth = 1;
                const std::size_t first = ++at;
                while (at < end && depth > 0) {
                    if (tokens[at].upper == "(") ++depth;
                    if (tokens[at].upper == ")") --depth;
                    if (depth > 0) ++at;
                }
                if (depth > 0) {
                    error(name.line, "missing ')' after option " + option.name);
                    return std::nullopt;
                }
                if (at == first) {
                    error(name.line, "option " + option.name + " has an empty argument");
                    return std::nullopt;
                }
                option.has_argument = true;
                option.argument =
                    std::string(text_.substr(tokens[first].begin, tokens[at - 1].end - tokens[first].begin));
                option.literal = at == first + 1 &&
                                 (tokens[first].kind == Token::Kind::literal ||
                                  std::all_of(tokens[first].upper.begin(), tokens[first].upper.end(),
                                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
                ++at;  // the ')'
            }
            check_option(command, option);
            command.options.push_back(std::move(option));
        }
        apply_defaults(command, line);
        check_rules(command, line);
        return command;
    }

    void record_use(const ParsedCommand& command, std::size_t line) {
        const Origin& origin = scan_.origin(line);
        CommandUse use{command.definition->name, origin.file, origin.line, {}};
        for (const GivenOption& option : command.options)
            use.options.push_back({option.name, option.has_argument, option.argument, option.literal});
        translation_.uses.push_back(std::move(use));
    }

    void check_option(const ParsedCommand& command, GivenOption& option) {
        const CommandSpec& definition = *command.definition;
        if (command.find(option.name)) {
            error(option.line, "option " + option.name + " given twice in EXEC CICS " + definition.name);
            return;
        }
        static const OptionSpec handler{"", ArgumentKind::label, true};
        static const OptionSpec bare{"", ArgumentKind::none, false};
        if (const OptionSpec* common = common_option(option.name)) {
            option.definition = common;
        } else if (definition.option_set == OptionSet::conditions) {
            if (!resp_value(option.name) || option.name == "NORMAL") {
                error(option.line, "unknown condition " + option.name + " in EXEC CICS " + definition.name);
                return;
            }
            option.definition = definition.name == "IGNORE CONDITION" ? &bare : &handler;
        } else if (definition.option_set == OptionSet::aids) {
            if (!aid_byte(option.name)) {
                error(option.line, "unknown attention key " + option.name + " in EXEC CICS " + definition.name);
                return;
            }
            option.definition = &handler;
        } else {
            option.definition = definition.option(option.name);
            if (!option.definition) {
                error(option.line, "unknown option " + option.name + " in EXEC CICS " + definition.name);
                return;
            }
        }
        const ArgumentKind kind = option.definition->kind;
        if (kind == ArgumentKind::none && option.has_argument)
            error(option.line, "option " + option.name + " takes no argument");
        else if (kind != ArgumentKind::none && !option.has_argument && !option.definition->argument_optional)
            error(option.line, "option " + option.name + " needs an argument");
        else if ((kind == ArgumentKind::receiver || kind == ArgumentKind::pointer) && option.literal)
            error(option.line, "option " + option.name + " needs a data item, not a literal");
        else if (kind == ArgumentKind::label && option.has_argument &&
                 option.argument.find_first_of("'\"() ") != std::string::npos)
            error(option.line, "option " + option.name + " needs a paragraph or section name");
    }

    // What the command-level interface supplies when a program leaves it out.
    void apply_defaults(ParsedCommand& command, std::size_t line) {
        const std::string& name = command.definition->name;
        const bool send_map = name == "SEND MAP", receive_map = name == "RECEIVE MAP";
        if (!send_map && !receive_map) return;
        if (send_map && (command.find("FROM") || command.find("MAPONLY"))) return;
        if (receive_map && (command.find("INTO") || command.find("SET"))) return;
        const GivenOption* map = command.find("MAP");
        if (!map || !map->literal || map->argument.size() < 3) {
            if (map)
                error(line, std::string("MAP must be a literal when ") + (send_map ? "FROM" : "INTO") + " is left out");
            return;
        }
        GivenOption structure;
        structure.name = send_map ? "FROM" : "INTO";
        structure.definition = command.definition->option(structure.name);
        structure.has_argument = true;
        structure.argument = upper_of(map->argument.substr(1, map->argument.size() - 2));
        while (!structure.argument.empty() && structure.argument.back() == ' ') structure.argument.pop_back();
        structure.argument += send_map ? "O" : "I";
        structure.line = line;
        command.options.push_back(std::move(structure));
    }

    void check_rules(const ParsedCommand& command, std::size_t line) {
        const CommandSpec& definition = *command.definition;
        for (const auto& group : definition.required) {
            if (std::any_of(group.begin(), group.end(), [&](std::string_view n) { return command.find(n); })) continue;
            std::string names;
            for (std::size_t i = 0; i < group.size(); ++i)
                names += (i == 0 ? "" : i + 1 == group.size() ? " or " : ", ") + std::string(group[i]);
            error(line, "EXEC CICS " + definition.name + " needs " + names);
        }
        for (const auto& group : definition.exclusive) {
            std::vector<std::string_view> given;
            for (std::string_view n : group)
                if (command.find(n)) given.push_back(n);
            if (given.size() > 1)
                error(line, "options " + std::string(given[0]) + " and " + std::string(given[1]) +
                                " exclude each other in EXEC CICS " + definition.name);
        }
    }

    std::string generate(const ParsedCommand& command, std::size_t line, Unit& unit) {
        const Origin& origin = scan_.origin(line);
        std::string name = command.definition->name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::string descriptor = name + " " + std::to_string(origin.line);
        Generated out;
        int parameter = 2;  // 1 the EIB, 2 the descriptor
        int pointers = 0;
        for (const GivenOption& option : command.options) {
            descriptor += " " + option.name;
            if (!option.has_argument) continue;
            if (option.definition->kind == ArgumentKind::label) {
                descriptor += ">" + std::to_string(label_number(unit, upper_of(option.argument)));
                continue;
            }
            descriptor += "=" + std::to_string(++parameter);
            const std::string upper = upper_of(option.argument);
            if (upper.rfind("ADDRESS OF ", 0) == 0) {
                const std::string pointer = "TXCICS-PTR-" + std::to_string(++pointers);
                out.before.push_back("SET " + pointer + " TO " + option.argument);
                out.call.push_back("BY REFERENCE " + pointer);
                if (option.definition->kind == ArgumentKind::pointer)
                    out.after.push_back("SET " + option.argument + " TO " + pointer);
            } else if (option.literal || upper.rfind("LENGTH OF ", 0) == 0) {
                out.call.push_back("BY CONTENT " + option.argument);
            } else {
                out.call.push_back("BY REFERENCE " + option.argument);
            }
        }
        pointers_ = std::max(pointers_, pointers);

        std::vector<std::string> pieces = out.before;
        pieces.push_back("CALL \"" + std::string(runtime_entry) + "\" USING BY REFERENCE DFHEIBLK");
        pieces.push_back("BY CONTENT \"" + descriptor + "\"");
        pieces.insert(pieces.end(), out.call.begin(), out.call.end());
        pieces.push_back("RETURNING TXCICS-BRANCH END-CALL");
        pieces.insert(pieces.end(), out.after.begin(), out.after.end());
        add_full_branch(pieces, unit);
        return joined(pieces, origin);
    }

    // What every call into the runtime is followed by: leave the program, or
    // go to the label the runtime names.
    void add_branch(std::vector<std::string>& pieces, const Unit& unit) const {
        pieces.push_back("IF TXCICS-BRANCH < 0 GOBACK END-IF");
        if (unit.labels.empty()) return;
        // A program after the first of the source numbers its labels on from
        // the programs before it; a label of another program is not taken here.
        const std::string base = std::to_string(unit.label_base);
        if (unit.label_base > 0)
            pieces.push_back("IF TXCICS-BRANCH > " + base + " AND TXCICS-BRANCH <= " +
                             std::to_string(unit.label_base + static_cast<int>(unit.labels.size())) + " SUBTRACT " +
                             base + " FROM TXCICS-BRANCH");
        pieces.push_back("GO TO");
        for (const std::string& label : unit.labels) pieces.push_back(label);
        // cobc 3.1.2 takes a GO TO that ends an EVALUATE's WHEN, DEPENDING
        // ON or not, as a jump that never falls through, and leaves out the
        // jump to END-EVALUATE: a branch value of 0 would run the next WHEN's
        // statements too. A CONTINUE after it keeps the WHEN whole.
        pieces.push_back("DEPENDING ON TXCICS-BRANCH CONTINUE");
        if (unit.label_base > 0) pieces.push_back("END-IF");
    }

    // The branch after a call, in full: a contained program hands a label that
    // is not its own to the program check entry, to be taken by the caller it
    // leaves into (a HANDLE label of a containing program, as a HANDLE ABEND
    // LABEL set there for an abend here).
    void add_full_branch(std::vector<std::string>& pieces, const Unit& unit) const {
        add_branch(pieces, unit);
        if (unit.depth == 0) {
            if (units_.size() == 1) return;
            // A top-level program can be given a label of a program it called,
            // whose handlers went with its return: the program check entry
            // gives the default action instead. That may abend the task into
            // an exit of this program's own, or pass an exit of another over,
            // or end the task: a condition's own handler, then the ERROR
            // handler, then an abend exit, at most three labels refused.
            for (int round = 0; round < 3; ++round) {
                pieces.push_back("IF TXCICS-BRANCH > 0 CALL \"" + std::string(program_check_entry) +
                                 "\" USING DFHEIBLK BY VALUE " + std::to_string(label_not_own) +
                                 " RETURNING TXCICS-BRANCH END-CALL END-IF");
                add_branch(pieces, unit);
            }
            return;
        }
        pieces.push_back("IF TXCICS-BRANCH > 0 COMPUTE TXCICS-BRANCH = -1 - TXCICS-BRANCH");
        pieces.push_back("CALL \"" + std::string(program_check_entry) +
                         "\" USING DFHEIBLK BY VALUE TXCICS-BRANCH RETURNING TXCICS-BRANCH END-CALL GOBACK END-IF");
    }

    // Lines of free-form text are cut at 512 bytes: long code goes on over
    // lines that carry the number of the line it stands on.
    static std::string joined(const std::vector<std::string>& pieces, const Origin& origin) {
        const std::string resync = "\n#line " + std::to_string(origin.line) + " \"" + origin.file + "\"\n";
        std::string code, current;
        for (const std::string& piece : pieces) {
            if (!current.empty() && current.size() + piece.size() > 200) {
                code += current + resync;
                current.clear();
            }
            current += (current.empty() ? "" : " ") + piece;
        }
        code += current;
        return code;
    }

    // ---- Division by zero ----------------------------------------------------
    // libcob goes on after a division by zero that no SIZE ERROR phrase takes;
    // a CICS task ends with ASRA. Each DIVIDE, and each COMPUTE with a '/',
    // without a SIZE ERROR phrase is put between two calls of the program
    // check entry: before it, the exception status is cleared; after it, a
    // zero divide abends the task. A statement whose end cannot be told for
    // certain is left as it is, so no guard can ever break a program.

    static bool statement_word(std::string_view word) {
        static const std::set<std::string_view> verbs{
            "ACCEPT",   "ADD",        "ALLOCATE",  "ALTER",   "CALL",       "CANCEL",   "CLOSE",    "COMMIT",
            "COMPUTE",  "CONTINUE",   "DELETE",    "DISABLE", "DISPLAY",    "DIVIDE",   "ENABLE",   "ENTRY",
            "EVALUATE", "EXEC",       "EXHIBIT",   "EXIT",    "FREE",       "GENERATE", "GO",       "GOBACK",
            "IF",       "INITIALIZE", "INITIATE",  "INSPECT", "INVOKE",     "JSON",     "MERGE",    "MOVE",
            "MULTIPLY", "NEXT",       "OPEN",      "PERFORM", "PURGE",      "RAISE",    "READ",     "READY",
            "RECEIVE",  "RELEASE",    "RESET",     "RESUME",  "RETURN",     "REWRITE",  "ROLLBACK", "SEARCH",
            "SEND",     "SERVICE",    "SET",       "SORT",    "START",      "STOP",     "STRING",   "SUBTRACT",
            "SUPPRESS", "TERMINATE",  "TRANSFORM", "UNLOCK",  "UNSTRING",   "USE",      "VALIDATE", "WRITE",
            "XML",      "ELSE",       "WHEN",      "THEN",    "NOT",        "AT",       "INVALID",  "ON",
            "SIZE",     "OVERFLOW",   "EXCEPTION", "EOP",     "END-OF-PAGE"};
        return verbs.count(word) > 0 || word.rfind("END-", 0) == 0;
    }

    static bool digits(const Token& token) {
        return token.kind == Token::Kind::word && !token.upper.empty() &&
               std::all_of(token.upper.begin(), token.upper.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    }

    bool adjacent(std::size_t a, std::size_t b) const {
        const auto& tokens = scan_.tokens();
        return b < tokens.size() && tokens[a].end == tokens[b].begin;
    }

    // Past a balanced group that opens at `at`; npos when it does not close.
    std::size_t past_parentheses(std::size_t at) const {
        const auto& tokens = scan_.tokens();
        int depth = 0;
        for (; at < tokens.size(); ++at) {
            if (tokens[at].upper == "(") ++depth;
            if (tokens[at].upper == ")" && --depth == 0) return at + 1;
            if (tokens[at].upper == ".") break;
        }
        return std::string::npos;
    }

    // Past one operand of an expression: a literal, a number (1.5 comes as
    // three tokens), an identifier with its qualifiers, subscripts and
    // reference modification, FUNCTION name(...), LENGTH OF x, or (expression).
    std::size_t past_operand(std::size_t at, bool& divides) const {
        const auto& tokens = scan_.tokens();
        const std::size_t none = std::string::npos;
        while (at < tokens.size() && (tokens[at].upper == "+" || tokens[at].upper == "-")) ++at;
        if (at >= tokens.size()) return none;
        const Token& token = tokens[at];
        if (token.upper == "(") {
            const std::size_t inner = past_expression(at + 1, divides);
            return inner < tokens.size() && tokens[inner].upper == ")" ? inner + 1 : none;
        }
        if (token.upper == "." && adjacent(at, at + 1) && digits(tokens[at + 1])) return at + 2;
        if (token.kind == Token::Kind::literal) return at + 1;
        if (token.kind != Token::Kind::word || statement_word(token.upper)) return none;
        if (digits(token)) {
            // 1.5 and 1.5E3: the point joins the digits on either side.
            if (at + 2 < tokens.size() && tokens[at + 1].upper == "." && adjacent(at, at + 1) &&
                adjacent(at + 1, at + 2) && tokens[at + 2].kind == Token::Kind::word &&
                std::isdigit(static_cast<unsigned char>(tokens[at + 2].upper[0])))
                return at + 3;
            return at + 1;
        }
        if (token.upper == "FUNCTION") at += 1;
        if (token.upper == "LENGTH" && at + 1 < tokens.size() && tokens[at + 1].upper == "OF") at += 2;
        if (at >= tokens.size() || tokens[at].kind != Token::Kind::word || statement_word(tokens[at].upper))
            return none;
        ++at;
        while (at + 1 < tokens.size() && (tokens[at].upper == "OF" || tokens[at].upper == "IN") &&
               tokens[at + 1].kind == Token::Kind::word)
            at += 2;
        while (at < tokens.size() && tokens[at].upper == "(") {
            const std::size_t group = at;
            at = past_parentheses(at);
            if (at == none) return none;
            for (std::size_t i = group; i < at; ++i) divides = divides || tokens[i].upper == "/";
        }
        return at;
    }

    // Past an arithmetic expression: operands joined by + - * / **.
    std::size_t past_expression(std::size_t at, bool& divides) const {
        const auto& tokens = scan_.tokens();
        at = past_operand(at, divides);
        while (at != std::string::npos && at < tokens.size()) {
            const std::string& op = tokens[at].upper;
            if (op != "+" && op != "-" && op != "*" && op != "/") break;
            divides = divides || op == "/";
            ++at;
            if (op == "*" && at < tokens.size() && tokens[at].upper == "*") ++at;
            at = past_operand(at, divides);
        }
        return at;
    }

    // Past the operands of a DIVIDE or a CALL: identifiers, literals and the statement's own words.
    std::size_t past_operands(std::size_t at, const std::set<std::string_view>& own) const {
        const auto& tokens = scan_.tokens();
        bool unused = false;
        while (at < tokens.size()) {
            if (tokens[at].kind == Token::Kind::word && own.count(tokens[at].upper)) {
                ++at;
                continue;
            }
            const std::size_t next = past_operand(at, unused);
            if (next == std::string::npos) break;
            at = next;
        }
        return at;
    }

    std::size_t past_divide_operands(std::size_t at) const {
        static const std::set<std::string_view> own{"INTO",
                                                    "BY",
                                                    "GIVING",
                                                    "REMAINDER",
                                                    "ROUNDED",
                                                    "MODE",
                                                    "IS",
                                                    "TRUNCATION",
                                                    "PROHIBITED",
                                                    "NEAREST-EVEN",
                                                    "NEAREST-AWAY-FROM-ZERO",
                                                    "NEAREST-TOWARD-ZERO",
                                                    "AWAY-FROM-ZERO",
                                                    "TOWARD-GREATER",
                                                    "TOWARD-LESSER"};
        return past_operands(at, own);
    }

    // True when what follows a statement's last token ends it for certain: a
    // separator period (one that a blank or the line's end follows), a verb, a
    // scope terminator or a phrase of an enclosing statement.
    bool ends_here(std::size_t at) const {
        const auto& tokens = scan_.tokens();
        return at >= tokens.size() || (tokens[at].upper == "." && !adjacent(at, at + 1)) ||
               (tokens[at].kind == Token::Kind::word && statement_word(tokens[at].upper));
    }

    // ---- Nested programs -----------------------------------------------------
    // RETURN, XCTL or an abend in a contained program leave it by GOBACK, back
    // into its caller: after each CALL of a contained program by name, the
    // caller asks the program check entry whether the task is leaving, and
    // leaves too. A CALL with an ON EXCEPTION or ON OVERFLOW phrase but
    // without END-CALL, or by a data item's value, is left as it is.
    void leave_after_nested_call(std::size_t statement) {
        const auto& tokens = scan_.tokens();
        const std::string target = literal_text(tokens[statement + 1]);
        if (std::none_of(units_.begin(), units_.end(),
                         [&](const Unit& unit) { return unit.depth > 0 && unit.name == target; }))
            return;
        static const std::set<std::string_view> own{"USING",   "BY",      "REFERENCE", "CONTENT",   "VALUE",
                                                    "OMITTED", "ADDRESS", "OF",        "RETURNING", "GIVING"};
        std::size_t end = past_operands(statement + 2, own);
        if (end < tokens.size() && tokens[end].upper == "END-CALL")
            ++end;
        else if (end < tokens.size() && (tokens[end].upper == "ON" || tokens[end].upper == "EXCEPTION" ||
                                         tokens[end].upper == "OVERFLOW" || tokens[end].upper == "NOT"))
            return;
        if (!ends_here(end)) return;
        std::vector<std::string> pieces{" CALL \"" + std::string(program_check_entry) +
                                        "\" USING DFHEIBLK BY VALUE -1 RETURNING TXCICS-BRANCH END-CALL"};
        add_full_branch(pieces, unit_at(statement));
        const Token& last = tokens[end - 1];
        const Origin& rest = scan_.origin(last.line);
        edits_.push_back({last.end, last.end,
                          joined(pieces, rest) + "\n#line " + std::to_string(rest.line) + " \"" + rest.file + "\"\n"});
    }

    void guard_division(std::size_t statement) {
        const auto& tokens = scan_.tokens();
        const bool compute = tokens[statement].upper == "COMPUTE";
        bool divides = !compute;
        std::size_t end = std::string::npos;
        if (compute) {
            std::size_t at = statement + 1;
            while (at < tokens.size() && tokens[at].upper != "=" && tokens[at].upper != "EQUAL" &&
                   tokens[at].upper != "." &&
                   !(tokens[at].kind == Token::Kind::word && statement_word(tokens[at].upper)))
                ++at;
            if (at < tokens.size() && (tokens[at].upper == "=" || tokens[at].upper == "EQUAL"))
                end = past_expression(at + 1, divides);
        } else {
            end = past_divide_operands(statement + 1);
        }
        if (!divides || end == std::string::npos || end <= statement + 1) return;
        // A SIZE ERROR phrase of its own means the program handles the division.
        auto at_word = [&](std::size_t i, std::string_view word) {
            return i < tokens.size() && tokens[i].upper == word;
        };
        const std::size_t phrase = at_word(end, "NOT") ? end + 1 : end;
        if (at_word(phrase, "SIZE") || (at_word(phrase, "ON") && at_word(phrase + 1, "SIZE"))) return;
        if (at_word(end, compute ? "END-COMPUTE" : "END-DIVIDE")) ++end;
        // What follows must end the statement for certain.
        if (!ends_here(end)) return;
        const Origin& origin = scan_.origin(tokens[statement].line);
        edits_.push_back({tokens[statement].begin, tokens[statement].begin,
                          "CALL \"" + std::string(program_check_entry) +
                              "\" USING DFHEIBLK BY VALUE 0 RETURNING TXCICS-BRANCH END-CALL "});
        std::vector<std::string> pieces{
            " CALL \"" + std::string(program_check_entry) + "\" USING DFHEIBLK BY VALUE " + std::to_string(origin.line),
            "RETURNING TXCICS-BRANCH END-CALL"};
        add_full_branch(pieces, unit_at(statement));
        const Token& last = tokens[end - 1];
        // The rest of the line goes on a line of its own, with its own number, so no line grows too long.
        const Origin& rest = scan_.origin(last.line);
        edits_.push_back({last.end, last.end,
                          joined(pieces, rest) + "\n#line " + std::to_string(rest.line) + " \"" + rest.file + "\"\n"});
    }

    // The lines a block or a declaration adds, and the mark that puts the
    // following line back on its own number.
    std::string inserted(std::size_t before_line, const std::vector<std::string>& lines) const {
        const Origin& origin = scan_.origin(std::min(before_line, scan_.line_count() - 1));
        // Each added line carries the number of the line it stands before, so
        // no number of the user's is given twice.
        const std::string mark = "#line " + std::to_string(origin.line) + " \"" + origin.file + "\"\n";
        std::string text;
        for (const std::string& line : lines) text += mark + line + "\n";
        return text + mark;
    }

    std::vector<std::string> eib_record() const {
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < eib_copybook_.size()) {
            std::size_t end = eib_copybook_.find('\n', at);
            if (end == std::string_view::npos) end = eib_copybook_.size();
            const std::string_view line = eib_copybook_.substr(at, end - at);
            at = end + 1;
            if (line.size() <= 7 || line[6] == '*' || line[6] == '/') continue;
            lines.push_back(" " + std::string(line.substr(7, 65)));
        }
        return lines;
    }

    void add_declarations(const Unit& unit) {
        const auto& tokens = scan_.tokens();
        if (!unit.procedure) {
            if (unit.depth == 0)
                error(std::min(unit.own_end, tokens.size()) > 0 ? tokens[std::min(unit.own_end, tokens.size()) - 1].line
                                                                : scan_.line_count() - 1,
                      "EXEC CICS in a program without a PROCEDURE DIVISION");
            return;
        }
        // A contained program uses its top-level program's generated items,
        // which are GLOBAL for it; its own LINKAGE gets the EIB and the COMMAREA,
        // and its PROCEDURE DIVISION header stays as written.
        const bool top = unit.depth == 0;
        const std::string global = units_.size() > 1 ? " GLOBAL" : "";
        std::vector<std::string> storage;
        if (top) {
            storage.push_back(" 01 TXCICS-BRANCH PIC S9(9) COMP-5 VALUE 0" + global + ".");
            for (int i = 1; i <= pointers_; ++i)
                storage.push_back(" 01 TXCICS-PTR-" + std::to_string(i) + " USAGE POINTER" + global + ".");
        }
        std::vector<std::string> linkage;
        if (!unit.eib_declared) linkage = eib_record();
        if (!unit.commarea_declared) linkage.push_back(" 01 DFHCOMMAREA PIC X(1).");

        const std::size_t procedure_line = tokens[*unit.procedure].line;
        std::vector<std::string> before_procedure;
        if (!unit.data) before_procedure.push_back(" DATA DIVISION.");
        if (unit.working) {
            insert_after_header(*unit.working, storage);
        } else if (!storage.empty()) {
            std::vector<std::string> section{" WORKING-STORAGE SECTION."};
            section.insert(section.end(), storage.begin(), storage.end());
            if (unit.local || unit.linkage) {
                const std::size_t next = tokens[unit.local ? *unit.local : *unit.linkage].line;
                edits_.push_back({scan_.line_start(next), scan_.line_start(next), inserted(next, section)});
            } else {
                before_procedure.insert(before_procedure.end(), section.begin(), section.end());
            }
        }
        if (unit.linkage) {
            insert_after_header(*unit.linkage, linkage);
        } else if (!linkage.empty()) {
            before_procedure.push_back(" LINKAGE SECTION.");
            before_procedure.insert(before_procedure.end(), linkage.begin(), linkage.end());
        }
        if (!before_procedure.empty())
            edits_.push_back({scan_.line_start(procedure_line), scan_.line_start(procedure_line),
                              inserted(procedure_line, before_procedure)});
        if (!top) return;

        // PROCEDURE DIVISION [USING ...]: the EIB and the COMMAREA come first.
        const std::size_t division = *unit.procedure + 1;
        if (division + 1 < tokens.size() && tokens[division + 1].upper == "USING") {
            if (!unit.eib_in_using)
                edits_.push_back({tokens[division + 1].end, tokens[division + 1].end, " DFHEIBLK DFHCOMMAREA"});
        } else {
            edits_.push_back({tokens[division].end, tokens[division].end, " USING DFHEIBLK DFHCOMMAREA"});
        }
    }

    // Lines after a section header's line.
    void insert_after_header(std::size_t header, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        const std::size_t line = scan_.tokens()[header].line;
        const std::size_t offset = scan_.after_line(line);
        std::string text = offset == text_.size() && !text_.empty() && text_.back() != '\n' ? "\n" : "";
        edits_.push_back({offset, offset, text + inserted(line + 1, lines)});
    }

    std::string apply_edits() {
        std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
        std::string out;
        out.reserve(text_.size() + text_.size() / 4);
        std::size_t at = 0;
        for (const Edit& edit : edits_) {
            if (edit.begin < at) continue;  // never overlaps; kept safe anyway
            out.append(text_.substr(at, edit.begin - at));
            out += edit.replacement;
            // A replaced block keeps its line breaks, so lines hold.
            for (std::size_t i = edit.begin; i < edit.end; ++i)
                if (text_[i] == '\n') out += '\n';
            at = edit.end;
        }
        out.append(text_.substr(at));
        return out;
    }

    std::string_view text_;
    Scanner scan_;
    std::string_view eib_copybook_;
    std::vector<Edit> edits_;
    std::vector<Diagnostic> errors_;
    int pointers_ = 0;
    std::vector<std::size_t> arithmetic_;  // the DIVIDE and COMPUTE statements
    std::vector<std::size_t> calls_;       // the CALLs of a literal name
    std::vector<Unit> units_;
    std::vector<std::size_t> unit_of_;  // each token's innermost program
    TranslateMode mode_;
    Translation translation_;
};

}  // namespace

std::string format_diagnostic(const Diagnostic& diagnostic) {
    return diagnostic.file + ":" + std::to_string(diagnostic.line) + ": error: " + diagnostic.text;
}

const CommandUse::Option* CommandUse::find(std::string_view name) const {
    for (const Option& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

Translation translate(std::string_view preprocessed, std::string_view eib_copybook, TranslateMode mode) {
    return Translator(preprocessed, eib_copybook, mode).run();
}

}  // namespace txdesk::cics
