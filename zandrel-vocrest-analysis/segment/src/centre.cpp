/*
 * Reduces a note's pitch frames to one centre in cents, by the statistic the configuration
 * selects. The slide and histogram methods may decline a note, and the weighted median then takes
 * over. The median falls back on the raised-cosine mean, and that on a plain mean, so a note whose
 * pitch is NaN throughout comes out as NaN. Levels weight the frames in most of these methods, and
 * may be fewer than the pitch frames.
 */
#include "zandrel_vocrest_analysis/centre.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_analysis {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The last resort of the fallback chain: it ignores levels and position, and gives NaN when there
// is nothing to average.
float plain_mean(std::span<const float> cents) {
    float sum = 0.0f;
    std::size_t count = 0;
    for (float c : cents)
        if (!std::isnan(c)) {
            sum += c;
            ++count;
        }
    return count == 0 ? nan_f : sum / static_cast<float>(count);
}

float raised_cosine_mean(std::span<const float> cents, std::span<const float> levels,
                         const segment::CentreConfig& config) {
    const std::size_t m = std::min(cents.size(), levels.size());
    const std::size_t n = cents.size();
    // The lower bound also keeps share usable as a divisor in the cosine below.
    const double share =
        std::isnan(config.middle_share) ? 0.05 : numeric::clamp(config.middle_share, 0.05, 1.0);
    const double edge = (1.0 - share) / 2.0;
    double sum = 0.0, weights = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        if (std::isnan(cents[i])) continue;
        double position_weight = 1.0;
        // Notes under 8 frames skip the position weight. For longer ones a share of 0.6 gives an
        // edge of 0.2: the weight is 0 up to position 0.2, rises to 1 at 0.5 and is back to 0 at
        // 0.8.
        if (n >= 8) {
            const double position = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            position_weight = position < edge || position > 1.0 - edge
                                  ? 0.0
                                  : 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (position - edge) / share);
        }
        const double level_weight =
            std::pow(static_cast<double>(numeric::nan_max(levels[i], 0.0f)), config.loudness_exponent);
        const double w = position_weight * level_weight;
        sum += static_cast<double>(cents[i]) * w;
        weights += w;
    }
    // Reached with no weight when, for example, all the middle frames lack pitch; the plain mean
    // can still use the edges.
    if (!(weights > 0.0)) return plain_mean(cents);
    return static_cast<float>(sum / weights);
}

// The floor lets callers divide by the result even when the levels are silent or absent.
float loudest_level(std::span<const float> levels) {
    float loudest = 0.0f;
    for (float l : levels) loudest = numeric::nan_max(loudest, l);
    return std::max(loudest, 1e-9f);
}

// Takes a weighted median, so the result is the pitch of an actual frame and a few stray values
// hardly move it. In a three-frame note the sine-squared weights are 0.25, 1 and 0.25.
float tail_hann_median(std::span<const float> cents, std::span<const float> levels,
                       const segment::CentreConfig& config) {
    const std::size_t m = std::min(cents.size(), levels.size());
    const double n = static_cast<double>(cents.size());
    const double loudest = loudest_level(levels);
    struct Entry {
        float cents;
        double weight;
    };
    std::vector<Entry> entries;
    entries.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        if (std::isnan(cents[i])) continue;
        const double position = (static_cast<double>(i) + 0.5) / n;
        const double level = std::isnan(levels[i]) ? 1e-9 : std::max(static_cast<double>(levels[i]), 1e-9);
        const double db = 20.0 * std::log10(level / loudest);
        // Quiet frames are dropped only near the end. With tail_db at 20 and tail_share at 0.3, a
        // frame at 0.05 of the loudest level (-26 dB) goes at position 0.8 but stays at 0.5.
        if (db < -config.tail_db && position > 1.0 - config.tail_share) continue;
        const double s = std::sin(std::numbers::pi * position);
        entries.push_back({cents[i], s * s});
    }
    double total = 0.0;
    for (const auto& e : entries) total += e.weight;
    if (entries.empty() || !(total > 0.0)) return raised_cosine_mean(cents, levels, config);
    numeric::sort_total_by(entries, [](const Entry& e) { return e.cents; });
    double running = 0.0;
    for (const auto& e : entries) {
        // For pitches 100, 200 and 300 weighted 0.25, 1 and 0.25, half the total is 0.75; the
        // running sum goes 0.25, 1.25 and stops at 200.
        running += e.weight;
        if (running >= total / 2.0) return e.cents;
    }
    return entries.back().cents;
}

// Applies only to notes that cover a wide pitch range, and then averages the loudest stable run,
// weighted by level, instead of the whole slide. Declines when there are fewer than 10 finite
// frames, too little spread or no usable run.
std::optional<float> slide_centre(const centre::NoteFrames& frames, const zandrel_vocrest_model::Anatomy& anatomy,
                                  const segment::CentreConfig& config) {
    std::vector<float> finite;
    for (float c : frames.cents)
        if (std::isfinite(c)) finite.push_back(c);
    const std::size_t k = finite.size();
    if (k < 10) return std::nullopt;
    numeric::sort_total(std::span<float>(finite));
    // Measures from the tenth to the ninetieth percentile, so isolated outliers don't make a
    // slide: with 20 finite frames it compares sorted entries 18 and 2.
    const double spread = static_cast<double>(finite[9 * k / 10]) - finite[k / 10];
    if (!(spread > config.slide_extent_cents)) return std::nullopt;
    const std::size_t n = frames.cents.size();
    const auto level_at = [&](std::size_t i) { return i < frames.levels.size() ? frames.levels[i] : 0.0f; };
    const zandrel_vocrest_model::FrameSpan* loudest = nullptr;
    double loudest_sum = 0.0;
    for (const auto& run : anatomy.stable) {
        const std::size_t s = static_cast<std::size_t>(std::min<std::uint64_t>(run.start, n));
        const std::size_t e = static_cast<std::size_t>(std::min<std::uint64_t>(run.end, n));
        if (s >= e) continue;
        double sum = 0.0;
        for (std::size_t i = s; i < e; ++i) sum += level_at(i);
        // Levels are summed, not averaged, so length counts: 20 frames at 0.2 (4.0) beat 5 at 0.5
        // (2.5). On a tie the later run wins.
        if (loudest == nullptr || sum >= loudest_sum) {
            loudest = &run;
            loudest_sum = sum;
        }
    }
    if (loudest == nullptr) return std::nullopt;
    double sum = 0.0, weights = 0.0;
    const std::size_t e = static_cast<std::size_t>(std::min<std::uint64_t>(loudest->end, n));
    for (std::size_t i = static_cast<std::size_t>(loudest->start); i < e; ++i) {
        if (!std::isfinite(frames.cents[i])) continue;
        const double w = level_at(i);
        sum += static_cast<double>(frames.cents[i]) * w;
        weights += w;
    }
    if (!(weights > 0.0)) return std::nullopt;
    return static_cast<float>(sum / weights);
}

}  // namespace

// Has only pitch and levels to work with, so every statistic other than tail_hann_median gets the
// raised-cosine mean here; centre_of_note() handles the ones that need more.
float segment::weighted_centre(std::span<const float> cents, std::span<const float> levels,
                               const CentreConfig& config) {
    if (config.statistic == CentreStatistic::tail_hann_median) return tail_hann_median(cents, levels, config);
    return raised_cosine_mean(cents, levels, config);
}

// Builds a weighted histogram of the smoothed pitch in one-cent bins, blurs it with a Gaussian and
// returns the highest point, refined between bins. Gives nothing when no frame carries weight.
std::optional<float> centre::histogram_peak(const NoteFrames& frames, const HistogramPeakConfig& config) {
    const std::size_t n = frames.cents.size();
    const auto smooth = drift::drift(frames.cents, 1.0 / frames.hop_seconds, drift::butterworth_at(config.curve_cutoff_hz));
    const double loudest = loudest_level(frames.levels);
    struct Entry {
        double cents;
        double weight;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(frames.cents[i])) continue;
        // Frames beyond the periodicity data pass this test, while a NaN periodicity fails it.
        if (i < frames.periodicity.size() && !(frames.periodicity[i] >= config.periodicity_floor)) continue;
        const std::size_t lo = i > 0 ? i - 1 : 0, hi = std::min(i + 1, n - 1);
        double slope = 0.0;
        if (lo != hi && std::isfinite(smooth[lo]) && std::isfinite(smooth[hi]))
            slope = std::fabs(static_cast<double>(smooth[hi]) - smooth[lo]) /
                    (static_cast<double>(hi - lo) * frames.hop_seconds);
        const double t = numeric::clamp((slope - config.slope_full_cents_per_second) /
                                            std::max(config.slope_zero_cents_per_second -
                                                         config.slope_full_cents_per_second,
                                                     1e-9),
                                        0.0, 1.0);
        // Eases from 1 for steady pitch down to moving_weight for fast movement: halfway, at t =
        // 0.5, a moving_weight of 0.2 gives 1 - 0.5 * 0.8 = 0.6.
        const double motion = 1.0 - (0.5 - 0.5 * std::cos(std::numbers::pi * t)) * (1.0 - config.moving_weight);
        const double level = i < frames.levels.size() ? numeric::nan_max(frames.levels[i], 0.0f) : 0.0;
        const double level_factor = std::pow(level / loudest, config.level_exponent);
        const double weight = level_factor * motion *
                              (1.0 + config.end_emphasis * static_cast<double>(i) / static_cast<double>(n));
        if (std::isfinite(smooth[i]) && weight > 0.0) entries.push_back({smooth[i], weight});
    }
    if (entries.empty()) return std::nullopt;
    double low = entries.front().cents, high = low;
    for (const auto& e : entries) {
        low = std::min(low, e.cents);
        high = std::max(high, e.cents);
    }
    const double kernel = config.kernel_cents;
    // Four kernel widths of room on each side let the blur run out. With a kernel of 5 and pitches
    // from 6900 to 6920, lo is 6880 and there are 60 bins, 6900 falling in bin 20. The minimum of
    // 3 bins guarantees the peak a neighbour on both sides.
    const double lo = low - 4.0 * kernel;
    const std::size_t count = std::max<std::size_t>(3, numeric::ceil_to<std::size_t>(high - lo + 4.0 * kernel));
    std::vector<double> bins(count, 0.0);
    for (const auto& e : entries)
        bins[std::min(numeric::floor_to<std::size_t>(e.cents - lo), count - 1)] += e.weight;
    const double sigma = std::max(kernel, 1e-6);
    const std::size_t half = numeric::ceil_to<std::size_t>(4.0 * kernel);
    std::vector<double> weights(2 * half + 1);
    for (std::size_t k = 0; k < weights.size(); ++k) {
        const double j = static_cast<double>(k) - static_cast<double>(half);
        weights[k] = std::exp(-0.5 * (j / sigma) * (j / sigma));
    }
    std::vector<double> smoothed(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = i >= half ? i - half : 0;
        const std::size_t to = std::min(i + half, count - 1);
        double sum = 0.0;
        // The order b + half - i matters: the indices are unsigned, and b - i alone would wrap for
        // bins left of i.
        for (std::size_t b = from; b <= to; ++b) sum += weights[b + half - i] * bins[b];
        smoothed[i] = sum;
    }
    std::size_t peak = 1;
    // The end bins are left out because the refinement reads both neighbours. Equal peaks resolve
    // to the higher pitch.
    for (std::size_t i = 1; i + 1 < count; ++i)
        if (smoothed[i] >= smoothed[peak]) peak = i;
    const double a = smoothed[peak - 1], b = smoothed[peak], c = smoothed[peak + 1];
    const double d = a - 2.0 * b + c;
    // The vertex of the parabola through the three bins: heights 2, 4 and 3 give d = -3 and an
    // offset of 0.5 * -1 / -3, about 0.17, towards the taller neighbour. A nearly straight line
    // has no usable vertex and keeps the bin's middle.
    const double offset = std::fabs(d) > 1e-12 ? numeric::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
    return static_cast<float>(lo + static_cast<double>(peak) + 0.5 + offset);
}

// The anatomy matters only to slide_aware, and must index the same frames as the pitch curve.
float centre::centre_of_note(const NoteFrames& frames, const zandrel_vocrest_model::Anatomy& anatomy,
                             const CentreConfig& config) {
    switch (config.statistic) {
    case segment::CentreStatistic::slide_aware:
        if (const auto slide = slide_centre(frames, anatomy, config)) return *slide;
        return tail_hann_median(frames.cents, frames.levels, config);
    case segment::CentreStatistic::histogram_peak:
        if (const auto peak = histogram_peak(frames, config.histogram)) return *peak;
        return tail_hann_median(frames.cents, frames.levels, config);
    case segment::CentreStatistic::raised_cosine_mean:
    case segment::CentreStatistic::tail_hann_median: break;
    }
    return segment::weighted_centre(frames.cents, frames.levels, config);
}

}  // namespace zandrel_vocrest_analysis
