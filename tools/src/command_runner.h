// Runs a tool's configured command: its words split at blanks, no shell,
// the terminal handed to the child and taken back afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace txdesk::tools {

std::vector<std::string> split_words(std::string_view command);

struct CommandResult {
    enum class Kind { exited, signalled, not_started } kind;
    int value;  // the exit status, the signal number, or the errno of the start
};

// Suspends the console, runs the command and waits for it, resumes the
// console. While the child runs, TXDESK itself ignores SIGINT and SIGQUIT (as
// system() does), so Ctrl+C reaches the child only. A program word written in
// capitals only, which the screen handler's text fields give, is also tried
// in lower case when no such program exists: DOS names know no case.
CommandResult run_command(platform::Console& console, const std::vector<std::string>& words);

// "Compile ended with return code 0" and the like, cut to 40 characters.
std::string describe(std::string_view tool_label, const CommandResult& result);

}  // namespace txdesk::tools
