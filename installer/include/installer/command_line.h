// INSTALL's own words on its command line, read before the terminal is
// touched: the usage, the version, and a directory argument that would not
// reach the installer whole.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace txdesk::installer {

struct CommandLineRequest {
    enum class Action {
        install,       // run the installer on `arguments`
        show_usage,    // `text` on standard output, status 0
        show_version,  // `text` on standard output, status 0
        refuse,        // `text` (one line) on standard error, status 2
    };
    Action action = Action::install;
    // For install: the words that make the directory argument ("--" taken out).
    std::vector<std::string> arguments;
    std::string text;
};

// `arguments` are argv[1..]. "--help" or "-h" as the first word asks for the
// usage, "--version" or "-V" for the version; any other first word beginning
// with '-' is refused, unless it is "--", which ends the options (a directory
// whose name begins with '-' follows it). A first word that the
// 128-character command line would cut, or a word with a blank inside it, is
// refused: either would name another directory.
CommandLineRequest read_command_line(std::span<const char* const> arguments);

}  // namespace txdesk::installer
