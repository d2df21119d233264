// TXCICS define: the definitions import and the listing from the command line.
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "cics/definitions.h"

namespace txdesk::cics {

int run_define(std::span<const std::string> arguments, std::ostream& out, std::ostream& messages) {
    auto usage = [&] {
        messages << "usage: TXCICS define FILE [--path PATH=BASE]...\n"
                    "       TXCICS define --list\n";
        return 2;
    };
    const std::filesystem::path region = region_directory();
    if (arguments.size() == 1 && arguments[0] == "--list") {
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
    return report.ok ? 0 : 1;
}

}  // namespace txdesk::cics
