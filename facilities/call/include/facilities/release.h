// The desk's release, shown by every program's --version and on the main menu.
#pragma once
#include <string_view>

namespace txdesk::facilities {

inline constexpr std::string_view desk_release = "1.1.3";

}  // namespace txdesk::facilities
