// The bodies of the source family, shared between its source files and its table.
#pragma once

#include <optional>
#include <string>

#include "zandrel_vocrest_commands/cmd_source.h"

namespace zandrel_vocrest_commands::cmd_source {

CmdResult<Value> import(Session& session, Import args);
CmdResult<Value> detect_cmd(Session& session, Detect args);
CmdResult<Value> set_algorithm(Session& session, SetAlgorithm args);
CmdResult<Value> set_default_algorithm(Session& session, SetDefaultAlgorithm args);
CmdResult<Value> set_traced_shift(Session& session, SetTracedShift args);
CmdResult<Value> set_params(Session& session, SetParams args);
CmdResult<Value> save_assignment(Session& session, SourceArg args);
CmdResult<Value> load_assignment(Session& session, SourceArg args);
CmdResult<Value> remove_assignment(Session& session, SourceArg args);
CmdResult<Value> relink(Session& session, Relink args);

/// The whole file as bytes in a string; the free-text error "{path}: {system message}" when
/// it cannot be read.
CmdResult<std::string> read_file(const std::string& path);

/// An algorithm text of the source commands: exactly "auto" or "automatic" gives none (the
/// automatic choice), anything else the lenient name reader's algorithm, or the
/// invalid-arguments error "unknown algorithm {}".
CmdResult<std::optional<zandrel_vocrest_model::Algorithm>> algorithm_text(const std::string& text);

/// Whether the import's tempo should come from the audio's beats rather than the notes' rhythm:
/// the mix-share measurement is on (`mix_tracker_min_low_share` above 0), the source is melodic,
/// `rhythm_for_melodic` is on and the audio's low-band share reaches the threshold.
bool over_mix_share(const Session& session, std::uint32_t source);
/// The low-band share of the source's decoded audio over its plausible notes; none without
/// the source or its audio.
std::optional<double> audio_low_share(const Session& session, std::uint32_t source);

}  // namespace zandrel_vocrest_commands::cmd_source
