// Translating and compiling a source file the way TXCICS and F5 do it:
// cobc -E, the translator, then cobc -free -m into the region's load/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cics/translator.h"

namespace txdesk::cics {

struct BuildSettings {
    std::vector<std::filesystem::path> include_directories;  // searched after the source's own
    std::filesystem::path copybook_directory;                // DFHAID, DFHBMSCA, DFHEIBLK
    std::string dialect = "ibm";                             // cobc -std
    std::string dialect_setting;                             // where a chosen dialect came from, for messages
    std::filesystem::path load_directory;                    // compiled programs go here
    std::filesystem::path file_handler;                      // TXEXTFH.so, linked into programs with files
};

struct BuildResult {
    bool ok = false;
    std::string translated;             // translate: the text
    std::filesystem::path module;       // compile: load/PROG.so
    std::vector<std::string> messages;  // cobc's and the translator's, "FILE:LINE: error: TEXT"
};

// The PROGRAM-ID of a program's text, in capitals; empty when none.
std::string program_id(std::string_view text);

// cobc -E alone: `translated` holds the preprocessed text.
BuildResult preprocess_file(const std::filesystem::path& source, const BuildSettings& settings);
// cobc -E then the translator.
BuildResult translate_file(const std::filesystem::path& source, const BuildSettings& settings);
// translate_file, then cobc -free -m in a private work directory.
BuildResult compile_file(const std::filesystem::path& source, const BuildSettings& settings);

// The copybook directory beside a program directory: DIR/copybooks.
std::filesystem::path copybooks_beside(const std::filesystem::path& program_directory);
// The file handler beside a program directory (DIR/TXEXTFH.so), or empty when it is not there.
std::filesystem::path file_handler_beside(const std::filesystem::path& program_directory);

}  // namespace txdesk::cics
