// Quantize Time: note starts move toward a groove reference (a note-value grid, an
// automatically chosen grid, another track's note starts, or the decoded rhythm of each
// source's notes) by the intensity and the configured law, within a cap and stretch limits.
// Sections: note values and anchors · targets on the grid · targets from the rhythm · moves ·
// stretch limits · planning and applying · the command
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "common/macro_common.h"
#include "zandrel_vocrest_commands/rhythm_source.h"
#include "zandrel_vocrest_commands/select_arg.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_macro {

namespace {

// The arguments of one run. The track is needed only when the reference is a track, and an unset
// limit_ms means that moves are not capped.
struct QuantizeTime {
    selector::SelectText select;
    std::string reference;
    std::optional<std::uint32_t> track;
    double intensity_pct = 0.0;
    bool include_manual = false;
    std::optional<double> limit_ms;
    bool use_project_tempo = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_macro

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_macro::QuantizeTime> {
    using T = zandrel_vocrest_commands::cmd_macro::QuantizeTime;
    static constexpr std::string_view name = "QuantizeTime";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // The reference is plain text here, so an unknown note value passes this table and is refused
    // in the body, before any note is touched.
    static constexpr auto fields = field_list(
        zandrel_vocrest_commands::selector::select_field(&T::select),
        field("reference", &T::reference)
            .required()
            .describe("\"auto\", \"track\", or a note value like \"1/8\", \"1/8T\", \"1/16\"."),
        field("track", &T::track).describe("Reference track id when `reference` is \"track\"."),
        field("intensity_pct", &T::intensity_pct)
            .required()
            .range(0, 100)
            .describe("Strength of the quantize, 0 to 100 percent."),
        field("include_manual", &T::include_manual)
            .describe("Also move notes whose timing was set by hand."),
        field("limit_ms", &T::limit_ms)
            .range(0, 60000)
            .describe("Caps any move at this many milliseconds; no cap is applied by default."),
        field("use_project_tempo", &T::use_project_tempo)
            .describe("Use the project's tempo map as it is, whatever its origin, instead of the rhythm of each "
                      "source's notes."));
};

namespace zandrel_vocrest_commands::cmd_macro {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::add_positions;
using zandrel_vocrest_model::subtract_positions;
using tuning_settings::MacroConfig;
using tuning_settings::QuantizeAnchor;
using tuning_settings::QuantizeLaw;

namespace {

// One considered note and, once computed, where it goes.
struct Entry {
    // Entries are filled in stages: identifier, source and anchor first, then target, lead and
    // window, then the move, which the stretch limits may cancel. They are copied and sorted along
    // the way, so they refer to notes by identifier and never by pointer.
    std::uint64_t note = 0;
    std::uint32_t source = 0;
    double anchor = 0.0;   // project samples
    double target = 0.0;   // project samples
    double lead = 0.0;     // samples the note lands before its target
    // Left at 0 for a track reference, where there is no step to derive a zone from; the window
    // law then acts as a plain share of the distance.
    double window = 0.0;   // samples of the "window" law's zone at intensity 0
    std::int64_t move = 0;
    // Cleared for notes that had no target of their own and took their move from neighbouring
    // anchors.
    bool anchor_note = true;
    // Set when the stretch limits cancel the move, so a result can tell this apart from a note
    // that needed no move.
    bool dropped = false;
};

// The step must not be 0. For example, 0.3 on a step of 0.25 is 1.2 steps, rounds to 1 and returns
// 0.25.
double round_to_multiple(double x, double step) { return numeric::round_half_away(x / step) * step; }

// A position in samples as seconds in a result; null when it is not finite.
Value seconds(double samples, double rate) {
    const double value = samples / rate;
    return std::isfinite(value) ? Value(value) : Value();
}

// Note positions count from the start of the source, so the source's origin is added in each case
// to reach project samples. The kinds that look for voicing fall back to the audible start when
// there is nothing voiced to find.
double anchor_of(const Session& session, std::uint32_t source_id, const Note& note, QuantizeAnchor kind) {
    const auto& document = session.document;
    const double origin = static_cast<double>(document.source_origin(source_id));
    // The first value present wins: the starting point assigned by hand, then the analysed start
    // point, then the analysed onset, and last the start of the span, which always exists.
    const auto audible_start = [&]() -> std::int64_t {
        if (note.edits.assignment.starting_point) return *note.edits.assignment.starting_point;
        if (note.analysed.start_point) return *note.analysed.start_point;
        if (note.analysed.onset) return *note.analysed.onset;
        return note.span.start;
    };
    switch (kind) {
        case QuantizeAnchor::audible_start: return origin + static_cast<double>(audible_start());
        case QuantizeAnchor::onset: return origin + static_cast<double>(note.onset());
        // Both kinds use the same rule: the first finite value in the note's pitch curve.
        case QuantizeAnchor::voiced:
        case QuantizeAnchor::vowel: {
            const auto* source = document.source(source_id);
            if (source != nullptr && source->analysis && source->analysis->frames.size() > 0) {
                const auto& curve = note.analysed.curve;
                for (std::size_t i = 0; i < curve.size(); ++i) {
                    if (!std::isfinite(curve[i])) continue;
                    // Curve values are one per analysis frame, counted from the note's first
                    // frame. With frame_start 100, the fourth value and a hop of 256, the position
                    // is 103 times 256, or 26368 samples.
                    const double frame = static_cast<double>(note.analysed.frame_start + i);
                    const double position = frame * static_cast<double>(source->analysis->frames.hop);
                    // The first frame can begin before the note does, so the result is held at the
                    // span's start.
                    return origin + std::max(position, static_cast<double>(note.span.start));
                }
            }
            return origin + static_cast<double>(audible_start());
        }
    }
    return origin + static_cast<double>(audible_start());
}

// The grid point of an anchor on a step of `step` beats, or on the half step when the point
// is farther than the coarse share of a step from `coarse` (both in beats).
double grid_point(const TempoMap& tempo, double anchor, double coarse, double step, double coarse_share) {
    // Both positions arrive in samples and are compared in beats, so the share of a step means the
    // same at any tempo. With a step of 1, a share of 0.4 and both positions at beat 2.45, the
    // nearest point is 2, which is 0.45 away, so the half step is used and the result is beat 2.5.
    const double beat = tempo.sample_to_beat(anchor);
    const double point = tempo.beat_to_sample(round_to_multiple(beat, step));
    if (std::fabs(tempo.sample_to_beat(coarse) - tempo.sample_to_beat(point)) > coarse_share * step)
        return tempo.beat_to_sample(round_to_multiple(beat, step / 2.0));
    return point;
}

// A candidate step with its score, where lower is better.
struct StepScore {
    double step = 1.0;
    double score = 0.0;
};

StepScore best_step(const TempoMap& tempo, std::span<const double> anchors, std::span<const double> steps,
                    double coarse_share) {
    // Needs at least one candidate step. Starting from infinity lets the first finite score win,
    // and the first step remains if there is none.
    StepScore best{steps.front(), std::numeric_limits<double>::infinity()};
    for (double step : steps) {
        double error = 0.0;
        for (double anchor : anchors) {
            const double snapped = grid_point(tempo, anchor, anchor, step, coarse_share);
            // Measured as a share of the step, so that coarse and fine grids can be compared.
            error += std::fabs(tempo.sample_to_beat(anchor) - tempo.sample_to_beat(snapped)) / step;
        }
        // The first term charges for fineness, 0.08 for a step of 1 and 0.32 for 0.25, because
        // notes lie close to a fine grid whatever their rhythm. With no anchors this term alone
        // decides, and the coarsest step wins.
        const double score = 0.08 / step + error / static_cast<double>(std::max<std::size_t>(anchors.size(), 1));
        if (score < best.score) best = {step, score};
    }
    return best;
}

// Straight and triplet steps are scored apart, so that the margin can be applied between the best
// of each family.
double auto_step(const TempoMap& tempo, std::span<const Entry> entries, const MacroConfig& config) {
    std::vector<double> anchors;
    for (const Entry& entry : entries) anchors.push_back(entry.anchor);
    const double straight_steps[] = {1.0, 0.5, 0.25};
    const double triplet_steps[] = {2.0 / 3.0, 1.0 / 3.0};
    const StepScore straight = best_step(tempo, anchors, straight_steps, config.quantize_coarse_share);
    const StepScore triplet = best_step(tempo, anchors, triplet_steps, config.quantize_coarse_share);
    // The margin sets how much better a triplet grid has to be. With a margin of 0.9 and a
    // straight score of 0.30, the triplet score must be below 0.27.
    return triplet.score < straight.score * config.auto_triplet_margin ? triplet.step : straight.step;
}

// The time (seconds from the source's start) of grid beat `beat` on the beat times of one
// segment, interpolated and extrapolated linearly.
double beat_time(std::span<const double> times, std::int64_t first_beat, double beat) {
    if (times.empty()) return 0.0;
    if (times.size() == 1) return times.front();
    // Turns the beat number into a position in the list, whose first time belongs to first_beat.
    const double index = beat - static_cast<double>(first_beat);
    // Holding the index to the last full interval is what extrapolates: a beat outside the list
    // continues the line of the nearest interval. With times 1.0, 1.5 and 2.1 and first_beat 4,
    // beat 7 has index 3, uses the second interval and gives 1.5 + 0.6 * 2 = 2.7.
    const std::int64_t whole = std::clamp<std::int64_t>(numeric::floor_to<std::int64_t>(index), 0,
                                                        static_cast<std::int64_t>(times.size()) - 2);
    const auto k = static_cast<std::size_t>(whole);
    return times[k] + (times[k + 1] - times[k]) * (index - static_cast<double>(whole));
}

// Needs a non-empty list, which the caller checks. It takes a copy because sorting reorders the
// values.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end(), numeric::TotalLess{});
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The law of one run: a "tolerance" law that takes its offset from the notes gets the median of
// their finite deviations (seconds) as its offset.
QuantizeLaw resolved_law(const QuantizeLaw& law, std::span<const double> deviations, double rate) {
    const auto* tolerance = std::get_if<tuning_settings::quantize_law::Tolerance>(&law);
    // Other laws, and a tolerance law with a fixed offset, are used as configured.
    if (tolerance == nullptr || !tolerance->median_offset) return law;
    std::vector<double> finite;
    for (double d : deviations)
        if (std::isfinite(d)) finite.push_back(d);
    if (finite.empty()) return law;
    // The change is made on a copy, so the median of this run does not end up in the settings.
    auto resolved = *tolerance;
    // The deviations arrive in samples, hence the division by the rate.
    resolved.offset_seconds = median_of(std::move(finite)) / rate;
    resolved.median_offset = false;
    return resolved;
}

// Turns each target into a whole number of samples to move. The deviations are collected first
// because the tolerance law may need the median of the whole group before the first move can be
// computed; the caller therefore decides which notes share an offset by what it passes in one
// call.
void compute_moves(std::span<Entry> entries, const MacroConfig& config, double rate, double intensity_pct,
                   std::optional<double> limit_ms) {
    const double k = numeric::clamp(intensity_pct, 0.0, 100.0) / 100.0;
    std::vector<double> deviations;
    // The lead is taken off so that a full move ends that much before the target: target 48000,
    // anchor 47000 and lead 240 give 760.
    for (const Entry& entry : entries) deviations.push_back(entry.target - entry.anchor - entry.lead);
    const QuantizeLaw law = resolved_law(config.quantize_percent_law, deviations, rate);
    std::optional<std::int64_t> cap;
    // The cap is converted to samples once; 20 ms at 48000 Hz is 960. NaN counts as no cap.
    if (limit_ms && !std::isnan(*limit_ms))   // a negative cap bounds by its size
        cap = numeric::saturating_cast<std::int64_t>(std::fabs(*limit_ms) * rate / 1000.0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double dev = deviations[i];
        // The plain share of the distance, kept unless one of the laws below replaces it.
        double move = dev * k;
        if (std::holds_alternative<tuning_settings::quantize_law::Window>(law) && entries[i].window > 0.0) {
            // The zone shrinks as intensity grows, and a note moves only as far as its edge. With
            // a window of 1000 and 50 percent, the zone is 500: a deviation of 800 moves 300 and
            // one of 400 does not move. At 100 percent the zone is 0 and the move is complete.
            const double zone = entries[i].window * (1.0 - k);
            move = std::copysign(std::fabs(dev) - std::min(std::fabs(dev), zone), dev);
        } else if (const auto* tolerance = std::get_if<tuning_settings::quantize_law::Tolerance>(&law)) {
            // At least one sample, because the deviations are divided by it.
            const double u = std::max(tolerance->unit_seconds * rate, 1.0);
            const double o = tolerance->offset_seconds * rate;
            // The offset shared by the group is reduced separately from each note's own deviation,
            // so notes that are late together are moved together.
            const double common = o != 0.0 ? o + u * util::tolerance_move(-o / u, k) : 0.0;
            // The value returned by tolerance_move is the distance that remains, so the move is
            // the deviation plus that signed remainder. If it returns 0 for both parts, the move
            // is the whole deviation; if it returns its input, the move is 0.
            move = (dev - o) + u * util::tolerance_move(-(dev - o) / u, k) + common;
        }
        std::int64_t samples = numeric::round_to<std::int64_t>(move);
        // Capped after rounding, so the limit holds exactly in samples.
        if (cap) samples = std::clamp(samples, -*cap, *cap);
        entries[i].move = samples;
    }
}

// Compares the distance between neighbouring anchors before and after their moves, and cancels the
// larger move of a pair whose ratio leaves the limits. Entries are visited through a sorted list
// of indexes, so their own order, which the result follows, does not change.
void limit_moves(const Document& document, std::vector<Entry>& entries, std::pair<double, double> limits) {
    // Entries by source (in document order; notes no source holds first), then by anchor.
    const auto source_rank = [&](const Entry& entry) -> std::int64_t {
        if (!document.find_note(entry.note)) return -1;
        for (std::size_t i = 0; i < document.sources.size(); ++i)
            if (document.sources[i].id == entry.source) return static_cast<std::int64_t>(i);
        return -1;
    };
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::int64_t> ranks;
    // Ranks are worked out once, as each one searches the notes and sources and the sort compares
    // them many times.
    for (const Entry& entry : entries) ranks.push_back(source_rank(entry));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
        return numeric::total_cmp(entries[a].anchor, entries[b].anchor) < 0;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        Entry& a = entries[order[i - 1]];
        Entry& b = entries[order[i]];
        // The last note of one source and the first of the next are not neighbours.
        if (ranks[order[i - 1]] != ranks[order[i]]) continue;
        const double before = b.anchor - a.anchor;
        const double after = (b.anchor + static_cast<double>(b.move)) - (a.anchor + static_cast<double>(a.move));
        // Equal anchors have no distance to stretch, so they count as unchanged and the division
        // is avoided.
        const double ratio = before > 0.0 ? after / before : 1.0;
        if (!(ratio < limits.first || ratio > limits.second)) continue;
        // With anchors at 0 and 1000 and moves of 300 and -300, the distance falls to 400, a ratio
        // of 0.4. If the lower limit is 0.5, a move must go, and as the sizes are equal the
        // earlier note loses its own.
        Entry& larger = std::fabs(static_cast<double>(b.move)) > std::fabs(static_cast<double>(a.move)) ? b : a;
        // Cleared in the entry itself, so the next pair is judged with the cancelled move.
        larger.move = 0;
        larger.dropped = true;
    }
}

// Collects the notes with their anchors, finds targets either on the project's tempo or from the
// rhythm of each source, turns them into moves, applies the stretch limits, and then plans and
// writes them together. Errors are returned before the first write to the document.
CmdResult<Value> quantize_time(Session& session, QuantizeTime args) {
    auto ids = macro_targets(session, args.select);
    if (!ids) return cmd_fail(std::move(ids).error());
    Document& document = session.document;
    const MacroConfig& config = session.settings().macros;
    const double rate = static_cast<double>(document.sample_rate);

    std::vector<Entry> considered;
    for (std::uint64_t id : *ids) {
        const auto found = document.find_note(id);
        if (!found) continue;
        const Note& note = *found->note;
        // Timing set by hand is kept unless the caller asks for it. Skipped notes play no part in
        // choosing the automatic grid or in the median offset.
        if (note.edits.time.manual && !args.include_manual) continue;
        if (!util::plays_as_note(note)) continue;
        Entry entry;
        entry.note = id;
        entry.source = found->source;
        entry.anchor = anchor_of(session, found->source, note, config.quantize_anchor);
        considered.push_back(entry);
    }

    const auto origin = document.tempo.origin();
    // The decoded rhythm is used only while the project's tempo is the default or a detected one.
    // A tempo of any other origin, a track reference or use_project_tempo leads to the path that
    // works on the tempo map.
    const bool rhythm_path = config.quantize_rhythm && !args.use_project_tempo &&
                             (origin == zandrel_vocrest_model::TempoOrigin::default_ ||
                              origin == zandrel_vocrest_model::TempoOrigin::detected) &&
                             args.reference != "track";
    const bool is_auto = args.reference == "auto";
    const bool is_track = args.reference == "track" && !rhythm_path;
    const std::optional<double> step = is_auto || is_track ? std::nullopt : note_value(args.reference);
    // Any text that is neither a keyword nor a usable note value ends here, on both paths.
    if (!is_auto && !is_track && !step) return invalid_args("bad reference " + args.reference);
    // The fallback of 1 beat only fills the variable: the automatic and track references, which
    // have no step, do not read it.
    const double step_beats = step.value_or(1.0);
    if (is_track && !args.track) return invalid_args("track reference needs `track`");

    std::vector<Entry> entries;
    zandrel_vocrest_json::Array refused;
    const double lead = config.quantize_point_lead_seconds * rate;
    if (!rhythm_path) {
        const TempoMap& tempo = document.tempo;
        if (is_track) {
            // Gathers note starts from all clips of the reference track with their time edits
            // included, so notes follow what that track plays now. A clip at 96000 with offset
            // 4800 puts a note starting at 10000 at 101200.
            std::vector<double> starts;
            if (const auto* track = document.track(*args.track))
                for (const auto& clip : track->clips)
                    if (const auto* source = document.source(clip.source))
                        for (const Note& note : source->notes)
                            starts.push_back(static_cast<double>(
                                add_positions(subtract_positions(clip.position, clip.offset), note.edited_span().start)));
            for (Entry& entry : considered) {
                // The anchor itself is the starting target, so when the track is missing or has no
                // notes the deviation is 0.
                entry.target = entry.anchor;
                double nearest = std::numeric_limits<double>::infinity();
                for (double start : starts)
                    if (std::fabs(start - entry.anchor) < nearest) {
                        nearest = std::fabs(start - entry.anchor);
                        entry.target = start;
                    }
            }
        } else {
            // One step is chosen for all considered notes together, not for each note or source.
            const double s = is_auto ? auto_step(tempo, considered, config) : step_beats;
            for (Entry& entry : considered) {
                const auto found = document.find_note(entry.note);
                // The position tested against the coarse share may come from another kind of
                // anchor than the one that is moved; without that setting both are the same.
                const double coarse = config.quantize_coarse_anchor
                                          ? anchor_of(session, entry.source, *found->note, *config.quantize_coarse_anchor)
                                          : entry.anchor;
                entry.target = grid_point(tempo, entry.anchor, coarse, s, config.quantize_coarse_share);
                entry.lead = lead;
                const double beat = tempo.sample_to_beat(entry.anchor);
                // The length of one step in samples measured from the anchor, so a tempo change
                // there is taken into account. At 120 BPM and 48000 Hz, a step of half a beat is
                // 12000 samples, and a share of 0.5 gives a window of 6000.
                entry.window = (tempo.beat_to_sample(beat + s) - tempo.beat_to_sample(beat)) * config.quantize_window_share;
            }
        }
        // All notes go through one call here, so a median offset is taken across sources.
        compute_moves(considered, config, rate, args.intensity_pct, args.limit_ms);
        entries = std::move(considered);
    } else {
        for (std::size_t source_index = 0; source_index < document.sources.size(); ++source_index) {
            const std::uint32_t source_id = document.sources[source_index].id;
            const bool first = source_index == 0;
            // The first source in the document is read through a different call from the later
            // ones, and the reliability test below applies to it alone.
            const auto rhythm = first ? rhythm_source::source_rhythm(session, source_id)
                                      : rhythm_source::source_rhythm_on_map(session, source_id);
            std::unordered_map<std::uint64_t, std::size_t> event_of;
            // Maps a note to its position in the decoded rhythm, which is also the index of its
            // assignment.
            for (std::size_t i = 0; i < rhythm.note_ids.size(); ++i) event_of.emplace(rhythm.note_ids[i], i);
            std::vector<Entry> mine;
            // Notes that the rhythm does not list are left out completely: they get no move and do
            // not appear in the result.
            for (const Entry& entry : considered)
                if (entry.source == source_id && event_of.contains(entry.note)) mine.push_back(entry);
            if (mine.empty()) continue;
            // Nothing is moved for this source, but the run goes on with the others and reports
            // the refusal at the end.
            if (!rhythm.rhythm.reliable && first) {
                refused.push_back(Value::object(
                    {{"source", Value(source_id)}, {"reason", Value("no tempo is known for this file")}}));
                continue;
            }
            const double source_origin = static_cast<double>(document.source_origin(source_id));
            // Notes with a target of their own go to the first list. The others are placed
            // afterwards from the moves of the first, which is why two passes are needed.
            std::vector<Entry> anchors;
            std::vector<Entry> others;
            for (Entry entry : mine) {
                const std::size_t event = event_of.at(entry.note);
                if (event >= rhythm.rhythm.assignments.size()) {
                    others.push_back(entry);
                    continue;
                }
                const auto& assignment = rhythm.rhythm.assignments[event];
                std::span<const double> times(rhythm.rhythm.beats);
                std::int64_t first_beat = 0;
                if (assignment.segment < rhythm.rhythm.segments.size()) {
                    const auto& segment = rhythm.rhythm.segments[assignment.segment];
                    // Offset and count are held to the beats that exist, as a span must not reach
                    // past its data. A note whose segment is unknown uses the full beat list
                    // counted from 0.
                    const std::size_t offset = std::min(segment.beat_offset, times.size());
                    times = times.subspan(offset, std::min(segment.beat_count, times.size() - offset));
                    first_beat = segment.first_beat;
                }
                // The decoded place as one number: beat 5 with position 0.5 gives 5.5.
                const double g = static_cast<double>(assignment.beat) + assignment.position;
                double s = 0.25;
                double target_time = assignment.time;
                if (!is_auto) {
                    s = step_beats;
                    const double q = round_to_multiple(g, s);
                    // With a note value given, only notes already decoded onto that grid become
                    // anchors. On a step of 0.5, a note at 5.5 qualifies and one at 5.25 follows
                    // its neighbours, so off-grid notes keep their place in the rhythm and are not
                    // forced onto a line. The small margin absorbs rounding in thirds.
                    if (!(std::fabs(g - q) < 0.000001)) {
                        others.push_back(entry);
                        continue;
                    }
                    target_time = beat_time(times, first_beat, q);
                } else {
                    const double p = assignment.position;
                    const auto on = [&](double unit) { return std::fabs(p / unit - numeric::round_half_away(p / unit)) * unit < 0.000001; };
                    // In automatic mode the target is the assigned time, so this step only sizes
                    // the window. It is the coarsest unit that the position falls on: 0 gives 1,
                    // 0.5 gives 0.5, 2/3 gives 1/3, and 0.75 gives 0.25.
                    s = on(1.0) ? 1.0 : on(0.5) ? 0.5 : on(1.0 / 3.0) ? 1.0 / 3.0 : 0.25;
                }
                // Beat times are seconds from the source's start, so they are scaled to samples
                // and shifted by the source's origin to be comparable with the anchor.
                entry.target = target_time * rate + source_origin;
                // Measured on the decoded beats at this place, so the zone follows a tempo that
                // drifts.
                entry.window = (beat_time(times, first_beat, g + s) - beat_time(times, first_beat, g)) * rate *
                               config.quantize_window_share;
                entry.lead = lead;
                anchors.push_back(entry);
            }
            // Called for each source, so a median offset here belongs to one source. The moves
            // must exist before the remaining notes can be placed between them.
            compute_moves(anchors, config, rate, args.intensity_pct, args.limit_ms);
            // The neighbour search below relies on this order: the last anchor at or before a note
            // is its previous one, and the first after it is its next.
            std::stable_sort(anchors.begin(), anchors.end(), [](const Entry& a, const Entry& b) {
                return numeric::total_cmp(a.anchor, b.anchor) < 0;
            });
            for (Entry& other : others) {
                const Entry* prev = nullptr;
                const Entry* next = nullptr;
                for (const Entry& anchor : anchors) {
                    if (anchor.anchor <= other.anchor) prev = &anchor;
                    else if (next == nullptr) next = &anchor;
                }
                double move = 0.0;
                // Between two anchors the move is interpolated by position. With anchors at 1000
                // and 3000 moving 100 and 300, a note at 1500 moves 150. Outside the anchors the
                // nearest one's move is copied, and without any anchor the note stays.
                if (prev != nullptr && next != nullptr)
                    move = static_cast<double>(prev->move) +
                           (other.anchor - prev->anchor) * static_cast<double>(next->move - prev->move) /
                               std::max(next->anchor - prev->anchor, 1.0);
                else if (prev != nullptr) move = static_cast<double>(prev->move);
                else if (next != nullptr) move = static_cast<double>(next->move);
                other.move = numeric::round_to<std::int64_t>(move);
                // These notes aim at no grid point, so the reported target is the place where
                // interpolation puts them.
                other.target = other.anchor + static_cast<double>(other.move);
                other.anchor_note = false;
            }
            for (Entry& entry : anchors) entries.push_back(entry);
            for (Entry& entry : others) entries.push_back(entry);
        }
    }

    // Runs after the notes in between have their moves, so those are checked against their
    // neighbours too.
    if (config.quantize_stretch_limits) limit_moves(document, entries, *config.quantize_stretch_limits);

    std::vector<MoveRequest> requests;
    // Notes with a move of 0 are passed on as well, dropped ones included. The move stands as the
    // requested start delta itself and is not added to a stored one.
    for (const Entry& entry : entries) requests.push_back({entry.note, entry.move});
    // Planned as a whole before anything is written, because touching notes depend on each other's
    // new positions. The plan can therefore cover neighbours that were not requested.
    const auto plan = planned_moves(document, requests);
    document.applied_macros.quantize_time =
        zandrel_vocrest_model::AppliedQuantizeTime{args.reference, args.intensity_pct};
    apply_moves(document, plan);

    std::vector<std::uint64_t> changed;
    zandrel_vocrest_json::Array moves;
    for (const Entry& entry : entries) {
        changed.push_back(entry.note);
        // One record for each entry, with times in seconds. The move is the amount requested after
        // cap and stretch limits, before neighbours and the repair pass have had their effect.
        moves.push_back(Value::object({{"note", Value(entry.note)},
                                       {"anchor", seconds(entry.anchor, rate)},
                                       {"target", seconds(entry.target, rate)},
                                       {"move", seconds(static_cast<double>(entry.move), rate)},
                                       {"dropped", Value(entry.dropped)},
                                       {"anchor_note", Value(entry.anchor_note)}}));
    }
    Value result = util::changed(changed);
    result["moves"] = Value(std::move(moves));
    // A refused source does not fail the command. These two fields appear only when there was a
    // refusal, next to the moves of the sources that did have a rhythm.
    if (!refused.empty()) {
        result["reason"] = Value("no tempo is known for this file");
        result["sources_not_moved"] = Value(std::move(refused));
    }
    return result;
}

}  // namespace

CommandSpec row_quantize_time() {
    // Moving notes can also change the time edits of their neighbours, and the body does not keep
    // the former values, so undoing rests on the snapshot.
    return command<QuantizeTime>({.name = "macro.quantize_time",
                                  .doc = "Quantize Time: move note starts toward a groove reference (a note value, "
                                         "Auto, or another track) by `intensity_pct`. When no tempo is known for a "
                                         "source (no tempo was set or detected, and the rhythm of its notes is not "
                                         "reliable), its notes do not move, and the result gives the reason `no tempo "
                                         "is known for this file`, because a grid at the default 120 BPM would move "
                                         "every note toward lines the singer never followed.",
                                  .body = quantize_time, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_macro
