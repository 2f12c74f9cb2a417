// The key family: the `keys.*` commands that build and edit the Key Track.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_keys {

/// The family's entries, one per command file.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_keys
