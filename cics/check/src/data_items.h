// The data items of a program as the check needs them: each name's size in
// bytes, its usage and digits, and a numeric VALUE; read from the DATA
// DIVISION of `cobc -E` text. Sizes follow -std=ibm: binary items of 1-4
// digits take 2 bytes, 5-9 take 4, more take 8.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace txdesk::cics {

struct DataItem {
    enum class Usage { display, binary, packed, float_short, float_long, pointer, index, group };
    std::size_t size = 0;  // one occurrence
    Usage usage = Usage::display;
    int digits = 0;
    std::optional<long long> value;  // VALUE of a numeric item
};

// Items by name in capitals; a name given twice keeps its first item.
std::map<std::string, DataItem> read_data_items(std::string_view preprocessed);

}  // namespace txdesk::cics
