// INVOKRUN: the CICS region on the desk's terminal. TXCICS run has the
// terminal until the user ends the region (CSMT SHUT or Ctrl+X), and its
// summary becomes the menu's message.
#include <unistd.h>

#include <fstream>

#include "cics_tools.h"
#include "command_runner.h"
#include "facilities/tool_area.h"
#include "tools.h"

namespace txdesk::tools {
namespace {

using facilities::Parameter;
using facilities::Runtime;

class Invokrun final : public facilities::Program {
public:
    void run(Runtime& runtime, std::span<const Parameter> parameters) override {
        if (parameters.size() < 3 || parameters[0].size() != frontend::tool_area_size) return;
        frontend::ToolArea area(parameters[0].first<frontend::tool_area_size>());
        if (const std::string problem = region_directory_message("Run"); !problem.empty())
            return area.set_tool_message(problem);
        char summary[] = "/tmp/txdesk-region-XXXXXX";
        const int fd = mkstemp(summary);
        if (fd < 0) {
            area.set_tool_message("Run: no room for the region's summary");
            return;
        }
        close(fd);
        const CommandResult result = run_command(
            runtime.console(), {(program_directory() / "TXCICS").string(), "run", "--summary", summary}, true);
        std::string message;
        std::getline(std::ifstream(summary), message);
        unlink(summary);
        area.set_tool_message(message.empty() ? describe("Run", result) : message);
    }
};

}  // namespace

std::unique_ptr<facilities::Program> make_invokrun() { return std::make_unique<Invokrun>(); }

}  // namespace txdesk::tools
