// The map painter: a map made by keys alone, saved, assembled again and used
// by a COBOL program; its editing rules; an imported mapset exported unchanged.
#include "cics/map_painter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bms_test_support.h"
#include "platform/virtual_console.h"
#include "temp_directory.h"

namespace txdesk::cics::bms {
namespace {

namespace fs = std::filesystem;
using test_support::compile_cobol;
using test_support::read_text;
using test_support::run_in;
namespace pc_key = platform::pc_key;
using Keys = std::vector<std::vector<std::uint8_t>>;

Keys text(std::string_view typed) {
    Keys keys;
    for (const char c : typed) keys.push_back({static_cast<std::uint8_t>(c)});
    return keys;
}
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys times(int n, const std::vector<std::uint8_t>& key) { return Keys(static_cast<std::size_t>(n), key); }
const Keys enter{pc_key::enter}, tab{pc_key::tab}, right{pc_key::right}, left{pc_key::left}, f2{pc_key::function(2)},
    f3{pc_key::function(3)}, f4{pc_key::function(4)}, erase_eof{pc_key::ctrl_end}, escape{pc_key::escape},
    del{pc_key::del}, home{pc_key::home}, down{pc_key::down}, up{pc_key::up};

MapPainter::Outcome press_all(MapPainter& painter, const Keys& keys) {
    MapPainter::Outcome last = MapPainter::Outcome::edited;
    for (const auto& key : keys) last = painter.press(key);
    return last;
}

// The form: the name first, then Tab to the length and the attributes.
Keys field_form(std::string_view name, std::string_view length, std::string_view attributes) {
    return f2 + text(name) + tab + erase_eof + text(length) + tab + erase_eof + text(attributes) + enter;
}

TEST(MapPainter, AMapOfThreeFieldsMadeByKeysIsSavedAndUsedByAProgram) {
    MapPainter painter("ORDSET", "ORDMAP");
    const Keys keys = text("ORDER ENTRY") + enter + text("ITEM:") + right + field_form("ITEM", "8", "UNPROT,IC") +
                      enter + text("QTY:") + right + right + field_form("QTY", "3", "UNPROT,NUM") + enter +
                      field_form("MSG", "40", "ASKIP,BRT");
    for (const auto& key : keys) ASSERT_NE(painter.press(key), MapPainter::Outcome::refused) << painter.message();
    EXPECT_EQ(painter.press(pc_key::function(10)), MapPainter::Outcome::save);

    // The two input fields each have a stopper after them; MSG, protected, has none.
    const MapDefinition map = painter.map();
    ASSERT_EQ(map.fields.size(), 8u);
    EXPECT_EQ(map.fields[0].initial, "ORDER ENTRY");
    EXPECT_EQ(map.fields[2].name, "ITEM");
    EXPECT_EQ(map.fields[2].row, 1);
    EXPECT_EQ(map.fields[2].column, 7);
    EXPECT_TRUE(map.fields[2].initial_cursor);
    EXPECT_EQ(map.fields[5].name, "QTY");
    EXPECT_TRUE(map.fields[5].attribute.numeric);
    EXPECT_EQ(map.fields[7].attribute, (FieldAttribute{true, true, Intensity::bright, false}));

    testing::TempDirectory region("paintreg"), work("paintwrk");
    ASSERT_EQ(painter.save(region.path(), work.path()), "");
    // The saved source assembles on its own to what the files hold.
    std::ostringstream messages;
    const std::vector<std::string> arguments{(work.path() / "ORDSET.bms").string()};
    ASSERT_EQ(run_assemble(arguments, messages, {}), 0) << messages.str();
    const auto loaded = load_mapset("ORDSET", region.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(map_master_records(*loaded), map_master_records(painter.mapset()));

    // A program fills the symbolic map; SEND MAP shows its data in the painted fields.
    std::ofstream(work.path() / "ORDPROG.cbl") << R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. ORDPROG.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT OUT-FILE ASSIGN TO 'ORDBYTES'
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  OUT-FILE.
       01  OUT-RECORD PIC X(72).
       WORKING-STORAGE SECTION.
       COPY ORDSET.
       COPY DFHBMSCA.
       PROCEDURE DIVISION.
           MOVE LOW-VALUES TO ORDMAPO.
           MOVE 'WIDGET' TO ITEMO.
           MOVE '12' TO QTYO.
           MOVE DFHBMBRY TO QTYA.
           MOVE 'ORDER TAKEN' TO MSGO.
           OPEN OUTPUT OUT-FILE.
           WRITE OUT-RECORD FROM ORDMAPO.
           CLOSE OUT-FILE.
           STOP RUN.
)";
    const auto [compiled, compile_messages] = compile_cobol(work.path(), "ORDPROG.cbl");
    ASSERT_EQ(compiled, 0) << compile_messages;
    const auto [ran, output] = run_in(work.path(), "./ORDPROG");
    ASSERT_EQ(ran, 0) << output;
    const std::string bytes = read_text(work.path() / "ORDBYTES");
    ASSERT_EQ(static_cast<int>(bytes.size()), symbolic_layout(loaded->maps[0]).size);

    Terminal3270 terminal;
    SendOptions options;
    options.erase = true;
    ASSERT_EQ(send_map(terminal, loaded->maps[0],
                       std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options),
              Condition::normal);
    platform::VirtualConsole console;
    terminal.render(console);
    EXPECT_EQ(console.row_text(0).substr(0, 13), " ORDER ENTRY ");
    EXPECT_EQ(console.row_text(1).substr(0, 16), " ITEM:  WIDGET  ");
    EXPECT_EQ(console.row_text(2).substr(0, 11), " QTY:   12 ");
    EXPECT_EQ(console.row_text(3).substr(0, 13), "  ORDER TAKEN");
    EXPECT_EQ(terminal.cursor(), 80 + 8);  // ITEM's IC
    EXPECT_EQ(terminal.field_at(2 * 80 + 8)->attribute.intensity, Intensity::bright);
}

// The names screen's answers: the mapset, Tab, the map, Enter.
void push_names(platform::VirtualConsole& console, std::string_view mapset, std::string_view map) {
    console.push_text(mapset);
    console.push_key(pc_key::tab);
    console.push_text(map);
    console.push_key(pc_key::enter);
}

// A source assembled and stored into a region's maps files, as TXCICS assemble does.
void store_source(const std::string& source, const fs::path& region) {
    const AssembleResult assembled = assemble(source);
    ASSERT_TRUE(assembled.mapset) << source;
    ASSERT_TRUE(store_mapset(*assembled.mapset, region).ok());
}

TEST(MapPainter, TheScreenFacilityPaintsSavesAndOpensAMapAgainOnTheConsole) {
    testing::TempDirectory region("paintses");
    platform::VirtualConsole console;
    push_names(console, "ordset", "ORDMAP");
    const Keys keys = text("ORDER ENTRY") + enter + text("ITEM:") + right + field_form("ITEM", "8", "UNPROT,IC") +
                      text("Q") + Keys{pc_key::function(10)};
    for (const auto& key : keys) console.push_key(key);
    console.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(0).substr(0, 13), " ORDER ENTRY ");
        EXPECT_EQ(c.row_text(1).substr(0, 16), " ITEM:  ________");
        EXPECT_EQ(c.row_text(24).substr(36, 35), "Saved ORDSET with its .bms and .cpy");
        EXPECT_EQ(c.beeps(), 1);  // the Q typed into the field
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_painter(console, region.path()), "Screen facility: ORDSET saved");
    EXPECT_TRUE(fs::exists(region.path() / "ORDSET.bms"));
    EXPECT_TRUE(fs::exists(region.path() / "ORDSET.cpy"));

    // Opened again, the map is there to change; Esc leaves it unsaved.
    push_names(console, "ORDSET", "ORDMAP");
    console.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(1).substr(0, 16), " ITEM:  ________");
        EXPECT_EQ(c.row_text(24).substr(20, 51), "F1=Help F2=Field F3=Delete F4=Move F10=Save Esc=End");
    });
    // F1 says what the key line has no room for.
    console.push_key(pc_key::function(1));
    console.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(24).find("Type text where it goes, Tab between fields, F2 on one changes it"),
                  std::string::npos)
            << c.row_text(24);
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_painter(console, region.path()), "Screen facility: nothing saved");

    // A bad name is refused on the names screen.
    console.push_text("9X");
    console.push_key(pc_key::enter);
    console.push_check([](platform::VirtualConsole& c) {
        EXPECT_EQ(c.row_text(8).substr(2, 51), "Names are 1 to 7 letters and digits, a letter first");
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_painter(console, region.path()), "Screen facility: no map painted");
}

// A mapset written by hand and assembled keeps its own source, comments and
// all, when the painter first saves over it; the painter's later saves
// replace only what it wrote itself.
TEST(MapPainter, AHandWrittenSourceIsKeptBesideThePaintersFirstSave) {
    testing::TempDirectory region("painthnd");
    const std::string hand =
        "* The order screen, kept by hand.\n"
        "HAND     DFHMSD TYPE=&SYSPARM,MODE=INOUT,LANG=COBOL\n"
        "HMAP     DFHMDI SIZE=(24,80)\n"
        "         DFHMDF POS=(1,2),LENGTH=5,ATTRB=ASKIP,INITIAL='ORDER'\n"
        "         DFHMSD TYPE=FINAL\n"
        "         END\n";
    std::ofstream(region.path() / "HAND.bms") << hand;
    ASSERT_NO_FATAL_FAILURE(store_source(hand, region.path()));

    platform::VirtualConsole console;
    auto edit_and_save = [&](std::string_view typed, std::string expected) {
        push_names(console, "HAND", "HMAP");
        for (const auto& key : times(3, pc_key::down) + text(typed) + Keys{pc_key::function(10)}) console.push_key(key);
        console.push_check([expected](platform::VirtualConsole& c) {
            EXPECT_NE(c.row_text(24).find(expected), std::string::npos) << c.row_text(24);
        });
        console.push_key(pc_key::escape);
        EXPECT_EQ(run_painter(console, region.path()), "Screen facility: HAND saved");
    };
    edit_and_save("NOTE", "Saved HAND; the old HAND.bms is kept as HAND.bms.bak");
    EXPECT_EQ(read_text(region.path() / "HAND.bms.bak"), hand);
    EXPECT_NE(read_text(region.path() / "HAND.bms").find("INITIAL='NOTE'"), std::string::npos);
    edit_and_save("MORE", "Saved HAND with its .bms and .cpy");
    EXPECT_EQ(read_text(region.path() / "HAND.bms.bak"), hand);
    EXPECT_NE(read_text(region.path() / "HAND.bms").find("INITIAL='MORE'"), std::string::npos);
}

// On an 80x24 screen the messages stand on the last row; Esc over unsaved work asks once more.
TEST(MapPainter, OnA24RowScreenEscOverUnsavedWorkWarnsAndTheMessagesShow) {
    testing::TempDirectory region("paint24");
    platform::VirtualConsole console({23, 79});
    for (int run = 0; run < 2; ++run) {
        push_names(console, "SET24", "MAP24");
        console.push_text(run == 0 ? "FIRST" : "SECOND");
        if (run == 1) {
            console.push_key(pc_key::function(10));
            console.push_check([](platform::VirtualConsole& c) {
                EXPECT_NE(c.row_text(23).find("Saved SET24 with its .bms and .cpy"), std::string::npos)
                    << c.row_text(23);
            });
        }
        console.push_key(pc_key::escape);
        if (run == 0) {
            console.push_check([](platform::VirtualConsole& c) {
                EXPECT_NE(c.row_text(23).find("Not saved: F10=Save, Esc again ends without it"), std::string::npos)
                    << c.row_text(23);
                EXPECT_EQ(c.row_text(0).substr(0, 6), " FIRST");
            });
            console.push_key(pc_key::escape);
        }
        EXPECT_EQ(run_painter(console, region.path()),
                  run == 0 ? "Screen facility: nothing saved" : "Screen facility: SET24 saved");
    }
    EXPECT_TRUE(fs::exists(region.path() / "SET24.bms"));
}

TEST(MapPainter, TextRunsAndFieldsKeepRoomForTheirAttributeBytes) {
    MapPainter painter("SET1", "MAP1");
    // Words one blank apart are one literal; two blanks part them.
    press_all(painter, text("AB CD") + right + right + text("EF"));
    ASSERT_EQ(painter.map().fields.size(), 2u);
    EXPECT_EQ(painter.map().fields[0].initial, "AB CD");
    // Typing onto the second one's attribute byte joins them.
    press_all(painter, left + left + left + text("X"));
    ASSERT_EQ(painter.map().fields.size(), 1u);
    EXPECT_EQ(painter.map().fields[0].initial, "AB CD XEF");
    press_all(painter, left + del + del);
    EXPECT_EQ(painter.map().fields[0].initial, "AB CD F");

    EXPECT_EQ(press_all(painter, home + left + text("Z")), MapPainter::Outcome::refused);
    EXPECT_EQ(painter.message(), "Column 1 holds the attribute byte of the text after it");

    // A field at column 10; text right after it, or into it, is refused.
    press_all(painter, home + times(9, pc_key::right) + field_form("F1", "5", "UNPROT"));
    ASSERT_FALSE(painter.in_form()) << painter.message();
    EXPECT_EQ(press_all(painter, right + text("Q")), MapPainter::Outcome::refused);
    EXPECT_EQ(painter.message(), "A field stands here: F2 changes it, F3 deletes it");
    EXPECT_EQ(press_all(painter, times(5, pc_key::right) + text("Q")), MapPainter::Outcome::refused);
    EXPECT_EQ(painter.message(), "Leave a blank after a field for the text's attribute byte");
    press_all(painter, right + text("OK"));
    EXPECT_EQ(painter.map().fields.size(), 3u);

    // A field over text, or a wrong length, stays in the form with the assembler's message.
    EXPECT_EQ(press_all(painter, home + right + right + right + f2), MapPainter::Outcome::refused);
    EXPECT_FALSE(painter.in_form());  // the cursor stands on text
    press_all(painter, down + home + field_form("F2", "X", "UNPROT"));
    EXPECT_TRUE(painter.in_form());
    EXPECT_EQ(painter.message(), "LENGTH must be a number: 'X'");
    press_all(painter, escape);
    EXPECT_FALSE(painter.in_form());
    EXPECT_EQ(painter.map().fields.size(), 3u);
}

TEST(MapPainter, FieldsAreChangedMovedAndDeleted) {
    MapPainter painter("SET1", "MAP1", 5, 40);
    press_all(painter, field_form("F1", "5", "UNPROT") + times(10, pc_key::right) + field_form("F2", "5", "PROT"));
    ASSERT_EQ(painter.map().fields.size(), 3u);  // F1, its stopper, F2
    // F2 on a field opens its values: the length changes.
    press_all(painter, home + f2 + tab + erase_eof + text("7") + enter);
    EXPECT_EQ(painter.map().fields[0].length, 7);
    EXPECT_EQ(painter.map().fields[0].name, "F1");
    // Moving onto the other field is refused; one row down it goes.
    press_all(painter, f4 + times(10, pc_key::right) + f4);
    EXPECT_EQ(painter.message(), "The field would overlap text or another field there");
    press_all(painter, down + f4);
    EXPECT_EQ(painter.map().fields[0].row, 1);
    EXPECT_EQ(painter.map().fields[0].column, 11);
    press_all(painter, f4 + up + escape);
    EXPECT_EQ(painter.map().fields[0].row, 1);  // Esc left it where it was
    press_all(painter, f3);                     // the cursor stayed on F2
    ASSERT_EQ(painter.map().fields.size(), 2u);
    EXPECT_EQ(painter.map().fields[0].name, "F1");
    // A narrow map: the field must end within its row.
    press_all(painter, home + times(30, pc_key::right) + field_form("F3", "12", "UNPROT"));
    EXPECT_NE(painter.message().find("does not fit"), std::string::npos) << painter.message();
}

// The painter's cursor, from where it starts, to a place (row and column from 0).
Keys to(int row, int column) {
    return times(row, pc_key::down) + home + (column == 0 ? left : times(column - 1, pc_key::right));
}

// The painted map saved, its saved source assembled again, and that map
// alone on a terminal, as SEND MAP MAPONLY shows it.
struct Saved {
    std::string source;
    MapDefinition map;
    Terminal3270 terminal;
};
Saved saved_and_shown(const MapPainter& painter) {
    testing::TempDirectory region("paintstp"), work("paintswk");
    Saved saved;
    EXPECT_EQ(painter.save(region.path(), work.path()), "");
    saved.source = read_text(work.path() / (painter.mapset().name + ".bms"));
    const AssembleResult assembled = assemble(saved.source);
    if (!assembled.mapset) {
        ADD_FAILURE() << saved.source;
        return saved;
    }
    saved.map = assembled.mapset->maps[0];
    SendOptions options;
    options.maponly = options.erase = true;
    EXPECT_EQ(send_map(saved.terminal, saved.map, {}, options), Condition::normal);
    return saved;
}

// What typing the digits 1 to 7 from a field's start leaves in that field.
std::string typed_into(Terminal3270 terminal, int start) {
    terminal.set_cursor(start);
    for (std::uint8_t digit = '1'; digit <= '7'; ++digit) terminal.press(std::vector<std::uint8_t>{digit});
    const auto field = terminal.field_at(start);
    std::string data;
    for (int k = 0; field && k < field->length; ++k) data += static_cast<char>(terminal.character(start + k));
    return data;
}

// An input field painted ends on the screen where it was painted: the painter
// puts a stopper (an unnamed autoskip field) after it unless something stands
// there already, so typing past its end goes on to the next input field
// instead of into the positions after it.
TEST(MapPainter, AnInputFieldEndsOnTheScreenWherePainted) {
    struct Case {
        const char* what;
        Keys keys;
        int start, length;    // the field F1's first data address and length
        const char* stopper;  // F1's stopper's statement in the source, or none
        int stoppers;         // how many the map has
        const char* typed;    // what F1 holds after 1 to 7 were typed from its start
    };
    const Case cases[] = {
        {"alone in the map", to(4, 9) + field_form("F1", "5", "UNPROT"), 4 * 80 + 10, 5,
         "POS=(5,16),LENGTH=1,ATTRB=(ASKIP,NORM)", 1, "67345"},
        {"at the screen's end: the stopper goes at the start", to(23, 74) + field_form("F1", "5", "UNPROT"),
         23 * 80 + 75, 5, "POS=(1,1),LENGTH=1,ATTRB=(ASKIP,NORM)", 1, "67345"},
        {"one position before the next field: the attribute byte alone",
         to(2, 0) + field_form("F1", "5", "UNPROT") + times(7, pc_key::right) + field_form("F2", "3", "UNPROT"),
         2 * 80 + 1, 5, "POS=(3,7),LENGTH=0,ATTRB=(ASKIP,NORM)", 2, "12345"},
        {"text after one blank ends it",
         to(2, 0) + field_form("F1", "5", "UNPROT,NUM") + times(7, pc_key::right) + text("OK"), 2 * 80 + 1, 5, nullptr,
         0, "67345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapPainter painter("STPSET", "STPMAP");
        for (const auto& key : c.keys) ASSERT_NE(painter.press(key), MapPainter::Outcome::refused) << painter.message();
        const Saved saved = saved_and_shown(painter);
        const auto field = saved.terminal.field_at(c.start);
        ASSERT_TRUE(field);
        EXPECT_FALSE(field->attribute.protect);
        EXPECT_EQ(field->start, c.start);
        EXPECT_EQ(field->length, c.length);
        EXPECT_EQ(typed_into(saved.terminal, c.start), c.typed);
        const auto stoppers = std::count_if(saved.map.fields.begin(), saved.map.fields.end(),
                                            [](const FieldDefinition& f) { return f.name.empty() && !f.has_initial; });
        EXPECT_EQ(stoppers, c.stoppers) << saved.source;
        if (c.stopper) {
            EXPECT_NE(saved.source.find(c.stopper), std::string::npos) << saved.source;
        }
    }
}

// On a map smaller than the screen, an input field ending at the map's last
// position has no place in the map for a stopper: the painter says so when
// it is made or moved there, and one position shorter it gets its stopper.
TEST(MapPainter, AnInputFieldEndingASmallerMapIsNamedForItsMissingStopper) {
    MapPainter painter("SET1", "MAP1", 5, 40);
    press_all(painter, to(4, 34) + field_form("F1", "5", "UNPROT"));
    EXPECT_EQ(painter.message(), "Field taken; no stopper fits at the map's end: make it shorter");
    EXPECT_EQ(painter.map().fields.size(), 1u);
    press_all(painter, f2 + tab + erase_eof + text("4") + enter);
    EXPECT_EQ(painter.message(), "Field taken");
    ASSERT_EQ(painter.map().fields.size(), 2u);
    EXPECT_EQ(painter.map().fields[1].column, 39);
    EXPECT_EQ(painter.map().fields[1].length, 0);
    // Moved to the end, it says so again; a protected field there needs no stopper.
    press_all(painter, f4 + up + f4 + f4 + down + right + f4);
    EXPECT_EQ(painter.message(), "Field moved; no stopper fits at the map's end: make it shorter");
    press_all(painter, f3 + field_form("F2", "4", "PROT"));
    EXPECT_EQ(painter.message(), "Field taken");
    EXPECT_EQ(painter.map().fields.size(), 1u);
}

// Opened again, the painter's map keeps one stopper with its field: it moves
// with the field and goes when the field is deleted.
TEST(MapPainter, AStopperGoesWithItsFieldWhenTheMapIsOpenedAgain) {
    MapPainter painted("STPSET", "STPMAP");
    press_all(painted, to(4, 9) + field_form("F1", "5", "UNPROT"));
    const Saved saved = saved_and_shown(painted);
    ASSERT_EQ(saved.map.fields.size(), 2u);

    MapsetDefinition mapset = painted.mapset();
    mapset.maps = {saved.map};
    MapPainter painter(mapset, saved.map);
    const auto places = [&] {
        std::vector<std::pair<int, int>> out;
        for (const FieldDefinition& f : painter.map().fields) out.emplace_back(f.row, f.column);
        return out;
    };
    EXPECT_EQ(places(), (std::vector<std::pair<int, int>>{{4, 9}, {4, 15}}));
    press_all(painter, to(4, 9) + f4 + down + right + f4);
    EXPECT_EQ(painter.message(), "Field moved");
    EXPECT_EQ(places(), (std::vector<std::pair<int, int>>{{5, 10}, {5, 16}}));
    press_all(painter, f3);
    EXPECT_TRUE(painter.map().fields.empty());
}

// The form down to its last items: GRPNAME and OCCURS come after PICOUT.
Keys grouped_form(std::string_view name, std::string_view length, std::string_view group, std::string_view occurs) {
    return f2 + text(name) + tab + erase_eof + text(length) + tab + erase_eof + text("UNPROT") + times(6, pc_key::tab) +
           erase_eof + text(group) + tab + erase_eof + text(occurs) + enter;
}

// A group made field by field and a field that occurs three times, painted
// by keys: the saved source assembles to the group's and the array's layout,
// and a COBOL program fills them through the copybook.
TEST(MapPainter, GroupsAndRepeatedFieldsArePaintedAndLaidOutInTheSymbolicMap) {
    MapPainter painter("GRPSET", "GRPMAP");
    const auto take = [&](const Keys& keys) {
        for (const auto& key : keys) ASSERT_NE(painter.press(key), MapPainter::Outcome::refused) << painter.message();
    };
    // DATE: MM at column 8 (its attribute byte), then DD and YY each where the one before ends.
    take(text("DATE:") + right + grouped_form("MM", "2", "DATE", ""));
    take(down + home + text("NOTE") + up);  // a literal made between the group's fields
    press_all(painter, home + times(10, pc_key::right) + grouped_form("DD", "2", "date", ""));
    EXPECT_NE(painter.message().find("must start where group DATE's previous field ends"), std::string::npos)
        << painter.message();
    take(escape + left + grouped_form("DD", "2", "date", "") + right + right + grouped_form("YY", "2", "DATE", ""));
    take(down + down + home + text("ITEMS:") + right + grouped_form("ITEM", "5", "", "3"));

    // The form shows a field's group again; a group's first field is not deleted before its last.
    press_all(painter, home + up + up + times(9, pc_key::right) + f2);
    Terminal3270 terminal;
    painter.draw(terminal);
    platform::VirtualConsole console;
    terminal.render(console);
    EXPECT_EQ(console.row_text(11).substr(0, 17), " GRPNAME    DATE ");
    press_all(painter, escape + left + left + f3);
    EXPECT_EQ(painter.message(), "The fields of group DATE are deleted from its last one");
    // Taking DD out of the group would part MM from YY.
    press_all(painter, right + right + f2 + times(8, pc_key::tab) + erase_eof + enter);
    EXPECT_EQ(painter.message(), "field YY must start where group DATE's previous field ends");
    press_all(painter, escape + left + left);
    ASSERT_EQ(painter.map().fields.size(), 9u);

    const std::string source = bms_source(painter.mapset());
    EXPECT_NE(source.find("GRPNAME=DATE"), std::string::npos) << source;
    EXPECT_NE(source.find("OCCURS=3"), std::string::npos) << source;
    const AssembleResult assembled = assemble(source);
    ASSERT_TRUE(assembled.mapset) << source;
    const MapDefinition& map = assembled.mapset->maps[0];
    std::vector<std::string> order;
    for (const FieldDefinition& f : map.fields) order.push_back(f.name.empty() ? f.initial : f.name);
    // A stopper (unnamed, no initial value) follows the group and the repeated field, not each of their parts.
    EXPECT_EQ(order, (std::vector<std::string>{"DATE:", "MM", "DD", "YY", "", "NOTE", "ITEMS:", "ITEM", ""}))
        << "a group's fields stand together";
    EXPECT_EQ(map.fields[2].attribute, map.fields[1].attribute) << "DD shares MM's attribute byte";
    EXPECT_EQ(map.fields[7].occurs, 3);
    const std::string copybook = symbolic_map_copybook(*assembled.mapset);
    for (const char* line : {"02  DATEI.", "03 MMI  PIC X(2).", "03 DDI  PIC X(2).", "03 YYI  PIC X(2).",
                             "OCCURS 3 TIMES.", "03  ITEMI  PIC X(5)."})
        EXPECT_NE(copybook.find(line), std::string::npos) << line << "\n" << copybook;

    testing::TempDirectory region("paintgrp"), work("paintgwk");
    ASSERT_EQ(painter.save(region.path(), work.path()), "");
    std::ofstream(work.path() / "GRPPROG.cbl") << R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. GRPPROG.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT OUT-FILE ASSIGN TO 'GRPBYTES'
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  OUT-FILE.
       01  OUT-RECORD PIC X(45).
       WORKING-STORAGE SECTION.
       COPY GRPSET.
       PROCEDURE DIVISION.
           MOVE LOW-VALUES TO GRPMAPO.
           MOVE '12' TO MMO.
           MOVE '31' TO DDO.
           MOVE '99' TO YYO.
           MOVE 'AAAAA' TO ITEMO(1).
           MOVE 'BBBBB' TO ITEMO(2).
           MOVE 'CCCCC' TO ITEMO(3).
           OPEN OUTPUT OUT-FILE.
           WRITE OUT-RECORD FROM GRPMAPO.
           CLOSE OUT-FILE.
           STOP RUN.
)";
    const auto loaded = load_mapset("GRPSET", region.path());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(symbolic_layout(loaded->maps[0]).size, 45) << "OUT-RECORD above is this long";
    const auto [compiled, compile_messages] = compile_cobol(work.path(), "GRPPROG.cbl");
    ASSERT_EQ(compiled, 0) << compile_messages;
    const auto [ran, output] = run_in(work.path(), "./GRPPROG");
    ASSERT_EQ(ran, 0) << output;
    const std::string bytes = read_text(work.path() / "GRPBYTES");
    SendOptions options;
    options.erase = true;
    ASSERT_EQ(send_map(terminal, loaded->maps[0],
                       std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options),
              Condition::normal);
    terminal.render(console);
    EXPECT_EQ(console.row_text(0).substr(0, 15), " DATE:  123199 ");
    EXPECT_EQ(console.row_text(2).substr(0, 26), " ITEMS:  AAAAA BBBBB CCCCC");
}

// F4 on any field of a group picks up the whole group: its fields move by the
// same distance, so each still starts where the one before ends, and the
// stopper follows its last field; a place where any of them would meet text
// is refused for all of them.
TEST(MapPainter, AGroupIsMovedWhole) {
    MapPainter painter("GRPSET", "GRPMAP");
    const auto take = [&](const Keys& keys) {
        for (const auto& key : keys) ASSERT_NE(painter.press(key), MapPainter::Outcome::refused) << painter.message();
    };
    take(to(1, 7) + grouped_form("MM", "2", "DATE", "") + right + right + right + grouped_form("DD", "2", "DATE", "") +
         right + right + grouped_form("YY", "2", "DATE", ""));
    // The cursor to a place of the map, from wherever it stands.
    const auto go = [&](int row, int column) {
        while (painter.cursor_row() != row) painter.press(painter.cursor_row() < row ? down[0] : up[0]);
        while (painter.cursor_column() != column) painter.press(painter.cursor_column() < column ? right[0] : left[0]);
    };
    go(6, 20);
    take(text("NOTE"));
    const auto places = [&] {
        std::vector<std::pair<int, int>> out;
        for (const FieldDefinition& f : painter.map().fields)
            if (!f.has_initial) out.emplace_back(f.row, f.column);
        return out;
    };
    ASSERT_EQ(places(), (std::vector<std::pair<int, int>>{{1, 7}, {1, 10}, {1, 12}, {1, 14}}));  // and the stopper

    // Picked up by DD, the group is held by MM's attribute byte.
    go(1, 11);
    press_all(painter, f4);
    EXPECT_EQ(painter.message(), "Move the cursor, F4 puts the group down, Esc leaves it");
    EXPECT_EQ(std::pair(painter.cursor_row(), painter.cursor_column()), std::pair(1, 7));
    // YY would land on NOTE's attribute byte: refused, and nothing moved.
    press_all(painter, times(5, pc_key::down) + times(8, pc_key::right) + f4);
    EXPECT_EQ(painter.message(), "The field would overlap text or another field there");
    EXPECT_EQ(places(), (std::vector<std::pair<int, int>>{{1, 7}, {1, 10}, {1, 12}, {1, 14}}));
    press_all(painter, up + f4);
    EXPECT_EQ(painter.message(), "Group DATE moved");
    EXPECT_EQ(places(), (std::vector<std::pair<int, int>>{{5, 15}, {5, 18}, {5, 20}, {5, 22}}));
    // Past the map's end the whole group is refused, and Esc leaves it where it is.
    go(5, 16);
    press_all(painter, f4 + times(18, pc_key::down) + times(60, pc_key::right) + f4);
    EXPECT_EQ(painter.message(), "Group DATE does not fit in the map there");
    press_all(painter, escape);
    EXPECT_EQ(places(), (std::vector<std::pair<int, int>>{{5, 15}, {5, 18}, {5, 20}, {5, 22}}));

    // What was moved assembles as a group: the assembler checks each field's place.
    const AssembleResult assembled = assemble(bms_source(painter.mapset()));
    ASSERT_TRUE(assembled.mapset);
    const MapDefinition& map = assembled.mapset->maps[0];
    ASSERT_EQ(map.fields.size(), 5u);
    EXPECT_EQ(map.fields[0].group, "DATE");
    EXPECT_EQ(map.fields[2].group, "DATE");
    EXPECT_EQ(map.fields[2].attribute, map.fields[0].attribute);
}

TEST(MapPainter, AnImportedMapsetIsExportedUnchanged) {
    // This one, and the customer application's three maps.
    for (const char* file : {"CUSTSET.bms", "../../apps/CSMAPS.bms"}) {
        const AssembleResult assembled = assemble(read_text(fs::path(TXDESK_FIXTURES_DIR) / file));
        ASSERT_TRUE(assembled.mapset) << file;
        for (const MapDefinition& map : assembled.mapset->maps) {
            MapPainter painter(*assembled.mapset, map);
            const AssembleResult again = assemble(bms_source(painter.mapset()));
            ASSERT_TRUE(again.mapset);
            EXPECT_EQ(map_master_records(*again.mapset), map_master_records(*assembled.mapset)) << map.name;
            EXPECT_EQ(map_screen_records(*again.mapset), map_screen_records(*assembled.mapset)) << map.name;
        }
    }
    const std::string source = read_text(fs::path(TXDESK_FIXTURES_DIR) / "CUSTSET.bms");
    const AssembleResult original = assemble(source);
    ASSERT_TRUE(original.mapset);
    const MapsetDefinition& mapset = *original.mapset;
    // The painter shows the imported map as the terminal does, fields marked.
    MapPainter painter(mapset, mapset.maps[0]);
    Terminal3270 terminal;
    painter.draw(terminal);
    platform::VirtualConsole console;
    terminal.render(console);
    EXPECT_EQ(console.row_text(2).substr(0, 28), " NAME: " + std::string(20, '_') + " ");
    press_all(painter, down + down + times(6, pc_key::right) + f2);
    painter.draw(terminal);
    terminal.render(console);
    EXPECT_EQ(console.row_text(0).substr(0, 42), " Field at line 3, column 7 of map CUSTMAP ");
    EXPECT_EQ(console.row_text(3).substr(0, 17), " Name       NAME ");
}

// The lines of a text that start with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(prefix)) found.push_back(line);
    return found;
}
std::vector<std::string> map_labels(const std::string& source) {
    std::vector<std::string> labels;
    for (const std::string& line : lines_starting(source, ""))
        if (line.find(" DFHMDI ") != std::string::npos) labels.push_back(line.substr(0, line.find(' ')));
    return labels;
}

// A mapset whose maps are not in name order keeps its source's order through
// the painter: a map opened, changed and saved, and a map added after the others.
TEST(MapPainter, ASavedMapsetKeepsItsMapsInTheOrderOfItsSource) {
    testing::TempDirectory region("paintord");
    const std::string source =
        "MIXSET   DFHMSD TYPE=&SYSPARM,MODE=INOUT,LANG=COBOL\n"
        "ZMAP     DFHMDI SIZE=(24,80)\n"
        "         DFHMDF POS=(1,2),LENGTH=4,ATTRB=ASKIP,INITIAL='ZETA'\n"
        "ZNAME    DFHMDF POS=(3,10),LENGTH=8,ATTRB=(UNPROT,IC)\n"
        "AMAP     DFHMDI SIZE=(24,80)\n"
        "         DFHMDF POS=(1,2),LENGTH=5,ATTRB=ASKIP,INITIAL='ALPHA'\n"
        "ACODE    DFHMDF POS=(5,10),LENGTH=6,ATTRB=(UNPROT,NUM)\n"
        "MMAP     DFHMDI SIZE=(12,40),LINE=3,COLUMN=5\n"
        "MMSG     DFHMDF POS=(2,2),LENGTH=30,ATTRB=(ASKIP,BRT)\n"
        "         DFHMSD TYPE=FINAL\n"
        "         END\n";
    ASSERT_NO_FATAL_FAILURE(store_source(source, region.path()));

    platform::VirtualConsole console;
    // ACODE (its data from row 4, column 10) picked up and put down two rows lower.
    push_names(console, "MIXSET", "AMAP");
    for (const auto& key : to(4, 10) + f4 + down + down + f4 + Keys{pc_key::function(10)}) console.push_key(key);
    console.push_check([](platform::VirtualConsole& c) {
        EXPECT_NE(c.row_text(24).find("Saved MIXSET with its .bms and .cpy"), std::string::npos) << c.row_text(24);
        EXPECT_EQ(c.row_text(6).substr(9, 8), " ______ ");
    });
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_painter(console, region.path()), "Screen facility: MIXSET saved");

    const std::string saved = read_text(region.path() / "MIXSET.bms");
    EXPECT_EQ(map_labels(saved), (std::vector<std::string>{"ZMAP", "AMAP", "MMAP"})) << saved;
    EXPECT_NE(saved.find("ACODE    DFHMDF POS=(7,10)"), std::string::npos) << saved;
    const std::string copybook = read_text(region.path() / "MIXSET.cpy");
    EXPECT_EQ(lines_starting(copybook, "       01  "),
              (std::vector<std::string>{"       01  ZMAPI.", "       01  ZMAPO REDEFINES ZMAPI.",
                                        "       01  AMAPI REDEFINES ZMAPI.", "       01  AMAPO REDEFINES AMAPI.",
                                        "       01  MMAPI REDEFINES ZMAPI.", "       01  MMAPO REDEFINES MMAPI."}))
        << copybook;
    const auto loaded = load_mapset("MIXSET", region.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(bms_source(*loaded), saved);

    // A program copies the symbolic map and uses a field of each map.
    std::ofstream(region.path() / "MIXPROG.cbl") << R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. MIXPROG.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY MIXSET.
       PROCEDURE DIVISION.
           MOVE LOW-VALUES TO ZMAPO.
           MOVE 'ZED' TO ZNAMEO.
           DISPLAY LENGTH OF ZMAPI ' ' ZNAMEO.
           MOVE '42' TO ACODEO.
           DISPLAY LENGTH OF AMAPI ' ' ACODEO.
           MOVE 'DONE' TO MMSGO.
           DISPLAY LENGTH OF MMAPI ' ' MMSGO.
           STOP RUN.
)";
    const auto [compiled, compile_messages] = compile_cobol(region.path(), "MIXPROG.cbl");
    ASSERT_EQ(compiled, 0) << compile_messages;
    const auto [ran, output] = run_in(region.path(), "./MIXPROG");
    ASSERT_EQ(ran, 0) << output;
    const auto size = [&](std::size_t map) { return std::to_string(symbolic_layout(loaded->maps[map]).size); };
    EXPECT_EQ(output,
              size(0) + " ZED     \n" + size(1) + " 42    \n" + size(2) + " DONE" + std::string(26, ' ') + "\n");

    // A map made new in the mapset goes after the others.
    push_names(console, "MIXSET", "BMAP");
    for (const auto& key : text("BETA") + Keys{pc_key::function(10)}) console.push_key(key);
    console.push_key(pc_key::escape);
    EXPECT_EQ(run_painter(console, region.path()), "Screen facility: MIXSET saved");
    const std::string again = read_text(region.path() / "MIXSET.bms");
    EXPECT_EQ(map_labels(again), (std::vector<std::string>{"ZMAP", "AMAP", "MMAP", "BMAP"})) << again;
    EXPECT_EQ(lines_starting(read_text(region.path() / "MIXSET.cpy"), "       01  BMAPI"),
              (std::vector<std::string>{"       01  BMAPI REDEFINES ZMAPI."}));
    const auto reloaded = load_mapset("MIXSET", region.path());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(bms_source(*reloaded), again);
}

}  // namespace
}  // namespace txdesk::cics::bms
