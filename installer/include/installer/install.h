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

struct InstallSettings {
    // Looks up TXDESK_DRIVE_X for the keyed files' drive letters.
    facilities::keyed::Environment environment = facilities::keyed::process_environment();
};

// INSTALL as the first program of a run. It calls KWSCREEN by name and takes
// its directory argument from the runtime's command line. A failed install
// and a screen of the wrong size leave exit status 1 and a line for standard
// error with the runtime (set_exit); every other end leaves nothing (status 0).
facilities::ProgramFactory install_program_factory(InstallSettings settings);

}  // namespace txdesk::installer
