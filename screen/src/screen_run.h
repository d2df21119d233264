// The run: a stretch of screen cells that a function writes or reads, cell
// by cell from a first screen cell and a first source position, 80 cells to
// a row. It is cut at the last cell of the real screen and at the end of its
// source (the 2000-byte images, the 80-character line, an indicator label).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console.h"

namespace txdesk::screen::detail {

inline constexpr int cells_per_row = 80;

// A run after cutting: `count` cells from screen cell `first_cell` (1-based)
// and from source offset `source_offset` (0-based). count 0 touches nothing.
struct CutRun {
    long first_cell = 0;
    std::size_t source_offset = 0;
    std::size_t count = 0;
};

// The last screen cell: the console's height in rows of 80 cells.
long last_screen_cell(const platform::Console& console);

// Cuts a run of `length` cells. A run starting at position 0 or below, or
// beyond the last cell of the screen or of the source, is empty.
CutRun cut_run(long screen_position, long source_position, std::size_t length, long last_cell, std::size_t source_size);

// The console position of a 1-based screen cell (80 cells to a row).
platform::Position position_of_cell(long cell);

// Calls `part(at, offset, count)` for each piece of the run that lies on one
// row, clipped to the console's width; offset counts from the run's start.
template <typename Part>
void for_each_row_part(const platform::Console& console, const CutRun& run, Part part) {
    const int width = console.screen_size().columns();
    std::size_t done = 0;
    while (done < run.count) {
        const platform::Position at = position_of_cell(run.first_cell + static_cast<long>(done));
        const std::size_t left_in_row = static_cast<std::size_t>(cells_per_row - at.column);
        const std::size_t n = left_in_row < run.count - done ? left_in_row : run.count - done;
        if (at.column < width) {
            const std::size_t fits = static_cast<std::size_t>(width - at.column);
            part(at, done, n < fits ? n : fits);
        }
        done += n;
    }
}

// Writes characters and attributes of the run from two sources of equal size.
void write_run_cells(platform::Console& console, const CutRun& run, std::span<const std::uint8_t> characters,
                     std::span<const std::uint8_t> attributes);
// Writes only characters (the cells keep their attributes).
void write_run_characters(platform::Console& console, const CutRun& run, std::span<const std::uint8_t> characters);
// Writes only attributes (the cells keep their characters).
void write_run_attributes(platform::Console& console, const CutRun& run, std::span<const std::uint8_t> attributes);
// Blanks the characters of the run.
void write_run_blanks(platform::Console& console, const CutRun& run);
// Reads the run's characters and attributes into the two sources; cells the
// console cannot show keep what the sources held.
void read_run_cells(const platform::Console& console, const CutRun& run, std::span<std::uint8_t> characters,
                    std::span<std::uint8_t> attributes);

}  // namespace txdesk::screen::detail
