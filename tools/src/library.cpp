// The member directory of VORODUVA.LIB.
#include "facilities/library_abi.h"
#include "tools.h"

namespace {

using txdesk::facilities::LibraryMember;

const LibraryMember members[] = {
    {"CICSCNFG", txdesk::tools::make_cicscnfg}, {"KWHELP", txdesk::tools::make_kwhelp},
    {"INVOKSPF", txdesk::tools::make_invokspf}, {"CCHECKER", txdesk::tools::make_cchecker},
    {"INVOKANM", txdesk::tools::make_invokanm}, {"CCOMPILE", txdesk::tools::make_ccompile},
    {"INVOKRUN", txdesk::tools::make_invokrun}, {"CICSMAPS", txdesk::tools::make_cicsmaps},
    {"CDSMAINT", txdesk::tools::make_cdsmaint},
};

}  // namespace

TXDESK_LIBRARY_DIRECTORY(members)
