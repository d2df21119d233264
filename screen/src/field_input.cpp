// NumericInput, TextInput, ReadKey and HiddenInput: one field of keyboard
// input with its editing, read key by key until a key ends the call.
#include <algorithm>
#include <string>

#include "screen_run.h"
#include "screen_state.h"

namespace txdesk::screen::detail {
namespace {

constexpr std::size_t line_size = 80;
using LineBuffer = std::array<std::uint8_t, line_size>;

void split_shift_state(KwScreen::State& state) {
    const std::uint8_t shift = state.console.shift_state();
    for (int bit = 0; bit < 8; ++bit) state.last_split[static_cast<std::size_t>(bit)] = (shift >> (7 - bit)) & 1;
}

// Polls the keyboard state until a key is waiting. Each pass brings at most
// one of CAPS, NUM and SCROLL up to date, and shows it at once.
void wait_for_key(KwScreen::State& state, ScreenControl control) {
    platform::Console& console = state.console;
    console.flush();
    while (true) {
        split_shift_state(state);
        const std::uint8_t caps = state.last_split[1], num = state.last_split[2], scroll = state.last_split[3];
        bool redrawn = true;
        if (caps != control.caps_lock()) {
            control.set_caps_lock(caps);
            draw_indicator(console, Indicator::Caps, control.screen_cells(), caps == 1);
        } else if (num != control.num_lock()) {
            control.set_num_lock(num);
            draw_indicator(console, Indicator::Num, control.screen_cells(), num == 1);
        } else if (scroll != control.scroll_lock()) {
            control.set_scroll_lock(scroll);
            draw_indicator(console, Indicator::Scroll, control.screen_cells(), scroll == 1);
        } else {
            redrawn = false;
        }
        if (redrawn) console.flush();
        if (console.key_waiting()) {
            // A terminal sends Alt with the key's own bytes: it is in the
            // shift state only once the key is waiting, which it may have
            // become during this test. The split the Alt test uses is taken
            // with the key there.
            split_shift_state(state);
            return;
        }
    }
}

class FieldEditor {
public:
    FieldEditor(KwScreen::State& state, std::uint8_t function_code, ScreenControl control, const CallCopy& call)
        : state_(state),
          console_(state.console),
          function_(function_code),
          control_(control),
          call_(call),
          length_(std::min<int>(call.length & 0xFF, static_cast<int>(line_size))),
          last_cell_(last_screen_cell(state.console)) {
        std::copy_n(call.text.begin(), line_size, line_.begin());
    }

    // Runs the call to its end; returns the ending key code.
    std::string run() {
        if (function_ == function::read_key) {
            hide_cursor();
        } else {
            const CutRun run =
                cut_run(call_.screen_position, call_.image_position, call_.length, last_cell_, image_size);
            write_run_cells(console_, run, call_.text, call_.attributes);
            place_cursor();
        }
        while (true) {
            const std::uint8_t byte = read_key();
            if (byte == 0) {  // an extended key that is not registered
                state_.reader.read_raw(console_);
                console_.beep();
                continue;
            }
            if (byte == 8) {
                --position_;
            } else if (byte == 13) {
                if (auto ending = registered_key(); !ending.empty()) return ending;
            } else if (!data_character(byte)) {
                console_.beep();
                continue;
            }
            if (position_ > length_) {
                if (function_ == function::read_key) return "00";
                position_ = 1;  // the field wraps around
            } else if (position_ < 1) {
                position_ = 1;
            }
            if (function_ != function::read_key) place_cursor();
        }
    }

    // The typed line, as it stands at the end of the call.
    LineBuffer& line() { return line_; }

private:
    std::uint8_t read_key() {
        if (!state_.reader.has_pending()) wait_for_key(state_, control_);
        return state_.reader.read(console_);
    }

    // Byte 13: Enter, or a registered key. Returns the ending key code, or
    // nothing for the keys the field keeps for itself.
    std::string registered_key() {
        std::uint8_t result = state_.reader.result();
        switch (result) {
            case 0:
                return "00";
            case key_index::insert:
                toggle_insert_mode(state_, control_);
                return {};
            case key_index::del:
                delete_at_position();
                return {};
            case key_index::left:
                --position_;
                return {};
            case key_index::right:
                ++position_;
                return {};
            case key_index::ctrl_end:
                erase_to_end();
                return {};
            default:
                break;
        }
        const bool alt = state_.last_split[4] == 1;
        if (result == key_index::up && alt) result = 27;
        if (result == key_index::down && alt) result = 28;
        return {static_cast<char>('0' + result / 10), static_cast<char>('0' + result % 10)};
    }

    // A data character; false when the function refuses it.
    bool data_character(std::uint8_t c) {
        switch (function_) {
            case function::numeric_input:
                if (c == ' ') {
                    erase_to_end();
                    return true;
                }
                if (!(c == ',' || c == '-' || c == '.' || c == '/' || (c >= '0' && c <= '9'))) return false;
                break;
            case function::text_input:
                if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
                if (c < 0x20 || c > 0x7D) return false;
                break;
            default:  // ReadKey and HiddenInput: kept, never shown, whatever the insert mode
                if (in_field(position_)) line_[index(position_)] = c;
                ++position_;
                return true;
        }
        if (control_.insert_mode() != 0) {
            insert_at_position(c);
        } else if (in_field(position_)) {
            line_[index(position_)] = c;
            if (cursor_on_screen()) console_.write_character_at_cursor(c);
        }
        ++position_;
        return true;
    }

    void insert_at_position(std::uint8_t c) {
        if (in_field(position_)) {
            for (int i = length_; i > position_; --i) line_[index(i)] = line_[index(i - 1)];
            line_[index(position_)] = c;
        }
        redraw_field();
    }

    void delete_at_position() {
        if (in_field(position_)) {
            for (int i = position_; i < length_; ++i) line_[index(i)] = line_[index(i + 1)];
            line_[index(length_)] = ' ';
        }
        redraw_field();
    }

    void erase_to_end() {
        for (int i = position_; i <= length_; ++i) line_[index(i)] = ' ';
        redraw_field();
    }

    // Length characters of the line from ImagePosition on, into the cells
    // from ScreenPosition on, characters only; cut at the line's end. The
    // two functions that never show typing keep it off the screen here too,
    // so a Del in a hidden field does not reveal what was typed.
    void redraw_field() {
        if (function_ == function::read_key || function_ == function::hidden_input) return;
        const CutRun run = cut_run(call_.screen_position, call_.image_position, call_.length, last_cell_, line_size);
        write_run_characters(console_, run, line_);
    }

    bool in_field(int p) const { return p >= 1 && p <= length_; }
    static std::size_t index(int p) { return static_cast<std::size_t>(p - 1); }

    // The cursor stands on the field's cell for P; past column 80 it goes on
    // onto the next row, as the field's cells do.
    long cursor_cell() const { return static_cast<long>(call_.screen_position) + position_ - 1; }
    bool cursor_on_screen() const { return cursor_cell() >= 1 && cursor_cell() <= last_cell_; }
    void place_cursor() {
        if (cursor_on_screen())
            console_.set_cursor(position_of_cell(cursor_cell()));
        else
            hide_cursor();
    }
    void hide_cursor() { console_.set_cursor({console_.screen_size().rows(), 0}); }

    KwScreen::State& state_;
    platform::Console& console_;
    const std::uint8_t function_;
    ScreenControl control_;
    const CallCopy& call_;
    const int length_;  // L: the low byte of Length, at most 80
    const long last_cell_;
    LineBuffer line_{};
    int position_ = 1;  // P
};

}  // namespace

void run_input(KwScreen::State& state, std::uint8_t function_code, ScreenControl control, CallCopy& call,
               ImageBytes text) {
    FieldEditor editor(state, function_code, control, call);
    const std::string ending = editor.run();
    if (function_code == function::numeric_input) convert_numeric(editor.line(), control.numeric_value());
    std::copy(editor.line().begin(), editor.line().end(), text.begin());
    std::fill(text.begin() + line_size, text.end(), ' ');
    control.set_key_code(ending);
}

}  // namespace txdesk::screen::detail
