/*
 * Turns a pitch into the target it snaps to, and a note into the beat at which chord and key are
 * looked up. A caller can pass the result of `note_beat` as the request's beat.
 */
#include "zandrel_vocrest_commands/pitch_snap.h"

#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_model/harmony.h"

namespace zandrel_vocrest_commands::util {

using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::PitchSnap;

// For example, 432 Hz gives about -31.8 cents.
float ref_offset(const Document& document) {
    return static_cast<float>(zandrel_vocrest_math::units::ratio_to_cents(document.reference_pitch / 440.0));
}

double note_beat(const Document& document, const zandrel_vocrest_model::Note& note) {
    const auto found = document.find_note(note.id);
    const std::int64_t origin = document.source_origin(found ? found->source : 0);
    // The span start counts from the source's origin, so the origin is added before the tempo map
    // is asked.
    const std::int64_t start = zandrel_vocrest_model::add_positions(origin, note.edited_span().start);
    return document.tempo.sample_to_beat(static_cast<double>(start));
}

float snap_pitch(const Document& document, const SnapRequest& request) {
    const double p = request.pitch_cents;
    const double r = ref_offset(document);
    switch (document.prefs.pitch_snap) {
        case PitchSnap::none: return request.pitch_cents;
        case PitchSnap::chromatic:
            return static_cast<float>(
                zandrel_vocrest_model::assign_with(document.prefs.pitch_naming, p, r, request.floor_tolerance_cents));
        case PitchSnap::chord:
            // With no chord at the beat, control falls through to the document's scale.
            if (const auto* chord = document.chord_at(request.beat)) {
                const auto* key = document.key_at(request.beat);
                const auto scale = zandrel_vocrest_model::chords::chord_scale(
                    chord->chord, key ? std::optional(*key) : std::nullopt);
                // Scales know nothing of the reference offset, so it is taken off before snapping
                // and put back after. With r = -31.8, a pitch of 6000 is snapped as 6031.8; if the
                // nearest degree is 6000, the result is 5968.2.
                return static_cast<float>(r + scale.snap(p - r, request.ascending));
            }
            [[fallthrough]];
        case PitchSnap::key: return static_cast<float>(r + document.scale.snap(p - r, request.ascending));
    }
    return request.pitch_cents;
}

}  // namespace zandrel_vocrest_commands::util
