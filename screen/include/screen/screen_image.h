// Constant screen images (a text image and an attribute image of the same
// size) and a painter that builds them at compile time from row tables, with
// rows and columns counted from 1 as the screen layouts are drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/screen_control.h"

namespace txdesk::screen {

// Code page 437 frame characters and key symbols.
namespace glyph {
inline constexpr std::uint8_t double_top_left = 0xC9, double_horizontal = 0xCD, double_top_right = 0xBB;
inline constexpr std::uint8_t double_vertical = 0xBA, double_left_tee = 0xCC, double_right_tee = 0xB9;
inline constexpr std::uint8_t double_bottom_left = 0xC8, double_bottom_right = 0xBC;
inline constexpr std::uint8_t single_top_left = 0xDA, single_horizontal = 0xC4, single_top_right = 0xBF;
inline constexpr std::uint8_t single_vertical = 0xB3, single_bottom_left = 0xC0, single_bottom_right = 0xD9;
inline constexpr std::uint8_t arrow_up = 0x18, arrow_down = 0x19, arrow_left = 0x11;
}  // namespace glyph

// The sixteen PC text colours. An attribute byte holds the background's
// colour in its high four bits and the foreground's in its low four, so a
// colour alone is that colour on black.
namespace colour {
inline constexpr std::uint8_t black = 0x0, blue = 0x1, green = 0x2, cyan = 0x3;
inline constexpr std::uint8_t red = 0x4, magenta = 0x5, brown = 0x6, light_grey = 0x7;
inline constexpr std::uint8_t dark_grey = 0x8, light_blue = 0x9, light_green = 0xA, light_cyan = 0xB;
inline constexpr std::uint8_t light_red = 0xC, light_magenta = 0xD, yellow = 0xE, white = 0xF;

// The attribute byte of a foreground colour on a background colour.
constexpr std::uint8_t on(std::uint8_t foreground, std::uint8_t background) {
    return static_cast<std::uint8_t>(background << 4 | foreground);
}
}  // namespace colour

// The cell number of a screen place, rows and columns counted from 1 and 80
// cells to a row: what ScreenControl's ScreenPosition and ImagePosition hold.
// The place's index in an image is one less.
constexpr std::uint16_t cell_at(int row, int column) { return static_cast<std::uint16_t>((row - 1) * 80 + column); }

template <std::size_t Cells>
struct ScreenImage {
    std::array<std::uint8_t, Cells> text;
    std::array<std::uint8_t, Cells> attributes;
};

using FullScreenImage = ScreenImage<image_size>;

// Paints into an image that starts as blanks, light grey on black.
template <std::size_t Cells>
class ImagePainter {
public:
    constexpr ImagePainter() : image_{} {
        image_.text.fill(' ');
        image_.attributes.fill(colour::light_grey);
    }

    constexpr void put(int row, int column, std::uint8_t character) { image_.text[at(row, column)] = character; }
    constexpr void put(int row, int column, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            image_.text[at(row, column) + i] = static_cast<std::uint8_t>(text[i]);
    }
    constexpr void repeat(int row, int first, int last, std::uint8_t character) {
        for (int column = first; column <= last; ++column) put(row, column, character);
    }
    constexpr void colour(int row, int first, int last, std::uint8_t attribute) {
        for (int column = first; column <= last; ++column) image_.attributes[at(row, column)] = attribute;
    }
    // A whole row of the outer double frame: a left piece, the line, a right piece.
    constexpr void frame_line(int row, std::uint8_t left, std::uint8_t right) {
        put(row, 1, left);
        repeat(row, 2, 79, glyph::double_horizontal);
        put(row, 80, right);
    }
    constexpr void frame_sides(int row) {
        put(row, 1, glyph::double_vertical);
        put(row, 80, glyph::double_vertical);
    }
    // A single-line box from (top, left) to (bottom, right), its frame in one attribute.
    constexpr void single_box(int top, int left, int bottom, int right, std::uint8_t attribute) {
        put(top, left, glyph::single_top_left);
        repeat(top, left + 1, right - 1, glyph::single_horizontal);
        put(top, right, glyph::single_top_right);
        colour(top, left, right, attribute);
        for (int row = top + 1; row < bottom; ++row) {
            put(row, left, glyph::single_vertical);
            put(row, right, glyph::single_vertical);
            colour(row, left, left, attribute);
            colour(row, right, right, attribute);
        }
        put(bottom, left, glyph::single_bottom_left);
        repeat(bottom, left + 1, right - 1, glyph::single_horizontal);
        put(bottom, right, glyph::single_bottom_right);
        colour(bottom, left, right, attribute);
    }

    constexpr const ScreenImage<Cells>& image() const { return image_; }

private:
    static constexpr std::size_t at(int row, int column) { return cell_at(row, column) - std::size_t{1}; }
    ScreenImage<Cells> image_;
};

}  // namespace txdesk::screen
