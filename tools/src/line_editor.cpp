#include "line_editor.h"

#include <algorithm>

namespace txdesk::tools {
namespace {

namespace scan {
constexpr std::uint8_t f3 = 61, home = 71, up = 72, left = 75, right = 77, end = 79, down = 80;
constexpr std::uint8_t insert = 82, del = 83, back_tab = 15, ctrl_end = 117;
}  // namespace scan

constexpr std::uint8_t lock_bits =
    platform::shift::caps_lock | platform::shift::num_lock | platform::shift::scroll_lock;

// The first character shown, so that the cursor stays inside the window (on
// the cell after the text when it stands at the end).
std::size_t scrolled(std::size_t offset, std::size_t cursor, int width) {
    const auto cells = static_cast<std::size_t>(width);
    if (cursor < offset) return cursor;
    if (cursor >= offset + cells) return cursor - cells + 1;
    return offset;
}

}  // namespace

void paint_field(ToolScreen& screen, const FieldWindow& window, const std::string& value, std::size_t offset,
                 bool show) {
    const auto width = static_cast<std::size_t>(window.width);
    std::string view = offset < value.size() ? value.substr(offset, width) : "";
    view.resize(width, ' ');
    screen.put(window.row, window.column, view, window.attribute);
    screen.put(window.row, window.column - 1, offset > 0 ? "\x11" : " ", attribute::normal);
    screen.put(window.row, window.column + window.width, offset + width < value.size() ? "\x10" : " ",
               attribute::normal);
    if (!show) return;
    const std::uint16_t first = screen::cell_at(window.row, window.column - 1);
    screen.call(screen::function::display_only, static_cast<std::uint16_t>(window.width + 2), first, first);
}

EditEnd edit_line(ToolScreen& screen, const FieldWindow& window, std::string& value, std::size_t longest,
                  EditStart start) {
    platform::Console& console = screen.console();
    std::size_t cursor = value.size(), offset = 0;
    bool first_key = start == EditStart::replace;
    std::uint8_t locks = console.shift_state() & lock_bits;
    while (true) {
        offset = scrolled(offset, cursor, window.width);
        paint_field(screen, window, value, offset, true);
        console.set_cursor({window.row - 1, window.column - 1 + static_cast<int>(cursor - offset)});
        console.flush();

        // Wait as the screen handler does: a short blocking test at a time,
        // following the lock keys in between.
        while (!console.key_waiting()) {
            const std::uint8_t now = console.shift_state() & lock_bits;
            if (now == locks) continue;
            locks = now;
            screen.set_locks(now);
            screen.call(screen::function::refresh_indicators, 0, 0, 0);
            console.flush();
        }
        const std::uint8_t byte = console.read_key_byte();
        if (first_key && byte >= 0x20 && byte <= 0x7E) {
            value.clear();  // typed over: a default that fills its field never refuses the first character
            cursor = offset = 0;
        }
        first_key = false;
        if (byte == 13) return EditEnd::enter;
        if (byte == 27) return EditEnd::escape;
        if (byte == 9) return EditEnd::next;
        if (byte == 8) {
            if (cursor > 0) value.erase(--cursor, 1);
            continue;
        }
        if (byte >= 0x20 && byte <= 0x7E) {
            const bool inserting = screen.control().insert_mode() == 1 || cursor == value.size();
            if (inserting && value.size() >= longest) {
                console.beep();
            } else if (inserting) {
                value.insert(cursor++, 1, static_cast<char>(byte));
            } else {
                value[cursor++] = static_cast<char>(byte);
            }
            continue;
        }
        if (byte != 0) {
            console.beep();
            continue;
        }
        switch (console.read_key_byte()) {
            case scan::f3:
                return EditEnd::f3;
            case scan::down:
                return EditEnd::next;
            case scan::up:
            case scan::back_tab:
                return EditEnd::previous;
            case scan::left:
                if (cursor > 0) --cursor;
                break;
            case scan::right:
                if (cursor < value.size()) ++cursor;
                break;
            case scan::home:
                cursor = 0;
                break;
            case scan::end:
                cursor = value.size();
                break;
            case scan::del:
                if (cursor < value.size()) value.erase(cursor, 1);
                break;
            case scan::ctrl_end:
                value.erase(cursor);
                break;
            case scan::insert:
                screen.control().set_insert_mode(screen.control().insert_mode() == 1 ? 0 : 1);
                screen.call(screen::function::refresh_indicators, 0, 0, 0);
                break;
            default:
                console.beep();
        }
    }
}

}  // namespace txdesk::tools
