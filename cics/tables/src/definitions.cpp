#include "cics/definitions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <variant>

#include "facilities/keyed_file.h"

namespace txdesk::cics {
namespace {

namespace keyed = facilities::keyed;
namespace fs = std::filesystem;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A word, with the text between its parentheses when it has them.
struct Item {
    std::string word;  // in capitals
    std::optional<std::string> value;
    int line = 0;
};

struct Statement {
    std::string verb;  // DEFINE, ADD ...
    int line = 0;
    std::vector<Item> attributes;
    const Item* find(std::string_view word) const {
        for (const Item& item : attributes)
            if (item.word == word) return &item;
        return nullptr;
    }
};

struct ParseError {
    int line;
    std::string text;
};

// Splits the text into statements: a word without a value (DEFINE, ADD)
// begins one, and the words with values after it, on any line, belong to
// it. A line whose first non-blank is '*' is a comment. Values keep nested
// parentheses and quoted text ('' a quote inside quotes).
std::variant<std::vector<Statement>, ParseError> split_statements(std::string_view text) {
    std::vector<Statement> statements;
    int line = 1;
    std::size_t i = 0;
    bool line_start = true;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            line_start = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
            continue;
        }
        if (line_start && c == '*') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        line_start = false;
        if (c == '(' || c == ')' || c == '\'') return ParseError{line, std::string("unexpected '") + c + "'"};
        Item item;
        item.line = line;
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '(' &&
               text[i] != ')' && text[i] != ',' && text[i] != '\'')
            ++i;
        item.word = upper(text.substr(start, i - start));
        std::size_t look = i;
        while (look < text.size() && (text[look] == ' ' || text[look] == '\t')) ++look;
        if (look < text.size() && text[look] == '(') {
            i = look + 1;
            int depth = 1;
            bool quoted = false;
            std::string value;
            while (i < text.size()) {
                const char v = text[i];
                if (v == '\n') ++line;
                if (quoted) {
                    if (v == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                        value += "''";
                        i += 2;
                        continue;
                    }
                    if (v == '\'') quoted = false;
                } else if (v == '\'') {
                    quoted = true;
                } else if (v == '(') {
                    ++depth;
                } else if (v == ')' && --depth == 0) {
                    break;
                }
                if (v != '\n' && v != '\r') value += v;
                ++i;
            }
            if (i == text.size())
                return ParseError{item.line, (quoted ? "quote not closed in " : "')' missing after ") + item.word};
            ++i;  // the ')'
            item.value = value;
        }
        if (!item.value) {
            statements.push_back({item.word, item.line, {}});
        } else if (statements.empty()) {
            return ParseError{item.line, item.word + " outside a statement"};
        } else {
            statements.back().attributes.push_back(std::move(item));
        }
    }
    return statements;
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// What a DEFINE FILE gives.
struct FileDefinition {
    std::string name;
    int line = 0;
    std::optional<std::size_t> record_size, key_length, key_position;
    bool recoverable = false;
    std::string base;  // a path's base, from --path or BASE
};

struct Definitions {
    std::vector<std::pair<Transaction, int>> transactions;  // with their lines
    std::vector<FileDefinition> files;
};

class Importer {
public:
    Importer(std::string_view source, ImportReport& report) : source_(source), report_(report) {}

    void error(int line, const std::string& text) {
        report_.messages.push_back(source_ + ":" + std::to_string(line) + ": error: " + text);
        report_.ok = false;
    }
    void warning(int line, const std::string& text) {
        report_.messages.push_back(source_ + ":" + std::to_string(line) + ": warning: " + text);
    }

    // The statements as definitions; false when any is malformed.
    bool read(const std::vector<Statement>& statements, Definitions& out) {
        bool well_formed = true;
        for (const Statement& statement : statements) {
            if (statement.verb == "ADD") continue;  // lists of groups: nothing in the tables
            if (statement.verb != "DEFINE") {
                warning(statement.line, statement.verb + " skipped: only DEFINE is read");
                continue;
            }
            if (statement.attributes.empty()) {
                error(statement.line, "DEFINE without a resource");
                well_formed = false;
                continue;
            }
            const Item& resource = statement.attributes.front();
            const std::string name = upper(trimmed(*resource.value));
            if (resource.word == "TRANSACTION") {
                well_formed &= transaction(statement, name, out);
            } else if (resource.word == "FILE") {
                well_formed &= file(statement, name, out);
            } else if (resource.word == "PROGRAM" || resource.word == "MAPSET") {
                const std::string problem = check_program_name(name);
                if (!problem.empty()) {
                    error(statement.line, resource.word + "(" + name + "): " + problem);
                    well_formed = false;
                }
            } else {
                warning(statement.line, "resource type " + resource.word + " skipped");
            }
        }
        return well_formed;
    }

private:
    bool transaction(const Statement& statement, const std::string& name, Definitions& out) {
        const Item* program = statement.find("PROGRAM");
        if (!program) {
            error(statement.line, "TRANSACTION(" + name + ") without PROGRAM");
            return false;
        }
        const Transaction entry{name, upper(trimmed(*program->value))};
        std::string problem = check_transid(entry.transid);
        if (problem.empty()) problem = check_program_name(entry.program);
        if (!problem.empty()) {
            error(statement.line, "TRANSACTION(" + name + "): " + problem);
            return false;
        }
        out.transactions.emplace_back(entry, statement.line);
        return true;
    }

    bool file(const Statement& statement, const std::string& name, Definitions& out) {
        FileDefinition definition;
        definition.name = name;
        definition.line = statement.line;
        bool good = true;
        if (std::string problem = check_dataset_name(name); !problem.empty()) {
            error(statement.line, "FILE(" + name + "): " + problem);
            good = false;
        }
        auto number = [&](std::string_view word, std::optional<std::size_t>& into) {
            const Item* item = statement.find(word);
            if (!item) return;
            const std::string digits = trimmed(*item->value);
            if (digits.empty() || digits.size() > 5 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                error(item->line, "FILE(" + name + "): " + std::string(word) + "(" + digits + ") is not a number");
                good = false;
                return;
            }
            into = std::stoul(digits);
        };
        number("RECORDSIZE", definition.record_size);
        number("KEYLENGTH", definition.key_length);
        number("KEYPOSITION", definition.key_position);
        if (const Item* recovery = statement.find("RECOVERY"))
            definition.recoverable = upper(trimmed(*recovery->value)) != "NONE";
        if (const Item* base = statement.find("BASE")) definition.base = upper(trimmed(*base->value));
        if (good) out.files.push_back(std::move(definition));
        return good;
    }

    std::string source_;
    ImportReport& report_;
};

// A dataset's lengths and keys from its pair in the region.
std::optional<keyed::FileAttributes> pair_attributes(const fs::path& region, const std::string& name) {
    keyed::FileAttributes attributes = keyed::read_attributes(dataset_file(region, name).string());
    if (!attributes.status.ok()) return std::nullopt;
    return attributes;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

ImportReport import_definitions(std::string_view text, std::string_view source_name, const fs::path& region,
                                const std::vector<PathLink>& paths) {
    ImportReport report;
    Importer importer(source_name, report);
    auto split = split_statements(text);
    if (auto* problem = std::get_if<ParseError>(&split)) {
        importer.error(problem->line, problem->text + "; nothing written");
        return report;
    }
    Definitions definitions;
    if (!importer.read(std::get<std::vector<Statement>>(split), definitions)) {
        report.messages.push_back(std::string(source_name) + ": nothing written");
        return report;
    }
    for (const PathLink& link : paths) {
        auto found = std::find_if(definitions.files.begin(), definitions.files.end(),
                                  [&](const FileDefinition& f) { return f.name == link.path; });
        if (found == definitions.files.end()) {
            report.messages.push_back(std::string(source_name) + ": error: --path " + link.path + "=" + link.base +
                                      ": no DEFINE FILE(" + link.path + ")");
            report.ok = false;
            continue;
        }
        found->base = link.base;
    }

    Tables tables;
    if (std::string problem = read_tables(region, tables, true); !problem.empty()) {
        report.messages.push_back(problem + "; nothing written");
        report.ok = false;
        return report;
    }
    std::map<std::string, Dataset> fct = tables.datasets;
    std::vector<Record> fct_records, pct_records;
    // Datasets of their own first: a path takes its base's record length.
    std::vector<const FileDefinition*> order;
    for (const FileDefinition& f : definitions.files)
        if (f.base.empty()) order.push_back(&f);
    for (const FileDefinition& f : definitions.files)
        if (!f.base.empty()) order.push_back(&f);
    for (const FileDefinition* f : order) {
        Dataset dataset;
        dataset.name = f->name;
        dataset.recoverable = f->recoverable && f->base.empty();
        if (f->base.empty()) {
            const auto pair = pair_attributes(region, f->name);
            if (f->record_size && f->key_length) {
                dataset.record_length = *f->record_size;
                dataset.key_length = *f->key_length;
                dataset.key_position = f->key_position.value_or(pair ? pair->key_position + 1 : 1);
            } else if (pair) {
                dataset.record_length = f->record_size.value_or(pair->record_length);
                dataset.key_length = f->key_length.value_or(pair->key_length);
                dataset.key_position = f->key_position.value_or(pair->key_position + 1);
            } else {
                importer.error(f->line, "FILE(" + f->name +
                                            "): no record length and key: give RECORDSIZE and KEYLENGTH, or put " +
                                            f->name + ".DAT in the region");
                continue;
            }
        } else {
            dataset.type = 'A';
            dataset.base = f->base;
            const auto base = fct.find(f->base);
            if (base == fct.end() || base->second.type != 'P') {
                importer.error(f->line, "FILE(" + f->name + "): base dataset " + f->base + " is not defined");
                continue;
            }
            dataset.record_length = base->second.record_length;
            if (f->key_length && f->key_position) {
                dataset.key_length = *f->key_length;
                dataset.key_position = *f->key_position;
            } else if (const auto pair = pair_attributes(region, f->base); pair && !pair->alternate_keys.empty()) {
                dataset.key_length = pair->alternate_keys.front().length;
                dataset.key_position = pair->alternate_keys.front().position + 1;
            } else {
                importer.error(f->line, "FILE(" + f->name +
                                            "): no alternate key: give KEYLENGTH and KEYPOSITION, or put " + f->base +
                                            ".DAT with its alternate key in the region");
                continue;
            }
        }
        if (std::string problem = check_dataset(dataset, fct); !problem.empty()) {
            importer.error(f->line, "FILE(" + f->name + "): " + problem);
            continue;
        }
        fct[dataset.name] = dataset;
        fct_records.push_back(fct_record(dataset));
    }
    for (const auto& [transaction, line] : definitions.transactions) pct_records.push_back(pct_record(transaction));

    auto write = [&](Table table, std::vector<Record>& records) {
        if (records.empty()) return false;
        // Byte order, compared element by element (the default operator< of a
        // vector draws a false warning from GCC 12 at -O2).
        std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
            const std::size_t common = std::min(a.size(), b.size());
            for (std::size_t i = 0; i < common; ++i)
                if (a[i] != b[i]) return a[i] < b[i];
            return a.size() < b.size();
        });
        if (std::string problem = put_records(region, table, records); !problem.empty()) {
            report.messages.push_back(problem);
            report.ok = false;
            return false;
        }
        report.written = true;
        return true;
    };
    write(Table::pct, pct_records);
    const bool fct_written = write(Table::fct, fct_records);
    // A dataset defined is ready for use, as `define dataset` and F9 leave it:
    // a pair that is not there is made empty (a path's key in its base's); a
    // pair that is there stays as it is when it matches, is made again when it
    // is empty and does not, and is named when it holds records and does not.
    if (fct_written) {
        for (const Record& record : fct_records) {
            const auto dataset = parse_fct_record(record);
            if (!dataset) continue;
            const std::string own = dataset->type == 'A' ? dataset->base : dataset->name;
            std::error_code ec;
            if (std::filesystem::exists(dataset_file(region, own), ec)) {
                const auto base = fct.find(own);
                std::string problem = dataset->type == 'A' && base != fct.end()
                                          ? check_path_base_file(region, base->second, &*dataset)
                                          : std::string();
                if (problem.empty()) problem = make_dataset_file(region, *dataset, fct);
                if (!problem.empty()) {
                    report.messages.push_back(problem);
                    report.ok = false;
                }
                continue;
            }
            if (std::string problem = create_dataset_file(region, *dataset, fct); !problem.empty()) {
                report.messages.push_back(problem);
                report.ok = false;
            } else {
                report.created.push_back(own + ".DAT");
            }
        }
    }
    // The messages in the order of their lines, whatever stage found them.
    auto line_of = [&](const std::string& message) {
        const std::size_t at = std::string_view(source_name).size() + 1;
        if (message.compare(0, at, std::string(source_name) + ":") != 0) return 0;
        return std::atoi(message.c_str() + at);
    };
    std::stable_sort(report.messages.begin(), report.messages.end(),
                     [&](const std::string& a, const std::string& b) { return line_of(a) < line_of(b); });
    report.transactions = static_cast<int>(pct_records.size());
    report.datasets = static_cast<int>(fct_records.size());
    return report;
}

std::string list_definitions(const Tables& tables) {
    std::string out = "* PCT " + std::string(table_file_name(Table::pct)) + "\n";
    for (const auto& [transid, program] : tables.transactions)
        out += "DEFINE TRANSACTION(" + transid + ") PROGRAM(" + program + ")\n";
    for (const Record& record : tables.unreadable_transactions)
        out += "* entry that does not read: " + hex(record) + "\n";
    out += "* FCT " + std::string(table_file_name(Table::fct)) + "\n";
    for (const auto& [name, dataset] : tables.datasets) {
        out += "DEFINE FILE(" + name + ") DSNAME(" + name + ")";
        if (dataset.type == 'A') out += " BASE(" + dataset.base + ")";
        out += "\n       RECORDSIZE(" + std::to_string(dataset.record_length) + ") KEYLENGTH(" +
               std::to_string(dataset.key_length) + ") KEYPOSITION(" + std::to_string(dataset.key_position) + ")";
        if (dataset.recoverable) out += " RECOVERY(BACKOUTONLY)";
        out += "\n";
    }
    for (const Record& record : tables.unreadable_datasets) out += "* entry that does not read: " + hex(record) + "\n";
    return out;
}

}  // namespace txdesk::cics
