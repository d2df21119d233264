// A mapset back as BMS macro source.
#include <algorithm>
#include <cstdio>

#include "cics/bms.h"

namespace txdesk::cics::bms {

namespace {

constexpr std::size_t last_column = 71;      // columns 1-71 hold the statement
constexpr std::size_t continue_column = 15;  // continuation lines start in column 16, from 0

// Writes one statement, its operands continued in column 72 where they do not fit.
class StatementWriter {
public:
    explicit StatementWriter(std::string& out) : out_(out) {}

    void statement(const std::string& label, const std::string& macro, const std::vector<std::string>& operands) {
        // The label in column 1, the macro in column 10 (or after a long label), the operands after it.
        std::string line = label;
        line.resize(std::max<std::size_t>(label.size() + 1, 9), ' ');
        line += macro + ' ';
        if (line.size() < 16) line.resize(16, ' ');
        const std::size_t first = line.size();
        for (std::size_t i = 0; i < operands.size(); ++i) {
            std::string operand = operands[i] + (i + 1 < operands.size() ? "," : "");
            if (line.size() + operand.size() > last_column && line.size() > first) {
                end_line(line, true);
                line.assign(continue_column, ' ');
            }
            // An operand longer than a line (a long initial value) runs on from column 16.
            while (line.size() + operand.size() > last_column) {
                std::size_t take = last_column - line.size();
                if (take > 0 && operand[take - 1] == '\'' && quote_opens_pair(operand, take - 1)) --take;
                line += operand.substr(0, take);
                operand.erase(0, take);
                end_line(line, true);
                line.assign(continue_column, ' ');
            }
            line += operand;
        }
        end_line(line, false);
    }

private:
    // Whether the quote at `at` is the first of a doubled quote inside a string.
    static bool quote_opens_pair(const std::string& text, std::size_t at) {
        bool quoted = false;
        for (std::size_t i = 0; i < at; ++i)
            if (text[i] == '\'') quoted = !quoted;
        return quoted && at + 1 < text.size() && text[at + 1] == '\'';
    }
    void end_line(std::string& line, bool continued) {
        if (continued) {
            line.resize(last_column, ' ');
            line += 'X';
        } else {
            while (!line.empty() && line.back() == ' ') line.pop_back();
        }
        out_ += line;
        out_ += '\n';
    }

    std::string& out_;
};

std::string list(const std::vector<std::string>& words) {
    std::string text = "(";
    for (std::size_t i = 0; i < words.size(); ++i) text += (i ? "," : "") + words[i];
    return text + ")";
}
std::vector<std::string> set_words(const ExtendedSet& set) {
    std::vector<std::string> words;
    if (set.color) words.push_back("COLOR");
    if (set.ps) words.push_back("PS");
    if (set.hilight) words.push_back("HILIGHT");
    if (set.validn) words.push_back("VALIDN");
    if (set.outline) words.push_back("OUTLINE");
    if (set.sosi) words.push_back("SOSI");
    if (set.transp) words.push_back("TRANSP");
    return words;
}

// INITIAL='...' for printable text, XINIT otherwise.
std::string initial_operand(const std::string& initial) {
    bool printable = true;
    for (const char c : initial)
        printable = printable && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    if (!printable) {
        std::string hex;
        char digits[3];
        for (const char c : initial) {
            std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
            hex += digits;
        }
        return "XINIT='" + hex + "'";  // quoted, so that a long one may run on
    }
    return "INITIAL=" + quoted_operand(initial);
}

}  // namespace

std::string quoted_operand(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '&') out += c;
        out += c;
    }
    return out + "'";
}

std::string_view color_keyword(Color color) {
    static constexpr std::string_view names[] = {"DEFAULT", "BLUE",      "RED",    "PINK",
                                                 "GREEN",   "TURQUOISE", "YELLOW", "NEUTRAL"};
    return names[static_cast<int>(color)];
}

std::string_view highlight_keyword(Highlight highlight) {
    static constexpr std::string_view names[] = {"OFF", "BLINK", "REVERSE", "UNDERLINE"};
    return names[static_cast<int>(highlight)];
}

std::string attribute_keywords(const FieldDefinition& field) {
    const FieldAttribute& a = field.attribute;
    std::vector<std::string> words{!a.protect ? "UNPROT" : a.numeric ? "ASKIP" : "PROT"};
    if (a.numeric && !a.autoskip()) words.push_back("NUM");
    words.push_back(a.intensity == Intensity::bright ? "BRT" : a.intensity == Intensity::dark ? "DRK" : "NORM");
    if (field.initial_cursor) words.push_back("IC");
    if (a.modified) words.push_back("FSET");
    if (field.detectable) words.push_back("DET");
    return list(words);
}

std::string macro_statement(std::string_view label, std::string_view macro, const std::vector<std::string>& operands) {
    std::string out;
    StatementWriter(out).statement(std::string(label), std::string(macro), operands);
    return out;
}

std::string bms_source(const MapsetDefinition& mapset) {
    std::string out;
    StatementWriter writer(out);
    std::vector<std::string> head{"TYPE=&SYSPARM",
                                  "MODE=" + std::string(mapset.mode == Mode::in    ? "IN"
                                                        : mapset.mode == Mode::out ? "OUT"
                                                                                   : "INOUT"),
                                  "LANG=COBOL"};
    if (mapset.storage_auto) head.push_back("STORAGE=AUTO");
    head.push_back(std::string("TIOAPFX=") + (mapset.tioapfx ? "YES" : "NO"));
    head.push_back("TERM=" + mapset.term);
    writer.statement(mapset.name, "DFHMSD", head);

    for (const MapDefinition& map : mapset.maps) {
        std::vector<std::string> operands{"SIZE=(" + std::to_string(map.rows) + "," + std::to_string(map.columns) + ")",
                                          "LINE=" + std::to_string(map.line), "COLUMN=" + std::to_string(map.column),
                                          std::string("TIOAPFX=") + (map.tioapfx ? "YES" : "NO")};
        std::vector<std::string> control;
        if (map.control.freekb) control.push_back("FREEKB");
        if (map.control.alarm) control.push_back("ALARM");
        if (map.control.frset) control.push_back("FRSET");
        if (map.control.print) control.push_back("PRINT");
        if (!control.empty()) operands.push_back("CTRL=" + list(control));
        if (map.extended.color != Color::default_color)
            operands.push_back("COLOR=" + std::string(color_keyword(map.extended.color)));
        if (map.extended.highlight != Highlight::default_highlight)
            operands.push_back("HILIGHT=" + std::string(highlight_keyword(map.extended.highlight)));
        if (map.dsatts.count()) operands.push_back("DSATTS=" + list(set_words(map.dsatts)));
        if (map.mapatts.count()) operands.push_back("MAPATTS=" + list(set_words(map.mapatts)));
        if (map.cursloc) operands.push_back("CURSLOC=YES");
        writer.statement(map.name, "DFHMDI", operands);

        for (const FieldDefinition& field : map.fields) {
            const FieldAttribute& a = field.attribute;
            std::vector<std::string> fo{
                "POS=(" + std::to_string(field.row + 1) + "," + std::to_string(field.column + 1) + ")",
                "LENGTH=" + std::to_string(field.length), "ATTRB=" + attribute_keywords(field)};
            if (field.extended.color != map.extended.color)
                fo.push_back("COLOR=" + std::string(color_keyword(field.extended.color)));
            if (field.extended.highlight != map.extended.highlight)
                fo.push_back("HILIGHT=" + std::string(highlight_keyword(field.extended.highlight)));
            if (field.has_initial) fo.push_back(initial_operand(field.initial));
            if (!field.picin.empty()) fo.push_back("PICIN='" + field.picin + "'");
            if (!field.picout.empty()) fo.push_back("PICOUT='" + field.picout + "'");
            const bool numeric_input = a.numeric && !a.protect;
            const bool default_justify = numeric_input ? field.justify == Justify::right && field.zero_fill
                                                       : field.justify == Justify::left && !field.zero_fill;
            if (!default_justify)
                fo.push_back(std::string("JUSTIFY=(") + (field.justify == Justify::right ? "RIGHT" : "LEFT") + "," +
                             (field.zero_fill ? "ZERO" : "BLANK") + ")");
            if (!field.group.empty()) fo.push_back("GRPNAME=" + field.group);
            if (field.occurs > 1) fo.push_back("OCCURS=" + std::to_string(field.occurs));
            writer.statement(field.name, "DFHMDF", fo);
        }
    }
    writer.statement("", "DFHMSD", {"TYPE=FINAL"});
    writer.statement("", "END", {});
    return out;
}

}  // namespace txdesk::cics::bms
