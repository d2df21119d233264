/*
 * Cuts a requested stretch of cells to what both the screen and the source image hold, then moves
 * characters and attributes between the two along it. The read and write functions do no bounds
 * checks of their own: they index their spans by the run's offset and count, so the run must come
 * from cut_run with the size of the image it is used on.
 */
#include "screen_run.h"

#include <vector>

namespace txdesk::screen::detail {

// A console without rows gives 0, which makes cut_run reject every screen position.
long last_screen_cell(const platform::Console& console) {
    const int rows = console.screen_size().rows();
    return rows > 0 ? static_cast<long>(rows) * cells_per_row : 0;
}

// A start outside the screen or source rejects the whole run; otherwise only the tail is cut.
// Screen position 1990 with length 100 and last cell 2000 leaves 11 cells, provided the source has
// that many.
CutRun cut_run(long screen_position, long source_position, std::size_t length, long last_cell,
               std::size_t source_size) {
    const auto source_end = static_cast<long>(source_size);
    if (screen_position < 1 || screen_position > last_cell) return {};
    if (source_position < 1 || source_position > source_end) return {};
    std::size_t count = length;
    // The checks above make both differences at least 1, so the casts to unsigned cannot wrap.
    const auto screen_room = static_cast<std::size_t>(last_cell - screen_position + 1);
    const auto source_room = static_cast<std::size_t>(source_end - source_position + 1);
    if (count > screen_room) count = screen_room;
    if (count > source_room) count = source_room;
    return {screen_position, static_cast<std::size_t>(source_position - 1), count};
}

// With 80 cells per row, cell 80 is row 0, column 79 and cell 81 is row 1, column 0. The cell must
// be at least 1, since 0 would give column -1.
platform::Position position_of_cell(long cell) {
    return {static_cast<int>((cell - 1) / cells_per_row), static_cast<int>((cell - 1) % cells_per_row)};
}

void write_run_cells(platform::Console& console, const CutRun& run, std::span<const std::uint8_t> characters,
                     std::span<const std::uint8_t> attributes) {
    // Kept outside the lambda so that its storage is reused from one part to the next.
    std::vector<platform::Cell> cells;
    for_each_row_part(console, run, [&](platform::Position at, std::size_t offset, std::size_t n) {
        cells.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = run.source_offset + offset + i;
            cells[i] = {characters[k], attributes[k]};
        }
        console.write_cells(at, cells);
    });
}

void write_run_characters(platform::Console& console, const CutRun& run, std::span<const std::uint8_t> characters) {
    for_each_row_part(console, run, [&](platform::Position at, std::size_t offset, std::size_t n) {
        console.write_characters(at, characters.subspan(run.source_offset + offset, n));
    });
}

void write_run_attributes(platform::Console& console, const CutRun& run, std::span<const std::uint8_t> attributes) {
    for_each_row_part(console, run, [&](platform::Position at, std::size_t offset, std::size_t n) {
        console.write_attributes(at, attributes.subspan(run.source_offset + offset, n));
    });
}

void write_run_blanks(platform::Console& console, const CutRun& run) {
    for_each_row_part(console, run,
                      [&](platform::Position at, std::size_t, std::size_t n) { console.write_blanks(at, n); });
}

void read_run_cells(const platform::Console& console, const CutRun& run, std::span<std::uint8_t> characters,
                    std::span<std::uint8_t> attributes) {
    std::vector<platform::Cell> cells;
    for_each_row_part(console, run, [&](platform::Position at, std::size_t offset, std::size_t n) {
        const std::size_t from = run.source_offset + offset;
        cells.resize(n);
        // The cells start with the caller's bytes, so one that read_cells did not fill would be
        // written back unchanged.
        for (std::size_t i = 0; i < n; ++i) cells[i] = {characters[from + i], attributes[from + i]};
        console.read_cells(at, cells);
        for (std::size_t i = 0; i < n; ++i) {
            characters[from + i] = cells[i].character;
            attributes[from + i] = cells[i].attribute;
        }
    });
}

}  // namespace txdesk::screen::detail
