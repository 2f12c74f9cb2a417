// The tempo editor's operations on a tempo map. Most follow one pattern: measure the tempo of
// every segment, compute a new tempo for each, then re-time every point from the first one so
// that each segment lasts as its new tempo says, keeping the beats.

#include <numbers>
#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>
#include <string>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_model/tempo.h"

namespace zandrel_vocrest_model {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Shortest text that reads back as the same double ("nan", "inf" for the others).
std::string number_text(double x) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, result.ptr);
}

// At most this many whole-beat points are added by one `ensure_beats`; a wider range (an
// infinite horizon or a runaway selection) is filled from its start up to that many beats.
// New points lie on the map's own line, so stopping early never changes the mapping.
constexpr std::uint64_t max_added_beats = 1u << 20;

// Needs j + 1 to be a valid index. One beat over 24000 samples at a rate of 48000 gives 120. A
// segment of zero or negative length has no usable tempo and falls back to the map's own bpm.
double segment_tempo(const TempoMap& map, std::size_t j) {
    const double ds = map.points[j + 1].sample - map.points[j].sample;
    const double db = map.points[j + 1].beat - map.points[j].beat;
    return ds <= 0.0 ? map.bpm : db * 60.0 * static_cast<double>(map.sample_rate) / ds;
}

// n points give n - 1 tempos, where entry j belongs to the segment from point j to j + 1.
std::vector<double> segment_tempos(const TempoMap& map) {
    std::vector<double> tempos;
    if (map.points.size() < 2) return tempos;
    tempos.reserve(map.points.size() - 1);
    for (std::size_t j = 0; j + 1 < map.points.size(); ++j) tempos.push_back(segment_tempo(map, j));
    return tempos;
}

// Re-times points first+1 .. first+tempos.size() from point `first` with one tempo per segment.
void retime(TempoMap& map, std::size_t first, std::span<const double> tempos) {
    const double rate = static_cast<double>(map.sample_rate);
    for (std::size_t k = 0; k < tempos.size(); ++k) {
        const std::size_t j = first + k;
        const double db = map.points[j + 1].beat - map.points[j].beat;
        // Builds on the predecessor's new position, so a changed tempo moves the later points of
        // the run as well. Point `first` stays put, and points beyond the run are not touched.
        // Callers must measure their tempos beforehand, because the old positions are overwritten
        // here.
        map.points[j + 1].sample = map.points[j].sample + db * 60.0 * rate / tempos[k];
    }
}

// Mean of each value over a window of `radius` values on each side, cut at the ends.
std::vector<double> moving_mean(std::span<const double> values, std::uint32_t radius) {
    const std::size_t m = values.size();
    std::vector<double> means(m);
    for (std::size_t l = 0; l < m; ++l) {
        // The test keeps the unsigned subtraction from wrapping near the start.
        const std::size_t lo = l >= radius ? l - radius : 0;
        // Widening the radius before adding 1 avoids wrapping at the largest 32-bit radius.
        const std::size_t hi = std::min<std::size_t>(l + std::size_t{radius} + 1, m);
        double sum = 0.0;
        for (std::size_t i = lo; i < hi; ++i) sum += values[i];
        // Divides by the number of values really in the window: radius 1 over 100, 120, 140 gives
        // 110, 120, 130.
        means[l] = sum / static_cast<double>(hi - lo);
    }
    return means;
}

// Brings the stored bpm back in line after a re-timing, since it serves as the fallback for
// segments without length. It is left alone when the first segment has no positive length.
void set_bpm_from_first_segment(TempoMap& map) {
    if (map.points.size() < 2) return;
    const double ds = map.points[1].sample - map.points[0].sample;
    if (ds <= 0.0) return;
    map.bpm = (map.points[1].beat - map.points[0].beat) * 60.0 * static_cast<double>(map.sample_rate) / ds;
}

// The limits must be an ordered pair of numbers with a positive lower bound, so that every
// clamped tempo is a usable one (a zero tempo would send every later point to infinity).
Result<void> check_limits(const TempoEditConfig& limits) {
    // The comparisons are negated so that a NaN limit, which fails any comparison, is refused too.
    if (!(limits.min_bpm > 0.0) || !(limits.min_bpm <= limits.max_bpm))
        return fail("tempo limits must rise from above 0, got " + number_text(limits.min_bpm) + " to " + number_text(limits.max_bpm));
    return zandrel_vocrest_math::ok();
}

// Points whose beat lies in [from - 1e-9, to + 1e-9], as indices in list order.
std::vector<std::size_t> points_in_range(const TempoMap& map, double from_beat, double to_beat) {
    const double lo = from_beat - 1e-9;
    const double hi = to_beat + 1e-9;
    std::vector<std::size_t> inside;
    // A NaN bound fails the comparisons, so nothing is selected.
    for (std::size_t i = 0; i < map.points.size(); ++i)
        if (map.points[i].beat >= lo && map.points[i].beat <= hi) inside.push_back(i);
    return inside;
}

}  // namespace

namespace tempo {

// Share of the tempo change at position t, where 0 is the start of the selection and 1 its end.
// Before the selection it is 0; after it, the shapes that hold their new level stay at 1 and the
// others drop to 0.
double weight(TempoShape shape, double t) noexcept {
    if (t < 0.0) return 0.0;
    if (t > 1.0) return shape == TempoShape::ramp_keep || shape == TempoShape::raise ? 1.0 : 0.0;
    switch (shape) {
        // Rises from 0 to 1 at the middle and returns: t = 0.25 gives 0.5.
        case TempoShape::hill: return (1.0 - std::cos(two_pi * t)) * 0.5;
        case TempoShape::plateau: return 1.0;
        // Speeds up in the first half and slows down in the second, with peaks of 1 at 0.25 and -1
        // at 0.75.
        case TempoShape::wave: return std::sin(two_pi * t);
        case TempoShape::ramp_keep:
        case TempoShape::ramp_return: return t;
        case TempoShape::raise: return 1.0;
    }
    return 0.0;
}

}  // namespace tempo

// Gives the whole beats around the range a point of their own, so that a tempo edit can act beat
// by beat. A range of 1.2 to 3.5 covers beats 1, 2, 3 and 4, and the two bounds may come in either
// order.
void TempoMap::ensure_beats(double from_beat, double to_beat) {
    const std::int64_t k0 = num::floor_to<std::int64_t>(num::nan_min(from_beat, to_beat));
    const std::int64_t k1 = num::ceil_to<std::int64_t>(num::nan_max(from_beat, to_beat));

    // Existing beats, sorted, to find in log time whether a whole beat already has a point.
    std::vector<double> beats;
    beats.reserve(points.size());
    for (const TempoPoint& p : points) beats.push_back(p.beat);
    num::sort_total(std::span<double>(beats));
    auto has_point_near = [&](double k) {
        // Finds the first beat not below k minus the tolerance; if that one is not within the
        // tolerance above k either, no point is near.
        const auto it = std::lower_bound(beats.begin(), beats.end(), k - 1e-9);
        return it != beats.end() && *it <= k + 1e-9;
    };

    // New points are gathered apart because beat_to_sample reads `points`, and its search expects
    // them sorted. Appending inside the loop would disturb the positions still to be computed.
    std::vector<TempoPoint> added;
    if (k1 >= k0) {
        const std::uint64_t count =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(k1) - static_cast<std::uint64_t>(k0) + 1, max_added_beats);
        for (std::uint64_t i = 0; i < count; ++i) {
            const double k = static_cast<double>(k0) + static_cast<double>(i);
            if (!has_point_near(k)) added.push_back(TempoPoint{k, beat_to_sample(k)});
        }
    }
    points.insert(points.end(), added.begin(), added.end());
    // Restores the beat order that the segment loops and the conversions rely on.
    num::sort_total_by(points, [](const TempoPoint& p) { return p.beat; });
}

// Adds delta_bpm, weighted by the shape, to the segments of the selection, then re-times the whole
// map from its first point. The arguments are checked before any point is added, so a refused edit
// leaves the map as it was.
Result<void> TempoMap::apply_shape(TempoShape shape, const TempoEditConfig& limits, double from_beat,
                                   double to_beat, double delta_bpm) {
    if (auto checked = check_limits(limits); !checked) return checked;
    const double lo = num::nan_min(from_beat, to_beat);
    double hi = num::nan_max(from_beat, to_beat);
    if (std::isnan(lo)) return fail("a tempo shape needs a beat selection");
    if (!std::isfinite(delta_bpm)) return fail("bad tempo change " + number_text(delta_bpm));
    // Widens a selection of zero width, because the position t is found by dividing by hi - lo.
    hi = std::max(hi, lo + 1e-6);

    // Must name the same shapes for which tempo::weight returns 1 past the end. Their change goes
    // on after the selection, so whole-beat points are laid out over the horizon as well.
    const bool keeps_level = shape == TempoShape::ramp_keep || shape == TempoShape::raise;
    const double reach = keeps_level ? hi + limits.horizon_beats : hi;
    ensure_beats(lo, reach + 1.0);
    if (points.size() < 2) return zandrel_vocrest_math::ok();

    std::vector<double> tempos = segment_tempos(*this);
    for (std::size_t j = 0; j < tempos.size(); ++j) {
        // A segment is judged by its midpoint: in a selection from 4 to 8, the segment from 4 to 5
        // has t = 0.125, where a hill weighs about 0.146 and a change of 10 adds about 1.46 bpm.
        const double t = ((points[j].beat + points[j + 1].beat) * 0.5 - lo) / (hi - lo);
        // The clamp also covers segments of weight 0, so tempos outside the limits elsewhere in
        // the map are pulled in too.
        tempos[j] = num::clamp(tempos[j] + tempo::weight(shape, t) * delta_bpm, limits.min_bpm, limits.max_bpm);
    }
    retime(*this, 0, tempos);
    set_bpm_from_first_segment(*this);
    return zandrel_vocrest_math::ok();
}

// Overwrites the tempos of consecutive whole beats from at_beat on. An empty list succeeds without
// looking at the limits.
Result<void> TempoMap::paste_bpms(std::span<const double> tempos, const TempoEditConfig& limits, double at_beat) {
    if (tempos.empty()) return zandrel_vocrest_math::ok();
    if (auto checked = check_limits(limits); !checked) return checked;
    for (double t : tempos)
        if (std::isnan(t)) return fail("bad tempo nan");
    // Pasting begins on a whole beat, so 5.7 starts at 5. NaN and infinity pass through floor and
    // are caught by the next check.
    const double start = std::floor(at_beat);
    if (!std::isfinite(start)) return fail("bad paste beat " + number_text(at_beat));
    const double count = static_cast<double>(tempos.size());
    ensure_beats(start, start + count + 1.0);
    if (points.size() < 2) return zandrel_vocrest_math::ok();

    std::vector<double> next = segment_tempos(*this);
    for (std::size_t j = 0; j < next.size(); ++j) {
        // The midpoint tells which entry a segment takes: with start 4, the segment from 5 to 6
        // gives 1.5 and so entry 1. Segments that share a beat get the same entry.
        const double k = std::floor((points[j].beat + points[j + 1].beat) * 0.5 - start);
        // Tested before the cast below, since converting a negative or oversized double to an
        // index is undefined.
        const bool pasted = k >= 0.0 && k < count;
        next[j] = num::clamp(pasted ? tempos[static_cast<std::size_t>(k)] : next[j], limits.min_bpm, limits.max_bpm);
    }
    retime(*this, 0, next);
    set_bpm_from_first_segment(*this);
    return zandrel_vocrest_math::ok();
}

// Adds a beat at a sample position and moves the numbers of later beats up by one. With beats 0,
// 1, 2 at 0, 24000, 48000, a new one at 12000 becomes beat 1 and the last two become 2 and 3.
void TempoMap::insert_beat(double sample) {
    if (points.empty()) {
        points.push_back(TempoPoint{0.0, sample});
        return;
    }
    const auto later = std::find_if(points.begin(), points.end(), [&](const TempoPoint& p) { return p.sample > sample; });
    const auto i = static_cast<std::size_t>(later - points.begin());
    // Read before the renumbering below: a beat placed ahead of all others takes over the first
    // one's old number.
    const double beat = i > 0 ? points[i - 1].beat + 1.0 : points[0].beat;
    for (std::size_t k = i; k < points.size(); ++k) points[k].beat += 1.0;
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(i), TempoPoint{beat, sample});
}

bool TempoMap::remove_beat(double sample) {
    // Two points are the least that still form a segment. A NaN position has no nearest point, as
    // its distances compare false.
    if (points.size() <= 2 || std::isnan(sample)) return false;
    std::size_t nearest = 0;
    double best = std::fabs(points[0].sample - sample);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double d = std::fabs(points[i].sample - sample);
        // On a tie the earlier point goes.
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(nearest));
    // Closes the gap in the numbering, the reverse of what insert_beat does.
    for (std::size_t k = nearest; k < points.size(); ++k) points[k].beat -= 1.0;
    return true;
}

void TempoMap::smooth(std::uint32_t radius) {
    // With fewer than three points there is at most one segment, and its mean is itself.
    if (radius == 0 || points.size() < 3) return;
    const std::vector<double> means = moving_mean(segment_tempos(*this), radius);
    // Averaging tempos does not keep the total time: one beat at 120 and one at 60 last 1.5 s, but
    // two at their mean of 90 last about 1.33 s. Later points therefore shift, unlike in
    // smooth_range.
    retime(*this, 0, means);
}

void TempoMap::smooth_range(std::uint32_t radius, double from_beat, double to_beat) {
    if (points.empty()) return;
    const std::vector<std::size_t> inside = points_in_range(*this, from_beat, to_beat);
    if (inside.size() < 3 || radius == 0) return;
    const std::size_t u = inside.front();
    const std::size_t v = inside.back();
    if (v <= u + 1) return;

    std::vector<double> tempos;
    tempos.reserve(v - u);
    // Takes just the segments between the outer selected points, so tempos outside the range do
    // not leak into the means.
    for (std::size_t j = u; j < v; ++j) tempos.push_back(segment_tempo(*this, j));
    const std::vector<double> means = moving_mean(tempos, radius);

    // Must be read before retime overwrites it.
    const double old_end = points[v].sample;
    retime(*this, u, means);
    const double new_end = points[v].sample;
    const double g = points[u].sample;
    // Scale the re-timed points back so that the range ends where it did.
    const double scale = (old_end - g) / std::max(new_end - g, 1e-9);
    // Point u stays fixed and the others stretch by one common factor, which keeps the smoothed
    // tempo ratios. If the range lasted 72000 samples and now lasts 64000, the factor is 1.125 and
    // a point at 32000 goes to 36000. Points after v then need no move.
    for (std::size_t i = u + 1; i <= v; ++i) points[i].sample = (points[i].sample - g) * scale + g;
}

// Moves the points strictly inside the range so that the tempo runs evenly from its value at the
// start to that at the end. Both ends keep their sample positions.
void TempoMap::linear_progression(double from_beat, double to_beat) {
    if (points.empty()) return;
    const double sa = beat_to_sample(from_beat);
    const double sb = beat_to_sample(to_beat);
    const double t0 = bpm_at(sa);
    // One sample earlier, because at a point bpm_at reports the segment that begins there, and the
    // tempo wanted is the one leading up to the end.
    const double t1 = bpm_at(sb - 1.0);

    std::vector<std::size_t> inner;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].beat > from_beat && points[i].beat < to_beat) inner.push_back(i);
    if (inner.empty()) return;

    const double rate = static_cast<double>(sample_rate);
    const double span = std::max(to_beat - from_beat, 1e-9);
    // Advances from beat p to x at the tempo of the midpoint: going from 100 to 140 over beats 0
    // to 4, the first beat runs at 105.
    auto advance = [&](double p, double x, double running) {
        const double mid = (p + x) * 0.5;
        const double tempo = t0 + (mid - from_beat) / span * (t1 - t0);
        return running + (x - p) * 60.0 * rate / tempo;
    };
    std::vector<double> running_samples;
    running_samples.reserve(inner.size());
    double previous = from_beat;
    double running = sa;
    for (std::size_t i : inner) {
        running = advance(previous, points[i].beat, running);
        running_samples.push_back(running);
        previous = points[i].beat;
    }
    // The run is carried to the end of the range to learn its total length. The points are written
    // after that, since the factor that fits them between sa and sb depends on it.
    const double reached = advance(previous, to_beat, running);
    for (std::size_t k = 0; k < inner.size(); ++k)
        points[inner[k]].sample = sa + (running_samples[k] - sa) * (sb - sa) / (reached - sa);
}

void TempoMap::make_constant() {
    if (points.size() < 2) return;
    const TempoPoint first = points.front();
    const TempoPoint last = points.back();
    // Averages over the full length, so one beat of 24000 samples and one of 48000 at rate 48000
    // give 80 bpm. With one point left, the conversions work from that anchor and this bpm.
    bpm = static_cast<double>(sample_rate) * ((last.beat - first.beat) * 60.0) / (last.sample - first.sample);
    points.erase(points.begin() + 1, points.end());
}

void TempoMap::finalize_free(double from_beat, double to_beat) {
    if (points.empty()) return;
    const std::vector<std::size_t> inside = points_in_range(*this, from_beat, to_beat);
    if (inside.empty()) return;
    const double g = num::round_half_away(points[inside.front()].beat);
    // Renumbers the selected points consecutively from the rounded first beat, so 3.8, 5.1, 5.9
    // become 4, 5, 6. Sample positions stay, which means the tempos follow from the new spacing.
    for (std::size_t i = 0; i < inside.size(); ++i) points[inside[i]].beat = g + static_cast<double>(i);
    free = false;
}

TempoMap TempoMap::from_changes(std::span<const TempoChange> changes, std::uint32_t sample_rate) {
    std::vector<TempoChange> kept;
    // A zero, negative or non-finite tempo cannot be turned into a beat length below.
    for (const TempoChange& c : changes)
        if (std::isfinite(c.bpm) && c.bpm > 0.0) kept.push_back(c);
    num::sort_total_by(kept, [](const TempoChange& c) { return c.sample; });
    std::vector<TempoChange> distinct;
    // A change that repeats the tempo in force adds nothing and is dropped.
    for (const TempoChange& c : kept)
        if (distinct.empty() || std::fabs(c.bpm - distinct.back().bpm) > 1e-6) distinct.push_back(c);

    if (distinct.empty()) return constant(sample_rate, 120.0);
    // The first tempo applies from sample 0, whatever position its change names.
    TempoMap map = constant(sample_rate, distinct.front().bpm);
    if (distinct.size() == 1) return map;

    const double rate = static_cast<double>(sample_rate);
    double s = 0.0;
    double b = 0.0;
    for (std::size_t j = 1; j < distinct.size(); ++j) {
        // Keeps the points from running backwards: a negative or NaN position falls back to the
        // previous one.
        const double position = std::isnan(distinct[j].sample) ? s : std::max(s, distinct[j].sample);
        // Counts the beats passed at the preceding tempo: 96000 samples at 120 bpm and rate 48000
        // make 4 beats.
        b += (position - s) / (rate * 60.0 / distinct[j - 1].bpm);
        s = position;
        map.points.push_back(TempoPoint{b, s});
    }
    const double last_bpm = distinct.back().bpm;
    // A closing point one beat further on gives the last tempo a segment of its own, from which
    // later positions are extrapolated.
    map.points.push_back(TempoPoint{b + 1.0, s + rate * 60.0 / last_bpm});
    map.bpm = last_bpm;
    return map;
}

}  // namespace zandrel_vocrest_model
