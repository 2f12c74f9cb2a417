// Correct Pitch: each chosen note's centre moves toward its target on the project's pitch grid
// by the intensity, its drift is reduced by a percentage, and it is re-centred so that the
// reduced drift does not shift its perceived pitch. Only note edits are written.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "common/macro_common.h"
#include "zandrel_vocrest_analysis/anatomy.h"
#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_commands/names.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_render/regions.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_macro {

namespace {

// The arguments of one run. Only the choice of notes and the two percentages act on the notes
// directly; the remaining members decide which notes are skipped and which grid supplies the
// targets. With drift_pct left at 0 the drift scale is written as 100 percent, which is full
// drift.
struct CorrectPitch {
    selector::SelectText select;
    float intensity_pct = 0.0f;
    float drift_pct = 0.0f;
    bool snap_to_chord_scale = false;
    bool include_manual = false;
    std::optional<std::string> tuning;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_macro

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::CorrectPitch> {
    using T = zandrel_vocrest_commands::cmd_macro::CorrectPitch;
    static constexpr std::string_view name = "CorrectPitch";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Only intensity_pct is marked as required. The range of 0 to 100 on both percentages is what
    // keeps the intensity factor between 0 and 1 and the remaining drift between 0 and 100 in the
    // body, which does no clamping of its own.
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("intensity_pct", &T::intensity_pct).required().range(0, 100).describe("Pitch Center correction, 0 to 100 percent."),
        field("drift_pct", &T::drift_pct).range(0, 100).describe("Pitch Drift correction, 0 to 100 percent."),
        field("snap_to_chord_scale", &T::snap_to_chord_scale)
            .describe("Snap to the chord scale of the chord at each note instead of the project scale."),
        field("include_manual", &T::include_manual).describe("Also correct notes whose pitch was set by hand."),
        field("tuning", &T::tuning)
            .describe("The grid notes go to: `reference` (the project's reference pitch, the default), or "
                      "`recording` (the detected tuning of each note's source, so a recording tuned off 440 Hz "
                      "stays in tune with its accompaniment)."));
};

namespace zandrel_vocrest_commands::cmd_macro {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::PitchNaming;
using zandrel_vocrest_model::PitchSnap;
using zandrel_vocrest_model::Source;

namespace {

// Half the distance from the target G to the neighbouring grid pitch on the note's side,
// found at a resolution of 1 cent within one octave; 50 cents when the grid has no other
// pitch there (the 100-cent fallback), never below 1 cent.
double half_gap(const Document& document, double floor_tolerance, double target, double beat, double direction) {
    double difference = 0.0;
    // Probes the grid one cent at a time, moving away from the target until the snapped pitch
    // differs from it by more than 1 cent. The distance kept is that between the two grid pitches,
    // not the number of cents probed: on a semitone grid the answer changes about halfway, near 50
    // cents, yet the difference found is 100 and the result 50.
    for (int j = 1; j < 1200 && difference == 0.0; ++j) {
        const double next = util::snap_pitch(
            document, {static_cast<float>(target + j * direction), beat, std::nullopt, floor_tolerance});
        if (std::fabs(next - target) > 1.0) difference = std::fabs(next - target);
    }
    // The last probe sits a full octave away. If it also lands within 1 cent of the target, the
    // difference is taken as 100, so the caller gets 50.
    if (difference == 0.0) {
        const double next = util::snap_pitch(
            document, {static_cast<float>(target + 1200.0 * direction), beat, std::nullopt, floor_tolerance});
        difference = std::fabs(next - target) > 1.0 ? std::fabs(next - target) : 100.0;
    }
    // The caller divides by this value, so the lower bound of 1 keeps a very dense grid from
    // inflating the deviation: a difference of 1.5 cents would give 0.75 and is raised to 1.
    return std::max(difference / 2.0, 1.0);
}

// A computed offset waiting to be written. Offsets are gathered for the whole run before the first
// edit, so no note is computed from a document that this run has already partly changed.
struct PlanEntry {
    std::uint64_t note = 0;
    float offset_cents = 0.0f;
};

// Works in two passes: the first reads notes and fills the plan while the run's snap mode is in
// force, the second writes the plan after the mode has been put back. A return added between the
// two must restore the mode first.
CmdResult<Value> correct_pitch(Session& session, CorrectPitch args) {
    // Resolved before the document is touched, so a selector error leaves it as it was.
    auto ids = macro_targets(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    const auto& settings = session.settings().macros;

    // The snap mode of this run, put back before the command returns.
    const PitchSnap former_snap = document.prefs.pitch_snap;
    PitchSnap snap = former_snap;
    // The chord flag wins over the stored mode. Otherwise none and chromatic become the key grid,
    // or chromatic when the scale is plain chromatic, and other stored modes stay. The run
    // therefore never works with the mode none.
    if (args.snap_to_chord_scale) snap = PitchSnap::chord;
    else if (snap == PitchSnap::none || snap == PitchSnap::chromatic)
        snap = document.scale.is_plain_chromatic() ? PitchSnap::chromatic : PitchSnap::key;
    // The snapping calls take the document and no mode argument, so the mode for this run has to
    // be stored in the preferences while they are made.
    document.prefs.pitch_snap = snap;

    const bool offset_naming = document.prefs.pitch_naming == PitchNaming::offset;
    const bool recording = args.tuning && *args.tuning == "recording";
    std::unordered_map<std::uint64_t, std::int32_t> sung;
    if (offset_naming)
        for (const Source& source : document.sources)
            for (const auto& [id, semitone] : names::sung_names(session, source.id)) sung.emplace(id, semitone);

    // The intensity becomes a factor, while the drift is turned round: the argument says how much
    // to remove, the stored edit how much to keep. A drift_pct of 30 gives a remaining value of
    // 70.
    const float k = args.intensity_pct / 100.0f;
    const float remaining = 100.0f - args.drift_pct;
    // The distance in cents of the project's reference pitch from 440 Hz, needed where a grid
    // pitch is built from a semitone number instead of coming from the snap call. A reference of
    // 442 Hz gives about 7.85 cents, and 440 Hz gives 0.
    const double r = zandrel_vocrest_math::units::ratio_to_cents(document.reference_pitch / 440.0);

    std::vector<PlanEntry> plan;
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) continue;
        const Note& note = *found->note;
        // Pitches set by hand are kept unless the caller asks for them. Skipped notes get no plan
        // entry, so their offset, drift scale and revision all stay as they are.
        if (note.edits.pitch_manual && !args.include_manual) continue;
        if (!util::plays_as_note(note) || note.analysed.plausibility == 0.0f) continue;
        // Taken from the analysis and not from the edited pitch. As the stored offset is later
        // replaced and not added to, a second run does not pile its correction on top of the
        // first.
        const double c = note.analysed.centre_cents;

        // The note is named on the grid it goes to: the reference grid moved by the offset its
        // source shares, when the naming or the chosen tuning follows the recording. A grid
        // that names a note 40 cents sharp of the reference grid as the semitone above it and
        // then tunes it to that semitone on the reference grid moves it 60 cents.
        const double source_offset = offset_naming || recording ? names::naming_offset(session, found->source) : 0.0;
        const double beat = util::note_beat(document, note);

        double grid = 0.0;
        const auto named = sung.find(id);
        // The sung semitone decides directly only on the chromatic grid. In the other modes, and
        // for a note without a sung name, the grid pitch nearest to the centre is looked up after
        // taking the source's offset away.
        if (offset_naming && snap == PitchSnap::chromatic && named != sung.end())
            grid = named->second * 100.0 + r;
        else
            grid = util::snap_pitch(document, {static_cast<float>(c - source_offset), beat, std::nullopt,
                                               settings.floor_tolerance_cents});
        // Puts the offset back, so the target lies on the shifted grid. With an offset of 30 and a
        // centre of 6035, the grid is asked for 6005; if it answers 6000, the target is 6030 and a
        // full correction is -5 cents.
        const double target = grid + source_offset;

        // Points from the target toward the note, so the gap is measured on the side the note lies
        // on. A note exactly on its target looks upward.
        const double direction = c < target ? -1.0 : 1.0;
        // Given the grid pitch and not the target, because the probes are made on the unshifted
        // grid.
        const double gap = half_gap(document, settings.floor_tolerance_cents, grid, beat, direction);
        double offset = 0.0;
        if (settings.pitch_percent_law == tuning_settings::PercentLaw::tolerance) {
            // The deviation is expressed in half gaps, so the same intensity acts in proportion to
            // how far apart the grid pitches are. The value returned by tolerance_move is the
            // deviation that remains, which is scaled back to cents; a return of 0 would put the
            // note on the target.
            const double d = (c - target) / gap;
            offset = target + gap * util::tolerance_move(d, k) - c;
        } else {
            // Straight share of the distance: a centre of 6040, a target of 6000 and an intensity
            // of 50 percent give -20 cents.
            offset = (target - c) * k;
        }
        // Added after the intensity has been applied, so the shift that makes up for reduced drift
        // is not itself scaled by the intensity.
        offset += recentre_amount(session, note, remaining);
        plan.push_back({id, static_cast<float>(offset)});
    }

    document.prefs.pitch_snap = former_snap;
    document.applied_macros.correct_pitch =
        zandrel_vocrest_model::AppliedCorrectPitch{args.intensity_pct, args.drift_pct, args.snap_to_chord_scale};
    std::vector<std::uint64_t> changed;
    for (const PlanEntry& entry : plan) {
        Note* note = document.find_note_mut(entry.note);
        if (note == nullptr) continue;
        note->edits.pitch_offset_cents = entry.offset_cents;
        // Written together with the offset because the re-centring part of that offset was
        // computed for exactly this remaining drift. Changing one without the other would shift
        // the note's centre.
        note->edits.pitch_curve_scale.drift_pct = remaining;
        note->revision += 1;
        changed.push_back(entry.note);
    }
    Value result = util::changed(changed);

    // Runs after the edits are written, so the renderer's check sees the new offsets. The sources
    // are reached through tracks and clips because the check also needs the formant shift of the
    // track.
    if (session.settings().render.resample.quiet_bypass) {
        zandrel_vocrest_json::Array quiet;
        for (const auto& track : document.tracks) {
            for (const auto& clip : track.clips) {
                const Source* source = document.source(clip.source);
                // The input built below reads the analysis frames, so a clip without a source or
                // without frames is passed over.
                if (source == nullptr || !has_frames(*source)) continue;
                const auto audio = session.audio_of(clip.source);
                if (!audio) continue;
                const zandrel_vocrest_render::SourceInput input{source->notes.view(),
                                                                source->traced_shift ? &*source->traced_shift : nullptr,
                                                                *audio,
                                                                source->analysis->frames,
                                                                source->analysis->params,
                                                                source->sound,
                                                                track.formant_cents};
                for (std::uint64_t id : zandrel_vocrest_render::quiet_bypassed_notes(input, session.settings().render))
                    quiet.push_back(Value(id));
            }
        }
        result["offset_not_applied"] = Value(std::move(quiet));
    }
    return result;
}

}  // namespace

CommandSpec row_correct_pitch() {
    // The body keeps no former note values itself, so undoing relies on the snapshot requested
    // here.
    return command<CorrectPitch>({.name = "macro.correct_pitch",
                                  .doc = "Correct Pitch: move pitch centres toward the scale by `intensity_pct` and "
                                         "reduce drift by `drift_pct`.",
                                  .body = correct_pitch, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_macro
