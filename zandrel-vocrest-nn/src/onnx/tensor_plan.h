// Where each tensor of a run lives inside one block: offsets planned from the tensors' sizes and
// the spans of the run in which they are live, so that a run's whole live set is one block of
// known size that the next run with the same shapes takes over.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zandrel_vocrest_nn::onnx {

/// One tensor of a run: its bytes and the events (allocations and releases of the run, counted
/// from 0) at which it was taken and given back. It is live from `first` up to, not including,
/// `last`.
struct TensorLife {
    std::size_t bytes = 0;
    std::size_t first = 0;
    std::size_t last = 0;
};

/// Offsets of the tensors in one block of `total` bytes, 64-byte aligned, in the order given.
struct TensorPlan {
    std::vector<std::size_t> offsets;
    std::size_t total = 0;
};

/// True when the two tensors are live at the same time.
inline bool live_together(const TensorLife& a, const TensorLife& b) {
    return a.first < b.last && b.first < a.last;
}

/// Places the tensors largest first, each at the lowest offset where it overlaps no tensor
/// already placed that is live at the same time. Tensors live at once never share a byte.
TensorPlan plan_offsets(std::span<const TensorLife> lives);

}  // namespace zandrel_vocrest_nn::onnx
