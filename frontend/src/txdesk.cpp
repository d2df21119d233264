#include "frontend/txdesk.h"

#include <algorithm>
#include <array>
#include <source_location>
#include <string>
#include <string_view>

#include "facilities/tool_area.h"
#include "frontend/menu_screens.h"
#include "screen/kwscreen.h"
#include "screen/screen_control.h"
#include "screen/screen_image.h"

namespace txdesk::frontend {
namespace {

using facilities::Parameter;
using facilities::Runtime;
using screen::ScreenControl;
namespace function = screen::function;
namespace colour = screen::colour;
using screen::cell_at;

constexpr std::string_view screen_size_message = "Screen must be 24x80 or 25x80";
constexpr std::uint16_t screen_size_message_width = 50;
constexpr std::uint16_t screen_size_message_position = cell_at(24, 2);
constexpr std::string_view exit_question = "Exit TX-DESK? Y or N?";
constexpr std::uint8_t message_red = colour::light_red;
constexpr std::uint16_t tool_message_width = 40;

// What the key step hands the menu cycle: blank, a tool's name, or the end.
class NextProgram {
public:
    NextProgram() { clear(); }
    void clear() { name_.fill(' '); }
    void set(std::string_view name) { ToolArea::put_text(name_, name); }
    void set_end() { name_.fill(0xFF); }
    bool blank() const {
        return std::all_of(name_.begin(), name_.end(), [](std::uint8_t b) { return b == ' '; });
    }
    bool end() const {
        return std::all_of(name_.begin(), name_.end(), [](std::uint8_t b) { return b == 0xFF; });
    }
    std::string_view name() const { return {reinterpret_cast<const char*>(name_.data()), name_.size()}; }

private:
    std::array<std::uint8_t, 8> name_;
};

// The tool each function key chooses, by KeyCode "02" to "10"; F7 has none.
constexpr std::array<std::string_view, 11> tool_for_key = {
    "", "", "INVOKSPF", "CCHECKER", "INVOKANM", "CCOMPILE", "INVOKRUN", "", "CICSMAPS", "CDSMAINT", "CICSCNFG"};

class TxDesk final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter>) override {
        runtime_ = &runtime;
        start_up();
        while (!next_program_.end()) menu_cycle();
        end_of_run();
    }

private:
    // --- Start-up and the end of the run ----------------------------------
    void start_up() {
        runtime_->call(library_name);
        if (!next_program_.blank()) return;
        auto record = tool_area().config_record();
        std::fill(record.begin(), record.end(), std::uint8_t{0});
        call_with_tool_area(configuration_program_name);
        runtime_->cancel(configuration_program_name);

        const platform::ScreenSize size = runtime_->console().screen_size();
        if (size.last_column != 79) {
            next_program_.set_end();
            show_screen_size_message(size);
        }
        if (size.last_row == 23) {
            set_screen_cells(1920);
        } else if (size.last_row == 24) {
            set_screen_cells(2000);
        } else {
            show_screen_size_message(size);
            next_program_.set_end();
        }
    }

    void set_screen_cells(std::uint16_t cells) {
        screen_cells_ = cells;
        tool_area().set_screen_cells(cells);
    }

    void show_screen_size_message(platform::ScreenSize size) {
        // On fewer than 24 rows the message falls beyond the screen; it is
        // given again below the restored terminal, and the run failed.
        runtime_->set_exit(1, std::string(txdesk_name) + ": " + std::string(screen_size_message) +
                                  "; this screen has " + std::to_string(size.rows()) + " rows of " +
                                  std::to_string(size.columns()) + " columns");
        put_text_line(screen_size_message, colour::white, screen_size_message_width);
        kwscreen(function::display_only, screen_size_message_width, screen_size_message_position, 1);
    }

    void end_of_run() {
        buffers_.text.fill(' ');
        buffers_.attributes.fill(colour::light_grey);
        kwscreen(function::display, 80, cell_at(25, 1), 1);  // cut away on a 24-row screen
        platform::Console& console = runtime_->console();
        console.set_cursor({23, 0});
        console.set_cursor_shape(console.cursor_shapes().normal);
        console.flush();
    }

    // --- The menu cycle ---------------------------------------------------
    void menu_cycle() {
        runtime_->call(library_name);
        runtime_->call(help_program_name, {help_record_.selector(), help_record_.help_name()});
        control().set_screen_cells(screen_cells_);
        control().set_key_code(tool_area().is_3270_terminal() ? "01" : "00");
        kwscreen(function::initialise, 1, 1, 1);

        show_menu_image();
        kwscreen(function::display, 21 * 80, cell_at(1, 1), cell_at(1, 1));               // opening part
        kwscreen(function::display, 4 * 80, cell_at(last_row() - 3, 1), cell_at(22, 1));  // menu box

        put_text_line(tool_area().tool_message_text(), message_red, 80);
        if (!tool_area().tool_message_blank()) kwscreen(function::display, tool_message_width, last_row_column_3(), 1);

        next_program_.clear();
        while (next_program_.blank()) key_step();

        if (!next_program_.end()) call_tool();
        if (tool_area().end_requested()) next_program_.set_end();
    }

    void call_tool() {
        auto states = control().keyboard_states();
        auto toggles = tool_area().keyboard_toggles();
        std::copy(states.begin(), states.end(), toggles.begin());
        call_with_tool_area(next_program_.name());
        runtime_->cancel(next_program_.name());
        std::copy(toggles.begin(), toggles.end(), states.begin());
        if (tool_area().end_requested()) next_program_.set_end();
    }

    // --- The key step -----------------------------------------------------
    void key_step() {
        buffers_.attributes.fill(colour::black);
        kwscreen(function::read_key, 1, cell_at(2, 2), 1);
        const int code = key_number(control().key_code());

        show_menu_image();
        // Repairs the message stretch.
        kwscreen(function::display, tool_message_width, last_row_column_3(), cell_at(25, 3));
        tool_area().set_tool_message("");

        if (code == 1) {
            runtime_->call(help_program_name, {help_record_.topic()});
        } else if (code == 4) {
            show_animate_screen();
            next_program_.set(tool_for_key[4]);
        } else if (code >= 2 && code <= 10 && !tool_for_key[static_cast<std::size_t>(code)].empty()) {
            next_program_.set(tool_for_key[static_cast<std::size_t>(code)]);
        } else if (code == 11) {
            exit_question_step();
        } else {
            runtime_->console().beep();
        }
    }

    static int key_number(std::string_view code) {
        if (code.size() != 2 || code[0] < '0' || code[0] > '9' || code[1] < '0' || code[1] > '9') return -1;
        return (code[0] - '0') * 10 + (code[1] - '0');
    }

    void show_animate_screen() {
        const AnimateScreen& animate = animate_screen();
        std::copy(animate.text.begin(), animate.text.end(), buffers_.text.begin());
        std::fill(buffers_.text.begin() + animate_screen_cells, buffers_.text.end(), std::uint8_t{' '});
        std::copy(animate.attributes.begin(), animate.attributes.end(), buffers_.attributes.begin());
        std::fill(buffers_.attributes.begin() + animate_screen_cells, buffers_.attributes.end(),
                  colour::on(colour::black, colour::green));
        kwscreen(function::display, static_cast<std::uint16_t>(screen_cells_ - 240), 1, 1);
        // One place past the right end of the title box's lower frame: hidden.
        runtime_->console().set_cursor({2, 80});
    }

    void exit_question_step() {
        runtime_->console().beep();
        put_text_line(exit_question, message_red, 80);
        kwscreen(function::display, static_cast<std::uint16_t>(exit_question.size()), last_row_column_3(), 1);

        buffers_.attributes.fill(colour::black);
        kwscreen(function::read_key, 1, cell_at(2, 2), 1);
        if (buffers_.text[0] == 'y' || buffers_.text[0] == 'Y') {
            next_program_.set_end();
            return;
        }
        next_program_.clear();
        show_menu_image();
        kwscreen(function::display, 80, cell_at(last_row(), 1), cell_at(25, 1));
    }

    // --- Buffers and calls ------------------------------------------------
    ScreenControl control() { return buffers_.screen_control(); }
    ToolArea tool_area() { return tool_area_.area(); }
    int last_row() const { return screen_cells_ / 80; }
    std::uint16_t last_row_column_3() const { return cell_at(last_row(), 3); }

    void show_menu_image() {
        const MenuScreen& menu = menu_screen();
        buffers_.text = menu.text;
        buffers_.attributes = menu.attributes;
    }

    // ScreenText = the text followed by blanks; ScreenAttributes = `coloured`
    // bytes of the attribute followed by blanks.
    void put_text_line(std::string_view text, std::uint8_t attribute, std::size_t coloured) {
        buffers_.text.fill(' ');
        std::copy_n(text.begin(), std::min(text.size(), buffers_.text.size()), buffers_.text.begin());
        buffers_.attributes.fill(' ');
        std::fill_n(buffers_.attributes.begin(), coloured, attribute);
    }

    void kwscreen(std::uint8_t function_code, std::uint16_t length, std::uint16_t screen_position,
                  std::uint16_t image_position, std::source_location where = std::source_location::current()) {
        control().set_request(function_code, length, screen_position, image_position);
        runtime_->call(screen::kwscreen_name, {buffers_.control, buffers_.text, buffers_.attributes}, where);
    }

    void call_with_tool_area(std::string_view name, std::source_location where = std::source_location::current()) {
        runtime_->call(name, {tool_area_.bytes, buffers_.text, buffers_.attributes}, where);
    }

    Runtime* runtime_ = nullptr;
    ToolAreaBlock tool_area_;
    NextProgram next_program_;
    screen::ScreenBuffers buffers_;
    HelpRecord help_record_;
    std::uint16_t screen_cells_ = 0;
};

}  // namespace

std::unique_ptr<facilities::Program> make_txdesk_program() { return std::make_unique<TxDesk>(); }

}  // namespace txdesk::frontend
