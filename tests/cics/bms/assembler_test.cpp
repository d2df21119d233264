// The map assembler: hand-written map sources against hand-written copybooks
// and record contents, the messages of bad sources, and the command that
// writes the maps files and the copybook.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "bms_test_support.h"
#include "cics/bms.h"
#include "installer/data_files.h"
#include "temp_directory.h"

namespace txdesk::cics::bms {
namespace {

namespace fs = std::filesystem;
using test_support::fixture;
using test_support::read_text;
using test_support::run_in;
using Record = std::vector<std::uint8_t>;

MapsetDefinition assembled(const std::string& source) {
    const AssembleResult result = assemble(source);
    for (const Diagnostic& d : result.diagnostics) ADD_FAILURE() << format_diagnostic("source", d);
    if (!result.mapset) throw std::runtime_error("the source did not assemble");
    return *result.mapset;
}

// Text of a record at a 1-based position, binary zeros shown as '.'.
std::string at(const Record& record, std::size_t position, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width; ++i) {
        const std::uint8_t c = record[position - 1 + i];
        text += c == 0 ? '.' : static_cast<char>(c);
    }
    return text;
}

TEST(BmsAssembler, CopybooksAreLaidOutAsCicsGeneratesThem) {
    EXPECT_EQ(symbolic_map_copybook(assembled(fixture("CUSTSET.bms"))), fixture("CUSTSET.cpy"));
    EXPECT_EQ(symbolic_map_copybook(assembled(fixture("TWOMAPS.bms"))), fixture("TWOMAPS.cpy"));

    // MODE=OUT gives the O structure alone.
    const std::string out_only =
        "OUTSET   DFHMSD TYPE=DSECT,MODE=OUT\n"
        "OUTMAP   DFHMDI SIZE=(1,80)\n"
        "TOTAL    DFHMDF POS=(1,1),LENGTH=6,PICOUT='Z(5)9'\n"
        "         DFHMSD TYPE=FINAL\n";
    EXPECT_EQ(symbolic_map_copybook(assembled(out_only)),
              "       01  OUTMAPO.\n"
              "           02  FILLER PIC X(12).\n"
              "           02  FILLER PICTURE X(3).\n"
              "           02  TOTALO  PIC Z(5)9.\n");
}

TEST(BmsAssembler, TheLayoutGivesEveryPartItsOffset) {
    const MapsetDefinition mapset = assembled(fixture("CUSTSET.bms"));
    const SymbolicLayout layout = symbolic_layout(mapset.maps[0]);
    // 12 prefix, NAME 3+2+20, AMOUNT 3+2+7, DATE 3+2+5, LINE 3 x (3+2+79), MSG 3+2+79.
    EXPECT_EQ(layout.size, 395);
    ASSERT_EQ(layout.entries.size(), 7u);
    const SymbolicEntry& amount = layout.entries[1];
    EXPECT_EQ(amount.length_at, 37);
    EXPECT_EQ(amount.flag_at, 39);
    EXPECT_EQ(amount.extended_at, 40);
    EXPECT_EQ(amount.data_at, 42);
    EXPECT_EQ(amount.screen_start, 3 * 80 + 7);
    const SymbolicEntry& date = layout.entries[2];
    EXPECT_EQ(date.data_length, 5);
    EXPECT_EQ(date.members.size(), 3u);
    EXPECT_EQ(layout.entries[4].screen_start, 7 * 80 + 1);  // the second LINE
    EXPECT_EQ(symbolic_layout(mapset.maps[1]).size, 9);
}

TEST(BmsAssembler, FieldsTakeTheRulesOfTheirMacros) {
    const MapsetDefinition mapset = assembled(fixture("CUSTSET.bms"));
    const MapDefinition& map = mapset.maps[0];
    EXPECT_EQ(map.control, (Control{true, true, false, false}));  // the map's CTRL replaces the mapset's
    EXPECT_EQ(mapset.maps[1].control, (Control{true, false, true, false}));
    const FieldDefinition& title = map.fields[0];
    EXPECT_EQ(title.attribute, (FieldAttribute{true, true, Intensity::bright, false}));
    EXPECT_EQ(title.extended.color, Color::neutral);
    const FieldDefinition& label = map.fields[1];  // no ATTRB: ASKIP, NORM, the map's colour
    EXPECT_EQ(label.attribute, (FieldAttribute{true, true, Intensity::normal, false}));
    EXPECT_EQ(label.extended.color, Color::green);
    const FieldDefinition& name = map.fields[2];
    EXPECT_TRUE(name.initial_cursor);
    EXPECT_EQ(name.extended.highlight, Highlight::underline);
    const FieldDefinition& amount = map.fields[4];  // NUM input: right-justified, zero-filled
    EXPECT_EQ(amount.justify, Justify::right);
    EXPECT_TRUE(amount.zero_fill);
    EXPECT_EQ(map.fields[10].initial, "PF3=END ENTER=SEARCH");
    EXPECT_EQ(map.fields[10].row, 23);
    EXPECT_EQ(map.fields[10].column, 1);
    EXPECT_EQ(map.fields[9].initial, "AB");
    EXPECT_TRUE(map.fields[9].attribute.modified);
}

TEST(BmsAssembler, RecordsHoldTheMapsetItsMapsAndTheirPictures) {
    const MapsetDefinition mapset = assembled(fixture("CUSTSET.bms"));
    const std::vector<Record> master = map_master_records(mapset);
    const std::vector<Record> screens = map_screen_records(mapset);
    ASSERT_EQ(master.size(), 1u + 1u + 1u + 1u + 11u);  // mapset, CUSTLST and its field, CUSTMAP and its 11
    for (const Record& r : master) EXPECT_EQ(r.size(), 256u);
    for (std::size_t i = 1; i < master.size(); ++i) EXPECT_LT(master[i - 1], master[i]) << "key order at " << i;

    struct Expected {
        std::size_t record, position, width;
        std::string text;
    };
    auto pad = [](std::string text, std::size_t width) {
        text.resize(width, ' ');
        return text;
    };
    const std::vector<Expected> expected{
        {0, 1, 18, "CUSTSET..........."},
        {0, 59, 30, "2        C    Y 3270-2Y  INOUT"},
        {1, 1, 18, "CUSTSETCUSTLST0000"},
        // One field; no prefix, FREEKB and FRSET from the mapset; 2 x 80 at line 23, column 1; C and H bytes.
        {1, 19, 49, pad("1", 14) + " Y Y   " + "02802301" + "    " + "  " + "C H    " + "C H    "},
        {2, 15, 4, "0001"},
        {2, 19, 43, pad("CODE", 30) + "001" + "001" + "0004" + "P" + " " + "D"},
        {3, 1, 18, "CUSTSETCUSTMAP0000"},
        {3, 19, 35, pad("11", 14) + "YYY    " + "24800101" + "    " + "G" + " "},
        // Each map's place in the source: CUSTMAP comes first there, CUSTLST second.
        {1, 69, 4, "0002"},
        {3, 69, 4, "0001"},
        // NAME: unprotected, bright, IC, the map's green, underlined, no initial value.
        {6, 15, 4, "0003"},
        {6, 19, 88,
         pad("NAME", 30) + "003007" + "0020" + "U" + " " + "B" + "Y" + "  " + "G" + "U" + "001" + pad("", 30) + "LB" +
             "0000" + " "},
        // AMOUNT: numeric input, right-justified with zeros, its pictures.
        {8, 59, 3, "UYN"},
        {8, 100, 7, "RZ0000 "},
        {8, 107, 40, pad("9(5)V99", 40)},
        {8, 147, 40, pad("ZZZ9.99", 40)},
        // SEP: the group's second field, its initial value in the picture.
        {10, 70, 30, pad("DATE", 30)},
        {10, 102, 5, "0001Y"},
        {12, 67, 3, "003"},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(at(master[e.record], e.position, e.width), e.text) << "record " << e.record << " at " << e.position;

    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(at(screens[0], 1, 14), "CUSTSETCUSTLST");
    EXPECT_EQ(at(screens[0], 15, 1920), std::string(1920, ' '));
    const Record& picture = screens[1];
    auto row = [&](int r) { return at(picture, 15 + static_cast<std::size_t>(r) * 80, 80); };
    EXPECT_EQ(row(0), " CUSTOMER INQUIRY" + std::string(63, ' '));
    EXPECT_EQ(row(2).substr(0, 30), " NAME:" + std::string(24, ' '));
    EXPECT_EQ(row(4).substr(0, 14), "         /    ");
    EXPECT_EQ(row(22).substr(0, 4), " AB ");
    EXPECT_EQ(row(23).substr(0, 22), "  PF3=END ENTER=SEARCH");
}

TEST(BmsAssembler, RecordsReadBackAsTheMapset) {
    const MapsetDefinition mapset = assembled(fixture("CUSTSET.bms"));
    const auto back = mapset_from_records(map_master_records(mapset), map_screen_records(mapset));
    ASSERT_TRUE(back);
    MapsetDefinition expected = mapset;  // CUSTMAP before CUSTLST, as the source has them
    for (MapDefinition& map : expected.maps)
        for (FieldDefinition& field : map.fields) field.source_line = 0;
    EXPECT_EQ(*back, expected);

    // Map records stored without their places read in key order.
    std::vector<Record> unplaced = map_master_records(mapset);
    for (const std::size_t map_record : {1, 3}) std::fill_n(unplaced[map_record].begin() + 68, 4, ' ');
    const auto in_key_order = mapset_from_records(unplaced, map_screen_records(mapset));
    ASSERT_TRUE(in_key_order);
    ASSERT_EQ(in_key_order->maps.size(), 2u);
    EXPECT_EQ(in_key_order->maps[0].name, "CUSTLST");
    EXPECT_EQ(in_key_order->maps[1], expected.maps[0]);

    // A damaged field record, or a map's place that is no number, is no mapset.
    std::vector<Record> master = map_master_records(mapset);
    master[2][48] = 'x';  // its row
    EXPECT_FALSE(mapset_from_records(master, map_screen_records(mapset)));
    master = map_master_records(mapset);
    master[1][69] = 'x';
    EXPECT_FALSE(mapset_from_records(master, map_screen_records(mapset)));
    EXPECT_FALSE(mapset_from_records({}, {}));
}

// Where two sets of records first differ, or "" when they are the same.
std::string first_difference(const std::vector<Record>& a, const std::vector<Record>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " records against " + std::to_string(b.size());
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t i = 0; i < std::min(a[r].size(), b[r].size()); ++i)
            if (a[r][i] != b[r][i])
                return "record " + std::to_string(r) + " (" + at(a[r], 1, 18) + ") at position " +
                       std::to_string(i + 1) + ": " + at(a[r], i + 1, std::min<std::size_t>(20, a[r].size() - i)) +
                       " against " + at(b[r], i + 1, std::min<std::size_t>(20, b[r].size() - i));
    return "";
}

// Source to files to source to files: the same records, and the same source again.
void expect_stable_round_trip(const MapsetDefinition& first) {
    const auto from_files = mapset_from_records(map_master_records(first), map_screen_records(first));
    ASSERT_TRUE(from_files);
    const std::string exported = bms_source(*from_files);
    const MapsetDefinition second = assembled(exported);
    EXPECT_EQ(first_difference(map_master_records(second), map_master_records(first)), "") << exported;
    EXPECT_EQ(first_difference(map_screen_records(second), map_screen_records(first)), "") << exported;
    EXPECT_EQ(bms_source(second), exported);
    std::istringstream lines(exported);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 72u) << line;
}

TEST(BmsAssembler, SourceToFilesToSourceToFilesIsStable) {
    expect_stable_round_trip(assembled(fixture("CUSTSET.bms")));
    // The customer application's three maps: extended attributes, OCCURS, pictures, CURSLOC.
    expect_stable_round_trip(assembled(fixture("../../apps/CSMAPS.bms")));

    // What the writer must continue and quote: a long initial value with
    // quotes and ampersands, bytes only XINIT gives, a name of 29 characters,
    // a colour and a justification given against the defaults.
    MapsetDefinition mapset = assembled(
        "LONGSET  DFHMSD TYPE=MAP,MODE=OUT,CTRL=ALARM,COLOR=YELLOW\n"
        "MAP1     DFHMDI SIZE=(10,80),CURSLOC=YES\n"
        "ABCDEFGHIJKLMNOPQRSTUVWXYZABC DFHMDF POS=(1,1),LENGTH=3,COLOR=DEFAULT\n"
        "NUMBER   DFHMDF POS=(1,10),LENGTH=4,ATTRB=(UNPROT,NUM),JUSTIFY=LEFT\n"
        "LONGFLD  DFHMDF POS=(2,1),LENGTH=300,INITIAL='X'\n"
        "         DFHMSD TYPE=FINAL\n");
    std::vector<FieldDefinition>& fields = mapset.maps[0].fields;
    fields[0].initial = std::string(
        "\x00\xFF"
        "A",
        3);
    fields[0].has_initial = true;
    std::string text;
    for (int i = 0; text.size() < 280; ++i) text += "IT'S & '' " + std::to_string(i) + " ";
    fields[2].initial = text.substr(0, 280);
    expect_stable_round_trip(mapset);
    const auto again = assembled(bms_source(mapset));
    EXPECT_EQ(again.maps[0].fields[2].initial, text.substr(0, 280));
    EXPECT_EQ(again.maps[0].fields[0].extended.color, Color::default_color);
    EXPECT_EQ(again.maps[0].fields[1].justify, Justify::left);
    EXPECT_TRUE(again.maps[0].cursloc);
}

struct BadSource {
    const char* name;
    std::string source;
    int line;
    const char* message;
};

// A map source with one statement changed at line 3.
std::string with_field(const std::string& field) {
    return "SET1     DFHMSD TYPE=MAP,LANG=COBOL\n"
           "MAP1     DFHMDI SIZE=(10,40)\n" +
           field +
           "\n"
           "         DFHMSD TYPE=FINAL\n";
}

// A mapset of `count` one-row maps, M0001 on, without its TYPE=FINAL.
std::string many_maps(int count) {
    std::string source = "SET1     DFHMSD TYPE=MAP\n";
    for (int i = 1; i <= count; ++i) {
        const std::string number = std::to_string(i);
        source += "M" + std::string(5 - number.size(), '0') + number + "  DFHMDI SIZE=(1,80)\n";
    }
    return source;
}

class BadSources : public ::testing::TestWithParam<BadSource> {};

TEST_P(BadSources, GiveTheLineAndNoMapset) {
    const BadSource& c = GetParam();
    const AssembleResult result = assemble(c.source);
    EXPECT_FALSE(result.mapset);
    ASSERT_FALSE(result.diagnostics.empty());
    const Diagnostic& first = result.diagnostics.front();
    EXPECT_TRUE(first.error);
    EXPECT_EQ(first.line, c.line) << first.text;
    EXPECT_NE(first.text.find(c.message), std::string::npos) << first.text;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, BadSources,
    ::testing::Values(
        BadSource{"unknown_macro", with_field("         DFHMXX POS=(1,1)"), 3, "unknown macro 'DFHMXX'"},
        BadSource{"unknown_option", with_field("F1       DFHMDF POS=(1,1),LENGTH=2,COLOUR=RED"), 3,
                  "unknown option 'COLOUR'"},
        BadSource{"duplicate_option", with_field("F1       DFHMDF POS=(1,1),LENGTH=2,LENGTH=3"), 3,
                  "duplicate option LENGTH"},
        BadSource{"outside_the_map", with_field("F1       DFHMDF POS=(11,1),LENGTH=2"), 3, "lies outside map MAP1"},
        BadSource{"column_outside", with_field("F1       DFHMDF POS=(1,41),LENGTH=2"), 3, "lies outside map MAP1"},
        BadSource{"length_does_not_fit", with_field("F1       DFHMDF POS=(1,30),LENGTH=20"), 3, "does not fit"},
        BadSource{"offset_length_past_the_end", with_field("F1       DFHMDF POS=395,LENGTH=10"), 3, "does not fit"},
        BadSource{"field_name_too_long", with_field("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD DFHMDF POS=(1,1),LENGTH=2"), 3,
                  "longer than 29"},
        BadSource{"cursloc_not_yes_or_no",
                  "SET1     DFHMSD TYPE=MAP\nMAP1     DFHMDI SIZE=(1,80),CURSLOC=MAYBE\n         DFHMSD TYPE=FINAL\n",
                  2, "CURSLOC must be YES or NO"},
        BadSource{"map_name_too_long",
                  "SET1     DFHMSD TYPE=MAP\nMAPNAME8 DFHMDI SIZE=(1,80)\n         DFHMSD TYPE=FINAL\n", 2,
                  "longer than 7"},
        BadSource{"attributes_exclude", with_field("F1       DFHMDF POS=(1,1),LENGTH=2,ATTRB=(PROT,UNPROT)"), 3,
                  "exclude each other"},
        BadSource{"initial_longer", with_field("F1       DFHMDF POS=(1,1),LENGTH=2,INITIAL='ABC'"), 3,
                  "longer than LENGTH"},
        BadSource{"initial_and_xinit", with_field("F1       DFHMDF POS=(1,1),LENGTH=2,INITIAL='A',XINIT=41"), 3,
                  "exclude each other"},
        BadSource{"unquoted_initial", with_field("F1       DFHMDF POS=(1,1),LENGTH=2,INITIAL=AB"), 3, "quoted string"},
        BadSource{"no_length", with_field("F1       DFHMDF POS=(1,1)"), 3, "needs LENGTH"},
        BadSource{"unbalanced", with_field("F1       DFHMDF POS=(1,1,LENGTH=2"), 3, "unbalanced"},
        BadSource{"duplicate_field",
                  with_field("F1       DFHMDF POS=(1,1),LENGTH=2\nF1       DFHMDF POS=(2,1),LENGTH=2"), 4,
                  "defined twice"},
        BadSource{"field_before_map", "SET1     DFHMSD TYPE=MAP\nF1       DFHMDF POS=(1,1),LENGTH=2\n", 2,
                  "DFHMDI must come first"},
        BadSource{"no_final", "SET1     DFHMSD TYPE=MAP\nMAP1     DFHMDI SIZE=(1,80)\n", 2, "TYPE=FINAL missing"},
        BadSource{"other_language", "SET1     DFHMSD TYPE=MAP,LANG=PLI\n", 1, "only COBOL"},
        BadSource{"too_many_maps", many_maps(10000), 10001, "more than 9999 maps"},
        BadSource{"map_off_the_screen",
                  "SET1     DFHMSD TYPE=MAP\nMAP1     DFHMDI SIZE=(10,80),LINE=20\n         DFHMSD TYPE=FINAL\n", 2,
                  "does not fit the 24 x 80 screen"},
        BadSource{"continuation_in_the_wrong_column",
                  std::string("SET1     DFHMSD TYPE=MAP,").append(46, ' ') + "X\n  MODE=IN\n", 2, "column 16"},
        BadSource{"comma_and_no_continuation", "SET1     DFHMSD TYPE=MAP,\n", 1, "empty operand"},
        BadSource{"group_not_contiguous",
                  with_field("A        DFHMDF POS=(1,1),LENGTH=2,GRPNAME=G\n"
                             "B        DFHMDF POS=(1,6),LENGTH=2,GRPNAME=G"),
                  4, "must start where group G"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmsAssembler, OverlappingFieldsAreAcceptedWithAWarningAndTheLaterWins) {
    const AssembleResult result =
        assemble(with_field("A        DFHMDF POS=(1,1),LENGTH=10,INITIAL='AAAAAAAAAA'\n"
                            "B        DFHMDF POS=(1,5),LENGTH=3,INITIAL='BBB'"));
    ASSERT_TRUE(result.mapset);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_FALSE(result.diagnostics[0].error);
    EXPECT_EQ(format_diagnostic("SET1.bms", result.diagnostics[0]),
              "SET1.bms:4: warning: the field overlaps the field at line 3; this one wins where they overlap");
    const Record picture = map_screen_records(*result.mapset)[0];
    EXPECT_EQ(at(picture, 15, 12), " AAA BBBAAA ");
}

TEST(BmsAssembler, APictureOfAnotherSizeThanTheFieldIsWarnedOf) {
    const std::vector<std::pair<std::string, bool>> pictures{
        {"9(5)V99", true}, {"S9(3)V9(4)", true}, {"ZZZ9.99", true}, {"X(7)", true},
        {"ZZ9CR", false},  {"ZZZZ9.99", false},  {"9(6)", false},   {"ZZ,ZZ9", false}};
    for (const auto& [picture, fits] : pictures) {
        const AssembleResult result =
            assemble(with_field("F1       DFHMDF POS=(1,1),LENGTH=7,PICOUT='" + picture + "'"));
        ASSERT_TRUE(result.mapset) << picture;
        EXPECT_EQ(result.diagnostics.empty(), fits) << picture;
    }
    const AssembleResult bad = assemble(with_field("F1       DFHMDF POS=(1,1),LENGTH=7,PICIN='9(X)'"));
    ASSERT_FALSE(bad.diagnostics.empty());
    EXPECT_EQ(bad.diagnostics[0].text, "PICIN '9(X)' is not a picture");
}

TEST(BmsAssembler, QuotedStringsRunOnAcrossContinuationLines) {
    // The literal runs to column 71, the X in column 72 continues it from column 16.
    std::string line3 = "F1       DFHMDF POS=(1,1),LENGTH=60,INITIAL='IT''S A TEXT";
    line3.resize(71, ' ');
    const std::string source =
        "SET1     DFHMSD TYPE=MAP\n"
        "MAP1     DFHMDI SIZE=(1,80)\n" +
        line3 +
        "X\n"
        "               && ON'  a comment\n"
        "         DFHMSD TYPE=FINAL\n";
    const MapsetDefinition mapset = assembled(source);
    EXPECT_EQ(mapset.maps[0].fields[0].initial, "IT'S A TEXT" + std::string(14, ' ') + "& ON");
}

TEST(BmsAssembler, MangledSourcesGiveMessagesOrMapsetsThatHoldTogether) {
    // Bytes of a real source cut, doubled, swapped and replaced: every result is
    // either errors with lines inside the source, or a mapset whose records
    // read back and whose maps can be sent.
    const std::string original = fixture("CUSTSET.bms");
    std::mt19937 random(12);
    const std::string alphabet = "(),='& X0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\n*";
    for (int run = 0; run < 1000; ++run) {
        std::string source = original;
        for (int change = 0; change < 1 + static_cast<int>(random() % 4); ++change) {
            const std::size_t at = random() % source.size();
            switch (random() % 4) {
                case 0:
                    source.erase(at, 1 + random() % 8);
                    break;
                case 1:
                    source.insert(at, source.substr(random() % source.size(), 1 + random() % 12));
                    break;
                case 2:
                    source[at] = alphabet[random() % alphabet.size()];
                    break;
                default:
                    source.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
            }
        }
        const AssembleResult result = assemble(source);
        const int lines = static_cast<int>(std::count(source.begin(), source.end(), '\n')) + 1;
        for (const Diagnostic& d : result.diagnostics) {
            EXPECT_GE(d.line, 1) << d.text;
            EXPECT_LE(d.line, lines) << d.text;
        }
        if (!result.mapset) {
            EXPECT_TRUE(std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                    [](const Diagnostic& d) { return d.error; }));
            continue;
        }
        const MapsetDefinition& mapset = *result.mapset;
        EXPECT_TRUE(mapset_from_records(map_master_records(mapset), map_screen_records(mapset))) << source;
        for (const MapDefinition& map : mapset.maps) {
            Terminal3270 terminal;
            std::vector<std::uint8_t> data(static_cast<std::size_t>(symbolic_layout(map).size), 'Q');
            SendOptions options;
            options.erase = true;
            send_map(terminal, map, data, options);
            receive_map(terminal, map, data);
            symbolic_map_copybook(mapset);
        }
    }
}

// --- The command ---------------------------------------------------------------

class AssembleCommand : public ::testing::Test {
protected:
    int run(std::vector<std::string> arguments) {
        messages_.str("");
        const auto environment = [this](std::string_view name) -> std::optional<std::string> {
            if (name == "TXDESK_CICS_DIR") return region_.path().string();
            return std::nullopt;
        };
        return run_assemble(arguments, messages_, environment);
    }
    fs::path source(const std::string& name, const std::string& text) {
        const fs::path path = sources_.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::vector<fs::path> region_files() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(region_.path())) files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        return files;
    }

    testing::TempDirectory region_{"bmsreg"}, sources_{"bmssrc"};
    std::ostringstream messages_;
};

TEST_F(AssembleCommand, WritesTheMapsFilesAndTheCopybook) {
    const fs::path bms = source("CUSTSET.bms", fixture("CUSTSET.bms"));
    ASSERT_EQ(run({bms.string()}), 0) << messages_.str();
    EXPECT_EQ(messages_.str(), "");
    std::ifstream copybook(sources_.path() / "CUSTSET.cpy");
    std::ostringstream text;
    text << copybook.rdbuf();
    EXPECT_EQ(text.str(), fixture("CUSTSET.cpy"));
    const auto loaded = load_mapset("CUSTSET", region_.path());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->maps.size(), 2u);
    EXPECT_EQ(loaded->maps[0].name, "CUSTMAP");  // the source's order, not the names'
    EXPECT_EQ(loaded->maps[0].fields[10].initial, "PF3=END ENTER=SEARCH");

    // Assembling again replaces the mapset's records; a map that went is gone.
    std::string changed = fixture("CUSTSET.bms");
    changed.erase(changed.find("*  A second map"),
                  changed.find("         DFHMSD TYPE=FINAL") - changed.find("*  A second map"));
    source("CUSTSET.bms", changed);
    const fs::path copybooks = sources_.path() / "copy";
    fs::create_directory(copybooks);
    ASSERT_EQ(run({bms.string(), "--copybook", copybooks.string()}), 0) << messages_.str();
    EXPECT_TRUE(fs::exists(copybooks / "CUSTSET.cpy"));
    const auto again = load_mapset("CUSTSET", region_.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->maps.size(), 1u);
    EXPECT_FALSE(load_mapset("NOSUCH", region_.path()));
}

TEST_F(AssembleCommand, KeepsTheInstallersRecordsAndOtherMapsets) {
    // The maps files as INSTALL leaves them.
    for (const auto file : {installer::DataFile::map_master, installer::DataFile::map_screen}) {
        const auto& layout = installer::layout_of(file);
        facilities::keyed::KeyedFile keyed(
            {(region_.path() / layout.base_name).string(), layout.record_length, layout.key_length}, {});
        ASSERT_TRUE(keyed.open(facilities::keyed::OpenMode::output).ok());
        for (const auto& record : installer::initial_records(file)) ASSERT_TRUE(keyed.write(record).ok());
        ASSERT_TRUE(keyed.close().ok());
    }
    ASSERT_EQ(run({source("CUSTSET.bms", fixture("CUSTSET.bms")).string()}), 0) << messages_.str();
    ASSERT_EQ(run({source("OTHER.bms",
                          "OTHER    DFHMSD TYPE=MAP\nM1       DFHMDI SIZE=(1,80)\n"
                          "F1       DFHMDF POS=(1,1),LENGTH=3\n         DFHMSD TYPE=FINAL\n")
                       .string()}),
              0);
    facilities::keyed::KeyedFile master({(region_.path() / "MPMSTR01.DAT").string(), 256, 18}, {});
    ASSERT_TRUE(master.open(facilities::keyed::OpenMode::input).ok());
    EXPECT_EQ(master.record_count(), 3u + 15u + 3u);
    master.close();
    EXPECT_TRUE(load_mapset("CUSTSET", region_.path()));
    EXPECT_TRUE(load_mapset("OTHER", region_.path()));
}

TEST_F(AssembleCommand, AnErrorWritesNoFile) {
    const fs::path bms = source("BAD.bms", with_field("F1       DFHMDF POS=(1,1),LENGTH=2\n"
                                                      "F2       DFHMDF POS=(2,39),LENGTH=5"));
    EXPECT_EQ(run({bms.string()}), 1);
    EXPECT_EQ(messages_.str(), bms.string() + ":4: error: LENGTH=5 does not fit in map MAP1 at line 2, column 39\n");
    EXPECT_TRUE(region_files().empty());
    EXPECT_FALSE(fs::exists(sources_.path() / "SET1.cpy"));

    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(messages_.str(), "usage: TXCICS assemble MAPSET.bms [--copybook DIR]\n");
    EXPECT_EQ(run({"A.bms", "B.bms"}), 2);
    EXPECT_EQ(run({(sources_.path() / "MISSING.bms").string()}), 1);
    EXPECT_NE(messages_.str().find("MISSING.bms: error: cannot read"), std::string::npos);
}

TEST_F(AssembleCommand, AsAProcessItExitsWithItsStatusAndWritesMessagesToStandardError) {
    const std::string driver = "TXDESK_CICS_DIR='" + region_.path().string() + "' '" TXDESK_ASSEMBLE_DRIVER "' ";
    source("BAD.bms", with_field("F1       DFHMDF POS=(1,1),LENGTH=2,ATTRB=(BRT,DRK)"));
    EXPECT_EQ(run_in(sources_.path(), "(" + driver + "BAD.bms 2>errors.txt)"), (std::pair<int, std::string>{1, ""}));
    EXPECT_EQ(read_text(sources_.path() / "errors.txt"), "BAD.bms:3: error: ATTRB BRT and DRK exclude each other\n");
    EXPECT_TRUE(region_files().empty());
    source("CUSTSET.bms", fixture("CUSTSET.bms"));
    EXPECT_EQ(run_in(sources_.path(), driver + "CUSTSET.bms --copybook=."), (std::pair<int, std::string>{0, ""}));
    EXPECT_TRUE(fs::exists(sources_.path() / "CUSTSET.cpy"));
    EXPECT_TRUE(load_mapset("CUSTSET", region_.path()));
    EXPECT_EQ(run_in(sources_.path(), driver + "--list").first, 2);  // a command line it cannot use
}

TEST_F(AssembleCommand, TypeChoosesTheOutputs) {
    ASSERT_EQ(run({source("TWOMAPS.bms", fixture("TWOMAPS.bms")).string()}), 0) << messages_.str();
    EXPECT_TRUE(region_files().empty());  // DSECT: the copybook only
    EXPECT_TRUE(fs::exists(sources_.path() / "TWOMAPS.cpy"));
    ASSERT_EQ(run({source("SET1.bms", with_field("F1       DFHMDF POS=(1,1),LENGTH=2")).string()}), 0);
    EXPECT_FALSE(fs::exists(sources_.path() / "SET1.cpy"));  // MAP: the records only
    EXPECT_TRUE(load_mapset("SET1", region_.path()));
}

}  // namespace
}  // namespace txdesk::cics::bms
