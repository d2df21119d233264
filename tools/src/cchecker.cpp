// CCHECKER, the CICS program check: asks for the source (the last one
// edited or checked is offered again), checks it without compiling it, and
// lists the messages with their lines and severities. Enter on one opens
// the editor at its line; F5 checks again, after an edit. Without messages
// it returns at once with "Check ended: no errors" for the menu.
#include <algorithm>

#include "cics/check.h"
#include "cics_tools.h"
#include "editor/editor.h"
#include "facilities/tool_area.h"
#include "last_file.h"
#include "tool_screen.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

namespace fs = std::filesystem;
using cics::CheckMessage;
using facilities::Parameter;
using facilities::Runtime;

constexpr int summary_row = 4, heading_row = 5, first_row = 6;

// The copybooks beside the running program (build/bin/copybooks), as TXCICS finds them.
cics::BuildSettings check_settings() {
    cics::BuildSettings settings;
    if (const fs::path programs = program_directory(); !programs.empty())
        settings.copybook_directory = cics::copybooks_beside(programs);
    if (const char* dialect = std::getenv("TXDESK_COBOL_STD"); dialect && *dialect) settings.dialect = dialect;
    return settings;
}

std::string line_text(const CheckMessage& message, const fs::path& source) {
    std::string place = message.line > 0 ? std::to_string(message.line) : "";
    place.insert(0, place.size() < 6 ? 6 - place.size() : 0, ' ');
    std::string text = place + "  " + (message.severity == CheckMessage::Severity::error ? "E" : "W") + "  ";
    // A message about another file (a copybook) names it.
    if (!message.file.empty() && fs::path(message.file).filename() != source.filename())
        text += fs::path(message.file).filename().string() + ": ";
    return text + message.text;
}

class Cchecker final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.empty() || parameters[0].size() != frontend::tool_area_size) return;
        frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
        if (const std::string problem = region_directory_message("Check"); !problem.empty())
            return area.set_tool_message(problem);
        const auto toggles = area.keyboard_toggles();
        platform::Console& console = runtime.console();

        std::error_code ec;
        const fs::path directory = fs::current_path(ec);
        const auto file = editor::choose_file(console, directory, offered_file("spf-last", directory), "CHECK ENTRY",
                                              "Check", editor::FileUse::check);
        if (!file) {
            area.set_tool_message("Check cancelled");
            return;
        }
        remember_file("spf-last", (directory / *file).lexically_normal());
        source_ = fs::absolute(*file, ec);

        ToolScreen screen(runtime, area.screen_cells());
        screen.take_keyboard_states(toggles);
        screen_ = &screen;
        insert_mode_ = toggles[0] == 1;
        check();
        if (!result_.messages.empty()) list_loop();
        area.set_tool_message(cics::check_summary(result_));
        screen.give_keyboard_states(area.keyboard_toggles());
    }

private:
    void check() {
        ToolScreen& s = *screen_;
        s.clear();
        s.frame("Check CICS Program");
        s.put(summary_row, 3, ("Checking " + source_.filename().string() + " ...").substr(0, 76), attribute::text);
        s.display_all();
        s.console().flush();
        const cics::RegionResources region(cics::region_directory());
        result_ = cics::check_program(source_, check_settings(), region);
        selected_ = top_ = 0;
    }

    int visible() const { return screen_->rows() - 4 - first_row; }

    void draw() {
        ToolScreen& s = *screen_;
        s.clear();
        s.frame("Check CICS Program");
        s.put(summary_row, 3, (source_.filename().string() + ": " + cics::check_summary(result_)).substr(0, 76),
              attribute::title);
        s.put(heading_row, 3, "  Line  Severity and message", attribute::text);
        const auto& messages = result_.messages;
        if (selected_ < top_) top_ = selected_;
        if (selected_ >= top_ + static_cast<std::size_t>(visible())) top_ = selected_ - visible() + 1;
        for (int i = 0; i < visible() && top_ + i < messages.size(); ++i) {
            const CheckMessage& message = messages[top_ + i];
            std::string text = line_text(message, source_);
            text.resize(76, ' ');
            const std::uint8_t colour = top_ + i == selected_                               ? attribute::field
                                        : message.severity == CheckMessage::Severity::error ? attribute::message
                                                                                            : attribute::bright;
            s.put(first_row + i, 3, text, colour);
        }
        s.key_line(1, "Enter=Edit at the line  F5=Check again  PgUp/PgDn=Page  Esc=Return");
        if (!note_.empty()) {
            s.put(s.rows() - 1, 3, note_.substr(0, 76), attribute::message);
            s.console().beep();
            note_.clear();
        }
        s.display_all();
    }

    void list_loop() {
        while (!result_.messages.empty()) {
            draw();
            const std::string key = screen_->read_key();
            const std::size_t count = result_.messages.size(), page = static_cast<std::size_t>(visible());
            if (key == "11") return;
            if (key == "12") {
                if (selected_ > 0) --selected_;
            } else if (key == "13") {
                if (selected_ + 1 < count) ++selected_;
            } else if (key == "14") {
                selected_ = selected_ > page ? selected_ - page : 0;
            } else if (key == "15") {
                selected_ = std::min(selected_ + page, count - 1);
            } else if (key == "16" || key == "25") {
                selected_ = 0;
            } else if (key == "17") {
                selected_ = count - 1;
            } else if (key == "00") {
                edit_at(result_.messages[selected_]);
            } else if (key == "05") {
                check();
            } else {
                screen_->console().beep();
            }
        }
    }

    // The editor on the message's file, its notes from the chosen line on, so
    // that it opens there.
    void edit_at(const CheckMessage& chosen) {
        const fs::path file = chosen.file.empty() ? source_ : fs::path(chosen.file);
        editor::EditRequest request{file, {}, insert_mode_, false};
        for (const CheckMessage& message : result_.messages)
            if (message.file == chosen.file && message.line >= chosen.line && message.line > 0)
                request.diagnostics.push_back(
                    {static_cast<std::size_t>(message.line),
                     (message.severity == CheckMessage::Severity::error ? "E " : "W ") + message.text});
        const editor::EditResult result = editor::edit(screen_->console(), request);
        insert_mode_ = result.insert_mode;
        screen_->control().set_insert_mode(insert_mode_ ? 1 : 0);
        if (result.end == editor::EditEnd::Failed) note_ = result.message;
    }

    ToolScreen* screen_ = nullptr;
    fs::path source_;
    cics::CheckResult result_;
    std::size_t selected_ = 0, top_ = 0;
    bool insert_mode_ = false;
    std::string note_;
};

}  // namespace

std::unique_ptr<facilities::Program> make_cchecker() { return std::make_unique<Cchecker>(); }

}  // namespace txdesk::tools
