// cobc runs as a child process with its output captured; nothing of the
// source reaches a shell.
#include "cics/build.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "eib_copybook.h"

namespace txdesk::cics {
namespace {

namespace fs = std::filesystem;

struct ProcessResult {
    int status = -1;
    std::string out, err;
};

std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return text;
}

// Runs a program with arguments in a directory; stdout and stderr kept apart.
ProcessResult run(const std::vector<std::string>& arguments, const fs::path& directory) {
    ProcessResult result;
    int out[2], err[2];
    if (pipe(out) != 0) return result;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (child < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    // cobc -E can write more than a pipe holds: stderr is small, so read
    // stdout first, then stderr.
    result.out = read_all(out[0]);
    result.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool strings_equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void add_lines(BuildResult& result, const std::string& text) {
    for (std::string& line : lines_of(text)) result.messages.push_back(std::move(line));
}

// A cobc that fails without an error line (a dialect it does not know
// says only "configuration error:") still leaves one that names the cause.
void name_failure(BuildResult& result, int status, const BuildSettings& settings) {
    for (const std::string& message : result.messages)
        if (message.find(": error:") != std::string::npos) return;
    std::string text = "cobc: error: cobc failed (status " + std::to_string(status) + ") with -std=" + settings.dialect;
    if (!settings.dialect_setting.empty()) text += " from " + settings.dialect_setting;
    result.messages.push_back(text + ": is it a dialect cobc knows?");
}

// True when the program's text has a FILE-CONTROL paragraph.
bool has_file_control(std::string_view text) {
    static constexpr std::string_view word = "FILE-CONTROL";
    const auto found = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
    return found != text.end();
}

std::vector<std::string> cobc_base(const BuildSettings& settings, const fs::path& source) {
    std::vector<std::string> arguments{"cobc", "-std=" + settings.dialect};
    // Data from the mainframe keeps its overpunched signs.
    if (settings.dialect == "ibm") arguments.push_back("-fsign=EBCDIC");
    arguments.push_back("-I");
    arguments.push_back(source.parent_path().empty() ? "." : source.parent_path().string());
    for (const fs::path& directory : settings.include_directories) {
        arguments.push_back("-I");
        arguments.push_back(directory.string());
    }
    if (!settings.copybook_directory.empty()) {
        arguments.push_back("-I");
        arguments.push_back(settings.copybook_directory.string());
    }
    return arguments;
}

// The line of the source that holds PROGRAM-ID, counting from 1; 1 when none does.
int program_id_line(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (line.find("PROGRAM-ID") != std::string::npos) return number;
    }
    return 1;
}

// cobc's "NAME: No such file or directory" for a COPY member that is a
// mapset's symbolic map not made yet: the mapset's source NAME.bms beside
// the program is named, with what makes the copybook.
void name_unassembled_mapsets(BuildResult& result, const fs::path& source) {
    static constexpr std::string_view missing = ": No such file or directory";
    for (std::string& message : result.messages) {
        const std::size_t error = message.find(": error: ");
        if (error == std::string::npos || !message.ends_with(missing)) continue;
        const std::size_t from = error + 9;
        const std::string member = message.substr(from, message.size() - missing.size() - from);
        if (member.empty() || member.find('/') != std::string::npos) continue;
        std::error_code ec;
        const fs::path directory = source.parent_path().empty() ? fs::path(".") : source.parent_path();
        for (const auto& entry : fs::directory_iterator(directory, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() != member.size() + 4 || !strings_equal_ignoring_case(name, member + ".bms")) continue;
            message += " (" + name + " is its mapset: assemble it first, with F5 or TXCICS assemble " + name + ")";
            break;
        }
    }
}

}  // namespace

std::string program_id(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t at = upper.find("PROGRAM-ID");
    if (at == std::string::npos) return {};
    std::size_t i = at + 10;
    while (i < upper.size() && (upper[i] == '.' || std::isspace(static_cast<unsigned char>(upper[i])))) ++i;
    const bool quoted = i < upper.size() && (upper[i] == '\'' || upper[i] == '"');
    if (quoted) ++i;
    std::string name;
    while (i < upper.size() &&
           (std::isalnum(static_cast<unsigned char>(upper[i])) || upper[i] == '-' || upper[i] == '_'))
        name += upper[i++];
    return name;
}

BuildResult preprocess_file(const fs::path& source, const BuildSettings& settings) {
    BuildResult result;
    if (!fs::exists(source)) {
        result.messages.push_back(source.string() + ": error: no such file");
        return result;
    }
    auto arguments = cobc_base(settings, source);
    arguments.push_back("-E");
    // As the user named it: messages and #line marks then name it so too.
    arguments.push_back(source.string());
    const ProcessResult pre = run(arguments, {});
    add_lines(result, pre.err);
    name_unassembled_mapsets(result, source);
    if (pre.status != 0) {
        if (pre.status == 127) result.messages.push_back("cobc: error: cannot run cobc (is gnucobol3 installed?)");
        name_failure(result, pre.status, settings);
        return result;
    }
    result.translated = pre.out;
    result.ok = true;
    return result;
}

BuildResult translate_file(const fs::path& source, const BuildSettings& settings) {
    BuildResult result = preprocess_file(source, settings);
    if (!result.ok) return result;
    result.ok = false;
    Translation translation = translate(result.translated, eib_copybook_text);
    for (const Diagnostic& diagnostic : translation.errors) result.messages.push_back(format_diagnostic(diagnostic));
    if (!translation.errors.empty()) return result;
    result.translated = std::move(translation.text);
    result.ok = true;
    return result;
}

BuildResult compile_file(const fs::path& source, const BuildSettings& settings) {
    BuildResult result = translate_file(source, settings);
    if (!result.ok) return result;
    result.ok = false;
    const std::string name = program_id(result.translated);
    if (name.empty()) {
        result.messages.push_back(source.string() + ":1: error: no PROGRAM-ID");
        return result;
    }
    // It compiles, but the PCT, LINK and XCTL name programs in 8 letters and digits at most.
    if (name.size() > 8 || name.find_first_of("-_") != std::string::npos)
        result.messages.push_back(source.string() + ":" + std::to_string(program_id_line(source)) +
                                  ": warning: PROGRAM-ID " + name +
                                  " is no CICS program name (1 to 8 letters and digits): no PCT entry can name it");
    std::error_code error;
    fs::create_directories(settings.load_directory, error);
    char pattern[] = "/tmp/txcics-XXXXXX";
    if (!mkdtemp(pattern)) {
        result.messages.push_back("TXCICS: error: cannot make a work directory");
        return result;
    }
    const fs::path work = pattern;
    const fs::path translated = work / (name + ".cob");
    {
        std::ofstream out(translated, std::ios::binary);
        out << result.translated;
    }
    result.module = fs::absolute(settings.load_directory) / (name + ".so");
    const fs::path partial = work / (name + ".so");
    auto arguments = cobc_base(settings, source);
    // The entry is named in capitals, as the module is and as CICS names programs.
    for (const std::string& option : {std::string("-free"), std::string("-ffold-call=UPPER"), std::string("-m"),
                                      std::string("-o"), partial.string(), translated.string()})
        arguments.push_back(option);
    // A program with files of its own (a batch program) keeps its indexed files as the region's
    // datasets are kept: the file handler takes every file operation.
    if (!settings.file_handler.empty() && has_file_control(result.translated)) {
        const fs::path handler = fs::absolute(settings.file_handler);
        for (const std::string& option : {std::string("-fcallfh=TXEXTFH"), std::string("-Q"), handler.string(),
                                          std::string("-Q"), "-Wl,-rpath," + handler.parent_path().string()})
            arguments.push_back(option);
    }
    const ProcessResult compiled = run(arguments, work);
    add_lines(result, compiled.out);
    add_lines(result, compiled.err);
    // The module replaces the old one whole: a running region never sees half of it.
    if (compiled.status == 0) {
        fs::copy_file(partial, result.module.string() + ".new", fs::copy_options::overwrite_existing, error);
        if (!error) fs::rename(result.module.string() + ".new", result.module, error);
        if (error)
            result.messages.push_back(result.module.string() + ": error: " + error.message());
        else
            result.ok = true;
    } else if (compiled.status == 127) {
        result.messages.push_back("cobc: error: cannot run cobc (is gnucobol3 installed?)");
    } else {
        name_failure(result, compiled.status, settings);
    }
    fs::remove_all(work, error);
    return result;
}

fs::path copybooks_beside(const fs::path& program_directory) { return program_directory / "copybooks"; }

fs::path file_handler_beside(const fs::path& program_directory) {
    std::error_code error;
    const fs::path handler = program_directory / "TXEXTFH.so";
    return fs::exists(handler, error) ? handler : fs::path();
}

}  // namespace txdesk::cics
