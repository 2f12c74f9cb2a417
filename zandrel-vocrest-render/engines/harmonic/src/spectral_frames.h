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
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/window.h"

namespace zandrel_vocrest_render::harmonic::detail {

/// The frame length for a setting: the next power of two, at least 4 so that the quarter
/// hop advances.
inline std::size_t frame_length(std::uint64_t setting) {
    const std::uint64_t capped = std::min<std::uint64_t>(setting, std::uint64_t{1} << 24);
    return std::max<std::size_t>(std::bit_ceil(static_cast<std::size_t>(std::max<std::uint64_t>(capped, 1))), 4);
}

/// The length of a piece of `process_frames` in frame lengths: a piece computes the frames
/// that reach into it, so a frame on a piece edge is transformed once for each side.
inline constexpr std::size_t frames_per_piece = 64;

/// Runs the scheme over `input`, whose first sample stands at source position `offset`.
/// `plan(state, p)` tells for the frame centred on source position p whether it is changed;
/// `change(state, p, spectrum)` changes its N/2 + 1 bins. Unchanged frames skip both
/// transforms. The output is cut into pieces of `piece_frames` frame lengths that run on the
/// compute pool, each with its own `make_state()` and buffers; every sample still sums its
/// frames in the order of their start, so the result is the same for any piece length and
/// thread count.
template <typename MakeState, typename Plan, typename Change>
std::vector<float> process_frames(std::span<const float> input, std::size_t frame, std::int64_t offset,
                                  MakeState&& make_state, Plan&& plan, Change&& change,
                                  std::size_t piece_frames = frames_per_piece) {
    const std::int64_t n = static_cast<std::int64_t>(input.size());
    std::vector<float> out(input.size(), 0.0f);
    if (n == 0) return out;
    const std::vector<float> window = zandrel_vocrest_math::window::hann(frame);
    const std::int64_t f = static_cast<std::int64_t>(frame);
    const std::int64_t hop = f / 4;
    const std::int64_t piece = f * static_cast<std::int64_t>(std::clamp<std::size_t>(piece_frames, 1, std::size_t{1} << 24));
    const std::size_t pieces = static_cast<std::size_t>((n + piece - 1) / piece);
    zandrel_vocrest_math::pool::parallel_for(pieces, [&](std::size_t index) {
        const std::int64_t a = static_cast<std::int64_t>(index) * piece;
        const std::int64_t b = std::min(a + piece, n);
        auto state = make_state();
        zandrel_vocrest_math::fft::RealFft fft(frame);
        std::vector<float> buffer(frame);
        std::vector<zandrel_vocrest_math::fft::Complex> spectrum(frame / 2 + 1);
        std::vector<double> acc(static_cast<std::size_t>(b - a), 0.0), weight(static_cast<std::size_t>(b - a), 0.0);
        // Frames start at -f + j * hop; the first one reaching past `a` has j = a / hop + 1.
        for (std::int64_t start = -f + (a / hop + 1) * hop; start < b; start += hop) {
            for (std::int64_t k = 0; k < f; ++k) {
                const std::int64_t i = start + k;
                buffer[static_cast<std::size_t>(k)] =
                    (i >= 0 && i < n) ? input[static_cast<std::size_t>(i)] * window[static_cast<std::size_t>(k)] : 0.0f;
            }
            const double p = static_cast<double>(start + f / 2 + offset);
            if (plan(state, p)) {
                fft.forward(buffer, spectrum);
                change(state, p, std::span(spectrum));
                fft.inverse(spectrum, buffer);
            }
            const std::int64_t from = std::max(start, a);
            const std::int64_t to = std::min(start + f, b);
            for (std::int64_t i = from; i < to; ++i) {
                const std::size_t k = static_cast<std::size_t>(i - start);
                const double w = window[k];
                acc[static_cast<std::size_t>(i - a)] += static_cast<double>(buffer[k]) * w;
                weight[static_cast<std::size_t>(i - a)] += w * w;
            }
        }
        for (std::int64_t i = a; i < b; ++i) {
            const std::size_t j = static_cast<std::size_t>(i - a);
            out[static_cast<std::size_t>(i)] = weight[j] > 1e-6 ? static_cast<float>(acc[j] / weight[j]) : 0.0f;
        }
    });
    return out;
}

}  // namespace zandrel_vocrest_render::harmonic::detail
