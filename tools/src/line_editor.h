// One line of text edited in a window of the tool's screen, keeping the
// case typed: the configuration form's own field editing. A value longer
// than the window scrolls sideways under the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tool_screen.h"

namespace txdesk::tools {

// The key that ended an edit.
enum class EditEnd { enter, escape, next, previous, f3 };

struct FieldWindow {
    int row;
    int column;
    int width;
    std::uint8_t attribute;
};

// How an edit treats the value it starts with.
enum class EditStart {
    keep,     // typing goes on from the end of the value
    replace,  // a character typed before any other key replaces the value (a form's default or current entry)
};

// Keys: printable ASCII types (inserting or overwriting as InsertMode says;
// Ins switches), Left, Right, Home, End, Backspace, Del, Ctrl+End (erase to
// the end); Enter, Esc and F3 end the edit, and so do Tab, Down (next) and
// Shift+Tab, Up (previous). Any other key beeps. The lock keys are followed
// on the indicator row while the edit waits.
EditEnd edit_line(ToolScreen& screen, const FieldWindow& window, std::string& value, std::size_t longest,
                  EditStart start = EditStart::keep);

// Paints the window's view of a value that starts `offset` characters in,
// with a mark in the cell before the window when text lies to the left
// (\x11, a left-pointing triangle) and in the cell after it when text lies to
// the right (\x10); then, with `show`, puts those cells on the screen.
void paint_field(ToolScreen& screen, const FieldWindow& window, const std::string& value, std::size_t offset = 0,
                 bool show = false);

}  // namespace txdesk::tools
