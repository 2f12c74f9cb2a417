/*
 * Fits a metrical grid to timed events and reports beats, tempo, each event's place in its beat
 * and whether the result can be relied on. prepare sorts the events, grades their accents and
 * merges those that are nearly simultaneous; decoding then assigns grid lines under a duple and a
 * triple reading, and the higher score wins. analyze_rhythm fits beat times to the decoded lines
 * segment by segment, while analyze_rhythm_on_map keeps the beat times it is given. Both end in
 * build_assignments, which maps the merged events back to the input.
 */
#include "zandrel_vocrest_analysis/rhythm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "zandrel_vocrest_analysis/rhythm_decode.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::rhythm {

namespace numeric = zandrel_vocrest_math::numeric;

// ---- preparation and helpers ------------------------------------------------

double median(std::span<const double> values) {
    if (values.empty()) return 0.0;
    std::vector<double> sorted(values.begin(), values.end());
    numeric::sort_total(std::span<double>(sorted));
    const std::size_t n = sorted.size();
    // An even count gives the mean of the two middle values, so {1, 2, 4, 9} has median 3.
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

// Interpolates linearly between sorted values, with p from 0 to 1. For {10, 20, 30, 40} and p =
// 0.25 the position is 0.75 and the result 17.5. The input must not be empty, because the last
// index is computed as size minus one.
double percentile(std::span<const double> values, double p) {
    std::vector<double> v(values.begin(), values.end());
    numeric::sort_total(std::span<double>(v));
    const double position = p * static_cast<double>(v.size() - 1);
    const std::size_t lo = std::min(numeric::floor_to<std::size_t>(position), v.size() - 1);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (position - static_cast<double>(lo));
}

// Compares the decoded score, less its prior, with the log-likelihood of events falling at random
// at a constant average rate, and divides by the event count so that short and long inputs
// compare. The times must not be empty.
double path_llr(std::span<const double> times, double score, double prior) {
    const std::size_t n = times.size();
    std::vector<double> differences;
    for (std::size_t i = 0; i + 1 < n; ++i) differences.push_back(times[i + 1] - times[i]);
    const double d = n > 1 ? median(differences) : 0.0;
    // Adding one median interval lets n events span n intervals: times 0, 0.5, 1 and 1.5 span 2 s,
    // a rate of 2 per second.
    const double span = times.back() - times.front() + d;
    const double count = static_cast<double>(n);
    return ((score - prior) - (count * std::log(count / span) - count)) / count;
}

// Leaves the events in place and returns an ordering instead. Times and classes hold one entry per
// merged event, and event_of leads from each sorted event to its merged entry, which
// build_assignments relies on.
Prepared prepare(std::span<const RhythmEvent> events, const RhythmConfig& config) {
    Prepared out;
    const std::size_t n = events.size();
    out.order.resize(n);
    std::iota(out.order.begin(), out.order.end(), std::size_t{0});
    numeric::sort_total_by(out.order, [&](std::size_t i) { return events[i].time; });
    if (n == 0) return out;

    std::vector<double> intervals(n, 0.5);
    if (n > 1) {
        for (std::size_t k = 0; k + 1 < n; ++k) intervals[k] = events[out.order[k + 1]].time - events[out.order[k]].time;
        // The last event has no successor, so it takes the median of the other intervals. A lone
        // event keeps the default of 0.5 s.
        intervals[n - 1] = median(std::span<const double>(intervals).first(n - 1));
    }
    std::vector<double> raw(n);
    for (std::size_t k = 0; k < n; ++k) {
        const RhythmEvent& e = events[out.order[k]];
        // A NaN level or length falls back to its floor. The floors must be above zero, since the
        // logarithm is taken next.
        const double level = e.level == e.level ? std::max(e.level, config.accent_level_floor) : config.accent_level_floor;
        const double length =
            e.length == e.length ? std::max(e.length, config.accent_length_floor_seconds) : config.accent_length_floor_seconds;
        const double ioi = numeric::clamp(intervals[k], config.accent_ioi_min_seconds, config.accent_ioi_max_seconds);
        raw[k] = config.accent_level * std::log(level) + config.accent_length * std::log(length) +
                 config.accent_ioi * std::log(ioi);
    }
    double mean = 0.0;
    for (double r : raw) mean += r;
    mean /= static_cast<double>(n);
    double variance = 0.0;
    for (double r : raw) variance += (r - mean) * (r - mean);
    // The added floor keeps the division below defined when all accents are equal.
    const double deviation = std::sqrt(variance / static_cast<double>(n)) + config.accent_deviation_floor;
    const double middle = median(raw);
    const std::size_t classes = std::max<std::size_t>(config.accent_classes, 1);

    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double z = numeric::clamp((raw[k] - middle) / deviation, -config.accent_clip, config.accent_clip);
        // Maps the clipped range evenly onto the classes. With 5 classes and a clip of 2, z = 1
        // gives (0.5 + 1) * 0.5 * 4 = 3, and the median accent lands in the middle class 2.
        const double scaled = ((z / config.accent_clip) + 1.0) * 0.5 * static_cast<double>(classes - 1);
        const std::int64_t rounded = numeric::round_even_to<std::int64_t>(scaled);
        const auto cls = static_cast<std::size_t>(std::clamp<std::int64_t>(rounded, 0, static_cast<std::int64_t>(classes - 1)));
        const double time = events[out.order[k]].time;
        // The distance is taken to the previous event, not to the last one kept, so a chain of
        // close events becomes one. With a minimum of 0.03 s, events at 0, 0.02 and 0.04 all merge
        // into the first, which supplies the time and class.
        if (k == 0 || time - events[out.order[k - 1]].time >= config.min_interval_seconds) {
            out.times.push_back(time);
            out.classes.push_back(cls);
            kept = out.times.size() - 1;
        }
        out.event_of.push_back(kept);
    }
    return out;
}

// Walks the sorted events but writes by original index, so the output follows the input order.
// Merged events share segment, beat and position.
std::vector<Assignment> build_assignments(const Prepared& prepared, std::span<const RhythmEvent> events,
                                          const KeptPlaces& places, std::uint32_t grid_denominator) {
    std::vector<Assignment> out(events.size());
    const auto g_den = static_cast<std::int64_t>(grid_denominator);
    for (std::size_t k = 0; k < prepared.order.size(); ++k) {
        const std::size_t index = prepared.order[k];
        const std::size_t q = prepared.event_of[k];
        const std::int64_t g = places.grid[q];
        Assignment& a = out[index];
        a.event = index;
        a.segment = places.segments[q];
        // Euclidean division keeps positions within a beat non-negative before beat 0: with
        // denominator 12, grid place -1 is beat -1 at position 11/12.
        a.beat = numeric::euclid_div(g, g_den);
        a.position = static_cast<double>(numeric::euclid_rem(g, g_den)) / static_cast<double>(grid_denominator);
        a.time = places.fitted[q];
        // Uses the event's own time, so merged events can still differ in their offsets.
        a.offset = events[index].time - a.time;
    }
    return out;
}

// Solves a symmetric banded system by Cholesky factorisation in time linear in n. first[i] is the
// entry linking i to i - 1 and second[i] the one linking i to i - 2; the lower entries without a
// partner are not read. The matrix must be positive definite, or the square root below has no real
// value.
std::vector<double> solve_pentadiagonal(std::span<const double> diagonal, std::span<const double> first,
                                        std::span<const double> second, std::span<const double> rhs) {
    const std::size_t n = diagonal.size();
    std::vector<double> d(n), l1(n, 0.0), l2(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= 2) l2[i] = second[i] / d[i - 2];
        if (i >= 1) l1[i] = (first[i] - (i >= 2 ? l2[i] * l1[i - 1] : 0.0)) / d[i - 1];
        d[i] = std::sqrt(diagonal[i] - l2[i] * l2[i] - l1[i] * l1[i]);
    }
    // Forward substitution through the lower factor, followed by back substitution through its
    // transpose.
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = rhs[i];
        if (i >= 1) v -= l1[i] * y[i - 1];
        if (i >= 2) v -= l2[i] * y[i - 2];
        y[i] = v / d[i];
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double v = y[i];
        if (i + 1 < n) v -= l1[i + 1] * x[i + 1];
        if (i + 2 < n) v -= l2[i + 2] * x[i + 2];
        x[i] = v / d[i];
    }
    return x;
}

// ---- analyses ---------------------------------------------------------------

namespace {

struct SegmentEvent {
    double time = 0.0;
    double beat = 0.0;   // grid position in beats
};

// Place of an event between the two beats that surround it.
struct Between {
    std::size_t k = 0;
    double phi = 0.0;
};

// Splits a beat position into an interval index and a fraction. Beat 5.25 with first beat 3 and 6
// beats gives k = 2 and phi = 0.25. The index is held to count - 2 so that k + 1 exists, which
// needs at least two beats; positions outside the range get a fraction outside 0 to 1 and are
// extrapolated.
Between between(double beat, std::int64_t first_beat, std::size_t count) {
    const std::int64_t whole = numeric::floor_to<std::int64_t>(beat) - first_beat;
    const auto k = static_cast<std::size_t>(std::clamp<std::int64_t>(whole, 0, static_cast<std::int64_t>(count) - 2));
    return {k, beat - static_cast<double>(first_beat + static_cast<std::int64_t>(k))};
}

// The beat times of one segment by a weighted least-squares fit with a curvature penalty.
std::vector<double> solve_beats(std::span<const SegmentEvent> events, std::span<const double> weights,
                                std::int64_t first_beat, std::size_t count, double period, const RhythmConfig& config) {
    // The ridge adds the same small amount to each diagonal entry, which supports beats that no
    // event touches.
    std::vector<double> diag(count, config.fit_ridge), first(count, 0.0), second(count, 0.0), rhs(count, 0.0);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Between at = between(events[i].beat, first_beat, count);
        // Each event time is modelled as a mix of its two surrounding beat times, and the sums
        // below build the normal equations. With phi = 0.25 and weight 1, the diagonal gains
        // 0.5625 and 0.0625 and the entry between them 0.1875.
        const double a = 1.0 - at.phi, c = at.phi, w = weights[i], t = events[i].time;
        diag[at.k] += w * a * a;
        diag[at.k + 1] += w * c * c;
        first[at.k + 1] += w * a * c;
        rhs[at.k] += w * a * t;
        rhs[at.k + 1] += w * c * t;
    }
    // Sets how stiff the fit is: a larger kappa or a longer period weakens the penalty on changes
    // between neighbouring intervals.
    const double lambda = config.fit_sigma / (config.curvature_kappa * period * period);
    const double l2 = lambda * lambda;
    for (std::size_t j = 2; j < count; ++j) {
        // (x[j-2] - 2 x[j-1] + x[j])^2: the outer product of (1, -2, 1).
        diag[j - 2] += l2;
        diag[j - 1] += 4.0 * l2;
        diag[j] += l2;
        first[j - 1] += -2.0 * l2;
        first[j] += -2.0 * l2;
        second[j] += l2;
    }
    return solve_pentadiagonal(diag, first, second, rhs);
}

// Interpolates with the same split as solve_beats, so residuals are measured against the model
// that was fitted.
double fitted_time(std::span<const double> beats, double beat, std::int64_t first_beat) {
    const Between at = between(beat, first_beat, beats.size());
    return beats[at.k] + (beats[at.k + 1] - beats[at.k]) * at.phi;
}

// The width between two percentiles relative to a reference interval, which makes it independent
// of tempo and little affected by single odd intervals.
double spread_of(std::span<const double> intervals, const RhythmConfig& config, double reference) {
    return (percentile(intervals, config.spread_high_percentile) - percentile(intervals, config.spread_low_percentile)) /
           reference;
}

}  // namespace

Rhythm analyze_rhythm(std::span<const RhythmEvent> events, const RhythmConfig& config) {
    const Prepared prepared = prepare(events, config);
    const std::size_t n = prepared.times.size();
    if (n < 2 || config.grid_denominator == 0) return Rhythm{};
    const TempoLines lines = tempo_lines(config);
    if (lines.periods.empty()) return Rhythm{};

    Path duple, triple;
    auto decode_duple = [&] { duple = decode_set(LineSet::Duple, prepared, lines.periods, lines.priors, config); };
    auto decode_triple = [&] { triple = decode_set(LineSet::Triple, prepared, lines.periods, lines.priors, config); };
    // The two decodings share only read access to the prepared events and write to separate paths,
    // so they can run side by side; without a pool they run in turn.
    if (auto compute = zandrel_vocrest_math::pool::pool()) {
        compute->join(decode_duple, decode_triple);
    } else {
        decode_duple();
        decode_triple();
    }
    // An equal score keeps the duple reading.
    const Path& path = triple.score > duple.score ? triple : duple;
    const auto G = static_cast<double>(config.grid_denominator);

    Rhythm out;
    out.line_set = path.set;
    std::vector<double> fitted(n);
    std::vector<double> intervals;
    // Each pass takes one run of events with the same segment number, from i0 to i1 inclusive, and
    // fits its beats separately.
    for (std::size_t i0 = 0; i0 < n;) {
        std::size_t i1 = i0;
        while (i1 + 1 < n && path.segments[i1 + 1] == path.segments[i0]) ++i1;
        const std::size_t count = i1 - i0 + 1;
        std::vector<SegmentEvent> seg(count);
        double lowest = std::numeric_limits<double>::infinity(), highest = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < count; ++i) {
            seg[i] = {prepared.times[i0 + i], static_cast<double>(path.grid[i0 + i]) / G};
            lowest = std::min(lowest, seg[i].beat);
            highest = std::max(highest, seg[i].beat);
        }
        const double period = median(std::span<const double>(path.periods).subspan(i0, count));
        const std::int64_t c = numeric::floor_to<std::int64_t>(lowest);
        // Adds one beat beyond the last event so that it has a beat on both sides. Events from 3.5
        // to 7.25 give c = 3 and 7 - 3 + 2 = 6 beats, 3 to 8.
        const auto beat_count = static_cast<std::size_t>(numeric::floor_to<std::int64_t>(highest) - c + 2);
        std::vector<std::int64_t> distinct(path.grid.begin() + static_cast<std::ptrdiff_t>(i0),
                                           path.grid.begin() + static_cast<std::ptrdiff_t>(i1 + 1));
        std::sort(distinct.begin(), distinct.end());
        const auto positions = static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());

        std::vector<double> beats(beat_count);
        // One or two distinct grid places cannot show a change of tempo, so the beats are spaced
        // evenly at the decoded period. Each event proposes a start, and the median is used: an
        // event at 2.0 s lying 1.5 beats in at 0.5 s per beat proposes 1.25 s.
        if (positions < 3) {
            std::vector<double> proposals(count);
            for (std::size_t i = 0; i < count; ++i)
                proposals[i] = seg[i].time - (seg[i].beat - static_cast<double>(c)) * period;
            const double start = median(proposals);
            for (std::size_t j = 0; j < beat_count; ++j) beats[j] = start + static_cast<double>(j) * period;
        } else {
            std::vector<double> weights(count, 1.0);
            beats = solve_beats(seg, weights, c, beat_count, period, config);
            // Repeats the fit with less weight on events far from it, so that outliers pull the
            // beats less. With huber_seconds at 0.02, a residual of 0.08 s gets weight 0.25, and
            // residuals up to 0.02 s keep full weight.
            for (std::size_t iteration = 0; iteration < config.fit_iterations; ++iteration) {
                for (std::size_t i = 0; i < count; ++i) {
                    const double r = std::fabs(seg[i].time - fitted_time(beats, seg[i].beat, c));
                    const double floor = r == r ? std::max(r, config.huber_floor_seconds) : config.huber_floor_seconds;
                    weights[i] = std::min(config.huber_seconds / floor, 1.0);
                }
                beats = solve_beats(seg, weights, c, beat_count, period, config);
            }
        }
        for (std::size_t i = 0; i < count; ++i) fitted[i0 + i] = fitted_time(beats, seg[i].beat, c);
        // Reads the size of out.beats as the index of this segment's first beat, so it has to come
        // before the beats are appended.
        out.segments.push_back({i0, count, c, out.beats.size(), beat_count, period});
        for (std::size_t j = 0; j < beat_count; ++j) {
            // Intervals are taken within a segment only, so a jump between segments does not count
            // as varying tempo.
            if (j > 0) intervals.push_back(beats[j] - beats[j - 1]);
            out.beats.push_back(beats[j]);
        }
        i0 = i1 + 1;
    }

    out.median_bpm = 60.0 / median(path.periods);
    out.llr = path_llr(prepared.times, path.score, path.prior);
    out.assignments = build_assignments(prepared, events, {path.grid, path.segments, fitted}, config.grid_denominator);
    // A spread needs at least two intervals; with fewer the tempo counts as steady.
    const double spread = intervals.size() >= 2 ? spread_of(intervals, config, median(intervals)) : 0.0;
    out.variable = spread > config.variable_spread;
    out.reliable = n >= config.min_events && out.llr >= config.min_llr;
    return out;
}

// Places the events on beat times supplied by the caller, without segments or fitting. The beat
// times must ascend without repeats, since the events are located by binary search and divided by
// the interval length.
Rhythm analyze_rhythm_on_map(std::span<const RhythmEvent> events, std::span<const double> beat_times,
                             const RhythmConfig& config) {
    const Prepared prepared = prepare(events, config);
    const std::size_t n = prepared.times.size();
    const std::size_t count = beat_times.size();
    if (count < 2 || n < 2 || config.grid_denominator == 0) return Rhythm{};

    std::vector<MapPosition> positions(n);
    for (std::size_t e = 0; e < n; ++e) {
        const double t = prepared.times[e];
        const auto i = static_cast<std::size_t>(std::upper_bound(beat_times.begin(), beat_times.end(), t) - beat_times.begin());
        // Events before the first beat use the first interval and those after the last beat the
        // last one. With beats at 0, 0.5 and 1, an event at 1.2 s gets k = 1 and position 1 + 0.7
        // / 0.5 = 2.4.
        const std::size_t k = std::min(i == 0 ? 0 : i - 1, count - 2);
        const double period = beat_times[k + 1] - beat_times[k];
        positions[e] = {static_cast<double>(k) + (t - beat_times[k]) / period, period};
    }
    const MapDecoding duple = decode_on_map(LineSet::Duple, prepared, positions, config);
    const MapDecoding triple = decode_on_map(LineSet::Triple, prepared, positions, config);
    const bool use_triple = triple.score > duple.score;
    const MapDecoding& chosen = use_triple ? triple : duple;
    const LineSet set = use_triple ? LineSet::Triple : LineSet::Duple;
    // Converts lines of the chosen set into grid units: with a denominator of 12 and 4 lines per
    // beat, one line is 3 units.
    const std::int64_t per_line = static_cast<std::int64_t>(config.grid_denominator) / static_cast<std::int64_t>(lines_per_beat(set));
    const auto G = static_cast<double>(config.grid_denominator);

    std::vector<std::int64_t> grid(n);
    std::vector<double> fitted(n);
    for (std::size_t e = 0; e < n; ++e) {
        grid[e] = chosen.lines[e] * per_line;
        const double beta = static_cast<double>(grid[e]) / G;
        const auto k = static_cast<std::size_t>(
            std::clamp<std::int64_t>(numeric::floor_to<std::int64_t>(beta), 0, static_cast<std::int64_t>(count) - 2));
        // Interpolates between the given beats, and extrapolates from the nearest interval for
        // lines outside the map.
        fitted[e] = beat_times[k] + (beat_times[k + 1] - beat_times[k]) * (beta - static_cast<double>(k));
    }
    std::vector<double> intervals(count - 1);
    for (std::size_t i = 0; i + 1 < count; ++i) intervals[i] = beat_times[i + 1] - beat_times[i];
    const double t0 = median(intervals);
    const std::vector<std::size_t> segments(n, 0);

    Rhythm out;
    // One segment covers all merged events and all beats, starting at beat 0.
    out.segments.push_back({0, n, 0, 0, count, t0});
    out.beats.assign(beat_times.begin(), beat_times.end());
    out.assignments = build_assignments(prepared, events, {grid, segments, fitted}, config.grid_denominator);
    out.median_bpm = 60.0 / t0;
    // No prior is subtracted here, unlike in analyze_rhythm, so the full decoding score enters the
    // ratio.
    out.llr = path_llr(prepared.times, numeric::nan_max(duple.score, triple.score), 0.0);
    out.line_set = set;
    const double spread = count >= 3 ? spread_of(intervals, config, t0) : 0.0;
    out.variable = spread > config.variable_spread;
    out.reliable = n >= config.min_events && out.llr >= config.min_llr;
    return out;
}

}  // namespace zandrel_vocrest_analysis::rhythm
