// Checks for values made in code before they are stored: the finite numbers of an analysis
// (its JSON metadata), and one computed number. Documents, notes and every other record are
// checked by their own writers, through their record descriptions (document_json.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_model {

/// Fails with "non-finite number in {field}" for the first float of the parts of an analysis
/// that are stored as JSON metadata (events, chords, keys, beats, params), for example
/// "events[1].strength"; the binary frame lists may hold NaN.
zandrel_vocrest_math::Result<void> check_finite(const Analysis& analysis);

/// `value` itself when finite, else "non-finite number in {field}": for code that computes a
/// number (a gain from a level ratio, a shift from a measured pitch) before storing it in a record.
zandrel_vocrest_math::Result<double> require_finite(double value, std::string_view field);

/// Whether a change just made to a document leaves its numbers savable: the document's own
/// record (without the notes) and each note that differs from the note of its id in `before`
/// (every note of a list that no longer shares its notes with `before`'s) must hold no
/// non-finite number where their records cannot. Fails with the writer's refusal,
/// "non-finite number in tempo.bpm" or "note 3: non-finite number in
/// edits.pitch_offset_cents", so that a command fails instead of leaving a document that no
/// save can write. A refusal `before` already held is not the change's. Tracks are checked
/// one by one, only those of blocks no longer shared with `before` (TrackList) that differ
/// from `before`'s at their place, so that the check costs what the change touched; both documents are left as they were (their tracks are set aside
/// while the rest of each record is written).
zandrel_vocrest_math::Result<void> check_change_savable(Document& after, Document& before);

/// Holds the stored values of a document just read to the ranges the commands keep them in
/// (the held ranges of the note span and edit, track, sound-settings, scale and chord
/// records), so that no file makes a render of NaN, infinities or noise, nor a note no take
/// can hold. Gives one text per value held, in document order,
/// "`sources[0].notes[2].edits.gain_db` held to 24: 3.4e38"; empty when all lay inside.
std::vector<std::string> hold_stored_values(Document& document);

}  // namespace zandrel_vocrest_model
