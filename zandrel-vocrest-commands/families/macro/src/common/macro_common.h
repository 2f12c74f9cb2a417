// What several macros share: the notes a macro works on, the tolerance that shrinks a move,
// re-centring a note whose drift is reduced, note values, and the planned moves of notes in
// time with their repair pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_macro {

/// The ids a macro works on: those `select` names; without it the document's selection as
/// stored when it is not empty, else every note. A selector error is returned unchanged.
CmdResult<std::vector<std::uint64_t>> macro_targets(const Session& session, const std::optional<std::string>& select);


/// True when the source has an analysis with frames.
bool has_frames(const zandrel_vocrest_model::Source& source);

/// Cents to add to a note's pitch offset so that its centre stays put once its drift is
/// reduced to `remaining_drift_pct` percent; 0 when re-centring does not apply (the macro
/// setting `recenter_below_pct` at or below the remaining percentage, or no stored frames).
float recentre_amount(const Session& session, const zandrel_vocrest_model::Note& note, float remaining_drift_pct);

/// A note value ("1/8", "1/8T", "1/16", ...) in beats; none for any other text and for a value
/// that is 0 or not finite ("1/0", "1/inf"), which no grid can be laid on.
std::optional<double> note_value(std::string_view text);

/// A requested new start delta for a note.
struct MoveRequest {
    std::uint64_t note = 0;
    std::int64_t start_delta = 0;
};

/// The new time deltas of one note.
struct PlannedMove {
    std::uint64_t note = 0;
    std::int64_t start_delta = 0;
    std::int64_t end_delta = 0;
    friend bool operator==(const PlannedMove&, const PlannedMove&) = default;
};

/// Every note whose time edits change when the requested notes move: a moved note keeps its
/// length unless it touches a moved next note, and an unmoved note that touches a moved
/// neighbour follows it, so touching notes keep touching. Source by source, in note order.
std::vector<PlannedMove> planned_moves(const zandrel_vocrest_model::Document& document,
                                       std::span<const MoveRequest> requests);

/// Writes the planned deltas (raising each note's revision), then tidies every source: notes
/// shorter than 1 ms are lengthened to 1 ms and a note that would start before the previous
/// note's end starts at that end (these repairs leave revisions alone).
void apply_moves(zandrel_vocrest_model::Document& document, std::span<const PlannedMove> moves);

}  // namespace zandrel_vocrest_commands::cmd_macro
