/*
 * Finds and ranks the beat periods, in frames, that an onset envelope supports. The search
 * autocorrelates the envelope, scores a grid of periods, keeps the best peaks and adds scaled
 * variants of them. Those within the tempo limits are refined by averaging the smoothed envelope
 * at evenly spaced points, then described by 13 features and optionally reordered. The order of
 * the returned list matters, because the tracker tries periods from the front. The steadiness test
 * applies the same refinement to each half of the envelope and compares the two periods.
 */
#include "zandrel_vocrest_analysis/tempo_select.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::tempo_select {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

// Periods tried by the refinement and by the steadiness test: 121 evenly spread over ±range.
constexpr std::size_t refine_steps = 121;
// Longest triangular smoothing computed directly; wider ones use running sums.
constexpr std::size_t direct_smoothing = 64;

// Needs x at or above 0 and floor(x) + 1 inside v; callers check this first. With v[3] = 2 and
// v[4] = 6, x = 3.25 gives 3.
double interpolate(std::span<const double> v, double x) {
    const auto i = static_cast<std::size_t>(std::floor(x));
    return v[i] + (x - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

// The period among the 121 around `period` whose best phase scores highest (the smallest on
// ties). The phase searches run on the compute pool, one per tried period.
double refine_period(std::span<const double> smoothed, bool anchored, std::size_t anchor, double period, double range) {
    auto tried = [&](std::size_t v) {
        // Step 60 is the period itself, and steps 0 and 120 are the ends: period 50 with range
        // 0.04 covers 48 to 52.
        return period * ((1.0 - range) + static_cast<double>(v) * 2.0 * range / 120.0);
    };
    std::vector<double> scores(refine_steps);
    // Each task writes only its own slot and the winner is picked afterwards in index order, so
    // thread timing cannot change the result.
    zandrel_vocrest_math::pool::parallel_for(refine_steps, [&](std::size_t v) {
        scores[v] = best_start(smoothed, anchored, anchor, tried(v)).score;
    });
    std::size_t best = 0;
    for (std::size_t v = 1; v < refine_steps; ++v)
        if (scores[v] > scores[best]) best = v;
    return tried(best);
}

}  // namespace

double grid_mean(std::span<const double> smoothed, double phase, double period) {
    const double n = static_cast<double>(smoothed.size());
    // Counts whole periods after the phase: 100 frames, phase 10 and period 40 give 2, the points
    // 10 and 50. The minimum of one keeps the division defined.
    const double count = std::max(1.0, std::floor((n - phase) / period));
    const auto c = numeric::saturating_cast<std::size_t>(count);
    double sum = 0.0;
    for (std::size_t j = 0; j < c; ++j) {
        const double x = phase + static_cast<double>(j) * period;
        // Points lacking a neighbour to interpolate with are skipped but stay in the divisor, so
        // they count as zero.
        if (x < 0.0 || x + 1.0 >= n) continue;
        sum += interpolate(smoothed, x);
    }
    return sum / static_cast<double>(c);
}

// An anchor fixes the phase and costs a single grid mean. Otherwise phases are tried in half-frame
// steps across one period, 0 to 49.5 for period 50, and the earliest wins a tie.
Start best_start(std::span<const double> smoothed, bool anchored, std::size_t anchor, double period) {
    if (anchored) return {static_cast<double>(anchor), grid_mean(smoothed, static_cast<double>(anchor), period)};
    Start best{0.0, -std::numeric_limits<double>::infinity()};
    const std::size_t phases = numeric::saturating_cast<std::size_t>(2.0 * period);
    for (std::size_t i = 0; i < phases; ++i) {
        const double c = static_cast<double>(i) / 2.0;
        const double h = grid_mean(smoothed, c, period);
        if (h > best.score) best = {c, h};
    }
    return best;
}

// The reference level is the mean of the largest twentieth of the frames, 50 of 1000, which a
// single spike sways less than a plain maximum. With fraction 0.5 and a level of 0.8, the first
// frame at 0.4 or more is returned.
std::optional<std::size_t> first_onset(std::span<const double> env, double fraction) {
    const std::size_t n = env.size();
    if (n == 0) return std::nullopt;
    const std::size_t k = std::max<std::size_t>(1, n / 20);
    std::vector<double> sorted(env.begin(), env.end());
    // Only the k largest values must come first; their order does not matter for the sum. The sort
    // works on a copy because the scan below needs the original time order.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k - 1), sorted.end(),
                     [](double a, double b) { return numeric::total_cmp(a, b) > 0; });
    double top = 0.0;
    for (std::size_t i = 0; i < k; ++i) top += sorted[i];
    top /= static_cast<double>(k);
    for (std::size_t i = 0; i < n; ++i)
        if (env[i] >= fraction * top) return i;
    return std::nullopt;
}

std::vector<double> smooth_envelope(std::span<const double> env, std::size_t r) {
    const std::size_t n = env.size();
    std::vector<double> out(n, 0.0);
    if (r == 0) return std::vector<double>(env.begin(), env.end());
    // Weights fall linearly to zero at distance r + 1: for r = 2 they are 1/3, 2/3, 1, 2/3, 1/3.
    // They are not normalised, and frames beyond the ends add nothing.
    const double width = static_cast<double>(r) + 1.0;
    if (r <= direct_smoothing) {
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            const std::size_t lo = j - std::min(j, r);
            const std::size_t hi = std::min(n - 1, j + r);
            for (std::size_t i = lo; i <= hi; ++i) {
                const double distance = static_cast<double>(i > j ? i - j : j - i);
                sum += (1.0 - distance / width) * env[i];
            }
            out[j] = sum;
        }
        return out;
    }
    // The triangle is two boxes of r + 1 frames in a row: box sums from one running sum,
    // then the sum of r + 1 consecutive box sums from a second.
    const std::size_t rr = std::min(r, n);
    auto clip = [&](std::int64_t i) { return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(n))); };
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + env[i];
    // box[m] for m = -r … n - 1 (stored at m + rr, beyond that the boxes are empty)
    const auto r64 = static_cast<std::int64_t>(std::min<std::size_t>(r, std::numeric_limits<std::int32_t>::max()));
    std::vector<double> box_prefix(n + rr + 1, 0.0);
    for (std::size_t s = 0; s < n + rr; ++s) {
        const std::int64_t m = static_cast<std::int64_t>(s) - static_cast<std::int64_t>(rr);
        // Box m covers frames m to m + r, so for r = 2 frame j lies in three of the boxes summed
        // for j and its neighbour in two; dividing by 3 gives the direct weights 1 and 2/3.
        const double box = prefix[clip(m + r64 + 1)] - prefix[clip(m)];
        box_prefix[s + 1] = box_prefix[s] + box;
    }
    for (std::size_t j = 0; j < n; ++j) {
        // boxes m = j - r … j, clipped to the stored range -rr … n - 1
        const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(j) - r64, -static_cast<std::int64_t>(rr));
        const std::int64_t hi = static_cast<std::int64_t>(j);
        const double sum = box_prefix[static_cast<std::size_t>(hi + static_cast<std::int64_t>(rr) + 1)] -
                           box_prefix[static_cast<std::size_t>(lo + static_cast<std::int64_t>(rr))];
        out[j] = sum / width;
    }
    return out;
}

bool is_steady(std::span<const double> smoothed, double period, double range, double tolerance) {
    const std::size_t half = smoothed.size() / 2;
    // With fewer than six periods in each half the tempo counts as steady: period 50 needs halves
    // of at least 300 frames to be tested.
    if (6.0 * period > static_cast<double>(half)) return true;
    if (range <= 0.0) return tolerance > 0.0;
    // Both halves search their phase freely, since an anchor index would refer to the whole
    // envelope. Periods 50 and 51 differ by about 0.0196 and pass a tolerance of 0.02.
    const double first = refine_period(smoothed.first(half), false, 0, period, range);
    const double second = refine_period(smoothed.subspan(half), false, 0, period, range);
    return std::fabs(first / second - 1.0) < tolerance;
}

std::vector<Candidate> candidates(double frame_rate, std::span<const double> env, std::span<const double> smoothed,
                                  bool anchored, std::size_t anchor, const tempo::TempoConfig& config) {
    const std::size_t n = env.size();
    std::vector<Candidate> found;
    const double max_period = frame_rate * 60.0 / config.min_bpm;
    const double min_period0 = frame_rate * 60.0 / config.max_bpm;
    const std::size_t slowest = numeric::saturating_cast<std::size_t>(4.0 * max_period);
    // Lags reach four of the slowest periods, the furthest the comb looks, but no more than half
    // the envelope. At 100 frames per second and 40 BPM the slowest period is 150 frames, so fewer
    // than 304 frames return an empty list.
    const std::size_t largest_lag = std::min(n / 2, slowest > std::numeric_limits<std::size_t>::max() - 2 ? slowest : slowest + 2);
    const std::size_t slowest_lag = numeric::saturating_cast<std::size_t>(max_period);
    if (slowest_lag > largest_lag || slowest_lag + 2 > largest_lag) return found;

    std::vector<double> acf(largest_lag + 1, 0.0);
    zandrel_vocrest_math::pool::parallel_for(largest_lag + 1, [&](std::size_t k) {
        if (k >= n) return;
        double sum = 0.0;
        for (std::size_t i = 0; i + k < n; ++i) sum += env[i] * env[i + k];
        // Dividing by the number of overlapping pairs keeps long lags from scoring low merely
        // because fewer frames overlap.
        acf[k] = sum / static_cast<double>(n - k);
    }, 16);
    auto acf_at = [&](double x) {
        if (!(x >= 0.0)) return 0.0;
        const double f = std::floor(x);
        // Interpolation reads the next lag too. Lags past the table count as zero, so in a short
        // envelope the longer comb terms drop out.
        if (f + 1.0 > static_cast<double>(largest_lag)) return 0.0;
        return interpolate(acf, x);
    };

    const double min_period = std::max(min_period0, 2.0);
    std::vector<double> grid;
    if (!(min_period > max_period))
        for (std::size_t k = 0;; ++k) {
            // Computed from k instead of summed up, so rounding errors do not build up along the
            // grid.
            const double p = min_period + 0.25 * static_cast<double>(k);
            if (!(p <= max_period)) break;
            grid.push_back(p);
        }
    // A bell curve over octaves from prior_bpm: with 120 BPM and a width of 1 octave, a 60 BPM
    // period is weighted by exp(-0.5), about 0.61.
    auto prior = [&](double p) {
        const double octaves = std::log2((frame_rate * 60.0 / p) / config.prior_bpm) / config.prior_octaves;
        return std::exp(-0.5 * octaves * octaves);
    };
    const auto& w = config.comb_weights;
    std::vector<double> score(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const double p = grid[i];
        score[i] = prior(p) * (w[0] * acf_at(p) + w[1] * acf_at(2.0 * p) + w[2] * acf_at(4.0 * p));
    }
    std::vector<std::size_t> peaks;
    // The uneven comparison picks a flat top once, at its last point. The ends of the grid are not
    // eligible as peaks.
    for (std::size_t i = 1; i + 1 < grid.size(); ++i)
        if (score[i] >= score[i - 1] && score[i] > score[i + 1]) peaks.push_back(i);
    std::stable_sort(peaks.begin(), peaks.end(),
                     [&](std::size_t a, std::size_t b) { return numeric::total_cmp(score[a], score[b]) > 0; });
    // At least one peak is kept, if there is one, even when config.candidates is 0.
    peaks.resize(std::min(peaks.size(), std::max<std::size_t>(1, config.candidates)));

    std::vector<double> periods;
    // Plain peaks go in before all variants, so the duplicate test below favours them.
    for (std::size_t i : peaks) periods.push_back(grid[i]);
    for (std::size_t i : peaks)
        for (double ratio : config.variant_ratios) periods.push_back(grid[i] * ratio);

    const double acf0 = std::max(acf[0], 1e-12);
    double smoothed_sum = 0.0;
    for (double v : smoothed) smoothed_sum += v;
    const double mean = std::max(smoothed_sum / static_cast<double>(std::max<std::size_t>(smoothed.size(), 1)), 1e-12);
    for (double p : periods) {
        // Periods below one frame cannot carry beats (and would make the phase grids endless).
        if (!(p >= min_period0 && p <= max_period) || !(p >= 1.0)) continue;
        // The tempo limits were tested before refinement, so the refined period may pass them
        // slightly: 150 with range 0.04 can end at 156.
        const double u = config.refine_range > 0.0 ? refine_period(smoothed, anchored, anchor, p, config.refine_range) : p;
        const bool near_known = std::any_of(found.begin(), found.end(),
                                            [&](const Candidate& c) { return std::fabs(c.period / u - 1.0) <= 0.03; });
        if (near_known) continue;
        const Start start = best_start(smoothed, anchored, anchor, u);
        auto h = [&](double phase) { return grid_mean(smoothed, phase, u); };
        Candidate c;
        c.period = u;
        // Positions in features are a contract: selection_weights is applied by the same index,
        // and the promotion step reads entry 9. Dividing by acf0 and mean makes the values
        // independent of the envelope's scale.
        c.features[0] = std::log2((frame_rate * 60.0 / u) / config.prior_bpm);
        c.features[1] = c.features[0] * c.features[0];
        c.features[2] = acf_at(u) / acf0;
        c.features[3] = acf_at(2.0 * u) / acf0;
        c.features[4] = acf_at(4.0 * u) / acf0;
        c.features[5] = acf_at(u / 2.0) / acf0;
        c.features[6] = acf_at(u / 3.0) / acf0;
        c.features[7] = acf_at(3.0 * u) / acf0;
        c.features[8] = acf_at(1.5 * u) / acf0;
        // How far the envelope at the beats exceeds its mean: 3 against 2 gives 1.5. The entries
        // after it measure the points halfway, at quarters and at thirds between beats.
        c.features[9] = start.score / mean;
        c.features[10] = h(start.start + u / 2.0) / mean;
        c.features[11] = (h(start.start + u / 4.0) + h(start.start + 3.0 * u / 4.0)) / 2.0 / mean;
        c.features[12] = (h(start.start + u / 3.0) + h(start.start + 2.0 * u / 3.0)) / 2.0 / mean;
        found.push_back(c);
    }

    // With any other number of weights the list keeps its insertion order, peaks by comb score and
    // then variants.
    if (config.selection_weights.size() == 13) {
        auto rank = [&](const Candidate& c) {
            double s = 0.0;
            for (std::size_t i = 0; i < 13; ++i) s += c.features[i] * config.selection_weights[i];
            return s;
        };
        std::stable_sort(found.begin(), found.end(),
                         [&](const Candidate& a, const Candidate& b) { return numeric::total_cmp(rank(a), rank(b)) > 0; });
    }

    if (config.promote_ratio > 0.0 && !found.empty()) {
        // Lets a double-tempo candidate overtake the leader if its beats are nearly as strong. For
        // a leader of period 100 and strength 2.0 with ratio 0.8, a candidate of period 51 and
        // strength 1.7 passes the threshold of 1.6.
        const double threshold = config.promote_ratio * found[0].features[9];
        const double half = found[0].period / 2.0;
        for (std::size_t i = 1; i < found.size(); ++i) {
            if (std::fabs(found[i].period / half - 1.0) < 0.05 && found[i].features[9] >= threshold) {
                // Rotating moves the candidate to the front and keeps the others in their ranked
                // order, which a swap would not.
                std::rotate(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(i),
                            found.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                break;
            }
        }
    }
    return found;
}

}  // namespace zandrel_vocrest_analysis::tempo_select
