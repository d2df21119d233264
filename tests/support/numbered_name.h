// Names made of a prefix and a number ("K107", "T12"), which the model tests
// make by the thousand.
#pragma once

#include <string>
#include <string_view>

namespace txdesk::testing {

// Built by appending: GCC 12 at -O2 warns falsely (-Wrestrict, GCC bug 105651)
// inside libstdc++ on `"K" + std::to_string(n)`, which inserts at the front.
inline std::string numbered_name(std::string_view prefix, unsigned long long number) {
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

}  // namespace txdesk::testing
