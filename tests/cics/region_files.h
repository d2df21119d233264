// The files of a test region: the PCT, the FCT, datasets, and load/ linked
// to the programs the build compiled.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "facilities/keyed_file.h"
#include "installer/data_files.h"

namespace txdesk::cics::test_region {

namespace keyed = facilities::keyed;

inline void write_pct(const std::filesystem::path& region, std::vector<std::pair<std::string, std::string>> entries) {
    keyed::KeyedFile file({(region / "KWTSTPCT.DAT").string(), 12, 4});
    ASSERT_TRUE(file.open(keyed::OpenMode::output).ok());
    std::sort(entries.begin(), entries.end());
    for (const auto& [transid, program] : entries)
        ASSERT_TRUE(file.write(installer::PctRecord(transid, program).bytes()).ok());
    file.close();
}

// FCT records as their 27 characters, in key order.
inline void write_fct(const std::filesystem::path& region, const std::vector<std::string>& records) {
    keyed::KeyedFile file({(region / "KWTSTFCT.DAT").string(), 27, 8});
    ASSERT_TRUE(file.open(keyed::OpenMode::output).ok());
    for (const std::string& record : records)
        ASSERT_TRUE(file.write(std::vector<std::uint8_t>(record.begin(), record.end())).ok());
    file.close();
}

// A dataset of 20-byte records keyed on their first 5; the status of the open
// output that creates it.
inline keyed::FileStatus write_dataset(const std::filesystem::path& region, const std::string& name,
                                       const std::vector<std::string>& records,
                                       std::vector<keyed::KeyDescription> alternate_keys = {}) {
    keyed::KeyedFile file({(region / (name + ".DAT")).string(), 20, 5, keyed::Access::dynamic, 0, alternate_keys});
    const keyed::FileStatus opened = file.open(keyed::OpenMode::output);
    if (!opened.ok()) return opened;
    for (std::string record : records) {
        record.resize(20, ' ');
        EXPECT_TRUE(file.write(std::vector<std::uint8_t>(record.begin(), record.end())).ok());
    }
    file.close();
    return opened;
}

inline std::string read_record(const std::filesystem::path& region, const std::string& name, const std::string& key) {
    keyed::KeyedFile file({(region / (name + ".DAT")).string(), 20, 5});
    if (!file.open(keyed::OpenMode::input).ok()) return "not open";
    std::vector<std::uint8_t> record(20, ' ');
    std::copy(key.begin(), key.end(), record.begin());
    if (!file.read(record).ok()) return "not found";
    return std::string(record.begin(), record.end());
}

}  // namespace txdesk::cics::test_region
