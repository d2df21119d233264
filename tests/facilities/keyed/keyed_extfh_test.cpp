// GnuCOBOL programs on keyed files: a program compiled with cobc and
// -fcallfh=TXEXTFH does its indexed I/O through the facility (open modes,
// keys, statuses) and its line sequential I/O through libcob; the pair it
// leaves is the facility's. A damaged or foreign FCD gives an error status.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "keyed_test_support.h"

namespace txdesk::facilities::keyed {
namespace {

using testing::Bytes;

const std::string kModule = std::string(TXDESK_BIN_DIR) + "/TXEXTFH.so";

std::string run(const std::string& command, int& exit_code) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class KeyedExtfhTest : public testing::KeyedDirectory {
protected:
    void SetUp() override {
        KeyedDirectory::SetUp();
        int code = 0;
        run("command -v cobc", code);
        if (code != 0) GTEST_SKIP() << "cobc is not installed";
        if (!std::filesystem::exists(kModule)) GTEST_SKIP() << "TXEXTFH.so was not built (no libcob header)";
    }

    // Compiles a fixture program with the handler linked in and runs it in
    // the test's directory; its output, or the compiler's on failure.
    std::string compile_and_run(const std::string& program, int& code) {
        const std::string compile = "cd '" + dir_.string() + "' && cobc -x -fcallfh=TXEXTFH '" +
                                    std::string(TXDESK_FIXTURES_DIR) + "/" + program + ".cbl' -Q '" + kModule +
                                    "' -Q -Wl,-rpath," + std::string(TXDESK_BIN_DIR);
        const std::string compiled = run(compile, code);
        if (code != 0) {
            ADD_FAILURE() << compiled;
            return compiled;
        }
        return run("cd '" + dir_.string() + "' && ./" + program, code);
    }
};

TEST_F(KeyedExtfhTest, ACobolProgramDoesItsIndexedIoThroughTheFacility) {
    int code = 0;
    const std::string out = compile_and_run("STAFFIO", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out,
              "OPEN OUTPUT 00\n"
              "WRITE P0003 00\n"
              "WRITE P0001 02\n"
              "WRITE P0002 00\n"
              "WRITE P0004 22\n"
              "CLOSE 00\n"
              "OPEN I-O 00\n"
              "READ P0002 00 ACCTP0002B03BERT    \n"
              "READ P0009 23\n"
              "READ SALE 02 SALEP0003B01CARL    \n"
              "NEXT 00 SALEP0001B02ANNE    \n"
              "NEXT 10\n"
              "READ B02 00 SALEP0001B02ANNE    \n"
              "REWRITE B03 22\n"
              "REWRITE ACCT 02\n"
              "DELETE P0003 00\n"
              "DELETE P0003 23\n"
              "START AC 00\n"
              "ALONG DEPT 02 ACCTP0002B03BERT    \n"
              "ALONG DEPT 00 ACCTP0001B05ANNE    \n"
              "END 10\n"
              "EXTEND WRITE 00\n"
              "EXTEND BELOW 21\n"
              "DONE\n");
    // The pair is the facility's, with the program's keys; the report went through libcob.
    FileAttributes attributes = read_attributes(dos("STAFF.DAT"));
    ASSERT_EQ(attributes.status, status::success);
    EXPECT_EQ(attributes.key_position, 4u);
    ASSERT_EQ(attributes.alternate_keys.size(), 2u);
    EXPECT_TRUE(attributes.alternate_keys[0].duplicates);
    EXPECT_FALSE(attributes.alternate_keys[1].duplicates);
    FileDescription d{dos("STAFF.DAT"), 20, 5, Access::dynamic, 4, attributes.alternate_keys};
    KeyedFile file(d);
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    EXPECT_EQ(file.record_count(), 3u);
    EXPECT_EQ(file.close(), status::success);
    std::ifstream report(path("REPORT.TXT"));
    std::string all((std::istreambuf_iterator<char>(report)), {});
    EXPECT_EQ(all, "ACCTP0001B05ANNE\nACCTP0002B03BERT\nTECHP0009B09EVE\n");
}

// Read previous and the starts that read backwards, on a prime key of two
// parts (kept after the record) and an alternate key with duplicates, under
// a manual lock mode with records read WITH LOCK and UNLOCK.
TEST_F(KeyedExtfhTest, AProgramBrowsesBackwardsOnASplitKeyWithRecordLocks) {
    int code = 0;
    const std::string out = compile_and_run("ITEMPREV", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out,
              "WRITE G2A01 00\n"
              "WRITE G1B02 00\n"
              "WRITE G1C03 02\n"
              "WRITE G2A04 02\n"
              "PREV AFTER OPEN 10\n"
              "START LAST 00\n"
              "  BACK 00 A04RED G2BRICK \n"
              "  BACK 00 A01RED G2APPLE \n"
              "  BACK 00 C03RED G1ROSE  \n"
              "  BACK 00 B02BLUEG1SKY   \n"
              "  END 10\n"
              "READ LOCK G2A01 00 A01RED G2APPLE \n"
              "PREV 00 C03RED G1ROSE  \n"
              "NEXT 00 A01RED G2APPLE \n"
              "UNLOCK 00\n"
              "START < G2A00 00\n"
              "NEXT 00 C03RED G1ROSE  \n"
              "START <= G2A01 00\n"
              "PREV 00 A01RED G2APPLE \n"
              "START < G1B02 23\n"
              "PREV 46\n"
              "START FIRST 00\n"
              "PREV 00 B02BLUEG1SKY   \n"
              "PREV 10\n"
              "START <= RED 00\n"
              "  BACK 02 A04RED G2BRICK \n"
              "  BACK 02 C03RED G1ROSE  \n"
              "  BACK 00 A01RED G2APPLE \n"
              "  BACK 00 B02BLUEG1SKY   \n"
              "  END 10\n"
              "REWRITE 00\n"
              "DELETE 00\n"
              "  BACK 00 A01RED G2APPLE \n"
              "  BACK 00 C03RED G1THORN \n"
              "  BACK 00 B02BLUEG1SKY   \n"
              "  END 10\n"
              "DONE\n");
    // The facility's record is the program's with the split key's parts,
    // group then code, after it: the pair reads the same from C++.
    FileAttributes attributes = read_attributes(dos("ITEMS.DAT"));
    ASSERT_EQ(attributes.status, status::success);
    EXPECT_EQ(attributes.record_length, 20u);
    EXPECT_EQ(attributes.key_position, 15u);
    EXPECT_EQ(attributes.key_length, 5u);
    FileDescription d{dos("ITEMS.DAT"), 20, 5, Access::dynamic, 15, attributes.alternate_keys};
    KeyedFile file(d);
    ASSERT_EQ(file.open(OpenMode::input), status::success);
    Bytes record(20);
    const std::string key = "G2A01";
    std::copy(key.begin(), key.end(), record.begin() + 15);
    ASSERT_EQ(file.read(record), status::success);
    EXPECT_EQ(std::string(record.begin(), record.end()), "A01RED G2APPLE G2A01");
    EXPECT_EQ(file.close(), status::success);
}

// An alternate key that leaves records out of its index is not kept: 39.
TEST_F(KeyedExtfhTest, AKeyWithSuppressIsRefusedAtOpen) {
    int code = 0;
    EXPECT_EQ(compile_and_run("SPARSE", code), "OPEN 39\n");
    EXPECT_FALSE(std::filesystem::exists(path("CODES.DAT")));
}

// The handler called directly with FCDs a program would never pass.
TEST_F(KeyedExtfhTest, ADamagedOrForeignFcdGivesAnErrorStatusNotACrash) {
    void* module = ::dlopen(kModule.c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << ::dlerror();
    using Handler = int (*)(unsigned char*, void*);
    auto handler = reinterpret_cast<Handler>(::dlsym(module, "TXEXTFH"));
    ASSERT_NE(handler, nullptr);
    // The 64-bit FCD: 216 bytes; status at 0, length at 2, version at 4,
    // organisation at 5, the maximum record length at 96, the file handle at 152.
    auto fcd = [] {
        std::vector<unsigned char> bytes(216, 0);
        bytes[2] = 0;
        bytes[3] = 216;
        bytes[4] = 1;  // 64-bit
        bytes[5] = 2;  // indexed
        bytes[7] = 128;
        bytes[99] = 20;
        return bytes;
    };
    auto status_of = [](const std::vector<unsigned char>& b) { return std::string(b.begin(), b.begin() + 2); };
    unsigned char open_input[2] = {0xFA, 0x00}, read_next[2] = {0xFA, 0xF5}, close_op[2] = {0xFA, 0x80};
    auto foreign = fcd();
    foreign[4] = 0;  // another layout
    handler(open_input, foreign.data());
    EXPECT_EQ(status_of(foreign), "30");
    auto no_keys = fcd();  // no name, no record area, no key block
    handler(open_input, no_keys.data());
    EXPECT_EQ(status_of(no_keys), "30");
    auto wild = fcd();
    for (int i = 152; i < 160; ++i) wild[i] = 0x5A;  // a handle that was never given out
    handler(read_next, wild.data());
    EXPECT_EQ(status_of(wild), "47");
    handler(close_op, wild.data());
    EXPECT_EQ(status_of(wild), "42");
    auto huge = fcd();
    huge[96] = 0x7F;  // a record of two thousand million bytes
    handler(open_input, huge.data());
    EXPECT_EQ(status_of(huge), "39");
    ::dlclose(module);
}

}  // namespace
}  // namespace txdesk::facilities::keyed
