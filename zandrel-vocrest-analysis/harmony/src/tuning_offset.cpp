/*
 * Estimates how far a set of notes sits from the 100-cent semitone grid. Notes become weighted
 * pitch points, whose agreement on the circle of one semitone gives a confidence; too few notes,
 * low confidence or a deviation that chance could explain end the work before an offset is set.
 * Otherwise the chosen estimator runs on note or frame points, and its answer is folded into one
 * semitone. Near half a semitone, where the sign is unclear, the note points decide it.
 */
#include "zandrel_vocrest_analysis/tuning_offset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis::tuning_offset {

namespace num = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Note;

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Weighted sums of sine, cosine and weight. The length of (s, c) divided by w is 1 when the points
// share one offset and near 0 when they are spread evenly.
struct Circle {
    double s = 0.0, c = 0.0, w = 0.0;
};

Circle circle(std::span<const PitchPoint> points) {
    Circle k;
    for (const auto& p : points) {
        const double phase = two_pi * p.pitch / 100.0;
        k.s += p.weight * std::sin(phase);
        k.c += p.weight * std::cos(phase);
        k.w += p.weight;
    }
    return k;
}

// Written so that a NaN plausibility also rejects the note.
bool counts(const Note& note) { return note.analysed.plausibility > 0.0f && std::isfinite(note.analysed.centre_cents); }

std::vector<PitchPoint> note_points(const zandrel_vocrest_model::Frames& frames, std::span<const Note> notes,
                                    double shift) {
    std::vector<PitchPoint> points;
    const double rate = static_cast<double>(frames.sample_rate);
    for (const Note& note : notes) {
        if (!counts(note)) continue;
        const double seconds = static_cast<double>(note.span.length()) / rate;
        // Weight is energy times duration, so long, loud notes count most; negative energy becomes
        // zero.
        points.push_back({static_cast<double>(note.analysed.centre_cents) + shift,
                          std::max(static_cast<double>(note.analysed.energy), 0.0) * seconds});
    }
    return points;
}

double circular_mean(std::span<const PitchPoint> points) {
    // Averaging directions respects the wrap: equal weights at 45 and -45 cents give 50, where a
    // plain mean would give 0.
    const Circle k = circle(points);
    if (!(k.w > 0.0)) return 0.0;
    return fold(100.0 / two_pi * std::atan2(k.s, k.c));
}

double center_histogram(std::span<const PitchPoint> points, const TuningOffsetConfig& config) {
    std::array<double, 100> histogram{};
    for (const auto& p : points) {
        const double m = num::euclid_rem(p.pitch, 100.0);
        // The limit keeps the index valid should rounding bring the remainder up to 100.
        histogram[std::min<std::size_t>(num::saturating_cast<std::size_t>(m), 99)] += p.weight;
    }
    const double sigma = std::max(config.histogram_sigma_cents, 1e-6);
    std::array<double, 100> smooth{};
    for (std::size_t i = 0; i < 100; ++i)
        for (std::size_t j = 0; j < 100; ++j) {
            // Distance round the circle of 100 bins, so bins 99 and 0 are one apart.
            const std::size_t m = (i + 100 - j) % 100;
            const double d = static_cast<double>(std::min(m, 100 - m));
            smooth[i] += histogram[j] * std::exp(-0.5 * (d / sigma) * (d / sigma));
        }
    std::size_t best = 0;
    for (std::size_t i = 0; i < 100; ++i)
        if (smooth[i] >= smooth[best]) best = i;
    // The middle of the winning bin, between 0.5 and 99.5; the caller folds it, so 80.5 becomes
    // -19.5. Equal heights favour the higher bin.
    return static_cast<double>(best) + 0.5;
}

// Tries offsets from -50 upwards with the twelve major scales and keeps the pair whose scale tones
// catch the most weight. The floor on the step limits this to 1000 offsets.
double scale_fit(std::span<const PitchPoint> points, const TuningOffsetConfig& config) {
    const double step = std::max(config.step_cents, 0.1);
    const std::size_t k_max = num::saturating_cast<std::size_t>(100.0 / step);
    if (k_max == 0) return 0.0;
    constexpr int degrees[] = {0, 2, 4, 5, 7, 9, 11};
    double best_offset = 0.0, best_score = 0.0;
    bool any = false;
    for (std::size_t k = 0; k < k_max; ++k) {
        const double o = static_cast<double>(k) * step - 50.0;
        for (int t = 0; t < 12; ++t) {
            double score = 0.0;
            for (const auto& p : points)
                for (int g : degrees) {
                    const double m = num::euclid_rem(p.pitch - o - 100.0 * static_cast<double>((t + g) % 12), 1200.0);
                    if (std::min(m, 1200.0 - m) <= config.scale_window_cents) {
                        score += p.weight;
                        // A point counts once per scale, even when a wide window reaches two
                        // degrees.
                        break;
                    }
                }
            // Strict comparison keeps the lowest offset among equals.
            if (!any || score > best_score) {
                best_score = score;
                best_offset = o;
                any = true;
            }
        }
    }
    return best_offset;
}

double class_peaks(std::span<const PitchPoint> points, const TuningOffsetConfig& config) {
    std::array<double, 1200> histogram{};
    for (const auto& p : points) {
        const double m = num::euclid_rem(p.pitch, 1200.0);
        // Points are counted here without their weight; the square root below then softens the
        // lead of long-held pitches.
        histogram[std::min<std::size_t>(num::saturating_cast<std::size_t>(m), 1199)] += 1.0;
    }
    for (double& v : histogram) v = std::sqrt(v);
    // At least 1, as it is a divisor below, and at most 600, so the window spans no more than one
    // octave.
    const std::size_t h = std::min<std::size_t>(num::saturating_cast<std::size_t>(std::max(config.smooth_half_width_cents, 1.0)), 600);
    std::array<double, 1200> smooth{};
    for (std::size_t b = 0; b < 1200; ++b)
        for (std::int64_t d = -static_cast<std::int64_t>(h); d <= static_cast<std::int64_t>(h); ++d) {
            const std::size_t index = static_cast<std::size_t>(num::euclid_rem<std::int64_t>(static_cast<std::int64_t>(b) + d, 1200));
            // A raised cosine, 1 in the middle and 0 at ±h; a half width of 1 therefore smooths
            // nothing.
            smooth[b] += histogram[index] * (0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(d) / static_cast<double>(h)));
        }
    struct Peak {
        std::size_t bin;
        double height;
    };
    std::vector<Peak> peaks;
    // Strict on the left only, so a plateau gives its first bin and a flat histogram gives no
    // peak.
    for (std::size_t b = 0; b < 1200; ++b)
        if (smooth[b] > smooth[(b + 1199) % 1200] && smooth[b] >= smooth[(b + 1) % 1200]) peaks.push_back({b, smooth[b]});
    if (peaks.empty() || config.max_peaks == 0) return 0.0;
    num::sort_total_by(peaks, [](const Peak& p) { return -p.height; });
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(config.max_peaks, peaks.size()));
    const double ref = fold(static_cast<double>(peaks[0].bin));
    double sum = 0.0, weight = 0.0;
    for (std::size_t i = 0; i < taken; ++i) {
        // Moves the peak to within half a semitone of the tallest one before averaging. Bins 148
        // and 352 fold to 48 and -48; aligned, the second becomes 52, so equal heights average to
        // 50 instead of 0.
        const double aligned = fold(static_cast<double>(peaks[i].bin) - ref) + ref;
        sum += peaks[i].height * aligned;
        weight += peaks[i].height;
    }
    return weight > 0.0 ? sum / weight : 0.0;
}

// ln Γ(x) for x >= 0.5 (Lanczos, g = 7): about 15 significant digits.
double log_gamma(double x) {
    constexpr double c[] = {0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
                            771.32342877765313,   -176.61502916214059,   12.507343278686905,
                            -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
    // The series is for Γ(x + 1). With the stated input range, the divisors x + i stay at 0.5 or
    // more.
    x -= 1.0;
    double a = c[0];
    const double t = x + 7.5;
    for (int i = 1; i < 9; ++i) a += c[i] / (x + static_cast<double>(i));
    return 0.5 * std::log(two_pi) + (x + 0.5) * std::log(t) - t + std::log(a);
}

// The continued fraction of the incomplete beta function (modified Lentz).
double beta_fraction(double a, double b, double x) {
    constexpr double tiny = 1e-300;
    // Keeps a vanishing term from causing a division by zero in the next step.
    const auto guarded = [](double v) { return std::fabs(v) < tiny ? tiny : v; };
    double c = 1.0;
    double d = 1.0 / guarded(1.0 - (a + b) * x / (a + 1.0));
    double h = d;
    for (int m = 1; m <= 300; ++m) {
        const double dm = static_cast<double>(m);
        const double even = dm * (b - dm) * x / ((a - 1.0 + 2.0 * dm) * (a + 2.0 * dm));
        d = 1.0 / guarded(1.0 + even * d);
        c = guarded(1.0 + even / c);
        h *= d * c;
        const double odd = -(a + dm) * (a + b + dm) * x / ((a + 2.0 * dm) * (a + 1.0 + 2.0 * dm));
        d = 1.0 / guarded(1.0 + odd * d);
        c = guarded(1.0 + odd / c);
        const double step = d * c;
        h *= step;
        // A factor this close to 1 no longer changes the product; otherwise the loop ends after
        // 300 rounds.
        if (std::fabs(step - 1.0) < 1e-14) break;
    }
    return h;
}

// The regularised incomplete beta function I_x(a, b), for a, b >= 0.5.
double incomplete_beta(double a, double b, double x) {
    if (!(x > 0.0)) return 0.0;
    if (!(x < 1.0)) return 1.0;
    // Built from logarithms because the gamma values themselves overflow for large arguments.
    const double front =
        std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) + b * std::log1p(-x));
    // The fraction converges quickly below this point; above it, the symmetry I_x(a, b) = 1 -
    // I_(1-x)(b, a) is used.
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

// Distance of the points from the grid shifted by x.
double grid_cost(std::span<const PitchPoint> points, double x) {
    double cost = -0.0;
    for (const auto& p : points) cost += p.weight * std::fabs(p.pitch - x - 100.0 * num::round_half_away((p.pitch - x) / 100.0));
    return cost;
}

}  // namespace

double fold(double x) {
    // fmod keeps the sign of its argument, hence the correction below. Results lie above -50 and
    // up to 50: 80 gives -20, -130 gives -30, and -50 gives 50.
    double r = std::fmod(x + 50.0, 100.0);
    if (r < 0.0) r += 100.0;
    r -= 50.0;
    return r <= -50.0 ? 50.0 : r;
}

// Two-sided p-value of a weighted t-test that the mean deviation from the grid is zero. Equal
// weights at 10 and 20 cents give t² = 9 with one degree of freedom, about 0.205. A result of 1
// means no evidence of an offset.
double chance_unshared(std::span<const PitchPoint> points) {
    double w = 0.0, w2 = 0.0, sum = 0.0;
    for (const auto& p : points) {
        w += p.weight;
        w2 += p.weight * p.weight;
        sum += p.weight * fold(p.pitch);
    }
    if (!(w > 0.0) || !(w2 > 0.0)) return 1.0;
    // Weights 1 and 1 count as 2 points, but 3 and 1 only as 1.6, which is too few. Requiring 2
    // also keeps dof / 2 at 0.5 or more, as incomplete_beta needs.
    const double n = w * w / w2;   // effective number of points
    if (!(n >= 2.0)) return 1.0;
    const double mean = sum / w;
    double spread = 0.0;
    for (const auto& p : points) {
        const double d = fold(p.pitch) - mean;
        spread += p.weight * d * d;
    }
    const double variance = spread / w * n / (n - 1.0);
    // Without spread the t value is undefined: identical deviations are certain evidence unless
    // they are zero.
    if (!(variance > 0.0)) return mean == 0.0 ? 1.0 : 0.0;
    const double t2 = mean * mean / (variance / n);
    const double dof = n - 1.0;
    return incomplete_beta(dof / 2.0, 0.5, dof / (dof + t2));
}

std::vector<PitchPoint> frame_points(std::span<const float> levels, std::span<const Note> notes, double shift) {
    std::vector<PitchPoint> points;
    for (const Note& note : notes) {
        if (!counts(note)) continue;
        const auto& curve = note.analysed.curve;
        for (std::size_t i = 0; i < curve.size(); ++i) {
            const float v = curve[i];
            if (!std::isfinite(v)) continue;
            const std::uint64_t frame = note.analysed.frame_start + i;
            // Frames past the end of levels get weight 0 but are still added, and class_peaks
            // counts them.
            const double weight = frame < levels.size() ? static_cast<double>(levels[frame]) : 0.0;
            points.push_back({static_cast<double>(v) + static_cast<double>(note.analysed.centre_cents) + shift, weight});
        }
    }
    return points;
}

TuningOffset tuning_offset(const zandrel_vocrest_model::Frames& frames, std::span<const Note> notes,
                           const TuningOffsetConfig& config, double shift) {
    const std::vector<PitchPoint> points = note_points(frames, notes, shift);
    TuningOffset result;
    // Set before the early returns, so a caller sees the note count and confidence even when no
    // offset is adopted.
    result.notes = points.size();
    const Circle k = circle(points);
    result.confidence = k.w > 0.0 ? std::sqrt(k.s * k.s + k.c * k.c) / k.w : 0.0;
    if (config.estimator == TuningEstimator::none || points.size() < config.min_notes ||
        result.confidence < config.min_confidence)
        return result;
    if (config.false_adoption_rate < 1.0 && chance_unshared(points) > config.false_adoption_rate) return result;

    double v = 0.0;
    switch (config.estimator) {
        case TuningEstimator::circular_mean: v = circular_mean(points); break;
        case TuningEstimator::frame_circular_mean: v = circular_mean(frame_points(frames.rms, notes, shift)); break;
        case TuningEstimator::center_histogram: v = center_histogram(points, config); break;
        case TuningEstimator::scale_fit: v = scale_fit(points, config); break;
        case TuningEstimator::class_peaks: v = class_peaks(frame_points(frames.rms, notes, shift), config); break;
        case TuningEstimator::none: break;
    }
    const double folded = fold(v);
    // Close to ±50 both signs describe nearly the same grid shift, so the one with the smaller
    // note distance wins; a tie keeps the folded value.
    if (std::fabs(folded) < 50.0 - config.wrap_margin_cents || points.empty()) {
        result.offset_cents = folded;
    } else {
        result.offset_cents = grid_cost(points, -folded) < grid_cost(points, folded) ? -folded : folded;
    }
    return result;
}

}  // namespace zandrel_vocrest_analysis::tuning_offset
