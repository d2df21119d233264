#include "frontend/menu_screens.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace txdesk::frontend {
namespace {

using screen::glyph::double_bottom_left, screen::glyph::double_bottom_right, screen::glyph::double_left_tee,
    screen::glyph::double_right_tee, screen::glyph::double_top_left, screen::glyph::double_top_right;

namespace colour = screen::colour;
constexpr std::uint8_t key_name = colour::on(colour::dark_grey, colour::light_grey);

// The first and last columns of the key names on a key line.
using KeyNames = std::initializer_list<std::pair<int, int>>;

constexpr MenuScreen build_menu_screen() {
    screen::ImagePainter<menu_screen_cells> p;

    p.frame_line(1, double_top_left, double_top_right);
    for (int row : {2, 7, 8, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21}) p.frame_sides(row);

    // The title box, a single frame in bright white inside the double one.
    for (int row = 3; row <= 6; ++row) p.frame_sides(row);
    p.single_box(3, 5, 6, 76, colour::white);
    p.put(4, 24, "Corlands CICS Development Facility");
    p.colour(4, 6, 74, colour::light_cyan);
    p.put(5, 15, "Release 1.1.3 - For Micro Focus COBOL Release 1.3.4");
    p.colour(5, 6, 75, colour::yellow);

    p.frame_sides(9);
    p.put(9, 29, "Released June 01, 1987");
    p.colour(9, 27, 52, colour::cyan);

    p.frame_sides(15);
    p.put(15, 24, "The COBOL Compilers supported are");
    p.colour(15, 21, 60, colour::green);

    p.frame_sides(16);
    p.put(16, 26, "products of Micro Focus, Inc.");
    p.colour(16, 21, 62, colour::green);

    // The main menu box on rows 22 to 25; row 22 is the indicator row.
    p.frame_line(22, double_left_tee, double_right_tee);
    p.put(22, 3, "Main");
    p.put(22, 8, "Menu");
    p.colour(22, 3, 6, colour::yellow);
    p.colour(22, 8, 11, colour::yellow);

    p.frame_sides(23);
    p.put(23, 3, "F1=Help F2=SPF F3=Check CICS program F4=Animate facility F5=Compile Esc=exit");
    p.colour(23, 2, 79, colour::green);
    for (auto [first, last] : KeyNames{{3, 4}, {11, 12}, {18, 19}, {40, 41}, {60, 61}, {71, 73}})
        p.colour(23, first, last, key_name);

    p.frame_sides(24);
    p.put(24, 3, "F6=Run facility F8=Screen facility F9=CICS parameters F10=Define paths");
    p.colour(24, 2, 79, colour::green);
    for (auto [first, last] : KeyNames{{3, 4}, {19, 20}, {38, 39}, {57, 59}}) p.colour(24, first, last, key_name);

    p.frame_line(25, double_bottom_left, double_bottom_right);
    return p.image();
}

constexpr AnimateScreen build_animate_screen() {
    screen::ImagePainter<animate_screen_cells> p;

    p.frame_line(1, double_top_left, double_top_right);
    p.frame_sides(2);
    p.put(2, 21, "Corlands' Micro Focus VS COBOL Interface");
    p.colour(2, 21, 60, colour::yellow);
    p.colour(2, 61, 79, colour::cyan);
    p.frame_line(3, double_bottom_left, double_bottom_right);
    for (int row = 4; row <= 21; ++row) p.colour(row, 1, 80, colour::green);
    p.frame_line(22, double_top_left, double_top_right);
    return p.image();
}

constexpr MenuScreen menu_image = build_menu_screen();
constexpr AnimateScreen animate_image = build_animate_screen();

}  // namespace

const MenuScreen& menu_screen() { return menu_image; }
const AnimateScreen& animate_screen() { return animate_image; }

}  // namespace txdesk::frontend
