// Offsets of a run's tensors by liveness.

#include "onnx/tensor_plan.h"

#include <algorithm>
#include <numeric>

namespace zandrel_vocrest_nn::onnx {

namespace {

// Greedy first-fit packing: plan_offsets visits tensors by falling size, gathers the ranges of
// placed tensors whose lifetimes cross, and takes the lowest gap wide enough. Sizes are rounded up
// to 64 bytes, which keeps each offset a multiple of 64.
constexpr std::size_t alignment = 64;

// The mask needs a power of two: 1 gives 64, 64 stays, 65 gives 128.
std::size_t aligned(std::size_t bytes) { return (bytes + alignment - 1) & ~(alignment - 1); }

}  // namespace

TensorPlan plan_offsets(std::span<const TensorLife> lives) {
    TensorPlan plan;
    plan.offsets.assign(lives.size(), 0);
    std::vector<std::size_t> order(lives.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (lives[a].bytes != lives[b].bytes) return lives[a].bytes > lives[b].bytes;
        return lives[a].first < lives[b].first;
    });
    struct Placed {
        std::size_t begin, end;
    };
    std::vector<std::size_t> placed;
    std::vector<Placed> taken;
    for (std::size_t index : order) {
        const TensorLife& life = lives[index];
        // A zero-byte tensor still occupies 64 bytes.
        const std::size_t bytes = aligned(std::max<std::size_t>(life.bytes, 1));
        taken.clear();
        for (std::size_t other : placed)
            if (live_together(life, lives[other]))
                taken.push_back({plan.offsets[other], plan.offsets[other] + aligned(std::max<std::size_t>(lives[other].bytes, 1))});
        std::sort(taken.begin(), taken.end(), [](const Placed& a, const Placed& b) { return a.begin < b.begin; });
        std::size_t offset = 0;
        for (const Placed& t : taken) {
            if (t.begin >= offset + bytes) break;   // the gap before this one is wide enough
            // Ranges may nest, as their tensors need not be live together: after [0, 256), a range
            // [64, 128) must not pull the offset back to 128.
            offset = std::max(offset, t.end);
        }
        plan.offsets[index] = offset;
        plan.total = std::max(plan.total, offset + bytes);
        placed.push_back(index);
    }
    return plan;
}

}  // namespace zandrel_vocrest_nn::onnx
