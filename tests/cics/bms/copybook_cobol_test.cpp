// The generated copybooks and our DFHAID and DFHBMSCA, compiled by cobc into a
// program that shows what COBOL makes of them: the maps' sizes, where a field's
// parts lie, and the constants' values.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bms_test_support.h"
#include "cics/bms.h"
#include "temp_directory.h"

namespace txdesk::cics::bms {
namespace {

namespace fs = std::filesystem;
using test_support::compile_cobol;
using test_support::fixture;
using test_support::run_in;

// The program fills CUSTMAPO as a program does before SEND MAP and writes its
// bytes to a file; it displays the sizes and the constants on its way.
constexpr const char* program = R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. MAPSHOW.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT MAPFILE ASSIGN TO 'MAPBYTES'
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD  MAPFILE.
       01  MAPRECORD PIC X(395).
       WORKING-STORAGE SECTION.
       COPY CUSTSET.
       COPY TWOMAPS.
       COPY DFHAID.
       COPY DFHBMSCA.
       PROCEDURE DIVISION.
           DISPLAY LENGTH OF CUSTMAPI ' ' LENGTH OF CUSTMAPO ' '
               LENGTH OF CUSTLSTI ' ' LENGTH OF MENUI ' '
               LENGTH OF HELPI.
           DISPLAY DFHBMUNP DFHBMPRO DFHBMASK DFHBMUNN DFHBMBRY
               DFHBMDAR DFHBMFSE DFHBMPRF DFHBMASF DFHBMASB DFHUNIMD
               DFHUNNUM DFHPROTI DFHPROTN.
           DISPLAY DFHENTER DFHCLEAR DFHPA1 DFHPA2 DFHPA3 DFHPF1
               DFHPF10 DFHPF12 DFHPF13 DFHPF24.
           MOVE LOW-VALUES TO CUSTMAPO.
           MOVE -1 TO NAMEL.
           MOVE DFHBMPRF TO NAMEA.
           MOVE DFHRED TO NAMEC.
           MOVE DFHREVRS TO NAMEH.
           MOVE 'SMITH' TO NAMEO.
           MOVE 1234.5 TO AMOUNTO.
           MOVE '12' TO MOO.
           MOVE 'THIRD' TO LINEO(3).
           MOVE 'END' TO MSGO.
           OPEN OUTPUT MAPFILE.
           WRITE MAPRECORD FROM CUSTMAPO.
           CLOSE MAPFILE.
           STOP RUN.
)";

TEST(BmsCopybook, CobolSeesTheLayoutTheRuntimeUses) {
    testing::TempDirectory work("bmscob");
    const AssembleResult custset = assemble(fixture("CUSTSET.bms"));
    const AssembleResult twomaps = assemble(fixture("TWOMAPS.bms"));
    ASSERT_TRUE(custset.mapset && twomaps.mapset);
    std::ofstream(work.path() / "CUSTSET.cpy") << symbolic_map_copybook(*custset.mapset);
    std::ofstream(work.path() / "TWOMAPS.cpy") << symbolic_map_copybook(*twomaps.mapset);
    std::ofstream(work.path() / "MAPSHOW.cbl") << program;

    const auto [compiled, messages] = compile_cobol(work.path(), "MAPSHOW.cbl");
    ASSERT_EQ(compiled, 0) << messages;
    const auto [status, output] = run_in(work.path(), "./MAPSHOW");
    ASSERT_EQ(status, 0) << output;

    std::istringstream lines(output);
    std::string sizes, attributes, aids;
    std::getline(lines, sizes);
    std::getline(lines, attributes);
    std::getline(lines, aids);
    const auto& maps = custset.mapset->maps;
    const auto size = [](const MapDefinition& map) { return std::to_string(symbolic_layout(map).size); };
    const auto& two = twomaps.mapset->maps;
    EXPECT_EQ(sizes, "395 395 9 4 82");
    EXPECT_EQ(sizes,
              size(maps[0]) + " " + size(maps[0]) + " " + size(maps[1]) + " " + size(two[0]) + " " + size(two[1]));

    // The attribute constants read back as the attributes they name.
    const std::vector<FieldAttribute> expected{
        {false, false, Intensity::normal, false}, {true, false, Intensity::normal, false},
        {true, true, Intensity::normal, false},   {false, true, Intensity::normal, false},
        {false, false, Intensity::bright, false}, {false, false, Intensity::dark, false},
        {false, false, Intensity::normal, true},  {true, false, Intensity::normal, true},
        {true, true, Intensity::normal, true},    {true, true, Intensity::bright, false},
        {false, false, Intensity::bright, true},  {false, true, Intensity::normal, true},
        {true, false, Intensity::bright, false},  {true, false, Intensity::dark, false},
    };
    ASSERT_EQ(attributes.size(), expected.size()) << attributes;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(program_byte::to_attribute(static_cast<std::uint8_t>(attributes[i])), expected[i]) << i;
    const std::vector<std::uint8_t> expected_aids{aid::enter, aid::clear,  aid::pa1,    aid::pa2,    aid::pa3,
                                                  aid::pf(1), aid::pf(10), aid::pf(12), aid::pf(13), aid::pf(24)};
    EXPECT_EQ(std::vector<std::uint8_t>(aids.begin(), aids.end()), expected_aids);

    // The bytes COBOL wrote are where the runtime looks for them.
    std::ifstream in(work.path() / "MAPBYTES", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 395u);
    const SymbolicLayout layout = symbolic_layout(maps[0]);
    const SymbolicEntry& name = layout.entries[0];
    EXPECT_EQ(bytes[name.length_at], 0xFF);
    EXPECT_EQ(bytes[name.length_at + 1], 0xFF);
    EXPECT_EQ(bytes[name.flag_at], '/');
    EXPECT_EQ(bytes[name.extended_at], '2');
    EXPECT_EQ(bytes[name.extended_at + 1], '2');
    EXPECT_EQ(std::string(bytes.begin() + name.data_at, bytes.begin() + name.data_at + 6), "SMITH ");
    const SymbolicEntry& amount = layout.entries[1];
    EXPECT_EQ(std::string(bytes.begin() + amount.data_at, bytes.begin() + amount.data_at + 7), "1234.50");
    EXPECT_EQ(std::string(bytes.begin() + layout.entries[2].data_at, bytes.begin() + layout.entries[2].data_at + 2),
              "12");
    EXPECT_EQ(std::string(bytes.begin() + layout.entries[5].data_at, bytes.begin() + layout.entries[5].data_at + 5),
              "THIRD");
    EXPECT_EQ(std::string(bytes.begin() + layout.entries[6].data_at, bytes.begin() + layout.entries[6].data_at + 3),
              "END");
}

}  // namespace
}  // namespace txdesk::cics::bms
