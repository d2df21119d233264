// A shared object built for another interface version. Its member table is
// deliberately unusable: the facility must refuse the file on the version
// alone, before it looks at anything else in the directory.
#include "facilities/library_abi.h"

extern "C" __attribute__((visibility("default"))) const txdesk::facilities::LibraryDirectory*
txdesk_library_directory() {
    static const txdesk::facilities::LibraryDirectory directory{txdesk::facilities::library_abi_version + 1, 1,
                                                                nullptr};
    return &directory;
}
