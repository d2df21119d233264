// Resource definitions in the form mainframe CICS exports them
// (DEFINE TRANSACTION(T) PROGRAM(P) GROUP(G) ..., DEFINE FILE(F) DSNAME(D)
// ..., continued over lines) read into the PCT and FCT, and the tables
// printed back in that form.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cics/tables.h"

namespace txdesk::cics {

// An alternate-index path and the dataset it is built over (--path PATH=BASE).
struct PathLink {
    std::string path, base;
};

struct ImportReport {
    // "SOURCE:LINE: error: TEXT" or "...: warning: TEXT", in the order found.
    std::vector<std::string> messages;
    bool ok = true;        // nothing was reported as an error
    bool written = false;  // the tables were changed
    int transactions = 0, datasets = 0;
    // The pairs made empty for datasets defined without one ("ORDERS.DAT").
    std::vector<std::string> created;
};

// Reads the definitions and writes their entries into the region's tables,
// replacing entries with the same keys. Malformed text (an unclosed
// parenthesis or quote, a DEFINE without a resource, a TRANSACTION without
// PROGRAM, a name CICS does not allow, lengths that are not numbers), or
// tables that cannot be read, leave the tables unchanged. A FILE whose
// record length and key are neither given (RECORDSIZE, KEYLENGTH,
// KEYPOSITION) nor found in its pair NAME.DAT in the region is reported by
// name and left out; unknown resource types are reported and skipped;
// PROGRAM and MAPSET definitions are accepted (programs are found in load/,
// maps in the maps files).
ImportReport import_definitions(std::string_view text, std::string_view source_name,
                                const std::filesystem::path& region, const std::vector<PathLink>& paths);

// The tables as DEFINE statements the import reads back; an entry that does
// not read is a comment with its bytes in hexadecimal.
std::string list_definitions(const Tables& tables);

}  // namespace txdesk::cics

namespace txdesk::cics {

// `define FILE [--path PATH=BASE]...` imports into the region directory
// (TXDESK_CICS_DIR, or the current directory); `define --list` prints the
// tables to `out`. Messages go to `messages`; 0 when all went in, 1 when
// anything was reported as an error, 2 for a wrong command line.
int run_define(std::span<const std::string> arguments, std::ostream& out, std::ostream& messages);

}  // namespace txdesk::cics
