// Feeds arbitrary bytes to the facility as a data file and an index file:
// byte 0 picks the layout, bytes 1-2 where the data file ends and the index
// begins. Every open, read, start and close must give a status, never crash.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "facilities/keyed_file.h"

namespace {

using namespace txdesk::facilities::keyed;

const std::filesystem::path& work_directory() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "txdesk-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

void spill(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    struct Layout {
        std::size_t record_length, key_length;
    };
    constexpr std::array<Layout, 4> layouts{{{256, 18}, {1934, 14}, {12, 4}, {27, 8}}};
    const Layout layout = layouts[data[0] % layouts.size()];
    const bool writable = data[0] & 0x80;
    std::size_t split = std::min<std::size_t>(size - 3, (std::size_t{data[1]} << 8) | data[2]);
    const auto data_path = work_directory() / "FUZZ.DAT";
    spill(data_path, data + 3, split);
    spill(work_directory() / "FUZZ.IDX", data + 3 + split, size - 3 - split);
    std::filesystem::remove(work_directory() / "FUZZ.DAT.new");

    KeyedFile file({data_path.string(), layout.record_length, layout.key_length, Access::dynamic});
    if (!file.open(writable ? OpenMode::input_output : OpenMode::input).ok()) {
        file.close();
        return 0;
    }
    std::string record(layout.record_length, '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(record.data());
    std::size_t count = 0;
    while (file.read_next({bytes, record.size()}).ok()) ++count;
    if (file.status().ok() || (count > file.record_count())) std::abort();
    const bool whole_up = file.status() == status::end_of_file;
    // Down from the end: the same records when both ways reached the end.
    std::size_t back = 0;
    if (file.start(StartCondition::last, {}).ok()) {
        while (file.read_previous({bytes, record.size()}).ok()) ++back;
    }
    if (back > file.record_count() || (whole_up && file.status() == status::end_of_file && back != count)) std::abort();
    file.start(StartCondition::not_less, {bytes, layout.key_length});
    file.read({bytes, record.size()});
    if (writable) {
        file.rewrite({bytes, record.size()});
        record[0] = static_cast<char>(record[0] ^ 1);
        file.write({bytes, record.size()});
    }
    file.close();
    return 0;
}
