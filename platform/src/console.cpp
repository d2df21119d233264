#include "platform/console.h"

#include <vector>

namespace txdesk::platform {

// Through the run read and write, so that every console (and every console
// that wraps another) keeps the flag with its cells.
void Console::set_underline(Position at, std::size_t count, bool on) {
    std::vector<Cell> run(count);
    read_cells(at, run);
    for (Cell& cell : run)
        cell.flags =
            static_cast<std::uint8_t>(on ? cell.flags | cell_flag::underline : cell.flags & ~cell_flag::underline);
    write_cells(at, run);
}

}  // namespace txdesk::platform
