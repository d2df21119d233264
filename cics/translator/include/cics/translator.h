// The translator: COBOL text as `cobc -E` writes it (free form, COPY members
// expanded, `#line` marks) in, the same text with every EXEC CICS block
// replaced by a CALL of the runtime's entry out. Lines hold: a block's CALL
// stands on its first line and its other lines are left blank.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace txdesk::cics {

// The runtime's entry, as the generated CALLs name it.
inline constexpr std::string_view runtime_entry = "TXCICSRT";

struct Diagnostic {
    std::string file;
    int line = 0;
    std::string text;
};
// "FILE:LINE: error: TEXT", as GCC and cobc write them.
std::string format_diagnostic(const Diagnostic& diagnostic);

struct Translation {
    std::string text;  // the COBOL to compile with -free; empty when errors
    std::vector<Diagnostic> errors;
    int commands = 0;  // EXEC CICS blocks translated
};

// `eib_copybook` is the DFHEIBLK copybook in fixed form; its record goes into
// the LINKAGE SECTION of a program that does not declare one.
Translation translate(std::string_view preprocessed, std::string_view eib_copybook);

}  // namespace txdesk::cics
