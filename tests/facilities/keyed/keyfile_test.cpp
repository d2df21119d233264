// KEYFILE as a person uses it: text dumps, statuses with their meaning, the
// names it accepts, usage, and rebuild of a pair whose index is gone or whose
// data file is damaged.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "keyed_test_support.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;
using testing::make_record;

struct KeyfileRun {
    int exit_code = -1;
    std::string out;  // standard output and standard error together
};

class KeyfileTest : public testing::KeyedDirectory {
protected:
    // Runs KEYFILE with `arguments` (shell words) in the test's directory.
    KeyfileRun keyfile(const std::string& arguments, const std::string& input = "") {
        std::string command = "cd '" + dir_.string() + "' && TXDESK_DRIVE_C='" + dir_.string() + "' " +
                              std::string(TXDESK_BIN_DIR) + "/KEYFILE " + arguments + " 2>&1";
        if (!input.empty()) command = "printf '" + input + "' | (" + command + ")";
        KeyfileRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return run;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
        const int status = ::pclose(pipe);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    void write_pair(const std::string& base, const std::vector<Bytes>& records, std::size_t key_length) {
        KeyedFile file(description(base, records.front().size(), key_length));
        ASSERT_EQ(file.open(OpenMode::output), status::success);
        for (const Bytes& r : records) ASSERT_EQ(file.write(r), status::success);
        ASSERT_EQ(file.close(), status::success);
    }

    std::vector<Bytes> read_pair(const std::string& base, std::size_t record_length, std::size_t key_length) {
        KeyedFile file(description(base, record_length, key_length));
        EXPECT_EQ(file.open(OpenMode::input).text(), "00");
        std::vector<Bytes> records;
        Bytes record(record_length);
        while (file.read_next(record).ok()) records.push_back(record);
        return records;
    }

    void overwrite(const std::string& base, std::uint64_t offset, const std::string& bytes) {
        std::fstream f(path(base), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(KeyfileTest, DumpPrintsTextWithUnprintableBytesEscapedAndHexOnRequest) {
    Bytes odd = make_record("AB\\C", 8, '\0');
    odd[5] = 0xFF;
    odd[6] = '\n';
    write_pair("T.DAT", {odd, make_record("DDDD", 8, 'x')}, 4);
    KeyfileRun text = keyfile("dump T.DAT");
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_EQ(text.out, "AB\\\\C\\x00\\xff\\x0a\\x00\nDDDDxxxx\n");
    KeyfileRun hex = keyfile("dump --hex T.DAT");
    EXPECT_EQ(hex.exit_code, 0);
    EXPECT_EQ(hex.out, "41425c4300ff0a00\n4444444478787878\n");
}

TEST_F(KeyfileTest, AcceptsTheNameWithoutExtensionTheIndexNameAndLowerCaseDosNames) {
    std::filesystem::create_directories(path("CICS"));
    write_pair("CICS/KWTSTPCT.DAT", {make_record("CSMT", 12)}, 4);
    for (const char* name : {"CICS/KWTSTPCT.DAT", "CICS/KWTSTPCT", "CICS/KWTSTPCT.IDX", "'C:\\CICS\\KWTSTPCT.DAT'",
                             "'c:\\cics\\kwtstpct.dat'", "'c:\\cics\\kwtstpct'", "'c:cics/kwtstpct.idx'"}) {
        KeyfileRun run = keyfile(std::string("check ") + name);
        EXPECT_EQ(run.exit_code, 0) << name << ": " << run.out;
        EXPECT_NE(run.out.find("sound, 1 record\n"), std::string::npos) << name << ": " << run.out;
    }
}

TEST_F(KeyfileTest, StatusesComeWithTheirMeaningAndUsageExitsZero) {
    KeyfileRun missing = keyfile("info NOFILE.DAT");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.out.find("status 35: file not found"), std::string::npos) << missing.out;
    write_pair("T.DAT", {make_record("AAAA", 12)}, 4);
    KeyfileRun duplicate = keyfile("add --hex T.DAT", "414141410000000000000000\\n");
    EXPECT_EQ(duplicate.exit_code, 1);
    EXPECT_NE(duplicate.out.find("status 22: duplicate key"), std::string::npos) << duplicate.out;
    for (const char* flag : {"--help", "--version", "info --help"}) {
        KeyfileRun run = keyfile(flag);
        EXPECT_EQ(run.exit_code, 0) << flag;
        EXPECT_NE(run.out.find("KEYFILE"), std::string::npos) << flag;
    }
    EXPECT_NE(keyfile("--help").out.find("rebuild NAME"), std::string::npos);
    KeyfileRun unknown = keyfile("ad T.DAT");
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.out.find("KEYFILE: unknown command 'ad'"), std::string::npos) << unknown.out;
    // The second record fails on a duplicate; the first stays in the pair and the message says so.
    KeyfileRun partly = keyfile("add --hex T.DAT", "424242420000000000000000\\n414141410000000000000000\\n");
    EXPECT_EQ(partly.exit_code, 1);
    EXPECT_NE(partly.out.find("record 2: write: status 22"), std::string::npos) << partly.out;
    EXPECT_NE(partly.out.find("1 record before it kept"), std::string::npos) << partly.out;
    EXPECT_NE(keyfile("dump T.DAT").out.find("BBBB"), std::string::npos);
}

// Load and unload as data sets are exported: text lines padded with blanks,
// bare fixed records, hex; keys at any position; the forms read back.
TEST_F(KeyfileTest, LoadsAndUnloadsTextFixedAndHexRecordsWithKeysAnywhere) {
    KeyfileRun run = keyfile("load STAFF 20 5 --key-position 5 --alternate 1:4:dup --alternate 11:3",
                             "SALEP0002 X01\\n"
                             "ACCTP0001 X02 tab\\x09\\n"
                             "SALEP0003 X03\\r\\n");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    KeyfileRun info = keyfile("info STAFF");
    EXPECT_EQ(info.out,
              "record length 20\nprime key at 5, length 5\nalternate key 1 at 1, length 4, duplicates\n"
              "alternate key 2 at 11, length 3\nrecords 3\n");
    const std::string text = "ACCTP0001 X02 tab\\x09  \nSALEP0002 X01       \nSALEP0003 X03       \n";
    EXPECT_EQ(keyfile("unload STAFF").out, text);
    EXPECT_EQ(keyfile("unload --hex STAFF").out.substr(0, 8), "41434354");
    // Fixed records back in, through a file.
    KeyfileRun fixed = keyfile("unload --fixed STAFF > fixed.bin && wc -c < fixed.bin");
    EXPECT_EQ(fixed.out, "60\n");
    EXPECT_EQ(keyfile("load COPY 20 5 --key-position 5 --fixed < fixed.bin").exit_code, 0);
    EXPECT_EQ(keyfile("unload COPY").out, text);
    // A line longer than the record is refused with its number; the pair stays.
    KeyfileRun longer = keyfile("load STAFF 20 5 --key-position 5 --alternate 1:4:dup --alternate 11:3",
                                "ACCTP0009 X09\\nACCTP0008 X08 and much more\\n");
    EXPECT_EQ(longer.exit_code, 1);
    EXPECT_NE(longer.out.find("line 2: 27 bytes, longer than the record length 20"), std::string::npos) << longer.out;
    EXPECT_EQ(keyfile("unload STAFF").out, text);
    // A unique alternate key held twice is refused by record number.
    KeyfileRun twice = keyfile("load STAFF 20 5 --key-position 5 --alternate 11:3", "AAAAP0001 X01\\nBBBBP0002 X01\\n");
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_NE(twice.out.find("record 2: write of P0002: status 22"), std::string::npos) << twice.out;
    EXPECT_EQ(keyfile("load STAFF 20 5 --fixed", "odd").exit_code, 1);
    EXPECT_EQ(keyfile("load STAFF 20 5 --alternate 0:4").exit_code, 2);
}

// Check reads each alternate key's order too, which an open does not read:
// a damaged page of one fails the check, naming the key.
TEST_F(KeyfileTest, CheckReadsAlongEveryAlternateKey) {
    ASSERT_EQ(keyfile("load STAFF 20 5 --key-position 5 --alternate 1:4:dup --alternate 11:3",
                      "SALEP0002 X01\\nACCTP0001 X02\\nSALEP0003 X03\\n")
                  .exit_code,
              0);
    EXPECT_EQ(keyfile("check STAFF").out, "STAFF.DAT: sound, 3 records\n");
    // The index: two header slots, the table's one page (a row of 5 + 4
    // bytes and the checksum), then the first alternate key's page.
    overwrite("STAFF.IDX", 128 + 13 + 2, "?");
    KeyfileRun damaged = keyfile("check STAFF");
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.out.find("along alternate key 1"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("30"), std::string::npos) << damaged.out;
}

// An open that fails on the host says why: a directory that is not there,
// a directory where the data file should be.
TEST_F(KeyfileTest, AFailedOpenNamesTheCauseOnTheHost) {
    KeyfileRun nowhere = keyfile("load NOWHERE/T 12 4", "AAAA\\n");
    EXPECT_EQ(nowhere.exit_code, 1);
    EXPECT_NE(nowhere.out.find("NOWHERE/T.DAT: open: status "), std::string::npos) << nowhere.out;
    EXPECT_NE(nowhere.out.find(": the directory NOWHERE does not exist\n"), std::string::npos) << nowhere.out;
    std::filesystem::create_directory(dir_ / "D.DAT");
    KeyfileRun directory = keyfile("info D");
    EXPECT_EQ(directory.exit_code, 1);
    EXPECT_NE(directory.out.find(": D.DAT is a directory\n"), std::string::npos) << directory.out;
}

// Lengths that make no file are named as typed, before a record is read, and
// a pair already there is left as it was.
TEST_F(KeyfileTest, LoadRefusesKeysThatDoNotFitTheRecord) {
    write_pair("T.DAT", {make_record("AAAA", 12)}, 4);
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"load T 0 0", "KEYFILE load: a record of 0 bytes\n"},
        {"load T 12 0", "KEYFILE load: a key of 0 bytes\n"},
        {"load T 10 20", "KEYFILE load: a key of 20 bytes at byte 1 does not fit in a record of 10 bytes\n"},
        {"load T 10 4 --key-position 8",
         "KEYFILE load: a key of 4 bytes at byte 8 does not fit in a record of 10 bytes\n"},
        {"load T 10 4 --alternate 9:3",
         "KEYFILE load: an alternate key of 3 bytes at byte 9 does not fit in a record of 10 bytes\n"},
    };
    for (const auto& c : cases) {
        KeyfileRun run = keyfile(c.arguments, "BBBB\\n");
        EXPECT_EQ(run.exit_code, 2) << c.arguments;
        EXPECT_EQ(run.out, c.message) << c.arguments;
    }
    EXPECT_EQ(keyfile("unload T").out, "AAAA        \n");
    EXPECT_EQ(keyfile("load T 10 4 --key-position 7", "BBBBBBCCCC\\n").exit_code, 0);
}

std::vector<Bytes> numbered(int count, std::size_t record_length, char fill) {
    std::vector<Bytes> records;
    for (int i = 0; i < count; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "%08d", i);
        records.push_back(make_record(key, record_length, fill));
    }
    return records;
}

TEST_F(KeyfileTest, RebuildMakesANewIndexAfterTheOldOneIsLostKeepingEveryChange) {
    write_pair("F.DAT", numbered(500, 27, 'a'), 8);
    std::vector<Bytes> expected = numbered(500, 27, 'a');
    {
        // Changes after the base: rewrites, a delete and new records.
        KeyedFile file(description("F.DAT", 27, 8));
        ASSERT_EQ(file.open(OpenMode::input_output), status::success);
        for (int i = 0; i < 300; ++i) {
            expected[i] = make_record(std::string(expected[i].begin(), expected[i].begin() + 8), 27, 'b');
            ASSERT_EQ(file.rewrite(expected[i]), status::success);
        }
        ASSERT_EQ(file.remove(expected[7]), status::success);
        expected.erase(expected.begin() + 7);
        ASSERT_EQ(file.write(make_record("99999999", 27, 'c')), status::success);
        expected.push_back(make_record("99999999", 27, 'c'));
        ASSERT_EQ(file.close(), status::success);
    }
    std::filesystem::remove(path("F.IDX"));
    EXPECT_NE(keyfile("check F.DAT").exit_code, 0);
    KeyfileRun run = keyfile("rebuild F");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("rebuilt, 500 records"), std::string::npos) << run.out;
    EXPECT_EQ(read_pair("F.DAT", 27, 8), expected);
    EXPECT_EQ(keyfile("check F.DAT").exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(path("F.DAT.bak")));
}

// A pair of 256 KiB or more is written with room after its base: without
// the index, rebuild takes the base's length from the data file's header,
// and the room for neither records nor changes it could not read.
TEST_F(KeyfileTest, RebuildOfALargePairWithoutItsIndexTakesTheRoomAfterItsBaseForNothing) {
    const std::vector<Bytes> records = numbered(12000, 27, 'a');
    write_pair("F.DAT", records, 8);
    ASSERT_GT(std::filesystem::file_size(path("F.DAT")), 64 + records.size() * 27);
    std::filesystem::remove(path("F.IDX"));
    KeyfileRun run = keyfile("rebuild F");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("rebuilt, 12000 records"), std::string::npos) << run.out;
    EXPECT_EQ(read_pair("F.DAT", 27, 8), records);
    EXPECT_EQ(keyfile("check F.DAT").exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(path("F.DAT.bak")));
}

TEST_F(KeyfileTest, RebuildOfADamagedDataFileNamesWhatItCouldNotKeep) {
    // 27-byte records, 8-byte keys: 151 records to a base block.
    const std::uint64_t record_at_10 = 64 + 10 * 27;
    struct Damage {
        const char* name;
        bool keep_index;
        std::uint64_t offset;
        std::string bytes;
        std::string named;  // in the report
        std::size_t kept;
    };
    const Damage damages[] = {
        // The index checks the base: a changed byte loses its block.
        {"a byte of a record, index sound", true, record_at_10 + 20, "!", "record 00000000 at byte 64", 400 - 151},
        // No index: a key out of order is found by the order of keys.
        {"a key, no index", false, record_at_10, "9", "record 90000010 at byte 334: out of key order", 399},
        // Garbage after the base where the changes stand.
        {"the log, no index", false, 64 + 400 * 27, "XXXXXXXXXXXX", "bytes at byte 10864", 400},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove(path("F.DAT.bak"));
        write_pair("F.DAT", numbered(400, 27, 'a'), 8);
        if (std::string(damage.name) == "the log, no index") {
            KeyedFile file(description("F.DAT", 27, 8));
            ASSERT_EQ(file.open(OpenMode::input_output), status::success);
            ASSERT_EQ(file.rewrite(make_record("00000001", 27, 'z')), status::success);
            ASSERT_EQ(file.close(), status::success);
        }
        overwrite("F.DAT", damage.offset, damage.bytes);
        if (!damage.keep_index) std::filesystem::remove(path("F.IDX"));
        KeyfileRun run = keyfile("rebuild F.DAT");
        EXPECT_EQ(run.exit_code, 1) << run.out;
        EXPECT_NE(run.out.find("not kept: "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(damage.named), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("kept as"), std::string::npos) << run.out;
        EXPECT_TRUE(std::filesystem::exists(path("F.DAT.bak")));
        EXPECT_EQ(read_pair("F.DAT", 27, 8).size(), damage.kept);
        EXPECT_EQ(keyfile("check F.DAT").exit_code, 0);
    }
}

TEST_F(KeyfileTest, RebuildRefusesADataFileItCannotRead) {
    EXPECT_NE(keyfile("rebuild NONE.DAT").out.find("status 35"), std::string::npos);
    std::ofstream(path("JUNK.DAT")) << std::string(200, 'j');
    KeyfileRun run = keyfile("rebuild JUNK.DAT");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("status 30"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(path("JUNK.IDX")));
}

}  // namespace
}  // namespace txdesk::facilities::keyed
