// Keyed files: a data file and an index file with one base name, fixed-length
// records, one unique prime key anywhere in the record and up to five
// alternate keys. Every operation sets the file's two-character status, as
// COBOL defines the values; errors come back only as statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txdesk::facilities::keyed {

// A two-character file status ("00" success, "10" end of file, "23" not found ...).
class FileStatus {
public:
    constexpr FileStatus() = default;
    constexpr FileStatus(char first, char second) : code_{first, second} {}
    constexpr std::string_view text() const { return {code_, 2}; }
    // Success: 00, or 02 (success with a duplicate alternate key).
    constexpr bool ok() const { return code_[0] == '0' && (code_[1] == '0' || code_[1] == '2'); }
    friend constexpr bool operator==(const FileStatus& a, const FileStatus& b) {
        return a.code_[0] == b.code_[0] && a.code_[1] == b.code_[1];
    }

private:
    char code_[2] = {'0', '0'};
};

// Prints the two characters ("35"), for test failures.
void PrintTo(const FileStatus& status, std::ostream* out);

// The statuses the facility gives; docs/keyed-files.md lists their causes.
namespace status {
inline constexpr FileStatus success{'0', '0'};
inline constexpr FileStatus duplicate_alternate{'0', '2'};  // success; the alternate key's value is held again
inline constexpr FileStatus end_of_file{'1', '0'};
inline constexpr FileStatus sequence_error{'2', '1'};
inline constexpr FileStatus duplicate_key{'2', '2'};
inline constexpr FileStatus not_found{'2', '3'};
inline constexpr FileStatus boundary_violation{'2', '4'};
inline constexpr FileStatus permanent_error{'3', '0'};
inline constexpr FileStatus no_room{'3', '4'};
inline constexpr FileStatus missing_file{'3', '5'};
inline constexpr FileStatus permission_denied{'3', '7'};
inline constexpr FileStatus attributes_mismatch{'3', '9'};
inline constexpr FileStatus already_open{'4', '1'};
inline constexpr FileStatus not_open{'4', '2'};
inline constexpr FileStatus no_read_before{'4', '3'};
inline constexpr FileStatus record_length_error{'4', '4'};
inline constexpr FileStatus no_next_record{'4', '6'};
inline constexpr FileStatus read_not_allowed{'4', '7'};
inline constexpr FileStatus write_not_allowed{'4', '8'};
inline constexpr FileStatus rewrite_delete_not_allowed{'4', '9'};
inline constexpr FileStatus locked{'6', '1'};
}  // namespace status

// What a status means, in a few words ("file not found" for 35).
std::string_view status_meaning(FileStatus status);
// What the host shows of why a pair cannot be created or opened at `path`
// (its data file): a missing or unwritable directory, a directory in a
// file's place, a file that cannot be written. Empty when nothing is plainly wrong.
std::string cause_on_host(const std::filesystem::path& path);

enum class OpenMode { input, output, input_output, extend };
enum class Access { sequential, random, dynamic };
// Start: the first record whose key is equal to, greater than or not less
// than the value; the last one less than or not greater than it; the first
// or the last record of all (the value is not used).
enum class StartCondition { equal, greater, not_less, less, not_greater, first, last };

// Looks up an environment variable; the default reads the process environment.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
Environment process_environment();

// Maps a DOS file name as a program gives it (a 40-character field) onto the
// host: trailing blanks dropped, '\' read as '/', a drive "X:" replaced by the
// directory in TXDESK_DRIVE_X. An unmapped drive gives no path.
std::optional<std::filesystem::path> map_dos_name(std::string_view dos_name, const Environment& environment);
// The index file's name: the data file's extension replaced with ".IDX".
std::filesystem::path index_path_for(const std::filesystem::path& data_path);

// A key of the record: where it starts (counting from 0) and how long it is.
// An alternate key may allow duplicates: records with the same value of it
// are read along it in the order they were given that value.
struct KeyDescription {
    std::size_t position = 0;
    std::size_t length = 0;
    bool duplicates = false;
};

// The key of reference for read by key and start: the prime key, or an
// alternate key by its place in FileDescription::alternate_keys counting from 1.
using KeyIndex = std::size_t;
inline constexpr KeyIndex prime_key = 0;
inline constexpr std::size_t kMaxAlternateKeys = 5;

struct FileDescription {
    std::string dos_name;  // as the program gives it, blank-padded or not
    std::size_t record_length;
    std::size_t key_length;  // the prime key, unique
    Access access = Access::dynamic;
    std::size_t key_position = 0;  // where the prime key starts in the record
    // Alternate keys, kept in the same pair; a pair is opened with the keys it
    // was created with (39 otherwise).
    std::vector<KeyDescription> alternate_keys = {};
};

// Where the facility makes its files durable: a close that returns 00 has
// synced each file it wrote and then their directory. The default asks the
// system (fsync); a test gives one that records what a power cut would keep.
class FileSync {
public:
    virtual ~FileSync() = default;
    // 0 or the errno.
    virtual int sync_file(int fd) const = 0;
    // Syncs the file's data and what reading it back needs (its size), not
    // its times: the data file's log at a close. As sync_file unless given.
    virtual int sync_data(int fd) const { return sync_file(fd); }
    // Syncs the directory that holds `file`.
    virtual int sync_directory(const std::filesystem::path& file) const = 0;
};
const FileSync& system_file_sync();

class KeyedFile {
public:
    // `sync` must outlive the file.
    explicit KeyedFile(FileDescription description, Environment environment = process_environment(),
                       const FileSync& sync = system_file_sync());
    ~KeyedFile();  // an open file is closed
    KeyedFile(const KeyedFile&) = delete;
    KeyedFile& operator=(const KeyedFile&) = delete;

    FileStatus open(OpenMode mode);
    FileStatus close();
    // Ends an open output without close: the records written are dropped and
    // the old pair stays as it was. Other open modes are closed as by close.
    void discard();

    // The record's prime key is its key_length bytes at key_position. A write
    // or rewrite that gives an alternate key without duplicates a value another
    // record holds is refused with 22; one that gives an alternate key with
    // duplicates a value another record holds succeeds with 02.
    FileStatus write(std::span<const std::uint8_t> record);
    FileStatus rewrite(std::span<const std::uint8_t> record);
    // Deletes the record whose prime key the record area holds at key_position
    // (random, dynamic) or the record last read (sequential). An area of the
    // prime key's length alone is taken as the key itself.
    FileStatus remove(std::span<const std::uint8_t> key);
    // Read by key: the value of the key of reference `key` where that key lies
    // in `record`; the record comes back whole, and read next goes on along
    // that key. 02 when the next record along an alternate key has the same value.
    FileStatus read(std::span<std::uint8_t> record, KeyIndex key = prime_key);
    // The next record along the key of reference of the last read by key or
    // start (the prime key after open); 02 as for read.
    FileStatus read_next(std::span<std::uint8_t> record);
    // The record before, along the same key of reference: records with the
    // same value of an alternate key come in the reverse of the order read
    // next gives them, with 02 when the one before that has the same value
    // too. After a read the record before the one read; after a start the
    // record found; 10 before the first, as right after open.
    FileStatus read_previous(std::span<std::uint8_t> record);
    // Positions read next and read previous at the record found along the
    // key of reference `key` for `condition` and `value`; a shorter value
    // compares with the key's leading part.
    FileStatus start(StartCondition condition, std::span<const std::uint8_t> value, KeyIndex key = prime_key);

    FileStatus status() const;
    const FileDescription& description() const;
    // The number of records in the file while it is open; 0 when closed.
    std::size_t record_count() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A pair's attributes as its data file's header gives them, read without
// opening the pair for use (for tools that must learn them first).
struct FileAttributes {
    FileStatus status;  // 00, or 35 missing, 37 forbidden, 30 damaged or foreign
    std::size_t record_length = 0;
    std::size_t key_length = 0;
    std::size_t key_position = 0;
    std::vector<KeyDescription> alternate_keys;
};
FileAttributes read_attributes(std::string_view dos_name, const Environment& environment = process_environment());

// Rebuilds a pair from its data file: the base records and the changes after
// them that can be read become a new pair (data and index) in key order,
// committed as open output commits. The old index is used to check the base
// when it belongs to the data file; a missing or damaged one is not needed.
// What could not be kept is named; the old data file is then kept as
// NAME.DAT.bak beside the new pair.
struct LostPart {
    std::uint64_t offset = 0;       // where in the old data file
    std::vector<std::uint8_t> key;  // the record's prime key; empty for bytes that hold no readable record
    std::uint64_t length = 0;       // bytes, for a part that is not a record
    std::string reason;
};
struct RebuildResult {
    FileStatus status;  // 00, or as open input (35, 37, 61) and 30 for a data file whose header is damaged
    std::size_t records = 0;
    std::vector<LostPart> lost;
    std::filesystem::path kept_copy;  // the old data file's copy, when something was lost
};
RebuildResult rebuild_pair(std::string_view dos_name, const Environment& environment = process_environment());

// One open or close statement that names several files: handled in order,
// each file getting its own status.
void open_files(std::initializer_list<KeyedFile*> files, OpenMode mode);
void close_files(std::initializer_list<KeyedFile*> files);

}  // namespace txdesk::facilities::keyed
