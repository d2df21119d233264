// SEND MAP and RECEIVE MAP: a program's symbolic map onto the 3270 model, the
// user's keys through the virtual console, and the symbolic map coming back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bms_test_support.h"
#include "cics/bms.h"
#include "platform/virtual_console.h"
#include "screen_fixture.h"
#include "temp_directory.h"

namespace txdesk::cics::bms {
namespace {

namespace fs = std::filesystem;
using test_support::fixture;
namespace pc_key = platform::pc_key;
using platform::VirtualConsole;

// A program's view of a symbolic map: its bytes and the fields by name.
class SymbolicMap {
public:
    explicit SymbolicMap(const MapDefinition& map) : layout_(symbolic_layout(map)), bytes_(layout_.size, 0x00) {}

    const SymbolicEntry& entry(std::string_view name, int occurrence = 0) const {
        for (const SymbolicEntry& e : layout_.entries) {
            const std::string& entry_name = e.field->group.empty() ? e.field->name : e.field->group;
            if (entry_name == name && e.occurrence == occurrence) return e;
        }
        throw std::runtime_error("no field " + std::string(name));
    }
    // MOVE text TO fieldO: blank-padded to the field's length.
    void set_data(std::string_view name, std::string_view text, int occurrence = 0) {
        const SymbolicEntry& e = entry(name, occurrence);
        for (int i = 0; i < e.data_length; ++i)
            bytes_[static_cast<std::size_t>(e.data_at + i)] =
                static_cast<std::uint8_t>(i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ');
    }
    void set_length(std::string_view name, int length) {
        const SymbolicEntry& e = entry(name);
        bytes_[static_cast<std::size_t>(e.length_at)] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
        bytes_[static_cast<std::size_t>(e.length_at + 1)] = static_cast<std::uint8_t>(length & 0xFF);
    }
    // fieldA, fieldC, fieldH: the attribute and the two extended bytes of this mapset.
    void set_attributes(std::string_view name, std::uint8_t a, std::uint8_t c = 0, std::uint8_t h = 0) {
        const SymbolicEntry& e = entry(name);
        bytes_[static_cast<std::size_t>(e.flag_at)] = a;
        bytes_[static_cast<std::size_t>(e.extended_at)] = c;
        bytes_[static_cast<std::size_t>(e.extended_at + 1)] = h;
    }

    int length(std::string_view name) const {
        const SymbolicEntry& e = entry(name);
        return static_cast<std::int16_t>((bytes_[static_cast<std::size_t>(e.length_at)] << 8) |
                                         bytes_[static_cast<std::size_t>(e.length_at + 1)]);
    }
    std::uint8_t flag(std::string_view name) const { return bytes_[static_cast<std::size_t>(entry(name).flag_at)]; }
    std::string data(std::string_view name) const {
        const SymbolicEntry& e = entry(name);
        return {bytes_.begin() + e.data_at, bytes_.begin() + e.data_at + e.data_length};
    }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    SymbolicLayout layout_;
    std::vector<std::uint8_t> bytes_;
};

class MapIo : public ::testing::Test {
protected:
    void SetUp() override {
        // The maps go through the files and back, as the region loads them.
        const AssembleResult result = assemble(fixture("CUSTSET.bms"));
        ASSERT_TRUE(result.mapset);
        ASSERT_TRUE(store_mapset(*result.mapset, region_.path()).ok());
        const auto loaded = load_mapset("CUSTSET", region_.path());
        ASSERT_TRUE(loaded);
        mapset_ = *loaded;
    }
    const MapDefinition& map(std::string_view name) const {
        for (const MapDefinition& m : mapset_.maps)
            if (m.name == name) return m;
        throw std::runtime_error("no map");
    }
    // The user at the terminal: keys until an attention key.
    void user(std::function<void(VirtualConsole&)> script) {
        script(console_);
        KeyOutcome outcome;
        while (outcome.kind != KeyOutcome::Kind::attention && !console_.script_empty())
            outcome = terminal_.press(read_pc_key(console_));
        terminal_.render(console_, {"CUST", false, ""});
    }

    testing::TempDirectory region_{"bmsio"};
    MapsetDefinition mapset_;
    Terminal3270 terminal_;
    VirtualConsole console_{{24, 79}};
};

TEST_F(MapIo, TheUserChangesTwoFieldsAndReceiveMapGivesThemWithTheirLengths) {
    const MapDefinition& custmap = map("CUSTMAP");
    SymbolicMap out(custmap);
    out.set_data("NAME", "SMITH");
    out.set_length("AMOUNT", -1);
    out.set_data("LINE", "FIRST LINE", 0);
    out.set_data("LINE", "SECOND LINE", 1);
    SendOptions options;
    options.erase = true;
    options.cursor = true;
    ASSERT_EQ(send_map(terminal_, custmap, out.bytes(), options), Condition::normal);
    terminal_.render(console_, {"CUST", false, ""});
    EXPECT_SCREEN(console_, "custmap_sent.txt");
    EXPECT_EQ(console_.underlines().substr(2 * 81, 30), "......." + std::string(20, '_') + "...");  // NAME
    EXPECT_EQ(terminal_.cursor(), 3 * 80 + 7);        // L = -1 on AMOUNT wins over NAME's IC
    EXPECT_EQ(terminal_.lock(), KeyboardLock::none);  // the map's FREEKB
    EXPECT_EQ(console_.beeps(), 1);                   // and its ALARM

    user([](VirtualConsole& c) {
        c.push_text("12345");
        c.push_key(pc_key::home);  // NAME, the first input field
        c.push_key(pc_key::ctrl_end);
        c.push_text("JONES");
        c.push_key(pc_key::enter);
    });
    EXPECT_EQ(terminal_.aid(), aid::enter);
    SymbolicMap in(custmap);
    ASSERT_EQ(receive_map(terminal_, custmap, in.bytes()), Condition::normal);
    EXPECT_EQ(in.length("NAME"), 5);
    EXPECT_EQ(in.data("NAME"), "JONES" + std::string(15, ' '));
    EXPECT_EQ(in.length("AMOUNT"), 5);
    EXPECT_EQ(in.data("AMOUNT"), "0012345");  // numeric input: right-justified, zero-filled
    EXPECT_EQ(in.flag("AMOUNT"), 0x00);
    // MSG was sent with FSET: it comes back though the user never touched it.
    EXPECT_EQ(in.length("MSG"), 2);
    EXPECT_EQ(in.data("MSG").substr(0, 3), "AB ");
    // A field not received: length 0, low values.
    EXPECT_EQ(in.length("DATE"), 0);
    EXPECT_EQ(in.data("DATE"), std::string(5, '\0'));
}

TEST_F(MapIo, EraseEofGivesTheFlagAndNothingModifiedGivesMapfail) {
    const MapDefinition& custmap = map("CUSTMAP");
    SymbolicMap out(custmap);
    out.set_data("NAME", "SMITH");
    SendOptions options;
    options.erase = true;
    send_map(terminal_, custmap, out.bytes(), options);
    EXPECT_EQ(terminal_.cursor(), 2 * 80 + 7);  // NAME's IC
    user([](VirtualConsole& c) {
        c.push_key(pc_key::ctrl_end);
        c.push_key(pc_key::enter);
    });
    SymbolicMap in(custmap);
    ASSERT_EQ(receive_map(terminal_, custmap, in.bytes()), Condition::normal);
    EXPECT_EQ(in.length("NAME"), 0);
    EXPECT_EQ(in.flag("NAME"), 0x80);

    // CUSTLST has no FSET field: Enter alone gives MAPFAIL; CLEAR always does.
    const MapDefinition& custlst = map("CUSTLST");
    SymbolicMap list(custlst);
    options.erase = true;
    send_map(terminal_, custlst, list.bytes(), options);
    terminal_.free_keyboard();
    user([](VirtualConsole& c) { c.push_key(pc_key::enter); });
    EXPECT_EQ(receive_map(terminal_, custlst, list.bytes()), Condition::mapfail);
    send_map(terminal_, custmap, out.bytes(), options);
    user([](VirtualConsole& c) {
        c.push_text("X");
        c.push_key(pc_key::escape);
    });
    EXPECT_EQ(receive_map(terminal_, custmap, in.bytes()), Condition::mapfail);
}

// CURSLOC=YES, kept by the maps files: the named field under the cursor is
// flagged X'02' (X'82' when it was erased too), and Enter with nothing
// modified is received while the cursor stands in a named field.
TEST_F(MapIo, CurslocFlagsTheFieldThatHoldsTheCursor) {
    const std::string source =
        "PICKSET  DFHMSD TYPE=&SYSPARM,MODE=INOUT,LANG=COBOL\n"
        "PICKMAP  DFHMDI SIZE=(24,80),CURSLOC=YES\n"
        "LINE1    DFHMDF POS=(3,1),LENGTH=20,ATTRB=ASKIP\n"
        "LINE2    DFHMDF POS=(4,1),LENGTH=20,ATTRB=ASKIP\n"
        "KEY      DFHMDF POS=(6,1),LENGTH=5,ATTRB=UNPROT\n"
        "         DFHMSD TYPE=FINAL\n";
    const AssembleResult result = assemble(source);
    ASSERT_TRUE(result.mapset);
    ASSERT_TRUE(store_mapset(*result.mapset, region_.path()).ok());
    const auto loaded = load_mapset("PICKSET", region_.path());
    ASSERT_TRUE(loaded);
    MapDefinition pick = loaded->maps.at(0);
    ASSERT_TRUE(pick.cursloc);
    SymbolicMap in(pick);
    SendOptions options;
    options.erase = true;
    send_map(terminal_, pick, in.bytes(), options);
    terminal_.set_cursor(3 * 80 + 10);  // on LINE2
    user([](VirtualConsole& c) { c.push_key(pc_key::enter); });
    ASSERT_EQ(receive_map(terminal_, pick, in.bytes()), Condition::normal);
    EXPECT_EQ(in.flag("LINE1"), 0x00);
    EXPECT_EQ(in.flag("LINE2"), 0x02);
    EXPECT_EQ(in.length("LINE2"), 0);

    terminal_.set_cursor(9 * 80);  // on no field
    terminal_.free_keyboard();
    user([](VirtualConsole& c) { c.push_key(pc_key::enter); });
    EXPECT_EQ(receive_map(terminal_, pick, in.bytes()), Condition::mapfail);

    terminal_.free_keyboard();
    user([](VirtualConsole& c) {
        c.push_key(pc_key::home);  // KEY, the one unprotected field
        c.push_text("AB");
        c.push_key(pc_key::home);
        c.push_key(pc_key::ctrl_end);
        c.push_key(pc_key::enter);
    });
    ASSERT_EQ(receive_map(terminal_, pick, in.bytes()), Condition::normal);
    EXPECT_EQ(in.flag("KEY"), 0x82);
    EXPECT_EQ(in.flag("LINE2"), 0x00);

    pick.cursloc = false;  // without it the cursor counts for nothing
    terminal_.set_cursor(3 * 80 + 10);
    terminal_.reset_modified();
    terminal_.free_keyboard();
    user([](VirtualConsole& c) { c.push_key(pc_key::enter); });
    EXPECT_EQ(receive_map(terminal_, pick, in.bytes()), Condition::mapfail);
}

TEST_F(MapIo, DataonlyLeavesTheLiteralsAndLowValuesKeepTheMapsValues) {
    const MapDefinition& custmap = map("CUSTMAP");
    SymbolicMap out(custmap);
    SendOptions options;
    options.erase = true;
    send_map(terminal_, custmap, out.bytes(), options);
    VirtualConsole before({24, 79});
    terminal_.render(before);
    EXPECT_EQ(before.row_text(22).substr(0, 4), " AB ");  // MSG's XINIT when MSGO is low values

    SymbolicMap update(custmap);
    update.set_data("NAME", "NEW");
    update.set_data("MSG", "RECORD CHANGED");
    options = {};
    options.dataonly = true;
    ASSERT_EQ(send_map(terminal_, custmap, update.bytes(), options), Condition::normal);
    terminal_.render(console_);
    EXPECT_EQ(console_.row_text(0).substr(0, 17), " CUSTOMER INQUIRY");
    EXPECT_EQ(console_.row_text(2).substr(0, 30), " NAME: NEW                    ");
    EXPECT_EQ(console_.row_text(22).substr(0, 16), " RECORD CHANGED ");
    EXPECT_EQ(console_.row_text(4).substr(0, 13), "         /   ");  // the group's literal stays
}

TEST_F(MapIo, AttributesGivenAtRunTimeChangeTheField) {
    const MapDefinition& custmap = map("CUSTMAP");
    SymbolicMap out(custmap);
    out.set_data("NAME", "SMITH");
    // DFHBMPRO, DFHRED, DFHREVRS; AMOUNT to DFHBMBRY alone.
    out.set_attributes("NAME", '-', '2', '2');
    out.set_attributes("AMOUNT", 'H');
    SendOptions options;
    options.erase = true;
    send_map(terminal_, custmap, out.bytes(), options);
    terminal_.render(console_);
    EXPECT_EQ(console_.cell(2, 7).attribute, 0x40);  // reverse red: red background
    EXPECT_EQ(console_.cell(3, 7).attribute, 0x0A);  // the map's green stays, bright or not
    EXPECT_TRUE(terminal_.field_at(3 * 80 + 7)->attribute.intensity == Intensity::bright);
    EXPECT_FALSE(terminal_.field_at(3 * 80 + 7)->attribute.numeric);  // 'H' replaces the whole attribute
    terminal_.set_cursor(2 * 80 + 7);
    terminal_.press(std::vector<std::uint8_t>{'X'});
    EXPECT_EQ(terminal_.lock(), KeyboardLock::protect);  // NAME is protected now
}

TEST_F(MapIo, OccurrencesPlacementAndSizes) {
    const MapDefinition& custmap = map("CUSTMAP");
    SymbolicMap out(custmap);
    out.set_data("LINE", "THIRD", 2);
    SendOptions options;
    options.erase = true;
    send_map(terminal_, custmap, out.bytes(), options);
    EXPECT_EQ(terminal_.character(8 * 80 + 1), 'T');
    EXPECT_TRUE(terminal_.is_attribute(8 * 80));

    // A symbolic map shorter than the map's: LENGERR, and nothing touched on either side.
    Terminal3270 untouched = terminal_;
    std::vector<std::uint8_t> short_map(out.bytes().begin(), out.bytes().end() - 1);
    EXPECT_EQ(send_map(terminal_, custmap, short_map, options), Condition::lengerr);
    EXPECT_EQ(terminal_.fields().size(), untouched.fields().size());
    std::vector<std::uint8_t> small(10, 'Z');
    EXPECT_EQ(receive_map(terminal_, custmap, small), Condition::lengerr);
    EXPECT_EQ(small, std::vector<std::uint8_t>(10, 'Z'));
    // MAPONLY needs no symbolic map at all.
    options.maponly = true;
    EXPECT_EQ(send_map(terminal_, custmap, {}, options), Condition::normal);

    // A map at LINE 5, COLUMN 20; too big for a small terminal.
    const AssembleResult two = assemble(fixture("TWOMAPS.bms"));
    ASSERT_TRUE(two.mapset);
    const MapDefinition& menu = two.mapset->maps[0];
    Terminal3270 t;
    SendOptions maponly;
    maponly.maponly = true;
    maponly.erase = true;
    ASSERT_EQ(send_map(t, menu, {}, maponly), Condition::normal);
    EXPECT_TRUE(t.is_attribute(5 * 80 + 20));
    EXPECT_EQ(t.cursor(), 5 * 80 + 21);
    Terminal3270 tiny(12, 80);
    EXPECT_EQ(send_map(tiny, menu, {}, maponly), Condition::invmpsz);
}

TEST_F(MapIo, DisplayingAMapShowsItsFieldsWithoutAProgram) {
    terminal_.lock_keyboard(KeyboardLock::system);
    ASSERT_EQ(display_map(terminal_, map("CUSTMAP")), Condition::normal);
    terminal_.render(console_);
    EXPECT_EQ(console_.row_text(2).substr(0, 28), " NAME: " + std::string(20, '_') + " ");
    EXPECT_EQ(console_.cell(2, 7).attribute, 0x20);  // green, reversed
    EXPECT_EQ(console_.cell(2, 1).attribute, 0x0A);  // the label as it is
    EXPECT_EQ(console_.row_text(4).substr(6, 7), " __/__ ");
    EXPECT_EQ(console_.row_text(22).substr(0, 5), " AB__");
    EXPECT_EQ(terminal_.lock(), KeyboardLock::none);
}

}  // namespace
}  // namespace txdesk::cics::bms
