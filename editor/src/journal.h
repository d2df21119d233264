// The recovery journal: every change of an edit session, appended to a file
// beside the edited one, so that the changes typed survive a killed process
// or a lost terminal. It names the file's contents it started from; the next
// edit of the same contents can replay it.
//
// Layout: the header "TXSPF-JOURNAL 1\n", the base's size and hash (8 bytes
// each, little-endian), then records: 'R', first, count, number of lines
// (8 bytes each), per line its kind, its end and its length (1, 1, 8 bytes)
// and its bytes, then 'E'. A record cut short ends the replay.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "text_buffer.h"

namespace txdesk::editor {

struct JournalRecord {
    std::size_t first = 0, count = 0;
    std::vector<Line> lines;
};

std::filesystem::path journal_path_for(const std::filesystem::path& file);

class Journal {
public:
    Journal(std::filesystem::path path, std::uint64_t base_size, std::uint64_t base_hash);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Notes that lines [first, first + count) of `before` are being replaced
    // by `inserted` lines. Neighbouring changes are written as one record of
    // the lines as they stand at the next flush, so that a large change costs
    // nothing until the frame after it is drawn.
    void record(std::size_t first, std::size_t count, std::size_t inserted, std::span<const Line> before);
    // Writes what has been recorded, `lines` being the session's lines now;
    // called before the editor waits for a key.
    void flush(std::span<const Line> lines);
    // Removes the file (after a save, an end or a cancel).
    void discard();
    bool failed() const { return failed_; }
    // Bytes written to the file so far.
    std::uint64_t written() const { return written_; }

private:
    std::filesystem::path path_;
    std::uint64_t base_size_, base_hash_;
    // Changed lines not yet turned into a record: lines [first, first +
    // inserted) now stand where `count` lines stood.
    struct Region {
        std::size_t first, count, inserted;
    };
    void put_region(std::span<const Line> lines);

    std::optional<Region> region_;
    std::string pending_;
    int fd_ = -1;
    bool failed_ = false;
    std::uint64_t written_ = 0;
};

// The records of the journal at `path` if it belongs to contents of this
// size and hash (and holds at least one change); otherwise nothing.
std::optional<std::vector<JournalRecord>> read_journal(const std::filesystem::path& path, std::uint64_t base_size,
                                                       std::uint64_t base_hash);

}  // namespace txdesk::editor
