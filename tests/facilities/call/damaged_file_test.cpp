// Library and program files that are not whole: a truncated or damaged
// shared object is refused with the facility's error before the loader maps
// it, never a crash of the run.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "call_test_support.h"
#include "facilities/call_facility.h"
#include "platform/virtual_console.h"

namespace txdesk::facilities {
namespace {

namespace fs = std::filesystem;
using call_testing::call_error_of;
using call_testing::TemporaryFolder;
using call_testing::test_objects;

std::vector<char> bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::vector<char>& bytes, std::size_t length) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(length));
}

// Lengths that cut the file in its ELF header, in its program headers, in
// its loadable segments and just short of its end.
std::vector<std::size_t> cut_lengths(std::size_t size) {
    std::vector<std::size_t> lengths;
    for (std::size_t length :
         {std::size_t{0}, std::size_t{4}, std::size_t{63}, std::size_t{64}, std::size_t{200}, std::size_t{1000},
          std::size_t{20000}, std::size_t{50000}, size / 2, size - 4096, size - 1})
        if (length < size) lengths.push_back(length);
    return lengths;
}

struct DamagedCase {
    const char* file;    // the sound file, built for the tests
    const char* called;  // the name called
    int number;          // the error a cut copy gives
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.file; }

class DamagedFiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFiles, ACutCopyIsRefusedWithTheFacilitysError) {
    const DamagedCase& c = GetParam();
    const std::vector<char> whole = bytes_of(c.file);
    ASSERT_GT(whole.size(), 4096u) << c.file;
    const fs::path name = fs::path(c.file).filename();
    std::array<std::uint8_t, 2> answer{};  // what a counting program answers in; libraries take none

    for (std::size_t length : cut_lengths(whole.size())) {
        TemporaryFolder folder;
        write_bytes(folder.path() / name, whole, length);
        platform::VirtualConsole console;
        CallFacility calls(console, CallSettings{{folder.path()}, {}});
        const CallError error = call_error_of([&] { calls.call(c.called, {answer}); });
        EXPECT_EQ(error.number, c.number) << "cut at " << length;
        EXPECT_NE(error.detail.find(name.string()), std::string::npos) << error.detail;
        EXPECT_TRUE(calls.open_libraries().empty());
    }

    // The whole file still opens.
    TemporaryFolder folder;
    write_bytes(folder.path() / name, whole, whole.size());
    platform::VirtualConsole console;
    CallFacility calls(console, CallSettings{{folder.path()}, {}});
    calls.call(c.called, {answer});
}

INSTANTIATE_TEST_SUITE_P(LibraryAndProgramFiles, DamagedFiles,
                         ::testing::Values(DamagedCase{TXDESK_BIN_DIR "/VORODUVA.LIB", "VORODUVA.LIB",
                                                       call_error::library_not_loadable},
                                           DamagedCase{TXDESK_CALL_TEST_OBJECTS "/TESTLIB1.LIB", "TESTLIB1.LIB",
                                                       call_error::library_not_loadable},
                                           DamagedCase{TXDESK_CALL_TEST_OBJECTS "/PROGFILE.so", "PROGFILE",
                                                       call_error::program_not_loadable}),
                         [](const auto& info) { return fs::path(info.param.file).stem().string(); });

// Damage inside a file of full length: a segment placed past the end, a
// header of another word size. Each is named in the error's detail.
TEST(DamagedFiles, AWholeLengthFileWithADamagedHeaderIsRefused) {
    const std::vector<char> whole = bytes_of(TXDESK_CALL_TEST_OBJECTS "/PROGFILE.so");
    ElfW(Ehdr) header;
    std::memcpy(&header, whole.data(), sizeof header);

    struct Case {
        const char* name;
        std::function<void(std::vector<char>&)> damage;
        const char* detail;
    };
    const Case cases[] = {
        {"segment past the end",
         [&](std::vector<char>& bytes) {
             for (std::size_t i = 0; i < header.e_phnum; ++i) {
                 ElfW(Phdr) segment;
                 char* at = bytes.data() + header.e_phoff + i * sizeof segment;
                 std::memcpy(&segment, at, sizeof segment);
                 if (segment.p_type != PT_LOAD) continue;
                 segment.p_offset = 0xFFFFFFFF00;
                 std::memcpy(at, &segment, sizeof segment);
                 return;
             }
         },
         "loadable segment"},
        {"another word size", [](std::vector<char>& bytes) { bytes[EI_CLASS] = ELFCLASS32; },
         "for another kind of machine"},
        {"not a shared object", [](std::vector<char>& bytes) { bytes[EI_MAG1] = 'X'; }, "is not an ELF shared object"},
    };
    for (const Case& c : cases) {
        std::vector<char> bytes = whole;
        c.damage(bytes);
        TemporaryFolder folder;
        write_bytes(folder.path() / "PROGFILE.so", bytes, bytes.size());
        platform::VirtualConsole console;
        CallFacility calls(console, CallSettings{{folder.path()}, {}});
        const CallError error = call_error_of([&] { calls.call("PROGFILE"); });
        EXPECT_EQ(error.number, call_error::program_not_loadable) << c.name;
        EXPECT_NE(error.detail.find(c.detail), std::string::npos) << c.name << ": " << error.detail;
    }
}

}  // namespace
}  // namespace txdesk::facilities
