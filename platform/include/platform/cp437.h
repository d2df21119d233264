// Code page 437: every byte of a PC text cell has a glyph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace txdesk::platform::cp437 {

// The Unicode character shown for a cell byte. 0x00 is shown as a blank.
char32_t to_unicode(std::uint8_t byte);

// The cell byte whose glyph is this character, if there is one.
std::optional<std::uint8_t> from_unicode(char32_t character);

// The glyph of a cell byte as UTF-8 (1 to 3 bytes, never a control code).
std::string_view to_utf8(std::uint8_t byte);

// Appends the UTF-8 glyphs of a run of cell bytes.
void append_utf8(std::string& out, std::string_view bytes);

// Decodes UTF-8 into code page 437 bytes; a character without a byte, or a
// malformed sequence, becomes '?'. Used by test fixtures.
std::string from_utf8(std::string_view text);

}  // namespace txdesk::platform::cp437
