// The last source file a tool worked on, kept beside the configuration
// file, so that F2 and F3 offer the same file again.
#pragma once

#include <filesystem>
#include <string>

namespace txdesk::tools {

// The name last remembered; empty when none.
std::string remembered_file();
void remember_file(const std::filesystem::path& file);

}  // namespace txdesk::tools
