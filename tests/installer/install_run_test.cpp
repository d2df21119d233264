// Install runs of INSTALL, driven whole against the virtual console: the
// existence checks, the overwrite question, the files and their records, the
// success messages and the failure end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "installer_harness.h"

namespace txdesk::installer::testing {
namespace {

using platform::VirtualConsole;
namespace pc_key = platform::pc_key;
namespace keyed = facilities::keyed;

constexpr int last_row = 24;  // of a 25-row screen, from 0

std::string message_line(const VirtualConsole& console, int count = 50) {
    return screen_text(console, console.screen_size().last_row, 2, count);
}
std::string frame(int count) { return std::string(static_cast<std::size_t>(count), '\xCD'); }
std::string success(std::string_view kind) { return std::string(success_prefix) + std::string(kind); }
std::string question(std::string_view kind) { return "Overwrite existing " + std::string(kind) + " Y or N?"; }

// The messages of the run that begin with `prefix`, cut to `width`.
std::vector<std::string> messages_beginning(const MessageRecorder& recorder, std::string_view prefix,
                                            std::size_t width) {
    std::vector<std::string> found;
    for (const std::string& line : recorder.messages())
        if (line.starts_with(prefix)) found.push_back(line.substr(0, width));
    return found;
}

void expect_initial_records(const std::filesystem::path& drive, DataFile file) {
    EXPECT_EQ(read_records(drive, file), initial_records(file)) << layout_of(file).base_name;
}

void add_record(const std::filesystem::path& drive, DataFile file, const Record& record) {
    const DataFileLayout& layout = layout_of(file);
    keyed::KeyedFile keyed_file({"X:" + std::string(layout.base_name), layout.record_length, layout.key_length},
                                drive_x_environment(drive));
    ASSERT_TRUE(keyed_file.open(keyed::OpenMode::input_output).ok());
    ASSERT_TRUE(keyed_file.write(record).ok());
    ASSERT_TRUE(keyed_file.close().ok());
}

TEST(InstallAll, CreatesTheFourFilesWithThreeBellsAndThreeMessages) {
    TempDirectory drive;
    VirtualConsole screen({24, 79});
    MessageRecorder console(screen);
    screen.push_key(pc_key::enter);
    screen.push_check([&](VirtualConsole& c) {
        EXPECT_EQ(c.beeps(), 3);
        EXPECT_EQ(message_line(c), success("Maps files"));
        EXPECT_EQ(c.cell(last_row, 2).attribute, 0x0F);
        EXPECT_EQ(c.cell(last_row, 51).attribute, 0x0F);
        EXPECT_EQ(c.cell(last_row, 52).attribute, 0x07);  // the frame goes on behind the message
        EXPECT_EQ(screen_text(c, last_row, 52, 27), frame(27));
    });
    screen.push_key(pc_key::escape);

    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_EQ(messages_beginning(console, success_prefix, 50),
              (std::vector<std::string>{success("PCT file  "), success("FCT file  "), success("Maps files")}));
    EXPECT_TRUE(messages_beginning(console, "Overwrite", 37).empty());

    for (const DataFileLayout& layout : data_files) expect_initial_records(drive.path(), layout.file);
    // A few bytes on their own, as the tools will read them.
    const auto pct = read_records(drive.path(), DataFile::pct);
    ASSERT_EQ(pct.size(), 5u);
    EXPECT_EQ(std::string(pct[0].begin(), pct[0].end()), "CERRCICSCERR");
    EXPECT_EQ(std::string(pct[4].begin(), pct[4].end()), "CTRNCICSTRAN");
    const auto fct = read_records(drive.path(), DataFile::fct);
    ASSERT_EQ(fct.size(), 1u);
    EXPECT_EQ(std::string(fct[0].begin(), fct[0].end()), "DEMOFILE0600000110P        ");
    const auto masters = read_records(drive.path(), DataFile::map_master);
    ASSERT_EQ(masters.size(), 3u);
    EXPECT_EQ(std::string(masters[2].begin() + 25, masters[2].begin() + 32), "0U N  Y");
    EXPECT_EQ(std::string(masters[0].begin() + 74, masters[0].begin() + 80), "3270  ");

    // Each data file has its index beside it; nothing else is written.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshot(drive.path())) names.push_back(name);
    for (const char* name : {"KWTSTFCT.DAT", "KWTSTPCT.DAT", "MPMSTR01.DAT", "MPSCRN01.DAT"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(InstallAll, AnAnswerOfNoSkipsOnlyThatKind) {
    TempDirectory drive;
    write_records(drive.path(), DataFile::pct, {record_of(DataFile::pct, "ZZZZMYPROGRM")});
    const auto pct_before = read_records(drive.path(), DataFile::pct);
    VirtualConsole screen({24, 79});
    MessageRecorder console(screen);
    screen.push_key(pc_key::enter);
    screen.push_text("n");
    screen.push_check([](VirtualConsole& c) {
        EXPECT_EQ(c.beeps(), 3);  // the question, then the FCT and maps reports
        EXPECT_EQ(message_line(c), success("Maps files"));
    });
    screen.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_EQ(messages_beginning(console, success_prefix, 50),
              (std::vector<std::string>{success("FCT file  "), success("Maps files")}));
    EXPECT_EQ(read_records(drive.path(), DataFile::pct), pct_before);
    expect_initial_records(drive.path(), DataFile::fct);
    expect_initial_records(drive.path(), DataFile::map_master);
    expect_initial_records(drive.path(), DataFile::map_screen);
}

TEST(InstallAll, AHostDirectoryNamedWithSlashesWorks) {
    TempDirectory drive, other;
    VirtualConsole console({24, 79});
    console.push_key(pc_key::enter);
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, drive.path().string(), other.path()).exit_status, 0);
    EXPECT_EQ(console.beeps(), 3);
    for (const DataFileLayout& layout : data_files)
        EXPECT_TRUE(std::filesystem::exists(drive.path() / std::string(layout.base_name))) << layout.base_name;
    EXPECT_TRUE(std::filesystem::is_empty(other.path()));
}

struct Answer {
    const char* name;
    pc_key::Bytes key;
    bool replaces;
};
void PrintTo(const Answer& c, std::ostream* os) { *os << c.name; }

class OverwriteQuestion : public ::testing::TestWithParam<Answer> {};

TEST_P(OverwriteQuestion, IsAskedForAnExistingFileAndOnlyYesReplacesIt) {
    const Answer& answer = GetParam();
    TempDirectory drive;
    write_records(drive.path(), DataFile::pct, {record_of(DataFile::pct, "ZZZZMYPROGRM")});
    const auto before = snapshot(drive.path());

    VirtualConsole console({24, 79});
    console.push_key(pc_key::down);
    console.push_key(pc_key::enter);
    console.push_check([](VirtualConsole& c) {
        EXPECT_EQ(c.beeps(), 1);
        EXPECT_EQ(message_line(c, 37), question("PCT file  "));
        EXPECT_EQ(c.cell(last_row, 2).attribute, 0x0C);
        EXPECT_EQ(c.cell(last_row, 38).attribute, 0x0C);
        EXPECT_EQ(message_line(c, 50).substr(37), frame(13));  // the rest of the line repaired
        EXPECT_FALSE(c.cursor_visible());
    });
    console.push_key(answer.key);
    console.push_check([&](VirtualConsole& c) {
        if (answer.replaces) {
            EXPECT_EQ(c.beeps(), 2);
            EXPECT_EQ(message_line(c), success("PCT file  "));
        } else {
            EXPECT_EQ(c.beeps(), 1);  // the question's own bell only
            EXPECT_EQ(message_line(c), frame(50));
            EXPECT_EQ(c.cell(last_row, 2).attribute, 0x07);
        }
        EXPECT_EQ(highlighted_row(c), 9);  // still in the menu, on option 2
    });
    console.push_key(pc_key::escape);

    EXPECT_EQ(run_installer(console, "X:", drive.path()).exit_status, 0);
    EXPECT_TRUE(console.script_empty());
    if (answer.replaces) {
        expect_initial_records(drive.path(), DataFile::pct);
    } else {
        EXPECT_EQ(snapshot(drive.path()), before);
    }
    // Option 2 touches no other file.
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "KWTSTFCT.DAT"));
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "MPMSTR01.DAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteQuestion,
    ::testing::Values(Answer{"CapitalN", {'N'}, false}, Answer{"CapitalY", {'Y'}, true}, Answer{"SmallY", {'y'}, true},
                      Answer{"EnterAnswersNo", pc_key::enter, false}, Answer{"EscapeAnswersNo", pc_key::escape, false},
                      Answer{"RightAnswersNo", pc_key::right, false}, Answer{"OtherLetter", {'j'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A pair that is there but does not open (its index gone, its data file
// damaged) still holds the user's records: it is asked about like one that
// opens, and No leaves it as it was.
struct DamagedPair {
    const char* name;
    std::function<void(const std::filesystem::path& data, const std::filesystem::path& index)> damage;
};
void PrintTo(const DamagedPair& c, std::ostream* os) { *os << c.name; }

class DamagedPairQuestion : public ::testing::TestWithParam<DamagedPair> {};

TEST_P(DamagedPairQuestion, IsAskedBeforeThePairIsReplaced) {
    TempDirectory drive;
    write_records(drive.path(), DataFile::pct, {record_of(DataFile::pct, "ZZZZMYPROGRM")});
    GetParam().damage(drive.path() / "KWTSTPCT.DAT", drive.path() / "KWTSTPCT.IDX");
    const auto damaged = snapshot(drive.path());

    for (const char answer : {'N', 'Y'}) {
        VirtualConsole console({24, 79});
        console.push_key(pc_key::down);
        console.push_key(pc_key::enter);
        console.push_check([](VirtualConsole& c) { EXPECT_EQ(message_line(c, 37), question("PCT file  ")); });
        console.push_text(std::string(1, answer));
        console.push_key(pc_key::escape);
        EXPECT_EQ(run_installer(console, "X:", drive.path()).exit_status, 0);
        EXPECT_TRUE(console.script_empty());
        if (answer == 'N') {
            EXPECT_EQ(snapshot(drive.path()), damaged);
        }
    }
    expect_initial_records(drive.path(), DataFile::pct);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPairQuestion,
    ::testing::Values(
        DamagedPair{"IndexDeleted", [](const std::filesystem::path&,
                                       const std::filesystem::path& index) { std::filesystem::remove(index); }},
        DamagedPair{"DataFileCut", [](const std::filesystem::path& data,
                                      const std::filesystem::path&) { std::filesystem::resize_file(data, 10); }},
        DamagedPair{"OnlyTheIndexLeft", [](const std::filesystem::path& data,
                                           const std::filesystem::path&) { std::filesystem::remove(data); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallMaps, OneQuestionReplacesBothFilesWhenOnlyTheMasterExists) {
    TempDirectory drive;
    write_records(drive.path(), DataFile::map_master, {record_of(DataFile::map_master, "MYMAPSTMYMAP  0001")});
    VirtualConsole console({23, 79});  // 24 rows: the message line is row 24
    console.push_key(pc_key::end);
    console.push_key(pc_key::enter);
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(screen_text(c, 23, 2, 37), question("Maps files")); });
    console.push_text("Y");
    console.push_check([](VirtualConsole& c) {
        EXPECT_EQ(c.beeps(), 2);
        EXPECT_EQ(screen_text(c, 23, 2, 50), success("Maps files"));
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    expect_initial_records(drive.path(), DataFile::map_master);
    expect_initial_records(drive.path(), DataFile::map_screen);
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "KWTSTPCT.DAT"));
}

TEST(InstallMaps, TheScreenFileIsCreatedBeforeTheMasterFile) {
    TempDirectory drive;
    // A directory where the map master data file must go: it can be neither opened nor replaced.
    std::filesystem::create_directory(drive.path() / "MPMSTR01.DAT");
    std::ofstream(drive.path() / "MPMSTR01.DAT" / "occupied") << "x";
    VirtualConsole console({24, 79});
    console.push_key(pc_key::end);
    console.push_key(pc_key::enter);
    console.push_key(pc_key::escape);  // never read
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 1);
    EXPECT_EQ(console.beeps(), 1);  // no question (neither file could be opened), the failure's bell
    EXPECT_EQ(message_line(console, 60), std::string(failure_text) + std::string(8, ' '));
    expect_initial_records(drive.path(), DataFile::map_screen);
}

TEST(InstallMenu, ALetterInstallsTheHighlightedOptionAsEnterDoes) {
    TempDirectory drive;
    VirtualConsole console({24, 79});
    console.push_key(pc_key::down);
    console.push_key(pc_key::down);
    console.push_text("q");
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(message_line(c), success("FCT file  ")); });
    console.push_text("7");  // the second time the question comes, and Esc answers no
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(message_line(c, 37), question("FCT file  ")); });
    console.push_key(pc_key::escape);
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_EQ(console.beeps(), 2);
    expect_initial_records(drive.path(), DataFile::fct);
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "KWTSTPCT.DAT"));
}

TEST(InstallMenu, AMessageGoesAtTheNextKeyEvenOneThatOnlyBeeps) {
    TempDirectory drive;
    VirtualConsole console({24, 79});
    std::string bottom_row;
    console.push_check([&](VirtualConsole& c) { bottom_row = c.row_text(last_row); });
    console.push_key(pc_key::down);
    console.push_key(pc_key::enter);
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(message_line(c), success("PCT file  ")); });
    console.push_key(pc_key::function(5));  // no action: a bell
    console.push_check([&](VirtualConsole& c) {
        EXPECT_EQ(c.beeps(), 2);
        EXPECT_EQ(c.row_text(last_row), bottom_row);
        for (int column = 2; column < 52; ++column) EXPECT_EQ(c.cell(last_row, column).attribute, 0x07);
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
}

TEST(InstallRun, ADirectoryThatDoesNotExistEndsTheRunWithTheFailureMessage) {
    TempDirectory drive;
    VirtualConsole console({24, 79});
    console.push_key(pc_key::enter);
    console.push_key(pc_key::escape);  // never read: the run has ended
    const RunResult result = run_installer(console, "X:\\NOSUCH", drive.path());
    EXPECT_EQ(result.exit_status, 1);
    // Below the restored terminal: the file, the operation, the status and the cause.
    EXPECT_EQ(result.report, "INSTALL: cannot create X:\\NOSUCH\\KWTSTPCT.DAT (" +
                                 (drive.path() / "NOSUCH/KWTSTPCT.DAT").string() +
                                 "): open for output gave status 30 (permanent error): the directory " +
                                 (drive.path() / "NOSUCH").string() + " does not exist\n");
    EXPECT_FALSE(console.script_empty());
    EXPECT_EQ(console.beeps(), 1);  // no question: the failure's bell only
    EXPECT_EQ(message_line(console, 60), std::string(failure_text) + std::string(8, ' '));
    EXPECT_EQ(console.cell(last_row, 2).attribute, 0x0F);
    EXPECT_EQ(console.cell(last_row, 61).attribute, 0x0F);
    EXPECT_EQ(console.cursor(), (platform::Position{24, 80}));
    EXPECT_TRUE(std::filesystem::is_empty(drive.path()));
}

// A directory whose first 27 characters name another directory that exists:
// the files go to the directory named whole, never to the shorter one.
TEST(InstallRun, ALongDirectoryIsUsedWholeNeverCut) {
    TempDirectory drive;
    const std::string shorter(24, 'D'), longer(35, 'D');  // "X:\" and 24 characters make 27
    std::filesystem::create_directory(drive.path() / shorter);
    std::filesystem::create_directory(drive.path() / longer);
    VirtualConsole console({24, 79});
    console.push_key(pc_key::enter);
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(message_line(c), success("Maps files")); });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X:\\" + longer, drive.path()).exit_status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(drive.path() / shorter));
    for (DataFile file : {DataFile::map_master, DataFile::map_screen, DataFile::pct, DataFile::fct})
        EXPECT_TRUE(std::filesystem::exists(drive.path() / longer / std::string(layout_of(file).base_name)));

    // The same directory a level deeper that does not exist: a failure, and nothing in the shorter one.
    VirtualConsole failing({24, 79});
    failing.push_key(pc_key::enter);
    EXPECT_EQ(run_installer(failing, "X:\\" + shorter + "\\SUB" + std::string(20, 'S'), drive.path()).exit_status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(drive.path() / shorter));
}

TEST(InstallRun, AFailureWhileTheFctFileIsCreatedKeepsThePctFileAndLeavesTheMapsAlone) {
    TempDirectory drive;
    write_records(drive.path(), DataFile::map_master, {record_of(DataFile::map_master, "KEEPME")});
    write_records(drive.path(), DataFile::map_screen, {record_of(DataFile::map_screen, "KEEPME")});
    // A directory where the FCT data file must go: it can be neither opened nor replaced.
    std::filesystem::create_directory(drive.path() / "KWTSTFCT.DAT");
    std::ofstream(drive.path() / "KWTSTFCT.DAT" / "occupied") << "x";
    auto maps_before = snapshot(drive.path());
    std::erase_if(maps_before, [](const auto& entry) { return !entry.first.starts_with("MP"); });

    VirtualConsole screen({24, 79});
    MessageRecorder console(screen);
    screen.push_key(pc_key::enter);
    screen.push_key(pc_key::escape);  // never read
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 1);
    EXPECT_FALSE(screen.script_empty());
    EXPECT_EQ(screen.beeps(), 2);  // the PCT file's success, then the failure
    EXPECT_EQ(
        messages_beginning(console, "Installation", 60),
        (std::vector<std::string>{success("PCT file  ") + frame(10), std::string(failure_text) + std::string(8, ' ')}));
    EXPECT_TRUE(messages_beginning(console, "Overwrite", 37).empty());
    expect_initial_records(drive.path(), DataFile::pct);

    auto maps_after = snapshot(drive.path());
    std::erase_if(maps_after, [](const auto& entry) { return !entry.first.starts_with("MP"); });
    EXPECT_EQ(maps_after, maps_before);
    EXPECT_EQ(screen.cursor(), (platform::Position{24, 80}));
}

// A failure after the open for output (the file may grow to no more than
// 1024 bytes, so the map screen record cannot be stored) is a failure too:
// it is found at the write or at the close, never reported as success. Run in
// a child process, which alone carries the file-size limit.
TEST(InstallRun, AWriteThatCannotBeStoredEndsTheRunWithTheFailureMessage) {
    TempDirectory drive;
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        VirtualConsole console({24, 79});
        console.push_key(pc_key::end);
        console.push_key(pc_key::enter);
        console.push_key(pc_key::escape);  // never read
        const int status = run_installer(console, "X", drive.path()).exit_status;
        const bool failure_shown = message_line(console, 60) == std::string(failure_text) + std::string(8, ' ');
        _exit(status == 1 && failure_shown && console.beeps() == 1 && !console.script_empty() ? 0 : 10 + status);
    }
    int child_status = 0;
    ASSERT_EQ(waitpid(child, &child_status, 0), child);
    ASSERT_TRUE(WIFEXITED(child_status));
    EXPECT_EQ(WEXITSTATUS(child_status), 0) << "10 + the exit status of a run that did not end in the failure message";
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "MPMSTR01.DAT"));  // the master file is never reached
}

// The same failure over files that hold a user's records: the old pair stays
// whole, the records written before the failure are never committed over it.
TEST(InstallRun, AWriteThatCannotBeStoredLeavesTheOldFilesAsTheyWere) {
    TempDirectory drive;
    {
        VirtualConsole console({24, 79});
        console.push_key(pc_key::end);
        console.push_key(pc_key::enter);
        console.push_key(pc_key::escape);
        ASSERT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    }
    add_record(drive.path(), DataFile::map_screen, record_of(DataFile::map_screen, "USERMAPUSERMAP"));
    const auto before = read_records(drive.path(), DataFile::map_screen);
    ASSERT_EQ(before.size(), 2u);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        VirtualConsole console({24, 79});
        console.push_key(pc_key::end);
        console.push_key(pc_key::enter);
        console.push_text("y");
        console.push_key(pc_key::escape);  // never read
        _exit(run_installer(console, "X", drive.path()).exit_status);
    }
    int child_status = 0;
    ASSERT_EQ(waitpid(child, &child_status, 0), child);
    ASSERT_TRUE(WIFEXITED(child_status));
    EXPECT_EQ(WEXITSTATUS(child_status), 1);
    EXPECT_EQ(read_records(drive.path(), DataFile::map_screen), before);
    expect_initial_records(drive.path(), DataFile::map_master);
}

TEST(InstallRun, TheSameOptionTwiceRecreatesExactlyTheInitialRecords) {
    TempDirectory drive;
    VirtualConsole console({24, 79});
    console.push_key(pc_key::end);
    console.push_key(pc_key::enter);
    console.push_check([&](VirtualConsole&) {
        // A tool extends the files between the two runs of the option.
        add_record(drive.path(), DataFile::map_master, record_of(DataFile::map_master, "USERMAPUSERMAP0001"));
        add_record(drive.path(), DataFile::map_screen, record_of(DataFile::map_screen, "USERMAPUSERMAP"));
        EXPECT_EQ(read_records(drive.path(), DataFile::map_master).size(), 4u);
    });
    console.push_key(pc_key::enter);
    console.push_text("y");
    console.push_check([](VirtualConsole& c) { EXPECT_EQ(message_line(c), success("Maps files")); });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_installer(console, "X", drive.path()).exit_status, 0);
    EXPECT_EQ(console.beeps(), 3);
    expect_initial_records(drive.path(), DataFile::map_master);
    expect_initial_records(drive.path(), DataFile::map_screen);
}

std::vector<std::string> names_in(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Any directory argument gives the success or the failure message, never a
// crash, and nothing is written outside the directory it names.
struct BadArgument {
    const char* name;
    std::string argument;
    const char* subdirectory;  // where the files may appear ("" for the drive itself, null for nowhere)
};
void PrintTo(const BadArgument& c, std::ostream* os) { *os << c.name; }

class BadDirectoryArgument : public ::testing::TestWithParam<BadArgument> {};

TEST_P(BadDirectoryArgument, EndsInSuccessOrFailure) {
    const BadArgument& bad = GetParam();
    TempDirectory drive;
    std::ofstream(drive.path() / "PLAIN") << "not a directory";
    std::filesystem::create_directory(drive.path() / "RO");
    std::filesystem::permissions(drive.path() / "RO",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto before = snapshot(drive.path());
    const auto cwd_before = names_in(std::filesystem::current_path());

    VirtualConsole console({24, 79});
    std::string line;
    console.push_key(pc_key::enter);
    console.push_check([&](VirtualConsole& c) { line = message_line(c, 52); });
    console.push_key(pc_key::escape);
    const RunResult result = run_installer(console, bad.argument, drive.path());
    if (line.empty()) line = message_line(console, 52);  // the run ended before the next key
    const bool succeeded = line == success("Maps files") + frame(2);
    const bool failed = line == failure_text;
    EXPECT_TRUE(succeeded || failed) << line;
    EXPECT_EQ(result.exit_status, failed ? 1 : 0);
    // A failure says which file and why in one line that cannot upset the terminal.
    if (failed) {
        EXPECT_TRUE(result.report.starts_with("INSTALL: cannot create ")) << result.report;
        EXPECT_EQ(result.report.find_first_of("\x1b\x01\x7f"), std::string::npos) << result.report;
        EXPECT_EQ(result.report.find('\n'), result.report.size() - 1) << result.report;
    } else {
        EXPECT_EQ(result.report, "");
    }
    EXPECT_EQ(console.script_empty(), succeeded);

    // What was there is unchanged; what is new lies directly in the named directory.
    const auto after = snapshot(drive.path());
    for (const auto& entry : before)
        EXPECT_NE(std::find(after.begin(), after.end(), entry), after.end()) << entry.first << " changed";
    for (const auto& entry : after) {
        if (std::find(before.begin(), before.end(), entry) != before.end()) continue;
        EXPECT_TRUE(bad.subdirectory && std::filesystem::path(entry.first).parent_path() == bad.subdirectory)
            << entry.first << " written";
    }
    EXPECT_EQ(names_in(std::filesystem::current_path()), cwd_before);
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadDirectoryArgument,
                         ::testing::Values(BadArgument{"LongWord", "X:\\" + std::string(125, 'A'), nullptr},
                                           BadArgument{"LeadingBlanks",
                                                       std::string(100, ' ') + "X" + std::string(27, ' '), ""},
                                           BadArgument{"NotADirectory", "X:\\PLAIN", nullptr},
                                           BadArgument{"ReadOnlyDirectory", "X:\\RO", "RO"},
                                           BadArgument{"ControlBytes", std::string("X:\\\x01\x1b[2J\xff\x7f"), nullptr},
                                           BadArgument{"UnmappedDrive", "Q:\\DATA", nullptr},
                                           BadArgument{"ManyWords", "X: " + std::string(60, 'B') + " C D E F G", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace txdesk::installer::testing
