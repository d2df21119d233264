// The lines of an edit session, kept byte for byte, with many levels of undo
// and redo. Every change of the text goes through one primitive, replace, so
// that the undo log, the recovery journal and the screen's pending line
// commands all see the same stream of changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txdesk::editor {

// How a line ended in the file. Only the file's last line can lack an end.
enum class LineEnd : std::uint8_t { None, Lf, CrLf };

// Data lines are the file; the others are notes the editor shows among them
// and never saves. An inserted line is a line that I made and nothing has
// been typed on yet: it shows and takes typing like data, which makes it a
// data line; untyped, it goes at the next interaction and is never saved.
// (The values are stored in the recovery journal: new kinds go last.)
enum class LineKind : std::uint8_t { Data, Cols, Bounds, Tabs, Mask, Message, Error, Profile, Inserted };

struct Line {
    std::string text;
    std::array<char, 8> label{};  // without its dot, NUL-padded; empty when none
    LineEnd end = LineEnd::Lf;
    LineKind kind = LineKind::Data;
    bool excluded = false;

    bool is_data() const { return kind == LineKind::Data; }
    // Drawn with a line's colours, and typed on, as data is.
    bool shows_as_data() const { return kind == LineKind::Data || kind == LineKind::Inserted; }
    std::string_view label_name() const;
    void set_label(std::string_view name);
};

Line data_line(std::string text, LineEnd end = LineEnd::Lf);
Line note_line(LineKind kind, std::string text);

class TextBuffer {
public:
    // Told of every change just before it is made: lines [first, first +
    // count) are about to be replaced by `inserted` lines.
    using Listener = std::function<void(std::size_t first, std::size_t count, std::size_t inserted)>;

    TextBuffer() = default;
    explicit TextBuffer(std::vector<Line> lines);

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const Line& operator[](std::size_t i) const { return lines_[i]; }
    const std::vector<Line>& lines() const { return lines_; }
    // A line's display state (excluded, label), which is not undone.
    Line& state(std::size_t i) { return lines_[i]; }

    void replace(std::size_t first, std::size_t count, std::vector<Line> lines);
    void set_text(std::size_t i, std::string text);
    // The same, the line becoming of `kind` (an inserted line typed on becomes data).
    void set_text(std::size_t i, std::string text, LineKind kind);
    // Line i's text becomes `text` in place; an undo step keeps only the
    // bytes that differ, and neighbouring lines changed so share one record.
    void change_line(std::size_t i, std::string_view text);
    void insert(std::size_t at, std::vector<Line> lines) { replace(at, 0, std::move(lines)); }
    void erase(std::size_t first, std::size_t count) { replace(first, count, {}); }

    // Closes the current undo step: the changes since the last call undo together.
    void end_step();
    // Undo and redo one step; false when there is none. `changed_at` is the
    // first line the step touched.
    bool undo(std::size_t* changed_at = nullptr);
    bool redo(std::size_t* changed_at = nullptr);
    std::size_t undo_steps() const { return undo_.size() + (open_.empty() ? 0 : 1); }
    // The oldest undo steps are dropped while the lines kept for undo take
    // more than this many bytes (a line counts its text and its record).
    void set_undo_limit(std::size_t bytes) { undo_limit_ = bytes; }

    // True once a change has touched a data line since the last mark_saved.
    bool data_changed() const { return data_changed_; }
    void mark_saved() { data_changed_ = false; }
    // Counts data lines; the number of note lines is kept so that this is
    // cheap when there are none.
    std::size_t note_lines() const { return note_lines_; }

    void set_listener(Listener listener) { listener_ = std::move(listener); }

private:
    // What one changed line held before: its state, and as text the bytes
    // that stood at `at` where `length` bytes stand now. A change that keeps
    // the number of lines (a CHANGE ALL, a shift, typing) keeps only these.
    struct Patch {
        Line old;
        std::size_t at = 0;
        std::size_t length = 0;
    };
    // Lines [first, first + inserted) replaced `removed`, or, when `patches`
    // is not empty, lines [first, first + patches.size()) were patched.
    struct Edit {
        std::size_t first;
        std::vector<Line> removed;
        std::size_t inserted;
        std::vector<Patch> patches;
    };
    using Step = std::vector<Edit>;
    static std::size_t bytes_of(const Step& step);

    void apply(std::size_t first, std::size_t count, std::vector<Line> lines, Edit* edit);
    void apply_patches(Edit& edit, Edit& inverse);
    static Patch patch_of(const Line& state, std::string_view was, std::string_view now);
    bool replay(std::vector<Step>& from, std::vector<Step>& to, std::size_t* changed_at);

    std::vector<Line> lines_;
    std::vector<Step> undo_, redo_;
    Step open_;
    std::size_t undo_bytes_ = 0;  // of the closed steps in undo_
    std::size_t undo_limit_ = static_cast<std::size_t>(-1);
    bool data_changed_ = false;
    std::size_t note_lines_ = 0;
    Listener listener_;
};

}  // namespace txdesk::editor
