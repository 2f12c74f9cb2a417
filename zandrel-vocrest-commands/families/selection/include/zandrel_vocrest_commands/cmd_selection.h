// The selection commands: change the document's note selection, keeping the previous one as
// the last selection, and answer {"selection": [ids]}. None is undoable.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_selection {

/// The family's entries: the fifteen `selection.*` commands.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_selection
