// The command table as text, read once into CommandSpec values. A line is
//   NAME EIBFN | options | required groups | exclusive groups
// with two-word names joined by '_'; an option's suffix gives its argument:
// :i read, :o set, :b read and set, :p pointer set, :l label, ? optional.
#include "cics/commands.h"

#include <algorithm>
#include <charconv>

namespace txdesk::cics {
namespace {

constexpr std::string_view command_table[] = {
    "ADDRESS 0202 | EIB:p COMMAREA:p CWA:p TWA:p TCTUA:p",
    "ASSIGN 0208 | APPLID:o SYSID:o USERID:o FACILITY:o NETNAME:o SCRNHT:o SCRNWD:o COLOR:o OPID:o TERMCODE:o "
    "ABCODE:o ABPROGRAM:o ORGABCODE:o PROGRAM:o INVOKINGPROG:o RETURNPROG:o STARTCODE:o TWALENG:o CWALENG:o "
    "TCTUALENG:o EXTDS:o HILIGHT:o",
    "HANDLE_ABEND 0E0E | LABEL:l PROGRAM:i CANCEL RESET | | LABEL|PROGRAM|CANCEL|RESET",
    "HANDLE_CONDITION 0204 conditions",
    "IGNORE_CONDITION 020A conditions",
    "HANDLE_AID 0206 aids",
    "PUSH_HANDLE 020C |",
    "POP_HANDLE 020E |",
    "LINK 0E02 | PROGRAM:i COMMAREA:b LENGTH:i DATALENGTH:i SYSID:i | PROGRAM",
    "XCTL 0E04 | PROGRAM:i COMMAREA:b LENGTH:i | PROGRAM",
    "RETURN 0E08 | TRANSID:i COMMAREA:b LENGTH:i IMMEDIATE",
    "ABEND 0E0C | ABCODE:i CANCEL NODUMP",
    "INQUIRE_PROGRAM 4C02 | PROGRAM:i STATUS:o LANGUAGE:o LENGTH:o USECOUNT:o | PROGRAM",
    "GETMAIN 0C02 | SET:p LENGTH:i FLENGTH:i INITIMG:i SHARED NOSUSPEND | SET LENGTH|FLENGTH | LENGTH|FLENGTH",
    "FREEMAIN 0C04 | DATA:b DATAPOINTER:i | DATA|DATAPOINTER | DATA|DATAPOINTER",
    "READ 0602 | DATASET:i FILE:i INTO:o SET:p RIDFLD:b KEYLENGTH:i GENERIC GTEQ EQUAL LENGTH:b UPDATE SYSID:i "
    "RBA RRN TOKEN:o NOSUSPEND | DATASET|FILE INTO|SET RIDFLD | DATASET|FILE INTO|SET GTEQ|EQUAL",
    "WRITE 0604 | DATASET:i FILE:i FROM:i RIDFLD:b KEYLENGTH:i LENGTH:i SYSID:i RBA RRN MASSINSERT NOSUSPEND "
    "| DATASET|FILE FROM RIDFLD | DATASET|FILE",
    "REWRITE 0606 | DATASET:i FILE:i FROM:i LENGTH:i SYSID:i TOKEN:i NOSUSPEND | DATASET|FILE FROM | DATASET|FILE",
    "DELETE 0608 | DATASET:i FILE:i RIDFLD:b KEYLENGTH:i GENERIC NUMREC:o SYSID:i RBA RRN TOKEN:i NOSUSPEND "
    "| DATASET|FILE | DATASET|FILE",
    "UNLOCK 060A | DATASET:i FILE:i SYSID:i TOKEN:i | DATASET|FILE | DATASET|FILE",
    "STARTBR 060C | DATASET:i FILE:i RIDFLD:b KEYLENGTH:i GENERIC REQID:i SYSID:i GTEQ EQUAL RBA RRN "
    "| DATASET|FILE RIDFLD | DATASET|FILE GTEQ|EQUAL",
    "READNEXT 060E | DATASET:i FILE:i INTO:o SET:p RIDFLD:b KEYLENGTH:i LENGTH:b REQID:i SYSID:i RBA RRN UPDATE "
    "TOKEN:o NOSUSPEND | DATASET|FILE INTO|SET RIDFLD | DATASET|FILE INTO|SET",
    "READPREV 0610 | DATASET:i FILE:i INTO:o SET:p RIDFLD:b KEYLENGTH:i LENGTH:b REQID:i SYSID:i RBA RRN UPDATE "
    "TOKEN:o NOSUSPEND | DATASET|FILE INTO|SET RIDFLD | DATASET|FILE INTO|SET",
    "ENDBR 0612 | DATASET:i FILE:i REQID:i SYSID:i | DATASET|FILE | DATASET|FILE",
    "RESETBR 0614 | DATASET:i FILE:i RIDFLD:b KEYLENGTH:i GENERIC REQID:i SYSID:i GTEQ EQUAL RBA RRN "
    "| DATASET|FILE RIDFLD | DATASET|FILE GTEQ|EQUAL",
    "SEND 0404 | FROM:i LENGTH:i FLENGTH:i ERASE DEFAULT ALTERNATE WAIT CTLCHAR:i STRFIELD FREEKB ALARM "
    "| FROM | LENGTH|FLENGTH",
    "SEND_TEXT 1806 | FROM:i LENGTH:i ERASE FREEKB ALARM CURSOR:i? HEADER:i TRAILER:i JUSTIFY:i JUSFIRST JUSLAST "
    "ACCUM PRINT NLEOM L40 L64 L80 HONEOM TERMINAL WAIT LAST | FROM",
    "SEND_CONTROL 1812 | ERASE ERASEAUP FREEKB ALARM CURSOR:i? FRSET PRINT ACCUM TERMINAL WAIT LAST",
    "SEND_MAP 1804 | MAP:i MAPSET:i FROM:i LENGTH:i DATAONLY MAPONLY ERASE ERASEAUP FREEKB ALARM FRSET CURSOR:i? "
    "PRINT ACCUM TERMINAL WAIT LAST L40 L64 L80 HONEOM NLEOM | MAP | DATAONLY|MAPONLY",
    "RECEIVE 0402 | INTO:o SET:p LENGTH:b FLENGTH:b MAXLENGTH:i MAXFLENGTH:i NOTRUNCATE ASIS BUFFER "
    "| | INTO|SET LENGTH|FLENGTH MAXLENGTH|MAXFLENGTH",
    "RECEIVE_MAP 1802 | MAP:i MAPSET:i INTO:o SET:p FROM:i LENGTH:i TERMINAL ASIS | MAP | INTO|SET",
    "ASKTIME 1002 | ABSTIME:o",
    "FORMATTIME 4A02 | ABSTIME:i YYYYMMDD:o YYYYDDMM:o YYMMDD:o YYDDMM:o DDMMYY:o MMDDYY:o DDMMYYYY:o MMDDYYYY:o "
    "YYDDD:o YYYYDDD:o DATE:o FULLDATE:o DATEFORM:o DATESEP:i? TIME:o TIMESEP:i? DAYCOUNT:o DAYOFWEEK:o "
    "DAYOFMONTH:o MONTHOFYEAR:o YEAR:o MILLISECONDS:o | ABSTIME",
    "WRITEQ_TS 0A02 | QUEUE:i QNAME:i FROM:i LENGTH:i ITEM:b REWRITE MAIN AUXILIARY NUMITEMS:o SYSID:i NOSUSPEND "
    "| QUEUE|QNAME FROM | QUEUE|QNAME MAIN|AUXILIARY",
    "READQ_TS 0A04 | QUEUE:i QNAME:i INTO:o SET:p LENGTH:b ITEM:i NEXT NUMITEMS:o SYSID:i "
    "| QUEUE|QNAME INTO|SET | QUEUE|QNAME INTO|SET ITEM|NEXT",
    "DELETEQ_TS 0A06 | QUEUE:i QNAME:i SYSID:i | QUEUE|QNAME | QUEUE|QNAME",
    "WRITEQ_TD 0802 | QUEUE:i FROM:i LENGTH:i SYSID:i | QUEUE FROM",
    "READQ_TD 0804 | QUEUE:i INTO:o SET:p LENGTH:b SYSID:i NOSUSPEND | QUEUE INTO|SET | INTO|SET",
    "DELETEQ_TD 0806 | QUEUE:i SYSID:i | QUEUE",
    "START 1008 | TRANSID:i INTERVAL:i TIME:i AFTER AT HOURS:i MINUTES:i SECONDS:i FROM:i LENGTH:i TERMID:i "
    "REQID:i RTRANSID:i RTERMID:i QUEUE:i NOCHECK PROTECT SYSID:i USERID:i | TRANSID | INTERVAL|TIME|AFTER|AT",
    "CANCEL 100C | REQID:i TRANSID:i SYSID:i | REQID",
    "RETRIEVE 100A | INTO:o SET:p LENGTH:b RTRANSID:o RTERMID:o QUEUE:o WAIT | INTO|SET | INTO|SET",
    "SYNCPOINT 1602 | ROLLBACK",
    "ENQ 1204 | RESOURCE:i LENGTH:i NOSUSPEND TASK LUW | RESOURCE",
    "DEQ 1206 | RESOURCE:i LENGTH:i TASK LUW | RESOURCE",
    "DELAY 1004 | INTERVAL:i TIME:i FOR SECONDS:i MINUTES:i HOURS:i MILLISECS:i",
    "BIF_DEEDIT 7802 | FIELD:b LENGTH:i | FIELD",
    "WRITE_OPERATOR 7E02 | TEXT:i TEXTLENGTH:i ROUTECODES:i NUMROUTES:i EVENTUAL ACTION:i CRITICAL IMMEDIATE | TEXT "
    "| EVENTUAL|ACTION|CRITICAL|IMMEDIATE",
    "DUMP_TRANSACTION 1C02 | DUMPCODE:i FROM:i LENGTH:i FLENGTH:i COMPLETE TASK STORAGE PROGRAM TERMINAL TABLES "
    "FCT PCT PPT SIT TCT TRT NOCOMPLETE | DUMPCODE | LENGTH|FLENGTH",
};

struct Condition {
    std::string_view name;
    int resp;
};

// DFHRESP values; FILENOTFOUND and DSIDERR are one condition.
constexpr Condition conditions[] = {
    {"NORMAL", 0},      {"ERROR", 1},       {"RDATT", 2},         {"WRBRK", 3},        {"EOF", 4},
    {"EODS", 5},        {"EOC", 6},         {"INBFMH", 7},        {"ENDINPT", 8},      {"NONVAL", 9},
    {"NOSTART", 10},    {"TERMIDERR", 11},  {"FILENOTFOUND", 12}, {"DSIDERR", 12},     {"NOTFND", 13},
    {"DUPREC", 14},     {"DUPKEY", 15},     {"INVREQ", 16},       {"IOERR", 17},       {"NOSPACE", 18},
    {"NOTOPEN", 19},    {"ENDFILE", 20},    {"ILLOGIC", 21},      {"LENGERR", 22},     {"QZERO", 23},
    {"SIGNAL", 24},     {"QBUSY", 25},      {"ITEMERR", 26},      {"PGMIDERR", 27},    {"TRANSIDERR", 28},
    {"ENDDATA", 29},    {"INVTSREQ", 30},   {"EXPIRED", 31},      {"RETPAGE", 32},     {"RTEFAIL", 33},
    {"RTESOME", 34},    {"TSIOERR", 35},    {"MAPFAIL", 36},      {"INVERRTERM", 37},  {"INVMPSZ", 38},
    {"IGREQID", 39},    {"OVERFLOW", 40},   {"INVLDC", 41},       {"NOSTG", 42},       {"JIDERR", 43},
    {"QIDERR", 44},     {"NOJBUFSP", 45},   {"DSSTAT", 46},       {"SELNERR", 47},     {"FUNCERR", 48},
    {"UNEXPIN", 49},    {"NOPASSBKRD", 50}, {"NOPASSBKWR", 51},   {"SYSIDERR", 53},    {"ISCINVREQ", 54},
    {"ENQBUSY", 55},    {"ENVDEFERR", 56},  {"IGREQCD", 57},      {"SESSIONERR", 58},  {"SYSBUSY", 59},
    {"SESSBUSY", 60},   {"NOTALLOC", 61},   {"CBIDERR", 62},      {"INVEXITREQ", 63},  {"INVPARTNSET", 64},
    {"INVPARTN", 65},   {"PARTNFAIL", 66},  {"USERIDERR", 69},    {"NOTAUTH", 70},     {"VOLIDERR", 71},
    {"SUPPRESSED", 72}, {"NOSPOOL", 80},    {"TERMERR", 81},      {"ROLLEDBACK", 82},  {"END", 83},
    {"DISABLED", 84},   {"ALLOCERR", 85},   {"STRELERR", 86},     {"OPENERR", 87},     {"SPOLBUSY", 88},
    {"SPOLERR", 89},    {"NODEIDERR", 90},  {"TASKIDERR", 91},    {"TCIDERR", 92},     {"DSNNOTFOUND", 93},
    {"LOADING", 94},    {"MODELIDERR", 95}, {"LOCKED", 100},      {"RECORDBUSY", 101},
};

constexpr Condition cvdas[] = {
    {"ACQUIRED", 69}, {"ADD", 12},        {"BROWSE", 13}, {"CLOSED", 19}, {"DELETE", 14},      {"DISABLED", 24},
    {"ENABLED", 23},  {"NOTAPPLIC", 1},   {"OPEN", 18},   {"READ", 35},   {"UPDATE", 37},      {"COBOL", 150},
    {"C", 149},       {"ASSEMBLER", 146}, {"PLI", 151},   {"LE370", 155}, {"NOTDEFINED", 152}, {"TERMINAL", 158},
    {"START", 184},   {"STARTED", 185},   {"TRUE", 128},  {"FALSE", 129}, {"YES", 192},        {"NO", 193},
};

struct Aid {
    std::string_view name;
    std::uint8_t byte;
};

// The 3270 attention identifiers as the PC's character set holds them.
constexpr Aid aids[] = {
    {"ENTER", 0x27},    {"CLEAR", 0x5F}, {"PA1", 0x25},    {"PA2", 0x3E}, {"PA3", 0x2C}, {"PF1", '1'},
    {"PF2", '2'},       {"PF3", '3'},    {"PF4", '4'},     {"PF5", '5'},  {"PF6", '6'},  {"PF7", '7'},
    {"PF8", '8'},       {"PF9", '9'},    {"PF10", ':'},    {"PF11", '#'}, {"PF12", '@'}, {"PF13", 'A'},
    {"PF14", 'B'},      {"PF15", 'C'},   {"PF16", 'D'},    {"PF17", 'E'}, {"PF18", 'F'}, {"PF19", 'G'},
    {"PF20", 'H'},      {"PF21", 'I'},   {"PF22", '['},    {"PF23", '.'}, {"PF24", '<'}, {"ANYKEY", 0},
    {"CLRPARTN", 0x6A}, {"OPERID", 'W'}, {"TRIGGER", '"'}, {"PEN", '='},
};

constexpr OptionSpec common_options[] = {
    {"RESP", ArgumentKind::receiver}, {"RESP2", ArgumentKind::receiver}, {"NOHANDLE", ArgumentKind::none}};

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

std::vector<std::vector<std::string_view>> groups_of(std::string_view text) {
    std::vector<std::vector<std::string_view>> groups;
    for (std::string_view word : words_of(text)) {
        std::vector<std::string_view> group;
        std::size_t at = 0;
        while (true) {
            std::size_t bar = word.find('|', at);
            group.push_back(word.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
            if (bar == std::string_view::npos) break;
            at = bar + 1;
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// Splits a table line at its section bars: a bar preceded by a blank.
std::vector<std::string_view> sections_of(std::string_view line) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '|' && i > 0 && line[i - 1] == ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) {
            sections.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    sections.push_back(line.substr(start));
    return sections;
}

CommandSpec parse_command(std::string_view line) {
    const auto sections = sections_of(line);
    const auto head = words_of(sections[0]);
    CommandSpec definition;
    definition.name = std::string(head[0]);
    std::replace(definition.name.begin(), definition.name.end(), '_', ' ');
    std::from_chars(head[1].data(), head[1].data() + head[1].size(), definition.function_code, 16);
    if (head.size() > 2) definition.option_set = head[2] == "conditions" ? OptionSet::conditions : OptionSet::aids;
    if (sections.size() > 1)
        for (std::string_view word : words_of(sections[1])) {
            OptionSpec option;
            if (word.back() == '?') {
                option.argument_optional = true;
                word.remove_suffix(1);
            }
            const std::size_t colon = word.find(':');
            option.name = word.substr(0, colon);
            if (colon != std::string_view::npos) switch (word[colon + 1]) {
                    case 'i':
                        option.kind = ArgumentKind::sender;
                        break;
                    case 'o':
                        option.kind = ArgumentKind::receiver;
                        break;
                    case 'b':
                        option.kind = ArgumentKind::area;
                        break;
                    case 'p':
                        option.kind = ArgumentKind::pointer;
                        break;
                    case 'l':
                        option.kind = ArgumentKind::label;
                        break;
                }
            definition.options.push_back(option);
        }
    if (sections.size() > 2) definition.required = groups_of(sections[2]);
    if (sections.size() > 3) definition.exclusive = groups_of(sections[3]);
    return definition;
}

const std::vector<CommandSpec>& table() {
    static const std::vector<CommandSpec> parsed = [] {
        std::vector<CommandSpec> definitions;
        for (std::string_view line : command_table) definitions.push_back(parse_command(line));
        return definitions;
    }();
    return parsed;
}

}  // namespace

const OptionSpec* CommandSpec::option(std::string_view name) const {
    for (const OptionSpec& definition : options)
        if (definition.name == name) return &definition;
    return nullptr;
}

std::span<const CommandSpec> commands() { return table(); }

const CommandSpec* find_command(std::span<const std::string_view> words, std::size_t& words_used) {
    const CommandSpec* best = nullptr;
    words_used = 0;
    for (const CommandSpec& definition : table()) {
        const auto name_words = words_of(definition.name);
        if (name_words.size() > words.size() || name_words.size() <= words_used) continue;
        if (std::equal(name_words.begin(), name_words.end(), words.begin())) {
            best = &definition;
            words_used = name_words.size();
        }
    }
    return best;
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& definition : table())
        if (definition.name == name) return &definition;
    return nullptr;
}

const OptionSpec* common_option(std::string_view name) {
    for (const OptionSpec& definition : common_options)
        if (definition.name == name) return &definition;
    return nullptr;
}

std::optional<int> resp_value(std::string_view condition) {
    for (const Condition& c : conditions)
        if (c.name == condition) return c.resp;
    return std::nullopt;
}

std::string_view condition_name(int resp) {
    for (const Condition& c : conditions)
        if (c.resp == resp) return c.name;
    return {};
}

std::string abend_code_for(int resp) {
    // These go on unless a program handles them.
    if (resp == 0 || resp == resp::eoc || resp == 7 || resp == 24) return {};
    if (resp >= 1 && resp <= 26) return std::string("AEI") + static_cast<char>('A' + resp - 1);
    if (resp >= 27 && resp <= 36) return std::string("AEI") + static_cast<char>('0' + resp - 27);
    if (resp >= 37 && resp <= 62) return std::string("AEY") + static_cast<char>('A' + resp - 37);
    if (resp == resp::disabled) return "AEXL";
    if (resp == resp::notauth) return "AEY7";
    return "AEXZ";
}

std::string_view condition_of_abend(std::string_view code) {
    for (const Condition& c : conditions)
        if (!code.empty() && abend_code_for(c.resp) == code) return c.name;
    return {};
}

std::optional<int> cvda_value(std::string_view name) {
    for (const Condition& c : cvdas)
        if (c.name == name) return c.resp;
    return std::nullopt;
}

std::optional<std::uint8_t> aid_byte(std::string_view name) {
    for (const Aid& aid : aids)
        if (aid.name == name) return aid.byte;
    return std::nullopt;
}

}  // namespace txdesk::cics
