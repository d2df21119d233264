// The line INSTALL leaves for standard error when a create fails: the file,
// the host path it stands for, the operation, the status with its meaning,
// and the cause the host shows.
#include "install_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "installer_harness.h"

namespace txdesk::installer::testing {
namespace {

namespace keyed = facilities::keyed;
namespace fs = std::filesystem;

// The returned lookup owns its copy of the map, so it stays valid after the argument is gone. A
// name that is not in the map gives nullopt, not an empty string, which is how a drive counts as
// unmapped.
keyed::Environment environment_of(std::map<std::string, std::string> variables) {
    return [variables](std::string_view name) -> std::optional<std::string> {
        // The map's default ordering compares only std::string keys, so the string_view has to be
        // turned into a string before the search.
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

// Nothing is created through INSTALL here: each status is handed in, and only the cause is worked
// out from the directories set up below. The whole line is compared, so a change of wording or
// punctuation fails the test.
TEST(InstallFailureLine, NamesTheFileTheOperationTheStatusAndTheCause) {
    TempDirectory drive;
    // A plain file where a path needs a directory, for the X:\PLAIN row. The stream is a
    // temporary, so the file is closed before the rows run.
    std::ofstream(drive.path() / "PLAIN") << "not a directory";
    fs::create_directory(drive.path() / "KWTSTPCT.DAT");
    // Only the index name is taken by a directory. The row asks for FCTX.DAT, yet its cause must
    // name FCTX.IDX, so both files of a pair have to be looked at.
    fs::create_directory(drive.path() / "FCTX.IDX");
    const std::string x = drive.path().string();
    // X is absolute, R and T are relative, and Q is left out on purpose so that its rows get the
    // "not mapped" cause.
    const keyed::Environment mapped =
        environment_of({{"TXDESK_DRIVE_X", x}, {"TXDESK_DRIVE_R", "relative/dir"}, {"TXDESK_DRIVE_T", "~/cics"}});
    // The relative rows quote the directory the test is started from, so it is read at run time.
    // They also rely on NOSUCH, relative/dir/CICS and ~/cics not existing there.
    const std::string here = fs::current_path().string();

    struct Case {
        std::string dos_name;
        std::string operation;
        keyed::FileStatus status;
        // The expected text has no line end.
        std::string line;
    };
    // Status and cause are independent: status 61 still reports the missing directory NOSUCH,
    // while status 24 on an existing drive gets no cause. The host path in parentheses appears
    // only when it is known and differs from the name given: X:\NOSUCH\KWTSTFCT.DAT shows it, but
    // an unmapped Q: or a name already in host form does not. A small q: is echoed as typed,
    // though the variable is TXDESK_DRIVE_Q. Names of 300 letters pass the usual 255-byte limit,
    // so the lookup itself fails. Status 99 has no meaning to show.
    const Case cases[] = {
        {"X:\\NOSUCH\\KWTSTFCT.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create X:\\NOSUCH\\KWTSTFCT.DAT (" + x +
             "/NOSUCH/KWTSTFCT.DAT): open for output gave status 30 (permanent error): the directory " + x +
             "/NOSUCH does not exist"},
        {"Q:KWTSTFCT.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create Q:KWTSTFCT.DAT: open for output gave status 30 (permanent error): drive Q: is not "
         "mapped; set TXDESK_DRIVE_Q to the directory that stands for it"},
        {"q:\\CICS\\KWTSTFCT.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create q:\\CICS\\KWTSTFCT.DAT: open for output gave status 30 (permanent error): drive q: "
         "is not mapped; set TXDESK_DRIVE_Q to the directory that stands for it"},
        {"R:\\CICS\\KWTSTFCT.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create R:\\CICS\\KWTSTFCT.DAT (relative/dir/CICS/KWTSTFCT.DAT): open for output gave status "
         "30 (permanent error): the directory relative/dir/CICS does not exist (TXDESK_DRIVE_R is a relative path, "
         "taken from the current directory " +
             here + ")"},
        {"X:\\PLAIN\\KWTSTFCT.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create X:\\PLAIN\\KWTSTFCT.DAT (" + x +
             "/PLAIN/KWTSTFCT.DAT): open for output gave status 30 (permanent error): " + x +
             "/PLAIN is not a directory"},
        {"X:KWTSTPCT.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create X:KWTSTPCT.DAT (" + x +
             "/KWTSTPCT.DAT): open for output gave status 30 (permanent "
             "error): " +
             x + "/KWTSTPCT.DAT is a directory"},
        {"X:FCTX.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create X:FCTX.DAT (" + x +
             "/FCTX.DAT): open for output gave status 30 (permanent error): " + x + "/FCTX.IDX is a directory"},
        {"X:\\" + std::string(300, 'L') + "\\" + std::string(300, 'L') + "\\FCT.DAT", "open for output",
         keyed::status::permanent_error,
         "INSTALL: cannot create X:\\" + std::string(300, 'L') + "\\" + std::string(300, 'L') + "\\FCT.DAT (" + x +
             "/" + std::string(300, 'L') + "/" + std::string(300, 'L') +
             "/FCT.DAT): open for output gave status 30 (permanent error): the directory " + x + "/" +
             std::string(300, 'L') + "/" + std::string(300, 'L') + " cannot be looked at: File name too long"},
        // Nothing plainly wrong on the host: the status says it all.
        {"X:MPSCRN01.DAT", "write of record 1 of 1", keyed::status::boundary_violation,
         "INSTALL: cannot create X:MPSCRN01.DAT (" + x +
             "/MPSCRN01.DAT): write of record 1 of 1 gave status 24 (no "
             "room for the record: the disk is full or a file-size limit)"},
        {x + "/KWTSTFCT.DAT", "close", keyed::status::no_room,
         "INSTALL: cannot create " + x + "/KWTSTFCT.DAT: close gave status 34 (no room on the disk)"},
        {"NOSUCH\\KWTSTFCT.DAT", "open for output", keyed::status::locked,
         "INSTALL: cannot create NOSUCH\\KWTSTFCT.DAT (NOSUCH/KWTSTFCT.DAT): open for output gave status 61 (another "
         "program has the file open): the directory NOSUCH does not exist (relative to the current directory " +
             here + ")"},
        {"T:KWTSTFCT.DAT", "open for output", keyed::status::permanent_error,
         "INSTALL: cannot create T:KWTSTFCT.DAT (~/cics/KWTSTFCT.DAT): open for output gave status 30 (permanent "
         "error): the directory ~/cics does not exist (TXDESK_DRIVE_T is a relative path, taken from the current "
         "directory " +
             here + "); ~ is not expanded here: write the home directory out"},
        {"X:KWTSTFCT.DAT", "open for output", keyed::FileStatus('9', '9'),
         "INSTALL: cannot create X:KWTSTFCT.DAT (" + x + "/KWTSTFCT.DAT): open for output gave status 99"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the file name printed with it
    // tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(install_failure_line(c.dos_name, c.operation, c.status, mapped), c.line) << c.dos_name;
}

}  // namespace
}  // namespace txdesk::installer::testing
