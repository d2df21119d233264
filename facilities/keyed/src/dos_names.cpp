// DOS names as programs give them, mapped onto host paths.
#include <algorithm>
#include <cstdlib>

#include "facilities/keyed_file.h"

namespace txdesk::facilities::keyed {

namespace fs = std::filesystem;

Environment process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

std::optional<fs::path> map_dos_name(std::string_view dos_name, const Environment& environment) {
    std::size_t end = dos_name.size();
    while (end > 0 && (dos_name[end - 1] == ' ' || dos_name[end - 1] == '\0')) --end;
    std::string name(dos_name.substr(0, end));
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') {
        char drive = name[0];
        if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
        if (drive < 'A' || drive > 'Z') return std::nullopt;
        auto directory = environment ? environment(std::string("TXDESK_DRIVE_") + drive) : std::nullopt;
        if (!directory || directory->empty()) return std::nullopt;
        std::string rest = name.substr(2);
        std::size_t first = rest.find_first_not_of('/');
        rest = first == std::string::npos ? std::string() : rest.substr(first);
        if (rest.empty()) return std::nullopt;
        return fs::path(*directory) / rest;
    }
    if (name.back() == '/') return std::nullopt;
    return fs::path(name);
}

fs::path index_path_for(const fs::path& data_path) {
    fs::path index = data_path;
    index.replace_extension(".IDX");
    return index;
}

}  // namespace txdesk::facilities::keyed
