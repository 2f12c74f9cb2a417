// The frame scheme shared by the residual's spectral filters: Hann-windowed frames of a
// power-of-two length at a quarter-frame hop, transformed, changed, transformed back and
// added with weighted overlap.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_render::harmonic::detail {

/// The frame length for a setting: the next power of two, at least 4 so that the quarter
/// hop advances.
inline std::size_t frame_length(std::uint64_t setting) {
    const std::uint64_t capped = std::min<std::uint64_t>(setting, std::uint64_t{1} << 24);
    return std::max<std::size_t>(std::bit_ceil(static_cast<std::size_t>(std::max<std::uint64_t>(capped, 1))), 4);
}

/// Runs the scheme over `input`, whose first sample stands at source position `offset`.
/// `plan(p)` tells for the frame centred on source position p whether it is changed;
/// `change(p, spectrum)` changes its N/2 + 1 bins. Unchanged frames skip both transforms.
template <typename Plan, typename Change>
std::vector<float> process_frames(std::span<const float> input, std::size_t frame, std::int64_t offset,
                                  Plan&& plan, Change&& change) {
    const std::int64_t n = static_cast<std::int64_t>(input.size());
    std::vector<float> out(input.size(), 0.0f);
    if (n == 0) return out;
    const std::vector<float> window = zandrel_vocrest_math::window::hann(frame);
    zandrel_vocrest_math::fft::RealFft fft(frame);
    std::vector<float> buffer(frame);
    std::vector<zandrel_vocrest_math::fft::Complex> spectrum(frame / 2 + 1);
    std::vector<double> acc(input.size(), 0.0), weight(input.size(), 0.0);
    const std::int64_t f = static_cast<std::int64_t>(frame);
    for (std::int64_t start = -f; start < n; start += f / 4) {
        for (std::int64_t k = 0; k < f; ++k) {
            const std::int64_t i = start + k;
            buffer[static_cast<std::size_t>(k)] =
                (i >= 0 && i < n) ? input[static_cast<std::size_t>(i)] * window[static_cast<std::size_t>(k)] : 0.0f;
        }
        const double p = static_cast<double>(start + f / 2 + offset);
        if (plan(p)) {
            fft.forward(buffer, spectrum);
            change(p, std::span(spectrum));
            fft.inverse(spectrum, buffer);
        }
        for (std::int64_t k = 0; k < f; ++k) {
            const std::int64_t i = start + k;
            if (i < 0 || i >= n) continue;
            const double w = window[static_cast<std::size_t>(k)];
            acc[static_cast<std::size_t>(i)] += static_cast<double>(buffer[static_cast<std::size_t>(k)]) * w;
            weight[static_cast<std::size_t>(i)] += w * w;
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = weight[i] > 1e-6 ? static_cast<float>(acc[i] / weight[i]) : 0.0f;
    return out;
}

}  // namespace zandrel_vocrest_render::harmonic::detail
