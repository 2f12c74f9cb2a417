/*
 * Folds three curves onto one bar of the beat grid and takes the bar position with the strongest
 * weighted evidence as the bar start. The curves are the onset envelope, a low-band envelope and a
 * measure of chroma change. Each is scaled to unit RMS, and each fold is standardised, so the
 * configured weights compare like quantities. bar_grid drives the path: bar_folds builds the
 * folds, best_bar_start picks a position, and the grid is then read out from there. Both bar_folds
 * and bar_grid derive steps and positions by the same limits, which is what lets a fold position
 * serve as a grid index.
 */
#include "zandrel_vocrest_analysis/downbeat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_analysis/onset.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::downbeat {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

// Bounds on the sub-steps of a beat and the beats of a bar: settings beyond them would only
// ask for folds of absurd sizes.
constexpr std::size_t most_steps = 1024;
constexpr std::size_t most_beats_per_bar = 1024;

// Zero reads as one step, so later divisions and remainders by the step count never meet zero. The
// limit is applied in 64 bits, before the value is narrowed to std::size_t.
std::size_t steps_of(const DownbeatConfig& config) {
    if (config.steps_per_beat == 0) return 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(config.steps_per_beat, most_steps));
}

// The floor of 1e-12 leaves an all-zero curve at zero instead of dividing by zero, and an empty
// curve passes through unchanged. For example {3, 4} has an RMS of about 3.54 and becomes roughly
// {0.85, 1.13}.
void scale_to_unit_rms(std::vector<double>& curve) {
    double sum = 0.0;
    for (double v : curve) sum += v * v;
    const double rms = std::max(std::sqrt(sum / static_cast<double>(std::max<std::size_t>(curve.size(), 1))), 1e-12);
    for (double& v : curve) v /= rms;
}

// Gives each frame the cosine distance between the chroma summed over the s frames before it and
// over the s frames starting at it: 0 for the same mix of pitch classes, 1 for mixes with nothing
// in common. Prefix sums keep the cost per frame independent of s.
std::vector<double> chroma_change(const beat_features::TrackInput& input, double period, double span_beats) {
    const std::size_t n = input.chroma.size();
    const std::size_t s = std::max<std::size_t>(numeric::saturating_cast<std::size_t>(period * span_beats), 1);
    std::vector<std::array<double, 12>> prefix(n + 1);
    prefix[0].fill(0.0);
    for (std::size_t t = 0; t < n; ++t)
        for (std::size_t c = 0; c < 12; ++c) prefix[t + 1][c] = prefix[t][c] + input.chroma[t][c];
    std::vector<double> out(n, 0.0);
    for (std::size_t t = 0; t < n; ++t) {
        // Both windows shrink at the ends of the track. With n = 10, s = 4 and t = 8 they cover
        // frames 4 to 7 and 8 to 9; at t = 0 the window before is empty.
        const std::size_t back = t - std::min(t, s);
        const std::size_t ahead = std::min(n - t, s) + t;
        double dot = 0.0, before_sq = 0.0, after_sq = 0.0;
        for (std::size_t c = 0; c < 12; ++c) {
            const double before = prefix[t][c] - prefix[back][c];
            const double after = prefix[ahead][c] - prefix[t][c];
            dot += before * after;
            before_sq += before * before;
            after_sq += after * after;
        }
        const double before_len = std::sqrt(before_sq), after_len = std::sqrt(after_sq);
        // An empty or silent side has no direction to compare, so the change counts as 0 rather
        // than dividing by a length near zero.
        out[t] = before_len < 1e-9 || after_len < 1e-9 ? 0.0 : 1.0 - dot / (before_len * after_len);
    }
    scale_to_unit_rms(out);
    return out;
}

// Averages the curve over all grid entries that share a bar position, then returns the averages as
// deviations from their mean in units of their standard deviation. With 4 positions, entries 1, 5
// and 9 all feed slot 1. The caller must pass a non-zero number of positions whenever grid and
// curve hold values, because of the remainder below.
std::vector<double> fold(std::span<const double> curve, std::span<const double> grid, std::size_t positions,
                         std::size_t half_window) {
    std::vector<double> sums(positions, 0.0), counts(positions, 0.0);
    const std::size_t n = curve.size();
    if (n > 0) {
        for (std::size_t j = 0; j < grid.size(); ++j) {
            const std::size_t slot = j % positions;
            // A grid position past the end of the curve is read at the last frame.
            const std::size_t centre = std::min(numeric::round_to<std::size_t>(grid[j]), n - 1);
            const std::size_t lo = centre - std::min(centre, half_window);
            // The half window is capped at n before the addition, so a very large configured
            // window cannot wrap the sum.
            const std::size_t hi = std::min(n, centre + std::min(half_window, n) + 1);
            double best = 0.0;
            for (std::size_t i = lo; i < hi; ++i)
                if (curve[i] > best) best = curve[i];
            sums[slot] += best;
            counts[slot] += 1.0;
        }
    }
    std::vector<double> means(positions);
    // A slot that no grid entry reached gets a mean of 0 and still takes part in the spread
    // computed below.
    for (std::size_t i = 0; i < positions; ++i) means[i] = sums[i] / (counts[i] == 0.0 ? 1.0 : counts[i]);
    double m = 0.0;
    for (double v : means) m += v;
    m /= static_cast<double>(std::max<std::size_t>(positions, 1));
    double var = 0.0;
    for (double v : means) var += (v - m) * (v - m);
    const double d = std::sqrt(var / static_cast<double>(std::max<std::size_t>(positions, 1)));
    std::vector<double> out(positions, 0.0);
    // A flat fold stays all zero, so it favours no position when the scores are added up.
    if (d > 1e-12)
        for (std::size_t i = 0; i < positions; ++i) out[i] = (means[i] - m) / d;
    return out;
}

}  // namespace

// Splits each interval between neighbouring beats into equal steps. Beats 100 and 120 with 4 steps
// give 100, 105, 110 and 115: the last beat closes its interval but is not itself an entry.
std::vector<double> grid_positions(std::span<const std::size_t> beats, std::size_t steps) {
    std::vector<double> grid;
    if (beats.size() < 2 || steps == 0) return grid;
    grid.reserve((beats.size() - 1) * steps);
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) {
        const double a = static_cast<double>(beats[i]);
        const double b = static_cast<double>(beats[i + 1]);
        for (std::size_t k = 0; k < steps; ++k) grid.push_back(a + static_cast<double>(k) * (b - a) / static_cast<double>(steps));
    }
    return grid;
}

// Takes the upper middle of the sorted intervals, so intervals of 10 and 12 frames give 12. The
// beats must ascend, since the differences are unsigned.
double beat_period(std::span<const std::size_t> beats) {
    if (beats.size() < 2) return 1.0;
    std::vector<std::size_t> intervals;
    intervals.reserve(beats.size() - 1);
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) intervals.push_back(beats[i + 1] - beats[i]);
    std::sort(intervals.begin(), intervals.end());
    return static_cast<double>(intervals[intervals.size() / 2]);
}

// Returns the folds in the order onset, low band, chroma; best_bar_start applies its weights by
// that index.
std::array<std::vector<double>, 3> bar_folds(const beat_features::TrackInput& input, std::span<const double> envelope,
                                             std::span<const std::size_t> beats, std::size_t beats_per_bar,
                                             const DownbeatConfig& config) {
    const std::size_t steps = steps_of(config);
    const std::size_t positions = steps * std::min(beats_per_bar, most_beats_per_bar);
    const std::vector<double> grid = grid_positions(beats, steps);
    const double period = beat_period(beats);
    const std::size_t half_window = numeric::saturating_cast<std::size_t>(config.window_seconds * input.frame_rate);

    std::vector<double> onset_curve(envelope.begin(), envelope.end());
    scale_to_unit_rms(onset_curve);
    std::vector<double> low_curve;
    // A low-band curve of another length cannot be matched to the envelope frame by frame. Zeros
    // stand in for it, and their fold is zero everywhere.
    if (input.low.size() == envelope.size()) {
        low_curve = onset::onset_envelope(input.low, 40);
        scale_to_unit_rms(low_curve);
    } else {
        low_curve.assign(envelope.size(), 0.0);
    }
    std::vector<double> chroma_curve =
        input.chroma.empty() ? std::vector<double>(envelope.size(), 0.0) : chroma_change(input, period, config.chroma_span);
    return {fold(onset_curve, grid, positions, half_window), fold(low_curve, grid, positions, half_window),
            fold(chroma_curve, grid, positions, half_window)};
}

std::size_t best_bar_start(const std::array<std::vector<double>, 3>& folds, const DownbeatConfig& config) {
    const std::size_t positions = std::min({folds[0].size(), folds[1].size(), folds[2].size()});
    if (positions < 2) return 0;
    std::size_t best = 0;
    double best_score = -std::numeric_limits<double>::infinity();
    for (std::size_t p = 0; p < positions; ++p) {
        double score = config.onset_weight * folds[0][p] + config.low_weight * folds[1][p] +
                       config.chroma_weight * folds[2][p];
        if (p == 0) score += config.start_bonus;
        // Equal scores go to the later position. The start bonus counts only for position 0, where
        // the bar begins on the first beat.
        if (score >= best_score) {
            best_score = score;
            best = p;
        }
    }
    return best;
}

BarGrid bar_grid(const beat_features::TrackInput& input, std::span<const double> envelope,
                 std::span<const std::size_t> beats, std::size_t beats_per_bar, const DownbeatConfig& config) {
    BarGrid out;
    // Without an interval there is no grid to fold, so the beats are passed on as they are, with
    // no downbeats.
    if (beats.size() < 2 || beats_per_bar == 0) {
        for (std::size_t b : beats) out.beats.push_back(static_cast<double>(b));
        return out;
    }
    const std::size_t steps = steps_of(config);
    const std::size_t positions = steps * std::min(beats_per_bar, most_beats_per_bar);
    const auto folds = bar_folds(input, envelope, beats, beats_per_bar, config);
    const std::size_t start = best_bar_start(folds, config);
    const std::vector<double> grid = grid_positions(beats, steps);
    // The chosen start may fall between the input beats, and the beats then move with it. With 4
    // steps, 4 beats per bar and start 6, beats are read at grid entries 2, 6, 10 and so on,
    // downbeats at 6, 22 and so on. The remainder keeps the beats ahead of the first downbeat.
    for (std::size_t i = start % steps; i < grid.size(); i += steps) out.beats.push_back(grid[i]);
    for (std::size_t i = start; i < grid.size(); i += positions) out.downbeats.push_back(grid[i]);
    return out;
}

}  // namespace zandrel_vocrest_analysis::downbeat
