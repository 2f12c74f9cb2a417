// The tuning family: the Tuning Ruler and Mode Ruler edits of the project scale (insert and
// remove intervals, fill in or strip the chromatic degrees, round to equal temperament, make a
// degree the tonic), the Tuning and Mode lock, Notes Reflect Scale Changes, degree names,
// named copies of the scale and the library scales that hold the same notes.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_tuning {

/// The family's eleven entries, `scale.insert_interval` to `scale.related`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_tuning
