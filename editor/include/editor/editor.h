// The SPF editor: a full-screen editor of text files with a command line,
// a prefix area for line commands, primary commands and a COBOL profile. It
// draws through the platform console and reads its keys there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace txdesk::editor {

// A message of a checker or compiler about one line (numbered from 1),
// shown as an ==ERR> line under it.
struct Diagnostic {
    std::size_t line = 0;
    std::string text;
};

// The messages about `file` in a compiler's or checker's output: lines of
// the form "NAME:LINE: text" (GnuCOBOL's form, also with a column,
// "NAME:LINE:COLUMN: text") whose NAME ends in the file's name.
std::vector<Diagnostic> parse_diagnostics(std::string_view output, const std::filesystem::path& file);

struct EditRequest {
    std::filesystem::path file;
    std::vector<Diagnostic> diagnostics;
    bool insert_mode = false;
    bool browse = false;  // view only, also when the file cannot be written
};

enum class EditEnd { Saved, NotChanged, Cancelled, Failed };

struct EditResult {
    EditEnd end = EditEnd::NotChanged;
    std::string message;  // for the caller's message line: "MEMBER SAVED", or why the file did not open
    bool insert_mode = false;
};

// Edits one file until END or CANCEL. A file that cannot be opened draws
// nothing and comes back as Failed with the reason.
EditResult edit(platform::Console& console, const EditRequest& request);

// Why a file cannot be edited ("...: is a directory"), or an empty string.
std::string cannot_edit(const std::filesystem::path& file);

// The entry panel: asks for the file to edit, starting from `remembered`;
// an empty answer lists the COBOL sources of `directory`, and a number
// picks one of them. Relative names are taken in `directory`. Nothing on Esc.
// `title` and `action` name what the file is for ("EDIT ENTRY", "Edit").
// The remembered name is offered whole: a character typed first replaces it,
// a cursor key, Backspace, Del or Ctrl+End first edits it. A file to edit may
// be new; a program to check or compile must be there, and the list leaves
// copybooks (.cpy) out, and takes mapset sources (.bms) in for a compile.
enum class FileUse { edit, check, compile };
std::optional<std::filesystem::path> choose_file(platform::Console& console, const std::filesystem::path& directory,
                                                 const std::string& remembered, std::string_view title = "EDIT ENTRY",
                                                 std::string_view action = "Edit", FileUse use = FileUse::edit);

// True for a file the COBOL profile fits: by its name (.cbl, .cob, .cpy) or
// by lines that look like fixed-form COBOL.
bool looks_like_cobol(const std::filesystem::path& file);

}  // namespace txdesk::editor
