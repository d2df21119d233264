// What the BMS tests share: the fixtures beside them, and commands run in a
// work directory (cobc, the programs it builds, the assemble driver).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace txdesk::cics::bms::test_support {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file of the fixtures folder.
inline std::string fixture(const std::string& name) {
    return read_text(std::filesystem::path(TXDESK_FIXTURES_DIR) / name);
}

// Runs a shell command in a directory: its exit status and what it wrote to
// standard output and standard error.
inline std::pair<int, std::string> run_in(const std::filesystem::path& directory, const std::string& command) {
    const std::string line = "cd '" + directory.string() + "' && " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    std::array<char, 4096> buffer;
    while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// cobc on a program in the directory, with the directory's and our own copybooks.
inline std::pair<int, std::string> compile_cobol(const std::filesystem::path& directory, const std::string& source) {
    return run_in(directory, "cobc -x -std=ibm -I . -I '" + std::string(TXDESK_COPYBOOK_DIR) + "' " + source);
}

}  // namespace txdesk::cics::bms::test_support
