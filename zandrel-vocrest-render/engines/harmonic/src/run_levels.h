// How loud each harmonic frame is against the loudest frame of its run, for the steps that
// trust only a run's strong frames (quiet frames' phases and levels are mostly noise).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/harmonic/frame.h"

namespace zandrel_vocrest_render::harmonic::detail {

/// Per frame, its level (dB of its summed squared amplitudes) less the loudest such level of
/// the frames of its run: 0 at the loudest, negative below. `run` holds each frame's run, the
/// frames of one run lying side by side.
inline std::vector<double> below_run_loudest(std::span<const HarmonicFrame> frames, std::span<const std::size_t> run) {
    const std::size_t count = frames.size();
    std::vector<double> level(count, 0.0);
    for (std::size_t u = 0; u < count; ++u) {
        double energy = 0.0;
        for (double a : frames[u].amps) energy += a * a;
        level[u] = 10.0 * std::log10(std::max(energy, 1e-30));
    }
    for (std::size_t u = 0; u < count;) {
        std::size_t end = u;
        double most = level[u];
        while (end < count && run[end] == run[u]) most = zandrel_vocrest_math::numeric::nan_max(most, level[end++]);
        for (std::size_t v = u; v < end; ++v) level[v] -= most;
        u = end;
    }
    return level;
}

}  // namespace zandrel_vocrest_render::harmonic::detail
