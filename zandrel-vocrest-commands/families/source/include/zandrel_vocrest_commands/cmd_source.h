// The source family: import, detection, algorithms and parameters, traced shifts, analysis
// sidecars and relinking. The detection jobs and source audio helpers it builds on live in
// `detect_job.h` and `source_audio.h`.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/source_records.h"
#include "zandrel_vocrest_model/algorithm.h"

namespace zandrel_vocrest_commands::cmd_source {

/// The family's entries, in table order.
std::vector<CommandSpec> specs();

/// The algorithm an import detects with (none: the automatic choice): without a text the
/// document's default algorithm, else the session's remembered automatic one; "auto" and
/// "automatic" exactly for the automatic choice; any other text through the lenient name
/// reader, failing with the invalid-arguments error "unknown algorithm {}".
CmdResult<std::optional<zandrel_vocrest_model::Algorithm>> import_algorithm(const Session& session,
                                                                            const std::optional<std::string>& text);

}  // namespace zandrel_vocrest_commands::cmd_source
