#include "installer/data_files.h"

namespace txdesk::installer {
namespace {

template <class Record>
std::vector<std::uint8_t> bytes_of(const Record& record) {
    const auto bytes = record.bytes();
    return {bytes.begin(), bytes.end()};
}

std::vector<std::vector<std::uint8_t>> map_master_records() {
    // Key part 1 is binary zeros in all three, so a tool reading from the
    // start of the file meets them before any map of its own.
    MapMasterRecord first;
    first.zero_key_part_1();
    first.zero_key_part_2();
    first.zero_key_part_3();
    first.set_at(59, 9, "0");
    first.set_at(68, 5, "C");
    first.set_at(73, 2, "Y");
    first.set_at(75, 6, "3270");
    first.set_at(81, 3, "Y");

    MapMasterRecord second;
    second.zero_key_part_1();
    second.zero_key_part_2();
    second.set_key_part_3("0000");
    second.set_at(19, 14, "0");
    second.set_at(33, 7, "Y");
    second.set_at(40, 12, "2480");

    MapMasterRecord third;
    third.zero_key_part_1();
    third.set_key_part_2("");
    third.set_key_part_3("0000");
    third.set_at(26, 1, "0");
    third.set_at(27, 6, "U N  Y");
    third.set_at(33, 11, "000");
    third.set_at(44, 181, "00");

    return {bytes_of(first), bytes_of(second), bytes_of(third)};
}

std::vector<std::vector<std::uint8_t>> map_screen_records() {
    MapScreenRecord record;
    record.zero_key_part_1();
    record.zero_key_part_2();
    return {bytes_of(record)};
}

std::vector<std::vector<std::uint8_t>> pct_records() {
    return {bytes_of(PctRecord("CERR", "CICSCERR")), bytes_of(PctRecord("CMAP", "CICSDMAP")),
            bytes_of(PctRecord("CSMT", "CICSCSMT")), bytes_of(PctRecord("CSSN", "CICSCSSN")),
            bytes_of(PctRecord("CTRN", "CICSTRAN"))};
}

std::vector<std::vector<std::uint8_t>> fct_records() {
    // The prepared demonstration dataset entry (docs/installer.md says why
    // this and not 27 binary zeros).
    FctRecord record;
    record.set_dataset("DEMOFILE");
    record.set_data("0600000110P");
    return {bytes_of(record)};
}

}  // namespace

std::vector<std::vector<std::uint8_t>> initial_records(DataFile file) {
    switch (file) {
        case DataFile::map_master:
            return map_master_records();
        case DataFile::map_screen:
            return map_screen_records();
        case DataFile::pct:
            return pct_records();
        case DataFile::fct:
            return fct_records();
    }
    return {};
}

std::array<std::string, 4> build_file_paths(std::string_view directory_argument) {
    const std::size_t first = directory_argument.find_first_not_of(' ');
    // The directory part: the whole first word, however long. A cut one would
    // name another directory, and the files would go there.
    std::string directory;
    if (first != std::string_view::npos) {
        const std::string_view rest = directory_argument.substr(first);
        directory = std::string(rest.substr(0, rest.find(' ')));
        const bool letter = directory.size() == 1 && ((directory[0] >= 'A' && directory[0] <= 'Z') ||
                                                      (directory[0] >= 'a' && directory[0] <= 'z'));
        if (letter) directory += ':';  // a drive letter; "." is the directory it names
        if (directory.back() != ':') directory += '\\';
    }

    std::array<std::string, 4> paths;
    for (std::size_t i = 0; i < data_files.size(); ++i) paths[i] = directory + std::string(data_files[i].base_name);
    return paths;
}

}  // namespace txdesk::installer
