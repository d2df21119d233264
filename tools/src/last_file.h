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
// Keeps `file` by its whole path, so that a desk started in another directory
// offers that same file again.
void remember_file(std::string_view slot, const std::filesystem::path& file);

// A file inside `directory` by its name from there, any other by its whole path.
std::filesystem::path shown_name(const std::filesystem::path& file, const std::filesystem::path& directory);
// The remembered file as it is offered in `directory`; empty when none.
std::string offered_file(std::string_view slot, const std::filesystem::path& directory);

}  // namespace txdesk::tools
