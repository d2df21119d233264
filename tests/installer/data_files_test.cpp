// The four file paths built from the directory argument, and the initial
// records: the map master's byte for byte, every file's whole and in key order.
#include "installer/data_files.h"

#include <gtest/gtest.h>

#include <string>

namespace txdesk::installer {
namespace {

struct PathCase {
    const char* argument;
    const char* map_master;  // the path of MPMSTR01.DAT
    const char* fct;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << "\"" << c.argument << "\""; }

class FilePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(FilePaths, AreBuiltFromTheDirectoryArgument) {
    const PathCase& c = GetParam();
    const auto paths = build_file_paths(c.argument);
    EXPECT_EQ(paths[0], c.map_master);
    EXPECT_EQ(paths[3], c.fct);
    // All four share the directory part.
    const std::string directory = std::string(c.map_master).substr(0, std::string(c.map_master).size() - 12);
    EXPECT_EQ(paths[1], directory + "MPSCRN01.DAT");
    EXPECT_EQ(paths[2], directory + "KWTSTPCT.DAT");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, FilePaths,
    ::testing::Values(
        PathCase{"", "MPMSTR01.DAT", "KWTSTFCT.DAT"},  // the current directory
        PathCase{"      ", "MPMSTR01.DAT", "KWTSTFCT.DAT"},
        PathCase{"A", "A:MPMSTR01.DAT", "A:KWTSTFCT.DAT"},  // a drive letter
        PathCase{"B", "B:MPMSTR01.DAT", "B:KWTSTFCT.DAT"},
        PathCase{"A:", "A:MPMSTR01.DAT", "A:KWTSTFCT.DAT"},  // a bare drive
        PathCase{"C:\\CICS", "C:\\CICS\\MPMSTR01.DAT", "C:\\CICS\\KWTSTFCT.DAT"},
        PathCase{"\\DATA", "\\DATA\\MPMSTR01.DAT", "\\DATA\\KWTSTFCT.DAT"},
        PathCase{"   C:\\CICS", "C:\\CICS\\MPMSTR01.DAT", "C:\\CICS\\KWTSTFCT.DAT"},  // leading blanks skipped
        // A directory of more than 27 characters is used whole, never cut.
        PathCase{"C:\\TXDESK\\DEVELOPMENT\\MAPSETS1", "C:\\TXDESK\\DEVELOPMENT\\MAPSETS1\\MPMSTR01.DAT",
                 "C:\\TXDESK\\DEVELOPMENT\\MAPSETS1\\KWTSTFCT.DAT"},
        PathCase{"/home/developer/projects/cics/data/set1", "/home/developer/projects/cics/data/set1\\MPMSTR01.DAT",
                 "/home/developer/projects/cics/data/set1\\KWTSTFCT.DAT"},
        // Only a colon at the very end takes no backslash.
        PathCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ:EXTRA", "ABCDEFGHIJKLMNOPQRSTUVWXYZ:EXTRA\\MPMSTR01.DAT",
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ:EXTRA\\KWTSTFCT.DAT"},
        // Two words: only the first counts; nothing of the second is left behind the name.
        PathCase{"D:\\X  C:\\SECOND\\WORD\\HERE AND MORE", "D:\\X\\MPMSTR01.DAT", "D:\\X\\KWTSTFCT.DAT"},
        PathCase{"Q ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", "Q:MPMSTR01.DAT", "Q:KWTSTFCT.DAT"}));

TEST(FilePaths, HoldTheWholeFirstWordWhateverItsLength) {
    for (std::size_t length : {27u, 28u, 38u, 40u, 41u, 127u, 128u}) {
        const std::string word(length, 'W');
        for (const std::string& argument : {word, word + " SECOND WORD", "  " + word + "  "})
            EXPECT_EQ(build_file_paths(argument)[2], word + "\\KWTSTPCT.DAT") << argument;
    }
}

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes zeros(std::size_t n) { return Bytes(n, 0x00); }
Bytes blanks(std::size_t n) { return Bytes(n, ' '); }
Bytes field(std::string_view s, std::size_t width) {
    Bytes b = text(s);
    b.resize(width, ' ');
    return b;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The map master records are set field by field at explicit offsets; built
// here from the fields' widths instead, they check each other.
TEST(InitialRecords, MapMasterFileHoldsItsThreeRecords) {
    const Bytes first = join({zeros(18), blanks(40), field("0", 9), field("C", 5), field("Y", 2), field("3270", 6),
                              field("Y", 3), blanks(173)});
    const Bytes second = join({zeros(14), text("0000"), field("0", 14), field("Y", 7), field("2480", 12), blanks(205)});
    const Bytes third = join({zeros(7), blanks(7), text("0000"), blanks(7), text("0"), text("U N  Y"), field("000", 11),
                              field("00", 181), blanks(32)});
    ASSERT_EQ(first.size(), 256u);
    ASSERT_EQ(second.size(), 256u);
    ASSERT_EQ(third.size(), 256u);
    EXPECT_EQ(initial_records(DataFile::map_master), (std::vector<Bytes>{first, second, third}));
}

TEST(InitialRecords, AreWholeAndInAscendingKeyOrder) {
    for (const DataFileLayout& layout : data_files) {
        const auto records = initial_records(layout.file);
        ASSERT_FALSE(records.empty());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].size(), layout.record_length) << layout.base_name;
            if (i == 0) continue;
            const Bytes key_before(records[i - 1].begin(), records[i - 1].begin() + layout.key_length);
            const Bytes key(records[i].begin(), records[i].begin() + layout.key_length);
            EXPECT_LT(key_before, key) << layout.base_name << " record " << i + 1;
        }
    }
}

}  // namespace
}  // namespace txdesk::installer
