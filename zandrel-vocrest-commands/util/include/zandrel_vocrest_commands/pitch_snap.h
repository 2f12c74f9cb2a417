// Where a note's pitch snaps under the document's pitch snap mode, the reference offset of the
// document's reference pitch, and the tempo-map beat of a note's edited start. Shared by the
// note commands and the correction macros, so that a double click with the Pitch Tool and
// Correct Pitch agree on every target. Pure functions of the document.
#pragma once

#include <optional>

#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_commands::util {

/// The reference offset in cents: 1200 × log2(reference pitch / 440), computed in 64 bits and
/// narrowed; 0 at 440 Hz.
float ref_offset(const zandrel_vocrest_model::Document& document);

/// The tempo-map beat of the note's edited start on the project timeline (the origin of the
/// source that holds the note's id, 0 when no source holds it, plus span start plus start delta).
double note_beat(const zandrel_vocrest_model::Document& document, const zandrel_vocrest_model::Note& note);

/// What `snap_pitch` reads besides the document: the pitch, the beat it sounds at, the degree
/// direction filter of the scale snap (none: every degree that is not non_scale counts) and the
/// cents under a semitone that "floor" naming still gives to that semitone.
struct SnapRequest {
    float pitch_cents = 0.0f;
    double beat = 0.0;
    std::optional<bool> ascending;
    double floor_tolerance_cents = 28.0;
};

/// The pitch (cents above MIDI 0) to which a note at `pitch_cents` snaps: itself under "none";
/// the named semitone on the grid through the reference offset under "chromatic"; the nearest
/// degree of the document's scale under "key"; the nearest degree of the chord scale of the
/// chord at the beat (with the key at the beat) under "chord", as "key" without a chord there.
/// Worked in 64 bits, narrowed at the end.
float snap_pitch(const zandrel_vocrest_model::Document& document, const SnapRequest& request);

}  // namespace zandrel_vocrest_commands::util
