#include "last_file.h"

#include <fstream>
#include <optional>

#include "config_record.h"

namespace txdesk::tools {
namespace {

std::optional<std::filesystem::path> remembered_file_path(std::string_view slot) {
    const auto config = config_file_path();
    if (!config) return std::nullopt;
    return config->parent_path() / std::string(slot);
}

}  // namespace

std::string remembered_file(std::string_view slot) {
    const auto path = remembered_file_path(slot);
    if (!path) return {};
    std::ifstream in(*path);
    std::string name;
    std::getline(in, name);
    return name;
}

void remember_file(std::string_view slot, const std::filesystem::path& file) {
    const auto path = remembered_file_path(slot);
    if (!path) return;
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    std::ofstream(*path) << std::filesystem::absolute(file, ec).lexically_normal().string() << "\n";
}

std::filesystem::path shown_name(const std::filesystem::path& file, const std::filesystem::path& directory) {
    std::filesystem::path shown = file.lexically_relative(directory);
    if (shown.empty() || shown.string().starts_with("..")) shown = file;
    return shown;
}

std::string offered_file(std::string_view slot, const std::filesystem::path& directory) {
    const std::string remembered = remembered_file(slot);
    return remembered.empty() ? remembered : shown_name(remembered, directory).string();
}

}  // namespace txdesk::tools
