#include "frontend/menu_screens.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace txdesk::frontend {
namespace {

// Code page 437 frame characters.
namespace frame {
constexpr std::uint8_t double_top_left = 0xC9, double_horizontal = 0xCD, double_top_right = 0xBB;
constexpr std::uint8_t double_vertical = 0xBA, double_left_tee = 0xCC, double_right_tee = 0xB9;
constexpr std::uint8_t double_bottom_left = 0xC8, double_bottom_right = 0xBC;
constexpr std::uint8_t single_top_left = 0xDA, single_horizontal = 0xC4, single_top_right = 0xBF;
constexpr std::uint8_t single_vertical = 0xB3, single_bottom_left = 0xC0, single_bottom_right = 0xD9;
}  // namespace frame

// Writes rows and columns counted from 1, as the row tables give them.
template <std::size_t Cells>
class Painter {
public:
    constexpr explicit Painter(ConstantScreen<Cells>& screen) : screen_(screen) {}

    constexpr void put(int row, int column, std::uint8_t character) { screen_.text[index(row, column)] = character; }
    constexpr void fill(int row, int first, int last, std::uint8_t character) {
        for (int c = first; c <= last; ++c) put(row, c, character);
    }
    constexpr void text(int row, int column, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i)
            put(row, column + static_cast<int>(i), static_cast<std::uint8_t>(s[i]));
    }
    constexpr void colour(int row, int first, int last, std::uint8_t attribute) {
        for (int c = first; c <= last; ++c) screen_.attributes[index(row, c)] = attribute;
    }
    // ╔═══╗ or ╚═══╝ across the whole row.
    constexpr void rule(int row, std::uint8_t left, std::uint8_t right) {
        put(row, 1, left);
        fill(row, 2, 79, frame::double_horizontal);
        put(row, 80, right);
    }
    constexpr void sides(int row) {
        put(row, 1, frame::double_vertical);
        put(row, 80, frame::double_vertical);
    }

private:
    static constexpr std::size_t index(int row, int column) {
        return static_cast<std::size_t>((row - 1) * 80 + column - 1);
    }
    ConstantScreen<Cells>& screen_;
};

// The first and last columns of the key names on a key line.
using KeyNames = std::initializer_list<std::pair<int, int>>;

constexpr MenuScreen build_menu_screen() {
    MenuScreen screen{};
    screen.text.fill(' ');
    screen.attributes.fill(0x07);
    Painter p(screen);

    p.rule(1, frame::double_top_left, frame::double_top_right);
    for (int row : {2, 7, 8, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21}) p.sides(row);

    // The title box, a single frame in bright white inside the double one.
    p.sides(3);
    p.put(3, 5, frame::single_top_left);
    p.fill(3, 6, 75, frame::single_horizontal);
    p.put(3, 76, frame::single_top_right);
    p.colour(3, 5, 76, 0x0F);

    p.sides(4);
    p.put(4, 5, frame::single_vertical);
    p.text(4, 24, "Corlands CICS Development Facility");
    p.put(4, 76, frame::single_vertical);
    p.colour(4, 5, 5, 0x0F);
    p.colour(4, 6, 74, 0x0B);
    p.colour(4, 76, 76, 0x0F);

    p.sides(5);
    p.put(5, 5, frame::single_vertical);
    p.text(5, 15, "Release 1.1.3 - For Micro Focus COBOL Release 1.3.4");
    p.put(5, 76, frame::single_vertical);
    p.colour(5, 5, 5, 0x0F);
    p.colour(5, 6, 75, 0x0E);
    p.colour(5, 76, 76, 0x0F);

    p.sides(6);
    p.put(6, 5, frame::single_bottom_left);
    p.fill(6, 6, 75, frame::single_horizontal);
    p.put(6, 76, frame::single_bottom_right);
    p.colour(6, 5, 76, 0x0F);

    p.sides(9);
    p.text(9, 29, "Released June 01, 1987");
    p.colour(9, 27, 52, 0x03);

    p.sides(15);
    p.text(15, 24, "The COBOL Compilers supported are");
    p.colour(15, 21, 60, 0x02);

    p.sides(16);
    p.text(16, 26, "products of Micro Focus, Inc.");
    p.colour(16, 21, 62, 0x02);

    // The main menu box on rows 22 to 25; row 22 is the indicator row.
    p.rule(22, frame::double_left_tee, frame::double_right_tee);
    p.text(22, 3, "Main");
    p.text(22, 8, "Menu");
    p.colour(22, 3, 6, 0x0E);
    p.colour(22, 8, 11, 0x0E);

    p.sides(23);
    p.text(23, 3, "F1=Help F2=SPF F3=Check CICS program F4=Animate facility F5=Compile Esc=exit");
    p.colour(23, 2, 79, 0x02);
    for (auto [first, last] : KeyNames{{3, 4}, {11, 12}, {18, 19}, {40, 41}, {60, 61}, {71, 73}})
        p.colour(23, first, last, 0x78);

    p.sides(24);
    p.text(24, 3, "F6=Run facility F8=Screen facility F9=CICS parameters F10=Define paths");
    p.colour(24, 2, 79, 0x02);
    for (auto [first, last] : KeyNames{{3, 4}, {19, 20}, {38, 39}, {57, 59}}) p.colour(24, first, last, 0x78);

    p.rule(25, frame::double_bottom_left, frame::double_bottom_right);
    return screen;
}

constexpr AnimateScreen build_animate_screen() {
    AnimateScreen screen{};
    screen.text.fill(' ');
    screen.attributes.fill(0x07);
    Painter p(screen);

    p.rule(1, frame::double_top_left, frame::double_top_right);
    p.sides(2);
    p.text(2, 21, "Corlands' Micro Focus VS COBOL Interface");
    p.colour(2, 21, 60, 0x0E);
    p.colour(2, 61, 79, 0x03);
    p.rule(3, frame::double_bottom_left, frame::double_bottom_right);
    for (int row = 4; row <= 21; ++row) p.colour(row, 1, 80, 0x02);
    p.rule(22, frame::double_top_left, frame::double_top_right);
    return screen;
}

constexpr MenuScreen menu_image = build_menu_screen();
constexpr AnimateScreen animate_image = build_animate_screen();

}  // namespace

const MenuScreen& menu_screen() { return menu_image; }
const AnimateScreen& animate_screen() { return animate_image; }

}  // namespace txdesk::frontend
