// INVOKSPF: the SPF editor as a development tool. It asks for the file (the
// last one edited is offered again), edits it, and leaves the result as the
// message for the menu. The insert mode comes from KeyboardToggles and goes
// back there.
#include "editor/editor.h"
#include "facilities/tool_area.h"
#include "last_file.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using facilities::Parameter;
using facilities::Runtime;

class Invokspf final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.size() < 3 || parameters[0].size() != frontend::tool_area_size) return;
        frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
        const auto toggles = area.keyboard_toggles();
        platform::Console& console = runtime.console();

        std::error_code ec;
        const auto directory = std::filesystem::current_path(ec);
        const auto file = editor::choose_file(console, directory, offered_file("spf-last", directory));
        if (!file) {
            area.set_tool_message("EDIT CANCELLED");
            return;
        }
        const std::filesystem::path whole = (directory / *file).lexically_normal();
        const std::filesystem::path shown = shown_name(whole, directory);
        remember_file("spf-last", whole);
        const editor::EditResult result = editor::edit(console, {shown, {}, toggles[0] == 1, false});
        area.set_tool_message(result.message);
        toggles[0] = result.insert_mode ? 1 : 0;
    }
};

}  // namespace

std::unique_ptr<facilities::Program> make_invokspf() { return std::make_unique<Invokspf>(); }

}  // namespace txdesk::tools
