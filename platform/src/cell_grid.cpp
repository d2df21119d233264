/*
 * Keeps a screen as one row-by-row array of cells. Reads and writes of several cells first turn
 * their position into a clipped run of that array, so they go on from the end of one row into the
 * next and stop at the last cell.
 */
#include "platform/internal/cell_grid.h"

#include <algorithm>

namespace txdesk::platform {

// Old contents are dropped, not reflowed; the cursor is left as it was and may now be off the
// screen.
void CellGrid::resize(ScreenSize size) {
    size_ = size;
    cells_.assign(static_cast<std::size_t>(size.rows() * size.columns()), Cell{});
}

// A column past the right edge gives -1 instead of wrapping into the next row.
long CellGrid::index_of(Position at) const {
    if (at.row < 0 || at.column < 0 || at.column >= size_.columns()) return -1;
    const auto index = static_cast<std::size_t>(at.row) * static_cast<std::size_t>(size_.columns()) +
                       static_cast<std::size_t>(at.column);
    return index < cells_.size() ? static_cast<long>(index) : -1;
}

CellGrid::Run CellGrid::run(Position at, std::size_t count) const {
    const long first = index_of(at);
    if (first < 0) return {};
    const auto start = static_cast<std::size_t>(first);
    // On 25 rows of 80 columns, five cells at row 24, column 78 start at 1998 and are cut to two.
    return {start, std::min(count, cells_.size() - start)};
}

Cell CellGrid::cell(Position at) const {
    const long k = index_of(at);
    return k >= 0 ? cells_[static_cast<std::size_t>(k)] : Cell{};
}

void CellGrid::write_cells(Position at, std::span<const Cell> cells) {
    const Run r = run(at, cells.size());
    std::copy_n(cells.begin(), r.count, cells_.begin() + static_cast<long>(r.first));
}

void CellGrid::write_characters(Position at, std::span<const std::uint8_t> characters) {
    const Run r = run(at, characters.size());
    for (std::size_t i = 0; i < r.count; ++i) cells_[r.first + i].character = characters[i];
}

void CellGrid::write_attributes(Position at, std::span<const std::uint8_t> attributes) {
    const Run r = run(at, attributes.size());
    for (std::size_t i = 0; i < r.count; ++i) cells_[r.first + i].attribute = attributes[i];
}

// Attributes and flags stay, so blanked cells keep their colours.
void CellGrid::write_blanks(Position at, std::size_t count) {
    const Run r = run(at, count);
    for (std::size_t i = 0; i < r.count; ++i) cells_[r.first + i].character = ' ';
}

// Elements of the caller's span beyond the clipped run are left untouched.
void CellGrid::read_cells(Position at, std::span<Cell> cells) const {
    const Run r = run(at, cells.size());
    std::copy_n(cells_.begin() + static_cast<long>(r.first), r.count, cells.begin());
}

bool CellGrid::cursor_on_screen() const {
    return cursor_.row >= 0 && cursor_.column >= 0 && cursor_.row <= size_.last_row &&
           cursor_.column <= size_.last_column;
}

void CellGrid::write_character_at_cursor(std::uint8_t character) {
    // Without this test an index of -1 would become a huge subscript.
    if (cursor_on_screen()) cells_[static_cast<std::size_t>(index_of(cursor_))].character = character;
}

}  // namespace txdesk::platform
