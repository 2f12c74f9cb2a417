// The host family: what an ARA host reports about its own state (host.*).
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_host {

/// The family's entries: `host.select`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_host
