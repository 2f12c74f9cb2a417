// The track family: track creation, renaming, deletion, duplication, merging, splitting, ordering, listing and the editable track.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_track {

/// The family's entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_track

namespace zandrel_vocrest_commands::cmd_track_roles {

/// The single entry `track.edit`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_track_roles
