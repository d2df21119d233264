// The constant screens of the front end, built once from their row tables:
// MenuScreen (25 rows: the opening part and the main menu box) and
// AnimateScreen (22 rows, shown before the animate tool).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace txdesk::frontend {

inline constexpr std::size_t menu_screen_cells = 2000;
inline constexpr std::size_t animate_screen_cells = 1760;

template <std::size_t Cells>
struct ConstantScreen {
    std::array<std::uint8_t, Cells> text;
    std::array<std::uint8_t, Cells> attributes;
};

using MenuScreen = ConstantScreen<menu_screen_cells>;
using AnimateScreen = ConstantScreen<animate_screen_cells>;

const MenuScreen& menu_screen();
const AnimateScreen& animate_screen();

}  // namespace txdesk::frontend
