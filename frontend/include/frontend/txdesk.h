// TXDESK, the front end: start-up, the main menu cycle with its key step,
// the tool calls and the end of the run. Everything it draws and reads goes
// through KWSCREEN, and every program it uses is called by name.
#pragma once

#include <memory>
#include <string_view>

#include "facilities/program.h"

namespace txdesk::frontend {

inline constexpr std::string_view txdesk_name = "TXDESK";

// The front end as the first program of a run.
std::unique_ptr<facilities::Program> make_txdesk_program();

}  // namespace txdesk::frontend
