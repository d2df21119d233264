// INSTALL, the installer: an option menu that creates the development
// system's four keyed data files with their initial records, in the drive or
// directory named on its command line.
#pragma once

#include <memory>
#include <string_view>

#include "facilities/keyed_file.h"
#include "facilities/program.h"

namespace txdesk::installer {

inline constexpr std::string_view install_program_name = "INSTALL";

// How a run ended, for the executable's main: a failed file operation during
// an install is a failed run.
struct InstallOutcome {
    bool install_failed = false;
};

struct InstallSettings {
    // Looks up TXDESK_DRIVE_X for the keyed files' drive letters.
    facilities::keyed::Environment environment = facilities::keyed::process_environment();
    // Filled in as the run ends; may be null when nobody asks.
    std::shared_ptr<InstallOutcome> outcome;
};

// INSTALL as the first program of a run. It calls KWSCREEN by name and takes
// its directory argument from the runtime's command line.
facilities::ProgramFactory install_program_factory(InstallSettings settings);

// The exit status of the process: the run's own status (non-zero after a call
// failure), else 1 when an install failed, else 0.
int install_exit_status(int run_status, const InstallOutcome& outcome);

}  // namespace txdesk::installer
