/*
 * Turns a source's pitch periods and samples into pitch marks, one per period where the source is
 * voiced and one per fixed step where it is not. The three placements share one walk, which asks
 * the view for the period, writes the unvoiced marks itself and leaves each voiced mark to the
 * placement's callback. That callback appends one mark and returns where to look next: a period
 * on, near the lowest sample of a low-passed copy, or at the best correlating lag. The sums under
 * the correlations keep one fixed order of additions, so that the AVX2 and portable loops agree to
 * the last bit.
 */
#include "zandrel_vocrest_render/pitch_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/filter.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/vector_loops.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zandrel_vocrest_render::psola {

namespace numeric = zandrel_vocrest_math::numeric;

namespace {

/// A settings-derived step held to at least one sample (NaN gives one sample).
double at_least_one(double step) { return step >= 1.0 ? step : 1.0; }

// The spacing of unvoiced marks in samples, fractional in general; it also becomes the `period` of
// those marks.
double unvoiced_step(const SourceView& view, const PsolaConfig& config) {
    return at_least_one(config.unvoiced_hop_seconds * view.sample_rate());
}

/// The walk shared by the placements: `voiced(pos, period, marks)` appends the voiced mark and
/// returns the next position, which is held to at least one sample beyond `pos`.
template <typename Voiced>
std::vector<PitchMark> walk(const SourceView& view, const PsolaConfig& config, double start,
                            double end, Voiced&& voiced) {
    std::vector<PitchMark> marks;
    // Written as a negation so that a NaN bound gives no marks, as an empty range does.
    if (!(start < end)) return marks;
    const double step = unvoiced_step(view, config);
    double pos = start;
    while (pos < end) {
        const std::optional<double> period =
            view.period_at(pos, config.min_f0);
        double next = 0.0;
        if (!period) {
            marks.push_back(PitchMark{pos, step, false});
            next = pos + step;
        } else {
            next = voiced(pos, *period, marks);
        }
        // Guarantees progress whatever the callback returns: from 1000, a next position of 1000.4
        // or NaN becomes 1001.
        pos = next >= pos + 1.0 ? next : pos + 1.0;
    }
    return marks;
}

}  // namespace

// Sums in four lanes, with sample i going to lane i mod 4. The product of two floats is exact in a
// double, so only the additions round and their order alone fixes the result; `dot_sum` and the
// AVX2 form must keep this same order.
CorrelationSums correlation_sums(const float* x, const float* y, std::int64_t n) {
    double xy[4] = {0, 0, 0, 0}, xx[4] = {0, 0, 0, 0}, yy[4] = {0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            const double u = x[i + k], v = y[i + k];
            xy[k] += u * v;
            xx[k] += u * u;
            yy[k] += v * v;
        }
    // The rest goes to lane 0: with n = 10, lane 0 takes samples 0, 4, 8 and 9, and lane 1 takes 1
    // and 5.
    for (; i < n; ++i) {
        const double u = x[i], v = y[i];
        xy[0] += u * v;
        xx[0] += u * u;
        yy[0] += v * v;
    }
    return CorrelationSums{(xy[0] + xy[1]) + (xy[2] + xy[3]), (xx[0] + xx[1]) + (xx[2] + xx[3]),
                           (yy[0] + yy[1]) + (yy[2] + yy[3])};
}

// Gives exactly the `xy` of `correlation_sums`, without the cost of the two energies.
double dot_sum(const float* x, const float* y, std::int64_t n) {
    double xy[4] = {0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) xy[k] += static_cast<double>(x[i + k]) * y[i + k];
    for (; i < n; ++i) xy[0] += static_cast<double>(x[i]) * y[i];
    return (xy[0] + xy[1]) + (xy[2] + xy[3]);
}

namespace {

#if defined(__GNUC__) && defined(__x86_64__)
/// `dot_sum` of four lags (y, y + 1, y + 2, y + 3), each with its own four partial sums.
__attribute__((target("avx2"))) void dot_sums4_avx2(const float* x, const float* y, std::int64_t n, double* out) {
    // Four named sums, which the compiler keeps in registers.
    __m256d xy0 = _mm256_setzero_pd(), xy1 = xy0, xy2 = xy0, xy3 = xy0;
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // Unaligned loads are required: of four neighbouring lags at most one can start on a
        // 16-byte boundary.
        const __m256d u = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
        xy0 = _mm256_add_pd(xy0, _mm256_mul_pd(u, _mm256_cvtps_pd(_mm_loadu_ps(y + i))));
        xy1 = _mm256_add_pd(xy1, _mm256_mul_pd(u, _mm256_cvtps_pd(_mm_loadu_ps(y + 1 + i))));
        xy2 = _mm256_add_pd(xy2, _mm256_mul_pd(u, _mm256_cvtps_pd(_mm_loadu_ps(y + 2 + i))));
        xy3 = _mm256_add_pd(xy3, _mm256_mul_pd(u, _mm256_cvtps_pd(_mm_loadu_ps(y + 3 + i))));
    }
    // The lanes are stored so that the remaining samples can be added to lane 0, as the portable
    // loop does.
    alignas(32) double sums[4][4];
    _mm256_store_pd(sums[0], xy0);
    _mm256_store_pd(sums[1], xy1);
    _mm256_store_pd(sums[2], xy2);
    _mm256_store_pd(sums[3], xy3);
    for (; i < n; ++i)
        for (int l = 0; l < 4; ++l) sums[l][0] += static_cast<double>(x[i]) * y[l + i];
    for (int l = 0; l < 4; ++l) out[l] = (sums[l][0] + sums[l][1]) + (sums[l][2] + sums[l][3]);
}
#endif

}  // namespace

// Writes to `out[j]` the dot product of `x` with `y` shifted by j samples, so `y` must be readable
// for n + out.size() - 1 samples. With six lags, AVX2 does 0 to 3 in one pass and the loop below
// does 4 and 5.
void dot_sums(const float* x, const float* y, std::int64_t n, std::span<double> out) {
    std::size_t j = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (avx2_loops())
        for (; j + 4 <= out.size(); j += 4) dot_sums4_avx2(x, y + j, n, out.data() + j);
#endif
    for (; j < out.size(); ++j) out[j] = dot_sum(x, y + j, n);
}

// Normalised correlation of the n samples at `a` and at `b`. The result 0 also stands for a
// segment that leaves the samples and for silence, so a caller cannot tell these from unrelated
// sound.
double segment_correlation(std::span<const float> samples, std::int64_t a, std::int64_t b,
                           std::int64_t n) {
    const auto size = static_cast<std::int64_t>(samples.size());
    // Comparing with size - n avoids the sum a + n, which could overflow for a far position; n <=
    // 0 is tested before that subtraction.
    if (a < 0 || b < 0 || n <= 0 || a > size - n || b > size - n) return 0.0;
    const CorrelationSums s = correlation_sums(samples.data() + a, samples.data() + b, n);
    // Also catches a NaN energy, which fails every comparison.
    if (!(s.xx > 0.0) || !(s.yy > 0.0)) return 0.0;
    return s.xy / std::sqrt(s.xx * s.yy);
}

// Trusts the period track alone and never looks at the samples: at 44100 Hz and a steady 100 Hz
// the marks stand 441 samples apart.
std::vector<PitchMark> analysis_marks(const SourceView& view, const PsolaConfig& config,
                                      double start, double end) {
    return walk(view, config, start, end, [](double pos, double period, std::vector<PitchMark>& marks) {
        marks.push_back(PitchMark{pos, period, true});
        return pos + period;
    });
}

// Low-passes the slice of samples around `start` to `end`. Zero phase matters here: a filter with
// delay would move the troughs, and with them the marks.
EpochSignal epoch_signal(std::span<const float> samples, double start, double end,
                         double sample_rate, double cutoff_hz) {
    const std::size_t count = samples.size();
    const auto first = static_cast<std::size_t>(
        std::max<std::int64_t>(numeric::floor_to<std::int64_t>(start), 0));
    EpochSignal signal;
    // Set before the early returns, so that even an empty signal carries its source position.
    signal.offset = first;
    if (first >= count) return signal;
    const std::int64_t raw_last = numeric::ceil_to<std::int64_t>(end);
    const auto last = static_cast<std::size_t>(
        numeric::clamp<std::int64_t>(raw_last, static_cast<std::int64_t>(first),
                                     static_cast<std::int64_t>(count)));
    if (last <= first) return signal;
    // The cutoff is a fraction of the sample rate, for example 441 Hz at 44100 Hz is 0.01. Without
    // a usable rate it falls to just under the Nyquist limit of 0.5.
    const double cutoff = sample_rate > 0.0 ? cutoff_hz / sample_rate : 0.499;
    signal.samples = zandrel_vocrest_math::filter::zero_phase_lowpass(
        samples.subspan(first, last - first), cutoff);
    return signal;
}

// Finds the lowest sample between two source positions, both ends included, and accepts it only
// strictly inside. A minimum on an edge may just be the slope of a trough that lies outside the
// window. With offset 100, a window of 104.3 to 108.9 covers indices 5 to 8, and only a minimum at
// 6 or 7 counts, giving 106 or 107.
std::optional<double> epoch_in(const EpochSignal& signal, double from, double to) {
    const auto len = static_cast<std::int64_t>(signal.samples.size());
    const auto offset = static_cast<std::int64_t>(signal.offset);
    const std::int64_t lo = std::max<std::int64_t>(
        zandrel_vocrest_model::subtract_positions(numeric::ceil_to<std::int64_t>(from), offset), 0);
    std::int64_t hi = zandrel_vocrest_model::subtract_positions(numeric::floor_to<std::int64_t>(to), offset);
    hi = len == 0 ? 0 : numeric::clamp<std::int64_t>(hi, 0, len - 1);
    // An inner sample needs a window of at least three; this also returns for an empty signal
    // before anything is read.
    if (hi <= lo + 1) return std::nullopt;
    const float* s = signal.samples.data();
    std::int64_t k = lo;
    float best = std::numeric_limits<float>::quiet_NaN();
    for (std::int64_t i = lo; i < hi; ++i) {
        const float v = s[i];
        if (std::isnan(v)) continue;
        // The strict comparison keeps the first of equal minima.
        if (std::isnan(best) || v < best) {
            best = v;
            k = i;
        }
    }
    // The last sample is compared apart from the loop and must be strictly lower to win, so a tie
    // keeps the inner trough.
    if (!std::isnan(best) && s[hi] < best) k = hi;
    if (std::isnan(best) && !std::isnan(s[hi])) k = hi;
    if (lo < k && k < hi) return static_cast<double>(offset + k);
    return std::nullopt;
}

std::vector<PitchMark> epoch_marks(const SourceView& view, std::span<const float> samples,
                                   const PsolaConfig& config, double start, double end) {
    if (!(start < end)) return {};
    const double step = unvoiced_step(view, config);
    // Reaches one unvoiced step past `end`, because the search window of the last mark can extend
    // beyond it.
    const EpochSignal signal =
        epoch_signal(samples, start, end + step, view.sample_rate(), config.epoch_lowpass_hz);
    const double share = config.epoch_search_share;
    // The first voiced mark after an unvoiced one searches a whole period, as nothing yet says
    // where in the cycle it stands. Later marks search around one period after the previous mark:
    // from 1000 with period 400 and share 0.25, between 1300 and 1500, with 1400 when no trough is
    // found. A mark may therefore land at or beyond `end`, which the other placements rule out by
    // marking `pos` itself.
    return walk(view, config, start, end, [&](double pos, double period, std::vector<PitchMark>& marks) {
        std::optional<double> found;
        double fallback = pos;
        if (!marks.empty() && marks.back().voiced) {
            const double q = marks.back().position;
            // The window never reaches back to the previous mark, so that marks keep
            // increasing even with a search share of 1 or more.
            const double from = std::max(q + period * (1.0 - share), q + 1.0);
            found = epoch_in(signal, from, q + period * (1.0 + share));
            fallback = q + period;
        } else {
            found = epoch_in(signal, pos, pos + period);
        }
        const double m = found ? *found : fallback;
        marks.push_back(PitchMark{m, period, true});
        // The start of the next window, not the expected next mark; the walk reads the next period
        // there.
        return std::max(m + period * (1.0 - share), m + 1.0);
    });
}

std::vector<PitchMark> matched_marks(const SourceView& view, std::span<const float> samples,
                                     const PsolaConfig& config, double start, double end) {
    const double share = config.match_search_share;
    const double min_correlation = config.match_min_correlation;
    const auto size = static_cast<std::int64_t>(samples.size());
    // The matched step lives across the callback's calls, and `last_step` is read only once
    // `matched` is true.
    bool matched = false;
    double last_step = 0.0;
    std::vector<double> scores;
    auto marks = walk(view, config, start, end, [&](double pos, double period, std::vector<PitchMark>& out) {
        // An unvoiced mark since the previous voiced one forgets the matched step.
        if (!out.empty() && !out.back().voiced) matched = false;
        out.push_back(PitchMark{pos, period, true});
        const std::int64_t n = numeric::round_to<std::int64_t>(period);
        const std::int64_t a = numeric::round_to<std::int64_t>(pos);
        // Lags below one sample would match the segment with itself.
        const std::int64_t lo = std::max<std::int64_t>(numeric::ceil_to<std::int64_t>(period * (1.0 - share)), 1);
        const std::int64_t hi = numeric::floor_to<std::int64_t>(period * (1.0 + share));
        // At least three lags are needed for a peak with a neighbour on both sides. With period
        // 441 and share 0.1 the lags run from 397 to 485, 89 in all.
        if (n >= 2 && hi > lo + 1) {
            const auto lags = static_cast<std::size_t>(hi - lo + 1);
            // Lags whose segment would run past the samples keep this 0. One buffer serves all
            // marks, which saves an allocation per mark.
            scores.assign(lags, 0.0);
            if (a >= 0 && a <= size - n && a + lo <= size - n) {
                // The first segment's energy once, the shifted segment's energy sliding along.
                const float* x = samples.data() + a;
                const CorrelationSums first = correlation_sums(x, x + lo, n);
                const double xx = first.xx;
                double yy = first.yy;
                // The last argument is the highest lag index whose segment still fits, in step
                // with the break below: for size 1000, n 100, a 500 and lo 90 it is 310, or lags -
                // 1 if that is smaller.
                LagDots dots(x, samples.data() + a + lo, n, std::min<std::int64_t>(static_cast<std::int64_t>(lags), size - n - a - lo + 1) - 1);
                for (std::size_t l = 0; l < lags; ++l) {
                    const std::int64_t b = a + lo + static_cast<std::int64_t>(l);
                    if (b > size - n) break;
                    const float* y = samples.data() + b;
                    if (l > 0) {
                        const double gone = y[-1], added = y[n - 1];
                        yy = yy - gone * gone + added * added;
                    }
                    const double xy = l == 0 ? first.xy : dots.at(static_cast<std::int64_t>(l));
                    // The sliding energy collects rounding errors and can end at zero or slightly
                    // below, which the tiny bound keeps out of the square root.
                    scores[l] = (xx > 0.0 && yy > 1e-300) ? xy / std::sqrt(xx * yy) : 0.0;
                }
            }
            std::size_t k = 0;
            for (std::size_t l = 1; l < lags; ++l)
                if (scores[l] > scores[k]) k = l;
            // A best score at either end of the range is no peak and has no second neighbour to
            // fit. All-zero scores leave k at 0 and are turned away here too.
            if (k > 0 && k + 1 < lags && scores[k] >= min_correlation) {
                const double cm = scores[k - 1], c0 = scores[k], cp = scores[k + 1];
                // A parabola through the three scores gives the peak between whole lags: 0.90,
                // 0.95 and 0.92 give d = -0.08 and a shift of +0.125, so lag 440 becomes 440.125.
                // A flat top, where d is 0, gets no shift.
                const double d = cm - 2.0 * c0 + cp;
                const double step = static_cast<double>(lo) + static_cast<double>(k) +
                                    (d < 0.0 ? 0.5 * (cm - cp) / d : 0.0);
                last_step = step;
                matched = true;
                return pos + step;
            }
        }
        // A weak match may repeat the last good step, but only while it stays within the search
        // share of the current period: for period 441 and share 0.1, a step of 430 is reused and
        // one of 390 is not.
        if (matched && config.match_fallback_previous && std::abs(last_step - period) <= period * share)
            return pos + last_step;
        return pos + period;
    });
    return marks;
}

std::vector<PitchMark> place_marks(const SourceView& view, std::span<const float> samples,
                                   const PsolaConfig& config, double start, double end) {
    switch (config.marks) {
        case MarkPlacement::stepped: return analysis_marks(view, config, start, end);
        case MarkPlacement::epoch: return epoch_marks(view, samples, config, start, end);
        case MarkPlacement::matched: break;
    }
    // Standing after the switch, this gives every value of the enum a result while the switch
    // needs no default, so compilers can warn about a placement added without a case.
    return matched_marks(view, samples, config, start, end);
}

// Drops the unvoiced marks, so a gap between two positions may be an unvoiced stretch and not one
// long period.
std::vector<double> voiced_mark_positions(const SourceView& view, std::span<const float> samples,
                                          const PsolaConfig& config, double start, double end) {
    std::vector<double> positions;
    for (const PitchMark& m : place_marks(view, samples, config, start, end))
        if (m.voiced) positions.push_back(m.position);
    return positions;
}

// Scores how well the cycle at `candidate` resembles the one at `last`, over the length of the
// latter. When both are the same mark, the following cycle is scored, since a cycle compared with
// itself would always give 1. Minus infinity means there is no voiced mark to compare, and ranks
// below every real correlation.
double similar_mark(std::span<const PitchMark> marks, std::span<const float> samples,
                    std::size_t last, std::size_t candidate) {
    const std::size_t scored = candidate == last ? last + 1 : candidate;
    if (last >= marks.size() || scored >= marks.size() || !marks[scored].voiced)
        return -std::numeric_limits<double>::infinity();
    const std::int64_t n = numeric::round_to<std::int64_t>(marks[last].period);
    const std::int64_t a = numeric::round_to<std::int64_t>(marks[last].position);
    const std::int64_t b = numeric::round_to<std::int64_t>(marks[scored].position);
    return segment_correlation(samples, a, b, n);
}

}  // namespace zandrel_vocrest_render::psola
