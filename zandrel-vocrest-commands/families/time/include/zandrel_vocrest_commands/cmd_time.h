// The note timing family: moving, stretching, time handles, attack speeds and snapping notes to the time grid.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_time {

/// The family's entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_time
