// A fresh directory under /tmp for one test or benchmark, removed with all it
// holds when the object goes (also when a test made it read-only).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace txdesk::testing {

class TempDirectory {
public:
    // The name is /tmp/PREFIX-XXXXXX; keep the prefix short where a test
    // builds DOS paths on the directory.
    explicit TempDirectory(std::string_view prefix = "txdesk") {
        std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace txdesk::testing
