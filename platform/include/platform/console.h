// The PC text screen, keyboard and bell, as the programs see them.
//
// Positions are row and column counted from 0. A run of cells written or read
// from a position goes on from the last column of one row to column 0 of the
// next, as the video BIOS does; cells that would lie beyond the last cell of
// the screen are dropped on writes and left untouched on reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace txdesk::platform {

// Flags of a cell beyond its PC attribute byte.
namespace cell_flag {
// A real underline, as a 3270 field with HILIGHT=UNDERLINE shows.
inline constexpr std::uint8_t underline = 0x01;
}  // namespace cell_flag

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0x07;
    std::uint8_t flags = 0;  // cell_flag bits
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Position {
    int row = 0;
    int column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// The size of the screen as the video services report it: the last row and
// the last column, both counted from 0 (24 and 79 on a 25 x 80 screen).
struct ScreenSize {
    int last_row = 24;
    int last_column = 79;
    int rows() const { return last_row + 1; }
    int columns() const { return last_column + 1; }
    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// A cursor shape as a pair of scan lines within the character cell.
struct CursorShape {
    std::uint8_t start = 6;
    std::uint8_t end = 7;
    friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// The screen configuration's two shapes: the colour adapter's 8-line cell.
struct CursorShapes {
    CursorShape normal{6, 7};
    CursorShape block{0, 7};
};

// Bits of the PC keyboard shift-state byte.
namespace shift {
inline constexpr std::uint8_t insert = 0x80;
inline constexpr std::uint8_t caps_lock = 0x40;
inline constexpr std::uint8_t num_lock = 0x20;
inline constexpr std::uint8_t scroll_lock = 0x10;
inline constexpr std::uint8_t alt = 0x08;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t left_shift = 0x02;
inline constexpr std::uint8_t right_shift = 0x01;
}  // namespace shift

class Console {
public:
    virtual ~Console() = default;

    // Screen. write_cells writes each cell whole, its flags too; the other
    // writes keep the flags of the cells they touch.
    virtual ScreenSize screen_size() const = 0;
    virtual void write_cells(Position at, std::span<const Cell> cells) = 0;
    virtual void write_characters(Position at, std::span<const std::uint8_t> characters) = 0;
    virtual void write_attributes(Position at, std::span<const std::uint8_t> attributes) = 0;
    // Blanks the characters of a run; the cells keep their attributes.
    virtual void write_blanks(Position at, std::size_t count) = 0;
    virtual void read_cells(Position at, std::span<Cell> cells) const = 0;
    // A position beyond the screen hides the cursor.
    virtual void set_cursor(Position at) = 0;
    virtual Position cursor() const = 0;
    virtual void set_cursor_shape(CursorShape shape) = 0;
    virtual CursorShapes cursor_shapes() const = 0;
    // Writes one character into the cell under the cursor, keeping its attribute.
    virtual void write_character_at_cursor(std::uint8_t character) = 0;
    // Sets or clears the underline of a run; characters and attributes stay.
    void set_underline(Position at, std::size_t count, bool on);

    // Keyboard. Keys without a character arrive as 0 followed by the scan code.
    // read_key_byte waits for a byte; key_waiting may block for a short slice
    // (never spins) and says whether a byte can be read at once.
    virtual std::uint8_t read_key_byte() = 0;
    virtual bool key_waiting() = 0;
    // The shift-state byte. Its Alt bit belongs to the key that is waiting.
    virtual std::uint8_t shift_state() = 0;

    // Sound.
    virtual void beep() = 0;

    // Sends what has been drawn; called by the screen handler before it waits.
    virtual void flush() = 0;

    // Hands the terminal to a child process and takes it back afterwards;
    // resume repaints the whole picture.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Between suspend and resume, once the child has ended: when `always` is
    // set or the child left text on the terminal, shows `prompt` on the line
    // after that text and waits for Enter, so that the text can be read
    // before resume repaints the picture. True when it asked.
    virtual bool hold_output(std::string_view prompt, bool always) {
        (void)prompt;
        (void)always;
        return false;
    }
};

}  // namespace txdesk::platform
