// Files kept as they are: odd files round-trip byte for byte, saving is
// atomic under a file-size limit and keeps the mode, bad paths give a clear
// message.
#include "file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "editor_harness.h"

namespace txdesk::editor {
namespace {

using testing::read_file;
using testing::write_file;

TEST(FileIo, OddFilesRoundTripByteForByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"one newline", "\n"},
        {"no last line end", "a\nb"},
        {"crlf", "a\r\nb\r\n"},
        {"mixed ends", "a\r\nb\nc\r\n\r\nd"},
        {"lone carriage returns", "a\rb\r\r\n\r"},
        {"tabs and trailing blanks", "\tx  \t \n   \n"},
        {"nul and binary", std::string("\0\x01\xff\xfe\n\x80\0", 8)},
        {"not utf-8", "caf\xe9 \xc3\x28\n"},
        {"blank lines", "\n\n\n"},
    };
    for (const auto& [name, bytes] : cases) {
        const auto lines = split_lines(bytes);
        EXPECT_EQ(join_lines(lines, LineEnd::Lf), bytes) << name;
    }
    // A whole session that changes nothing writes the same bytes on SAVE.
    for (const auto& [name, bytes] : cases) {
        testing::EditorRun run(bytes);
        run.command("SAVE").command("CANCEL");
        run.run();
        EXPECT_EQ(run.contents(), bytes) << name;
    }
}

TEST(FileIo, NewLinesTakeTheFilesLineEnd) {
    testing::EditorRun run("a\r\nb");
    run.prefix(1, "i").enter().type("new").command("END");
    EXPECT_EQ(run.run().end, EditEnd::Saved);
    EXPECT_EQ(run.contents(), "a\r\nnew\r\nb");
}

TEST(FileIo, SaveIsAtomicUnderAFileSizeLimitAndKeepsTheMode) {
    testing::TempDirectory directory("txdesk-save");
    const auto path = directory.path() / "f.txt";
    write_file(path, "old contents\n");
    ::chmod(path.c_str(), 0640);
    const std::string big(100000, 'x');
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        _exit(write_atomically(path, big, 0640).empty() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the limit must not kill the process";
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the write reports its failure";
    EXPECT_EQ(read_file(path), "old contents\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory.path())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";

    ASSERT_EQ(write_atomically(path, "new\n", 0640), "");
    EXPECT_EQ(read_file(path), "new\n");
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileIo, BadPathsGiveAClearMessageAndWriteNothing) {
    testing::TempDirectory directory("txdesk-bad");
    const auto huge = directory.path() / "huge.dat";
    write_file(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(max_file_size + 1)), 0);
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {directory.path(), "is a directory"},
        {directory.path() / "missing" / "x.cbl", "directory not found"},
        {huge, "file too large"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        const std::string failure = cannot_edit(path);
        EXPECT_NE(failure.find(message), std::string::npos) << path << ": " << failure;
        platform::VirtualConsole console;
        const EditResult result = edit(console, {path, {}, false, false});
        EXPECT_EQ(result.end, EditEnd::Failed);
        EXPECT_EQ(console.row_text(0), std::string(80, ' ')) << "nothing is drawn";
    }
    EXPECT_EQ(std::filesystem::file_size(huge), max_file_size + 1);
    EXPECT_EQ(cannot_edit(directory.path() / "new.cbl"), "") << "a new file in an existing directory";
}

TEST(FileIo, AFileThatCannotBeReadGivesTheReason) {
    testing::TempDirectory directory("txdesk-perm");
    const auto path = directory.path() / "secret.cbl";
    write_file(path, "x\n");
    ::chmod(path.c_str(), 0);
    ::chmod(directory.path().c_str(), 0755);
    const pid_t child = ::fork();
    if (child == 0) {
        // As an ordinary user: root reads every file.
        if (::geteuid() == 0 && ::setuid(65534) != 0) _exit(2);
        _exit(cannot_edit(path).find("Permission denied") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FileIo, BinaryDataOpensWithAMessageAndRoundTrips) {
    const std::string bytes(
        "\x7f"
        "ELF\0\0\x01\n\0\xff",
        10);
    testing::EditorRun run(bytes);
    run.check([](platform::VirtualConsole& c) { EXPECT_NE(c.row_text(0).find("BINARY DATA"), std::string::npos); })
        .command("C X'FF' X'FE' ALL")
        .command("END");
    run.run();
    EXPECT_EQ(run.contents(), std::string("\x7f"
                                          "ELF\0\0\x01\n\0\xfe",
                                          10));
}

TEST(FileIo, AMillionByteLineOpensAndSaves) {
    std::string bytes(1'000'000, 'a');
    bytes += "\nshort\n";
    testing::EditorRun run(bytes);
    run.command("C 'short' 'long' ALL").command("END");
    EXPECT_EQ(run.run().end, EditEnd::Saved);
    EXPECT_EQ(run.contents(), std::string(1'000'000, 'a') + "\nlong\n");
}

TEST(FileIo, AReadOnlyFileOpensInBrowse) {
    testing::EditorRun run("keep\n");
    ::chmod(run.file().c_str(), 0444);
    run.check([](platform::VirtualConsole& c) { EXPECT_EQ(c.row_text(0).substr(0, 6), "BROWSE"); })
        .text_at(1, 1)
        .type("X")
        .command("END");
    const EditResult result = run.run();
    EXPECT_EQ(result.end, EditEnd::NotChanged);
    EXPECT_EQ(run.contents(), "keep\n");
    EXPECT_GE(run.console.beeps(), 1);
}

}  // namespace
}  // namespace txdesk::editor
