/*
 * Turns spans given in seconds into ordered, disjoint sample spans, and reads a pitch shift in
 * cents from a curve of time and value points. The curve lookup is a binary search, so it needs
 * the points in ascending order of time.
 */
#include "zandrel_vocrest_model/traced.h"

#include <algorithm>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {

std::vector<SampleSpan> TracedShift::sample_spans(std::uint32_t sample_rate) const {
    using zandrel_vocrest_math::numeric::round_to;
    const double r = static_cast<double>(sample_rate);
    std::vector<SampleSpan> kept;
    kept.reserve(spans.size());
    for (const auto& [a, b] : spans) {
        const auto start = round_to<std::int64_t>(a * r);
        const auto end = round_to<std::int64_t>(b * r);
        // Spans that are empty or reversed after rounding are dropped.
        if (end > start) kept.push_back(SampleSpan{start, end});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SampleSpan& x, const SampleSpan& y) { return x.start < y.start; });
    std::vector<SampleSpan> merged;
    for (const SampleSpan& span : kept) {
        // Touching spans join too: at rate 1000, {0.5, 0.8} and {0.1, 0.5} become the single span
        // 100 to 800.
        if (!merged.empty() && span.start <= merged.back().end) {
            // The maximum matters when a span lies inside the previous one, whose end must not
            // shrink.
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

float TracedShift::cents_at(double seconds) const {
    if (points.empty()) return 0.0f;
    // NaN fails both end tests below, so it is answered here with the first point's value.
    if (seconds != seconds) return static_cast<float>(points.front()[1]);
    if (seconds <= points.front()[0]) return static_cast<float>(points.front()[1]);
    if (seconds >= points.back()[0]) return static_cast<float>(points.back()[1]);
    // k = number of points at or before `seconds`; 1 <= k <= count - 1 here.
    const auto after = std::upper_bound(points.begin(), points.end(), seconds,
                                        [](double t, const auto& point) { return t < point[0]; });
    auto k = static_cast<std::size_t>(after - points.begin());
    k = std::clamp<std::size_t>(k, 1, points.size() - 1);
    const auto& left = points[k - 1];
    const auto& right = points[k];
    // Points {1.0, 100} and {2.0, 200} give 125 at 1.25 s. The test avoids dividing by zero when
    // both times are equal.
    const double fraction =
        right[0] > left[0] ? (seconds - left[0]) / (right[0] - left[0]) : 0.0;
    return static_cast<float>(left[1] + (right[1] - left[1]) * fraction);
}

}  // namespace zandrel_vocrest_model
