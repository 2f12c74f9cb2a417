// The stretch family: the Stretch Tuning curve of the project scale, which bends its pitches
// away from C4 (flat in the bass, sharp in the treble): set from handles, set to the standard
// piano-like curve, or removed together with the stretch per octave.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_stretch {

/// The family's three entries: `scale.stretch_curve`, `scale.stretch_standard`, `scale.stretch_reset`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_stretch
