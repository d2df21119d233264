#include "install_report.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace txdesk::installer {
namespace {

namespace fs = std::filesystem;
namespace keyed = facilities::keyed;

struct Meaning {
    keyed::FileStatus status;
    std::string_view text;
};

// The statuses an install can meet, in the words of docs/keyed-files.md.
constexpr std::array meanings{
    Meaning{keyed::status::success, "success"},
    Meaning{keyed::status::boundary_violation, "no room for the record: the disk is full or a file-size limit"},
    Meaning{keyed::status::permanent_error, "permanent error"},
    Meaning{keyed::status::no_room, "no room on the disk"},
    Meaning{keyed::status::missing_file, "file not found"},
    Meaning{keyed::status::permission_denied, "permission denied"},
    Meaning{keyed::status::attributes_mismatch, "the file's record or key length is not this file's"},
    Meaning{keyed::status::already_open, "the file is already open"},
    Meaning{keyed::status::locked, "another program has the file open"},
};

std::string_view drive_of(std::string_view dos_name) {
    const std::size_t first = dos_name.find_first_not_of(' ');
    if (first == std::string_view::npos || dos_name.size() < first + 2 || dos_name[first + 1] != ':') return {};
    return dos_name.substr(first, 1);
}

std::string drive_variable(std::string_view drive) {
    const char letter = drive[0] >= 'a' && drive[0] <= 'z' ? static_cast<char>(drive[0] - 'a' + 'A') : drive[0];
    return std::string("TXDESK_DRIVE_") + letter;
}

}  // namespace

std::string status_with_meaning(keyed::FileStatus status) {
    std::string text = "status " + std::string(status.text());
    for (const Meaning& meaning : meanings)
        if (meaning.status == status) return text + " (" + std::string(meaning.text) + ")";
    return text;
}

std::string install_failure_line(std::string_view dos_name, std::string_view operation, keyed::FileStatus status,
                                 const keyed::Environment& environment) {
    std::string_view name = dos_name.substr(0, dos_name.find_last_not_of(' ') + 1);
    std::string line = "INSTALL: cannot create " + std::string(name);
    const std::optional<fs::path> host = keyed::map_dos_name(name, environment);
    if (host && host->string() != name) line += " (" + host->string() + ")";
    line += ": " + std::string(operation) + " gave " + status_with_meaning(status);

    const std::string_view drive = drive_of(name);
    if (!host) {
        if (!drive.empty())
            return line + ": drive " + std::string(drive) + ": is not mapped; set " + drive_variable(drive) +
                   " to the directory that stands for it";
        return line + ": the name names no file";
    }
    std::string cause = keyed::cause_on_host(*host);
    if (host->is_relative()) {
        std::error_code failed;
        const std::string here = fs::current_path(failed).string();
        const std::string from = drive.empty() ? "relative to the current directory " + here
                                               : drive_variable(drive) + " is a relative path, taken from the " +
                                                     "current directory " + here;
        cause = cause.empty() ? from : cause + " (" + from + ")";
        // A shell expands ~ only where it stands unquoted at the start of a word.
        if (host->string().starts_with('~')) cause += "; ~ is not expanded here: write the home directory out";
    }
    return cause.empty() ? line : line + ": " + cause;
}

bool pair_is_on_disk(std::string_view dos_name, const keyed::Environment& environment) {
    const std::optional<fs::path> data = keyed::map_dos_name(dos_name, environment);
    if (!data) return false;
    std::error_code failed;
    return fs::is_regular_file(*data, failed) || fs::is_regular_file(keyed::index_path_for(*data), failed);
}

}  // namespace txdesk::installer
