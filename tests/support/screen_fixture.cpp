#include "screen_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/cp437.h"

namespace txdesk::testing {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Pads a UTF-8 row to a width in glyphs, for the side-by-side report.
std::string pad_glyphs(const std::string& row, std::size_t width) {
    std::size_t glyphs = 0;
    for (unsigned char c : row)
        if ((c & 0xC0) != 0x80) ++glyphs;
    return row + std::string(glyphs < width ? width - glyphs : 0, ' ');
}

}  // namespace

std::string screen_fixture_text(const platform::VirtualConsole& console) {
    return "text\n" + console.screen_utf8() + "attributes\n" + console.attributes_hex();
}

::testing::AssertionResult screen_matches(const platform::VirtualConsole& console, const std::filesystem::path& path) {
    const std::string actual = screen_fixture_text(console);
    if (const char* update = std::getenv("TXDESK_UPDATE_FIXTURES"); update && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return ::testing::AssertionSuccess() << "fixture written: " << path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return ::testing::AssertionFailure() << "no fixture " << path << "; the screen is:\n" << actual;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string expected = buffer.str();
    if (expected == actual) return ::testing::AssertionSuccess();

    const auto want = lines_of(expected), got = lines_of(actual);
    std::ostringstream report;
    report << "screen differs from " << path << " (expected | actual, '!' marks a differing row)\n";
    const std::size_t width = static_cast<std::size_t>(console.screen_size().columns());
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string& a = i < want.size() ? want[i] : std::string();
        const std::string& b = i < got.size() ? got[i] : std::string();
        const bool differs = a != b;
        const bool hex_row = a.size() == 2 * width && b.size() == 2 * width &&
                             a.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (hex_row && differs) {
            report << "! " << i << " attributes\n    " << a << "\n    " << b << "\n";
        } else {
            report << (differs ? "! " : "  ") << pad_glyphs(a, width) << " | " << b << "\n";
        }
    }
    return ::testing::AssertionFailure() << report.str();
}

}  // namespace txdesk::testing
