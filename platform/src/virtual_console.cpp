#include "platform/virtual_console.h"

#include <cstdio>

#include "platform/cp437.h"

namespace txdesk::platform {

VirtualConsole::VirtualConsole(ScreenSize size) { resize(size); }

void VirtualConsole::resize(ScreenSize size) {
    size_ = size;
    cells_.assign(static_cast<std::size_t>(size.rows() * size.columns()), Cell{' ', 0x07});
}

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

long VirtualConsole::index_of(Position at, std::size_t offset) const {
    if (at.row < 0 || at.column < 0 || at.column >= size_.columns()) return -1;
    const auto index = static_cast<std::size_t>(at.row) * static_cast<std::size_t>(size_.columns()) +
                       static_cast<std::size_t>(at.column) + offset;
    return index < cells_.size() ? static_cast<long>(index) : -1;
}

void VirtualConsole::write_cells(Position at, std::span<const Cell> cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (const long k = index_of(at, i); k >= 0) cells_[static_cast<std::size_t>(k)] = cells[i];
}

void VirtualConsole::write_characters(Position at, std::span<const std::uint8_t> characters) {
    for (std::size_t i = 0; i < characters.size(); ++i)
        if (const long k = index_of(at, i); k >= 0) cells_[static_cast<std::size_t>(k)].character = characters[i];
}

void VirtualConsole::write_attributes(Position at, std::span<const std::uint8_t> attributes) {
    for (std::size_t i = 0; i < attributes.size(); ++i)
        if (const long k = index_of(at, i); k >= 0) cells_[static_cast<std::size_t>(k)].attribute = attributes[i];
}

void VirtualConsole::write_blanks(Position at, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (const long k = index_of(at, i); k >= 0) cells_[static_cast<std::size_t>(k)].character = ' ';
}

void VirtualConsole::read_cells(Position at, std::span<Cell> cells) const {
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (const long k = index_of(at, i); k >= 0) cells[i] = cells_[static_cast<std::size_t>(k)];
}

void VirtualConsole::set_cursor(Position at) { cursor_ = at; }

bool VirtualConsole::cursor_visible() const {
    return cursor_.row >= 0 && cursor_.column >= 0 && cursor_.row <= size_.last_row &&
           cursor_.column <= size_.last_column;
}

void VirtualConsole::set_cursor_shape(CursorShape shape) {
    shape_ = shape;
    shape_history_.push_back(shape);
}

void VirtualConsole::write_character_at_cursor(std::uint8_t character) {
    if (!cursor_visible()) return;
    cells_[static_cast<std::size_t>(index_of(cursor_, 0))].character = character;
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

Cell VirtualConsole::cell(int row, int column) const {
    const long k = index_of({row, column}, 0);
    return k >= 0 ? cells_[static_cast<std::size_t>(k)] : Cell{};
}

std::string VirtualConsole::row_text(int row) const {
    std::string text;
    for (int column = 0; column < size_.columns(); ++column) text += static_cast<char>(cell(row, column).character);
    return text;
}

std::string VirtualConsole::screen_utf8() const {
    std::string out;
    for (int row = 0; row < size_.rows(); ++row) {
        cp437::append_utf8(out, row_text(row));
        out += '\n';
    }
    return out;
}

std::string VirtualConsole::attributes_hex() const {
    std::string out;
    char hex[3];
    for (int row = 0; row < size_.rows(); ++row) {
        for (int column = 0; column < size_.columns(); ++column) {
            std::snprintf(hex, sizeof hex, "%02x", cell(row, column).attribute);
            out += hex;
        }
        out += '\n';
    }
    return out;
}

}  // namespace txdesk::platform
