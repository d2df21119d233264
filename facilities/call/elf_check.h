// The check a library or program file passes before the loader maps it: a
// file cut short or damaged must end the run with the facility's error, not
// with a bus error when the loader touches a page past the end of the file.
#pragma once

#include <filesystem>
#include <string>

namespace txdesk::facilities {

// Empty when the file is a whole ELF shared object of this machine's word
// size and byte order: its header, its program header table, every loadable
// and dynamic segment, its section header table and every section with
// contents lie inside the file. Otherwise what is wrong, for the error's detail.
std::string shared_object_fault(const std::filesystem::path& file);

}  // namespace txdesk::facilities
