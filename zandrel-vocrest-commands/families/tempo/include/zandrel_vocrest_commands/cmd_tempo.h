// The tempo commands: detect and set the project tempo map and time signatures, edit beats,
// bar lines and tempo shapes, copy and paste tempos, manage each source's file tempo, and take
// over the musical context a host supplies. Every command edits the project map unless its
// `source` argument names a source, whose file tempo it then edits.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::cmd_tempo {

/// The family's entries, one per command file.
std::vector<CommandSpec> specs();

/// The metronome's beat clicks (project sample, accent on bar starts by the first time
/// signature) from beat 0 to ten minutes past the end of the last clip, at most `max_clicks`.
std::vector<std::pair<std::int64_t, bool>> click_positions(const zandrel_vocrest_model::Document& document);

}  // namespace zandrel_vocrest_commands::cmd_tempo
