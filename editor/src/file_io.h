// Reading a file into lines and writing it back: byte for byte, atomically.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text_buffer.h"

namespace txdesk::editor {

// What identifies the file's contents on disk, to see whether another
// program changed it since it was read.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t inode = 0;
    mode_t mode = 0644;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const std::filesystem::path& path);

struct LoadedFile {
    std::filesystem::path path;  // with symbolic links resolved, so saving replaces the real file
    std::vector<Line> lines;
    LineEnd default_end = LineEnd::Lf;  // the end given to new lines
    FileStamp stamp;
    bool read_only = false;
    bool is_new = false;
    std::uint64_t content_hash = 0;
};

// The largest file the editor opens.
inline constexpr std::uint64_t max_file_size = std::uint64_t{1} << 30;

// Reads a file; a path that does not exist in an existing directory is a new
// file. On failure `error` holds the message and nothing is returned.
// With `read_contents` false the file is only checked (it opens for
// reading), and the lines stay empty.
std::optional<LoadedFile> load_file(const std::filesystem::path& path, std::string& error, bool read_contents = true);

// Splits bytes into lines: "\n" and "\r\n" ends, a last line without one.
std::vector<Line> split_lines(std::string_view bytes);
// The bytes of the data lines as they will be written: a line without an end
// that is not the last gets `default_end`.
std::string join_lines(std::span<const Line> lines, LineEnd default_end);

// The hash the recovery journal uses to know the file it belongs to.
std::uint64_t content_hash(std::string_view bytes);

// Writes the bytes to a fresh temporary file beside `path`, syncs it, gives
// it `mode`, renames it over `path` and syncs the directory. The old file is
// untouched on failure. An empty string on success, else the message.
std::string write_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace txdesk::editor
