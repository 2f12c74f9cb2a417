// The tempo commands: detect and set the project tempo map and time signatures, edit beats,
// bar lines and tempo shapes, copy and paste tempos, manage each source's file tempo, and take
// over the musical context a host supplies. Every command edits the project map unless its
// `source` argument names a source, whose file tempo it then edits.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/file_tempo.h"

namespace zandrel_vocrest_commands::cmd_tempo {

/// The family's entries, one per command file.
std::vector<CommandSpec> specs();

/// The metronome's beat clicks (project sample, accent on bar starts by the first time
/// signature) from beat 0 to ten minutes past the end of the last clip, at most `max_clicks`.
std::vector<std::pair<std::int64_t, bool>> click_positions(const zandrel_vocrest_model::Document& document);

/// The source the tempo tools act on: that of the first selected note, else the first source.
std::optional<std::uint32_t> assign_source_of(const zandrel_vocrest_model::Document& document);

/// Tempo between the first and last point; `bpm` for one point or no forward span.
double average_bpm(const zandrel_vocrest_model::TempoMap& map);

/// A copy of the source's file tempo, or the default one (from its detected beats, else 120
/// BPM); none for an unknown id. Changes nothing.
std::optional<zandrel_vocrest_model::FileTempo> file_tempo_of(const zandrel_vocrest_model::Document& document,
                                                              std::uint32_t source);

}  // namespace zandrel_vocrest_commands::cmd_tempo
