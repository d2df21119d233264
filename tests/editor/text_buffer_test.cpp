// The buffer against a plain model over thousands of random edits, undos and
// redos; the listener's stream of changes replayed through the journal file
// gives the same lines.
#include "text_buffer.h"

#include <gtest/gtest.h>

#include <random>

#include "journal.h"
#include "temp_directory.h"

namespace txdesk::editor {
namespace {

// A line as the model keeps it: an inserted line's text is marked, so that
// its kind is compared with its text.
std::string model_text(const Line& line) { return (line.kind == LineKind::Inserted ? "+" : "") + line.text; }
// The model's line `was` with a new text and the same kind.
std::string same_kind(const std::string& was, const std::string& text) {
    return (!was.empty() && was[0] == '+' ? "+" : "") + text;
}

std::vector<std::string> texts_of(const TextBuffer& buffer) {
    std::vector<std::string> texts;
    for (const Line& line : buffer.lines()) texts.push_back(model_text(line));
    return texts;
}

// Undo steps as whole snapshots: simple enough to be plainly right.
struct Model {
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> undo, redo;
    bool open = false;

    void change(std::size_t first, std::size_t count, const std::vector<std::string>& with) {
        if (!open) undo.push_back(lines);
        open = true;
        redo.clear();
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(first + count));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), with.begin(), with.end());
    }
    bool step(std::vector<std::vector<std::string>>& from, std::vector<std::vector<std::string>>& to) {
        open = false;
        if (from.empty()) return false;
        to.push_back(lines);
        lines = from.back();
        from.pop_back();
        return true;
    }
};

TEST(TextBuffer, RandomEditsUndoAndRedoMatchTheModel) {
    std::mt19937 random(20261223);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::string alphabet = "ab \t\r\0\xff";
    const auto random_text = [&] {
        std::string text(pick(6), ' ');
        for (char& c : text) c = alphabet[pick(alphabet.size())];
        return text;
    };

    std::vector<Line> start;
    for (int i = 0; i < 20; ++i) start.push_back(data_line(random_text()));
    TextBuffer buffer(start);
    Model model;
    for (const Line& line : start) model.lines.push_back(line.text);

    testing::TempDirectory directory("txdesk-journal");
    const auto journal_path = directory.path() / "journal";
    Journal journal(journal_path, 1, 2);
    buffer.set_listener([&](std::size_t first, std::size_t count, std::size_t inserted) {
        journal.record(first, count, inserted, buffer.lines());
    });

    for (int round = 0; round < 20000; ++round) {
        const std::size_t size = model.lines.size();
        switch (pick(11)) {
            case 0:
            case 1:
            case 2: {  // replace a range, never a change of nothing
                const std::size_t first = pick(size + 1);
                std::size_t count = pick(std::min<std::size_t>(size - first, 4) + 1);
                std::vector<std::string> with(pick(4));
                if (count == 0 && with.empty()) with.resize(1);
                std::vector<Line> lines;
                for (auto& text : with) {
                    lines.push_back(data_line(random_text()));
                    if (pick(4) == 0) lines.back().kind = LineKind::Inserted;
                    text = model_text(lines.back());
                }
                buffer.replace(first, count, lines);
                model.change(first, count, with);
                break;
            }
            case 3:
            case 4:  // typing on one line, key by key: an inserted line becomes data
                if (size) {
                    const std::size_t i = pick(size);
                    for (int k = 0; k < 3; ++k) {
                        const std::string text = random_text();
                        if (pick(2)) {
                            buffer.set_text(i, text, LineKind::Data);
                            model.change(i, 1, {text});
                        } else {
                            buffer.set_text(i, text);
                            model.change(i, 1, {same_kind(model.lines[i], text)});
                        }
                    }
                }
                break;
            case 5:
            case 6:
                buffer.end_step();
                model.open = false;
                break;
            case 7:
            case 8:
                ASSERT_EQ(buffer.undo(), model.step(model.undo, model.redo)) << "round " << round;
                break;
            case 9:
                ASSERT_EQ(buffer.redo(), model.step(model.redo, model.undo)) << "round " << round;
                break;
            case 10: {  // a character typed, changed or deleted in a few neighbouring lines
                const std::size_t first = pick(size + 1);
                const std::size_t count = pick(std::min<std::size_t>(size - first, 3) + 1);
                std::vector<std::string> with(model.lines.begin() + static_cast<std::ptrdiff_t>(first),
                                              model.lines.begin() + static_cast<std::ptrdiff_t>(first + count));
                std::vector<Line> lines;
                for (std::size_t k = 0; k < count; ++k) {
                    std::string text = buffer[first + k].text;
                    const std::size_t at = pick(text.size() + 1);
                    const char c = alphabet[pick(alphabet.size())];
                    if (at == text.size() || pick(3) == 0)
                        text.insert(at, 1, c);
                    else if (pick(2))
                        text[at] = c;
                    else
                        text.erase(at, 1);
                    Line line = buffer[first + k];
                    line.text = text;
                    lines.push_back(std::move(line));
                }
                if (count && pick(2)) {
                    buffer.replace(first, count, lines);
                } else {  // line by line in place, the first line twice
                    for (std::size_t k = 0; k < count; ++k) buffer.change_line(first + k, lines[k].text);
                    if (count) buffer.change_line(first, lines[0].text += 'a');
                }
                for (std::size_t k = 0; k < count; ++k) with[k] = same_kind(with[k], lines[k].text);
                if (count) model.change(first, count, with);
                break;
            }
        }
        ASSERT_EQ(texts_of(buffer), model.lines) << "round " << round;
        if (pick(3) == 0) journal.flush(buffer.lines());  // several interactions' changes in one record
    }
    journal.flush(buffer.lines());

    const auto records = read_journal(journal_path, 1, 2);
    ASSERT_TRUE(records);
    TextBuffer replayed(start);
    for (const JournalRecord& r : *records) replayed.replace(r.first, r.count, r.lines);
    EXPECT_EQ(texts_of(replayed), model.lines);
    EXPECT_FALSE(read_journal(journal_path, 1, 3)) << "a journal of other contents is not replayed";
}

TEST(TextBuffer, TheOldestUndoStepsGoPastTheLimitAndTheNewestStays) {
    TextBuffer buffer({data_line(std::string(1000, 'a'))});
    buffer.set_undo_limit(4000);  // three steps of a 1000-byte line and their records, not four
    for (char c : std::string("bcdefg")) {
        buffer.set_text(0, std::string(1000, c));
        buffer.end_step();
    }
    EXPECT_EQ(buffer.undo_steps(), 3u);
    for (char c : std::string("fed")) {
        ASSERT_TRUE(buffer.undo());
        EXPECT_EQ(buffer[0].text[0], c);
    }
    EXPECT_FALSE(buffer.undo());
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(buffer[0].text[0], 'e');

    buffer.set_undo_limit(10);
    buffer.set_text(0, std::string(5000, 'z'));
    buffer.end_step();
    EXPECT_EQ(buffer.undo_steps(), 1u) << "one step larger than the limit is still kept";
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer[0].text[0], 'e');
}

TEST(TextBuffer, UndoKeepsOnlyTheBytesAChangeOfEqualLineCountsReplaced) {
    // A hundred long lines changed in one character, twice: whole copies of
    // the old lines would not fit the limit twice over, their differences do.
    std::vector<Line> lines;
    for (int i = 0; i < 100; ++i) lines.push_back(data_line(std::string(1000, 'a'), LineEnd::CrLf));
    TextBuffer buffer(lines);
    buffer.set_undo_limit(100 * 1000);
    for (char c : std::string("bc")) {
        std::vector<Line> changed(buffer.lines());
        for (Line& line : changed) line.text[500] = c;
        changed[7].text += "tail";
        buffer.replace(0, changed.size(), std::move(changed));
        buffer.end_step();
    }
    EXPECT_EQ(buffer.undo_steps(), 2u);
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer[0].text[500], 'b');
    EXPECT_EQ(buffer[7].text, std::string(500, 'a') + 'b' + std::string(499, 'a') + "tail");
    ASSERT_TRUE(buffer.undo());
    for (const Line& line : buffer.lines()) {
        EXPECT_EQ(line.text, std::string(1000, 'a'));
        EXPECT_EQ(line.end, LineEnd::CrLf);
    }
    ASSERT_TRUE(buffer.redo());
    ASSERT_TRUE(buffer.redo());
    EXPECT_EQ(buffer[7].text, std::string(500, 'a') + 'c' + std::string(499, 'a') + "tailtail");
}

TEST(TextBuffer, NoteLinesAreCountedAndDoNotMarkTheDataChanged) {
    TextBuffer buffer({data_line("a"), data_line("b")});
    buffer.insert(1, {note_line(LineKind::Cols, {})});
    EXPECT_EQ(buffer.note_lines(), 1u);
    EXPECT_FALSE(buffer.data_changed());
    buffer.set_text(0, "c");
    EXPECT_TRUE(buffer.data_changed());
    buffer.erase(1, 1);
    EXPECT_EQ(buffer.note_lines(), 0u);
    std::size_t at = 99;
    ASSERT_TRUE(buffer.undo(&at));
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(buffer.size(), 2u) << "one step: the note, the change and the erase undo together";
    EXPECT_EQ(buffer[0].text, "a");
}

}  // namespace
}  // namespace txdesk::editor
