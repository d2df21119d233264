// run_program on the virtual console: statuses, the report after every
// program is gone, the built-ins and the command line.
#include "facilities/program_main.h"

#include <gtest/gtest.h>

#include <sstream>

#include "call_test_support.h"
#include "platform/virtual_console.h"

namespace txdesk::facilities {
namespace {

using call_testing::Body;
using call_testing::scripted;
using call_testing::test_objects;

class ProgramMainTest : public ::testing::Test {
protected:
    int run(Body body, const BuiltinRegistration& builtins = {}, std::string command_line = {}) {
        return run_program(console_, CallSettings{{test_objects}, std::move(command_line)}, "TESTMAIN",
                           scripted(std::move(body), [this] { report_ << "TESTMAIN destroyed\n"; }), builtins, report_);
    }

    platform::VirtualConsole console_;
    std::ostringstream report_;
};

TEST_F(ProgramMainTest, ACallFailureGivesStatusOneAndTheReportAfterTheProgramsAreGone) {
    int line = 0;
    int status = run([&](Runtime& runtime, std::span<const Parameter>) {
        runtime.call("TESTLIB1.LIB");
        line = __LINE__ + 1;
        runtime.call("NOMEMBER");
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(report_.str(),
              "TESTMAIN destroyed\n"
              "TX-DESK: error 173 (called program file not found): NOMEMBER, from TESTMAIN at "
              "tests/facilities/call/program_main_test.cpp:" +
                  std::to_string(line) + ": searched " + test_objects.string() + "\n");
}

TEST_F(ProgramMainTest, StopRunAndANormalEndGiveStatusZero) {
    EXPECT_EQ(run([](Runtime& runtime, std::span<const Parameter>) { runtime.stop_run(); }), 0);
    EXPECT_EQ(run([](Runtime&, std::span<const Parameter>) {}), 0);
    EXPECT_EQ(report_.str(), "TESTMAIN destroyed\nTESTMAIN destroyed\n");
}

TEST_F(ProgramMainTest, AProgramLeavesAnExitStatusAndALineForAfterTheRun) {
    // The last setting counts, also through stop run; the line comes after
    // every program is gone, kept to one line without control bytes.
    EXPECT_EQ(run([](Runtime& runtime, std::span<const Parameter>) {
                  runtime.set_exit(3, "first");
                  runtime.set_exit(1, "INSTALL: C:\\CICS\x1b[2J\nnext");
                  runtime.stop_run();
              }),
              1);
    EXPECT_EQ(report_.str(), "TESTMAIN destroyed\nINSTALL: C:\\CICS\\x1B[2J\\x0Anext\n");

    // A status without a line writes nothing.
    report_.str("");
    EXPECT_EQ(run([](Runtime& runtime, std::span<const Parameter>) { runtime.set_exit(2, ""); }), 2);
    EXPECT_EQ(report_.str(), "TESTMAIN destroyed\n");

    // A call failure afterwards gives its own report and status 1 instead.
    report_.str("");
    EXPECT_EQ(run([](Runtime& runtime, std::span<const Parameter>) {
                  runtime.set_exit(5, "not shown");
                  runtime.call("NOSUCH");
              }),
              1);
    EXPECT_EQ(report_.str().find("not shown"), std::string::npos) << report_.str();
    EXPECT_NE(report_.str().find("error 173"), std::string::npos) << report_.str();
}

TEST_F(ProgramMainTest, RegistersTheBuiltinsAndGivesTheCommandLine) {
    int kwscreen_calls = 0;
    std::string seen_command_line;
    int status = run(
        [&](Runtime& runtime, std::span<const Parameter>) {
            seen_command_line = runtime.command_line();
            runtime.call("KWSCREEN");
            runtime.call("KWSCREEN");
            EXPECT_EQ(&runtime.console(), &console_);
        },
        [&](CallFacility& calls) {
            calls.register_builtin("KWSCREEN",
                                   scripted([&](Runtime&, std::span<const Parameter>) { ++kwscreen_calls; }));
        },
        "  A:\\TXDESK");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kwscreen_calls, 2);
    EXPECT_EQ(seen_command_line, "A:\\TXDESK");
}

TEST_F(ProgramMainTest, AFailureWhileRegisteringIsReportedToo) {
    bool ran = false;
    int status = run([&](Runtime&, std::span<const Parameter>) { ran = true; },
                     [](CallFacility& calls) { calls.register_builtin("kwscreen", nullptr); });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(ran);
    EXPECT_NE(report_.str().find("error 906 (invalid program or library name): kwscreen"), std::string::npos)
        << report_.str();
}

TEST(CommandLine, IsTheArgumentsJoinedByBlanksAndCutTo128) {
    std::string long_word(150, 'x');
    char program[] = "TXDESK", a[] = "A:", b[] = "two words";
    char* none[] = {program};
    char* two[] = {program, a, b};
    char* long_one[] = {program, a, long_word.data()};
    EXPECT_EQ(command_line_from(1, none), "");
    EXPECT_EQ(command_line_from(3, two), "A: two words");
    EXPECT_EQ(command_line_from(3, long_one), "A: " + std::string(125, 'x'));
}

TEST(ExecutableDirectory, IsWhereTheRunningProgramLies) {
    std::filesystem::path directory = executable_directory(nullptr);
    EXPECT_TRUE(std::filesystem::exists(directory / "call_facility_test")) << directory;
}

}  // namespace
}  // namespace txdesk::facilities
