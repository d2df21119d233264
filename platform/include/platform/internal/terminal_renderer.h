// Turns the PC screen into the bytes a terminal needs to show it: only the
// cells that differ from what the terminal shows, with as few attribute and
// cursor sequences as it can. An underlined cell is drawn with SGR 4. It writes nothing itself; the terminal console
// sends what it appends as one write.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/console.h"

namespace txdesk::platform {

struct TerminalStyle {
    bool truecolor = false;      // COLORTERM=truecolor|24bit: the VGA palette as 38;2 / 48;2
    bool linux_console = false;  // TERM=linux: cursor shapes as CSI ?8c / CSI ?2c
};

// The SGR parameters of a PC attribute's foreground, background and blink.
std::string sgr_foreground(std::uint8_t attribute, bool truecolor);
std::string sgr_background(std::uint8_t attribute, bool truecolor);

// The cursor shape sequence: block (start scan line 0) or underline.
std::string cursor_shape_sequence(CursorShape shape, bool linux_console);

class TerminalRenderer {
public:
    TerminalRenderer(ScreenSize screen, int terminal_rows, int terminal_columns, TerminalStyle style);

    // The terminal's content is unknown (at start, after a resize or a child
    // process): the next render clears it and draws every cell.
    void invalidate();
    void set_terminal_size(int rows, int columns);
    int terminal_rows() const { return terminal_rows_; }
    int terminal_columns() const { return terminal_columns_; }

    // Appends what brings the terminal from what it shows to `cells` (the
    // whole PC screen, row by row) with the cursor at `cursor` (hidden when it
    // stands off the screen) in `shape`.
    void render(std::span<const Cell> cells, Position cursor, CursorShape shape, std::string& out);

private:
    void move_to(int row, int column, std::span<const Cell> cells, std::string& out);
    void set_pen(const Cell& cell, std::string& out);
    bool has_pen(const Cell& cell) const;

    ScreenSize screen_;
    int terminal_rows_;
    int terminal_columns_;
    TerminalStyle style_;

    // What the terminal shows.
    bool valid_ = false;
    std::vector<Cell> shown_;
    bool pen_known_ = false;
    std::uint8_t pen_ = 0;  // the attribute the terminal draws with
    bool pen_underline_ = false;
    bool cursor_known_ = false;
    int cursor_row_ = 0, cursor_column_ = 0;
    int visible_ = -1;  // -1 unknown
    int block_ = -1;    // -1 unknown
};

}  // namespace txdesk::platform
