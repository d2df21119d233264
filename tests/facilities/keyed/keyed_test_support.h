// Helpers shared by the keyed-file tests: a private directory per test and
// records built from text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "facilities/keyed_file.h"

namespace txdesk::facilities::keyed::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A record of `length` bytes: `key` first, then `fill`.
inline Bytes make_record(const std::string& key, std::size_t length, char fill = ' ') {
    Bytes record(length, static_cast<std::uint8_t>(fill));
    std::copy(key.begin(), key.end(), record.begin());
    return record;
}

// `format` with `n` (at most 15 characters), then dots up to `length`.
inline std::string padded(const char* format, int n, std::size_t length) {
    char text[16];
    std::snprintf(text, sizeof text, format, n);
    std::string s(text);
    s.resize(length, '.');
    return s;
}

class KeyedDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        auto name = std::string("txdesk-keyed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                    "-" + std::to_string(::getpid());
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The DOS name of a data file in this test's directory, as a program would pass it.
    std::string dos(const std::string& base) const { return (dir_ / base).string(); }
    std::filesystem::path path(const std::string& base) const { return dir_ / base; }

    FileDescription description(const std::string& base, std::size_t record_length, std::size_t key_length,
                                Access access = Access::dynamic) const {
        return FileDescription{dos(base), record_length, key_length, access};
    }

    std::filesystem::path dir_;
};

}  // namespace txdesk::facilities::keyed::testing
