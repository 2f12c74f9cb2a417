/*
 * Carries out the note-assignment commands and ties each one to its name, help text and argument
 * type in a table. A body receives the session and its parsed arguments, finds the note, selection
 * or source they name, refuses bad input with an error, and only then writes to the document.
 * Commands that alter a note raise its revision. Most answer with the changed ids, while the pitch
 * search reports the new centre and the two copy commands report a source id or list sizes. The
 * bodies share no state beyond the session.
 */
#include "zandrel_vocrest_commands/cmd_assign.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_commands/selector.h"
#include "zandrel_vocrest_commands/split.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_assign {

namespace {

using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Source;

// Looks through the sources for the one owning this potential id, then compares that source's
// playing notes with the potential note's span. The winner trades its analysed pitch with the
// potential note; notes of other sources are never considered.
CmdResult<Value> activate_potential(Session& session, std::uint64_t potential) {
    auto& document = session.document;
    Source* owner = nullptr;
    std::size_t p_index = 0;
    for (auto& source : document.sources) {
        if (auto index = source.potential_notes.index_of(potential)) {
            owner = &source;
            p_index = *index;
            break;
        }
    }
    if (owner == nullptr) return invalid_args("no potential note " + std::to_string(potential));
    const auto span = owner->potential_notes[p_index].span;
    std::optional<std::size_t> best;
    std::int64_t best_overlap = 0;
    for (std::size_t i = 0; i < owner->notes.size(); ++i) {
        const Note& note = owner->notes[i];
        if (!util::plays_as_note(note)) continue;
        // Later start to earlier end, floored at 0. For a potential note at 0 to 100, a note at 60
        // to 200 scores 40 and a note at 150 to 200 scores 0 instead of -50.
        const std::int64_t overlap =
            std::max<std::int64_t>(zandrel_vocrest_model::subtract_positions(std::min(span.end, note.span.end),
                                                                             std::max(span.start, note.span.start)),
                                   0);
        if (!best || overlap >= best_overlap) {   // ties go to the later note
            best = i;
            best_overlap = overlap;
        }
    }
    // Guards two cases: no playing note in the source at all, and a best candidate that merely
    // scored 0.
    if (!best || best_overlap <= 0) return failed("no active note under the potential note");
    Note& active = owner->notes.mut(*best);
    Note& alternative = owner->potential_notes.mut(p_index);
    // A swap rather than a copy, so the replaced pitch survives in the potential note. The three
    // fields must move together, because curve and drift are held relative to the centre.
    std::swap(active.analysed.centre_cents, alternative.analysed.centre_cents);
    std::swap(active.analysed.curve, alternative.analysed.curve);
    std::swap(active.analysed.drift, alternative.analysed.drift);
    active.revision += 1;
    const std::uint64_t id = active.id;
    return util::changed(std::span<const std::uint64_t>(&id, 1));
}

// Dispatches on `potential`: when given, the selection is ignored and deactivation is refused.
// Otherwise an unresolvable or empty selection ends the command before a note is touched.
CmdResult<Value> activate(Session& session, Activate args) {
    if (args.potential) {
        if (!args.active) return invalid_args("a potential note can only be activated");
        return activate_potential(session, *args.potential);
    }
    auto ids = selector::resolve_or_selected(session.document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("no notes selected");
    for (std::uint64_t id : *ids) {
        Note* note = session.document.find_note_mut(id);
        if (note == nullptr) continue;
        note->edits.assignment.activated = args.active;
        // Silent notes are excluded from the kind change, so activating one records the edit
        // without turning it into a playing note.
        if (note->kind != NoteKind::silent) note->kind = args.active ? NoteKind::active : NoteKind::potential;
        note->revision += 1;
    }
    return util::changed(*ids);
}

// One named note for change, or the invalid-arguments error "no note".
CmdResult<Note*> named_note(Session& session, std::uint64_t id) {
    if (Note* note = session.document.find_note_mut(id)) return note;
    return invalid_args("no note");
}

// The span points at the parameter itself, which stays alive until `util::changed` has returned.
Value changed_one(std::uint64_t id) { return util::changed(std::span<const std::uint64_t>(&id, 1)); }

// Stores the target as an assignment edit and leaves the analysed centre and curve alone, unlike
// `search_pitch`, which rewrites them.
CmdResult<Value> force_pitch(Session& session, Force args) {
    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    (*note)->edits.assignment.forced_pitch_cents = args.cents;
    (*note)->revision += 1;
    return changed_one(args.note);
}

// The pitch track of the whole source inside the band around the target, laid on the hop of
// the source's own analysis, so the rewritten curve lines up with the frames that splitting,
// merging and rendering read for this source.
CmdResult<Value> search_pitch(Session& session, Search args) {
    auto& document = session.document;
    const auto found = document.find_note(args.note);
    if (!found) return invalid_args("no note " + std::to_string(args.note));
    const auto audio = session.audio_of(found->source);
    if (!audio) return failed("no audio");
    const Source* source = document.source(found->source);

    const double r = document.reference_pitch;
    // The band reaches `range_cents` to either side of the target, so its full width is twice that
    // value.
    const float low_cents = args.cents - args.range_cents;
    const float high_cents = args.cents + args.range_cents;
    // A local copy of the detection settings, so the narrowed band and the hop apply to this
    // search alone.
    auto frame_config = session.settings().detect.frames;
    // Cents become Hz with 6900 mapped to the reference pitch and 1200 per octave. With a
    // reference of 440, a target of 6900 and a range of 100, the band is about 415.3 to 466.2 Hz.
    // The limits 30 and 4000 hold it in however wide the range is.
    frame_config.min_f0 = std::max(30.0, r * std::exp2((static_cast<double>(low_cents) - 6900.0) / 1200.0));
    frame_config.max_f0 = std::min(4000.0, r * std::exp2((static_cast<double>(high_cents) - 6900.0) / 1200.0));
    // Skipped at sample rate 0, which would divide by zero. A hop of 480 samples at 48000 gives
    // 0.01 seconds.
    if (audio->sample_rate > 0)
        frame_config.hop_seconds =
            static_cast<double>(split::frame_hop(*source)) / static_cast<double>(audio->sample_rate);

    const auto mono = audio->mid();
    const auto raw = zandrel_vocrest_analysis::frames::analyse_frames(mono.samples(), audio->sample_rate, frame_config);
    const auto tracked = zandrel_vocrest_analysis::track::track(raw, audio->sample_rate, session.settings().detect.track);

    const auto span = found->note->span;
    // At least 1, because the span is divided by it below.
    const std::int64_t hop = std::max<std::int64_t>(static_cast<std::int64_t>(raw.hop), 1);
    const std::int64_t frame_count = static_cast<std::int64_t>(tracked.f0_hz.size());
    // Sample positions become a half-open frame range, clamped to the frames that exist. With a
    // hop of 500, a span of 5000 to 10300 gives first 10 and last 20, so frames 10 to 19 are read.
    const std::int64_t first = std::max<std::int64_t>(span.start / hop, 0);
    const std::int64_t last = std::min(span.end / hop, frame_count);
    std::vector<float> cents;
    for (std::int64_t k = first; k < last; ++k)
        cents.push_back(zandrel_vocrest_analysis::segment::hz_to_cents(tracked.f0_hz[static_cast<std::size_t>(k)], r));
    // NaN marks a frame without pitch. The test also holds for an empty list, so a span too short
    // to cover a frame, or lying past the last one, fails here too.
    if (std::none_of(cents.begin(), cents.end(), [](float c) { return !std::isnan(c); }))
        return failed("no pitch found near the target");

    // Equal weights: no frame counts for more than another in the centre.
    const std::vector<float> weights(cents.size(), 1.0f);
    const float centre = zandrel_vocrest_analysis::segment::weighted_centre(cents, weights, {});
    std::vector<float> curve(cents.size());
    // The curve is stored as offsets from the centre: 6912 around a centre of 6900 becomes 12. NaN
    // frames stay NaN.
    for (std::size_t i = 0; i < cents.size(); ++i) curve[i] = cents[i] - centre;
    // Frames per second, taken from the hop the analysis really used, so the drift filter works on
    // the same time scale as the curve.
    const double frame_rate = static_cast<double>(audio->sample_rate) / static_cast<double>(hop);
    std::vector<float> drift =
        zandrel_vocrest_analysis::drift::drift(curve, frame_rate, zandrel_vocrest_analysis::drift::butterworth_at(2.5));

    // The note is fetched for change only now, after the last failure that the search itself can
    // cause, so an unsuccessful search leaves the old curve in place.
    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    auto& analysed = (*note)->analysed;
    // Anchors the new curve: entry i belongs to source frame `first + i`. It must be updated along
    // with the curve, or the values would be read at the wrong time.
    analysed.frame_start = static_cast<std::uint64_t>(first);
    analysed.curve = std::move(curve);
    analysed.drift = std::move(drift);
    analysed.centre_cents = centre;
    analysed.plausibility = 1.0f;
    (*note)->revision += 1;
    return Value::object({{"centre_cents", util::number(centre)}, {"note", Value(args.note)}});
}

// Writes the position to both the edit and the analysed data, so the two agree. Without a position
// the check is skipped and both are cleared.
CmdResult<Value> set_starting_point(Session& session, StartPoint args) {
    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    const auto span = (*note)->span;
    // The end is exclusive: for a span of 100 to 200, 199 is accepted and 200 refused.
    if (args.position && !(span.start <= *args.position && *args.position < span.end))
        return invalid_args("starting point must be inside the note");
    (*note)->edits.assignment.starting_point = args.position;
    (*note)->analysed.start_point = args.position;
    (*note)->revision += 1;
    return changed_one(args.note);
}

// Every range is checked before the list is stored, so one bad range rejects the whole call. A
// range may end exactly at the note's end but may not be empty. An absent list clears the edit,
// whereas an empty list is stored as a list with no ranges.
CmdResult<Value> set_sibilant_ranges(Session& session, SibRanges args) {
    auto note = named_note(session, args.note);
    if (!note) return cmd_fail(std::move(note).error());
    const auto span = (*note)->span;
    if (args.ranges)
        for (const auto& range : *args.ranges)
            if (range.start < span.start || range.end <= range.start || range.end > span.end)
                return invalid_args("sibilant ranges must lie inside the note");
    (*note)->edits.assignment.sibilant_ranges = std::move(args.ranges);
    (*note)->revision += 1;
    return changed_one(args.note);
}

// Applies one percentage to every resolved note, limited to 0 to 200: -5 is stored as 0 and 250 as
// 200.
CmdResult<Value> set_energy_share(Session& session, Share args) {
    auto ids = selector::resolve_or_selected(session.document, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    if (ids->empty()) return failed("no notes selected");
    // NaN stays NaN: it is neither below 0 nor above 200.
    const float pct = args.pct < 0.0f ? 0.0f : (args.pct > 200.0f ? 200.0f : args.pct);
    for (std::uint64_t id : *ids) {
        Note* note = session.document.find_note_mut(id);
        if (note == nullptr) continue;
        note->edits.assignment.energy_share_pct = pct;
        note->revision += 1;
    }
    return util::changed(*ids);
}

// Replaces both lists of the source's analysis, even with empty ones. The analysis must already
// exist; it is not created here.
CmdResult<Value> copy_song_to_assignment(Session& session, SourceArg args) {
    auto& document = session.document;
    auto id = util::pick_source(document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    auto chords = document.chords;
    auto keys = document.keys;
    auto source = util::source_mut(document, *id);
    if (!source) return cmd_fail(std::move(source).error());
    if (!(*source)->analysis) return failed("not detected");
    auto& analysis = (*source)->analysis_mut();
    analysis.chords = std::move(chords);
    analysis.keys = std::move(keys);
    return Value::object({{"source", Value(*id)}});
}

// Each list is copied on its own. One that the analysis lacks leaves the project's list as it is,
// while one that is present but empty clears it.
CmdResult<Value> copy_assignment_to_song(Session& session, SourceArg args) {
    auto& document = session.document;
    auto id = util::pick_source(document, args.source);
    if (!id) return cmd_fail(std::move(id).error());
    const Source* source = document.source(*id);
    if (source == nullptr || !source->analysis) return failed("not detected");
    const auto analysis = source->analysis;   // keeps the record alive while the lists are copied
    if (analysis->chords) document.chords = *analysis->chords;
    if (analysis->keys) document.keys = *analysis->keys;
    // Sizes of the project's lists after the copy, so a list that was left alone is counted too.
    return Value::object({{"chords", Value(static_cast<std::uint64_t>(document.chords.size()))},
                          {"keys", Value(static_cast<std::uint64_t>(document.keys.size()))}});
}

}  // namespace

// A row's template argument must be the argument type its body takes; the two copy commands share
// `SourceArg`.
std::vector<CommandSpec> specs() {
    return {
        cmd<Activate>("assign.activate",
                      "Activation Tool: activate or deactivate notes (a deactivated note becomes potential and is not "
                      "played as a note).",
                      &activate, true),
        cmd<Force>("assign.force_pitch",
                   "Activation Tool Alt drag: give a note a forced straight pitch curve at `cents`.", &force_pitch,
                   true),
        cmd<Search>("assign.search_pitch",
                    "Activation Tool drag: search the note's audio for a pitch near `cents` and recalculate its curve "
                    "and centre.",
                    &search_pitch, true),
        cmd<StartPoint>("assign.set_starting_point",
                        "Starting Point Tool: designate a note's musical starting point (source sample), or clear it.",
                        &set_starting_point, true),
        cmd<SibRanges>("assign.set_sibilant_ranges",
                       "Sibilant Range Tool: replace a note's sibilant ranges (source samples), or clear to restore "
                       "the detected ones.",
                       &set_sibilant_ranges, true),
        cmd<Share>("assign.set_energy_share",
                   "Energy Share Tool (polyphonic algorithms): a note's share of the energy in percent.",
                   &set_energy_share, true),
        cmd<SourceArg>("assign.copy_song_to_assignment",
                       "Copy Song Data to Note Assignment: the project's chords, keys and scale become the source's "
                       "file data.",
                       &copy_song_to_assignment, true),
        cmd<SourceArg>("assign.copy_assignment_to_song",
                       "Copy Note Assignment Data to Song: the source's file chords and keys become the project's.",
                       &copy_assignment_to_song, true),
    };
}

}  // namespace zandrel_vocrest_commands::cmd_assign
