// Window and series helpers shared by the boundary and sequence features.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/boundary.h"

namespace zandrel_vocrest_analysis::boundary {

/// The nine series of `features`, prepared once per call.
Series prepare_series(const Frames& frames, const BoundaryConfig& config);

/// Receives the rows of the frames from `first` on.
using RowBlockFn = std::function<void(std::size_t first, std::span<const FeatureRow> rows)>;

/// The rows of `features` a block of frames at a time, without holding them all: fn(first,
/// rows) once per block of 1024 frames, on the compute pool when the configuration asks for it
/// (blocks in any order then, each on one thread).
void for_row_blocks(const Frames& frames, const BoundaryConfig& config, const RowBlockFn& fn);

namespace detail {

/// A half-open frame range; empty when `hi <= lo`.
struct Window {
    std::size_t lo = 0;
    std::size_t hi = 0;
};

/// [i − a, i + b) cut at 0 and n.
inline Window window(std::size_t i, std::ptrdiff_t a, std::ptrdiff_t b, std::size_t n) {
    const auto si = static_cast<std::ptrdiff_t>(i);
    const auto sn = static_cast<std::ptrdiff_t>(n);
    a = std::clamp<std::ptrdiff_t>(a, -sn - 1, sn + 1);   // no overflow for saturated lengths
    b = std::clamp<std::ptrdiff_t>(b, -sn - 1, sn + 1);
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(si - a, 0);
    const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(si + b, sn);
    if (hi <= lo) return {};
    return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

/// i + d clamped to [0, n − 1] (n > 0).
inline std::size_t point(std::size_t i, std::ptrdiff_t d, std::size_t n) {
    const auto sn = static_cast<std::ptrdiff_t>(n);
    const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(i) + std::clamp<std::ptrdiff_t>(d, -sn, sn);
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(p, 0, static_cast<std::ptrdiff_t>(n) - 1));
}

/// Running sums in double of `series` values per frame, kept only at every `stride`-th frame:
/// the sum before frame k is the one kept at or before k plus the values from there, added one
/// by one in the order a full table adds them, so it is the same double in an eighth of the
/// memory. The values are read through `value(frame, series)` both when kept and when asked.
class RunningSums {
public:
    static constexpr std::size_t stride = 8;

    RunningSums() = default;
    template <typename Value>
    RunningSums(std::size_t frames, std::size_t series, Value value) : series_(series) {
        kept_.assign((frames / stride + 1) * series, 0.0);
        std::vector<double> sum(series, 0.0);
        for (std::size_t k = 0; k < frames; ++k) {
            for (std::size_t j = 0; j < series; ++j) sum[j] = sum[j] + value(k, j);
            if ((k + 1) % stride == 0) std::copy(sum.begin(), sum.end(), kept_.begin() + static_cast<std::ptrdiff_t>((k + 1) / stride * series));
        }
    }

    /// The sum of series j over frames [0, k), k at most the frames given.
    template <typename Value>
    double before(std::size_t k, std::size_t j, Value value) const {
        double sum = kept_[k / stride * series_ + j];
        for (std::size_t f = k / stride * stride; f < k; ++f) sum = sum + value(f, j);
        return sum;
    }

private:
    std::size_t series_ = 0;
    std::vector<double> kept_;
};

/// Frames per second: sample rate ÷ hop (0 without a hop).
inline double frame_rate(const Frames& frames) {
    return frames.hop == 0 ? 0.0 : static_cast<double>(frames.sample_rate) / static_cast<double>(frames.hop);
}

/// The sorted element at ⌊(len − 1) × p ÷ 100⌋ plus 1e-9; 1 beyond the end.
double percentile_normaliser(std::span<const float> values, double p);

/// 20·log10(level + 1e-9) minus the largest such value.
std::vector<float> relative_db(std::span<const float> level);

/// Euclidean distance over the shorter length.
float coefficient_distance(std::span<const float> a, std::span<const float> b);

}  // namespace detail
}  // namespace zandrel_vocrest_analysis::boundary
