// The note-assignment family: the tools that correct what detection decided about a
// recording (which notes sound, the pitch a note was sung at, its starting point, its
// sibilants and energy share) and the copies of chords and keys between the project and a
// source's own analysis. Every command is undoable; every check runs before anything changes.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_assign {

/// The family's entries: `assign.activate`, `assign.force_pitch`, `assign.search_pitch`,
/// `assign.set_starting_point`, `assign.set_sibilant_ranges`, `assign.set_energy_share`,
/// `assign.copy_song_to_assignment`, `assign.copy_assignment_to_song`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_assign
