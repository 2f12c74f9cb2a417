// The chord family: the `chords.*` commands that build and edit the Chord Track.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_chords {

/// The family's entries, one per command file.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_chords
