// CCOMPILE: asks for a CICS COBOL program (the last one is offered again),
// translates and compiles it into the region's load/, or assembles a BMS
// mapset's source (.bms) into the maps files, and lists the errors with
// their lines; Enter on one opens the editor with the errors under their
// lines, F5 compiles again.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cics/bms.h"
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

std::string region_directory_message(std::string_view label) {
    const std::filesystem::path directory = cics_region_directory();
    const std::string_view fault = cics::region_directory_fault(directory);
    if (fault.empty()) return {};
    std::string message = std::string(label) + ": ";
    const std::string path = directory.string();
    const std::size_t room = frontend::ToolArea::tool_message_width - message.size() - 1 - fault.size();
    // A long path is cut at its front, where it says least.
    if (path.size() > room)
        message.append("...").append(path, path.size() - (room - 3));
    else
        message.append(path);
    return message.append(" ").append(fault);
}

std::filesystem::path program_directory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

namespace {

using facilities::Parameter;
using facilities::Runtime;

// One message as "FILE:LINE: error: TEXT", or cobc's context line
// "FILE: in paragraph 'X':", which names the file of the error after it.
struct Message {
    std::string text;
    std::filesystem::path file;
    std::size_t line = 0;
    bool error = false;
    bool context = false;
};

Message parse(const std::string& text) {
    Message message{text, {}, 0, text.find(": error:") != std::string::npos, false};
    const std::size_t first = text.find(':');
    if (first == std::string::npos) return message;
    if (text.compare(first, 5, ": in ") == 0) {
        message.file = text.substr(0, first);
        message.context = true;
        return message;
    }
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

// A context line takes the place of the first message after it with a line of the same file.
void locate_context_lines(std::vector<Message>& messages) {
    for (std::size_t i = messages.size(); i-- > 0;) {
        Message& m = messages[i];
        if (!m.context || i + 1 == messages.size()) continue;
        if (messages[i + 1].file == m.file) m.line = messages[i + 1].line;
    }
}

bool mapset_source(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".bms";
}

// A mapset's source is assembled as TXCICS assemble does it: into the
// region's maps files, its copybook beside it.
cics::BuildResult assemble_mapset(const std::filesystem::path& source) {
    std::ostringstream text;
    cics::BuildResult result;
    result.ok = cics::bms::run_assemble(std::vector<std::string>{source.string()}, text) == 0;
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) result.messages.push_back(line);
    return result;
}

class Ccompile final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.size() < 3 || parameters[0].size() != frontend::tool_area_size) return;
        frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
        if (const std::string problem = region_directory_message("Compile"); !problem.empty())
            return area.set_tool_message(problem);
        const auto toggles = area.keyboard_toggles();
        platform::Console& console = runtime.console();
        std::error_code ec;
        const auto directory = std::filesystem::current_path(ec);
        auto chosen = editor::choose_file(console, directory, offered_file("ccompile-last", directory), "COMPILE ENTRY",
                                          "Compile", editor::FileUse::compile);
        if (!chosen) {
            area.set_tool_message("Compile cancelled");
            return;
        }
        chosen = (directory / *chosen).lexically_normal();
        // Named from the current directory where it lies there, so the messages are short.
        const auto source = std::optional<std::filesystem::path>(shown_name(*chosen, directory));
        remember_file("ccompile-last", *chosen);

        ToolScreen screen(runtime, area.screen_cells());
        screen.take_keyboard_states(toggles);

        cics::BuildSettings settings;
        settings.copybook_directory = cics::copybooks_beside(program_directory());
        settings.file_handler = cics::file_handler_beside(program_directory());
        settings.load_directory = cics_region_directory() / "load";
        if (const char* dialect = std::getenv("TXDESK_COBOL_STD"); dialect && *dialect) {
            settings.dialect = dialect;
            settings.dialect_setting = "TXDESK_COBOL_STD";
        }
        // Compiled again with F5 from the list of messages, after an edit.
        const bool mapset = mapset_source(*source);
        cics::BuildResult result;
        std::vector<Message> messages;
        do {
            screen.clear();
            screen.frame("Compile");
            screen.put(5, 4,
                       (mapset ? "Assembling " : "Translating and compiling ") + source->filename().string() + " ...",
                       attribute::text);
            screen.display_all();
            result = mapset ? assemble_mapset(*source) : cics::compile_file(*source, settings);
            messages.clear();
            for (const std::string& text : result.messages) messages.push_back(parse(text));
        } while ((!result.ok || !messages.empty()) && list(screen, console, messages, toggles));
        screen.give_keyboard_states(toggles);
        if (result.ok && mapset) {
            area.set_tool_message(source->filename().string() + " assembled into the maps files");
        } else if (result.ok) {
            area.set_tool_message(result.module.stem().string() + " compiled into load/");
        } else {
            std::size_t errors = 0;
            for (const Message& m : messages) errors += m.error;
            area.set_tool_message("Compile ended with " + std::to_string(errors) +
                                  (errors == 1 ? " error" : " errors"));
        }
    }

private:
    // The messages with a bar, each over as many rows as it needs; the bar
    // starts on the first error. Enter opens the editor, F5 asks to compile
    // again (true), Esc returns (false).
    bool list(ToolScreen& screen, platform::Console& console, std::vector<Message> messages,
              std::span<std::uint8_t, 4> toggles) {
        locate_context_lines(messages);
        constexpr std::size_t width = 74;
        std::vector<std::vector<std::string>> rows;
        for (const Message& m : messages) rows.push_back(wrapped(m.text, width));
        const int first_row = 5, last_row = screen.rows() - 5;
        const int shown = std::max(1, last_row - first_row + 1);
        const auto first_error =
            std::find_if(messages.begin(), messages.end(), [](const Message& m) { return m.error; });
        std::size_t bar = first_error == messages.end() ? 0 : static_cast<std::size_t>(first_error - messages.begin());
        std::size_t top = 0;
        const auto rows_from = [&](std::size_t from, std::size_t to) {
            std::size_t n = 0;
            for (std::size_t i = from; i <= to && i < rows.size(); ++i) n += rows[i].size();
            return n;
        };
        while (true) {
            screen.clear();
            screen.frame("Compile");
            screen.put(4, 4, std::to_string(messages.size()) + (messages.size() == 1 ? " message" : " messages"),
                       attribute::bright);
            if (bar < top) top = bar;
            while (top < bar && rows_from(top, bar) > static_cast<std::size_t>(shown)) ++top;
            int row = first_row;
            for (std::size_t index = top; index < messages.size() && row <= last_row; ++index) {
                for (std::string text : rows[index]) {
                    if (row > last_row) break;
                    text.resize(width, ' ');
                    screen.put(row++, 4, text, index == bar ? attribute::field : attribute::text);
                }
            }
            screen.key_line(1, "Enter=Edit at the line  F5=Compile again  PgUp/PgDn=Page  Esc=Return");
            screen.display_all();
            const std::string key = screen.read_key();
            if (key == "11") return false;
            if (key == "05") return true;
            if (key == "12" && bar > 0) --bar;
            if (key == "13" && bar + 1 < messages.size()) ++bar;
            // A page: as many messages on as fill the rows shown.
            if (key == "15" && bar + 1 < messages.size()) {
                std::size_t to = bar + 1;
                while (to + 1 < messages.size() && rows_from(bar + 1, to + 1) <= static_cast<std::size_t>(shown)) ++to;
                bar = to;
            }
            if (key == "14" && bar > 0) {
                std::size_t to = bar - 1;
                while (to > 0 && rows_from(to - 1, bar - 1) <= static_cast<std::size_t>(shown)) --to;
                bar = to;
            }
            if (key == "16" || key == "25") bar = 0;
            if (key == "17" && !messages.empty()) bar = messages.size() - 1;
            // A key the list has no use for says so, as the check's list does.
            static constexpr std::string_view known[] = {"00", "12", "13", "14", "15", "16", "17", "25"};
            if (std::find(std::begin(known), std::end(known), key) == std::end(known)) console.beep();
            if (key == "00" && !messages.empty() && !messages[bar].file.empty()) {
                editor::EditRequest request;
                request.file = messages[bar].file;
                for (const Message& m : messages)
                    if (m.file == request.file && m.line > 0 && !m.context)
                        request.diagnostics.push_back({m.line, m.text});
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
