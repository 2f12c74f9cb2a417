// The note-assignment family: activation, forced and searched pitches, starting points, sibilant ranges, energy shares, and the song's chords and keys copied to and from a source.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_assign {

/// The family's entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_assign
