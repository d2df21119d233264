// CICSCNFG, the configuration program. At start-up (a ConfigRecord of binary
// zeros) it loads the saved record, or the defaults, and draws nothing. From
// F10 it shows the "Define paths" form: Enter saves, Esc leaves the record as
// it was, F3 asks for the end of the run.
#include <algorithm>
#include <array>

#include "config_record.h"
#include "frontend/tool_area.h"
#include "tool_screen.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using facilities::Parameter;
using facilities::Runtime;
using frontend::ToolArea;

constexpr int label_column = 3;
constexpr int field_column = 36;
constexpr int terminal_type_row = 5;
constexpr int first_command_row = 7;

struct FormField {
    std::string_view label;
    int row;
    std::size_t at;  // offset in the configuration record
};

constexpr std::array<FormField, 8> form_fields = {{
    {"Terminal type", terminal_type_row, terminal_type_at},
    {"F2  SPF editor command", first_command_row + 0, 0 * command_width},
    {"F3  Check CICS program command", first_command_row + 1, 1 * command_width},
    {"F4  Animate facility command", first_command_row + 2, 2 * command_width},
    {"F5  Compile command", first_command_row + 3, 3 * command_width},
    {"F6  Run facility command", first_command_row + 4, 4 * command_width},
    {"F8  Screen facility command", first_command_row + 5, 5 * command_width},
    {"F9  CICS parameters command", first_command_row + 6, 6 * command_width},
}};

class Cicscnfg final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.empty() || parameters[0].size() != frontend::tool_area_size) return;
        ToolArea area(parameters[0].first<frontend::tool_area_size>());
        if (is_all_zero(area.config_record()))
            load_at_start_up(area);
        else
            define_paths(runtime, area);
    }

private:
    static void load_at_start_up(ToolArea& area) {
        const auto path = config_file_path();
        if (!path) {
            set_defaults(area.config_record());
            return;
        }
        switch (load_config(*path, area.config_record())) {
            case LoadResult::loaded:
            case LoadResult::missing:
                break;
            case LoadResult::damaged:
                area.set_tool_message("Configuration damaged: defaults used");
                break;
            case LoadResult::unreadable:
                area.set_tool_message("Configuration unreadable: defaults used");
                break;
        }
    }

    static void define_paths(Runtime& runtime, ToolArea& area) {
        ToolScreen screen(runtime, area.screen_cells());
        screen.take_keyboard_states(area.keyboard_toggles());
        std::array<std::uint8_t, config_record_size> form;
        std::copy(area.config_record().begin(), area.config_record().end(), form.begin());

        draw_form(screen, form);
        screen.display_all();

        std::size_t current = 0;
        while (true) {
            const FormField& field = form_fields[current];
            const std::size_t width = field.at == terminal_type_at ? terminal_type_width : command_width;
            const std::string code =
                screen.text_input(field.row, field_column, std::span(form).subspan(field.at, width), attribute::field);
            if (code == "00") {  // Enter: keep the form and save it
                std::copy(form.begin(), form.end(), area.config_record().begin());
                area.set_tool_message(save(form));
                break;
            }
            if (code == "11") break;  // Esc: the record stays as it was
            if (code == "03") {       // F3: end the run
                area.request_end();
                break;
            }
            if (code == "23" || code == "13") {
                current = (current + 1) % form_fields.size();
            } else if (code == "26" || code == "12") {
                current = (current + form_fields.size() - 1) % form_fields.size();
            } else {
                runtime.console().beep();
            }
        }
        screen.give_keyboard_states(area.keyboard_toggles());
    }

    static void draw_form(ToolScreen& screen, std::span<const std::uint8_t, config_record_size> form) {
        screen.clear();
        screen.frame("Define paths");
        for (const FormField& field : form_fields) {
            screen.put(field.row, label_column, field.label, attribute::text);
            const std::size_t width = field.at == terminal_type_at ? terminal_type_width : command_width;
            const auto value = form.subspan(field.at, width);
            screen.put(field.row, field_column, std::string_view(reinterpret_cast<const char*>(value.data()), width),
                       attribute::field);
        }
        const int notes = first_command_row + 8;
        screen.put(notes, label_column, "A 3270 PC is \"3270 PC/XT/AT\" or \"3270 PC/XT/AT W/LOWERCASE\".",
                   attribute::normal);
        screen.put(notes + 1, label_column, "Commands run without a shell, their words split at blanks.",
                   attribute::normal);
        screen.put(notes + 2, label_column, "A program name in capitals is also tried in lower case.",
                   attribute::normal);
        screen.key_line(1, "Enter=Save  Esc=Cancel  F3=End TX-DESK  Tab=Next field  Shift+Tab=Back");
    }

    static std::string save(std::span<const std::uint8_t, config_record_size> form) {
        const auto path = config_file_path();
        if (!path) return "Configuration not saved: no HOME";
        if (const auto error = save_config(*path, form)) {
            std::string message = "Configuration not saved: " + *error;
            return message.substr(0, 40);
        }
        return "Configuration saved";
    }
};

}  // namespace

std::unique_ptr<facilities::Program> make_cicscnfg() { return std::make_unique<Cicscnfg>(); }

}  // namespace txdesk::tools
