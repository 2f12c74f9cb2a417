// Note surgery behind the separation and merge commands: cutting a note in two at a sample
// position, joining neighbouring notes of a source into one, finding the positions where a
// trill turns, and moving a note's centre to the centre of its own curve.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/source.h"

namespace zandrel_vocrest_commands::split {

/// The frame length used when a source has no analysis.
inline constexpr std::int64_t default_hop = 120;

/// The samples per analysis frame of a source: its analysis' hop, or `default_hop` without an
/// analysis or with a hop of 0 (a hand-made file), which would otherwise divide by zero.
std::int64_t frame_hop(const zandrel_vocrest_model::Source& source);

struct SplitNotes {
    zandrel_vocrest_model::Note left;
    zandrel_vocrest_model::Note right;
};

/// The two notes that replace `note` when it is cut at source sample `at`; the right one takes
/// `new_id` and a soft or hard separation. A hop below 1 counts as `default_hop`.
SplitNotes split_note(const zandrel_vocrest_model::Note& note, std::int64_t at, std::int64_t hop, std::uint64_t new_id,
                      bool hard);

/// Merges the notes of `source` that carry these ids into the first of them (its id is the
/// result); they must be neighbours in the source's list. Fails with the invalid-arguments
/// error "notes to merge must be adjacent in one source", leaving the source unchanged.
CmdResult<std::uint64_t> merge_notes(zandrel_vocrest_model::Source& source, std::span<const std::uint64_t> ids);

/// Sample positions at which a trill note turns, at least 9 frames apart and more than four
/// frames inside the note. A hop below 1 counts as `default_hop`.
std::vector<std::int64_t> trill_points(const zandrel_vocrest_model::Note& note, std::int64_t hop);

/// Moves the note's centre to the weighted centre of its curve, keeping its absolute pitch
/// and its edited target; a centre of 0 or NaN changes nothing.
void recentre(zandrel_vocrest_model::Note& note);

}  // namespace zandrel_vocrest_commands::split
