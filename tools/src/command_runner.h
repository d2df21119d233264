// Runs a tool's configured command: its words split at blanks, no shell,
// the terminal handed to the child and taken back afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace txdesk::tools {

std::vector<std::string> split_words(std::string_view command);

// A word that is exactly $VISUAL or $EDITOR becomes the words of that
// variable ($VISUAL unset or empty falls back on $EDITOR, $EDITOR on vi); a
// word starting with "~" or "~/" gets the home folder, "~name/" that user's.
// Nothing else is expanded.
std::vector<std::string> expand_words(const std::vector<std::string>& words);

struct CommandResult {
    enum class Kind { exited, signalled, not_started } kind;
    int value;  // the exit status, the signal number, or the errno of the start
};

inline constexpr std::string_view return_prompt = "Press Enter to return to TX-DESK";

// Suspends the console and runs the command in a process group of its own,
// which gets the terminal's foreground, so that Ctrl+C and Ctrl+Z reach it
// alone. SIGTERM, SIGHUP, SIGINT and SIGQUIT sent to TX-DESK meanwhile are
// passed on to that group; once it has ended, the console is taken back and
// TX-DESK ends by the same signal. Otherwise, when the command left output
// on the terminal or did not end with status 0, the console asks for Enter
// before it repaints the picture. A program word written in capitals only,
// as DOS names are, is also tried in lower case when no such program exists.
// A `full_screen` command's last picture is not output: only a failure asks for Enter.
CommandResult run_command(platform::Console& console, const std::vector<std::string>& words, bool full_screen = false);

// "Compile ended with return code 0" and the like, cut to 40 characters.
std::string describe(std::string_view tool_label, const CommandResult& result);

}  // namespace txdesk::tools
