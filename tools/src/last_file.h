// The last source file a tool worked on, kept beside the configuration file
// under a name of the tool's ("spf-last", which F2 and F3 share, so that the
// check offers the file just edited; "ccompile-last").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace txdesk::tools {

// The name last remembered; empty when none.
std::string remembered_file(std::string_view slot);
void remember_file(std::string_view slot, const std::filesystem::path& file);

}  // namespace txdesk::tools
