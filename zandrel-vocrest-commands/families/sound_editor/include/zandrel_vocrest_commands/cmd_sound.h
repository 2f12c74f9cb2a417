// The sound editor commands: read, set, copy, paste and reset a source's Sound Editor settings
// as JSON, write its harmonic bars and EQ bands, shuffle a run of them from the document seed
// and set the formant shift of one band.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_sound {

/// The family's entries, one per `sound_editor.*` command.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_sound
