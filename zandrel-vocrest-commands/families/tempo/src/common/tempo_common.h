// What the tempo commands share: the choice between the project tempo map and a source's file
// tempo, the file tempo helpers, a source's detected beats on the project timeline, and small
// checks and readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/cmd_tempo.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/file_tempo.h"
#include "zandrel_vocrest_model/tempo.h"

namespace zandrel_vocrest_commands::cmd_tempo {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::FileTempo;
using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoPoint;

/// Most whole beats one shape, copy or paste may fill or copy.
inline constexpr double max_edit_beats = 1'000'000.0;

/// The map a command edits and the project sample of its sample 0 (0 for the project map).
struct TargetMap {
    TempoMap* map = nullptr;
    double origin = 0.0;
};

/// The project map without `source`; else the source's file tempo map (stored first when the
/// source has none). "no source {id}" (invalid arguments) for an unknown id.
CmdResult<TargetMap> target_map(Document& document, std::optional<std::uint32_t> source);

/// The source's stored file tempo for editing, storing the default one first.
CmdResult<FileTempo*> file_tempo_mut(Document& document, std::uint32_t source);

/// The map of the beat grid: the assigned source's file tempo on the timeline in file mode,
/// else the project map.
TempoMap grid_tempo(const Document& document, bool file_mode);

/// Most clicks `click_positions` lists (at 999 BPM more than seventeen hours).
inline constexpr std::int64_t max_clicks = std::int64_t{1} << 20;

// `click_positions` is declared with the family's entries (cmd_tempo.h).

/// The source's detected beats in project samples; none without source, analysis or beats.
std::optional<std::vector<std::int64_t>> single_beats(const Session& session, std::uint32_t source);

/// A numerator of 1 to 64 over a power of two from 1 to 64.
bool valid_signature(std::uint32_t numerator, std::uint32_t denominator);

/// The whole file; a failure carries the system's text.
CmdResult<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

/// A JSON number, or null for a value that is not finite.
Value number_or_null(double value);

}  // namespace zandrel_vocrest_commands::cmd_tempo
