// The programs of VORODUVA.LIB (CICSCNFG, KWHELP and the stand-in tools),
// loaded from the built library file and run under TXDESK on the virtual
// console. HOME and XDG_CONFIG_HOME point into a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "screen_fixture.h"
#include "temp_directory.h"
#include "txdesk_harness.h"

namespace txdesk::testing {
namespace {

using frontend::ToolArea;
namespace pc_key = platform::pc_key;
namespace function = screen::function;

const std::vector<std::string> all_members = {"CICSCNFG", "KWHELP",   "INVOKSPF", "CCHECKER", "INVOKANM",
                                              "CCOMPILE", "INVOKRUN", "CICSMAPS", "CDSMAINT"};

std::string row(const platform::VirtualConsole& console, int row_1based) { return console.row_text(row_1based - 1); }

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = std::make_unique<TempDirectory>("txdesk-tools");
        scratch_ = directory_->path();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name)) saved_[name] = value;
        setenv("HOME", (scratch_ / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            if (saved_.count(name))
                setenv(name, saved_[name].c_str(), 1);
            else
                unsetenv(name);
        }
        directory_.reset();
    }

    std::filesystem::path config_file() const { return scratch_ / "config" / "txdesk" / "config"; }
    void write_config(const std::string& text) {
        std::filesystem::create_directories(config_file().parent_path());
        std::ofstream(config_file(), std::ios::binary) << text;
    }
    // A run with every member from the library except those named.
    static void real_except(TxdeskRun& run, const std::vector<std::string>& test_programs) {
        for (const auto& name : all_members)
            if (std::find(test_programs.begin(), test_programs.end(), name) == test_programs.end())
                run.real_members.push_back(name);
    }

    std::unique_ptr<TempDirectory> directory_;
    std::filesystem::path scratch_;
    std::map<std::string, std::string> saved_;
};

void end_with_escape_y(platform::VirtualConsole& console) {
    console.push_key(pc_key::escape);
    console.push_text("y");
}

std::vector<std::uint8_t> terminal_type_of(const ProgramCall& call) {
    return {call.parameters[0].begin() + 216, call.parameters[0].begin() + 246};
}
std::vector<std::uint8_t> command_of(const ProgramCall& call, int index) {
    const auto start = call.parameters[0].begin() + 6 + index * 30;
    return {start, start + 30};
}

TEST_F(Tools, StartUpWithoutAFileGivesTheDefaultsSilently) {
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.console.push_check([](platform::VirtualConsole& console) { EXPECT_SCREEN(console, "menu_25.txt"); });
    run.console.push_key(pc_key::function(2));
    end_with_escape_y(run.console);
    run.run();
    const auto calls = run.calls_of("INVOKSPF");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(terminal_type_of(calls[0]), padded("IBM PC", 30));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(command_of(calls[0], i), padded("", 30)) << i;
    EXPECT_FALSE(std::filesystem::exists(config_file()));  // loading writes nothing
    EXPECT_EQ(run.calls_with_function(function::initialise)[0].key_code_before, "00");
}

TEST_F(Tools, StartUpLoadsTheSavedRecordAndTheTerminalTypeTurnsFixedCursorOn) {
    write_config("TX-DESK configuration 1\nTerminalType=3270 PC/XT/AT W/LOWERCASE\n# a comment\n\nCCOMPILE=true\n");
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.console.push_key(pc_key::function(2));
    end_with_escape_y(run.console);
    run.run();
    const auto calls = run.calls_of("INVOKSPF");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(terminal_type_of(calls[0]), padded("3270 PC/XT/AT W/LOWERCASE", 30));
    EXPECT_EQ(command_of(calls[0], 3), padded("true", 30));
    EXPECT_EQ(run.calls_with_function(function::initialise)[0].key_code_before, "01");
}

struct LoadCase {
    std::string text;
    std::string compile;   // CCOMPILE's field as the record carries it
    std::string terminal;  // TerminalType's field
    std::string message;   // the first menu's last row, columns 3-42
};

// What can be read is read; a line that cannot is skipped and named.
TEST_F(Tools, TheFileIsReadLineByLineAndSkippedLinesAreNamed) {
    const std::string header = "TX-DESK configuration 1\n";
    const std::string frame(40, '\xCD');
    const LoadCase cases[] = {
        {"FOO=bar\nCCOMPILE=cobc -x hello.cbl\n", "cobc -x hello.cbl", "IBM PC", "Configuration line 1 skipped"},
        {header + "CCOMPILE=true\r\nTerminalType=3270 PC/XT/AT\r\n", "true", "3270 PC/XT/AT", frame},
        {"  ccompile = cobc -x  \n\tterminaltype=IBM AT\n", "cobc -x", "IBM AT", frame},
        {"", "", "IBM PC", frame},
        {header + "CCOMPILE=" + std::string(255, 'x') + "\n", std::string(30, 'x'), "IBM PC", frame},
        {header + "CCOMPILE=" + std::string(256, 'x') + "\nCCOMPILE true\nINVOKSPF=vi\nTerminalType=A\x1B[2J\n", "",
         "IBM PC", "Config lines 2, 3 and 1 more skipped"},
        {std::string("\0\0\0\xFF", 4), "", "IBM PC", "Configuration line 1 skipped"},
        // Thirty bytes 0xFF would be the end request in the record: never a value.
        {header + "INVOKSPF=" + std::string(30, '\xFF') + "\n", "", "IBM PC", "Configuration line 2 skipped"},
    };
    for (const auto& c : cases) {
        write_config(c.text);
        TxdeskRun run(platform::ScreenSize{23, 79});
        real_except(run, {"INVOKSPF"});
        run.console.push_check([&](platform::VirtualConsole& console) {
            EXPECT_EQ(row(console, 24).substr(2, 40), (c.message + std::string(40, ' ')).substr(0, 40)) << c.text;
        });
        run.console.push_key(pc_key::function(2));
        end_with_escape_y(run.console);
        run.run();
        const auto calls = run.calls_of("INVOKSPF");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(terminal_type_of(calls[0]), padded(c.terminal, 30)) << c.text;
        EXPECT_EQ(command_of(calls[0], 3), padded(c.compile, 30)) << c.text;
    }
}

TEST_F(Tools, AFileThatCannotBeReadGivesTheDefaultsAndSaysWhy) {
    std::filesystem::create_directories(config_file());  // a folder where the file should be
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 26), "Configuration unreadable: ");
        EXPECT_EQ(console.cell(24, 2).attribute, 0x0C);
    });
    run.console.push_key(pc_key::function(2));
    end_with_escape_y(run.console);
    run.run();
    ASSERT_EQ(run.calls_of("INVOKSPF").size(), 1u);
    EXPECT_EQ(terminal_type_of(run.calls_of("INVOKSPF")[0]), padded("IBM PC", 30));
}

struct CommandCase {
    const char* command;
    const char* message;
};

TEST_F(Tools, AConfiguredCommandRunsWithTheTerminalHandedOverAndItsResultIsTheMessage) {
    const CommandCase cases[] = {
        {"true", "Animate ended with return code 0"},
        {"false", "Animate ended with return code 1"},
        {"sh -c exit  7", "Animate ended with return code 0"},  // words, no shell: "exit" alone
        {"TRUE", "Animate ended with return code 0"},           // capitals, as the form types them
        {"/no/such/program", "Animate could not start: not found"},
        {"@plain", "Animate could not start: no permission"},  // a file without execute permission
        // An executable file that is no program is refused, not handed to a shell.
        {"@script", "Animate could not start: not a program"},
    };
    char plain_name[] = "/tmp/txpXXXXXX";  // short enough for a 30-character command field
    const int plain_fd = mkstemp(plain_name);
    ASSERT_GE(plain_fd, 0);
    close(plain_fd);
    const std::string plain = plain_name;
    const std::string script = plain + "s", script_ran = plain + "r";
    std::ofstream(script) << "touch " << script_ran << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    for (const auto& c : cases) {
        const std::string name = c.command;
        const std::string command = name == "@plain" ? plain : name == "@script" ? script : name;
        write_config("TX-DESK configuration 1\nINVOKANM=" + command + "\n");
        TxdeskRun run;
        real_except(run, {});
        run.console.push_key(pc_key::function(4));
        run.console.push_check([&](platform::VirtualConsole& console) {
            const auto message = padded(c.message, 40);
            EXPECT_EQ(row(console, 25).substr(2, 40), std::string(message.begin(), message.end())) << c.command;
            EXPECT_EQ(console.suspends(), 1) << c.command;
        });
        end_with_escape_y(run.console);
        run.run();
    }
    EXPECT_FALSE(std::filesystem::exists(script_ran));
    for (const auto& path : {plain, script, script_ran}) std::filesystem::remove(path);
}

TEST_F(Tools, WithoutACommandTheToolSaysSoWaitsForAKeyAndReturnsAMessage) {
    TxdeskRun run;
    real_except(run, {});
    run.console.push_key(pc_key::function(4));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_SCREEN(console, "invokanm_no_command_25.txt");
        EXPECT_EQ(row(console, 5).substr(4, 16), "Animate Facility");
        EXPECT_EQ(row(console, 10).substr(4, 36), "No command is defined for this tool.");
    });
    run.console.push_key(pc_key::function(7));  // any key returns
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 33), "Animate: no command defined (F10)");
        EXPECT_EQ(console.suspends(), 0);
    });
    end_with_escape_y(run.console);
    run.run();
}

TEST_F(Tools, InvokanmDrawsInsideTheAnimateScreen) {
    for (const platform::ScreenSize size : {platform::ScreenSize{24, 79}, platform::ScreenSize{23, 79}}) {
        TxdeskRun run(size);
        real_except(run, {});
        run.console.push_key(pc_key::function(4));
        run.console.push_check([&](platform::VirtualConsole& console) {
            EXPECT_SCREEN(console, "invokanm_" + std::to_string(size.rows()) + ".txt");
            EXPECT_EQ(row(console, 2).substr(20, 40), "Corlands' Micro Focus VS COBOL Interface");
            EXPECT_EQ(row(console, 5).substr(4, 16), "Animate Facility");
            EXPECT_EQ(console.cell(5, 0).attribute, 0x02);  // the green area stays green
            EXPECT_EQ(row(console, size.rows() - 1).substr(2, 7), "F6=Run ");
        });
        run.console.push_text(" ");
        end_with_escape_y(run.console);
        run.run();
    }
}

TEST_F(Tools, DefinePathsSavesWithEnterKeepingTheCaseTypedAndTheNewTerminalTypeTakesEffect) {
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.console.push_key(pc_key::function(10));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_SCREEN(console, "define_paths_25.txt");
        EXPECT_EQ(row(console, 5).substr(35, 6), "IBM PC");
        EXPECT_EQ(console.cell(4, 35).attribute, 0x70);
        EXPECT_EQ(console.cursor(), (platform::Position{4, 41}));  // after the text
    });
    run.console.push_key(pc_key::home);
    run.console.push_key(pc_key::ctrl_end);
    run.console.push_text("3270 pc/XT/at");  // the record holds the type in capitals
    run.console.push_key(pc_key::tab);
    run.console.push_text("anim -R");
    run.console.push_key(pc_key::down);
    run.console.push_key(pc_key::back_tab);
    run.console.push_key(pc_key::up);
    run.console.push_key(pc_key::up);  // round to the last field
    run.console.push_text(" x");
    run.console.push_key(pc_key::enter);
    run.console.push_check(
        [](platform::VirtualConsole& console) { EXPECT_EQ(row(console, 25).substr(2, 19), "Configuration saved"); });
    run.console.push_key(pc_key::function(2));
    end_with_escape_y(run.console);
    run.run();

    EXPECT_EQ(read_text(config_file()),
              "TX-DESK configuration 1\nTerminalType=3270 pc/XT/at\nINVOKSPF=\nCCHECKER=\nINVOKANM=anim -R x\n"
              "CCOMPILE=\nINVOKRUN=\nCICSMAPS=\nCDSMAINT=\n");
    const auto inits = run.calls_with_function(function::initialise);
    ASSERT_EQ(inits.size(), 3u);
    EXPECT_EQ(inits[0].key_code_before, "00");
    EXPECT_EQ(inits[1].key_code_before, "01");
    const auto spf = run.calls_of("INVOKSPF");
    ASSERT_EQ(spf.size(), 1u);
    EXPECT_EQ(command_of(spf[0], 2), padded("anim -R x", 30));
    // No temporary file and no backup is left beside the configuration.
    const auto folder = std::filesystem::directory_iterator(config_file().parent_path());
    EXPECT_EQ(std::distance(begin(folder), end(folder)), 1);
}

struct EditCase {
    std::vector<platform::pc_key::Bytes> keys;
    std::string value;  // INVOKANM's command afterwards
};

// The form's own editing, on the animator's field holding "cobc x.cbl".
TEST_F(Tools, DefinePathsFieldEditing) {
    namespace k = pc_key;
    const auto text = [](std::string_view t) {
        std::vector<k::Bytes> keys;
        for (char c : t) keys.push_back({static_cast<std::uint8_t>(c)});
        return keys;
    };
    const auto join = [](std::vector<std::vector<k::Bytes>> parts) {
        std::vector<k::Bytes> keys;
        for (auto& p : parts) keys.insert(keys.end(), p.begin(), p.end());
        return keys;
    };
    const EditCase cases[] = {
        {text(" -x"), "cobc x.cbl -x"},                                            // typing at the end
        {join({{k::home}, text("X")}), "Xobc x.cbl"},                              // overwrite
        {join({{k::home, k::insert}, text("/usr/bin/")}), "/usr/bin/cobc x.cbl"},  // Ins: insert
        {join({{k::backspace, k::backspace, k::left, k::del}}), "cobc x."},        // erasing
        {join({{k::home, k::right, k::right, k::right, k::right, k::ctrl_end}}), "cobc"},
        {join({{k::home, k::insert}, text(std::string(300, 'a'))}), std::string(245, 'a') + "cobc x.cbl"},
        {join({{k::end, k::left, k::left, k::left, k::left}, text("COBC")}), "cobc xCOBC"},
    };
    for (const auto& c : cases) {
        write_config("TX-DESK configuration 1\nINVOKANM=cobc x.cbl\n");
        TxdeskRun run;
        real_except(run, {});
        run.console.push_key(pc_key::function(10));
        run.console.push_key(pc_key::tab);
        for (const auto& key : c.keys) run.console.push_key(key);
        run.console.push_key(pc_key::enter);
        end_with_escape_y(run.console);
        run.run();
        const std::string saved = read_text(config_file());
        EXPECT_NE(saved.find("\nINVOKANM=" + c.value + "\n"), std::string::npos) << c.value << "\n" << saved;
    }
}

TEST_F(Tools, ALongCommandIsShownScrolledAndRunWhole) {
    const auto made = scratch_ / std::string(60, 'm');  // a path far longer than the record's field
    write_config("TX-DESK configuration 1\nINVOKANM=touch " + made.string() + "\n");
    TxdeskRun run;
    real_except(run, {});
    run.console.push_key(pc_key::function(10));
    for (int i = 0; i < 3; ++i) run.console.push_key(pc_key::tab);
    run.console.push_check([&](platform::VirtualConsole& console) {
        // The window shows the end of the value, the cursor after it.
        const std::string value = "touch " + made.string();
        EXPECT_EQ(row(console, 9).substr(35, 42), value.substr(value.size() - 42));
        EXPECT_EQ(console.cursor(), (platform::Position{8, 77}));
        EXPECT_EQ(row(console, 9).substr(34, 1), "\x11");  // text lies to the left
        EXPECT_EQ(row(console, 9).substr(78, 1), " ");
        EXPECT_EQ(row(console, 5).substr(35, 6), "IBM PC");
    });
    run.console.push_key(pc_key::home);
    run.console.push_check([&](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 9).substr(34, 8), " touch /");
        EXPECT_EQ(row(console, 9).substr(78, 1), "\x10");  // and now to the right
        EXPECT_EQ(console.cursor(), (platform::Position{8, 35}));
    });
    run.console.push_key(pc_key::tab);
    run.console.push_check([&](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 9).substr(34, 8), " touch /");  // left: shown from its start
        EXPECT_EQ(console.cursor(), (platform::Position{4, 41})) << "round to the terminal type";
    });
    run.console.push_key(pc_key::escape);
    run.console.push_key(pc_key::function(4));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 32), "Animate ended with return code 0");
    });
    end_with_escape_y(run.console);
    run.run();
    EXPECT_TRUE(std::filesystem::exists(made));
}

// The keys of built-in tools are text, not fields: Tab and Up pass them by,
// and what the file holds for them, however long, is saved as it was.
TEST_F(Tools, DefinePathsShowsBuiltInToolsProtectedAndKeepsTheirCommands) {
    const std::string long_command = "cobc -x " + std::string(120, 'p') + ".cbl";
    const std::string file =
        "TX-DESK configuration 1\nTerminalType=IBM PC\nINVOKSPF=vi\nCCHECKER=check it\n"
        "INVOKANM=anim\nCCOMPILE=" +
        long_command + "\nINVOKRUN=run\nCICSMAPS=maps\nCDSMAINT=maint\n";
    write_config(file);
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.console.push_key(pc_key::function(10));
    run.console.push_check([](platform::VirtualConsole& console) {
        const std::vector<std::pair<int, std::string>> built_in = {
            {7, "INVOKSPF"}, {8, "CCHECKER"}, {10, "CCOMPILE"}, {11, "INVOKRUN"}, {12, "CICSMAPS"}, {13, "CDSMAINT"}};
        for (const auto& [r, member] : built_in) {
            std::string shown = "Built in: " + member;
            shown.resize(44, ' ');
            EXPECT_EQ(row(console, r).substr(35, 44), shown) << r;
            EXPECT_EQ(console.cell(r - 1, 35).attribute, 0x07) << r;
        }
        EXPECT_EQ(row(console, 9).substr(35, 4), "anim");
        EXPECT_EQ(console.cell(8, 35).attribute, 0x70);
    });
    // Tab, Down, Shift+Tab and Up each reach the other field, never a built-in row.
    const platform::Position animator{8, 39}, terminal_type{4, 41};  // after each field's text
    const std::vector<std::pair<pc_key::Bytes, platform::Position>> moves = {{pc_key::tab, animator},
                                                                             {pc_key::down, terminal_type},
                                                                             {pc_key::back_tab, animator},
                                                                             {pc_key::up, terminal_type}};
    for (const auto& [key, to] : moves) {
        run.console.push_key(key);
        run.console.push_check([to](platform::VirtualConsole& console) { EXPECT_EQ(console.cursor(), to); });
    }
    run.console.push_key(pc_key::tab);
    run.console.push_text(" -v");
    run.console.push_key(pc_key::enter);
    run.console.push_key(pc_key::function(2));
    end_with_escape_y(run.console);
    run.run();

    std::string saved = file;
    saved.replace(saved.find("INVOKANM=anim") + 13, 0, " -v");
    EXPECT_EQ(read_text(config_file()), saved);
    const auto spf = run.calls_of("INVOKSPF");
    ASSERT_EQ(spf.size(), 1u);
    EXPECT_EQ(command_of(spf[0], 3), padded(long_command.substr(0, 30), 30)) << "the record carries what fits";
}

TEST_F(Tools, ASaveOverAFileNotReadWholeKeepsItAsBackup) {
    const std::string old = "TX-DESK configuration 1\nFOO=bar\nCCOMPILE=true\n";
    write_config(old);
    TxdeskRun run;
    real_except(run, {});
    run.console.push_key(pc_key::function(10));
    run.console.push_key(pc_key::enter);
    end_with_escape_y(run.console);
    run.run();
    EXPECT_EQ(read_text(config_file().string() + ".bak"), old);
    EXPECT_NE(read_text(config_file()).find("\nCCOMPILE=true\n"), std::string::npos);
}

TEST_F(Tools, AFileChangedDuringTheRunCountsFromTheNextTool) {
    write_config("TX-DESK configuration 1\nINVOKANM=true\n");
    const auto made = scratch_ / "made";
    TxdeskRun run;
    real_except(run, {});
    run.console.push_check([&](platform::VirtualConsole&) {
        write_config("TX-DESK configuration 1\nTerminalType=3270 PC/XT/AT\nINVOKANM=touch " + made.string() + "\n");
    });
    run.console.push_key(pc_key::function(4));
    end_with_escape_y(run.console);
    run.run();
    EXPECT_TRUE(std::filesystem::exists(made));
    const auto inits = run.calls_with_function(function::initialise);
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[1].key_code_before, "01");  // the file's terminal type, from the next menu cycle
}

TEST_F(Tools, CommandWordsExpandTheEditorVariablesAndTheHomeFolder) {
    struct Case {
        std::optional<std::string> visual, editor;  // nothing: unset
        std::string command;                        // INVOKANM's
        std::string made;                           // the file the command must make, under the scratch folder
    };
    const std::string touch = "touch " + scratch_.string() + "/";
    const Case cases[] = {
        {touch + "by-visual", touch + "not-this", "$VISUAL", "by-visual"},
        {std::nullopt, touch + "by-editor", "$EDITOR", "by-editor"},
        {"", touch + "empty-visual", "$VISUAL", "empty-visual"},
        {touch + "no", std::nullopt, "touch ~/tilde", "home/tilde"},
    };
    std::filesystem::create_directories(scratch_ / "home");
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair{"VISUAL", c.visual}, std::pair{"EDITOR", c.editor}}) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        write_config("TX-DESK configuration 1\nINVOKANM=" + c.command + "\n");
        TxdeskRun run;
        real_except(run, {});
        run.console.push_key(pc_key::function(4));
        end_with_escape_y(run.console);
        run.run();
        EXPECT_TRUE(std::filesystem::exists(scratch_ / c.made)) << c.made;
    }
    unsetenv("VISUAL");
    unsetenv("EDITOR");
}

TEST_F(Tools, DefinePathsSavesAFreshFileWhateverLiesBesideIt) {
    // A name a save might use for its temporary file, taken by a link to
    // another file: the save neither writes through it nor leaves a link.
    std::filesystem::create_directories(config_file().parent_path());
    const auto other = scratch_ / "other";
    std::ofstream(other) << "other\n";
    std::filesystem::create_symlink(other, config_file().string() + ".tmp");
    TxdeskRun run;
    real_except(run, {});
    run.console.push_key(pc_key::function(10));
    run.console.push_key(pc_key::enter);
    run.console.push_check(
        [](platform::VirtualConsole& console) { EXPECT_EQ(row(console, 25).substr(2, 19), "Configuration saved"); });
    end_with_escape_y(run.console);
    run.run();
    EXPECT_EQ(read_text(other), "other\n");
    EXPECT_FALSE(std::filesystem::is_symlink(config_file()));
    EXPECT_EQ(read_text(config_file()).substr(0, 24), "TX-DESK configuration 1\n");
}

TEST_F(Tools, DefinePathsSavesARecordWithControlBytesAsAFileThatLoadsAgain) {
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.actions["INVOKSPF"] = [](ToolArea& area, int) {
        ToolArea::put_text(area.terminal_type(), std::string("IBM\nINVOKRUN=x\x00\xFF", 16));
    };
    run.console.push_key(pc_key::function(2));
    run.console.push_key(pc_key::function(10));
    run.console.push_key(pc_key::enter);
    end_with_escape_y(run.console);
    run.run();

    TxdeskRun again;
    real_except(again, {"INVOKRUN"});
    again.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25), "\xC8" + std::string(78, '\xCD') + "\xBC");  // no damage reported
    });
    again.console.push_key(pc_key::function(6));
    end_with_escape_y(again.console);
    again.run();
    const auto calls = again.calls_of("INVOKRUN");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(terminal_type_of(calls[0]), padded("IBM INVOKRUN=x", 30));
    EXPECT_EQ(command_of(calls[0], 4), padded("", 30));
}

TEST_F(Tools, DefinePathsEscLeavesTheRecordAndTheFile) {
    write_config("TX-DESK configuration 1\nINVOKSPF=vi\n");
    const std::string before = read_text(config_file());
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.console.push_key(pc_key::function(10));
    run.console.push_key(pc_key::tab);
    run.console.push_text("emacs");
    run.console.push_key(pc_key::escape);
    run.console.push_key(pc_key::function(2));
    end_with_escape_y(run.console);
    run.run();
    EXPECT_EQ(read_text(config_file()), before);
    const auto spf = run.calls_of("INVOKSPF");
    ASSERT_EQ(spf.size(), 1u);
    EXPECT_EQ(command_of(spf[0], 0), padded("vi", 30));  // untouched text keeps its case
}

TEST_F(Tools, DefinePathsF3SavesAndAsksBeforeItEndsTheRun) {
    for (const char* answer : {"y", "n"}) {
        write_config("TX-DESK configuration 1\nINVOKANM=true\n");
        TxdeskRun run;
        real_except(run, {});
        run.console.push_key(pc_key::function(10));
        run.console.push_key(pc_key::function(5));  // a key without a use in the form
        run.console.push_key(pc_key::tab);
        run.console.push_text(" -v");
        run.console.push_key(pc_key::function(3));
        run.console.push_check([](platform::VirtualConsole& console) {
            EXPECT_EQ(row(console, 24).substr(2, 19), "End TX-DESK? Y or N");
            EXPECT_EQ(console.cell(23, 2).attribute, 0x0C);
            EXPECT_EQ(console.beeps(), 2);
        });
        run.console.push_text(answer);
        if (answer[0] == 'n') {
            run.console.push_check([](platform::VirtualConsole& console) {
                EXPECT_EQ(row(console, 25).substr(2, 19), "Configuration saved");
            });
            end_with_escape_y(run.console);
        }
        run.run();  // "y" ends the run with nothing more in the script
        EXPECT_NE(read_text(config_file()).find("\nINVOKANM=true -v\n"), std::string::npos) << answer;
    }
}

TEST_F(Tools, DefinePathsReportsASaveThatFails) {
    // XDG_CONFIG_HOME names a file, so the folder cannot be made.
    std::ofstream(scratch_ / "not-a-folder") << "x";
    setenv("XDG_CONFIG_HOME", (scratch_ / "not-a-folder").c_str(), 1);
    TxdeskRun run;
    real_except(run, {});
    run.console.push_key(pc_key::function(10));
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 24), "Configuration not saved:");
    });
    end_with_escape_y(run.console);
    run.run();
}

TEST_F(Tools, ATerminalTypeWithControlBytesReachesTheFormCellsAsTheyAre) {
    const std::string bytes("\x1B[31m\a\n\r\x00\x7F\xFF!", 11);
    TxdeskRun run;
    real_except(run, {"INVOKSPF"});
    run.actions["INVOKSPF"] = [&](ToolArea& area, int) { ToolArea::put_text(area.terminal_type(), bytes); };
    run.console.push_key(pc_key::function(2));
    run.console.push_key(pc_key::function(10));
    run.console.push_check([&](platform::VirtualConsole& console) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(console.cell(4, 35 + static_cast<int>(i)).character, static_cast<std::uint8_t>(bytes[i])) << i;
        EXPECT_EQ(row(console, 5).substr(0, 15), "\xBA Terminal type");
        EXPECT_EQ(row(console, 7).substr(0, 16), "\xBA F2  SPF editor");
    });
    run.console.push_key(pc_key::escape);
    end_with_escape_y(run.console);
    run.run();
}

TEST_F(Tools, KwhelpShowsItsWindowOverTheMenuAndPutsBackWhatItCovered) {
    for (const platform::ScreenSize size : {platform::ScreenSize{24, 79}, platform::ScreenSize{23, 79}}) {
        const std::string rows = std::to_string(size.rows());
        TxdeskRun run(size);
        real_except(run, {});
        run.console.set_lock_state(platform::shift::num_lock);
        run.console.push_key(pc_key::function(1));
        run.console.push_check([&](platform::VirtualConsole& console) {
            EXPECT_SCREEN(console, "help_" + rows + ".txt");
            EXPECT_EQ(row(console, 4).substr(9, 26), " Help: the main menu keys ");
            EXPECT_EQ(row(console, 4).substr(0, 5), "\xBA   \xB3");  // outside the window: the menu
        });
        run.console.push_key(pc_key::enter);
        run.console.push_check([&](platform::VirtualConsole& console) {
            // Exactly the menu again, indicators included.
            EXPECT_SCREEN(console, "menu_num_" + rows + ".txt");
        });
        end_with_escape_y(run.console);
        run.run();
        const auto help_calls = run.calls_with_function(function::read_screen);
        EXPECT_EQ(help_calls.size(), 1u);
    }
}

}  // namespace
}  // namespace txdesk::testing
