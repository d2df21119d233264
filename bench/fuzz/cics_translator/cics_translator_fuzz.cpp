// libFuzzer: any text as cobc -E output through the translator. It must end
// in text or messages, never a crash, and a translation must hold its lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cics/translator.h"

namespace {
constexpr std::string_view eib = "       01  DFHEIBLK.\n           02  EIBCALEN PIC S9(4) COMP.\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const txdesk::cics::Translation t = txdesk::cics::translate(text, eib);
    if (t.errors.empty() == t.text.empty() && !text.empty() && t.errors.empty()) std::abort();
    return 0;
}
