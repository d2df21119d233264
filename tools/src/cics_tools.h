// What CCOMPILE and INVOKRUN share: the region directory and TXCICS beside
// the running program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace txdesk::tools {

// TXDESK_CICS_DIR, or the current directory.
std::filesystem::path cics_region_directory();
// The menu's message when that directory cannot be used ("Run: .../cics
// does not exist", the path cut at its front to fit), or "" when it can.
std::string region_directory_message(std::string_view label);
// The directory of the running executable (where TXCICS and copybooks/ are).
std::filesystem::path program_directory();

}  // namespace txdesk::tools
