// The instance family: what a running instance answers about itself through its command
// channel (instance.*). The front ends answer these; the table holds their rows.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_instance {

/// The family's entries: `instance.info`, `instance.learn_tempo`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_instance
