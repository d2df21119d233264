// What INSTALL says on standard error when an install fails, once the
// terminal is restored: the screen's one message cannot name the file, the
// operation or the reason.
#pragma once

#include <string>
#include <string_view>

#include "facilities/keyed_file.h"

namespace txdesk::installer {

// "status 30 (permanent error)": the status with its meaning.
std::string status_with_meaning(facilities::keyed::FileStatus status);

// One line: the file (its DOS name, and the host path it stands for), the
// operation, the status with its meaning, and what the host shows of the
// cause (an unmapped drive, a directory that is missing or cannot be written).
std::string install_failure_line(std::string_view dos_name, std::string_view operation,
                                 facilities::keyed::FileStatus status,
                                 const facilities::keyed::Environment& environment);

// Whether a data file or an index file (a regular file) lies at the host path
// of `dos_name`, whether or not it opens: such a pair is asked about before
// it is replaced.
bool pair_is_on_disk(std::string_view dos_name, const facilities::keyed::Environment& environment);

}  // namespace txdesk::installer
