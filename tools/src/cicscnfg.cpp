// CICSCNFG, the configuration program. At start-up (a ConfigRecord of binary
// zeros) it loads the configuration file, or the defaults, and draws nothing.
// From F10 it shows the "Define paths" form: Enter saves, Esc leaves the
// record and the file as they were, F3 saves and asks whether to end the run.
// Only the values that something uses are fields: the terminal type and the
// command of the one tool that runs a command. The keys of the built-in tools
// show the tool's name; their commands stay in the record and the file as
// they were.
#include <algorithm>
#include <array>

#include "config_record.h"
#include "facilities/tool_area.h"
#include "line_editor.h"
#include "tool_screen.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using facilities::Parameter;
using facilities::Runtime;
using frontend::ToolArea;

constexpr int label_column = 3;
constexpr int field_column = 36;
constexpr int field_width = 78 - field_column + 1;
constexpr int terminal_type_row = 5;
constexpr int first_command_row = 7;
constexpr std::string_view end_question = "End TX-DESK? Y or N";

struct FormField {
    std::string_view label;
    int row;
    std::string_view tool;  // whose command; empty for the terminal type
    std::size_t longest;
};

// The fields, in the order Tab visits them.
constexpr std::array<FormField, 2> form_fields = {{
    {"Terminal type", terminal_type_row, "", terminal_type_width},
    {"F4  Animate facility command", first_command_row + 2, "INVOKANM", longest_value},
}};

// A key whose tool is built in: a line of text, never a field.
struct BuiltInTool {
    std::string_view label;
    int row;
    std::string_view member;
};

constexpr std::array<BuiltInTool, 6> built_in_tools = {{
    {"F2  SPF editor", first_command_row + 0, "INVOKSPF"},
    {"F3  Check CICS program", first_command_row + 1, "CCHECKER"},
    {"F5  Compile", first_command_row + 3, "CCOMPILE"},
    {"F6  Run facility", first_command_row + 4, "INVOKRUN"},
    {"F8  Screen facility", first_command_row + 5, "CICSMAPS"},
    {"F9  CICS parameters", first_command_row + 6, "CDSMAINT"},
}};

std::string& value_of(Configuration& configuration, const FormField& field) {
    return field.tool.empty() ? configuration.terminal_type : *configuration.command(field.tool);
}
const std::string& value_of(const Configuration& configuration, const FormField& field) {
    return field.tool.empty() ? configuration.terminal_type : *configuration.command(field.tool);
}

FieldWindow window_of(const FormField& field) { return {field.row, field_column, field_width, attribute::field}; }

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
        Configuration configuration;
        if (const auto path = config_file_path()) {
            const LoadReport report = load_config(*path, configuration);
            if (const std::string message = load_message(report); !message.empty()) area.set_tool_message(message);
        }
        configuration.to_record(area.config_record());
    }

    static void define_paths(Runtime& runtime, ToolArea& area) {
        ToolScreen screen(runtime, area.screen_cells());
        screen.take_keyboard_states(area.keyboard_toggles());

        // The values whole come from the file; without one, from the record.
        const auto path = config_file_path();
        Configuration form;
        LoadReport report;
        if (path) report = load_config(*path, form);
        if (report.kind != LoadReport::Kind::loaded) form = Configuration::from_record(area.config_record());

        draw_form(screen, form);
        screen.display_all();

        std::size_t current = 0;
        while (true) {
            const FormField& field = form_fields[current];
            const EditEnd end = edit_line(screen, window_of(field), value_of(form, field), field.longest);
            paint_field(screen, window_of(field), value_of(form, field), 0, true);  // shown from its start again
            if (end == EditEnd::next) {
                current = (current + 1) % form_fields.size();
            } else if (end == EditEnd::previous) {
                current = (current + form_fields.size() - 1) % form_fields.size();
            } else {
                if (end == EditEnd::enter || end == EditEnd::f3) {
                    const std::string failure = save(path, form, report);
                    form.to_record(area.config_record());
                    area.set_tool_message(failure.empty() ? "Configuration saved" : failure);
                    // A failed save keeps the run going, so that nothing typed is lost unasked.
                    if (end == EditEnd::f3 && failure.empty() && ask_to_end(screen)) area.request_end();
                }
                break;
            }
        }
        screen.give_keyboard_states(area.keyboard_toggles());
    }

    static void draw_form(ToolScreen& screen, const Configuration& form) {
        screen.clear();
        screen.frame("Define paths");
        for (const FormField& field : form_fields) {
            screen.put(field.row, label_column, field.label, attribute::text);
            paint_field(screen, window_of(field), value_of(form, field));
        }
        for (const BuiltInTool& tool : built_in_tools) {
            screen.put(tool.row, label_column, tool.label, attribute::text);
            screen.put(tool.row, field_column, "Built in: " + std::string(tool.member), attribute::normal);
        }
        const int notes = first_command_row + 8;
        screen.put(notes, label_column, "A 3270 PC is \"3270 PC/XT/AT\" or \"3270 PC/XT/AT W/LOWERCASE\".",
                   attribute::normal);
        screen.put(notes + 1, label_column, "Commands run without a shell, their words split at blanks;",
                   attribute::normal);
        screen.put(notes + 2, label_column, "$VISUAL, $EDITOR and a leading ~ in a word are expanded.",
                   attribute::normal);
        screen.put(notes + 3, label_column, "Commands of built-in tools are kept in the file, unused.",
                   attribute::normal);
        screen.key_line(1, "Enter=Save  Esc=Cancel  F3=Save and end  Tab=Next field  Shift+Tab=Back");
    }

    // Saves the form; gives nothing, or the failure for the menu's last row.
    // A file that was there but not read whole is kept as config.bak first.
    static std::string save(const std::optional<std::filesystem::path>& path, const Configuration& form,
                            const LoadReport& report) {
        if (!path) return "Configuration not saved: no HOME";
        const bool keep_old = report.kind != LoadReport::Kind::missing && !report.whole();
        if (const auto error = save_config(*path, form, keep_old))
            return ("Configuration not saved: " + *error).substr(0, 40);
        return {};
    }

    // The question on the key box's second line; Y or y ends the run.
    static bool ask_to_end(ToolScreen& screen) {
        const int row = screen.rows() - 1;
        screen.console().beep();
        screen.put(row, 3, end_question, attribute::message);
        const std::uint16_t at = screen::cell_at(row, 3);
        screen.call(screen::function::display_only, static_cast<std::uint16_t>(end_question.size()), at, at);
        screen.read_key();
        return screen.last_character() == 'Y' || screen.last_character() == 'y';
    }
};

}  // namespace

std::unique_ptr<facilities::Program> make_cicscnfg() { return std::make_unique<Cicscnfg>(); }

}  // namespace txdesk::tools
