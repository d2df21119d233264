// SPF FILE [MESSAGES]: the editor on the user's terminal, all of it; the
// compiler's or checker's messages about FILE in the file MESSAGES show as
// ==ERR> lines.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string_view>

#include "editor/editor.h"
#include "facilities/program_main.h"
#include "facilities/release.h"

namespace {

using namespace txdesk;

class SpfProgram final : public facilities::Program {
public:
    SpfProgram(std::filesystem::path file, std::vector<editor::Diagnostic> diagnostics,
               std::shared_ptr<editor::EditResult> result)
        : file_(std::move(file)), diagnostics_(std::move(diagnostics)), result_(std::move(result)) {}
    void run(facilities::Runtime& runtime, std::span<const facilities::Parameter>) override {
        *result_ = editor::edit(runtime.console(), {file_, diagnostics_, false, false});
    }

private:
    std::filesystem::path file_;
    std::vector<editor::Diagnostic> diagnostics_;
    std::shared_ptr<editor::EditResult> result_;
};

// The desk's programs see an 80 x 25 PC screen on a larger terminal; the
// editor on its own uses every row and column, unless TXDESK_SCREEN says
// otherwise.
void use_the_whole_terminal() {
    if (const char* screen = std::getenv("TXDESK_SCREEN"); screen != nullptr && *screen != '\0') return;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row < 25 || size.ws_col < 80) return;
    const std::string value =
        std::to_string(std::min<int>(size.ws_row, 255)) + "x" + std::to_string(std::min<int>(size.ws_col, 255));
    ::setenv("TXDESK_SCREEN", value.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << "usage: SPF FILE [MESSAGES]\n"
                     "Edits FILE full screen; the compiler's or checker's messages about FILE in the file\n"
                     "MESSAGES show as ==ERR> lines. SPF -- FILE edits a file whose name begins with -.\n";
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "SPF (TX-DESK) " << facilities::desk_release << "\n";
        return 0;
    }
    if (argc >= 2 && std::string_view(argv[1]) == "--") {
        --argc;
        ++argv;
    } else if (argc >= 2 && argv[1][0] == '-') {
        std::cerr << "SPF: unknown option " << argv[1] << " (SPF --help shows the usage)\n";
        return 2;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '\0') {
        std::cerr << "usage: SPF FILE [MESSAGES]\n";
        return 2;
    }
    const std::filesystem::path file = argv[1];
    std::vector<editor::Diagnostic> diagnostics;
    if (argc == 3) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::cerr << "SPF: cannot read the messages in " << argv[2] << "\n";
            return 1;
        }
        const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        diagnostics = editor::parse_diagnostics(output, file);
    }
    // Refused before the terminal is taken, so the shell's screen stays as it was.
    if (const std::string failure = editor::cannot_edit(file); !failure.empty()) {
        std::cerr << "SPF: " << failure << "\n";
        return 1;
    }
    use_the_whole_terminal();
    auto result = std::make_shared<editor::EditResult>();
    const int status = facilities::run_program(
        argc, argv, "SPF",
        [file, diagnostics, result] { return std::make_unique<SpfProgram>(file, diagnostics, result); },
        [](facilities::CallFacility&) {});
    if (status != 0) return status;
    if (result->end == editor::EditEnd::Failed) {
        std::cerr << "SPF: " << result->message << "\n";
        return 1;
    }
    return 0;
}
