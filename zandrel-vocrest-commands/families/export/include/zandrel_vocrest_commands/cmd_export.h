// The export family: the headless render, audio export, MIDI and tempo-map exports, lead sheet,
// curve and note exports. None is undoable.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_export {

/// The family's entries: `render`, `export.audio`, `export.midi`, `export.tempo_map`,
/// `export.lead_sheet`, `export.curves`, `export.notes`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_export
