// The constant screens of the front end, built once from their row tables:
// MenuScreen (25 rows: the opening part and the main menu box) and
// AnimateScreen (22 rows, shown before the animate tool).
#pragma once

#include <cstddef>

#include "screen/screen_image.h"

namespace txdesk::frontend {

inline constexpr std::size_t menu_screen_cells = 2000;
inline constexpr std::size_t animate_screen_cells = 1760;

using MenuScreen = screen::ScreenImage<menu_screen_cells>;
using AnimateScreen = screen::ScreenImage<animate_screen_cells>;

const MenuScreen& menu_screen();
const AnimateScreen& animate_screen();

}  // namespace txdesk::frontend
