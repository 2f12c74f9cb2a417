// Note names for the command layer: which semitone (MIDI note number) each note is called.
// A centre between two semitones is named after the one in the project's scale or, for a
// plain chromatic project, in a scale fitted to the notes; with the "offset" naming preference
// the grid is first moved by each source's tuning offset, so that a singer who stays 30 cents
// flat is named by the semitones sung.
//
// Pure reads of the session: each call computes afresh, keeps nothing and takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_model/note.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_analysis::tuning_offset {
struct TuningOffsetConfig;
}

namespace zandrel_vocrest_commands::names {

/// Note id to semitone.
using NameMap = std::unordered_map<std::uint64_t, std::int32_t>;
/// One flag per pitch class (0 = C).
using ScaleClasses = std::array<bool, 12>;

/// The names of every sounding note of every source, by the document's pitch-naming preference.
NameMap note_names(const Session& session);

/// The semitone a note is called: its entry in `names` (from `note_names`), else the nearest
/// semitone of its edited centre, halves away from zero, saturating (NaN gives 0).
std::int32_t name_of(const NameMap& names, const zandrel_vocrest_model::Note& note);

/// The semitones a source's plausible notes are sung as: their analysed centres named on the
/// source's own tuning grid. Empty for an unknown source.
NameMap sung_names(const Session& session, std::uint32_t source_id);

/// The names under the "offset" preference.
NameMap offset_note_names(const Session& session);

/// The offset, in (-50, 50] cents from the reference grid, that the source's notes share: the
/// tuning offset of their pitches measured from the reference pitch, with the installed tuning
/// settings. 0 for an unknown source, one without an analysis, and notes that share no offset
/// (the estimator's thresholds and its test of a common offset); the notes are then named and
/// corrected on the reference grid.
double naming_offset(const Session& session, std::uint32_t source_id);

/// The same with the given tuning settings.
double naming_offset(const Session& session, const zandrel_vocrest_model::Source& source,
                     const zandrel_vocrest_analysis::tuning_offset::TuningOffsetConfig& config);

/// The source's tuning offset with the installed tuning settings; none for an unknown source
/// or one without an analysis.
std::optional<double> source_tuning(const Session& session, std::uint32_t source_id);

/// The pitch classes of a scale; none for a plain chromatic scale, a non-cyclic one or a period
/// other than an octave (such scales give no preference).
std::optional<ScaleClasses> scale_classes(const zandrel_vocrest_model::Scale& scale);

/// The name of a note's edited centre measured from the semitone `sung` it is sung as.
std::int32_t edited_offset_name(const zandrel_vocrest_model::Note& note, std::int32_t sung, double reference_offset,
                                double naming_offset);

}  // namespace zandrel_vocrest_commands::names
