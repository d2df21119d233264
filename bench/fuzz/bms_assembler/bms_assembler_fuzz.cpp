// Feeds arbitrary bytes to the map assembler. A source that assembles must
// give records that read back, a copybook, and maps that send and receive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cics/bms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace txdesk::cics;
    const bms::AssembleResult result = bms::assemble(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.mapset) return 0;
    const bms::MapsetDefinition& mapset = *result.mapset;
    if (!bms::mapset_from_records(bms::map_master_records(mapset), bms::map_screen_records(mapset))) __builtin_trap();
    (void)bms::symbolic_map_copybook(mapset);
    for (const bms::MapDefinition& map : mapset.maps) {
        Terminal3270 terminal;
        std::vector<std::uint8_t> symbolic(static_cast<std::size_t>(bms::symbolic_layout(map).size), 'A');
        bms::SendOptions options;
        options.erase = true;
        bms::send_map(terminal, map, symbolic, options);
        bms::receive_map(terminal, map, symbolic);
    }
    return 0;
}
