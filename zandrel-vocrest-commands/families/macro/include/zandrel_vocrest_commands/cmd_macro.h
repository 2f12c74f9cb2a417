// The macro family: Correct Pitch, Quantize Time, Note Leveling and Random Deviations. Each
// macro writes note edits measured from the analysed note (so running it again replaces its
// earlier result), is undoable, and records its arguments in the document's applied macros.
// Bodies run on the thread that holds the session, start no threads and keep no state.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/macro_config.h"

namespace zandrel_vocrest_commands::cmd_macro {

/// The family's entries: `macro.correct_pitch`, `macro.quantize_time`, `macro.level`,
/// `macro.random_deviations`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_macro
