// Time for one Display of a full 25 x 80 screen into the virtual console,
// with and without the indicator refresh, and for a one-row run.
#include <chrono>
#include <cstdio>

#include "platform/virtual_console.h"
#include "screen/kwscreen.h"
#include "screen/screen_control.h"

using namespace txdesk::screen;

namespace {

double nanoseconds_per_call(KwScreen& screen, ScreenBuffers& b, std::uint8_t function_code, std::uint16_t length,
                            int calls) {
    b.screen_control().set_request(function_code, length, 1, 1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        b.text[static_cast<std::size_t>(i) % image_size] ^= 1;  // a different picture each time
        screen.call(b.control, b.text, b.attributes);
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

}  // namespace

int main() {
    txdesk::platform::VirtualConsole console({24, 79});
    KwScreen screen(console);
    ScreenBuffers b;
    b.screen_control().set_key_code("00");
    b.screen_control().set_request(function::initialise, 1, 1, 1);
    screen.call(b.control, b.text, b.attributes);
    b.screen_control().set_screen_cells(2000);
    for (std::size_t i = 0; i < image_size; ++i) {
        b.text[i] = static_cast<std::uint8_t>(0x20 + i % 95);
        b.attributes[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0x70 : 0x07);
    }

    constexpr int calls = 20000;
    nanoseconds_per_call(screen, b, function::display, 2000, calls / 10);  // warm up
    std::printf("KWSCREEN into the virtual console (%d calls each)\n", calls);
    std::printf("  Display, full screen (2000 cells + indicators): %9.0f ns per call\n",
                nanoseconds_per_call(screen, b, function::display, 2000, calls));
    std::printf("  DisplayOnly, full screen (2000 cells):          %9.0f ns per call\n",
                nanoseconds_per_call(screen, b, function::display_only, 2000, calls));
    std::printf("  DisplayOnly, one row (80 cells):                %9.0f ns per call\n",
                nanoseconds_per_call(screen, b, function::display_only, 80, calls));
    return 0;
}
