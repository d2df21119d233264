#include "platform/cp437.h"

#include <gtest/gtest.h>

using namespace txdesk::platform;

TEST(Cp437, GlyphsOfFrameAndSymbolBytes) {
    struct Case {
        std::uint8_t byte;
        std::string_view glyph;
    };
    const Case cases[] = {
        {0x00, " "}, {0x20, " "}, {0x41, "A"}, {0x01, "☺"}, {0x11, "◄"}, {0x18, "↑"}, {0x19, "↓"},
        {0x7F, "⌂"}, {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xCC, "╠"}, {0xB9, "╣"},
        {0xC8, "╚"}, {0xBC, "╝"}, {0xDA, "┌"}, {0xC4, "─"}, {0xBF, "┐"}, {0xB3, "│"}, {0xC0, "└"},
        {0xD9, "┘"}, {0x1B, "←"}, {0x0D, "♪"}, {0xE1, "ß"}, {0xFE, "■"},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437::to_utf8(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, NoByteBecomesAControlCode) {
    for (int b = 0; b < 256; ++b) {
        const auto glyph = cp437::to_utf8(static_cast<std::uint8_t>(b));
        ASSERT_FALSE(glyph.empty());
        const auto lead = static_cast<unsigned char>(glyph[0]);
        EXPECT_TRUE(lead >= 0x20 && lead != 0x7F) << b;
    }
}

TEST(Cp437, EveryGlyphButTheBlankMapsBack) {
    for (int b = 1; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(cp437::from_unicode(cp437::to_unicode(byte)), byte) << b;
    }
    EXPECT_EQ(cp437::from_unicode(U' '), 0x20);
    EXPECT_EQ(cp437::from_unicode(U'\u4E00'), std::nullopt);
    EXPECT_EQ(cp437::from_utf8("╔═A\xff"), std::string("\xC9\xCD"
                                                       "A?"));
}
