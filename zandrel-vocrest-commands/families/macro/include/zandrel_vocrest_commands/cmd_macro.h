// The macro family: Correct Pitch, Quantize Time, Leveling and Random Deviations.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_macro {

/// The family's entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_macro
