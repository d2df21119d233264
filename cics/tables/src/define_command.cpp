// TXCICS define: the definitions import and the listing from the command line.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>

#include "cics/definitions.h"
#include "facilities/keyed_file.h"

namespace txdesk::cics {

namespace {

namespace fs = std::filesystem;

std::string capitals(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::size_t> number(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoul(text);
}

// One entry from its fields on the command line:
//   transaction TRAN PROGRAM
//   dataset NAME RECLEN KEYPOS KEYLEN [recoverable]   (its pair created when missing)
//   path NAME BASE KEYPOS KEYLEN                       (the base's pair made again while it is empty)
// 2 for fields that do not make an entry.
int define_one(std::span<const std::string> a, const fs::path& region, std::ostream& messages,
               const std::function<int()>& usage) {
    // Fields that make no entry are named with the check's reason, then the usage.
    auto refuse = [&](const std::string& problem) {
        messages << "TXCICS define " << a[0] << ": " << problem << '\n';
        return usage();
    };
    if (a[0] == "transaction") {
        const Transaction entry{capitals(a[1]), capitals(a[2])};
        if (std::string problem = check_transid(entry.transid); !problem.empty()) return refuse(problem);
        if (std::string problem = check_program_name(entry.program); !problem.empty()) return refuse(problem);
        if (std::string problem = put_record(region, Table::pct, pct_record(entry)); !problem.empty()) {
            messages << "TXCICS define: " << problem << '\n';
            return 1;
        }
        return 0;
    }
    Tables tables;
    if (std::string problem = read_tables(region, tables, true); !problem.empty()) {
        messages << "TXCICS define: " << problem << '\n';
        return 1;
    }
    const bool path = a[0] == "path";
    Dataset entry;
    entry.name = capitals(a[1]);
    std::size_t at = 2;
    if (path) {
        entry.type = 'A';
        entry.base = capitals(a[at++]);
        const auto base = tables.datasets.find(entry.base);
        if (base == tables.datasets.end() || base->second.type != 'P') {
            messages << "TXCICS define path: define the dataset " << entry.base << " first\n";
            return 1;
        }
        entry.record_length = base->second.record_length;
    } else if (const auto length = number(a[at++])) {
        entry.record_length = *length;
    } else {
        return refuse("Record length: a number of bytes, not '" + a[at - 1] + "'");
    }
    const auto position = number(a[at]), key = number(a[at + 1]);
    if (!position) return refuse("Key position: a number counting from 1, not '" + a[at] + "'");
    if (!key) return refuse("Key length: a number of bytes, not '" + a[at + 1] + "'");
    at += 2;
    entry.key_position = *position;
    entry.key_length = *key;
    if (at < a.size()) {
        if (path || a[at] != "recoverable") return refuse("'" + a[at] + "' is not 'recoverable'");
        entry.recoverable = true;
    }
    if (std::string problem = check_dataset(entry, tables.datasets); !problem.empty()) return refuse(problem);
    if (path) {
        if (std::string problem = check_path_base_file(region, tables.datasets.at(entry.base), &entry);
            !problem.empty()) {
            messages << "TXCICS define path: " << problem << '\n';
            return 1;
        }
    }
    if (std::string problem = put_record(region, Table::fct, fct_record(entry)); !problem.empty()) {
        messages << "TXCICS define: " << problem << '\n';
        return 1;
    }
    tables.datasets[entry.name] = entry;
    if (std::string problem = make_dataset_file(region, entry, tables.datasets); !problem.empty()) {
        messages << "TXCICS define: " << problem << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

int run_define(std::span<const std::string> arguments, std::ostream& out, std::ostream& messages) {
    std::function<int()> usage = [&] {
        messages << "usage: TXCICS define FILE [--path PATH=BASE]...\n"
                    "       TXCICS define --list\n"
                    "       TXCICS define transaction TRAN PROGRAM\n"
                    "       TXCICS define dataset NAME RECLEN KEYPOS KEYLEN [recoverable]\n"
                    "       TXCICS define path NAME BASE KEYPOS KEYLEN\n";
        return 2;
    };
    const std::filesystem::path region = region_directory();
    // Tables are made where they are missing, but a region directory that is
    // not there is a setting to mend, not one to make.
    auto refused = [&] {
        const std::string problem = region_directory_problem();
        if (!problem.empty()) messages << "TXCICS define: " << problem << '\n';
        return !problem.empty();
    };
    if (!arguments.empty()) {
        const std::string& kind = arguments[0];
        if ((kind == "transaction" && arguments.size() == 3) ||
            (kind == "dataset" && (arguments.size() == 5 || arguments.size() == 6)) ||
            (kind == "path" && arguments.size() == 5))
            return refused() ? 1 : define_one(arguments, region, messages, usage);
    }
    if (arguments.size() == 1 && arguments[0] == "--list") {
        if (refused()) return 1;
        Tables tables;  // a table not created yet lists empty
        if (std::string problem = read_tables(region, tables, true); !problem.empty()) {
            messages << "TXCICS define: " << problem << '\n';
            return 1;
        }
        out << list_definitions(tables);
        return 0;
    }
    std::optional<std::string> source;
    std::vector<PathLink> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--path") {
            if (i + 1 == arguments.size()) return usage();
            const std::string& link = arguments[++i];
            const std::size_t equals = link.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == link.size()) return usage();
            paths.push_back({link.substr(0, equals), link.substr(equals + 1)});
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (source) {
            return usage();
        } else {
            source = a;
        }
    }
    if (!source) return usage();
    if (refused()) return 1;
    std::ifstream in(*source, std::ios::binary);
    if (!in) {
        messages << *source << ": error: cannot be read\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const ImportReport report = import_definitions(text.str(), *source, region, paths);
    for (const std::string& message : report.messages) messages << message << '\n';
    if (report.written)
        out << report.transactions << (report.transactions == 1 ? " transaction and " : " transactions and ")
            << report.datasets << (report.datasets == 1 ? " dataset" : " datasets") << " defined\n";
    for (const std::string& pair : report.created) out << pair << " created empty\n";
    return report.ok ? 0 : 1;
}

}  // namespace txdesk::cics
