// Expected screens kept as readable fixture files beside the tests: the
// characters as UTF-8 glyph rows, then the attributes as hex rows.
//
//   text
//   ╔═══ ... ═══╗        one row per screen row
//   attributes
//   0707 ... 07          two hex digits per cell
//
// A failing comparison prints the differing rows of both screens side by side.
// With TXDESK_UPDATE_FIXTURES=1 in the environment the fixture is written
// from the screen instead: read the result against what the screen must be
// before you commit it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/virtual_console.h"

namespace txdesk::testing {

// The fixture file text for a console's screen.
std::string screen_fixture_text(const platform::VirtualConsole& console);

// Compares the console's screen with the fixture file `path`.
::testing::AssertionResult screen_matches(const platform::VirtualConsole& console, const std::filesystem::path& path);

}  // namespace txdesk::testing

// Fixtures live in the folder named by TXDESK_FIXTURES_DIR, a compile definition.
#define EXPECT_SCREEN(console, name) \
    EXPECT_TRUE(::txdesk::testing::screen_matches((console), std::filesystem::path(TXDESK_FIXTURES_DIR) / (name)))
