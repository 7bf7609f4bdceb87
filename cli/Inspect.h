// jetmend-cli --inspect: what a damaged file still holds, without writing.
#pragma once

#include <ostream>

#include "cli/CliOptions.h"

namespace jmcli {

// Scans the source with both readers, keeps the one the repair would keep,
// and reports every definition page with its columns and the rows of the
// page group that names it. Returns the program's exit status.
int RunInspect(const CliOptions& options, std::ostream& out, std::ostream& diagnostics);

}  // namespace jmcli
