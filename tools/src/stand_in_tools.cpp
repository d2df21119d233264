// The stand-in for the development tool not built yet, INVOKANM. It shows a screen naming
// its function, runs the command configured for it (if any) and leaves a
// message for the menu's last row.
#include <algorithm>

#include "command_runner.h"
#include "config_record.h"
#include "facilities/tool_area.h"
#include "tool_screen.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using facilities::Parameter;
using facilities::Runtime;
using frontend::ToolArea;

struct ToolDescription {
    std::string_view name;       // the program name, which keys its command
    std::string_view title;      // the screen's title
    std::string_view purpose;    // one line on what the tool does
    std::string_view label;      // the tool in messages: "Compile ended with ..."
    bool inside_animate_screen;  // draws inside the animate screen it finds
};

constexpr ToolDescription animate{"INVOKANM", "Animate Facility", "Animates a COBOL program step by step.", "Animate",
                                  true};

class StandInTool final : public facilities::Program {
public:
    explicit StandInTool(const ToolDescription& tool) : tool_(tool) {}

    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.size() < 3 || parameters[0].size() != frontend::tool_area_size ||
            parameters[1].size() != screen::image_size || parameters[2].size() != screen::image_size)
            return;  // not called as a tool: nothing to work on
        ToolArea area(parameters[0].first<frontend::tool_area_size>());
        ToolScreen screen(runtime, area.screen_cells());
        screen.take_keyboard_states(area.keyboard_toggles());

        const auto words = expand_words(split_words(configured_command(area)));
        std::string command;
        for (const std::string& word : words) command += (command.empty() ? "" : " ") + word;

        int row = draw(screen, parameters, command);
        std::string message;
        if (!words.empty()) {
            screen.put(row, tool_.inside_animate_screen ? 5 : 4, "Running the command; TX-DESK waits until it ends.",
                       text_attribute());
            show(screen);
            message = describe(tool_.label, run_command(runtime.console(), words));
        } else {
            screen.put(row++, tool_.inside_animate_screen ? 5 : 4, "No command is defined for this tool.",
                       attribute::bright);
            screen.put(row++, tool_.inside_animate_screen ? 5 : 4,
                       "Define one with F10 (Define paths) in the main menu.", text_attribute());
            screen.put(row + 1, tool_.inside_animate_screen ? 5 : 4, "Press any key to return to the main menu.",
                       text_attribute());
            if (!tool_.inside_animate_screen) screen.key_line(1, "Any key=Return to the main menu");
            show(screen);
            screen.read_key();
            message = std::string(tool_.label) + ": no command defined (F10)";
        }
        area.set_tool_message(message);
        screen.give_keyboard_states(area.keyboard_toggles());
    }

private:
    std::uint8_t text_attribute() const { return attribute::text; }

    // The command whole from the configuration file, which also brings the
    // record up to date (a file changed by hand counts from the next tool
    // on); without a file that loads, the record's field. Control bytes
    // count as blanks.
    std::string configured_command(ToolArea& area) const {
        Configuration configuration = Configuration::from_record(area.config_record());
        if (const auto path = config_file_path()) {
            Configuration from_file;
            if (load_config(*path, from_file).kind == LoadReport::Kind::loaded) {
                configuration = from_file;
                if (!area.end_requested()) configuration.to_record(area.config_record());
            }
        }
        std::string command = *configuration.command(tool_.name);
        for (char& c : command)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F) c = ' ';
        return command;
    }

    // Paints the tool's screen; gives the first free row.
    int draw(ToolScreen& screen, std::span<const Parameter> parameters, const std::string& command) {
        if (tool_.inside_animate_screen) {
            // Keep the animate screen that TXDESK showed and write on its green area.
            std::copy(parameters[1].begin(), parameters[1].end(), screen.text().begin());
            std::copy(parameters[2].begin(), parameters[2].end(), screen.attributes().begin());
            screen.put(5, 5, tool_.title, attribute::title);
            screen.put(6, 5, "Stand-in for " + std::string(tool_.name) + ". " + std::string(tool_.purpose),
                       attribute::text);
            if (!command.empty()) screen.put(8, 5, ("Command: " + command).substr(0, 73), attribute::bright);
            return 10;
        }
        screen.clear();
        screen.frame(tool_.title);
        screen.put(5, 4, "Stand-in for " + std::string(tool_.name) + ". " + std::string(tool_.purpose),
                   attribute::text);
        if (!command.empty()) screen.put(7, 4, ("Command: " + command).substr(0, 74), attribute::bright);
        return 9;
    }

    void show(ToolScreen& screen) {
        if (tool_.inside_animate_screen) {
            // Rows 5 to 14 of the green area, leaving the frames and the menu lines alone.
            screen.call(screen::function::display_only, 10 * 80, screen::cell_at(5, 1), screen::cell_at(5, 1));
        } else {
            screen.display_all();
        }
    }

    const ToolDescription& tool_;
};

}  // namespace

std::unique_ptr<facilities::Program> make_invokanm() { return std::make_unique<StandInTool>(animate); }

}  // namespace txdesk::tools
