#include "platform/internal/terminal_renderer.h"

#include <algorithm>

#include "platform/cp437.h"

namespace txdesk::platform {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour adapter's palette: what a VGA shows for the sixteen colours.
constexpr unsigned vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

std::string rgb(const char* prefix, unsigned colour) {
    return std::string(prefix) + std::to_string((colour >> 16) & 0xFF) + ';' + std::to_string((colour >> 8) & 0xFF) +
           ';' + std::to_string(colour & 0xFF);
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

std::string sgr_foreground(std::uint8_t attribute, bool truecolor) {
    const int colour = attribute & 0x0F;
    if (truecolor) return rgb("38;2;", vga_palette[colour]);
    return std::to_string(((colour & 8) ? 90 : 30) + ansi_of_pc[colour & 7]);
}

std::string sgr_background(std::uint8_t attribute, bool truecolor) {
    const int colour = (attribute >> 4) & 0x07;
    if (truecolor) return rgb("48;2;", vga_palette[colour]);
    return std::to_string(40 + ansi_of_pc[colour]);
}

std::string cursor_shape_sequence(CursorShape shape, bool linux_console) {
    const bool block = shape.start == 0;
    if (linux_console) return block ? "\x1b[?8c" : "\x1b[?2c";
    return block ? "\x1b[2 q" : "\x1b[4 q";
}

TerminalRenderer::TerminalRenderer(ScreenSize screen, int terminal_rows, int terminal_columns, TerminalStyle style)
    : screen_(screen),
      terminal_rows_(terminal_rows),
      terminal_columns_(terminal_columns),
      style_(style),
      shown_(static_cast<std::size_t>(screen.rows() * screen.columns())) {}

void TerminalRenderer::invalidate() {
    valid_ = false;
    pen_known_ = false;
    cursor_known_ = false;
    visible_ = -1;
    block_ = -1;
}

void TerminalRenderer::set_terminal_size(int rows, int columns) {
    terminal_rows_ = rows;
    terminal_columns_ = columns;
    invalidate();
}

bool TerminalRenderer::has_pen(const Cell& cell) const {
    return pen_known_ && pen_ == cell.attribute && pen_underline_ == ((cell.flags & cell_flag::underline) != 0);
}

void TerminalRenderer::set_pen(const Cell& cell, std::string& out) {
    if (has_pen(cell)) return;
    const std::uint8_t attribute = cell.attribute;
    const bool underline = (cell.flags & cell_flag::underline) != 0;
    out += "\x1b[";
    if (!pen_known_) {
        out += "0;";
        out += sgr_foreground(attribute, style_.truecolor);
        out += ';';
        out += sgr_background(attribute, style_.truecolor);
        if (attribute & 0x80) out += ";5";
        if (underline) out += ";4";
    } else {
        bool first = true;
        auto part = [&](const std::string& p) {
            if (!first) out += ';';
            out += p;
            first = false;
        };
        if ((attribute & 0x0F) != (pen_ & 0x0F)) part(sgr_foreground(attribute, style_.truecolor));
        if ((attribute & 0x70) != (pen_ & 0x70)) part(sgr_background(attribute, style_.truecolor));
        if ((attribute & 0x80) != (pen_ & 0x80)) part((attribute & 0x80) ? "5" : "25");
        if (underline != pen_underline_) part(underline ? "4" : "24");
    }
    out += 'm';
    pen_ = attribute;
    pen_underline_ = underline;
    pen_known_ = true;
}

// Moves the terminal's cursor by the shortest sequence; within a row it may
// instead write the few unchanged cells in between when that is shorter.
void TerminalRenderer::move_to(int row, int column, std::span<const Cell> cells, std::string& out) {
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;

    std::string best = "\x1b[";
    if (row != 0 || column != 0) append_number(best, row + 1);
    if (column != 0) {
        best += ';';
        append_number(best, column + 1);
    }
    best += 'H';
    auto consider = [&](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    // Past the last column the terminal holds a pending wrap: a carriage
    // return or an absolute move is safe there, a relative one is not.
    const bool wrap_pending = cursor_column_ >= terminal_columns_;
    if (cursor_known_ && cursor_row_ == row) {
        if (column == 0) consider("\r");
        consider("\x1b[" + std::to_string(column + 1) + "G");
        if (column > cursor_column_ && !wrap_pending) {
            const int gap = column - cursor_column_;
            consider(gap == 1 ? "\x1b[C" : "\x1b[" + std::to_string(gap) + "C");
            // Rewriting the gap keeps the pen only if every cell in it has the pen's attribute.
            std::string rewrite;
            bool same_pen = true;
            for (int c = cursor_column_; c < column && same_pen; ++c) {
                const Cell& cell = cells[static_cast<std::size_t>(row * screen_.columns() + c)];
                same_pen = has_pen(cell);
                rewrite += cp437::to_utf8(cell.character);
            }
            if (same_pen) consider(rewrite);
        }
    } else if (cursor_known_ && cursor_row_ + 1 == row && column == 0) {
        consider("\r\n");
    }
    out += best;
    cursor_known_ = true;
    cursor_row_ = row;
    cursor_column_ = column;
}

void TerminalRenderer::render(std::span<const Cell> cells, Position cursor, CursorShape shape, std::string& out) {
    if (!valid_) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        pen_known_ = false;
        cursor_known_ = true;
        cursor_row_ = cursor_column_ = 0;
    }
    const int rows = std::min(screen_.rows(), terminal_rows_);
    const int columns = std::min(screen_.columns(), terminal_columns_);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto index = static_cast<std::size_t>(row * screen_.columns() + column);
            if (valid_ && shown_[index] == cells[index]) continue;
            move_to(row, column, cells, out);
            set_pen(cells[index], out);
            out += cp437::to_utf8(cells[index].character);
            shown_[index] = cells[index];
            ++cursor_column_;
        }
    }
    valid_ = true;

    const bool visible = cursor.row >= 0 && cursor.column >= 0 && cursor.row < rows && cursor.column < columns;
    const int block = shape.start == 0 ? 1 : 0;
    if (block != block_) {
        out += cursor_shape_sequence(shape, style_.linux_console);
        block_ = block;
    }
    if (visible) {
        move_to(cursor.row, cursor.column, cells, out);
        if (visible_ != 1) out += "\x1b[?25h";
    } else if (visible_ != 0) {
        out += "\x1b[?25l";
    }
    visible_ = visible ? 1 : 0;
}

}  // namespace txdesk::platform
