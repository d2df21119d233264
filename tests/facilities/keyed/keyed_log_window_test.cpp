// The bytes a cold open asks for with the headers, before the index has
// said where the log lies: for every file that one-change sessions leave
// behind (room kept after the log, the file ending on a page), from a pair
// of a few pages to one whose room is the most a file keeps, the window
// holds the whole log and its map; a pair written whole without room gives
// nothing to ask for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "keyed_test_support.h"
#include "session.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::KeyedDirectory;

constexpr std::size_t kRecordLength = 12, kKeyLength = 4;

// The key is the record's number, big-endian.
Bytes record(int n, char fill) {
    Bytes r(kRecordLength, static_cast<std::uint8_t>(fill));
    for (std::size_t i = 0; i < kKeyLength; ++i)
        r[i] = static_cast<std::uint8_t>(static_cast<unsigned>(n) >> (8 * (kKeyLength - 1 - i)));
    return r;
}

class KeyedLogWindowTest : public KeyedDirectory {
protected:
    FileDescription layout() const { return description("SMALL.DAT", kRecordLength, kKeyLength); }
    detail::Header index_header() const {
        std::ifstream in(path("SMALL.IDX"), std::ios::binary);
        std::uint8_t bytes[kIndexSlots * kHeaderSize] = {};
        in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        auto head = detail::parse_index_head({bytes, static_cast<std::size_t>(in.gcount())});
        EXPECT_TRUE(head.has_value());
        return head ? head->header : detail::Header(detail::HeaderKind::index);
    }
    std::uint64_t data_size() const { return std::filesystem::file_size(path("SMALL.DAT")); }
};

TEST_F(KeyedLogWindowTest, WindowHoldsTheLogOfOneChangeSessions) {
    int ending_on_whole_records = 0;  // files that also look like a base alone
    for (int records : {300, 3411, 100000, 400000}) {
        SCOPED_TRACE(records);
        KeyedFile file(layout());
        ASSERT_TRUE(file.open(OpenMode::output).ok());
        for (int n = 0; n < records; ++n) ASSERT_TRUE(file.write(record(n, 'a')).ok());
        ASSERT_TRUE(file.close().ok());
        if (const std::uint64_t whole = data_size(); whole % kKeptRoomPage != 0) {
            EXPECT_EQ(detail::log_tail_window(whole, kRecordLength).second, 0u);
        }
        for (int session = 1; session <= 60; ++session) {
            ASSERT_TRUE(file.open(OpenMode::input_output).ok());
            ASSERT_TRUE(file.rewrite(record(session * 7 % records, static_cast<char>('b' + session % 20))).ok());
            ASSERT_TRUE(file.close().ok());
            const std::uint64_t size = data_size();
            const detail::Header index = index_header();
            const std::uint64_t base_end = kHeaderSize + index.base_count() * kRecordLength;
            const std::uint64_t map_end = index.log_end() + detail::log_map_length(static_cast<std::uint64_t>(session));
            ASSERT_GT(index.log_end(), base_end);
            if ((size - kHeaderSize) % kRecordLength == 0) ++ending_on_whole_records;
            const auto [from, to] = detail::log_tail_window(size, kRecordLength);
            EXPECT_LE(from, base_end) << "session " << session << " size " << size;
            EXPECT_GE(to, std::min(size, map_end)) << "session " << session << " size " << size;
        }
    }
    // The case a reader's open once took for a base alone: room kept makes
    // the file end on a page and on a whole record.
    EXPECT_GT(ending_on_whole_records, 0);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
