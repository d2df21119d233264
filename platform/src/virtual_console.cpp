#include "platform/virtual_console.h"

#include <cstdio>

#include "platform/cp437.h"

namespace txdesk::platform {

VirtualConsole::VirtualConsole(ScreenSize size) : GridConsole(size) {}

void VirtualConsole::resize(ScreenSize size) { grid_.resize(size); }

void VirtualConsole::push_key(std::vector<std::uint8_t> bytes, std::uint8_t modifiers) {
    if (bytes.empty()) return;
    script_.push_back({Step::Kind::Key, std::move(bytes), modifiers, {}});
}

void VirtualConsole::push_text(std::string_view text) {
    for (char c : text) push_key({static_cast<std::uint8_t>(c)});
}

void VirtualConsole::push_shift(std::uint8_t lock_state) { script_.push_back({Step::Kind::Shift, {}, lock_state, {}}); }

void VirtualConsole::push_check(std::function<void(VirtualConsole&)> check) {
    script_.push_back({Step::Kind::Check, {}, 0, std::move(check)});
}

bool VirtualConsole::cursor_visible() const { return grid_.cursor_on_screen(); }

void VirtualConsole::set_cursor_shape(CursorShape shape) {
    grid_.set_cursor_shape(shape);
    shape_history_.push_back(shape);
}

void VirtualConsole::run_pending_steps() {
    while (!script_.empty() && script_.front().kind == Step::Kind::Check) {
        auto check = std::move(script_.front().check);
        script_.pop_front();
        check(*this);
    }
}

bool VirtualConsole::key_waiting() {
    run_pending_steps();
    if (script_.empty()) throw ScriptExhausted();
    if (script_.front().kind == Step::Kind::Shift) {
        locks_ = script_.front().shift;
        script_.pop_front();
        return false;
    }
    head_arrived_ = true;
    return true;
}

std::uint8_t VirtualConsole::read_key_byte() {
    while (true) {
        run_pending_steps();
        if (script_.empty()) throw ScriptExhausted();
        Step& head = script_.front();
        if (head.kind == Step::Kind::Shift) {
            locks_ = head.shift;
            script_.pop_front();
            continue;
        }
        const std::uint8_t byte = head.bytes[key_offset_++];
        head_arrived_ = true;
        if (key_offset_ == head.bytes.size()) {
            key_offset_ = 0;
            head_arrived_ = false;
            script_.pop_front();
        }
        return byte;
    }
}

std::uint8_t VirtualConsole::shift_state() {
    if (head_arrived_) return static_cast<std::uint8_t>(locks_ | script_.front().shift);
    return locks_;
}

Cell VirtualConsole::cell(int row, int column) const { return grid_.cell({row, column}); }

std::string VirtualConsole::row_text(int row) const {
    std::string text;
    for (int column = 0; column < grid_.size().columns(); ++column)
        text += static_cast<char>(cell(row, column).character);
    return text;
}

std::string VirtualConsole::screen_utf8() const {
    std::string out;
    for (int row = 0; row < grid_.size().rows(); ++row) {
        cp437::append_utf8(out, row_text(row));
        out += '\n';
    }
    return out;
}

std::string VirtualConsole::attributes_hex() const {
    std::string out;
    char hex[3];
    for (int row = 0; row < grid_.size().rows(); ++row) {
        for (int column = 0; column < grid_.size().columns(); ++column) {
            std::snprintf(hex, sizeof hex, "%02x", cell(row, column).attribute);
            out += hex;
        }
        out += '\n';
    }
    return out;
}

std::string VirtualConsole::underlines() const {
    std::string out;
    for (int row = 0; row < grid_.size().rows(); ++row) {
        for (int column = 0; column < grid_.size().columns(); ++column)
            out += (cell(row, column).flags & cell_flag::underline) ? '_' : '.';
        out += '\n';
    }
    return out;
}

}  // namespace txdesk::platform
