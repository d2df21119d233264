// Extreme ScreenControl values for every function, and parameters shorter
// than the blocks they stand for. Buffers are separate heap blocks of their
// exact size, so the sanitizers see any access outside them.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "facilities/program.h"
#include "kwscreen_harness.h"
#include "screen/kwscreen_program.h"

using namespace txdesk::screen;
using namespace txdesk::screen::testing;
using txdesk::platform::VirtualConsole;

namespace {

constexpr std::uint8_t all_functions[] = {function::initialise,  function::refresh_indicators, function::blank_area,
                                          function::display,     function::set_attributes,     function::numeric_input,
                                          function::text_input,  function::read_key,           function::hidden_input,
                                          function::read_screen, function::display_only};

bool is_input(std::uint8_t f) { return f >= function::numeric_input && f <= function::hidden_input; }

struct ExactBuffers {
    std::unique_ptr<std::uint8_t[]> control{new std::uint8_t[screen_control_size]};
    std::unique_ptr<std::uint8_t[]> text{new std::uint8_t[image_size]};
    std::unique_ptr<std::uint8_t[]> attributes{new std::uint8_t[image_size]};
    ExactBuffers() {
        std::fill_n(control.get(), screen_control_size, ' ');
        for (std::size_t i = 0; i < image_size; ++i) {
            text[i] = static_cast<std::uint8_t>('0' + i % 10);
            attributes[i] = 0x1F;
        }
    }
    ScreenControl screen_control() { return ScreenControl(ScreenControlBytes(control.get(), screen_control_size)); }
    void call(KwScreen& screen) {
        screen.call(ScreenControlBytes(control.get(), screen_control_size), ImageBytes(text.get(), image_size),
                    ImageBytes(attributes.get(), image_size));
    }
};

TEST(Extremes, NoValueOfThePositionFieldsReachesOutsideTheBuffers) {
    const std::uint16_t positions[] = {0, 1, 2000, 2001, 65535};
    const std::uint16_t lengths[] = {0, 1, 80, 255, 256, 2000, 65535};
    const std::uint16_t screen_cells[] = {0x2020, 0, 259, 1920, 2000, 65535};
    for (int rows : {24, 25}) {
        VirtualConsole console({rows - 1, 79});
        KwScreen screen(console);
        ExactBuffers b;
        b.screen_control().set_key_code("01");
        b.screen_control().set_request(function::initialise, 1, 1, 1);
        b.call(screen);
        std::size_t cells_index = 0;
        for (std::uint8_t f : all_functions)
            for (std::uint16_t sp : positions)
                for (std::uint16_t ip : positions)
                    for (std::uint16_t length : lengths) {
                        ScreenControl control = b.screen_control();
                        control.set_request(f, length, sp, ip);
                        control.set_screen_cells(screen_cells[cells_index++ % std::size(screen_cells)]);
                        if (is_input(f)) {
                            // Keys that reach every editing step, then an ending key.
                            console.push_text("1a ");
                            for (const auto& k :
                                 {pc::insert, pc::right, pc::left, pc::del, pc::ctrl_end, pc::backspace})
                                console.push_key(k);
                            console.push_text("9.-");
                            console.push_key(pc::insert);
                            console.push_key(pc::function(11));
                            console.push_key(pc::function(4));
                        }
                        ASSERT_NO_THROW(b.call(screen)) << int(f) << " " << sp << " " << ip << " " << length;
                        // The request fields are the caller's and are never changed.
                        ASSERT_EQ(control.function_code(), f);
                        ASSERT_EQ(control.length(), length);
                        ASSERT_EQ(control.screen_position(), sp);
                        ASSERT_EQ(control.image_position(), ip);
                        if (is_input(f) && f != function::read_key) {
                            ASSERT_EQ(control.key_code(), "04");
                        }
                        if (is_input(f)) {
                            for (std::size_t i = 80; i < image_size; ++i) ASSERT_EQ(b.text[i], ' ');
                            std::fill_n(b.text.get(), image_size, 'x');  // refill, as callers do
                        }
                        // A ReadKey that ended early leaves keys behind, the last of them F4.
                        if (!console.script_empty()) {
                            control.set_request(function::text_input, 1, 1, 1);
                            b.call(screen);
                            ASSERT_TRUE(console.script_empty());
                        }
                    }
    }
}

// A runtime that offers only the console, for calling KWSCREEN as a program.
class ConsoleOnlyRuntime final : public txdesk::facilities::Runtime {
public:
    explicit ConsoleOnlyRuntime(VirtualConsole& console) : console_(console) {}
    void call(std::string_view, std::initializer_list<txdesk::facilities::Parameter>, std::source_location) override {
        throw std::logic_error("KWSCREEN calls no program");
    }
    void cancel(std::string_view, std::source_location) override {}
    [[noreturn]] void stop_run() override { throw std::logic_error("KWSCREEN never ends the run"); }
    txdesk::platform::Console& console() override { return console_; }
    std::string_view command_line() const override { return {}; }

private:
    VirtualConsole& console_;
};

TEST(Program, TakesTheThreeBuffersByReference) {
    VirtualConsole console;
    ConsoleOnlyRuntime runtime(console);
    auto program = make_kwscreen_program();
    ScreenBuffers b;
    b.screen_control().set_key_code("00");
    b.screen_control().set_request(function::initialise, 1, 1, 1);
    const txdesk::facilities::Parameter params[] = {b.control, b.text, b.attributes};
    program->run(runtime, params);
    EXPECT_EQ(b.screen_control().insert_mode(), 0);

    b.text.fill(' ');
    b.screen_control().set_request(function::text_input, 3, 81, 1);
    console.push_text("ok");
    console.push_key(pc::page_down);
    program->run(runtime, params);
    EXPECT_EQ(b.screen_control().key_code(), "15");
    EXPECT_EQ(std::string(b.text.begin(), b.text.begin() + 3), "OK ");
    EXPECT_EQ(console.row_text(1).substr(0, 2), "OK");
}

TEST(Program, ShortParametersAreNeverReadOrWrittenPastTheirEnd) {
    for (std::uint8_t f : all_functions) {
        for (std::size_t text_size :
             {std::size_t{0}, std::size_t{1}, std::size_t{79}, std::size_t{80}, std::size_t{1999}}) {
            VirtualConsole console;
            ConsoleOnlyRuntime runtime(console);
            auto program = make_kwscreen_program();
            std::vector<std::uint8_t> control(screen_control_size, ' ');
            auto text = std::make_unique<std::uint8_t[]>(text_size + 1);  // never 0 bytes to new[]
            std::fill_n(text.get(), text_size, 'k');
            std::vector<std::uint8_t> attributes(3, 0x70);
            ScreenControl(ScreenControlBytes(control.data(), screen_control_size)).set_request(f, 2000, 1, 1);
            ScreenControl(ScreenControlBytes(control.data(), screen_control_size)).set_screen_cells(2000);
            if (is_input(f)) console.push_key(pc::enter);  // no Initialise: Enter is the one ending key
            const txdesk::facilities::Parameter params[] = {control, {text.get(), text_size}, attributes};
            ASSERT_NO_THROW(program->run(runtime, params));
            if (f == function::read_screen) {
                EXPECT_EQ(attributes[0], 0x07);  // read back from the screen, within its 3 bytes
            }
            if (is_input(f) && text_size > 0) {
                EXPECT_EQ(text[0], f == function::numeric_input ? '0' : 'k');
            }
        }
    }
}

TEST(Program, AShortOrMissingScreenControlMakesTheCallDoNothing) {
    VirtualConsole console;
    ConsoleOnlyRuntime runtime(console);
    auto program = make_kwscreen_program();
    std::vector<std::uint8_t> control(29, ' ');
    control[0] = function::display;
    ScreenBuffers b;
    b.text.fill('x');
    const txdesk::facilities::Parameter short_params[] = {control, b.text, b.attributes};
    program->run(runtime, short_params);
    program->run(runtime, {});
    EXPECT_EQ(console.cell(0, 0).character, ' ');
    EXPECT_TRUE(console.shape_history().empty());
    std::vector<std::uint8_t> expected(29, ' ');
    expected[0] = function::display;
    EXPECT_EQ(control, expected);
}

}  // namespace
