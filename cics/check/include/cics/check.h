// The program check: a CICS program read without compiling it. The
// translator in its checking mode gives the command errors and the commands;
// these are then checked against the program's data items and the region:
// the PCT, the FCT, the maps files and the compiled programs in load/.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cics/build.h"
#include "cics/tables.h"

namespace txdesk::cics {

struct CheckMessage {
    enum class Severity { error, warning };
    std::string file;
    int line = 0;
    Severity severity = Severity::error;
    std::string text;
};
// "FILE:LINE: error: TEXT" or "FILE:LINE: warning: TEXT".
std::string format_check_message(const CheckMessage& message);

struct CheckResult {
    std::vector<CheckMessage> messages;  // in line order
    int errors = 0, warnings = 0;
};

// What the checks look up in the region.
class RegionResources {
public:
    explicit RegionResources(std::filesystem::path region);
    // Empty when the tables were read; otherwise why not, and the table checks are left out.
    const std::string& tables_error() const { return tables_error_; }
    const Tables& tables() const { return tables_; }
    bool program_compiled(const std::string& program) const;
    bool program_in_pct(const std::string& program) const;
    // The maps of a mapset in the maps files; false when the mapset is not there.
    bool mapset_maps(const std::string& mapset, std::vector<std::string>& maps) const;

private:
    std::filesystem::path region_;
    Tables tables_;
    std::string tables_error_;
};

// The checks on text as `cobc -E` writes it.
CheckResult check_text(std::string_view preprocessed, const RegionResources& region);
// cobc -E of the source (its messages count too), then check_text.
CheckResult check_program(const std::filesystem::path& source, const BuildSettings& settings,
                          const RegionResources& region);

// The summary the desk shows: "Check ended: no errors", "Check ended: 2 errors, 1 warning".
std::string check_summary(const CheckResult& result);

// `check SOURCE... [-I DIR]... [--std DIALECT]` against the region directory
// (TXDESK_CICS_DIR, or the current directory): the messages and the summary
// to `messages`; 0 without errors, 1 with, 2 for a wrong command line.
int run_check(std::span<const std::string> arguments, BuildSettings settings, std::ostream& messages);

}  // namespace txdesk::cics
