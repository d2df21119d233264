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
// The program check entry the guards around divisions call: with 0 it clears
// libcob's exception status; with a source line it abends the task (ASRA)
// when the statement just run divided by zero.
inline constexpr std::string_view program_check_entry = "TXCICSPC";
// What a top-level program passes the program check entry for a label it was
// given that is not its own; no source line is this long, and -1 - k hands
// label k on from a contained program.
inline constexpr int label_not_own = 99999999;

struct Diagnostic {
    std::string file;
    int line = 0;
    std::string text;
};
// "FILE:LINE: error: TEXT", as GCC and cobc write them.
std::string format_diagnostic(const Diagnostic& diagnostic);

// One EXEC CICS command as the program gives it, with the line of its EXEC.
struct CommandUse {
    struct Option {
        std::string name;
        bool has_argument = false;
        std::string argument;  // as written
        bool literal = false;  // a quoted or numeric literal
    };
    std::string command;  // "READ", "SEND MAP"
    std::string file;
    int line = 0;
    std::vector<Option> options;
    const Option* find(std::string_view name) const;
};

struct Translation {
    std::string text;  // the COBOL to compile with -free; empty when errors
    std::vector<Diagnostic> errors;
    int commands = 0;              // EXEC CICS blocks translated
    std::vector<CommandUse> uses;  // when checking: every command that parsed
};

// Checking reads the commands and reports the same errors, but writes no text.
enum class TranslateMode { compile, check };

// `eib_copybook` is the DFHEIBLK copybook in fixed form; its record goes into
// the LINKAGE SECTION of a program that does not declare one.
Translation translate(std::string_view preprocessed, std::string_view eib_copybook,
                      TranslateMode mode = TranslateMode::compile);

}  // namespace txdesk::cics
