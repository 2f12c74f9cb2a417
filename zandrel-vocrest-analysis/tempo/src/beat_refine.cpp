/*
 * Sharpens beat positions against an onset curve and measures how far the curve's peaks scatter
 * around an even grid. Beats given in samples are turned into seconds, replaced by a straight-line
 * fit when they are regular enough, moved to nearby curve peaks and turned back into samples. The
 * spread measurement uses the same fit and peak search, but with its own window, and yields a
 * number instead of beats.
 */
#include "zandrel_vocrest_analysis/beat_refine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::beat_refine {

namespace numeric = zandrel_vocrest_math::numeric;

std::int64_t to_sample(double seconds, std::uint32_t sample_rate) {
    const std::int64_t s = numeric::round_to<std::int64_t>(seconds * static_cast<double>(sample_rate));
    return std::max<std::int64_t>(s, 0);
}

// With an even number of intervals the upper middle one is taken, not an average: 0.5 and 0.6 give
// 0.6.
std::optional<double> median_interval(std::span<const std::int64_t> beats, std::uint32_t sample_rate) {
    if (beats.size() < 2) return std::nullopt;
    std::vector<double> intervals;
    intervals.reserve(beats.size() - 1);
    for (std::size_t i = 0; i + 1 < beats.size(); ++i)
        intervals.push_back(static_cast<double>(beats[i + 1] - beats[i]) / static_cast<double>(sample_rate));
    numeric::sort_total(std::span<double>(intervals));
    return intervals[intervals.size() / 2];
}

// Least-squares line of time over beat index, refused if even one beat strays too far. Times 0,
// 0.5 and 1.1 give a slope of 0.55 and a largest residual of about 0.033 seconds, at the middle
// beat.
std::optional<std::vector<double>> fit_constant_tempo(std::span<const double> times, const RefineConfig& config) {
    const std::size_t n = times.size();
    if (n == 0 || n < config.min_beats) return std::nullopt;
    const double mean_index = (static_cast<double>(n) - 1.0) / 2.0;
    double sum = 0.0;
    for (double t : times) sum += t;
    const double mean_time = sum / static_cast<double>(n);
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double di = static_cast<double>(i) - mean_index;
        num += (times[i] - mean_time) * di;
        den += di * di;
    }
    const double slope = num / den;
    std::vector<double> fitted(n);
    double residual = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        fitted[i] = (static_cast<double>(i) - mean_index) * slope + mean_time;
        residual = numeric::nan_max(residual, std::fabs(fitted[i] - times[i]));
    }
    // The negated comparisons also refuse NaN, which a single beat produces through 0 / 0 in the
    // slope.
    if (!(slope > 0.0) || !(residual <= config.constant_residual_seconds)) return std::nullopt;
    return fitted;
}

double snap_to_peak(double time, double fps, double offset, std::span<const double> curve, const RefineConfig& config) {
    if (curve.size() < 3 || !(config.snap_window_seconds > 0.0)) return time;
    // The offset is the lag between curve time and beat time: subtracted to find the frame, added
    // back to the result.
    const std::int64_t centre = numeric::round_to<std::int64_t>((time - offset) * fps);
    const std::int64_t half = numeric::round_to<std::int64_t>(config.snap_window_seconds * fps);
    const auto last = static_cast<std::int64_t>(curve.size()) - 2;
    // The range stays within 1 to size - 2 so that the peak has a neighbour on both sides for the
    // interpolation below. The limit checks keep the subtraction and addition from overflowing.
    const std::int64_t lo = std::max<std::int64_t>(centre > std::numeric_limits<std::int64_t>::min() + half ? centre - half : std::numeric_limits<std::int64_t>::min(), 1);
    const std::int64_t hi = std::min<std::int64_t>(centre < std::numeric_limits<std::int64_t>::max() - half ? centre + half : std::numeric_limits<std::int64_t>::max(), last);
    if (lo > hi) return time;
    auto p = static_cast<std::size_t>(lo);
    for (auto i = static_cast<std::size_t>(lo); i <= static_cast<std::size_t>(hi); ++i)
        if (curve[i] >= curve[p]) p = i;
    if (curve[p] < config.snap_min_strength) return time;
    const double a = curve[p - 1], b = curve[p], c = curve[p + 1];
    const double den = a - 2.0 * b + c;
    // Vertex of the parabola through the three points: 1, 3, 2 gives 0.5 * (1 - 2) / -3, about
    // 0.17 frames later. A peak at the window's edge may sit on a slope, where 1, 3, 4 would give
    // 1.5, hence the clamp to half a frame.
    const double delta = den < 0.0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
    return offset + (static_cast<double>(p) + delta) / fps;
}

Beats refine(const Beats& beats, std::uint32_t sample_rate, std::span<const double> curve, double fps, double offset,
             const RefineConfig& config) {
    if (!config.enabled || beats.beats.size() < 2) return beats;
    std::vector<double> times(beats.beats.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        times[i] = static_cast<double>(beats.beats[i]) / static_cast<double>(sample_rate);
    // Irregular beats are not rejected; their own times are snapped instead of the grid's.
    std::vector<double> base = fit_constant_tempo(times, config).value_or(times);
    Beats out;
    out.beats.reserve(base.size());
    for (double t : base) out.beats.push_back(to_sample(snap_to_peak(t, fps, offset, curve, config), sample_rate));
    // Output beats match input beats index for index, so a downbeat takes the new position of the
    // beat it equalled. One that equals no beat is dropped.
    for (std::int64_t d : beats.downbeats) {
        const auto at = std::find(beats.beats.begin(), beats.beats.end(), d);
        if (at != beats.beats.end()) out.downbeats.push_back(out.beats[static_cast<std::size_t>(at - beats.beats.begin())]);
    }
    out.confidence = beats.confidence;
    out.tracker = beats.tracker;
    out.tracker_note = beats.tracker_note;
    return out;
}

std::optional<double> onset_spread(std::span<const double> times, std::span<const double> curve,
                                   const RefineConfig& config, double fps, double offset) {
    const auto fitted = fit_constant_tempo(times, config);
    if (!fitted) return std::nullopt;
    RefineConfig snapping = config;
    snapping.snap_window_seconds = config.spread_window_seconds;
    std::size_t counted = 0;
    double sum = 0.0;
    for (double t : *fitted) {
        const double d = snap_to_peak(t, fps, offset, curve, snapping) - t;
        if (std::fabs(d) < config.spread_window_seconds) {
            ++counted;
            sum += d * d;
        }
    }
    // Too few usable peaks give no result: a share of 0.5 on 10 grid beats needs 5. The zero check
    // prevents a division by zero when the share is 0.
    if (counted == 0 || static_cast<double>(counted) < config.min_peak_share * static_cast<double>(fitted->size()))
        return std::nullopt;
    // Deviations are taken from the grid, not from their own mean, so a constant shift of 0.01
    // seconds yields 0.01 rather than 0.
    return std::sqrt(sum / static_cast<double>(counted));
}

}  // namespace zandrel_vocrest_analysis::beat_refine
