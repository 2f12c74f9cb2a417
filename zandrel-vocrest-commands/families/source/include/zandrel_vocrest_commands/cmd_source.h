// The source family: import, detection jobs and their installation, analysis sidecars, algorithms and parameters, traced shifts, relinking.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_source {

/// The family's entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_source
