// What CCOMPILE and INVOKRUN share: the region directory and TXCICS beside
// the running program.
#pragma once

#include <filesystem>

namespace txdesk::tools {

// TXDESK_CICS_DIR, or the current directory.
std::filesystem::path cics_region_directory();
// The directory of the running executable (where TXCICS and copybooks/ are).
std::filesystem::path program_directory();

}  // namespace txdesk::tools
