// The pitch side of the note family: absolute and relative pitch, snapping to the allowed
// pitches, the curve scale and the pitch transition.
#include <utility>

#include "frame.h"
#include "zandrel_vocrest_commands/cmd_note.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_note {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::TransitionShape;

float ref_offset(const zandrel_vocrest_model::Document& document) { return util::ref_offset(document); }

double note_beat(const zandrel_vocrest_model::Document& document, const Note& note) {
    return util::note_beat(document, note);
}

float snap_target(const Session& session, std::optional<bool> ascending, float pitch_cents, double beat) {
    return util::snap_pitch(session.document,
                            {.pitch_cents = pitch_cents,
                             .beat = beat,
                             .ascending = ascending,
                             .floor_tolerance_cents = session.settings().macros.floor_tolerance_cents});
}

CmdResult<Value> set_pitch(Session& session, SetPitch args) {
    // The arguments are checked before the selector, so an argument error wins.
    std::optional<float> target;
    float delta = 0.0f;
    if (args.name) {
        const auto midi = zandrel_vocrest_math::units::parse_midi_name(*args.name);
        if (!midi) return invalid_args("bad note name " + *args.name);
        target = static_cast<float>(*midi) * 100.0f + ref_offset(session.document);
    } else if (args.cents) {
        target = *args.cents;
    } else {
        delta = args.semitones.value_or(0.0f) * 100.0f + args.offset_cents.value_or(0.0f);
        if (delta == 0.0f) return invalid_args("give name, cents, semitones or offset_cents");
    }
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    return frame::each_note(session, *ids, [&](Note& note) {
        if (target) note.edits.pitch_offset_cents = *target - note.analysed.centre_cents;
        else note.edits.pitch_offset_cents += delta;
        note.edits.pitch_manual = true;
    });
}

CmdResult<Value> quantize_pitch(Session& session, QuantizePitch args) {
    auto ids = frame::resolve(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    // Every target is found on the document as it was, before any note moves.
    struct Target {
        std::uint64_t id;
        float cents;
    };
    std::vector<Target> targets;
    for (std::uint64_t id : *ids) {
        const auto found = session.document.find_note(id);
        if (!found) continue;
        const Note& note = *found->note;
        const float centre = note.analysed.centre_cents;
        const float pitch = centre + note.edits.pitch_offset_cents;
        const double beat = note_beat(session.document, note);
        float target = snap_target(session, std::nullopt, pitch, beat);
        if (args.keep_offset) {
            // The analysed centre's own distance from its grid pitch rides on the snapped pitch,
            // so a note sung a little sharp stays that much sharp of its new grid pitch.
            target += centre - snap_target(session, std::nullopt, centre, beat);
        }
        targets.push_back({id, target});
    }
    for (const Target& t : targets) {
        Note* note = session.document.find_note_mut(t.id);
        note->edits.pitch_offset_cents = t.cents - note->analysed.centre_cents;
        note->edits.pitch_manual = true;
        ++note->revision;
    }
    return util::changed(*ids);
}

CmdResult<Value> set_curve_scale(Session& session, CurveScale args) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    auto updated = [&](float current, std::optional<float> given) {
        const float value = given ? (args.relative ? current + *given : *given) : current;
        return numeric::clamp(value, -200.0f, 200.0f);
    };
    return frame::each_note(session, *ids, [&](Note& note) {
        auto& scale = note.edits.pitch_curve_scale;
        scale.modulation_pct = updated(scale.modulation_pct, args.modulation_pct);
        scale.drift_pct = updated(scale.drift_pct, args.drift_pct);
        note.edits.pitch_manual = true;
    });
}

std::optional<TransitionShape> frame::transition_shape(float steepness_pct) {
    // NaN is not 0, so it keeps a (NaN) shape rather than restoring the original.
    if (steepness_pct == 0.0f) return std::nullopt;
    return TransitionShape{numeric::clamp(steepness_pct, -100.0f, 100.0f)};
}

CmdResult<Value> set_pitch_transition(Session& session, Steepness args) {
    auto ids = frame::resolve_some(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    const auto shape = frame::transition_shape(args.steepness_pct);
    return frame::each_note(session, *ids, [&](Note& note) { note.edits.pitch_transition = shape; });
}

}  // namespace zandrel_vocrest_commands::cmd_note
