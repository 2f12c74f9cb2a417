// The scale family, every `scale.*` command: choosing and editing the project scale (library
// scales, cents steps, tonic, single degrees, equal and cyclic scales, stretch per octave and the
// Stretch Tuning curve), the Tuning Ruler and Mode Ruler edits (insert and remove intervals, fill
// in or strip the chromatic degrees, round to equal temperament, make a degree the tonic), the
// Tuning and Mode lock, Notes Reflect Scale Changes, degree names, named copies and related
// scales, the pitch snap mode and naming rule, the reference pitch and its default, the tuning
// offset report, scale detection, dynamic just tuning, the Scala ".scl" and ".kbm" files, and the
// program's own scale files (opening, applying library presets, saving, listing). The file
// format, its readers and the listing operations themselves are in scale_files.h.
#pragma once

#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_scale {

/// The family's entries, one for each command file.
std::vector<CommandSpec> specs();

}  // namespace zandrel_vocrest_commands::cmd_scale
