/*
 * Reads sample lists and curves at fractional positions. The sample readers split a position into
 * an index and a fraction, fetch neighbours that count as 0 outside the list, and blend them. The
 * curve reader instead holds the end values and treats NaN entries as gaps.
 */
#include "zandrel_vocrest_math/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_math::interp {

namespace {

struct Read {
    std::int64_t index = 0;
    float fraction = 0.0f;
};

// Floor, not truncation, keeps the fraction from going negative: -0.25 gives index -1 and fraction
// 0.75. A NaN or infinite position gives a NaN fraction, which makes the blends return NaN.
Read split(double position) {
    const double whole = std::floor(position);
    return {numeric::saturating_cast<std::int64_t>(whole), static_cast<float>(position - whole)};
}

// samples[index + offset], or 0 outside the list (also when the sum would overflow).
float at(std::span<const float> samples, std::int64_t index, std::int64_t offset) {
    std::int64_t k = 0;
    if (__builtin_add_overflow(index, offset, &k)) return 0.0f;
    if (k < 0 || static_cast<std::uint64_t>(k) >= samples.size()) return 0.0f;
    return samples[static_cast<std::size_t>(k)];
}

}  // namespace

float linear(std::span<const float> samples, double position) {
    const Read r = split(position);
    const float y0 = at(samples, r.index, 0), y1 = at(samples, r.index, 1);
    return y0 + (y1 - y0) * r.fraction;
}

// Cubic from y0 to y1 whose slope at each is half the difference of its two neighbours, so
// adjoining pieces meet without a kink.
float hermite(std::span<const float> samples, double position) {
    const Read r = split(position);
    const float ym = at(samples, r.index, -1), y0 = at(samples, r.index, 0);
    const float y1 = at(samples, r.index, 1), y2 = at(samples, r.index, 2);
    const float t = r.fraction;
    const float c1 = 0.5f * (y1 - ym);
    const float c2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// The one cubic through all four samples, at t = -1, 0, 1 and 2. Halfway, the weights are -1/16,
// 9/16, 9/16 and -1/16.
float lagrange4(std::span<const float> samples, double position) {
    const Read r = split(position);
    const float ym = at(samples, r.index, -1), y0 = at(samples, r.index, 0);
    const float y1 = at(samples, r.index, 1), y2 = at(samples, r.index, 2);
    const float t = r.fraction;
    return -ym * t * (t - 1.0f) * (t - 2.0f) / 6.0f + y0 * (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f -
           y1 * (t + 1.0f) * t * (t - 2.0f) / 2.0f + y2 * (t + 1.0f) * t * (t - 1.0f) / 6.0f;
}

float curve_at(std::span<const float> curve, double position) {
    if (curve.empty()) return std::numeric_limits<float>::quiet_NaN();
    const double last = static_cast<double>(curve.size() - 1);
    // Raised to 0 first, then lowered to the last index (a NaN position ends at 0).
    const double p = numeric::nan_min(numeric::nan_max(position, 0.0), last);
    const std::size_t i = numeric::floor_to<std::size_t>(p);
    // At the last index both neighbours are the same entry.
    const std::size_t j = std::min(i + 1, curve.size() - 1);
    const float a = curve[i], b = curve[j];
    const double f = p - static_cast<double>(i);
    const float f32 = static_cast<float>(f);
    const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
    if (!a_nan && !b_nan) return a + (b - a) * f32;
    // Beside a gap the nearer entry decides, a tie going to the left: {100, NaN} reads 100 at 0.5
    // and NaN at 0.75.
    if (a_nan) return f32 > 0.5f ? b : std::numeric_limits<float>::quiet_NaN();
    return f32 <= 0.5f ? a : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace zandrel_vocrest_math::interp
