/*
 * Turns the words after the program name into one request: run the installer, print a text, or
 * refuse with one line. Options are looked for in the first word only. The words are then joined
 * with blanks to find the directory as the installer will pick it out, and two checks compare that
 * result with what was typed. Nothing is printed or opened here; the caller acts on the request.
 */
#include "installer/command_line.h"

#include <algorithm>
#include <string_view>

#include "facilities/release.h"

namespace txdesk::installer {
namespace {

// The command line as the program is given it holds no more than this.
constexpr std::size_t command_line_width = 128;
constexpr std::string_view usage =
    "Usage: INSTALL [DIRECTORY]\n"
    "Creates the desk's data files with their initial records, through an option\n"
    "menu on the terminal: the PCT file (KWTSTPCT), the FCT file (KWTSTFCT) and the\n"
    "two maps files (MPMSTR01, MPSCRN01), each a .DAT file with its .IDX index.\n"
    "It asks before it overwrites a file that is there.\n"
    "\n"
    "  DIRECTORY   where the files go, used whole: a directory (/home/me/cics,\n"
    "              or C:\\CICS with TXDESK_DRIVE_C naming the directory of C:),\n"
    "              a drive letter (A or A:, the directory in TXDESK_DRIVE_A),\n"
    "              or nothing for the current directory\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "  --          ends the options; a directory whose name begins with - follows\n"
    "\n"
    "Keys: Up, Down, Home and End move the bar, Enter installs, F1 help, Esc ends.\n"
    "Exit status: 0 when the run ended with Esc; 1 when an install failed or the\n"
    "screen is not 80 x 24 or 80 x 25 (a line on standard error says why); 2 for\n"
    "a command line that cannot be used.\n";

CommandLineRequest refused(std::string line) {
    return {CommandLineRequest::Action::refuse, {}, "INSTALL: " + std::move(line)};
}

}  // namespace

CommandLineRequest read_command_line(std::span<const char* const> arguments) {
    std::vector<std::string> words(arguments.begin(), arguments.end());
    if (!words.empty()) {
        // This is a view into the first element of the vector, so it must not be read once the
        // erase below has run.
        const std::string_view first = words.front();
        if (first == "--help" || first == "-h") return {CommandLineRequest::Action::show_usage, {}, std::string(usage)};
        if (first == "--version" || first == "-V")
            return {CommandLineRequest::Action::show_version,
                    {},
                    "INSTALL (TX-DESK) " + std::string(facilities::desk_release) + "\n"};
        // The word after "--" is not tested for a dash, so "-- --help" names a directory called
        // --help.
        if (first == "--") {
            words.erase(words.begin());
        } else if (first.starts_with('-')) {
            return refused("unknown option " + std::string(first) +
                           " (INSTALL --help shows the usage; put -- before a directory whose name begins with -)");
        }
    }

    // The directory argument is the first word of the words joined by blanks,
    // as the command line delivers them: cut to 128 characters.
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) joined += (i > 0 ? " " : "") + words[i];
    const std::size_t start = joined.find_first_not_of(' ');
    if (start == std::string::npos) return {CommandLineRequest::Action::install, std::move(words), {}};
    // With no blank after the directory, find gives npos, and min turns that into the length of
    // the joined text.
    const std::size_t end = std::min(joined.find(' ', start), joined.size());
    const std::string directory = joined.substr(start, end - start);
    // The end position is compared, not the directory's length, because leading blanks take up
    // room too. An end of exactly 128 passes.
    if (end > command_line_width)
        return refused("the directory " + directory + " is " + std::to_string(directory.size()) +
                       " characters long, more than the " + std::to_string(command_line_width) +
                       "-character command line holds; use a shorter path, or a drive letter whose "
                       "TXDESK_DRIVE_X names the directory");

    // The word that holds the directory must end where the directory does.
    for (const std::string& word : words) {
        // Blanks around the word do no harm, so the trimmed length is compared. For the single
        // word "/a b" the directory found is "/a": 4 against 2, refused. As two words, "/a" and
        // "b", it passes and "b" goes unused.
        const std::size_t first = word.find_first_not_of(' ');
        // An empty or blank word added only blanks to the joined text, so the directory came from
        // a later one.
        if (first == std::string::npos) continue;
        if (word.find_last_not_of(' ') - first + 1 != directory.size())
            return refused("the directory \"" + word.substr(first, word.find_last_not_of(' ') - first + 1) +
                           "\" has a blank in it, and only its first word would be used; name it without "
                           "blanks (a drive letter whose TXDESK_DRIVE_X names it, or a link to it)");
        break;
    }
    return {CommandLineRequest::Action::install, std::move(words), {}};
}

}  // namespace txdesk::installer
