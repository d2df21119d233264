// CICSMAPS, the screen facility (F8): the map painter on the desk's screen,
// working on the maps files of the region directory (TXDESK_CICS_DIR, or the
// current directory).
#include <cstdlib>

#include "cics/map_painter.h"
#include "cics_tools.h"
#include "facilities/tool_area.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using facilities::Parameter;
using facilities::Runtime;

class ScreenFacility final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.size() < 3 || parameters[0].size() != frontend::tool_area_size)
            return;  // not called as a tool: nothing to work on
        frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
        if (const std::string problem = region_directory_message("Screen facility"); !problem.empty())
            return area.set_tool_message(problem);
        const char* directory = std::getenv("TXDESK_CICS_DIR");
        const std::filesystem::path region = directory && directory[0] != '\0' ? directory : ".";
        area.set_tool_message(cics::bms::run_painter(runtime.console(), region));
    }
};

}  // namespace

std::unique_ptr<facilities::Program> make_cicsmaps() { return std::make_unique<ScreenFacility>(); }

}  // namespace txdesk::tools
