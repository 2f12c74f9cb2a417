// The source family: import, detection, algorithms and parameters, traced shifts, analysis
// sidecars and relinking. The detection jobs and source audio helpers it builds on live in
// `detect_job.h` and `source_audio.h`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_source {

/// The family's entries: `source.import`, `source.detect`, `source.set_algorithm`,
/// `source.set_default_algorithm`, `source.set_traced_shift`, `source.set_params`,
/// `source.save_assignment`, `source.load_assignment`, `source.remove_assignment`, `source.relink`.
std::vector<CommandSpec> specs();

/// Writes the analysis sidecar of `source` as `source.save_assignment` does: to `path`, else
/// beside the source's audio, atomically and made durable; {"path": where}. It reads the source
/// alone, so a copy of the source may be written on another thread while the session goes on.
CmdResult<Value> write_sidecar(const zandrel_vocrest_model::Source& source, const std::optional<std::string>& path);

}  // namespace zandrel_vocrest_commands::cmd_source
