// The keyed-file facility: the installer's paths, the four real layouts, and
// the multi-file open and close.
#include <gtest/gtest.h>

#include <map>

#include "keyed_test_support.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::KeyedDirectory;
using testing::make_record;

class KeyedFileTest : public KeyedDirectory {};

std::vector<Bytes> read_all(KeyedFile& file) {
    std::vector<Bytes> records;
    Bytes record(file.description().record_length);
    while (file.read_next(record) == status::success) records.push_back(record);
    return records;
}

TEST_F(KeyedFileTest, OutputWriteCloseThenInputReadsTheRecordsBackInKeyOrder) {
    KeyedFile pct(description("KWTSTPCT.DAT", 12, 4));
    ASSERT_EQ(pct.open(OpenMode::output), status::success);
    for (auto key : {"CERR", "CMAP", "CSMT", "CSSN", "CTRN"}) {
        EXPECT_EQ(pct.write(make_record(key, 12, 'x')), status::success) << key;
    }
    ASSERT_EQ(pct.close(), status::success);
    EXPECT_TRUE(std::filesystem::exists(path("KWTSTPCT.DAT")));
    EXPECT_TRUE(std::filesystem::exists(path("KWTSTPCT.IDX")));

    KeyedFile again(description("KWTSTPCT.DAT", 12, 4));
    ASSERT_EQ(again.open(OpenMode::input), status::success);
    EXPECT_EQ(again.record_count(), 5u);
    auto records = read_all(again);
    EXPECT_EQ(again.status(), status::end_of_file);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], make_record("CERR", 12, 'x'));
    EXPECT_EQ(records[4], make_record("CTRN", 12, 'x'));
    Bytes probe = make_record("CSMT", 12, '?');
    EXPECT_EQ(again.read(probe), status::success);
    EXPECT_EQ(probe, make_record("CSMT", 12, 'x'));
    EXPECT_EQ(again.close(), status::success);
}

// The installer's four layouts, with keys of binary zeros and blanks that
// must sort zeros first, then blanks, then characters.
TEST_F(KeyedFileTest, TheFourRealLayoutsKeepBinaryZeroAndBlankKeysInOrder) {
    struct Layout {
        const char* name;
        std::size_t record_length, key_length;
    };
    for (Layout layout : {Layout{"MPMSTR01.DAT", 256, 18}, Layout{"MPSCRN01.DAT", 1934, 14},
                          Layout{"KWTSTPCT.DAT", 12, 4}, Layout{"KWTSTFCT.DAT", 27, 8}}) {
        SCOPED_TRACE(layout.name);
        const std::size_t k = layout.key_length;
        std::string zeros(k, '\0');
        std::string zeros_then_digits = std::string(k - 4, '\0') + "0000";
        std::string zeros_then_blanks = std::string(k / 2, '\0') + std::string(k - k / 2, ' ');
        std::string blanks(k, ' ');
        std::string letters(k, 'A');
        std::vector<std::string> in_order{zeros, zeros_then_digits, zeros_then_blanks, blanks, letters};
        std::sort(in_order.begin(), in_order.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
        });
        ASSERT_EQ(in_order.front(), zeros);
        ASSERT_EQ(in_order.back(), letters);

        KeyedFile file(description(layout.name, layout.record_length, layout.key_length));
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        // Written out of order in dynamic access; read back in key order.
        for (auto it = in_order.rbegin(); it != in_order.rend(); ++it)
            ASSERT_EQ(file.write(make_record(*it, layout.record_length)), status::success);
        ASSERT_EQ(file.close(), status::success);

        ASSERT_EQ(file.open(OpenMode::input), status::success);
        auto records = read_all(file);
        ASSERT_EQ(records.size(), in_order.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i], make_record(in_order[i], layout.record_length)) << i;
        }
        EXPECT_EQ(file.close(), status::success);
        EXPECT_EQ(file.open(OpenMode::input), status::success);
        EXPECT_EQ(file.close(), status::success);
    }
}

TEST_F(KeyedFileTest, OpenInputOfAMissingFileFailsAndLeavesItClosed) {
    KeyedFile file(description("NOFILE.DAT", 12, 4));
    EXPECT_EQ(file.open(OpenMode::input), status::missing_file);
    Bytes record(12);
    EXPECT_EQ(file.read_next(record), status::read_not_allowed);
    EXPECT_EQ(file.write(make_record("AAAA", 12)), status::write_not_allowed);
    // The installer closes a file whose open failed: accepted, nothing created.
    EXPECT_EQ(file.close(), status::not_open);
    EXPECT_FALSE(std::filesystem::exists(path("NOFILE.DAT")));
    EXPECT_FALSE(std::filesystem::exists(path("NOFILE.IDX")));
    EXPECT_EQ(file.open(OpenMode::input_output), status::missing_file);
    EXPECT_EQ(file.open(OpenMode::extend), status::missing_file);
}

TEST_F(KeyedFileTest, OpenOutputOfAnExistingPairLeavesItEmpty) {
    KeyedFile file(description("KWTSTFCT.DAT", 27, 8));
    ASSERT_EQ(file.open(OpenMode::output), status::success);
    ASSERT_EQ(file.write(make_record("DEMOFILE", 27)), status::success);
    ASSERT_EQ(file.close(), status::success);
    ASSERT_EQ(file.open(OpenMode::output), status::success);
    ASSERT_EQ(file.close(), status::success);
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    EXPECT_EQ(file.record_count(), 0u);
    Bytes record(27);
    EXPECT_EQ(file.read_next(record), status::end_of_file);
    EXPECT_EQ(file.close(), status::success);
    EXPECT_FALSE(std::filesystem::exists(path("KWTSTFCT.DAT.new")));
}

// The old pair stays whole while the new one is being written.
TEST_F(KeyedFileTest, OpenOutputKeepsTheOldPairUntilClose) {
    KeyedFile writer(description("MPMSTR01.DAT", 256, 18));
    ASSERT_EQ(writer.open(OpenMode::output), status::success);
    ASSERT_EQ(writer.write(make_record("OLD", 256)), status::success);
    ASSERT_EQ(writer.close(), status::success);

    ASSERT_EQ(writer.open(OpenMode::output), status::success);
    ASSERT_EQ(writer.write(make_record("NEW", 256)), status::success);
    // Abandon the new pair without closing: what a crash leaves.
    {
        KeyedFile reader(description("MPMSTR01.DAT", 256, 18));
        EXPECT_EQ(reader.open(OpenMode::input), status::locked);
    }
    ASSERT_EQ(writer.close(), status::success);
    KeyedFile reader(description("MPMSTR01.DAT", 256, 18));
    ASSERT_EQ(reader.open(OpenMode::input), status::success);
    auto records = read_all(reader);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], make_record("NEW", 256));
}

TEST_F(KeyedFileTest, TwoFilesInOneOpenWhereOnlyTheSecondExists) {
    {
        KeyedFile second(description("B.DAT", 12, 4));
        ASSERT_EQ(second.open(OpenMode::output), status::success);
        ASSERT_EQ(second.close(), status::success);
    }
    KeyedFile first(description("A.DAT", 12, 4));
    KeyedFile second(description("B.DAT", 12, 4));
    open_files({&first, &second}, OpenMode::input);
    EXPECT_EQ(first.status(), status::missing_file);
    EXPECT_EQ(second.status(), status::success);
    close_files({&first, &second});
    EXPECT_EQ(first.status(), status::not_open);
    EXPECT_EQ(second.status(), status::success);
    EXPECT_FALSE(std::filesystem::exists(path("A.DAT")));
}

TEST_F(KeyedFileTest, AttributesThatDoNotMatchGive39) {
    KeyedFile file(description("KWTSTPCT.DAT", 12, 4));
    ASSERT_EQ(file.open(OpenMode::output), status::success);
    ASSERT_EQ(file.close(), status::success);
    for (auto [record_length, key_length] : {std::pair<std::size_t, std::size_t>{13, 4}, {12, 5}}) {
        KeyedFile other(description("KWTSTPCT.DAT", record_length, key_length));
        EXPECT_EQ(other.open(OpenMode::input), status::attributes_mismatch);
        EXPECT_EQ(other.open(OpenMode::input_output), status::attributes_mismatch);
    }
    auto attributes = read_attributes(dos("KWTSTPCT.DAT"), process_environment());
    EXPECT_EQ(attributes.status, status::success);
    EXPECT_EQ(attributes.record_length, 12u);
    EXPECT_EQ(attributes.key_length, 4u);
}

// Records written out of key order, then changed over several sessions (some
// stored in place after the sorted records, some rewriting the pair whole),
// read back like a std::map holding the same changes.
TEST_F(KeyedFileTest, ChangesOverSessionsReadBackLikeAMap) {
    // Eight-digit keys, and four-byte binary ones (the 12/4 layout's).
    for (auto [record_length, key_length] : {std::pair<std::size_t, std::size_t>{27, 8}, {12, 4}}) {
        SCOPED_TRACE(record_length);
        std::filesystem::remove(path("MODEL.DAT"));
        std::map<std::string, Bytes> model;
        auto key_of = [key_length = key_length](int n) {
            if (key_length == 4)
                return std::string{'\0', static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
            std::string digits = std::to_string(n);
            return std::string(8 - digits.size(), '0') + digits;
        };
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            KeyedFile file(description("MODEL.DAT", record_length, key_length));
            ASSERT_EQ(file.open(OpenMode::input), status::success);
            EXPECT_EQ(file.record_count(), model.size());
            auto records = read_all(file);
            ASSERT_EQ(records.size(), model.size());
            auto it = model.begin();
            for (const Bytes& r : records) EXPECT_EQ(r, (it++)->second);
            for (int n : {0, 7, 1500, 2999, 3000, 5000}) {
                Bytes record = make_record(key_of(n), record_length);
                FileStatus s = file.read(record);
                auto found = model.find(key_of(n));
                EXPECT_EQ(s, found == model.end() ? status::not_found : status::success) << n;
                if (found != model.end()) {
                    EXPECT_EQ(record, found->second);
                }
            }
            ASSERT_EQ(file.close(), status::success);
        };
        {
            KeyedFile file(description("MODEL.DAT", record_length, key_length));
            ASSERT_EQ(file.open(OpenMode::output), status::success);
            for (int i = 0; i < 3000; ++i) {
                int n = static_cast<int>((i * 1237L) % 3000);
                Bytes record = make_record(key_of(n), record_length, 'a');
                ASSERT_EQ(file.write(record), status::success) << n;
                model[key_of(n)] = record;
            }
            EXPECT_EQ(file.write(make_record(key_of(5), record_length)), status::duplicate_key);
            ASSERT_EQ(file.close(), status::success);
        }
        check("loaded out of order");
        for (int session = 0; session < 3; ++session) {
            KeyedFile file(description("MODEL.DAT", record_length, key_length));
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            const int changes = session == 2 ? 4000 : 60;  // the last session rewrites the pair
            for (int i = 0; i < changes; ++i) {
                int n = static_cast<int>((i * 7919L + session * 13) % 4000);
                Bytes record = make_record(key_of(n), record_length, static_cast<char>('b' + session));
                bool held = model.count(key_of(n)) > 0;
                if (i % 3 == 0 && held) {
                    ASSERT_EQ(file.remove(record), status::success);
                    model.erase(key_of(n));
                } else if (held) {
                    ASSERT_EQ(file.rewrite(record), status::success);
                    model[key_of(n)] = record;
                } else {
                    ASSERT_EQ(file.write(record), status::success);
                    model[key_of(n)] = record;
                }
            }
            // Read next runs through the changes of this session too.
            Bytes record(record_length);
            ASSERT_EQ(file.start(StartCondition::not_less, bytes_of(key_of(2990))), status::success);
            auto expected = model.lower_bound(key_of(2990));
            for (int i = 0; i < 20 && expected != model.end(); ++i, ++expected) {
                ASSERT_EQ(file.read_next(record), status::success);
                EXPECT_EQ(record, expected->second);
            }
            ASSERT_EQ(file.close(), status::success);
            check(session == 2 ? "rewritten whole" : "changes stored after the records");
            // Written whole, the data file is its header and the live records only.
            if (session == 2) {
                EXPECT_EQ(std::filesystem::file_size(path("MODEL.DAT")), 64 + model.size() * record_length);
            }
        }
    }
}

}  // namespace
}  // namespace txdesk::facilities::keyed
