// KWHELP, the help program. TXDESK never cancels it. The start of every menu
// cycle calls it with a selector and a help name ("HELP01"), which it keeps;
// F1 calls it with a topic ("01"). It then shows a help window over the
// menu, waits for a key and puts back exactly what the window covered.
#include <algorithm>
#include <array>
#include <string>

#include "tool_screen.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using facilities::Parameter;
using facilities::Runtime;

// The window covers rows 4 to 19, columns 8 to 73: within the opening part
// on a 24-row screen as on a 25-row one.
constexpr int first_row = 4, last_row = 19;
constexpr int left_column = 8, right_column = 73;
constexpr std::uint8_t window_attribute = screen::colour::on(screen::colour::white, screen::colour::blue);
constexpr std::uint8_t window_key_attribute = screen::colour::on(screen::colour::yellow, screen::colour::blue);

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> main_menu_keys = {{
    {"F1", "This help"},
    {"F2", "SPF: edit a source file"},
    {"F3", "Check the CICS commands of a program"},
    {"F4", "Animate a program step by step"},
    {"F5", "Compile a program"},
    {"F6", "Run a CICS program"},
    {"F8", "Screen facility: design the maps"},
    {"F9", "CICS parameters: the PCT and FCT entries"},
    {"F10", "Define paths: terminal type and commands"},
    {"Esc", "Leave TX-DESK (answer Y to the question)"},
}};

class KwHelp final : public facilities::Program {
public:
    KwHelp() { help_name_.fill(' '); }

    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.size() >= 2) {  // selector and help name: remember them
            const Parameter name = parameters[1];
            help_name_.fill(' ');
            std::copy_n(name.begin(), std::min(name.size(), help_name_.size()), help_name_.begin());
            return;
        }
        if (parameters.size() == 1) show_help(runtime, parameters[0]);
    }

private:
    void show_help(Runtime& runtime, const Parameter& topic_bytes) {
        const std::string topic(topic_bytes.begin(), topic_bytes.end());
        const std::string name(help_name_.begin(), help_name_.end());

        ToolScreen saved(runtime, 0);
        const auto rows = static_cast<std::uint16_t>((last_row - first_row + 1) * 80);
        const std::uint16_t start = screen::cell_at(first_row, 1);
        saved.call(screen::function::read_screen, rows, start, start);

        // The window is drawn over a copy of what it covers.
        ToolScreen window(runtime, 0);
        std::copy(saved.text().begin(), saved.text().end(), window.text().begin());
        std::copy(saved.attributes().begin(), saved.attributes().end(), window.attributes().begin());
        paint_window(window, name, topic);
        window.call(screen::function::display_only, rows, start, start);

        window.read_key();
        saved.call(screen::function::display_only, rows, start, start);
    }

    static void paint_window(ToolScreen& window, const std::string& name, const std::string& topic) {
        const std::string blank(static_cast<std::size_t>(right_column - left_column + 1), ' ');
        for (int row = first_row; row <= last_row; ++row) window.put(row, left_column, blank, window_attribute);
        // A single frame round the window.
        const std::string horizontal(static_cast<std::size_t>(right_column - left_column - 1), '\xC4');
        window.put(first_row, left_column, "\xDA" + horizontal + "\xBF", window_attribute);
        window.put(last_row, left_column, "\xC0" + horizontal + "\xD9", window_attribute);
        for (int row = first_row + 1; row < last_row; ++row) {
            window.put(row, left_column, "\xB3", window_attribute);
            window.put(row, right_column, "\xB3", window_attribute);
        }
        const int text_column = left_column + 3;
        if (name == "HELP01" && topic == "01") {
            window.put(first_row, left_column + 2, " Help: the main menu keys ", window_attribute);
            int row = first_row + 2;
            for (const auto& [key, meaning] : main_menu_keys) {
                window.put(row, text_column, key, window_key_attribute);
                window.put(row, text_column + 5, meaning, window_attribute);
                ++row;
            }
            window.put(row + 1, text_column, "A tool's message shows on the last row until the next key.",
                       window_attribute);
        } else {
            window.put(first_row, left_column + 2, " Help ", window_attribute);
            window.put(first_row + 2, text_column, "No help is kept for topic " + topic + " of " + name + ".",
                       window_attribute);
        }
        window.put(last_row - 1, text_column, "Press any key to return.", window_key_attribute);
    }

    std::array<std::uint8_t, 6> help_name_;
};

}  // namespace

std::unique_ptr<facilities::Program> make_kwhelp() { return std::make_unique<KwHelp>(); }

}  // namespace txdesk::tools
