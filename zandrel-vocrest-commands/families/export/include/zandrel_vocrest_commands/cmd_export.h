// The export family: the headless render, audio export, MIDI and tempo-map exports, lead sheet, curve and note exports.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_export {

/// The family's entries, in table order.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_export
