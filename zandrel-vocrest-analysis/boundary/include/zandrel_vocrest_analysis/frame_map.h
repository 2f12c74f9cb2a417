// The per-frame loop shared by the boundary and sibilant stages: one result per analysis
// frame, in one loop or in blocks of 1024 frames on the compute pool.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_analysis::frame_map {

inline constexpr std::size_t parallel_min_frames = 2048;
inline constexpr std::size_t block_frames = 1024;

/// fn(i) for every frame i in [0, count), in frame order. With `parallel` and at least 2048
/// frames the frames run in blocks of 1024 on the compute pool (on the calling thread when
/// there is none). `fn` must depend only on its index and read-only inputs; both ways then
/// give the same values (the serial loop runs with the pool's floating-point mode too).
template <typename Fn>
auto map_frames(std::size_t count, bool parallel, Fn&& fn) -> std::vector<std::invoke_result_t<Fn&, std::size_t>> {
    using Value = std::invoke_result_t<Fn&, std::size_t>;
    std::vector<Value> out;
    if (!parallel || count < parallel_min_frames) {
        zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) out.push_back(fn(i));
        return out;
    }
    out.resize(count);
    const std::size_t blocks = (count + block_frames - 1) / block_frames;
    zandrel_vocrest_math::pool::parallel_for(blocks, [&](std::size_t b) {
        const std::size_t end = std::min(count, (b + 1) * block_frames);
        for (std::size_t i = b * block_frames; i < end; ++i) out[i] = fn(i);
    });
    return out;
}

/// fn(lo, hi) over [0, count) cut into blocks of 1024 frames: in order on the calling thread,
/// or, with `parallel` and at least 2048 frames, on the compute pool. `fn` must write only the
/// results of its own frames; both ways then give the same values.
template <typename Fn>
void map_blocks(std::size_t count, bool parallel, Fn&& fn) {
    const std::size_t blocks = (count + block_frames - 1) / block_frames;
    const auto run = [&](std::size_t b) { fn(b * block_frames, std::min(count, (b + 1) * block_frames)); };
    if (!parallel || count < parallel_min_frames) {
        zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
        for (std::size_t b = 0; b < blocks; ++b) run(b);
        return;
    }
    zandrel_vocrest_math::pool::parallel_for(blocks, run);
}

}  // namespace zandrel_vocrest_analysis::frame_map
