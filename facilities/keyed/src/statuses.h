// The statuses of failed system calls: an errno as the status a caller sees.
#pragma once

#include "facilities/keyed_file.h"

namespace txdesk::facilities::keyed::detail {

// The errno of a failed open, kLockHeld for a lock held elsewhere; `missing`
// for a file that does not exist.
FileStatus status_for_open_errno(int error, FileStatus missing);

// Whether a failed write found no room (a full disk, a file size limit, a quota).
bool no_room(int error);

// The errno of a failed write: `when_full` when it found no room, else 30.
FileStatus status_for_write_errno(int error, FileStatus when_full);

}  // namespace txdesk::facilities::keyed::detail
