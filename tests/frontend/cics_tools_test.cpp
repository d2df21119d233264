// CDSMAINT (F9) and CCHECKER (F3) from the built library file under TXDESK on
// the virtual console, on a region directory of their own (TXDESK_CICS_DIR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "cics/tables.h"
#include "facilities/keyed_file.h"
#include "screen_fixture.h"
#include "temp_directory.h"
#include "txdesk_harness.h"

namespace txdesk::testing {
namespace {

namespace fs = std::filesystem;
namespace pc_key = platform::pc_key;
using cics::Record;
using cics::Table;

Record bytes(std::string_view text) { return Record(text.begin(), text.end()); }

std::vector<std::string> table_texts(const fs::path& region, Table table) {
    std::vector<std::string> texts;
    for (const Record& record : cics::read_table(region, table).records)
        texts.emplace_back(record.begin(), record.end());
    return texts;
}

class CicsTools : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TXDESK_CICS_DIR"})
            if (const char* value = std::getenv(name)) saved_[name] = value;
        setenv("HOME", (scratch() / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch() / "config").c_str(), 1);
        setenv("TXDESK_CICS_DIR", region().c_str(), 1);
        fs::create_directories(region());
        ASSERT_EQ(cics::put_records(region(), Table::pct,
                                    {cics::pct_record({"CERR", "CICSCERR"}), cics::pct_record({"CSMT", "CICSCSMT"})}),
                  "");
        ASSERT_EQ(cics::put_records(region(), Table::fct, {Record(27, 0), bytes("DEMOFILE0600000110P        ")}), "");
    }
    void TearDown() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TXDESK_CICS_DIR"}) {
            if (saved_.count(name))
                setenv(name, saved_[name].c_str(), 1);
            else
                unsetenv(name);
        }
    }
    fs::path scratch() const { return directory_.path(); }
    fs::path region() const { return directory_.path() / "region"; }

    // A run with the real library's members; the script ends with Esc Y at the menu.
    static void run_with(TxdeskRun& run) {
        for (const char* name :
             {"CICSCNFG", "KWHELP", "INVOKSPF", "CCHECKER", "INVOKANM", "CCOMPILE", "INVOKRUN", "CICSMAPS", "CDSMAINT"})
            run.real_members.push_back(name);
        run.console.push_key(pc_key::escape);
        run.console.push_text("y");
        run.run();
    }
    static void backspaces(TxdeskRun& run, int count) {
        for (int i = 0; i < count; ++i) run.console.push_key(pc_key::backspace);
    }
    // F2 in the FCT and a path's form filled: the record length is left to the base's.
    static void add_path(TxdeskRun& run, const char* name, const char* position, const char* length, const char* base) {
        run.console.push_key(pc_key::function(2));
        run.console.push_text(name);
        run.console.push_key(pc_key::tab);
        run.console.push_key(pc_key::tab);
        backspaces(run, 4);
        run.console.push_text(position);
        run.console.push_key(pc_key::tab);
        run.console.push_text(length);
        run.console.push_key(pc_key::tab);
        backspaces(run, 1);
        run.console.push_text("a");
        run.console.push_key(pc_key::tab);
        run.console.push_text(base);
        run.console.push_key(pc_key::enter);
    }
    static std::string row(const platform::VirtualConsole& console, int row_1based) {
        return console.row_text(row_1based - 1);
    }

    TempDirectory directory_{"txcicst"};
    std::map<std::string, std::string> saved_;
};

TEST_F(CicsTools, TransactionsAreAddedChangedAndDeletedAndReadBack) {
    TxdeskRun run;
    run.console.push_key(pc_key::function(9));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 2).substr(32, 15), "CICS Parameters");
        EXPECT_EQ(row(console, 6).substr(2, 17), "CERR     CICSCERR");
        EXPECT_EQ(console.cell(5, 2).attribute, 0x70);  // the selected entry
        EXPECT_EQ(row(console, 7).substr(2, 17), "CSMT     CICSCSMT");
    });
    run.console.push_key(pc_key::function(2));  // add
    run.console.push_text("new1");
    run.console.push_key(pc_key::tab);
    run.console.push_text("newprog");
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 8).substr(2, 16), "NEW1     NEWPROG");
        EXPECT_EQ(row(console, 24).substr(2, 10), "NEW1 added");
    });
    run.console.push_text("N");  // find by key
    run.console.push_key(pc_key::enter);
    run.console.push_key(pc_key::enter);  // change the program
    backspaces(run, 7);
    run.console.push_text("other");
    run.console.push_key(pc_key::enter);
    run.console.push_key(pc_key::function(2));  // a key that is there already
    run.console.push_text("CERR");
    run.console.push_key(pc_key::tab);
    run.console.push_text("X");
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 26), "CERR is in the PCT already");
    });
    run.console.push_key(pc_key::escape);
    run.console.push_key(pc_key::function(5));  // find CSMT and delete it
    run.console.push_text("cs");
    run.console.push_key(pc_key::enter);
    run.console.push_key(pc_key::function(4));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 34), "Delete CSMT from the PCT? Y or N  ");
    });
    run.console.push_text("y");
    run.console.push_key(pc_key::escape);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 32), "CICS parameters: 3 changes saved");
    });
    run_with(run);
    EXPECT_EQ(table_texts(region(), Table::pct), (std::vector<std::string>{"CERRCICSCERR", "NEW1OTHER   "}));
}

TEST_F(CicsTools, ALongTableScrollsByPagesOnA24RowScreen) {
    std::vector<Record> records;
    for (int i = 0; i < 40; ++i) {
        const std::string number = std::to_string(100 + i).substr(1);
        records.push_back(cics::pct_record({"T0" + number, "PGM" + number}));
    }
    ASSERT_EQ(cics::put_records(region(), Table::pct, records), "");  // with CERR and CSMT: 42
    TxdeskRun run(platform::ScreenSize{23, 79});
    run.console.push_key(pc_key::function(9));
    run.console.push_key(pc_key::page_down);  // 14 entries a page
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 4).substr(63, 14), "entry 15 of 42");
        EXPECT_EQ(row(console, 6).substr(2, 14), "T012     PGM12");
        EXPECT_EQ(console.cell(5, 2).attribute, 0x70);
        EXPECT_EQ(row(console, 22).substr(2, 10), "Enter=Edit");  // the key box stays on the last rows
    });
    run.console.push_key(pc_key::end);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 6).substr(2, 4), "T026");
        EXPECT_EQ(row(console, 19).substr(2, 4), "T039");
        EXPECT_EQ(console.cell(18, 2).attribute, 0x70);
    });
    run.console.push_key(pc_key::page_up);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 4).substr(63, 14), "entry 28 of 42");
        EXPECT_EQ(row(console, 6).substr(2, 4), "T012");
    });
    run.console.push_text("t03");  // find by key
    run.console.push_key(pc_key::enter);
    run.console.push_check(
        [](platform::VirtualConsole& console) { EXPECT_EQ(row(console, 4).substr(63, 14), "entry 33 of 42"); });
    run.console.push_key(pc_key::escape);
    run_with(run);
}

TEST_F(CicsTools, DatasetsAndPathsAreAddedCheckedChangedAndDeleted) {
    TxdeskRun run;
    run.console.push_key(pc_key::function(9));
    run.console.push_key(pc_key::tab);  // the FCT
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 6).substr(2, 32), "cannot be read: 0000000000000000");
        EXPECT_EQ(console.cell(6, 2).attribute, 0x0F);
        EXPECT_EQ(row(console, 7).substr(2, 40), "DEMOFILE  0600     0001     10       P  ");
    });
    run.console.push_key(pc_key::enter);  // the unreadable entry cannot be edited, only deleted
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 40), "This entry cannot be read: F4 deletes it");
    });
    run.console.push_key(pc_key::function(4));
    run.console.push_text("y");
    // A recoverable dataset of its own.
    run.console.push_key(pc_key::function(2));
    for (const char* value : {"cust", "80", "", "8", "", ""}) {
        run.console.push_text(value);
        run.console.push_key(pc_key::tab);
    }
    run.console.push_text("r");
    run.console.push_key(pc_key::enter);
    // Added, it is ready for use: its pair is there, empty.
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 36), "CUST added, CUST.DAT created empty  ");
    });
    // A path over it: the key position and length name the alternate key.
    add_path(run, "byname", "9", "20", "cust");
    // A path over a base that is not there is refused on the form.
    run.console.push_key(pc_key::function(3));  // copy BYNAME
    run.console.push_text("byname2");
    for (int i = 0; i < 5; ++i) run.console.push_key(pc_key::tab);
    backspaces(run, 4);
    run.console.push_text("nobase");
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 37), "Base dataset NOBASE is not in the FCT");
        EXPECT_EQ(row(console, 4).substr(2, 22), "Copy a dataset (FCT)  ");
    });
    run.console.push_key(pc_key::escape);
    // The base cannot go while its path is there.
    run.console.push_key(pc_key::home);
    run.console.push_key(pc_key::down);
    run.console.push_key(pc_key::function(4));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 55), "CUST has the path BYNAME over it: delete the path first");
        EXPECT_SCREEN(console, "cdsmaint_fct_25.txt");
    });
    // DEMOFILE longer: a changed entry gets its pair as an added one does, so F6 finds it there.
    run.console.push_key(pc_key::down);
    run.console.push_key(pc_key::enter);
    backspaces(run, 4);
    run.console.push_text("700");
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 44), "DEMOFILE changed, DEMOFILE.DAT created empty");
    });
    run.console.push_key(pc_key::function(6));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 29), "DEMOFILE.DAT is there already");
    });
    run.console.push_key(pc_key::escape);
    run_with(run);
    EXPECT_EQ(table_texts(region(), Table::fct),
              (std::vector<std::string>{"BYNAME  0080000920ACUST    ", "CUST    0080000108PR       ",
                                        "DEMOFILE0700000110P        "}));
    const auto attributes = facilities::keyed::read_attributes((region() / "DEMOFILE.DAT").string());
    EXPECT_TRUE(attributes.status.ok());
    EXPECT_EQ(attributes.record_length, 700u);
    EXPECT_EQ(attributes.key_length, 10u);
    // The base's pair, still empty when the path came, was made again with the path's key.
    const auto base = facilities::keyed::read_attributes((region() / "CUST.DAT").string());
    ASSERT_TRUE(base.status.ok());
    EXPECT_EQ(base.record_length, 80u);
    ASSERT_EQ(base.alternate_keys.size(), 1u);
    EXPECT_EQ(base.alternate_keys[0].position, 8u);
    EXPECT_EQ(base.alternate_keys[0].length, 20u);
}

// The form's defaults and an entry's current values fill their fields: the
// first character typed in a field replaces what it holds, where it would
// otherwise be refused at the end of a full field.
TEST_F(CicsTools, ACharacterTypedFirstReplacesTheFieldsValue) {
    TxdeskRun run;
    run.console.push_key(pc_key::function(9));
    run.console.push_key(pc_key::tab);
    run.console.push_key(pc_key::function(2));
    for (const char* value : {"emp", "80", "5", "6"}) {
        run.console.push_text(value);
        run.console.push_key(pc_key::tab);
    }
    run.console.push_text("p");  // the type, typed over its default
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 34), "EMP added, EMP.DAT created empty  ");
    });
    // A change: the record length typed over; a cursor key first keeps the value to edit.
    run.console.push_key(pc_key::enter);
    run.console.push_text("120");
    for (int i = 0; i < 5; ++i) run.console.push_key(pc_key::tab);
    run.console.push_text("r");
    run.console.push_key(pc_key::enter);
    run.console.push_check(
        [](platform::VirtualConsole& console) { EXPECT_EQ(row(console, 24).substr(2, 14), "EMP changed   "); });
    run.console.push_key(pc_key::enter);
    run.console.push_key(pc_key::end);
    backspaces(run, 2);
    run.console.push_text("50");
    run.console.push_key(pc_key::enter);
    run.console.push_key(pc_key::escape);
    run_with(run);
    EXPECT_EQ(table_texts(region(), Table::fct),
              (std::vector<std::string>{std::string(27, '\0'), "DEMOFILE0600000110P        ",
                                        "EMP     0150000506PR       "}));
    // The empty pair made at the add was made again for each change of its length.
    EXPECT_EQ(facilities::keyed::read_attributes((region() / "EMP.DAT").string()).record_length, 150u);
}

// A path cannot be added over a base whose pair holds records: the key could
// not be added to it, and the FCT is left as it was.
TEST_F(CicsTools, APathOverABaseThatHoldsRecordsIsRefused) {
    {
        facilities::keyed::KeyedFile demo(
            {(region() / "DEMOFILE.DAT").string(), 600, 10, facilities::keyed::Access::dynamic});
        ASSERT_TRUE(demo.open(facilities::keyed::OpenMode::output).ok());
        ASSERT_TRUE(demo.write(std::vector<std::uint8_t>(600, 'A')).ok());
        ASSERT_TRUE(demo.close().ok());
    }
    const auto before = table_texts(region(), Table::fct);
    TxdeskRun run;
    run.console.push_key(pc_key::function(9));
    run.console.push_key(pc_key::tab);
    add_path(run, "demoname", "11", "20", "demofile");
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 76),
                  "DEMOFILE.DAT holds records: define the paths before loading the dataset     ");
        EXPECT_EQ(row(console, 4).substr(2, 21), "Add a dataset (FCT)  ");
    });
    run.console.push_key(pc_key::escape);
    run.console.push_key(pc_key::escape);
    run_with(run);
    EXPECT_EQ(table_texts(region(), Table::fct), before);
}

TEST_F(CicsTools, ADamagedTableIsShownAndNothingIsWrittenToIt) {
    {
        std::fstream file(region() / "KWTSTPCT.DAT", std::ios::in | std::ios::out | std::ios::binary);
        file.write("FOREIGN!", 8);
    }
    std::ifstream before_file(region() / "KWTSTPCT.DAT", std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(before_file)), {});
    TxdeskRun run;
    run.console.push_key(pc_key::function(9));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 6).substr(2, 34), "The PCT file KWTSTPCT.DAT cannot b");
        // The reason is shown whole, on as many rows as it takes.
        EXPECT_EQ(row(console, 7).substr(2, 36), "  file, or a failed system call)    ");
    });
    run.console.push_key(pc_key::function(2));
    run.console.push_text("abcd");
    run.console.push_key(pc_key::tab);
    run.console.push_text("prog");
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 24).substr(2, 25), "The PCT file KWTSTPCT.DAT");
    });
    run.console.push_key(pc_key::escape);
    run.console.push_key(pc_key::escape);
    run_with(run);
    std::ifstream after_file(region() / "KWTSTPCT.DAT", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_file)), {}), before);
}

constexpr std::string_view checked_program = R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. CUSTINQ.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01  WS-KEY           PIC X(8).
       01  WS-REC           PIC X(600).
       PROCEDURE DIVISION.
           EXEC CICS READ DATASET('DEMOFILE') INTO(WS-REC)
                RIDFLD(WS-KEY) END-EXEC.
           EXEC CICS RETURN TRANSID('CERR') END-EXEC.
           GOBACK.
)";

TEST_F(CicsTools, TheCheckListsItsMessagesAndEnterOpensTheEditorAtTheLine) {
    const fs::path source = scratch() / "CUSTINQ.cbl";
    std::ofstream(source) << checked_program;
    TxdeskRun run;
    run.console.push_key(pc_key::function(3));
    run.console.push_text(source.string());
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 2).substr(31, 18), "Check CICS Program");
        EXPECT_EQ(row(console, 4).substr(2, 35), "CUSTINQ.cbl: Check ended: 1 error  ");
        EXPECT_EQ(row(console, 6).substr(2, 75),
                  "     8  E  RIDFLD(WS-KEY) is 8 bytes, shorter than the key of DEMOFILE (10)");
    });
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        bool noted = false;
        for (int r = 1; r <= 25; ++r) noted |= row(console, r).find("E RIDFLD(WS-KEY) is 8 bytes") != std::string::npos;
        EXPECT_TRUE(noted);
    });
    run.console.push_key(pc_key::function(3));  // END leaves the editor
    run.console.push_key(pc_key::escape);
    run.console.push_check(
        [](platform::VirtualConsole& console) { EXPECT_EQ(row(console, 25).substr(2, 20), "Check ended: 1 error"); });
    run_with(run);
}

TEST_F(CicsTools, ACorrectProgramEndsTheCheckAtOnce) {
    const fs::path source = scratch() / "CUSTINQ.cbl";
    std::string text(checked_program);
    text.replace(text.find("PIC X(8)"), 8, "PIC X(10)");
    std::ofstream(source) << text;
    TxdeskRun run;
    run.console.push_key(pc_key::function(3));
    // The entry panel asks for the program to check, not for a file to edit.
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 1).substr(0, 12), "CHECK ENTRY ");
        EXPECT_EQ(row(console, 6).substr(0, 27), "Enter=Check  F3/Esc=Return ");
    });
    run.console.push_text(source.string());
    run.console.push_key(pc_key::enter);
    run.console.push_check(
        [](platform::VirtualConsole& console) { EXPECT_EQ(row(console, 25).substr(2, 22), "Check ended: no errors"); });
    run_with(run);
}

// F5's list of messages compiles again with F5, after the source was mended,
// and PgDn pages through a long list; a compile without messages returns.
TEST_F(CicsTools, TheCompileListCompilesAgainAfterAnEdit) {
    const fs::path source = scratch() / "CUSTINQ.cbl";
    std::string broken(checked_program);
    for (int i = 0; i < 30; ++i)
        broken.insert(broken.find("           GOBACK."),
                      "           MOVE WS-NOWHERE" + std::to_string(i) + " TO WS-KEY\n");
    std::ofstream(source) << broken;
    TxdeskRun run;
    run.console.push_key(pc_key::function(5));
    run.console.push_text(source.string());
    run.console.push_key(pc_key::enter);
    run.console.push_check([&](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 2).substr(36, 7), "Compile");
        EXPECT_NE(row(console, 23).find("F5=Compile again"), std::string::npos) << row(console, 23);
        EXPECT_NE(row(console, 4).find("messages"), std::string::npos) << row(console, 4);
    });
    run.console.push_key(pc_key::function(1));  // no use in the list: a beep
    run.console.push_key(pc_key::page_down);
    run.console.push_check([&](platform::VirtualConsole& console) {
        EXPECT_EQ(console.beeps(), 1u);
        // The bar has left the first page: its first message is no longer shown.
        bool first_shown = false;
        for (int r = 6; r <= 20; ++r) first_shown |= row(console, r).find("'WS-NOWHERE0'") != std::string::npos;
        EXPECT_FALSE(first_shown);
        std::ofstream(source, std::ios::trunc) << checked_program;  // mended, as in the editor
    });
    run.console.push_key(pc_key::function(5));
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 26), "CUSTINQ compiled into load");
    });
    run_with(run);
    EXPECT_TRUE(fs::exists(region() / "load" / "CUSTINQ.so"));
}

// F5 on a mapset's source assembles it into the region's maps files and
// writes its copybook beside it; an error in it is listed at its line.
TEST_F(CicsTools, CompileAssemblesAMapsetSource) {
    const fs::path source = scratch() / "TSTSET.bms";
    const std::string good =
        "TSTSET   DFHMSD TYPE=&SYSPARM,MODE=INOUT,LANG=COBOL,STORAGE=AUTO\n"
        "TSTMAP   DFHMDI SIZE=(24,80),LINE=1,COLUMN=1\n"
        "NAME     DFHMDF POS=(3,14),LENGTH=10,ATTRB=(UNPROT,IC)\n"
        "         DFHMSD TYPE=FINAL\n         END\n";
    std::string bad = good;
    bad.replace(bad.find("LENGTH=10"), 9, "LENGTH=XX");
    std::ofstream(source) << bad;
    TxdeskRun run;
    run.console.push_key(pc_key::function(5));
    run.console.push_text(source.string());
    run.console.push_key(pc_key::enter);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_NE(row(console, 5).find("TSTSET.bms:3: error:"), std::string::npos) << row(console, 5);
    });
    run.console.push_key(pc_key::escape);
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 26), "Compile ended with 1 error");
    });
    run.console.push_check([&](platform::VirtualConsole&) { std::ofstream(source, std::ios::trunc) << good; });
    run.console.push_key(pc_key::function(5));
    run.console.push_key(pc_key::enter);  // the source offered again
    run.console.push_check([](platform::VirtualConsole& console) {
        EXPECT_EQ(row(console, 25).substr(2, 39), "TSTSET.bms assembled into the maps file");
    });
    run_with(run);
    EXPECT_TRUE(fs::exists(scratch() / "TSTSET.cpy"));
    EXPECT_TRUE(fs::exists(region() / "MPMSTR01.DAT"));
}

// F3 with a TXDESK_CICS_DIR that names no directory says so on the menu, as
// F5, F6, F8 and F9 do, without asking for a source first.
TEST_F(CicsTools, TheCheckNamesARegionDirectoryThatDoesNotExist) {
    const fs::path missing = scratch() / "no-such-region";
    setenv("TXDESK_CICS_DIR", missing.c_str(), 1);
    TxdeskRun run;
    run.console.push_key(pc_key::function(3));
    run.console.push_check([&](platform::VirtualConsole& console) {
        const std::string message = row(console, 25).substr(2, 76);
        EXPECT_EQ(message.substr(0, 7), "Check: ") << message;
        const std::string path = message.substr(7, message.find(" does not exist") - 7);
        EXPECT_TRUE(missing.string().ends_with(path.starts_with("...") ? path.substr(3) : path)) << message;
        EXPECT_NE(message.find(" does not exist"), std::string::npos) << message;
    });
    run_with(run);
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace txdesk::testing
