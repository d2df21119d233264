#include "statuses.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "posix_file.h"

namespace txdesk::facilities::keyed {

namespace detail {

FileStatus status_for_open_errno(int error, FileStatus missing) {
    switch (error) {
        case kLockHeld:
            return status::locked;
        case ENOENT:
        case ENOTDIR:
            return missing;
        case EACCES:
        case EPERM:
        case EROFS:
            return status::permission_denied;
        default:
            return status::permanent_error;
    }
}

bool no_room(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

FileStatus status_for_write_errno(int error, FileStatus when_full) {
    return no_room(error) ? when_full : status::permanent_error;
}

}  // namespace detail

void PrintTo(const FileStatus& status, std::ostream* out) { *out << '"' << status.text() << '"'; }

std::string_view status_meaning(FileStatus status) {
    struct Meaning {
        FileStatus status;
        std::string_view text;
    };
    static constexpr Meaning kMeanings[] = {
        {status::success, "success"},
        {status::duplicate_alternate, "success, an alternate key's value held again"},
        {status::end_of_file, "end of file"},
        {status::sequence_error, "key out of sequence"},
        {status::duplicate_key, "duplicate key"},
        {status::not_found, "record not found"},
        {status::boundary_violation, "no room for the record"},
        {status::permanent_error, "damaged or foreign file, or a failed system call"},
        {status::no_room, "no room for the file"},
        {status::missing_file, "file not found"},
        {status::permission_denied, "permission denied"},
        {status::attributes_mismatch, "record or key length does not match the file"},
        {status::already_open, "file already open"},
        {status::not_open, "file not open"},
        {status::no_read_before, "no read before rewrite or delete"},
        {status::record_length_error, "wrong record length"},
        {status::no_next_record, "no next record"},
        {status::read_not_allowed, "read not allowed in this open mode"},
        {status::write_not_allowed, "write not allowed in this open mode"},
        {status::rewrite_delete_not_allowed, "rewrite or delete not allowed in this open mode"},
        {status::locked, "file in use by another open"},
    };
    for (const Meaning& m : kMeanings)
        if (m.status == status) return m.text;
    return "unknown status";
}

std::string cause_on_host(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code failed;
    const fs::file_status directory_status = fs::status(directory, failed);
    if (failed && failed != std::errc::no_such_file_or_directory && failed != std::errc::not_a_directory)
        return "the directory " + directory.string() + " cannot be looked at: " + failed.message();
    if (!fs::exists(directory_status)) return "the directory " + directory.string() + " does not exist";
    if (!fs::is_directory(directory_status)) return directory.string() + " is not a directory";
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        return "the directory " + directory.string() + " cannot be written";
    for (const fs::path& file : {path, index_path_for(path)}) {
        const fs::file_status status = fs::status(file, failed);
        if (fs::is_directory(status)) return file.string() + " is a directory";
        if (fs::exists(status) && access(file.c_str(), W_OK) != 0) return file.string() + " cannot be written";
    }
    return {};
}

}  // namespace txdesk::facilities::keyed
