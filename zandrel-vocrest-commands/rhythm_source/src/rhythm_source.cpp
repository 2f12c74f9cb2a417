/*
 * Turns a source's notes into timed events, hands them to the rhythm analysis, and carries the
 * resulting beats back to the project timeline. Event times are seconds from the source's origin,
 * while the tempo map works in project samples, so the origin is added before asking the map and
 * subtracted from its answers. Both analyses build their events through the same path, which keeps
 * note ids aligned with events by index. The audio measurement at the end stands apart: it picks
 * notes by its own looser test and works on the source's own samples.
 */
#include "zandrel_vocrest_commands/rhythm_source.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::rhythm_source {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;

namespace {

// The user's activation choice, when set, overrides the detected kind either way; without one, a
// note must be of the active kind. A NaN plausibility fails the comparison, so such a note is left
// out.
bool counts(const Note& note) {
    const auto activated = note.edits.assignment.activated;
    const bool sounding = activated ? *activated : note.kind == zandrel_vocrest_model::NoteKind::active;
    return sounding && note.analysed.plausibility > 0.0f;
}

// The project sample of a note's anchor. The onset anchor (the default of
// `macros.rhythm_anchor`) is the analysed onset held inside the span; the other anchors are
// measured from the note's anatomy by the note-timing commands and stand in as the onset until
// those exist.
std::int64_t anchor_of(const Note& note, std::int64_t origin) {
    return zandrel_vocrest_model::add_positions(note.onset(), origin);
}

}  // namespace

RhythmEvents rhythm_events(const Session& session, std::uint32_t source_id) {
    const auto& document = session.document;
    const auto* source = document.source(source_id);
    if (source == nullptr) return {};
    return note_events(source->notes.view(), document.source_origin(source_id), document.sample_rate);
}

// Ids and events are filled side by side and then reordered together, so index i names the same
// note in both.
RhythmEvents note_events(std::span<const Note> notes, std::int64_t origin, std::uint32_t sample_rate) {
    const double rate = static_cast<double>(sample_rate);
    std::vector<RhythmEvent> events;
    std::vector<std::uint64_t> ids;
    for (const Note& note : notes) {
        if (!counts(note)) continue;
        // The origin added by the anchor is taken off again, which leaves source-relative seconds:
        // an onset at 26400 with a rate of 48000 gives 0.55 wherever the source is placed.
        const double time = static_cast<double>(anchor_of(note, origin) - origin) / rate;
        // Silent or NaN energy falls back to a tiny positive strength. The float constant widens
        // to slightly under 0.000001, so the second maximum, in double, lifts it to exactly that
        // floor.
        const double strength = static_cast<double>(numeric::nan_max(note.analysed.energy, 0.000001f));
        const double duration = static_cast<double>(note.span.length()) / rate;
        events.push_back(RhythmEvent{time, std::max(strength, 0.000001), duration});
        ids.push_back(note.id);
    }
    // Sorting indices rather than events lets one order serve both lists. Stability keeps notes
    // with equal anchors in the source's order, so the result is repeatable.
    std::vector<std::size_t> order(events.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return numeric::total_cmp(events[a].time, events[b].time) < 0;
    });
    RhythmEvents out;
    for (std::size_t i : order) {
        out.events.push_back(events[i]);
        out.note_ids.push_back(ids[i]);
    }
    return out;
}

SourceRhythm source_rhythm(const Session& session, std::uint32_t source, const EarlyRhythm* early) {
    RhythmEvents events = rhythm_events(session, source);
    // Only the events are compared, so the caller must have used the same settings for the early
    // analysis. The ids come from the session's present notes, since the early result carries
    // none.
    if (early != nullptr && early->events == events.events) return SourceRhythm{early->rhythm, std::move(events.note_ids)};
    return SourceRhythm{zandrel_vocrest_analysis::rhythm::analyze_rhythm(events.events, session.settings().detect.rhythm),
                        std::move(events.note_ids)};
}

SourceRhythm source_rhythm_on_map(const Session& session, std::uint32_t source) {
    RhythmEvents events = rhythm_events(session, source);
    const auto& document = session.document;
    const double rate = static_cast<double>(document.sample_rate);
    const double origin = static_cast<double>(document.source_origin(source));
    // NaN stands for "nothing seen yet": the NaN-aware minimum and maximum replace it with the
    // first real time, and it remains if there is none.
    double first = std::numeric_limits<double>::quiet_NaN();
    double last = std::numeric_limits<double>::quiet_NaN();
    for (const RhythmEvent& event : events.events) {
        first = numeric::nan_min(first, event.time);
        last = numeric::nan_max(last, event.time + event.length);
    }
    std::vector<double> grid;
    // With no events or no finite start the grid stays empty, and the analysis below still runs on
    // it.
    if (!events.events.empty() && std::isfinite(first)) {
        const auto& tempo = document.tempo;
        const double b0 = tempo.sample_to_beat(first * rate + origin);
        const double b1 = tempo.sample_to_beat(last * rate + origin);
        // One beat beyond the rounded range on each side, so that events at the edges have grid
        // beats around them. Positions 0.0 and 4.2 give beats -1 to 6, eight grid times.
        const std::int64_t from = numeric::floor_to<std::int64_t>(b0) - 1;
        const std::int64_t to = numeric::ceil_to<std::int64_t>(b1) + 1;
        // At most a generous number of beats: a map that puts the events millions of beats
        // apart gives no usable grid.
        if (to >= from && to - from <= 1'000'000)
            for (std::int64_t b = from; b <= to; ++b)
                grid.push_back((tempo.beat_to_sample(static_cast<double>(b)) - origin) / rate);
    }
    return SourceRhythm{
        zandrel_vocrest_analysis::rhythm::analyze_rhythm_on_map(events.events, grid, session.settings().detect.rhythm),
        std::move(events.note_ids)};
}

SourceRhythm quantize_rhythm(const Session& session, std::uint32_t source) {
    const auto& document = session.document;
    const auto origin = document.tempo.origin();
    // Only the first source may lead, and only while the map's origin is default or detected; with
    // any other origin the notes are measured against the existing map.
    const bool notes_lead = !document.sources.empty() && document.sources.front().id == source &&
                            (origin == zandrel_vocrest_model::TempoOrigin::default_ ||
                             origin == zandrel_vocrest_model::TempoOrigin::detected);
    return notes_lead ? source_rhythm(session, source) : source_rhythm_on_map(session, source);
}

std::optional<zandrel_vocrest_model::TempoMap> rhythm_map(const Session& session, std::uint32_t source,
                                                          const Rhythm& rhythm) {
    if (rhythm.beats.size() < 2) return std::nullopt;
    const auto& document = session.document;
    const double rate = static_cast<double>(document.sample_rate);
    const double origin = static_cast<double>(document.source_origin(source));
    std::vector<std::int64_t> samples;
    samples.reserve(rhythm.beats.size());
    // Beats return to project samples here: 0.5 s at 48000 with the source at 1000 becomes 25000.
    for (double t : rhythm.beats) samples.push_back(numeric::round_to<std::int64_t>(t * rate + origin));
    auto map = zandrel_vocrest_model::TempoMap::from_beats(samples, document.sample_rate, 0.0);
    // This mark lets a later quantize of the first source analyse its notes freely again instead
    // of fitting them to a map drawn from such an analysis.
    map.stored_origin = zandrel_vocrest_model::TempoOrigin::detected;
    return map;
}

std::optional<double> audio_low_share(const Session& session, std::uint32_t source) {
    const auto* found = session.document.source(source);
    const auto audio = session.audio_of(source);
    if (found == nullptr || !audio) return std::nullopt;
    namespace rhythm = zandrel_vocrest_analysis::rhythm;
    std::vector<rhythm::NoteEntry> notes;
    for (const auto& note : found->notes) {
        // Activation and kind are not consulted, unlike for events, so a switched-off note still
        // counts here. The negated comparison also drops a NaN plausibility.
        if (!(note.analysed.plausibility > 0.0f)) continue;
        // The fixed 440 Hz reference: the share measures the audio, not the tuning.
        const double hz = 440.0 * std::exp2((static_cast<double>(note.analysed.centre_cents) / 100.0 - 69.0) / 12.0);
        // The span goes in without the source's origin because the audio it indexes is the
        // source's own. As for the pitch, 5700 cents is twelve semitones under 69 and gives 220
        // Hz.
        notes.push_back({note.span.start, note.span.end, hz});
    }
    const auto& config = session.settings().detect.rhythm;
    const auto mono = audio->mid();
    return rhythm::low_band_share(mono.samples(), audio->sample_rate, notes, config, config.mix_tracker_min_hz,
                                  config.mix_tracker_low_hz);
}

}  // namespace zandrel_vocrest_commands::rhythm_source
