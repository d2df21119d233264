// The members of VORODUVA.LIB: the stand-ins for the development tool
// programs, the configuration program and the help program.
#pragma once

#include <memory>

#include "facilities/program.h"

namespace txdesk::tools {

std::unique_ptr<facilities::Program> make_cicscnfg();
std::unique_ptr<facilities::Program> make_kwhelp();
std::unique_ptr<facilities::Program> make_invokspf();
std::unique_ptr<facilities::Program> make_cchecker();
std::unique_ptr<facilities::Program> make_invokanm();
std::unique_ptr<facilities::Program> make_ccompile();
std::unique_ptr<facilities::Program> make_invokrun();
std::unique_ptr<facilities::Program> make_cicsmaps();
std::unique_ptr<facilities::Program> make_cdsmaint();

}  // namespace txdesk::tools
