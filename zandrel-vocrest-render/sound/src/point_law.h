// Piecewise-linear laws over a short list of points (x, values...), such as the Emphasis curve
// and the dynamics points: points holding NaN are left out, the rest taken in increasing x,
// the argument held to the first and last x.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_render::sound::detail {

/// The values (columns 1 ... K-1) of the law through `points` at `x`; all 0 without a usable
/// point or for a NaN `x`.
template <std::size_t K>
std::array<float, K - 1> point_law(std::span<const std::array<float, K>> points, float x) {
    namespace numeric = zandrel_vocrest_math::numeric;
    std::array<float, K - 1> out{};
    std::vector<std::array<float, K>> usable;
    usable.reserve(points.size());
    for (const auto& point : points)
        if (std::none_of(point.begin(), point.end(), [](float v) { return v != v; })) usable.push_back(point);
    if (usable.empty() || x != x) return out;
    numeric::sort_total_by(usable, [](const std::array<float, K>& p) { return p[0]; });
    const float lo = numeric::nan_min(usable.front()[0], usable.back()[0]);
    const float hi = numeric::nan_max(usable.front()[0], usable.back()[0]);
    x = numeric::clamp(x, lo, hi);
    if (usable.size() == 1) {
        std::copy(usable[0].begin() + 1, usable[0].end(), out.begin());
        return out;
    }
    std::size_t segment = 0;
    while (segment + 2 < usable.size() && usable[segment + 1][0] < x) ++segment;
    const auto& a = usable[segment];
    const auto& b = usable[segment + 1];
    const float t = (x - a[0]) / numeric::nan_max(b[0] - a[0], 1e-6f);
    for (std::size_t c = 1; c < K; ++c) out[c - 1] = a[c] + t * (b[c] - a[c]);
    return out;
}

}  // namespace zandrel_vocrest_render::sound::detail
