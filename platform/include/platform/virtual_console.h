// An in-memory console for tests: a screen of any size, a scripted keyboard,
// and a record of beeps, cursor moves and shapes. When the script runs out
// the console throws ScriptExhausted, so a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/internal/cell_grid.h"

namespace txdesk::platform {

struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the virtual console's key script ran out") {}
};

// PC key byte sequences, for writing scripts.
namespace pc_key {
using Bytes = std::vector<std::uint8_t>;
inline Bytes extended(std::uint8_t scan) { return {0, scan}; }
inline Bytes function(int n) {  // F1..F10, F11, F12
    return n <= 10 ? extended(static_cast<std::uint8_t>(58 + n)) : extended(static_cast<std::uint8_t>(133 + n - 11));
}
inline const Bytes enter{13}, escape{27}, tab{9}, backspace{8};
inline const Bytes up{0, 72}, down{0, 80}, left{0, 75}, right{0, 77};
inline const Bytes home{0, 71}, end{0, 79}, page_up{0, 73}, page_down{0, 81};
inline const Bytes insert{0, 82}, del{0, 83}, ctrl_home{0, 119}, ctrl_end{0, 117}, back_tab{0, 15};
}  // namespace pc_key

class VirtualConsole final : public GridConsole {
public:
    explicit VirtualConsole(ScreenSize size = {24, 79});

    // --- The script -------------------------------------------------------
    // A key: its bytes, with the modifier bits held while it waits and is
    // read (shift::alt for an Alt key); the lock bits come from the lock state.
    // As on a terminal, where the modifiers come with the key's bytes, a key
    // arrives when the program waits for it: its modifiers are in the shift
    // state from the test that finds it waiting until its last byte is read.
    void push_key(std::vector<std::uint8_t> bytes, std::uint8_t modifiers = 0);
    // Typed characters, one key each.
    void push_text(std::string_view text);
    // The lock keys change without a key to read (Caps Lock pressed while a
    // program waits). The next test for a waiting key takes it in and says
    // no key is waiting, so a polling loop sees the new state on its next pass.
    void push_shift(std::uint8_t lock_state);
    // Runs a check when the script reaches this point, that is when the
    // program next asks whether a key is waiting.
    void push_check(std::function<void(VirtualConsole&)> check);
    bool script_empty() const { return script_.empty(); }

    // --- What tests look at -----------------------------------------------
    Cell cell(int row, int column) const;
    // Characters of one row as code page 437 bytes.
    std::string row_text(int row) const;
    // The whole screen as UTF-8 glyph rows and as hex attribute rows.
    std::string screen_utf8() const;
    std::string attributes_hex() const;
    // The whole screen as rows of '_' for an underlined cell and '.' for any other.
    std::string underlines() const;
    int beeps() const { return beeps_; }
    CursorShape cursor_shape() const { return grid_.cursor_shape(); }
    const std::vector<CursorShape>& shape_history() const { return shape_history_; }
    bool cursor_visible() const;
    int flushes() const { return flushes_; }
    int suspends() const { return suspends_; }
    // Locks currently in force (bits of the shift-state byte, without Alt).
    std::uint8_t lock_state() const { return locks_; }
    void set_lock_state(std::uint8_t locks) { locks_ = locks; }
    void resize(ScreenSize size);

    // --- Console ----------------------------------------------------------
    void set_cursor_shape(CursorShape shape) override;
    std::uint8_t read_key_byte() override;
    bool key_waiting() override;
    std::uint8_t shift_state() override;
    void beep() override { ++beeps_; }
    void flush() override { ++flushes_; }
    void suspend() override { ++suspends_; }
    void resume() override {}

private:
    struct Step {
        enum class Kind { Key, Shift, Check } kind;
        std::vector<std::uint8_t> bytes;
        std::uint8_t shift = 0;
        std::function<void(VirtualConsole&)> check;
    };

    void run_pending_steps();

    std::vector<CursorShape> shape_history_;
    std::deque<Step> script_;
    std::size_t key_offset_ = 0;  // bytes of the head key already read
    bool head_arrived_ = false;   // the head key has been found waiting or partly read
    std::uint8_t locks_ = 0;
    int beeps_ = 0;
    int flushes_ = 0;
    int suspends_ = 0;
};

}  // namespace txdesk::platform
