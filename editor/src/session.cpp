// The session's life and its keys: typing into the command line, the prefix
// areas and the text; moving; and the interaction that Enter and the
// function keys start.
#include "session.h"

#include <algorithm>
#include <cctype>

namespace txdesk::editor {

using platform::Position;

namespace {

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

bool is_hex_digit(std::uint8_t c) { return std::isxdigit(c) != 0; }

// The first word of a command, in capitals.
std::string command_name(const std::string& command) {
    std::string name = command.substr(0, command.find(' '));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

}  // namespace

Session::Session(platform::Console& console, LoadedFile file, const EditRequest& request)
    : console_(console),
      rows_(console.screen_size().rows()),
      columns_(console.screen_size().columns()),
      file_(std::move(file)),
      browse_(request.browse || file_.read_only),
      insert_mode_(request.insert_mode),
      display_name_(request.file.string()) {
    profile_ = profile_for(file_.path.filename().string(), file_.lines);
    buffer_ = TextBuffer(std::move(file_.lines));
    // Many levels of UNDO, within a few times the file's size.
    buffer_.set_undo_limit(std::max<std::size_t>(std::size_t{256} << 20, 4 * file_.stamp.size));
    file_.lines.clear();
    saved_lines_ = data_lines();
    if (profile_.recovery && !browse_) start_journal();
    buffer_.set_listener([this](std::size_t first, std::size_t count, std::size_t inserted) {
        if (journal_) journal_->record(first, count, inserted, buffer_.lines());
        note_change(first, count, inserted);
    });
    pending_diagnostics_.assign(request.diagnostics.rbegin(), request.diagnostics.rend());
    std::stable_sort(pending_diagnostics_.begin(), pending_diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line > b.line; });
}

void Session::note_change(std::size_t first, std::size_t count, std::size_t inserted) {
    changed_ = true;
    // Line commands still pending follow their lines.
    std::map<Slot, std::string> moved;
    const Slot end = static_cast<Slot>(first + count);
    const Slot delta = static_cast<Slot>(inserted) - static_cast<Slot>(count);
    for (auto& [slot, text] : prefix_) {
        if (slot < static_cast<Slot>(first))
            moved[slot] = text;
        else if (slot >= end)
            moved[slot + delta] = text;
        else if (count == inserted)
            moved[slot] = text;
    }
    prefix_ = std::move(moved);
    if (top_ >= end)
        top_ = std::max<Slot>(-1, top_ + delta);
    else if (top_ > static_cast<Slot>(first) && count != inserted)
        top_ = static_cast<Slot>(first);
    top_ = std::min<Slot>(top_, static_cast<Slot>(buffer_.size() + inserted - count));
}

std::size_t Session::data_lines() const {
    if (buffer_.note_lines() == 0) return buffer_.size();
    return static_cast<std::size_t>(
        std::count_if(buffer_.lines().begin(), buffer_.lines().end(), [](const Line& l) { return l.is_data(); }));
}

LineEnd Session::new_line_end() const { return file_.default_end == LineEnd::None ? LineEnd::Lf : file_.default_end; }

void Session::start_journal() {
    // The journal replays onto the file as it is on disk: what the session
    // shows beyond that (changes not saved, note lines) is its first record.
    journal_ = std::make_unique<Journal>(journal_path_for(file_.path), file_.stamp.size, file_.content_hash);
    if (buffer_.data_changed() || buffer_.note_lines() > 0) journal_->record(0, saved_lines_, buffer_.size(), {});
}

void Session::set_message(std::string brief, std::string detail, bool alarm) {
    message_ = {std::move(brief), std::move(detail), alarm};
    if (alarm) console_.beep();
}

// The question stands on the row below the command line, whole, and the
// title row keeps the file's name with "Y or N" at its right.
bool Session::ask(const std::string& question) {
    const Message kept = message_;
    const bool detail_shown = show_detail_;
    message_ = {"Y or N", question, true};
    show_detail_ = true;
    const Position cursor = cursor_;
    cursor_ = {1, 13};
    draw();
    console_.beep();
    std::uint8_t key = console_.read_key_byte();
    if (key == 0) console_.read_key_byte();
    message_ = kept;
    show_detail_ = detail_shown;
    cursor_ = cursor;
    return key == 'y' || key == 'Y';
}

void Session::offer_recovery() {
    if (!journal_) return;
    const auto path = journal_path_for(file_.path);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    const auto records = read_journal(path, file_.stamp.size, file_.content_hash);
    if (!records) {
        // Changes of another version of the file: kept, and not overwritten.
        journal_.reset();
        profile_.recovery = false;
        return error("RECOVERY OFF", "Recovery data of another version is kept in " + path.string());
    }
    // A journal of note lines only (==ERR> lines shown, say) holds nothing to recover.
    TextBuffer replayed(buffer_.lines());
    for (const JournalRecord& record : *records)
        if (record.first <= replayed.size()) replayed.replace(record.first, record.count, record.lines);
    if (join_lines(replayed.lines(), file_.default_end) == join_lines(buffer_.lines(), file_.default_end)) {
        journal_->discard();
        return;
    }
    if (!ask("Unsaved changes of an earlier edit found. Recover them? (Y/N)")) {
        journal_->discard();
        return;
    }
    for (const JournalRecord& record : *records) {
        if (record.first > buffer_.size()) break;
        buffer_.replace(record.first, record.count, record.lines);
    }
    buffer_.insert(0,
                   {note_line(LineKind::Message, "Changes of an earlier edit were recovered from " +
                                                     journal_path_for(file_.path).filename().string() + "."),
                    note_line(LineKind::Message, "SAVE or END keeps them, CANCEL drops them, UNDO takes them back.")});
    buffer_.end_step();
    set_message("CHANGES RECOVERED", std::to_string(records->size()) + " changes recovered; UNDO takes them back");
}

EditResult Session::run() {
    if (rows_ < 6 || columns_ < 40) return {EditEnd::Failed, "The screen is too small for the editor", insert_mode_};
    offer_recovery();
    std::vector<Line> notes;
    for (std::string& text : opening_notes(profile_)) notes.push_back(note_line(LineKind::Message, std::move(text)));
    // A new or empty file shows no line to type on: the message says how to get one.
    if (std::none_of(buffer_.lines().begin(), buffer_.lines().end(), [](const Line& line) { return line.is_data(); }))
        message_ = {"I inserts lines", "The file is empty: I (or I5) in a prefix area and Enter insert lines.", false};
    buffer_.insert(0, std::move(notes));
    std::optional<std::size_t> first_error;
    for (const Diagnostic& d : pending_diagnostics_) {
        if (d.line == 0) continue;
        // Insert after the d.line'th data line (the list runs from the last line up).
        std::size_t data = 0, at = buffer_.size();
        for (std::size_t i = 0; i < buffer_.size(); ++i)
            if (buffer_[i].is_data() && ++data == d.line) {
                at = i + 1;
                break;
            }
        buffer_.insert(at, {note_line(LineKind::Error, d.text)});
        first_error = at - 1;
    }
    buffer_.end_step();
    if (first_error) top_ = static_cast<Slot>(*first_error);
    std::size_t looked = 0;
    for (std::size_t i = 0; i < buffer_.size() && looked < 65536 && message_.brief.empty(); ++i) {
        looked += buffer_[i].text.size() + 1;
        if (buffer_[i].text.find('\0') != std::string::npos)
            set_message("BINARY DATA", "The file holds NUL bytes: every byte is kept as it is, shown as its glyph");
    }
    const auto shapes = console_.cursor_shapes();
    while (!ended_) {
        console_.set_cursor_shape(insert_mode_ ? shapes.block : shapes.normal);
        draw();
        if (journal_) {
            // A long session's journal starts again from what it shows now,
            // so that it stays a few times the file's size.
            if (journal_->written() > std::max<std::uint64_t>(std::uint64_t{64} << 20, 4 * file_.stamp.size))
                start_journal();
            journal_->flush(buffer_.lines());
        }
        const std::uint8_t first = console_.read_key_byte();
        const std::uint8_t second = first == 0 ? console_.read_key_byte() : 0;
        handle_key(first, second);
    }
    console_.set_cursor_shape(shapes.normal);
    return {*ended_, end_message_, insert_mode_};
}

void Session::handle_key(std::uint8_t first, std::uint8_t second) {
    const bool detail_key = first == 0 && second == 59;
    if (!detail_key) show_detail_ = false;
    if (first != 0) {
        switch (first) {
            case 13:
                return interact("");
            case 8:
                return erase_character(true);
            case 9:
                return tab(true);
            case 27:
                return;
            default:
                if (first < 32) return console_.beep();
                return type_character(first);
        }
    }
    switch (second) {
        case 59:
            show_detail_ = true;
            if (message_.detail.empty())
                message_.detail = "F3=End F5=Rfind F6=Rchange F7=Up F8=Down F10=Left F11=Right F12=Retrieve";
            return;
        case 61:
            return interact("END");
        case 63:
            return interact("RFIND");
        case 64:
            return interact("RCHANGE");
        case 65:
        case 73:
            return interact("UP");
        case 66:
        case 81:
            return interact("DOWN");
        case 68:
            return interact("LEFT");
        case 133:
            return interact("RIGHT");
        case 134:
            if (history_.empty()) return console_.beep();
            retrieved_ = retrieved_ % history_.size();
            command_ = history_[history_.size() - 1 - retrieved_++];
            cursor_ = {1, 13 + static_cast<int>(
                                   std::min<std::size_t>(command_.size(), static_cast<std::size_t>(columns_ - 31)))};
            return;
        case 72:
            return move_cursor(-1, 0);
        case 80:
            return move_cursor(1, 0);
        case 75:
            return move_cursor(0, -1);
        case 77:
            return move_cursor(0, 1);
        case 71:
            cursor_ = {1, 13};
            return;
        case 119:
            cursor_ = {2, 7};
            return;
        case 79: {
            const Field field = field_at(cursor_, layout());
            std::string_view text;
            int start = 0;
            if (field.kind == FieldKind::Command)
                text = command_, start = 13;
            else if (field.kind == FieldKind::Text &&
                     buffer_[static_cast<std::size_t>(field.data.slot)].shows_as_data()) {
                const std::string& t = buffer_[static_cast<std::size_t>(field.data.slot)].text;
                const auto last = t.find_last_not_of(' ');
                const std::size_t end = last == std::string::npos ? 0 : last + 1;
                cursor_.column = std::clamp(7 + static_cast<int>(end) - static_cast<int>(left_), 7, columns_ - 2);
                return;
            } else {
                return;
            }
            cursor_.column =
                start + static_cast<int>(trimmed(std::string(text)).empty() ? 0 : text.find_last_not_of(' ') + 1);
            return;
        }
        case 82:
            insert_mode_ = !insert_mode_;
            return;
        case 83:
            return erase_character(false);
        case 15:
            return tab(false);
        case 117:
            return erase_to_end();
        default:
            return console_.beep();
    }
}

namespace {

// Puts a character into a field's text at `at`, padding with blanks, in
// insert or overtype mode, keeping the field to `width`.
void put_into(std::string& text, std::size_t at, std::uint8_t c, bool insert, std::size_t width) {
    if (text.size() < at) text.resize(at, ' ');
    if (insert)
        text.insert(at, 1, static_cast<char>(c));
    else if (at < text.size())
        text[at] = static_cast<char>(c);
    else
        text += static_cast<char>(c);
    if (text.size() > width) text.resize(width);
}

}  // namespace

void Session::type_character(std::uint8_t c) {
    const std::vector<Row> rows = layout();
    const Field field = field_at(cursor_, rows);
    switch (field.kind) {
        case FieldKind::Command:
            put_into(command_, field.offset, c, insert_mode_, static_cast<std::size_t>(columns_ - 30));
            break;
        case FieldKind::Scroll:
            put_into(scroll_, field.offset, c, insert_mode_, 4);
            break;
        case FieldKind::Prefix: {
            auto [entry, fresh] = prefix_.try_emplace(field.data.slot, std::string(6, ' '));
            put_into(entry->second, field.offset, c, insert_mode_, 6);
            if (field.offset == 5) {
                cursor_.column = 7;
                return;
            }
            break;
        }
        case FieldKind::Text: {
            const auto i = static_cast<std::size_t>(field.data.slot);
            const Line& line = buffer_[i];
            if (browse_) return error("BROWSE", "The file is opened for browsing; it cannot be changed");
            if (!(line.shows_as_data() || line.kind == LineKind::Bounds || line.kind == LineKind::Tabs ||
                  line.kind == LineKind::Mask))
                return console_.beep();
            if (profile_.caps && line.shows_as_data() && c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 32);
            std::string text = line.text;
            const std::size_t limit = profile_.right_bound;
            if (insert_mode_ && limit && text.size() > limit && field.offset < limit) {
                // Inside the bounds of a longer line an insert takes a blank at the right bound.
                if (text[limit - 1] != ' ') return error("NO ROOM", "Insert needs a blank at the right bound");
                text.erase(limit - 1, 1);
                text.insert(field.offset, 1, static_cast<char>(c));
            } else {
                put_into(text, field.offset, c, insert_mode_, std::string::npos);
            }
            type_text(i, std::move(text));
            typed_lines_.push_back(i);
            break;
        }
        case FieldKind::HexHigh:
        case FieldKind::HexLow: {
            if (browse_) return error("BROWSE", "The file is opened for browsing; it cannot be changed");
            if (!is_hex_digit(c)) return console_.beep();
            const auto i = static_cast<std::size_t>(field.data.slot);
            std::string text = buffer_[i].text;
            if (text.size() <= field.offset) text.resize(field.offset + 1, ' ');
            const int digit = std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10;
            auto byte = static_cast<unsigned char>(text[field.offset]);
            byte = field.kind == FieldKind::HexHigh ? static_cast<unsigned char>((byte & 0x0F) | digit << 4)
                                                    : static_cast<unsigned char>((byte & 0xF0) | digit);
            text[field.offset] = static_cast<char>(byte);
            type_text(i, std::move(text));
            break;
        }
        case FieldKind::None:
            return console_.beep();
    }
    if (cursor_.column < columns_ - 2 || field.kind == FieldKind::Scroll)
        cursor_.column = std::min(cursor_.column + 1, columns_ - 1);
    else if (field.kind == FieldKind::Text || field.kind == FieldKind::HexHigh || field.kind == FieldKind::HexLow)
        ++left_;  // typing on at the right edge moves the window, so what is typed stays in sight
}

void Session::erase_character(bool backspace) {
    if (backspace) {
        if (cursor_.column == 0) return;
        --cursor_.column;
    }
    const Field field = field_at(cursor_, layout());
    std::string* text = nullptr;
    switch (field.kind) {
        case FieldKind::Command:
            text = &command_;
            break;
        case FieldKind::Scroll:
            text = &scroll_;
            break;
        case FieldKind::Prefix: {
            auto [entry, fresh] = prefix_.try_emplace(field.data.slot, std::string(6, ' '));
            text = &entry->second;
            break;
        }
        case FieldKind::Text: {
            const auto i = static_cast<std::size_t>(field.data.slot);
            if (browse_ || !(buffer_[i].shows_as_data() || buffer_[i].kind == LineKind::Bounds ||
                             buffer_[i].kind == LineKind::Tabs || buffer_[i].kind == LineKind::Mask))
                return console_.beep();
            std::string t = buffer_[i].text;
            if (field.offset >= t.size()) return;
            const std::size_t limit = profile_.right_bound;
            t.erase(field.offset, 1);
            if (limit && t.size() >= limit && field.offset < limit) t.insert(limit - 1, 1, ' ');
            type_text(i, std::move(t));
            return;
        }
        default:
            return;
    }
    if (field.offset < text->size()) text->erase(field.offset, 1);
}

void Session::erase_to_end() {
    const Field field = field_at(cursor_, layout());
    switch (field.kind) {
        case FieldKind::Command:
            command_.resize(std::min(command_.size(), field.offset));
            return;
        case FieldKind::Scroll:
            scroll_.resize(std::min(scroll_.size(), field.offset));
            return;
        case FieldKind::Prefix: {
            auto [entry, fresh] = prefix_.try_emplace(field.data.slot, std::string(6, ' '));
            entry->second.replace(field.offset, std::string::npos, 6 - field.offset, ' ');
            return;
        }
        case FieldKind::Text: {
            const auto i = static_cast<std::size_t>(field.data.slot);
            if (browse_ || !buffer_[i].shows_as_data()) return console_.beep();
            std::string t = buffer_[i].text;
            if (field.offset >= t.size()) return;
            const std::size_t limit = profile_.right_bound;
            if (limit && t.size() > limit && field.offset < limit)
                t.replace(field.offset, limit - field.offset, limit - field.offset, ' ');
            else
                t.resize(field.offset);
            type_text(i, std::move(t));
            return;
        }
        default:
            return;
    }
}

void Session::tab(bool forward) {
    const std::vector<Row> rows = layout();
    if (forward && profile_.tabs) {
        const Field field = field_at(cursor_, rows);
        if (field.kind == FieldKind::Text) {
            const auto next = profile_.tab_marks.find('*', field.offset + 1);
            if (next != std::string::npos && next < left_ + text_width()) {
                cursor_.column = 7 + static_cast<int>(next - left_);
                return;
            }
        }
    }
    std::vector<Position> starts = {{1, 13}, {1, columns_ - 4}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i) + 2;
        const RowKind kind = rows[i].kind;
        if (kind == RowKind::Text || kind == RowKind::TopOfData || kind == RowKind::BottomOfData ||
            kind == RowKind::Excluded)
            starts.push_back({r, 0});
        if (kind == RowKind::Text || kind == RowKind::HexHigh || kind == RowKind::HexLow) starts.push_back({r, 7});
    }
    const auto before = [](Position a, Position b) { return a.row != b.row ? a.row < b.row : a.column < b.column; };
    if (forward) {
        for (Position p : starts)
            if (before(cursor_, p)) return void(cursor_ = p);
        cursor_ = starts.front();
    } else {
        for (auto p = starts.rbegin(); p != starts.rend(); ++p)
            if (before(*p, cursor_)) return void(cursor_ = *p);
        cursor_ = starts.back();
    }
}

void Session::move_cursor(int rows, int columns) {
    int row = cursor_.row + rows, column = cursor_.column + columns;
    if (column < 0) column = columns_ - 1, --row;
    if (column >= columns_) column = 0, ++row;
    cursor_ = {(row + rows_) % rows_, column};
}

void Session::type_text(std::size_t i, std::string text) {
    if (buffer_[i].kind != LineKind::Inserted) return buffer_.set_text(i, std::move(text));
    buffer_.set_text(i, std::move(text), LineKind::Data);
    typed_inserted_.push_back(i);
}

std::size_t Session::drop_inserted_lines(std::size_t follow) {
    if (buffer_.note_lines() == 0) return follow;
    // From the bottom up, a run of untyped lines at a time; one with a line
    // command typed in its prefix area stays, as a data line, for the command.
    std::size_t i = buffer_.size();
    while (i > 0) {
        if (buffer_[--i].kind != LineKind::Inserted) continue;
        const auto command = prefix_.find(static_cast<Slot>(i));
        if (command != prefix_.end() && command->second.find_first_not_of(' ') != std::string::npos) {
            buffer_.set_text(i, buffer_[i].text, LineKind::Data);
            continue;
        }
        std::size_t first = i;
        while (first > 0 && buffer_[first - 1].kind == LineKind::Inserted &&
               !prefix_.contains(static_cast<Slot>(first - 1)))
            --first;
        buffer_.erase(first, i + 1 - first);
        if (follow != static_cast<std::size_t>(-1) && follow > i) follow -= i + 1 - first;
        i = first;
    }
    return follow;
}

void Session::take_note_edits() {
    // The =BNDS>, =TABS> and =MASK> lines set what they show.
    if (buffer_.note_lines() == 0) return;
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        const Line& line = buffer_[i];
        if (line.kind == LineKind::Bounds) {
            const auto low = line.text.find('<');
            const auto high = line.text.find('>');
            if (low != std::string::npos || high != std::string::npos) {
                profile_.left_bound = low == std::string::npos ? 1 : low + 1;
                profile_.right_bound = high == std::string::npos ? 0 : high + 1;
                if (profile_.right_bound && profile_.right_bound < profile_.left_bound) profile_.set_default_bounds();
            }
        } else if (line.kind == LineKind::Tabs) {
            profile_.tab_marks = line.text;
        } else if (line.kind == LineKind::Mask) {
            profile_.mask = line.text;
        }
    }
}

void Session::interact(const std::string& key_command) {
    show_detail_ = false;
    message_ = {};
    take_note_edits();
    // The scroll amount as typed: its first letter names it, or a number.
    {
        std::string amount = trimmed(scroll_);
        if (!amount.empty() && !std::isdigit(static_cast<unsigned char>(amount[0]))) {
            switch (std::toupper(static_cast<unsigned char>(amount[0]))) {
                case 'P':
                    amount = "PAGE";
                    break;
                case 'H':
                    amount = "HALF";
                    break;
                case 'C':
                    amount = "CSR";
                    break;
                case 'D':
                    amount = "DATA";
                    break;
                case 'M':
                    amount = "MAX";
                    break;
                default:
                    break;
            }
        } else if (!amount.empty()) {
            amount = amount.substr(0, amount.find_first_not_of("0123456789"));
        }
        scroll_ = amount.empty() ? "CSR" : amount;
    }
    if (profile_.nulls) {
        // NULLS ON: what typing left as trailing blanks is not kept.
        for (std::size_t i : typed_lines_) {
            if (i >= buffer_.size() || !buffer_[i].is_data()) continue;
            const std::string& text = buffer_[i].text;
            const auto last = text.find_last_not_of(' ');
            const std::size_t keep = last == std::string::npos ? 0 : last + 1;
            if (keep < text.size()) buffer_.set_text(i, text.substr(0, keep));
        }
    }
    typed_lines_.clear();
    std::string typed = trimmed(command_);
    const std::string name = command_name(typed);
    // Enter with the cursor on the last inserted line, typed on, inserts the
    // next one, so that lines can be typed in one after another.
    constexpr auto none = static_cast<std::size_t>(-1);
    std::size_t continue_after = none;
    if (key_command.empty() && typed.empty() && !typed_inserted_.empty()) {
        const Field field = field_at(cursor_, layout());
        const auto typed_on = [&](std::size_t i) {
            return std::find(typed_inserted_.begin(), typed_inserted_.end(), i) != typed_inserted_.end();
        };
        const auto i = static_cast<std::size_t>(field.data.slot);
        if (field.kind == FieldKind::Text && typed_on(i) &&
            (i + 1 >= buffer_.size() || (buffer_[i + 1].kind != LineKind::Inserted && !typed_on(i + 1))))
            continue_after = i;
    }
    typed_inserted_.clear();
    // UNDO and REDO find the lines as the step they take back left them.
    if (name != "UNDO" && name != "REDO") continue_after = drop_inserted_lines(continue_after);
    const Position cursor_before = cursor_;
    cursor_moved_ = false;
    if (continue_after != none) {
        buffer_.insert(continue_after + 1, lines_for_insert(1));
        cursor_to_new_line(continue_after + 1);
    }
    // Lines typed in since the last interaction are numbered before a command
    // (END, SAVE) can write them.
    if (changed_ && profile_.number_on() && !browse_) number_new_lines();
    if (!run_line_commands()) {
        // Only the ways out of a wrong line command still run: RESET and CANCEL.
        if (name == "RES" || name == "RESET" || name == "CAN" || name == "CANCEL") {
            const Message kept = message_;
            run_primary(typed);
            command_.clear();
            if (!ended_) message_ = kept;
        }
        buffer_.end_step();
        return;
    }
    const bool scrolling =
        key_command == "UP" || key_command == "DOWN" || key_command == "LEFT" || key_command == "RIGHT";
    if (!typed.empty()) {
        if (history_.empty() || history_.back() != typed) history_.push_back(typed);
        retrieved_ = 0;
    }
    const Message line_message = message_;
    if (scrolling) {
        run_primary(typed.empty() ? key_command : key_command + " " + typed);
    } else {
        if (!typed.empty()) run_primary(typed);
        if (!key_command.empty() && !ended_ && !message_.alarm) run_primary(key_command);
    }
    if (message_.brief.empty()) message_ = line_message;
    if (!message_.alarm) command_.clear();
    if ((!typed.empty() || !key_command.empty()) && !cursor_moved_ && !scrolling) cursor_ = {1, 13};
    if (typed.empty() && scrolling && cursor_.row < 2) cursor_ = cursor_before;
    if (changed_ && profile_.number_on() && !browse_ && !ended_) number_new_lines();
    changed_ = false;
    buffer_.end_step();
}

bool Session::save(bool ending) {
    if (browse_) {
        error("BROWSE", "The file is opened for browsing; it cannot be saved");
        return false;
    }
    const FileStamp now = stamp_of(file_.path);
    const bool changed_outside =
        now.exists != file_.stamp.exists ||
        (now.exists && (now.size != file_.stamp.size || now.modified_ns != file_.stamp.modified_ns ||
                        now.inode != file_.stamp.inode));
    if (changed_outside && !ask("The file was changed by another program. Overwrite it? (Y/N)")) {
        error("NOT SAVED", "The file on disk was changed since it was read; it was left as it is");
        return false;
    }
    const std::string bytes = join_lines(buffer_.lines(), file_.default_end);
    const std::string failure = write_atomically(file_.path, bytes, file_.stamp.mode);
    if (!failure.empty()) {
        error("SAVE FAILED", failure);
        return false;
    }
    file_.stamp = stamp_of(file_.path);
    file_.is_new = false;
    buffer_.mark_saved();
    file_.content_hash = content_hash(bytes);
    saved_lines_ = data_lines();
    if (journal_) {
        journal_->discard();
        if (!ending) start_journal();
    }
    set_message("MEMBER SAVED", file_.path.string() + ": " + std::to_string(saved_lines_) + " lines saved");
    return true;
}

void Session::finish(EditEnd end, std::string message) {
    if (journal_) journal_->discard();
    ended_ = end;
    end_message_ = std::move(message);
}

EditResult edit(platform::Console& console, const EditRequest& request) {
    std::string failure;
    auto file = load_file(request.file, failure);
    if (!file) return {EditEnd::Failed, failure, request.insert_mode};
    Session session(console, std::move(*file), request);
    return session.run();
}

std::string cannot_edit(const std::filesystem::path& path) {
    std::string failure;
    const auto file = load_file(path, failure, false);
    return file ? std::string() : failure;
}

bool looks_like_cobol(const std::filesystem::path& path) {
    if (cobol_name(path.filename().string())) return true;
    std::string failure;
    const auto file = load_file(path, failure);
    return file && cobol_lines(file->lines);
}

}  // namespace txdesk::editor
