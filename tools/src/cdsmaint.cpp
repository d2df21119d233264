// CDSMAINT, the CICS parameters: the PCT and the FCT of the region
// directory as lists, and a form to add, change, copy and delete an entry.
// Every change goes through the keyed-file facility at once, so a running
// region sees it at its next task. An entry that does not read is shown as
// its bytes and can only be deleted.
#include <algorithm>
#include <array>

#include "cics/tables.h"
#include "cics_tools.h"
#include "facilities/tool_area.h"
#include "line_editor.h"
#include "tool_screen.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using cics::Dataset;
using cics::Record;
using cics::Table;
using facilities::Parameter;
using facilities::Runtime;

constexpr int tabs_row = 4, heading_row = 5, first_entry_row = 6;
constexpr int label_column = 4, field_column = 36;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::string digits(std::size_t value, std::size_t width) {
    std::string text = std::to_string(value);
    return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

// A record's key as the list shows and finds it.
std::string key_of(const Record& record, Table table) {
    std::string key(record.begin(), record.begin() + static_cast<long>(cics::table_key_length(table)));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

std::string hex(const Record& record, std::size_t count) {
    static constexpr char digit[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < std::min(count, record.size()); ++i) {
        out += digit[record[i] >> 4];
        out += digit[record[i] & 15];
    }
    return out;
}

// The list line of a record.
std::string line_of(const Record& record, Table table) {
    if (table == Table::pct) {
        if (auto transaction = cics::parse_pct_record(record))
            return padded(transaction->transid, 9) + transaction->program;
    } else if (auto dataset = cics::parse_fct_record(record)) {
        return padded(dataset->name, 10) + digits(dataset->record_length, 4) + "     " +
               digits(dataset->key_position, 4) + "     " + digits(dataset->key_length, 2) + "       " +
               std::string(1, dataset->type) + "     " + (dataset->type == 'A' ? dataset->base : "") +
               (dataset->recoverable ? "recoverable" : "");
    }
    return "cannot be read: " + hex(record, 27);
}

bool readable(const Record& record, Table table) {
    return table == Table::pct ? cics::parse_pct_record(record).has_value()
                               : cics::parse_fct_record(record).has_value();
}

// One field of the entry form.
struct FormField {
    std::string_view label;
    std::size_t width;
};
constexpr std::array<FormField, 2> pct_fields{{{"Transaction identifier", 4}, {"Program name", 8}}};
constexpr std::array<FormField, 7> fct_fields{{{"Dataset name", 8},
                                               {"Record length", 4},
                                               {"Key position (from 1)", 4},
                                               {"Key length", 2},
                                               {"Type (P dataset, A path)", 1},
                                               {"Base dataset (a path)", 8},
                                               {"Recoverable (R, a dataset)", 1}}};

enum class FormKind { add, change, copy };

class Cdsmaint final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.empty() || parameters[0].size() != frontend::tool_area_size) return;
        frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
        if (const std::string problem = region_directory_message("CICS parameters"); !problem.empty())
            return area.set_tool_message(problem);
        ToolScreen screen(runtime, area.screen_cells());
        screen.take_keyboard_states(area.keyboard_toggles());
        screen_ = &screen;
        region_ = cics::region_directory();
        reload();
        list_loop();
        screen.give_keyboard_states(area.keyboard_toggles());
        if (changes_ > 0)
            area.set_tool_message("CICS parameters: " + std::to_string(changes_) +
                                  (changes_ == 1 ? " change saved" : " changes saved"));
    }

private:
    int rows() const { return screen_->rows(); }
    int visible() const { return rows() - 4 - first_entry_row; }
    std::vector<Record>& records() { return table_ == Table::pct ? pct_ : fct_; }
    std::size_t& selected() { return table_ == Table::pct ? pct_selected_ : fct_selected_; }
    std::size_t& top() { return table_ == Table::pct ? pct_top_ : fct_top_; }
    std::string_view table_name() const { return table_ == Table::pct ? "PCT" : "FCT"; }

    void reload() {
        for (Table table : {Table::pct, Table::fct}) {
            cics::TableRecords read = cics::read_table(region_, table);
            (table == Table::pct ? pct_ : fct_) = std::move(read.records);
            (table == Table::pct ? pct_error_ : fct_error_) = read.error;
        }
        for (Table table : {Table::pct, Table::fct}) {
            auto& list = table == Table::pct ? pct_ : fct_;
            auto& chosen = table == Table::pct ? pct_selected_ : fct_selected_;
            if (chosen >= list.size()) chosen = list.empty() ? 0 : list.size() - 1;
        }
    }

    std::map<std::string, Dataset> fct_map() const {
        std::map<std::string, Dataset> fct;
        for (const Record& record : fct_)
            if (auto dataset = cics::parse_fct_record(record)) fct[dataset->name] = *dataset;
        return fct;
    }

    // --- The list --------------------------------------------------------

    void draw_list() {
        ToolScreen& s = *screen_;
        s.clear();
        s.frame("CICS Parameters");
        const bool pct = table_ == Table::pct;
        s.put(tabs_row, 3, " PCT  Transactions ", pct ? attribute::field : attribute::text);
        s.put(tabs_row, 23, " FCT  Datasets ", pct ? attribute::text : attribute::field);
        const std::string& error = pct ? pct_error_ : fct_error_;
        if (!error.empty()) {
            int row = first_entry_row;
            for (const std::string& part : wrapped(error, 76)) s.put(row++, 3, part, attribute::message);
        } else {
            s.put(heading_row, 3, pct ? "Transid  Program" : "Dataset   Length   Key at   Key len  Type  Base dataset",
                  attribute::title);
            auto& list = records();
            if (selected() < top()) top() = selected();
            if (selected() >= top() + static_cast<std::size_t>(visible())) top() = selected() - visible() + 1;
            for (int i = 0; i < visible() && top() + i < list.size(); ++i) {
                const Record& record = list[top() + i];
                const bool current = top() + i == selected();
                const std::uint8_t colour = current                    ? attribute::field
                                            : readable(record, table_) ? attribute::bright
                                                                       : attribute::message;
                s.put(first_entry_row + i, 3, padded(line_of(record, table_), 76), colour);
            }
            const std::string count =
                list.empty() ? "no entries"
                             : "entry " + std::to_string(selected() + 1) + " of " + std::to_string(list.size());
            s.put(tabs_row, 78 - static_cast<int>(count.size()), count, attribute::text);
        }
        s.key_line(1, std::string("Enter=Edit  F2=Add  F3=Copy  F4=Delete  F5=Find  ") + (pct ? "" : "F6=Create  ") +
                          (pct ? "Tab=FCT" : "Tab=PCT") + "  Esc=End");
        if (!message_.empty()) s.put(rows() - 1, 3, message_.substr(0, 76), attribute::message);
        s.display_all();
        if (!message_.empty()) s.console().beep();
        message_.clear();
    }

    void list_loop() {
        while (true) {
            draw_list();
            const std::string key = screen_->read_key();
            auto& list = records();
            const std::size_t page = static_cast<std::size_t>(visible());
            if (key == "11") return;
            if (key == "23" || key == "26") {
                table_ = table_ == Table::pct ? Table::fct : Table::pct;
            } else if (key == "12") {
                if (selected() > 0) --selected();
            } else if (key == "13") {
                if (selected() + 1 < list.size()) ++selected();
            } else if (key == "14") {
                selected() = selected() > page ? selected() - page : 0;
                top() = top() > page ? top() - page : 0;
            } else if (key == "15") {
                if (!list.empty()) selected() = std::min(selected() + page, list.size() - 1);
                top() += page;
                if (top() > selected()) top() = selected();
            } else if (key == "16" || key == "25") {
                selected() = 0;
            } else if (key == "17") {
                if (!list.empty()) selected() = list.size() - 1;
            } else if (key == "00") {
                const std::uint8_t typed = screen_->last_character();
                if (typed > 0x20 && typed < 0x7F) {
                    find(std::string(1, static_cast<char>(typed)));
                } else if (!list.empty()) {
                    edit_selected(FormKind::change);
                }
            } else if (key == "02") {
                form(FormKind::add, nullptr);
            } else if (key == "03") {
                if (!list.empty()) edit_selected(FormKind::copy);
            } else if (key == "04") {
                if (!list.empty()) delete_selected();
            } else if (key == "05") {
                find("");
            } else if (key == "06" && table_ == Table::fct) {
                create_file();
            } else {
                screen_->console().beep();
            }
        }
    }

    // A question on the key box's second line, shown at once.
    void show_question(const std::string& question) {
        const int row = rows() - 1;
        const auto at = static_cast<std::uint16_t>((row - 1) * 80 + 3);
        screen_->put(row, 3, padded(question, 76), attribute::message);
        screen_->call(screen::function::display_only, 76, at, at);
    }

    // Selects the first entry whose key is not less than the one asked for.
    void find(std::string start) {
        ToolScreen& s = *screen_;
        const int row = rows() - 1;
        const std::string question = "Find " + std::string(table_ == Table::pct ? "transaction" : "dataset") + ": ";
        show_question(question);
        const std::size_t width = cics::table_key_length(table_);
        std::string value = upper(start);
        const FieldWindow window{row, 3 + static_cast<int>(question.size()), static_cast<int>(width), attribute::field};
        if (edit_line(s, window, value, width) == EditEnd::escape) return;
        const std::string key = upper(trimmed(value));
        auto& list = records();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (key_of(list[i], table_) >= key) {
                selected() = i;
                return;
            }
        message_ = key + " and after: no entry";
    }

    void edit_selected(FormKind kind) {
        const Record& record = records()[selected()];
        if (!readable(record, table_)) {
            message_ = "This entry cannot be read: F4 deletes it";
            return;
        }
        form(kind, &record);
    }

    void delete_selected() {
        const Record record = records()[selected()];
        const std::string key = key_of(record, table_);
        if (table_ == Table::fct && readable(record, table_)) {
            for (const auto& [name, dataset] : fct_map())
                if (dataset.type == 'A' && dataset.base == key) {
                    message_ = key + " has the path " + name + " over it: delete the path first";
                    return;
                }
        }
        const std::string shown = readable(record, table_) ? key : "this entry";
        ToolScreen& s = *screen_;
        s.console().beep();
        show_question("Delete " + shown + " from the " + std::string(table_name()) + "? Y or N");
        s.read_key();
        if (s.last_character() != 'Y' && s.last_character() != 'y') return;
        if (std::string problem = cics::remove_record(region_, table_, record); !problem.empty()) {
            message_ = problem;
            return;
        }
        ++changes_;
        reload();
        message_ = shown + " deleted";
    }

    void create_file() {
        auto& list = records();
        if (list.empty()) return;
        const auto dataset = cics::parse_fct_record(list[selected()]);
        if (!dataset) {
            message_ = "This entry cannot be read: F4 deletes it";
            return;
        }
        const std::string own = dataset->type == 'A' ? dataset->base : dataset->name;
        std::error_code ec;
        if (std::filesystem::exists(cics::dataset_file(region_, own), ec)) {
            message_ = own + ".DAT is there already";
            return;
        }
        const std::string problem = cics::create_dataset_file(region_, *dataset, fct_map());
        message_ = problem.empty() ? own + ".DAT created empty" : problem;
    }

    // --- The form --------------------------------------------------------

    std::vector<std::string> values_of(const Record* record) const {
        if (table_ == Table::pct) {
            if (!record) return {"", ""};
            const auto transaction = cics::parse_pct_record(*record);
            return {transaction->transid, transaction->program};
        }
        if (!record) return {"", "", "0001", "", "P", "", ""};
        const auto dataset = cics::parse_fct_record(*record);
        return {dataset->name,
                digits(dataset->record_length, 4),
                digits(dataset->key_position, 4),
                digits(dataset->key_length, 2),
                std::string(1, dataset->type),
                dataset->base,
                dataset->recoverable ? "R" : ""};
    }

    std::span<const FormField> fields() const {
        if (table_ == Table::pct) return pct_fields;
        return fct_fields;
    }

    void draw_form(FormKind kind, const std::vector<std::string>& values) {
        ToolScreen& s = *screen_;
        s.clear();
        s.frame("CICS Parameters");
        const std::string verb = kind == FormKind::add ? "Add" : kind == FormKind::change ? "Change" : "Copy";
        s.put(tabs_row, 3,
              verb + (table_ == Table::pct ? " a transaction (PCT)" : " a dataset (FCT)") +
                  (kind == FormKind::change ? ": the key stays" : ""),
              attribute::title);
        const auto list = fields();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int row = first_entry_row + static_cast<int>(i);
            s.put(row, label_column, list[i].label, attribute::text);
            paint_field(s, window(i), values[i]);
        }
        if (table_ == Table::fct) {
            const int notes = first_entry_row + static_cast<int>(list.size()) + 1;
            s.put(notes, label_column, "A path is an alternate key of its base: the key fields name that key.",
                  attribute::normal);
            s.put(notes + 1, label_column, "Its record length is the base's; left blank, it is taken from there.",
                  attribute::normal);
        }
        s.key_line(1, "Enter=Save  Esc=Cancel  Tab=Next field  Shift+Tab=Back");
        if (!message_.empty()) s.put(rows() - 1, 3, message_.substr(0, 76), attribute::message);
        s.display_all();
        if (!message_.empty()) s.console().beep();
        message_.clear();
    }

    FieldWindow window(std::size_t field) const {
        return {first_entry_row + static_cast<int>(field), field_column, static_cast<int>(fields()[field].width),
                attribute::field};
    }

    // The entry the form's values give, or why they give none.
    std::string entry_of(const std::vector<std::string>& values, Record& record, std::size_t& bad_field) {
        if (table_ == Table::pct) {
            const cics::Transaction transaction{values[0], values[1]};
            bad_field = 0;
            if (std::string problem = cics::check_transid(transaction.transid); !problem.empty()) return problem;
            bad_field = 1;
            if (std::string problem = cics::check_program_name(transaction.program); !problem.empty()) return problem;
            record = cics::pct_record(transaction);
            return {};
        }
        Dataset dataset;
        dataset.name = values[0];
        // A path left without a record length takes its base's.
        const std::map<std::string, Dataset> fct = fct_map();
        std::vector<std::string> given = values;
        if (given[1].empty() && given[4] == "A")
            if (const auto base = fct.find(given[5]); base != fct.end())
                given[1] = std::to_string(base->second.record_length);
        auto number = [&](std::size_t field, std::size_t& into) {
            const std::string& text = given[field];
            if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return false;
            into = std::stoul(text);
            return true;
        };
        const std::array<std::string_view, 3> names{"Record length", "Key position", "Key length"};
        std::array<std::size_t*, 3> targets{&dataset.record_length, &dataset.key_position, &dataset.key_length};
        for (std::size_t i = 0; i < 3; ++i)
            if (!number(i + 1, *targets[i])) {
                bad_field = i + 1;
                return std::string(names[i]) + ": digits only";
            }
        dataset.type = values[4].empty() ? ' ' : values[4][0];
        dataset.base = dataset.type == 'A' ? values[5] : "";
        dataset.recoverable = dataset.type == 'P' && values[6] == "R";
        if (dataset.type == 'P' && !values[5].empty()) {
            bad_field = 5;
            return "Base dataset: only a path (type A) has one";
        }
        if (!values[6].empty() && values[6] != "R") {
            bad_field = 6;
            return "Recoverable: R or blank";
        }
        if (std::string problem = cics::check_dataset(dataset, fct); !problem.empty()) {
            bad_field = problem.rfind("Dataset", 0) == 0        ? 0
                        : problem.rfind("Record", 0) == 0       ? 1
                        : problem.rfind("Key position", 0) == 0 ? 2
                        : problem.rfind("Key", 0) == 0          ? 3
                        : problem.rfind("Type", 0) == 0         ? 4
                                                                : 5;
            return problem;
        }
        record = cics::fct_record(dataset);
        return {};
    }

    void form(FormKind kind, const Record* source) {
        std::vector<std::string> values = values_of(source);
        std::size_t current = kind == FormKind::change ? 1 : 0;  // a change keeps the key
        draw_form(kind, values);
        while (true) {
            const EditEnd end =
                edit_line(*screen_, window(current), values[current], fields()[current].width, EditStart::replace);
            values[current] = upper(trimmed(values[current]));
            paint_field(*screen_, window(current), values[current], 0, true);
            const std::size_t first = kind == FormKind::change ? 1 : 0, count = values.size();
            if (end == EditEnd::next) {
                current = current + 1 < count ? current + 1 : first;
            } else if (end == EditEnd::previous) {
                current = current > first ? current - 1 : count - 1;
            } else if (end == EditEnd::escape) {
                return;
            } else if (end == EditEnd::enter) {
                if (save(kind, values, current)) return;
                draw_form(kind, values);
            }
        }
    }

    // Writes the form's entry; false (with the message and the field to go
    // back to) when it does not pass its checks or cannot be written.
    bool save(FormKind kind, const std::vector<std::string>& values, std::size_t& current) {
        Record record;
        std::size_t bad = current;
        if (std::string problem = entry_of(values, record, bad); !problem.empty()) {
            message_ = problem;
            current = kind == FormKind::change && bad == 0 ? 1 : bad;
            return false;
        }
        const std::string key = key_of(record, table_);
        const auto& list = records();
        const bool exists =
            std::any_of(list.begin(), list.end(), [&](const Record& r) { return key_of(r, table_) == key; });
        if (kind != FormKind::change && exists) {
            message_ = key + " is in the " + std::string(table_name()) + " already";
            current = 0;
            return false;
        }
        // A changed entry needs its pair to match as much as a new one does.
        const auto dataset = table_ == Table::fct ? cics::parse_fct_record(record) : std::nullopt;
        if (dataset && dataset->type == 'A') {
            const auto fct = fct_map();
            const auto base = fct.find(dataset->base);
            if (base != fct.end()) {
                if (std::string problem = cics::check_path_base_file(region_, base->second, &*dataset);
                    !problem.empty()) {
                    message_ = problem;
                    return false;
                }
            }
        }
        if (std::string problem = cics::put_record(region_, table_, record); !problem.empty()) {
            message_ = problem;
            return false;
        }
        ++changes_;
        reload();
        auto& now = records();
        for (std::size_t i = 0; i < now.size(); ++i)
            if (key_of(now[i], table_) == key) selected() = i;
        message_ = key + (kind == FormKind::change ? " changed" : " added");
        // A dataset added is ready for use, as `TXCICS define` leaves it: its
        // pair is made when it is not there (a path's key goes into its
        // base's), so the first program that opens it does not end NOTOPEN.
        if (dataset) {
            const std::string own = dataset->type == 'A' ? dataset->base : dataset->name;
            std::error_code ec;
            const bool there = std::filesystem::exists(cics::dataset_file(region_, own), ec);
            if (std::string problem = cics::make_dataset_file(region_, *dataset, fct_map()); !problem.empty())
                message_ = problem;
            else if (!there)
                message_ += ", " + own + ".DAT created empty";
        }
        return true;
    }

    ToolScreen* screen_ = nullptr;
    std::filesystem::path region_;
    Table table_ = Table::pct;
    std::vector<Record> pct_, fct_;
    std::string pct_error_, fct_error_;
    std::size_t pct_selected_ = 0, fct_selected_ = 0, pct_top_ = 0, fct_top_ = 0;
    std::string message_;
    int changes_ = 0;
};

}  // namespace

std::unique_ptr<facilities::Program> make_cdsmaint() { return std::make_unique<Cdsmaint>(); }

}  // namespace txdesk::tools
