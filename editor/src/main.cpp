// SPF FILE: the editor on the user's terminal.
#include <iostream>
#include <memory>

#include "editor/editor.h"
#include "facilities/program_main.h"

namespace {

using namespace txdesk;

class SpfProgram final : public facilities::Program {
public:
    SpfProgram(std::filesystem::path file, std::shared_ptr<editor::EditResult> result)
        : file_(std::move(file)), result_(std::move(result)) {}
    void run(facilities::Runtime& runtime, std::span<const facilities::Parameter>) override {
        *result_ = editor::edit(runtime.console(), {file_, {}, false, false});
    }

private:
    std::filesystem::path file_;
    std::shared_ptr<editor::EditResult> result_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::cerr << "usage: SPF FILE\n";
        return 2;
    }
    const std::filesystem::path file = argv[1];
    auto result = std::make_shared<editor::EditResult>();
    const int status = facilities::run_program(
        argc, argv, "SPF", [file, result] { return std::make_unique<SpfProgram>(file, result); },
        [](facilities::CallFacility&) {});
    if (status != 0) return status;
    if (result->end == editor::EditEnd::Failed) {
        std::cerr << "SPF: " << result->message << "\n";
        return 1;
    }
    return 0;
}
