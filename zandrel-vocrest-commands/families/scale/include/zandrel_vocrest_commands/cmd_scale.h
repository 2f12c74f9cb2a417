// The scale family: choosing and editing the project scale (library scales, cents steps,
// tonic, single degrees, equal and cyclic scales, stretch per octave), the pitch snap mode and
// naming rule, the reference pitch and its default, the tuning offset report, scale detection,
// dynamic just tuning and the Scala ".scl" and ".kbm" files.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_scale {

/// The family's eighteen entries, `scale.set` to `scale.dynamic_just_tuning`.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_scale
