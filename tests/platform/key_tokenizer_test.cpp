// The key tokenizer on byte strings: each row is what a terminal sends and
// the tokens it must give, written as csi(marker, "parameters",
// "intermediates", final), ss3("parameters", final), text U+XXXX, control 0xXX
// or broken, each after "alt " when an Esc came first.
#include "platform/internal/key_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace txdesk::platform;
using Millis = std::chrono::milliseconds;

namespace {

std::string shown(const KeyToken& t) {
    std::string s = t.alt ? "alt " : "";
    char hex[16];
    switch (t.kind) {
        case KeyToken::Kind::Text:
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(t.character));
            return s + "text " + hex;
        case KeyToken::Kind::Control:
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(t.character));
            return s + "control " + hex;
        case KeyToken::Kind::Broken:
            return s + "broken";
        case KeyToken::Kind::Csi:
            return s + "csi(" + (t.marker ? std::string(1, t.marker) : "") + ",\"" + t.parameters + "\",\"" +
                   t.intermediates + "\"," + static_cast<char>(t.final_byte) + ")";
        case KeyToken::Kind::Ss3:
            return s + "ss3(\"" + t.parameters + "\"," + static_cast<char>(t.final_byte) + ")";
    }
    return s;
}

// Feeds the bytes at once, as a terminal sends them, then lets the escape delay pass.
std::string tokens(std::string_view bytes, InputEncoding encoding = InputEncoding::utf8) {
    KeyTokenizer tokenizer(Millis(25), encoding);
    std::vector<KeyToken> out;
    for (const char c : bytes) tokenizer.feed(static_cast<std::uint8_t>(c), Millis(0), out);
    tokenizer.idle(Millis(100), out);
    EXPECT_FALSE(tokenizer.pending());
    std::string s;
    for (const auto& t : out) {
        if (!s.empty()) s += ' ';
        s += shown(t);
    }
    return s;
}

struct Row {
    std::string bytes;
    std::string tokens;
};

void check(const std::vector<Row>& rows, InputEncoding encoding = InputEncoding::utf8) {
    for (const auto& row : rows) {
        std::string name;
        for (const char c : row.bytes) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
            name += hex;
        }
        EXPECT_EQ(tokens(row.bytes, encoding), row.tokens) << name;
    }
}

}  // namespace

TEST(KeyTokenizer, SequencesWithTheirMarkerParametersIntermediatesAndFinalByte) {
    check({
        {"\x1b[A", R"(csi(,"","",A))"},
        {"\x1b[1;3A", R"(csi(,"1;3","",A))"},
        {"\x1b[15;5~", R"(csi(,"15;5","",~))"},
        {"\x1b[97;1:3u", R"(csi(,"97;1:3","",u))"},
        {"\x1b[?62;22c", R"(csi(?,"62;22","",c))"},
        {"\x1b[>1;4000;29c", R"(csi(>,"1;4000;29","",c))"},
        {"\x1b[1 q", R"(csi(,"1"," ",q))"},
        {"\x1b[2$", R"(csi(,"2","",$))"},  // rxvt's Shift: '$' after digits is a final byte
        {"\x1b[$x", R"(csi(,"","$",x))"},  // anywhere else an intermediate
        {"\x1b[[A", R"(csi([,"","",A))"},  // the Linux console's F1
        {"\x1bOP", R"(ss3("",P))"},
        {"\x1bO2P", R"(ss3("2",P))"},            // old xterm's modifier
        {"\x1b\x1b[A", R"(alt csi(,"","",A))"},  // rxvt's Alt
        {"\x1b[A\x1b[B", R"(csi(,"","",A) csi(,"","",B))"},
    });
}

TEST(KeyTokenizer, EscAndAltAndControlBytes) {
    check({
        {"\x1b", "control 0x1B"},
        {"\x1b\x1b", "alt control 0x1B"},
        {"\x1b\x1b\x1b", "alt control 0x1B control 0x1B"},
        {"\x1bx", "alt text U+0078"},
        {"\x1b\r", "alt control 0x0D"},
        {"\x1b\x7f", "alt control 0x7F"},
        {"\x1b[", "alt text U+005B"},  // ESC [ with nothing after it: Alt+[
        {"\x1bO", "alt text U+004F"},
        {"\x1b\xc3\xa9", "alt text U+00E9"},
        {std::string("a\0\t\x7f", 4), "text U+0061 control 0x00 control 0x09 control 0x7F"},
    });
}

TEST(KeyTokenizer, BrokenSequencesNeverWaitAndTheBreakingByteCountsOnItsOwn) {
    check({
        {"\x1b[1;5\x03", "broken control 0x03"},
        {"\x1b[1;5\x1b[B", R"(broken csi(,"","",B))"},
        {"\x1b[1", "broken"},  // cut short by the delay
        {"\x1b[[1", "broken"},
        {"\x1b[[\r", "broken control 0x0D"},
        {"\x1bO1\x01", "broken control 0x01"},
        {"\x1b[" + std::string(64, '1') + "A", R"(csi(,")" + std::string(64, '1') + R"(","",A))"},
        {"\x1b[" + std::string(65, '1') + "A", "broken"},  // too long to keep
        {"\x1bO" + std::string(17, '1') + "P", "broken"},
    });
}

// The edges of UTF-8: the shortest and longest value of each length, the
// surrogates, values above U+10FFFF, the lead bytes that can only begin an
// overlong form (0xC0, 0xC1) or nothing at all (0xF5-0xFF), a lone
// continuation byte, and a lead byte cut short.
TEST(KeyTokenizer, Utf8Boundaries) {
    check({
        {"\x7f", "control 0x7F"},
        {"\xc2\x80", "text U+0080"},
        {"\xc2\x9b", "text U+009B"},  // a C1 control as UTF-8 is a character, not CSI
        {"\xdf\xbf", "text U+07FF"},
        {"\xe0\xa0\x80", "text U+0800"},
        {"\xed\x9f\xbf", "text U+D7FF"},
        {"\xed\xa0\x80", "broken"},  // U+D800, a surrogate
        {"\xed\xbf\xbf", "broken"},  // U+DFFF
        {"\xee\x80\x80", "text U+E000"},
        {"\xef\xbf\xbf", "text U+FFFF"},
        {"\xf0\x90\x80\x80", "text U+10000"},
        {"\xf4\x8f\xbf\xbf", "text U+10FFFF"},
        {"\xf4\x90\x80\x80", "broken"},  // above U+10FFFF
        {"\xc0\x80", "broken broken"},   // overlong NUL: both bytes refused
        {"\xc1\xbf", "broken broken"},
        {"\xe0\x80\x80", "broken"},      // overlong three-byte form
        {"\xf0\x80\x80\x80", "broken"},  // overlong four-byte form
        {"\xf5\x80\x80\x80", "broken broken broken broken"},
        {"\xff", "broken"},
        {"\x80", "broken"},
        {"\xc3"
         "a",
         "broken text U+0061"},
        {"\xe2\x95", "broken"},  // cut short by the delay
    });
}

// Where the terminal does not speak UTF-8, each byte is a character of ISO
// 8859-1, and the C1 bytes 0x9B and 0x8F are CSI and SS3.
TEST(KeyTokenizer, EightBitTerminalsSendC1SequencesAndLatin1) {
    check(
        {
            {"\x9b"
             "A",
             R"(csi(,"","",A))"},
            {"\x9b"
             "1;3A",
             R"(csi(,"1;3","",A))"},
            {"\x9b"
             "15~",
             R"(csi(,"15","",~))"},
            {"\x8fP", R"(ss3("",P))"},
            {"\x1b\x9b"
             "A",
             R"(alt csi(,"","",A))"},
            {"\x1b[A", R"(csi(,"","",A))"},
            {"\xe9\xa0\xff", "text U+00E9 text U+00A0 text U+00FF"},
            {"\x85", "broken"},  // another C1 control
            {"\x9b", "broken"},  // CSI alone is not Alt+[
            {"\xc3\xa9", "text U+00C3 text U+00A9"},
        },
        InputEncoding::eight_bit);
    check(
        {{"\x9b"
          "A",
          "broken text U+0041"}});  // in UTF-8, 0x9B is no character's first byte
}

TEST(KeyTokenizer, ParametersSplitIntoFieldsAndSubFields) {
    const auto p = SequenceParameters::parse("97;1:3;;65:66");
    ASSERT_EQ(p.fields.size(), 4u);
    EXPECT_EQ(p.get(0, -1), 97);
    EXPECT_EQ(p.get(1, -1), 1);
    EXPECT_EQ(p.get(1, -1, 1), 3);
    EXPECT_EQ(p.get(2, 7), 7);  // empty: the fallback
    EXPECT_EQ(p.get(3, -1, 1), 66);
    EXPECT_EQ(p.get(9, 5), 5);
    EXPECT_EQ(SequenceParameters::parse("99999999999").get(0, 0), 0x110000);  // held, not overflowed
}
