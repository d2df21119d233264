#include "text_buffer.h"

#include <algorithm>
#include <cstring>

namespace txdesk::editor {

std::string_view Line::label_name() const {
    return {label.data(), static_cast<std::size_t>(std::find(label.begin(), label.end(), '\0') - label.begin())};
}

void Line::set_label(std::string_view name) {
    label.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), label.size()), label.begin());
}

Line data_line(std::string text, LineEnd end) {
    Line line;
    line.text = std::move(text);
    line.end = end;
    return line;
}

Line note_line(LineKind kind, std::string text) {
    Line line;
    line.text = std::move(text);
    line.kind = kind;
    return line;
}

namespace {

bool touches_data(std::span<const Line> lines) {
    return std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.is_data(); });
}

std::size_t count_notes(std::span<const Line> lines) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const Line& l) { return !l.is_data(); }));
}

// A line with `state`'s label, end, kind and exclusion, and `text`.
Line with_text(const Line& state, std::string text) {
    Line line;
    line.text = std::move(text);
    line.label = state.label;
    line.end = state.end;
    line.kind = state.kind;
    line.excluded = state.excluded;
    return line;
}

}  // namespace

TextBuffer::TextBuffer(std::vector<Line> lines) : lines_(std::move(lines)) { note_lines_ = count_notes(lines_); }

// The bytes that differ between `was` and `now`, found from both ends, so
// that a change of a few characters keeps a few characters.
TextBuffer::Patch TextBuffer::patch_of(const Line& state, std::string_view was, std::string_view now) {
    const std::size_t shorter = std::min(was.size(), now.size());
    std::size_t at = 0;
    // Eight bytes at a time: a CHANGE ALL compares every line it changes.
    while (at + 8 <= shorter && std::memcmp(was.data() + at, now.data() + at, 8) == 0) at += 8;
    while (at < shorter && was[at] == now[at]) ++at;
    std::size_t tail = 0;
    const auto tail_equal = [&](std::size_t n) {
        return std::memcmp(was.data() + was.size() - tail - n, now.data() + now.size() - tail - n, n) == 0;
    };
    while (tail + 8 <= shorter - at && tail_equal(8)) tail += 8;
    while (tail < shorter - at && tail_equal(1)) ++tail;
    return {with_text(state, std::string(was.substr(at, was.size() - at - tail))), at, now.size() - at - tail};
}

void TextBuffer::apply(std::size_t first, std::size_t count, std::vector<Line> lines, Edit* edit) {
    first = std::min(first, lines_.size());
    count = std::min(count, lines_.size() - first);
    const auto old_begin = lines_.begin() + static_cast<std::ptrdiff_t>(first);
    const std::span<const Line> old_lines(lines_.data() + first, count);
    if (touches_data(old_lines) || touches_data(lines)) data_changed_ = true;
    note_lines_ = note_lines_ - count_notes(old_lines) + count_notes(lines);
    if (listener_) listener_(first, count, lines.size());
    if (edit && count == lines.size()) {
        edit->patches.reserve(count);
        for (std::size_t k = 0; k < count; ++k)
            edit->patches.push_back(patch_of(old_lines[k], old_lines[k].text, lines[k].text));
    } else if (edit) {
        edit->removed.assign(std::make_move_iterator(old_begin), std::make_move_iterator(old_begin + count));
    }
    // Equal counts overwrite in place; otherwise one splice.
    const std::size_t common = std::min(count, lines.size());
    std::move(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(common), old_begin);
    if (count > common)
        lines_.erase(old_begin + static_cast<std::ptrdiff_t>(common), old_begin + static_cast<std::ptrdiff_t>(count));
    else if (lines.size() > common)
        lines_.insert(old_begin + static_cast<std::ptrdiff_t>(common),
                      std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(common)),
                      std::make_move_iterator(lines.end()));
}

void TextBuffer::apply_patches(Edit& edit, Edit& inverse) {
    const std::size_t first = edit.first, count = edit.patches.size();
    const std::span<Line> changed(lines_.data() + first, count);
    bool data = touches_data(changed);
    const std::size_t notes_before = count_notes(changed);
    if (listener_) listener_(first, count, count);
    inverse.patches.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        Line& line = changed[k];
        Patch& patch = edit.patches[k];
        inverse.patches.push_back(
            {with_text(line, line.text.substr(patch.at, patch.length)), patch.at, patch.old.text.size()});
        line.text.replace(patch.at, patch.length, patch.old.text);
        line = with_text(patch.old, std::move(line.text));
    }
    if (data || touches_data(changed)) data_changed_ = true;
    note_lines_ = note_lines_ - notes_before + count_notes(changed);
}

void TextBuffer::replace(std::size_t first, std::size_t count, std::vector<Line> lines) {
    first = std::min(first, lines_.size());
    count = std::min(count, lines_.size() - first);
    if (count == 0 && lines.empty()) return;
    redo_.clear();
    const std::size_t inserted = lines.size();
    // Typing on one line changes it key by key: one patch from the line as it
    // was before the first key undoes them all.
    if (count == 1 && inserted == 1 && !open_.empty()) {
        Edit& last = open_.back();
        if (last.first == first && last.patches.size() == 1) {
            Patch& patch = last.patches.front();
            std::string original = lines_[first].text;
            original.replace(patch.at, patch.length, patch.old.text);
            patch = patch_of(patch.old, original, lines.front().text);
            apply(first, count, std::move(lines), nullptr);
            return;
        }
    }
    Edit edit{first, {}, inserted, {}};
    apply(first, count, std::move(lines), &edit);
    open_.push_back(std::move(edit));
}

void TextBuffer::set_text(std::size_t i, std::string text) { replace(i, 1, {with_text(lines_[i], std::move(text))}); }

void TextBuffer::set_text(std::size_t i, std::string text, LineKind kind) {
    Line line = with_text(lines_[i], std::move(text));
    line.kind = kind;
    replace(i, 1, {std::move(line)});
}

void TextBuffer::change_line(std::size_t i, std::string_view text) {
    Line& line = lines_[i];
    redo_.clear();
    if (line.is_data()) data_changed_ = true;
    if (listener_) listener_(i, 1, 1);
    Edit* last = open_.empty() || open_.back().patches.empty() ? nullptr : &open_.back();
    if (last && last->first + last->patches.size() == i + 1) {
        // Changed before in this step: one patch from the line as it was.
        Patch& patch = last->patches.back();
        std::string original = line.text;
        original.replace(patch.at, patch.length, patch.old.text);
        patch = patch_of(patch.old, original, text);
    } else if (last && last->first + last->patches.size() == i) {
        last->patches.push_back(patch_of(line, line.text, text));
        last->inserted = last->patches.size();
    } else {
        open_.push_back(Edit{i, {}, 1, {patch_of(line, line.text, text)}});
    }
    line.text.assign(text);
}

std::size_t TextBuffer::bytes_of(const Step& step) {
    std::size_t bytes = 0;
    for (const Edit& edit : step) {
        bytes += sizeof(Edit);
        for (const Line& line : edit.removed) bytes += sizeof(Line) + line.text.size();
        for (const Patch& patch : edit.patches) bytes += sizeof(Patch) + patch.old.text.size();
    }
    return bytes;
}

void TextBuffer::end_step() {
    if (open_.empty()) return;
    undo_bytes_ += bytes_of(open_);
    undo_.push_back(std::move(open_));
    open_.clear();
    // The newest step stays, however large.
    std::size_t dropped = 0;
    while (undo_bytes_ > undo_limit_ && undo_.size() - dropped > 1) undo_bytes_ -= bytes_of(undo_[dropped++]);
    if (dropped) undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(dropped));
}

bool TextBuffer::replay(std::vector<Step>& from, std::vector<Step>& to, std::size_t* changed_at) {
    end_step();
    if (from.empty()) return false;
    Step step = std::move(from.back());
    from.pop_back();
    Step inverse;
    std::size_t lowest = lines_.size();
    for (auto edit = step.rbegin(); edit != step.rend(); ++edit) {
        Edit back{edit->first, {}, edit->removed.size(), {}};
        lowest = std::min(lowest, edit->first);
        if (edit->patches.empty()) {
            apply(edit->first, edit->inserted, std::move(edit->removed), &back);
        } else {
            back.inserted = edit->patches.size();
            apply_patches(*edit, back);
        }
        inverse.push_back(std::move(back));
    }
    to.push_back(std::move(inverse));
    if (changed_at) *changed_at = lowest;
    return true;
}

bool TextBuffer::undo(std::size_t* changed_at) {
    end_step();
    if (!undo_.empty()) undo_bytes_ -= bytes_of(undo_.back());
    auto redo = std::move(redo_);
    const bool done = replay(undo_, redo, changed_at);
    redo_ = std::move(redo);
    return done;
}

bool TextBuffer::redo(std::size_t* changed_at) {
    end_step();
    auto redo = std::move(redo_);
    const bool done = replay(redo, undo_, changed_at);
    redo_ = std::move(redo);
    if (done) undo_bytes_ += bytes_of(undo_.back());
    return done;
}

}  // namespace txdesk::editor
