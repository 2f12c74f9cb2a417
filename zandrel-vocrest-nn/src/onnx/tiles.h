// Operator work in tiles on the run's compute pool. Tiles are fixed by the tensor sizes alone,
// never by the number of threads, and each tile writes its own part of the output with its
// own sums in one fixed order, so a run gives the same bits whatever pool it runs on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zandrel_vocrest_math/pool.h"

namespace zandrel_vocrest_nn::onnx {

using ComputePool = zandrel_vocrest_math::pool::ComputePool;

/// Runs body(t) for every tile t in [0, count): on `pool` when there is one, else in order on
/// the calling thread.
template <typename Body>
void for_each_tile(ComputePool* pool, std::int64_t count, Body&& body) {
    if (count <= 0) return;
    if (pool && count > 1) {
        pool->parallel_for(static_cast<std::size_t>(count), body);
        return;
    }
    for (std::int64_t t = 0; t < count; ++t) body(static_cast<std::size_t>(t));
}

/// Number of tiles of `per_tile` items that cover `items`.
inline std::int64_t tile_count(std::int64_t items, std::int64_t per_tile) {
    return items <= 0 ? 0 : (items + per_tile - 1) / per_tile;
}

/// Elements per tile of element-wise work: smaller tensors stay on the calling thread.
constexpr std::int64_t elementwise_tile = std::int64_t{1} << 16;

/// body(begin, end) over [0, n) in tiles of `elementwise_tile` elements.
template <typename Body>
void for_each_range(ComputePool* pool, std::int64_t n, Body&& body) {
    for_each_tile(pool, tile_count(n, elementwise_tile), [&](std::size_t t) {
        const std::int64_t begin = static_cast<std::int64_t>(t) * elementwise_tile;
        body(begin, std::min(n, begin + elementwise_tile));
    });
}

}  // namespace zandrel_vocrest_nn::onnx
