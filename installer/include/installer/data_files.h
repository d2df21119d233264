// The development system's four keyed data files: their DOS names, record
// layouts and keys, the records the installer writes into a new file, and the
// way the installer's directory argument becomes the four file paths.
//
// The tool programs read and extend these files; this header is the one place
// that defines them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace txdesk::installer {

enum class DataFile { map_master, map_screen, pct, fct };

struct DataFileLayout {
    DataFile file;
    std::string_view base_name;  // the DOS name, 12 characters
    std::size_t record_length;
    std::size_t key_length;  // the prime key starts at the first byte
};

// In the order the file paths are built: map master, map screen, PCT, FCT.
inline constexpr std::array<DataFileLayout, 4> data_files{{
    {DataFile::map_master, "MPMSTR01.DAT", 256, 18},
    {DataFile::map_screen, "MPSCRN01.DAT", 1934, 14},
    {DataFile::pct, "KWTSTPCT.DAT", 12, 4},
    {DataFile::fct, "KWTSTFCT.DAT", 27, 8},
}};

constexpr const DataFileLayout& layout_of(DataFile file) { return data_files[static_cast<std::size_t>(file)]; }

// A fixed-length record: a byte array with named fields on top. Text fields
// are written blank-padded (or cut) to their width.
template <std::size_t Length>
class FixedRecord {
public:
    static constexpr std::size_t length = Length;
    FixedRecord() { bytes_.fill(' '); }

    std::span<std::uint8_t, Length> bytes() { return bytes_; }
    std::span<const std::uint8_t, Length> bytes() const { return bytes_; }
    friend bool operator==(const FixedRecord&, const FixedRecord&) = default;

protected:
    // A field at a 0-based offset.
    std::string_view field(std::size_t at, std::size_t width) const {
        return {reinterpret_cast<const char*>(bytes_.data() + at), width};
    }
    void set_field(std::size_t at, std::size_t width, std::string_view text) {
        for (std::size_t i = 0; i < width; ++i)
            bytes_[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
    void fill_field(std::size_t at, std::size_t width, std::uint8_t byte) {
        for (std::size_t i = 0; i < width; ++i) bytes_[at + i] = byte;
    }

private:
    std::array<std::uint8_t, Length> bytes_;
};

// MPMSTR01.DAT: a key of three parts (7, 7 and 4 bytes), then 238 bytes that
// the screen development tools lay out.
class MapMasterRecord : public FixedRecord<256> {
public:
    static constexpr std::size_t key_part_1_at = 0, key_part_1_width = 7;
    static constexpr std::size_t key_part_2_at = 7, key_part_2_width = 7;
    static constexpr std::size_t key_part_3_at = 14, key_part_3_width = 4;
    static constexpr std::size_t data_at = 18, data_width = 238;

    std::string_view key_part_1() const { return field(key_part_1_at, key_part_1_width); }
    std::string_view key_part_2() const { return field(key_part_2_at, key_part_2_width); }
    std::string_view key_part_3() const { return field(key_part_3_at, key_part_3_width); }
    std::string_view data() const { return field(data_at, data_width); }
    void set_key_part_1(std::string_view text) { set_field(key_part_1_at, key_part_1_width, text); }
    void set_key_part_2(std::string_view text) { set_field(key_part_2_at, key_part_2_width, text); }
    void set_key_part_3(std::string_view text) { set_field(key_part_3_at, key_part_3_width, text); }
    void zero_key_part_1() { fill_field(key_part_1_at, key_part_1_width, 0x00); }
    void zero_key_part_2() { fill_field(key_part_2_at, key_part_2_width, 0x00); }
    void zero_key_part_3() { fill_field(key_part_3_at, key_part_3_width, 0x00); }
    // Text into the data area at a 1-based record position, as the tools number them.
    void set_at(std::size_t position, std::size_t width, std::string_view text) {
        set_field(position - 1, width, text);
    }
};

// MPSCRN01.DAT: a key of two parts (7 and 7 bytes), then a 24 x 80 screen.
class MapScreenRecord : public FixedRecord<1934> {
public:
    static constexpr std::size_t key_part_1_at = 0, key_part_1_width = 7;
    static constexpr std::size_t key_part_2_at = 7, key_part_2_width = 7;
    static constexpr std::size_t screen_at = 14, screen_width = 1920;

    std::string_view key_part_1() const { return field(key_part_1_at, key_part_1_width); }
    std::string_view key_part_2() const { return field(key_part_2_at, key_part_2_width); }
    std::string_view screen() const { return field(screen_at, screen_width); }
    void set_key_part_1(std::string_view text) { set_field(key_part_1_at, key_part_1_width, text); }
    void set_key_part_2(std::string_view text) { set_field(key_part_2_at, key_part_2_width, text); }
    void zero_key_part_1() { fill_field(key_part_1_at, key_part_1_width, 0x00); }
    void zero_key_part_2() { fill_field(key_part_2_at, key_part_2_width, 0x00); }
    void set_screen(std::string_view text) { set_field(screen_at, screen_width, text); }
};

// KWTSTPCT.DAT: a transaction identifier (the key) and the program it runs.
class PctRecord : public FixedRecord<12> {
public:
    static constexpr std::size_t transaction_at = 0, transaction_width = 4;
    static constexpr std::size_t program_at = 4, program_width = 8;

    PctRecord() = default;
    PctRecord(std::string_view transaction, std::string_view program) {
        set_transaction(transaction);
        set_program(program);
    }
    std::string_view transaction() const { return field(transaction_at, transaction_width); }
    std::string_view program() const { return field(program_at, program_width); }
    void set_transaction(std::string_view text) { set_field(transaction_at, transaction_width, text); }
    void set_program(std::string_view text) { set_field(program_at, program_width, text); }
};

// KWTSTFCT.DAT: a dataset name (the key) and 19 bytes of dataset data.
class FctRecord : public FixedRecord<27> {
public:
    static constexpr std::size_t dataset_at = 0, dataset_width = 8;
    static constexpr std::size_t data_at = 8, data_width = 19;

    std::string_view dataset() const { return field(dataset_at, dataset_width); }
    std::string_view data() const { return field(data_at, data_width); }
    void set_dataset(std::string_view text) { set_field(dataset_at, dataset_width, text); }
    void set_data(std::string_view text) { set_field(data_at, data_width, text); }
};

// The records a newly created file receives, in the order they are written
// (ascending key order), each exactly record_length bytes.
std::vector<std::vector<std::uint8_t>> initial_records(DataFile file);

// The four file paths, in the order of data_files, from the directory
// argument (the command-line text after the program name; leading blanks
// are skipped here too): the name the installer hands to the keyed-file
// facility, an optional drive and directory followed by the base name. A
// blank argument gives the bare base names; a one-letter argument is a drive
// ("A" gives "A:"); a directory part that does not end in ':' is followed by
// '\'. The directory part is the whole first word, never cut; later words
// are not used.
std::array<std::string, 4> build_file_paths(std::string_view directory_argument);

}  // namespace txdesk::installer
