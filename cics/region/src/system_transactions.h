// The system transactions the region runs itself, and the sign-on table.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "cics/region_loop.h"

namespace txdesk::cics {

bool is_system_program(const std::string& program);
// Runs one step of a system transaction; a transaction to start next (CTRN), if any.
std::optional<std::string> run_system_transaction(Region& region, const std::string& transid,
                                                  const std::string& program, std::span<const std::uint8_t> commarea,
                                                  std::uint8_t aid);

}  // namespace txdesk::cics
