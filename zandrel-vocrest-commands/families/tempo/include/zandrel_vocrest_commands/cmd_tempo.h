// The tempo commands: detect and set the project tempo map and time signatures, edit beats,
// bar lines and tempo shapes, copy and paste tempos, manage each source's file tempo, and take
// over the musical context a host supplies. Every command edits the project map unless its
// `source` argument names a source, whose file tempo it then edits.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_tempo {

/// The family's entries, one per command file.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_tempo
