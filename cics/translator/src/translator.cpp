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

// The statements one block becomes, as pieces that are never split.
struct Generated {
    std::vector<std::string> before, call, after;
};

class Translator {
public:
    Translator(std::string_view text, std::string_view eib_copybook, TranslateMode mode)
        : text_(text), scan_(text), eib_copybook_(eib_copybook), mode_(mode) {}

    Translation run() {
        find_structure();
        collect_labels();
        const auto& tokens = scan_.tokens();
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.kind != Token::Kind::word) continue;
            if (token.upper == "EXEC" && i + 1 < tokens.size() && tokens[i + 1].upper == "CICS") {
                i = block(i);
            } else if ((token.upper == "DFHRESP" || token.upper == "DFHVALUE") && i + 3 < tokens.size() &&
                       tokens[i + 1].upper == "(" && tokens[i + 3].upper == ")") {
                value_function(i);
                i += 3;
            }
        }
        if (mode_ == TranslateMode::compile && translation_.commands > 0 && errors_.empty()) add_declarations();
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

    void find_structure() {
        const auto& tokens = scan_.tokens();
        procedure_ = find_pair("PROCEDURE", "DIVISION", 0, tokens.size());
        const std::size_t limit = procedure_.value_or(tokens.size());
        data_ = find_pair("DATA", "DIVISION", 0, limit);
        working_ = find_pair("WORKING-STORAGE", "SECTION", 0, limit);
        local_ = find_pair("LOCAL-STORAGE", "SECTION", 0, limit);
        linkage_ = find_pair("LINKAGE", "SECTION", 0, limit);
        if (linkage_)
            for (std::size_t i = *linkage_; i < limit; ++i) {
                if (tokens[i].upper == "DFHCOMMAREA") commarea_declared_ = true;
                if (tokens[i].upper == "DFHEIBLK") eib_declared_ = true;
            }
    }

    // Every label a HANDLE command names gets a number, the branch value that
    // leads to it.
    void collect_labels() {
        const auto& tokens = scan_.tokens();
        for (std::size_t i = 0; i + 4 < tokens.size(); ++i) {
            if (tokens[i].upper != "EXEC" || tokens[i + 1].upper != "CICS" || tokens[i + 2].upper != "HANDLE") continue;
            for (std::size_t j = i + 3;
                 j + 2 < tokens.size() && tokens[j].upper != "END-EXEC" && tokens[j].upper != "EXEC"; ++j)
                if (tokens[j].kind == Token::Kind::word && tokens[j + 1].upper == "(" &&
                    tokens[j + 2].kind == Token::Kind::word && tokens[j + 2].upper != "ADDRESS" &&
                    tokens[j].upper != "PROGRAM" && (j + 3 < tokens.size() && tokens[j + 3].upper == ")"))
                    label_number(tokens[j + 2].upper);
        }
    }

    int label_number(const std::string& label) {
        auto found = std::find(labels_.begin(), labels_.end(), label);
        if (found != labels_.end()) return static_cast<int>(found - labels_.begin()) + 1;
        labels_.push_back(label);
        return static_cast<int>(labels_.size());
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
        if (command && errors_.size() == errors_before) {
            ++translation_.commands;
            if (mode_ == TranslateMode::check) record_use(*command, tokens[exec].line);
            edits_.push_back({tokens[exec].begin, tokens[end].end, generate(*command, tokens[exec].line)});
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

    std::string generate(const ParsedCommand& command, std::size_t line) {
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
                descriptor += ">" + std::to_string(label_number(upper_of(option.argument)));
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
        pieces.push_back("IF TXCICS-BRANCH < 0 GOBACK END-IF");
        if (!labels_.empty()) {
            pieces.push_back("GO TO");
            for (const std::string& label : labels_) pieces.push_back(label);
            pieces.push_back("DEPENDING ON TXCICS-BRANCH");
        }
        // Lines of free-form text are cut at 512 bytes: long CALLs go on over
        // lines that carry the block's own line number.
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

    void add_declarations() {
        const auto& tokens = scan_.tokens();
        if (!procedure_) {
            error(scan_.line_count() - 1, "EXEC CICS in a program without a PROCEDURE DIVISION");
            return;
        }
        std::vector<std::string> storage{" 01 TXCICS-BRANCH PIC S9(9) COMP-5 VALUE 0."};
        for (int i = 1; i <= pointers_; ++i)
            storage.push_back(" 01 TXCICS-PTR-" + std::to_string(i) + " USAGE POINTER.");
        std::vector<std::string> linkage;
        if (!eib_declared_) linkage = eib_record();
        if (!commarea_declared_) linkage.push_back(" 01 DFHCOMMAREA PIC X(1).");

        const std::size_t procedure_line = tokens[*procedure_].line;
        std::vector<std::string> before_procedure;
        if (!data_) before_procedure.push_back(" DATA DIVISION.");
        if (working_) {
            insert_after_header(*working_, storage);
        } else {
            std::vector<std::string> section{" WORKING-STORAGE SECTION."};
            section.insert(section.end(), storage.begin(), storage.end());
            if (local_ || linkage_) {
                const std::size_t next = tokens[local_ ? *local_ : *linkage_].line;
                edits_.push_back({scan_.line_start(next), scan_.line_start(next), inserted(next, section)});
            } else {
                before_procedure.insert(before_procedure.end(), section.begin(), section.end());
            }
        }
        if (linkage_) {
            insert_after_header(*linkage_, linkage);
        } else {
            before_procedure.push_back(" LINKAGE SECTION.");
            before_procedure.insert(before_procedure.end(), linkage.begin(), linkage.end());
        }
        if (!before_procedure.empty())
            edits_.push_back({scan_.line_start(procedure_line), scan_.line_start(procedure_line),
                              inserted(procedure_line, before_procedure)});

        // PROCEDURE DIVISION [USING ...]: the EIB and the COMMAREA come first.
        const std::size_t division = *procedure_ + 1;
        if (division + 1 < tokens.size() && tokens[division + 1].upper == "USING") {
            bool has_eib = false;
            for (std::size_t i = division + 2; i < tokens.size() && tokens[i].upper != "."; ++i)
                if (tokens[i].upper == "DFHEIBLK") has_eib = true;
            if (!has_eib)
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
    std::vector<std::string> labels_;
    int pointers_ = 0;
    TranslateMode mode_;
    Translation translation_;
    std::optional<std::size_t> procedure_, data_, working_, local_, linkage_;
    bool commarea_declared_ = false, eib_declared_ = false;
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
