// CCOMPILE: asks for a CICS COBOL program (the last one is offered again),
// translates and compiles it into the region's load/, and lists the errors
// with their lines; Enter on one opens the editor with the errors under
// their lines.
#include <cstdlib>
#include <fstream>

#include "cics/build.h"
#include "cics/tables.h"
#include "cics_tools.h"
#include "config_record.h"
#include "editor/editor.h"
#include "facilities/tool_area.h"
#include "last_file.h"
#include "tool_screen.h"
#include "tools.h"

namespace txdesk::tools {

std::filesystem::path cics_region_directory() { return cics::region_directory(); }

std::filesystem::path program_directory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

namespace {

using facilities::Parameter;
using facilities::Runtime;

// One message as "FILE:LINE: error: TEXT".
struct Message {
    std::string text;
    std::filesystem::path file;
    std::size_t line = 0;
};

Message parse(const std::string& text) {
    Message message{text, {}, 0};
    const std::size_t first = text.find(':');
    if (first == std::string::npos) return message;
    const std::size_t second = text.find(':', first + 1);
    if (second == std::string::npos) return message;
    try {
        message.line = std::stoul(text.substr(first + 1, second - first - 1));
        message.file = text.substr(0, first);
    } catch (const std::exception&) {
        message.line = 0;
    }
    return message;
}

class Ccompile final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.size() < 3 || parameters[0].size() != frontend::tool_area_size) return;
        frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
        const auto toggles = area.keyboard_toggles();
        platform::Console& console = runtime.console();
        std::error_code ec;
        const auto directory = std::filesystem::current_path(ec);
        const auto chosen = editor::choose_file(console, directory, remembered_file("ccompile-last"));
        if (!chosen) {
            area.set_tool_message("Compile cancelled");
            return;
        }
        // Named from the current directory where it lies there, so the messages are short.
        std::filesystem::path shown = chosen->lexically_relative(directory);
        if (shown.empty() || shown.string().starts_with("..")) shown = *chosen;
        const auto source = std::optional<std::filesystem::path>(shown);
        remember_file("ccompile-last", *source);

        ToolScreen screen(runtime, area.screen_cells());
        screen.take_keyboard_states(toggles);
        screen.clear();
        screen.frame("Compile");
        screen.put(5, 4, "Translating and compiling " + source->filename().string() + " ...", attribute::text);
        screen.display_all();

        cics::BuildSettings settings;
        settings.copybook_directory = cics::copybooks_beside(program_directory());
        settings.load_directory = cics_region_directory() / "load";
        if (const char* dialect = std::getenv("TXDESK_COBOL_STD"); dialect && *dialect) settings.dialect = dialect;
        const cics::BuildResult result = cics::compile_file(*source, settings);
        std::vector<Message> messages;
        for (const std::string& text : result.messages) messages.push_back(parse(text));
        if (!result.ok || !messages.empty()) list(screen, console, messages, toggles);
        screen.give_keyboard_states(toggles);
        if (result.ok) {
            area.set_tool_message(result.module.stem().string() + " compiled into load/");
        } else {
            std::size_t errors = 0;
            for (const Message& m : messages) errors += m.text.find(": error:") != std::string::npos;
            area.set_tool_message("Compile ended with " + std::to_string(errors) +
                                  (errors == 1 ? " error" : " errors"));
        }
    }

private:
    // The messages with a bar; Enter opens the editor, Esc returns.
    void list(ToolScreen& screen, platform::Console& console, const std::vector<Message>& messages,
              std::span<std::uint8_t, 4> toggles) {
        const int first_row = 5, last_row = screen.rows() - 5;
        const int shown = std::max(1, last_row - first_row + 1);
        std::size_t bar = 0, top = 0;
        while (true) {
            screen.clear();
            screen.frame("Compile");
            screen.put(4, 4, std::to_string(messages.size()) + (messages.size() == 1 ? " message" : " messages"),
                       attribute::bright);
            if (bar < top) top = bar;
            if (bar >= top + static_cast<std::size_t>(shown)) top = bar - static_cast<std::size_t>(shown) + 1;
            for (int i = 0; i < shown && top + static_cast<std::size_t>(i) < messages.size(); ++i) {
                const std::size_t index = top + static_cast<std::size_t>(i);
                std::string text = messages[index].text.substr(0, 74);
                text.resize(74, ' ');
                screen.put(first_row + i, 4, text, index == bar ? attribute::field : attribute::text);
            }
            screen.key_line(1, "Enter=Edit at the line  \x18/\x19=Up/Down  Esc=Return");
            screen.display_all();
            const std::string key = screen.read_key();
            if (key == "11") return;
            if (key == "12" && bar > 0) --bar;
            if (key == "13" && bar + 1 < messages.size()) ++bar;
            if (key == "00" && !messages.empty() && !messages[bar].file.empty()) {
                editor::EditRequest request;
                request.file = messages[bar].file;
                for (const Message& m : messages)
                    if (m.file == request.file && m.line > 0) request.diagnostics.push_back({m.line, m.text});
                request.insert_mode = toggles[0] == 1;
                const editor::EditResult edited = editor::edit(console, request);
                toggles[0] = edited.insert_mode ? 1 : 0;
            }
        }
    }
};

}  // namespace

std::unique_ptr<facilities::Program> make_ccompile() { return std::make_unique<Ccompile>(); }

}  // namespace txdesk::tools
