// The call facility against real shared objects: library files, program
// files, cancel, the search path and the error report.
#include "facilities/call_facility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "call_test_support.h"
#include "facilities/library_abi.h"
#include "platform/virtual_console.h"

namespace txdesk::facilities {
namespace {

namespace fs = std::filesystem;
using call_testing::call_error_of;
using call_testing::scripted;
using call_testing::TemporaryFolder;
using call_testing::test_objects;

// COUNTA's and PROGFILE's answer: the count of calls, then the mark of where it came from.
using Answer = std::array<std::uint8_t, 2>;
Answer answer_of(std::uint8_t count, char mark) { return {count, static_cast<std::uint8_t>(mark)}; }

// An 8-character name field, as a caller keeps the next program's name.
std::array<std::uint8_t, 8> name_field(std::string_view name) {
    std::array<std::uint8_t, 8> field;
    field.fill(' ');
    std::copy(name.begin(), name.end(), field.begin());
    return field;
}

class CallFacilityTest : public ::testing::Test {
protected:
    CallSettings settings_with(std::vector<fs::path> path) { return CallSettings{std::move(path), {}}; }

    platform::VirtualConsole console_;
    CallFacility calls_{console_, settings_with({test_objects})};
};

TEST_F(CallFacilityTest, LibraryMembersWorkOnTheCallersParameters) {
    calls_.call("TESTLIB1.LIB");
    EXPECT_EQ(calls_.open_libraries(), std::vector<std::string>{"TESTLIB1.LIB"});

    Answer answer{};
    calls_.call("COUNTA", {answer});
    EXPECT_EQ(answer, answer_of(1, 'A'));

    // The second member reaches the first through the facility; the first,
    // not cancelled, still has its count.
    auto counta = name_field("COUNTA");
    calls_.call("CALLER", {counta, answer});
    EXPECT_EQ(answer, answer_of(2, 'A'));
    EXPECT_TRUE(calls_.is_loaded("COUNTA"));
    EXPECT_TRUE(calls_.is_loaded("CALLER  "));
}

TEST_F(CallFacilityTest, CancelGivesTheInitialDataAndNoCancelKeepsTheData) {
    calls_.call("TESTLIB1.LIB");
    Answer answer{};
    calls_.call("COUNTA", {answer});
    calls_.call("COUNTA  ", {answer});  // trailing blanks name the same program
    EXPECT_EQ(answer, answer_of(2, 'A'));

    calls_.cancel("COUNTA");
    EXPECT_FALSE(calls_.is_loaded("COUNTA"));
    calls_.call("COUNTA", {answer});
    EXPECT_EQ(answer, answer_of(1, 'A'));

    // A program file behaves the same way.
    calls_.call("PROGFILE", {answer});
    calls_.call("PROGFILE", {answer});
    EXPECT_EQ(answer, answer_of(2, 'P'));
    calls_.cancel("PROGFILE");
    calls_.call("PROGFILE", {answer});
    EXPECT_EQ(answer, answer_of(1, 'P'));
}

TEST_F(CallFacilityTest, CancellingWhatWasNeverLoadedDoesNothing) {
    calls_.cancel("COUNTA");
    calls_.cancel("NEVER");
    calls_.cancel("TESTLIB1.LIB");
    EXPECT_FALSE(calls_.is_loaded("COUNTA"));
    EXPECT_TRUE(calls_.open_libraries().empty());
}

TEST_F(CallFacilityTest, BuiltinProgramsKeepTheirDataUntilCancelled) {
    int constructed = 0;
    calls_.register_builtin("BUILTIN", [&] {
        ++constructed;
        return std::make_unique<call_testing::Scripted>([](Runtime&, std::span<const Parameter>) {}, nullptr);
    });
    calls_.call("BUILTIN");
    calls_.call("BUILTIN");
    EXPECT_EQ(constructed, 1);
    calls_.cancel("BUILTIN");
    calls_.call("BUILTIN");
    EXPECT_EQ(constructed, 2);
}

TEST_F(CallFacilityTest, MissingMembersAndProgramsAre173) {
    // A member is not callable before its library is opened.
    CallError before_open = call_error_of([&] { calls_.call("COUNTA"); });
    EXPECT_EQ(before_open.number, 173);
    EXPECT_EQ(before_open.text, "called program file not found");
    EXPECT_EQ(before_open.program, "COUNTA");

    calls_.call("TESTLIB1.LIB");
    CallError missing = call_error_of([&] { calls_.call("NOMEMBER"); });
    EXPECT_EQ(missing.number, 173);
    EXPECT_EQ(missing.program, "NOMEMBER");
    EXPECT_NE(missing.detail.find(test_objects.string()), std::string::npos) << missing.detail;
}

// Files that are there but are not what the call needs. The junk files are
// plain text under names the facility would open.
TEST_F(CallFacilityTest, FilesThatCannotServeGiveTheirOwnErrors) {
    TemporaryFolder junk;
    std::ofstream(junk.path() / "JUNK.LIB") << "not a shared object\n";
    std::ofstream(junk.path() / "JUNK.so") << "not a shared object either\n";
    CallFacility calls(console_, settings_with({junk.path(), test_objects}));

    struct Case {
        std::string_view name;
        int number;
        std::string detail;  // a part of the detail
    };
    // The wrong-version objects are built for the version after this one.
    const std::string other_version = "interface version " + std::to_string(library_abi_version + 1);
    const Case cases[] = {
        {"NOSUCH.LIB", call_error::library_not_found, "searched"},
        {"JUNK.LIB", call_error::library_not_loadable, "JUNK.LIB"},
        {"JUNK", 198, "JUNK.so"},
        {"NODIR", 198, "exports no txdesk_library_directory"},
        {"MISNAMED", 198, "does not hold the one program MISNAMED"},
        {"WRONGABI.LIB", call_error::wrong_interface_version, other_version},
        {"OLDPROG", call_error::wrong_interface_version, other_version},
    };
    for (const Case& c : cases) {
        CallError error = call_error_of([&] { calls.call(c.name); });
        EXPECT_EQ(error.number, c.number) << c.name;
        EXPECT_EQ(error.text, call_error_text(c.number)) << c.name;
        EXPECT_EQ(error.program, c.name);
        EXPECT_NE(error.detail.find(c.detail), std::string::npos) << c.name << ": " << error.detail;
        EXPECT_FALSE(calls.is_loaded(c.name)) << c.name;
    }
    EXPECT_TRUE(calls.open_libraries().empty());
}

TEST_F(CallFacilityTest, NamesAreValidatedBeforeAnyFileIsLookedFor) {
    const std::string_view invalid[] = {
        "",
        "        ",
        "counta",
        "COUNTa",
        "TOOLONGNM",
        " COUNTA",
        "COUN TA",
        "COUNT-A",
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
        "TESTLIB1.lib",
        ".LIB",
        "TOOLONGNM.LIB",
        "PROGFILE.so",
        "../TESTLIB1.LIB",
        "TESTLIB1.LIB.LIB",
        std::string_view("COUNTA\0", 7),
    };
    for (std::string_view name : invalid) {
        CallError call = call_error_of([&] { calls_.call(name); });
        EXPECT_EQ(call.number, call_error::invalid_name) << ::testing::PrintToString(std::string(name));
        EXPECT_EQ(call.program, name);
        CallError cancel = call_error_of([&] { calls_.cancel(name); });
        EXPECT_EQ(cancel.number, call_error::invalid_name) << ::testing::PrintToString(std::string(name));
    }
    EXPECT_TRUE(calls_.open_libraries().empty());

    // Digits anywhere and the full eight characters are fine.
    calls_.register_builtin("12345678", scripted([](Runtime&, std::span<const Parameter>) {}));
    calls_.call("12345678");
    EXPECT_EQ(call_error_of([&] { calls_.register_builtin("bad", nullptr); }).number, call_error::invalid_name);
}

TEST_F(CallFacilityTest, ACallOfARunningProgramIsAnError) {
    // Through a library member back to the main program.
    calls_.call("TESTLIB1.LIB");
    CallError back_to_main = call_error_of([&] {
        calls_.run_main("TESTMAIN", scripted([](Runtime& runtime, std::span<const Parameter>) {
                            auto main_name = name_field("TESTMAIN");
                            runtime.call("CALLER", {main_name});
                        }));
    });
    EXPECT_EQ(back_to_main.number, call_error::recursive_call);
    EXPECT_EQ(back_to_main.program, "TESTMAIN");
    EXPECT_EQ(back_to_main.caller, "CALLER");
    EXPECT_TRUE(std::string_view(back_to_main.where.file_name()).ends_with("test_library.cpp"))
        << back_to_main.where.file_name();
    EXPECT_FALSE(calls_.is_loaded("TESTMAIN"));

    // A program calling itself.
    calls_.register_builtin("SELF",
                            scripted([](Runtime& runtime, std::span<const Parameter>) { runtime.call("SELF"); }));
    CallError self = call_error_of([&] { calls_.call("SELF"); });
    EXPECT_EQ(self.number, call_error::recursive_call);
    EXPECT_EQ(self.caller, "SELF");

    // The failed call left nothing marked running: SELF can be cancelled now.
    calls_.cancel("SELF");
    EXPECT_FALSE(calls_.is_loaded("SELF"));
}

TEST_F(CallFacilityTest, CancellingARunningProgramIsAnError) {
    calls_.register_builtin("INNER",
                            scripted([](Runtime& runtime, std::span<const Parameter>) { runtime.cancel("TESTMAIN"); }));
    CallError from_inner = call_error_of([&] {
        calls_.run_main("TESTMAIN",
                        scripted([](Runtime& runtime, std::span<const Parameter>) { runtime.call("INNER"); }));
    });
    EXPECT_EQ(from_inner.number, call_error::cancel_of_running_program);
    EXPECT_EQ(from_inner.program, "TESTMAIN");
    EXPECT_EQ(from_inner.caller, "INNER");

    CallError itself = call_error_of([&] {
        calls_.run_main("TESTMAIN",
                        scripted([](Runtime& runtime, std::span<const Parameter>) { runtime.cancel("TESTMAIN"); }));
    });
    EXPECT_EQ(itself.number, call_error::cancel_of_running_program);
    EXPECT_EQ(itself.caller, "TESTMAIN");
}

TEST_F(CallFacilityTest, CallingAnOpenLibraryOnlyMovesItToTheFront) {
    TemporaryFolder folder;
    fs::copy_file(test_objects / "TESTLIB1.LIB", folder.path() / "TESTLIB1.LIB");
    fs::copy_file(test_objects / "TESTLIB2.LIB", folder.path() / "TESTLIB2.LIB");
    CallFacility calls(console_, settings_with({folder.path()}));

    calls.call("TESTLIB1.LIB");
    calls.call("TESTLIB2.LIB");
    EXPECT_EQ(calls.open_libraries(), (std::vector<std::string>{"TESTLIB2.LIB", "TESTLIB1.LIB"}));
    Answer answer{};
    calls.call("COUNTA", {answer});
    EXPECT_EQ(answer, answer_of(1, 'B'));  // the last library called is searched first

    // With its file gone, the open library can still be called: nothing is opened anew.
    fs::remove(folder.path() / "TESTLIB1.LIB");
    calls.call("TESTLIB1.LIB");
    EXPECT_EQ(calls.open_libraries(), (std::vector<std::string>{"TESTLIB1.LIB", "TESTLIB2.LIB"}));

    // The loaded program is found before any library...
    calls.call("COUNTA", {answer});
    EXPECT_EQ(answer, answer_of(2, 'B'));
    // ...and after a cancel the front library gives it.
    calls.cancel("COUNTA");
    calls.call("COUNTA", {answer});
    EXPECT_EQ(answer, answer_of(1, 'A'));
}

TEST(SearchPath, ComesFromTxdeskPathThenTheExecutablesDirectory) {
    struct Case {
        const char* txdesk_path;
        std::vector<fs::path> expected;
    };
    const Case cases[] = {
        {nullptr, {"/opt/bin"}},
        {"", {"/opt/bin"}},
        {"/a:/b", {"/a", "/b", "/opt/bin"}},
        {"/a::/b:", {"/a", "/b", "/opt/bin"}},  // empty entries are not the current directory
        {":", {"/opt/bin"}},
        {".:/a", {".", "/a", "/opt/bin"}},
        {"lib", {"lib", "/opt/bin"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search_path_from(c.txdesk_path, "/opt/bin"), c.expected)
            << (c.txdesk_path ? c.txdesk_path : "(unset)");
    }
    EXPECT_EQ(search_path_from("/a", ""), std::vector<fs::path>{"/a"});
}

class SearchOrderTest : public CallFacilityTest {
protected:
    SearchOrderTest() {
        fs::create_directories(first_.path() / "a");
        fs::create_directories(first_.path() / "b");
        fs::copy_file(test_objects / "TESTLIB1.LIB", first_.path() / "a" / "ORDER.LIB");
        fs::copy_file(test_objects / "TESTLIB2.LIB", first_.path() / "b" / "ORDER.LIB");
    }
    // COUNTA's mark after opening ORDER.LIB along a path.
    char mark_along(const std::string& txdesk_path, const fs::path& executable_dir) {
        CallFacility calls(console_, settings_with(search_path_from(txdesk_path.c_str(), executable_dir)));
        calls.call("ORDER.LIB");
        Answer answer{};
        calls.call("COUNTA", {answer});
        return static_cast<char>(answer[1]);
    }
    fs::path dir(const char* name) const { return first_.path() / name; }

    TemporaryFolder first_;
};

TEST_F(SearchOrderTest, TheFirstDirectoryHoldingTheFileWins) {
    EXPECT_EQ(mark_along(dir("a").string() + ":" + dir("b").string(), ""), 'A');
    EXPECT_EQ(mark_along(dir("b").string() + ":" + dir("a").string(), ""), 'B');
    // The executable's directory comes after every TXDESK_PATH entry.
    EXPECT_EQ(mark_along(dir("b").string(), dir("a")), 'B');
    EXPECT_EQ(mark_along("/nonexistent", dir("a")), 'A');
}

TEST_F(SearchOrderTest, TheCurrentDirectoryOnlyWhenThePathNamesIt) {
    struct WorkingDirectory {
        fs::path saved = fs::current_path();
        explicit WorkingDirectory(const fs::path& to) { fs::current_path(to); }
        ~WorkingDirectory() { fs::current_path(saved); }
    } in_a(dir("a"));

    for (const char* path : {"/nonexistent", "/nonexistent::", ""}) {
        CallFacility calls(console_, settings_with(search_path_from(path, "/nonexistent")));
        EXPECT_EQ(call_error_of([&] { calls.call("ORDER.LIB"); }).number, call_error::library_not_found) << path;
    }
    EXPECT_EQ(mark_along("/nonexistent:.", dir("b")), 'A');
}

TEST_F(CallFacilityTest, TheReportIsOneLineNamingCallerPlaceNumberAndText) {
    int line = 0;
    CallError error = call_error_of([&] {
        calls_.run_main("TESTMAIN", scripted([&](Runtime& runtime, std::span<const Parameter>) {
                            line = __LINE__ + 1;
                            runtime.call("NOPROG");
                        }));
    });
    EXPECT_EQ(error.caller, "TESTMAIN");
    EXPECT_EQ(format_report(error),
              "TX-DESK: error 173 (called program file not found): NOPROG, from TESTMAIN at "
              "tests/facilities/call/call_facility_test.cpp:" +
                  std::to_string(line) + ": searched " + test_objects.string());

    // Bytes of a bad name reach the report only as \xNN.
    CallError bad = call_error_of([&] { calls_.call("A\x1B[2J\n\x9B"); });
    std::string report = format_report(bad);
    EXPECT_NE(report.find("A\\x1B[2J\\x0A\\x9B, from (no program) at "), std::string::npos) << report;
    EXPECT_TRUE(std::all_of(report.begin(), report.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << report;
}

TEST(CallErrorTable, EveryNumberHasItsTextAndIsListedInTheDocs) {
    const int numbers[] = {call_error::program_not_found,         call_error::program_not_loadable,
                           call_error::library_not_found,         call_error::library_not_loadable,
                           call_error::wrong_interface_version,   call_error::recursive_call,
                           call_error::cancel_of_running_program, call_error::invalid_name};
    EXPECT_EQ(call_error_text(173), "called program file not found");
    EXPECT_EQ(call_error_text(198), "failure to load program");
    EXPECT_EQ(call_error_text(0), "");

    std::ifstream file(TXDESK_CALL_DOCS);
    ASSERT_TRUE(file) << TXDESK_CALL_DOCS;
    std::stringstream docs;
    docs << file.rdbuf();
    for (int number : numbers) {
        std::string row = "| " + std::to_string(number) + " | " + std::string(call_error_text(number)) + " |";
        EXPECT_FALSE(call_error_text(number).empty()) << number;
        EXPECT_NE(docs.str().find(row), std::string::npos) << "docs/call-facility.md lacks the row " << row;
    }
}

TEST_F(CallFacilityTest, StopRunEndsTheRunFromAnyProgram) {
    calls_.register_builtin("STOPPER",
                            scripted([](Runtime& runtime, std::span<const Parameter>) { runtime.stop_run(); }));
    bool after_call = false;
    EXPECT_THROW(calls_.run_main("TESTMAIN", scripted([&](Runtime& runtime, std::span<const Parameter>) {
                                     runtime.call("STOPPER");
                                     after_call = true;
                                 })),
                 StopRun);
    EXPECT_FALSE(after_call);
    EXPECT_FALSE(calls_.is_loaded("TESTMAIN"));
}

TEST_F(CallFacilityTest, GivesTheConsoleAndTheCommandLine) {
    CallFacility calls(console_, CallSettings{{}, "   -x  y" + std::string(200, 'z')});
    EXPECT_EQ(&calls.console(), &console_);
    EXPECT_EQ(calls.command_line().size(), 128u);
    EXPECT_TRUE(calls.command_line().starts_with("-x  yzz"));
    CallFacility blank(console_, CallSettings{{}, "     "});
    EXPECT_EQ(blank.command_line(), "");
}

}  // namespace
}  // namespace txdesk::facilities
