// Helpers shared by the operator kernels: input checks, integer tensors, axes and broadcasting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "onnx/graph.h"

namespace zandrel_vocrest_nn::onnx {

/// Fails unless the node has at least `min` present inputs in the first `min` places.
Result<void> require_inputs(const OpContext& ctx, std::size_t min);

/// The elements of an integer (or float) tensor as 64-bit integers.
Result<std::vector<std::int64_t>> read_ints(const Value& v);

/// A float tensor's elements as doubles (any numeric type).
double scalar_as_double(const Value& v, std::int64_t index = 0);

/// Maps a possibly negative axis into 0 .. rank - 1.
Result<std::size_t> normalize_axis(std::int64_t axis, std::size_t rank);

/// The multidirectional broadcast of two shapes.
Result<Shape> broadcast_shapes(const Shape& a, const Shape& b);

/// Row-major strides of a shape.
std::vector<std::int64_t> strides_of(const Shape& shape);

/// Walks `out_shape` in runs of its last dimension. For each run, `run(length, offsets, steps)`
/// receives the element offset of each operand at the run's start and the step of each
/// operand along the run (0 where the operand is broadcast).
template <std::size_t N, typename Run>
void for_each_broadcast(const Shape& out_shape, const std::array<const Shape*, N>& shapes, Run&& run) {
    const std::size_t rank = out_shape.size();
    const std::int64_t total = element_count(out_shape);
    if (total == 0) return;
    std::array<std::vector<std::int64_t>, N> strides;
    for (std::size_t k = 0; k < N; ++k) {
        const Shape& s = *shapes[k];
        strides[k].assign(rank, 0);
        std::int64_t stride = 1;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::size_t axis = rank - 1 - i;
            const std::int64_t dim = s[s.size() - 1 - i];
            strides[k][axis] = dim == 1 ? 0 : stride;
            stride *= dim;
        }
    }
    if (rank == 0) {
        std::array<std::int64_t, N> offsets{}, steps{};
        run(std::int64_t{1}, offsets, steps);
        return;
    }
    const std::int64_t inner = out_shape[rank - 1];
    std::array<std::int64_t, N> steps{};
    for (std::size_t k = 0; k < N; ++k) steps[k] = strides[k][rank - 1];
    std::vector<std::int64_t> index(rank, 0);
    std::array<std::int64_t, N> offsets{};
    for (std::int64_t done = 0; done < total; done += inner) {
        run(inner, offsets, steps);
        // advance the outer index
        for (std::size_t axis = rank - 1; axis-- > 0;) {
            ++index[axis];
            for (std::size_t k = 0; k < N; ++k) offsets[k] += strides[k][axis];
            if (index[axis] < out_shape[axis]) break;
            for (std::size_t k = 0; k < N; ++k) offsets[k] -= strides[k][axis] * index[axis];
            index[axis] = 0;
        }
    }
}

/// Resolves the optional axes of a reduction (attribute before opset 13/18, else input 1).
Result<std::vector<std::size_t>> reduction_axes(const OpContext& ctx, std::size_t rank, bool axes_from_input);

}  // namespace zandrel_vocrest_nn::onnx
