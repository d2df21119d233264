// The installer's two constant screens, built at compile time from their row
// descriptions: the option menu and the help screen. Rows and columns below
// count from 1, as the screen layouts are drawn.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/screen_image.h"

namespace txdesk::installer {

using ScreenImage = screen::FullScreenImage;

namespace screens_detail {

namespace glyph = screen::glyph;
namespace colour = screen::colour;

inline constexpr std::uint8_t key_name = colour::on(colour::dark_grey, colour::light_grey);

inline constexpr std::string_view title = "Corlands Micro Focus Cobol CICS Command Level Development System";

class Builder : public screen::ImagePainter<screen::image_size> {
public:
    // Rows 1-3, shared by both screens: the frame and the title.
    constexpr void title_rows() {
        frame_line(1, glyph::double_top_left, glyph::double_top_right);
        frame_sides(2);
        put(2, 3, title);
        colour(2, 2, 79, colour::yellow);
        frame_line(3, glyph::double_left_tee, glyph::double_right_tee);
    }
};

constexpr ScreenImage build_option_menu_screen() {
    Builder b;
    b.title_rows();
    for (int row = 4; row <= 21; ++row) b.frame_sides(row);

    // The option box, rows 7-14, columns 19-59.
    b.single_box(7, 19, 14, 59, colour::white);
    for (int row = 8; row <= 13; ++row) b.colour(row, 20, 58, colour::cyan);
    b.put(9, 28, "Install All Files");
    b.put(10, 28, "Install PCT File");
    b.put(11, 28, "Install FCT File");
    b.put(12, 28, "Install Maps Files");

    // The bottom box, rows 22-25: the key legend.
    b.frame_line(22, glyph::double_left_tee, glyph::double_right_tee);
    b.frame_sides(23);
    b.put(23, 3, "F1=Help");
    b.put(23, 12, glyph::arrow_up);
    b.put(23, 13, '/');
    b.put(23, 14, glyph::arrow_down);
    b.put(23, 15, "=Up/Down Option");
    b.put(23, 32, "Home/End=Top/Bottom Option");
    b.put(23, 60, "Escape=Exit");
    b.colour(23, 2, 79, colour::green);
    b.colour(23, 3, 4, key_name);
    b.colour(23, 12, 12, key_name);
    b.colour(23, 14, 14, key_name);
    b.colour(23, 32, 35, key_name);
    b.colour(23, 37, 39, key_name);
    b.colour(23, 60, 62, key_name);
    for (int slash : {13, 18, 36, 44}) b.colour(23, slash, slash, colour::yellow);
    b.frame_sides(24);
    b.put(24, 3, glyph::arrow_left);
    b.put(24, 4, glyph::single_horizontal);
    b.put(24, 5, glyph::single_bottom_right);
    b.put(24, 6, "=Select Option");
    b.colour(24, 2, 79, colour::green);
    b.colour(24, 3, 5, key_name);
    b.frame_line(25, glyph::double_bottom_left, glyph::double_bottom_right);
    return b.image();
}

constexpr ScreenImage build_install_help_screen() {
    Builder b;
    b.title_rows();
    for (int row = 4; row <= 20; ++row) b.colour(row, 2, 79, colour::green);
    // Only the rows without text carry the side frame.
    for (int row : {4, 7, 12, 13, 14, 19, 20}) b.frame_sides(row);

    b.put(5, 4, "The installation for the TX-DESK micro based COBOL CICS Command Level");
    b.put(6, 4, "Development System consists of three groups of data files:");
    b.put(8, 8, "- PCT file (KWTSTPCT.DAT & .IDX) is used for transid processing.");
    b.put(9, 8, "- FCT file (KWTSTFCT.DAT & .IDX) used to define and process datasets.");
    b.put(10, 8, "- Maps files (MPMSTR01/MPSCRN01.DAT & .INX) used by the screen");
    b.put(11, 10, "development system to define mapsets and maps.");

    b.put(15, 4, glyph::arrow_up);
    b.put(15, 5, '/');
    b.put(15, 6, glyph::arrow_down);
    b.put(15, 13, "- Up or Down option list.");
    b.colour(15, 4, 4, key_name);
    b.colour(15, 6, 6, key_name);
    b.colour(15, 5, 5, colour::yellow);
    b.colour(15, 7, 13, colour::yellow);

    b.put(16, 4, "Home/End - Top or Bottom of option list.");
    b.colour(16, 4, 7, key_name);
    b.colour(16, 9, 11, key_name);
    b.colour(16, 8, 8, colour::yellow);
    b.colour(16, 12, 13, colour::yellow);

    b.put(17, 4, glyph::arrow_left);
    b.put(17, 5, glyph::single_horizontal);
    b.put(17, 6, glyph::single_bottom_right);
    b.put(17, 13, "- Select option.");
    b.colour(17, 4, 6, key_name);
    b.colour(17, 7, 13, colour::yellow);

    b.put(18, 4, "Escape");
    b.put(18, 13, "- Exit to operating system.");
    b.colour(18, 4, 6, key_name);
    b.colour(18, 7, 9, colour::green);
    b.colour(18, 10, 13, colour::yellow);

    b.frame_sides(21);
    b.put(21, 28, "(Any key will exit Help)");
    b.colour(21, 28, 51, key_name);
    return b.image();
}

}  // namespace screens_detail

inline constexpr ScreenImage option_menu_screen = screens_detail::build_option_menu_screen();
inline constexpr ScreenImage install_help_screen = screens_detail::build_install_help_screen();

}  // namespace txdesk::installer
