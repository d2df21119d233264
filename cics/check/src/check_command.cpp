// TXCICS check: the program check from the command line.
#include <ostream>
#include <vector>

#include "cics/check.h"

namespace txdesk::cics {

std::string check_summary(const CheckResult& result) {
    if (result.errors == 0 && result.warnings == 0) return "Check ended: no errors";
    auto counted = [](int n, std::string_view word) {
        return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
    };
    std::string text = "Check ended: ";
    if (result.errors > 0) text += counted(result.errors, "error");
    if (result.warnings > 0) text += (result.errors > 0 ? ", " : "") + counted(result.warnings, "warning");
    return text;
}

int run_check(std::span<const std::string> arguments, BuildSettings settings, std::ostream& messages) {
    std::vector<std::filesystem::path> sources;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "-I" && i + 1 < arguments.size()) {
            settings.include_directories.emplace_back(arguments[++i]);
        } else if (a == "--std" && i + 1 < arguments.size()) {
            settings.dialect = arguments[++i];
        } else if (a.rfind("-I", 0) == 0 && a.size() > 2) {
            settings.include_directories.emplace_back(a.substr(2));
        } else if (a.empty() || a[0] == '-') {
            messages << "usage: TXCICS check SOURCE [-I DIR]... [--std DIALECT]\n";
            return 2;
        } else {
            sources.emplace_back(a);
        }
    }
    if (sources.empty()) {
        messages << "usage: TXCICS check SOURCE [-I DIR]... [--std DIALECT]\n";
        return 2;
    }
    // Checked against tables that cannot be there, a program would get only
    // warnings: a region directory that is not there is named instead.
    if (const std::string problem = region_directory_problem(); !problem.empty()) {
        messages << "TXCICS check: " << problem << '\n';
        return 1;
    }
    const RegionResources region(region_directory());
    int status = 0;
    for (const std::filesystem::path& source : sources) {
        const CheckResult result = check_program(source, settings, region);
        for (const CheckMessage& message : result.messages) messages << format_check_message(message) << '\n';
        messages << (sources.size() > 1 ? source.string() + ": " : "") << check_summary(result) << '\n';
        if (result.errors > 0) status = 1;
    }
    return status;
}

}  // namespace txdesk::cics
