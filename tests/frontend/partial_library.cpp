// A VORODUVA.LIB that holds only CICSCNFG and KWHELP, both doing nothing:
// TXDESK starts with it, and the first tool key finds no member.
#include "facilities/library_abi.h"

namespace {

class DoesNothing final : public txdesk::facilities::Program {
public:
    void run(txdesk::facilities::Runtime&, std::span<const txdesk::facilities::Parameter>) override {}
};

std::unique_ptr<txdesk::facilities::Program> make_nothing() { return std::make_unique<DoesNothing>(); }

const txdesk::facilities::LibraryMember members[] = {{"CICSCNFG", make_nothing}, {"KWHELP", make_nothing}};

}  // namespace

TXDESK_LIBRARY_DIRECTORY(members)
