// The track family: track creation, renaming, deletion, duplication, merging, splitting,
// ordering, listing, mix settings and the editable track. Clips name their sources by id;
// only `track.duplicate` adds sources (copies with fresh ids).
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_track {

/// The family's entries: `track.new`, `track.rename`, `track.delete`, `track.duplicate`,
/// `track.merge`, `track.split_by_source`, `track.split_by_selection`, `track.set`, `track.reorder`,
/// `track.list`, `track.edit`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_track
