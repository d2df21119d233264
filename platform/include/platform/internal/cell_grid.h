// The PC screen as both consoles keep it: a grid of cells with the run writes
// and reads of the Console interface, the cursor and its shape. The virtual
// console shows it to tests; the terminal console turns it into bytes when it
// flushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/console.h"

namespace txdesk::platform {

class CellGrid {
public:
    explicit CellGrid(ScreenSize size) { resize(size); }

    // Every cell becomes a blank in the normal attribute, without flags.
    void resize(ScreenSize size);
    ScreenSize size() const { return size_; }
    // The whole screen, row by row.
    std::span<const Cell> cells() const { return cells_; }
    // The cell at a position; a blank for a position beyond the screen.
    Cell cell(Position at) const;

    // The runs of the Console interface: from a position on, row after row;
    // cells beyond the last one are dropped on writes and untouched on reads.
    void write_cells(Position at, std::span<const Cell> cells);
    void write_characters(Position at, std::span<const std::uint8_t> characters);
    void write_attributes(Position at, std::span<const std::uint8_t> attributes);
    void write_blanks(Position at, std::size_t count);
    void read_cells(Position at, std::span<Cell> cells) const;

    void set_cursor(Position at) { cursor_ = at; }
    Position cursor() const { return cursor_; }
    bool cursor_on_screen() const;
    void write_character_at_cursor(std::uint8_t character);
    void set_cursor_shape(CursorShape shape) { shape_ = shape; }
    CursorShape cursor_shape() const { return shape_; }

private:
    // The index of the cell at a position, or -1 beyond the screen.
    long index_of(Position at) const;
    // The part of a run of `count` cells from `at` that lies on the screen.
    struct Run {
        std::size_t first = 0, count = 0;
    };
    Run run(Position at, std::size_t count) const;

    ScreenSize size_;
    std::vector<Cell> cells_;
    Position cursor_{0, 0};
    CursorShape shape_{6, 7};
};

// The screen half of the Console interface on a cell grid, written once for
// both consoles; they add the keyboard, the bell and what flush means.
class GridConsole : public Console {
public:
    ScreenSize screen_size() const override { return grid_.size(); }
    void write_cells(Position at, std::span<const Cell> cells) override { grid_.write_cells(at, cells); }
    void write_characters(Position at, std::span<const std::uint8_t> characters) override {
        grid_.write_characters(at, characters);
    }
    void write_attributes(Position at, std::span<const std::uint8_t> attributes) override {
        grid_.write_attributes(at, attributes);
    }
    void write_blanks(Position at, std::size_t count) override { grid_.write_blanks(at, count); }
    void read_cells(Position at, std::span<Cell> cells) const override { grid_.read_cells(at, cells); }
    void set_cursor(Position at) override { grid_.set_cursor(at); }
    Position cursor() const override { return grid_.cursor(); }
    void set_cursor_shape(CursorShape shape) override { grid_.set_cursor_shape(shape); }
    // The colour adapter's shapes.
    CursorShapes cursor_shapes() const override { return {}; }
    void write_character_at_cursor(std::uint8_t character) override { grid_.write_character_at_cursor(character); }

protected:
    explicit GridConsole(ScreenSize size) : grid_(size) {}

    CellGrid grid_;
};

}  // namespace txdesk::platform
