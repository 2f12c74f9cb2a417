// Reductions and normalisations: ReduceSum/Mean/Max/Min/L2, ArgMax/ArgMin, Softmax,
// LogSoftmax, LayerNormalization and BatchNormalization (inference form).

#include <algorithm>
#include <cmath>
#include <limits>

#include "onnx/ops.h"
#include "onnx/ops_common.h"
#include "onnx/tiles.h"

namespace zandrel_vocrest_nn::onnx::ops {

namespace {

// Fills ctx.outputs with the results of the reduction, arg-extreme, softmax and normalisation
// operators, reading tensors from ctx.inputs and settings from the node's attributes. Thin public
// wrappers choose a kind or flag and hand over to one shared routine per family, while the two
// normalisations stand alone. A routine validates types and axes first, then collapses the shape
// into a few element counts, allocates its output and walks flat buffers. Reductions gather in
// double and convert at the end. Softmax and reductions over trailing axes split their work into
// tiles on ctx.pool, which works because tiles write disjoint output ranges.
enum class Reduction { sum, mean, max, min, l2, sum_square, prod };

/// Takes input `v` into the running value `a` of a reduction of `kind` (a NaN input wins max
/// and min).
inline void accumulate(Reduction kind, double& a, double v) {
    // The kinds that share a case differ only in the finishing step of reduce, which divides for
    // mean and takes the root for l2. The caller must seed the running value with the identity of
    // its kind.
    switch (kind) {
    case Reduction::sum:
    case Reduction::mean: a += v; break;
    case Reduction::l2:
    case Reduction::sum_square: a += v * v; break;
    // v != v holds only for NaN. Once the running value is NaN it stays so: for a later 3, both 3
    // > NaN and 3 != 3 are false.
    case Reduction::max: if (v > a || v != v) a = v; break;
    case Reduction::min: if (v < a || v != v) a = v; break;
    case Reduction::prod: a *= v; break;
    }
}

// Works in three passes: derive the shapes and the number of inputs per output, accumulate into a
// double per output, then finish and narrow to the element type.
Result<void> reduce(OpContext& ctx, Reduction kind) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    // ReduceSum takes its axes as an input from opset 13, the others from opset 18.
    const bool from_input = !ctx.node.has("axes") &&
                            (kind == Reduction::sum ? ctx.opset >= 13 : ctx.opset >= 18);
    auto axes = reduction_axes(ctx, x.rank(), from_input);
    if (!axes) return fail(axes.error());
    // With nothing to reduce the input value becomes the output. This comes before the element
    // type check, so types the reduction itself rejects still pass here.
    if (axes->empty()) {
        ctx.outputs[0] = x;
        return {};
    }
    const bool keep = ctx.node.attr_int("keepdims", 1) != 0;
    // kept drives the walk and out_shape is what the caller sees; both hold the same number of
    // elements in the same order. For shape {2,3,4} reduced over axis 1 without keepdims, kept is
    // {2,1,4}, out_shape is {2,4} and group is 3.
    Shape kept = x.shape;       // same rank, reduced axes set to 1
    Shape out_shape;
    std::int64_t group = 1;
    for (std::size_t i = 0; i < x.rank(); ++i) {
        // Looping over dimensions and looking each up in the list counts a reduced axis once in
        // group, even if the list names it twice.
        if (std::find(axes->begin(), axes->end(), i) != axes->end()) {
            group *= x.shape[i];
            kept[i] = 1;
            if (keep) out_shape.push_back(1);
        } else {
            out_shape.push_back(x.shape[i]);
        }
    }
    // Max and min have no element to return for an empty group. The other kinds go on: sums give
    // 0, a product gives 1 and a floating mean gives NaN.
    if ((kind == Reduction::max || kind == Reduction::min) && group == 0) return fail("cannot reduce an empty axis");
    if (x.type != ElementType::f32 && x.type != ElementType::f64 && x.type != ElementType::i64 && x.type != ElementType::i32)
        return fail("unsupported element type " + element_type_name(static_cast<std::int32_t>(x.type)));
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        const std::int64_t n_out = element_count(kept);
        std::vector<double> acc(static_cast<std::size_t>(n_out));
        double init = 0.0;
        // The infinities lose to any finite input, so the first one replaces the seed.
        if (kind == Reduction::max) init = -std::numeric_limits<double>::infinity();
        if (kind == Reduction::min) init = std::numeric_limits<double>::infinity();
        if (kind == Reduction::prod) init = 1.0;
        std::fill(acc.begin(), acc.end(), init);
        const T* in = x.get<T>();
        // Reduced axes that all follow the kept ones: output i sums the run of `group` inputs
        // from i * group on, in the same order as the general walk, so tiles of outputs give
        // the same values.
        bool suffix = true;
        // Looks for a reduced axis directly followed by a kept one. With rank 3, axes {1,2} pass
        // and so does reducing all three, but {0,2} fails because kept axis 1 follows reduced axis
        // 0.
        for (std::size_t i = 0; i + 1 < x.rank(); ++i)
            if (std::find(axes->begin(), axes->end(), i) != axes->end() &&
                std::find(axes->begin(), axes->end(), i + 1) == axes->end())
                suffix = false;
        if (suffix && group > 0) {
            // The group > 0 test above also protects this division. A group larger than
            // elementwise_tile gives 0, which is raised to 1 so that a tile always holds a whole
            // output and no group is split between tiles.
            const std::int64_t outputs_per_tile = std::max<std::int64_t>(1, elementwise_tile / group);
            for_each_tile(ctx.pool, tile_count(n_out, outputs_per_tile), [&](std::size_t t) {
                const std::int64_t i0 = static_cast<std::int64_t>(t) * outputs_per_tile;
                // The last tile may be short: with 10 outputs and 4 per tile, the tile starting at
                // 8 handles only 8 and 9.
                for (std::int64_t o = i0; o < std::min(n_out, i0 + outputs_per_tile); ++o) {
                    const T* src = in + o * group;
                    double a = init;
                    for (std::int64_t i = 0; i < group; ++i) {
                        const double v = static_cast<double>(src[i]);
                        accumulate(kind, a, v);
                    }
                    acc[static_cast<std::size_t>(o)] = a;
                }
            });
        } else
        for_each_broadcast<2>(x.shape, {&x.shape, &kept}, [&](std::int64_t len, const auto& off, const auto& step) {
            // The walk is over the input's own shape, so the input is contiguous within a run and
            // needs no step.
            const T* src = in + off[0];
            double* dst = acc.data() + off[1];
            for (std::int64_t i = 0; i < len; ++i) {
                const double v = static_cast<double>(src[i]);
                // Broadcasting kept against the input shape gives a step of 0 along a reduced
                // axis, so the whole run lands in one accumulator, and a step of 1 along a kept
                // one.
                double& a = dst[i * step[1]];
                accumulate(kind, a, v);
            }
        });
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(out_shape, out, x.type);
        for (std::int64_t i = 0; i < n_out; ++i) {
            double v = acc[static_cast<std::size_t>(i)];
            // group is 0 when a reduced axis is empty, and the test avoids dividing by it.
            if (kind == Reduction::mean) v = group ? v / static_cast<double>(group) : std::numeric_limits<double>::quiet_NaN();
            if (kind == Reduction::l2) v = std::sqrt(v);
            // Integer types truncate toward zero here, so the i32 mean of 3 and 4 is 3.
            out[i] = static_cast<T>(v);
        }
        return {};
    });
}

}  // namespace

Result<void> reduce_sum(OpContext& c) { return reduce(c, Reduction::sum); }
Result<void> reduce_mean(OpContext& c) { return reduce(c, Reduction::mean); }
Result<void> reduce_max(OpContext& c) { return reduce(c, Reduction::max); }
Result<void> reduce_min(OpContext& c) { return reduce(c, Reduction::min); }
Result<void> reduce_l2(OpContext& c) { return reduce(c, Reduction::l2); }
Result<void> reduce_sum_square(OpContext& c) { return reduce(c, Reduction::sum_square); }
Result<void> reduce_prod(OpContext& c) { return reduce(c, Reduction::prod); }

namespace {

// Scans each line along the axis and writes the winning position as a 64-bit index, whatever the
// input type.
Result<void> arg_extreme(OpContext& ctx, bool largest) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto axis = normalize_axis(ctx.node.attr_int("axis", 0), x.rank());
    if (!axis) return fail(axis.error());
    const bool keep = ctx.node.attr_int("keepdims", 1) != 0;
    const bool last = ctx.node.attr_int("select_last_index", 0) != 0;
    const std::int64_t dim = x.shape[*axis];
    // The scan reads p[0] before its loop, so it needs at least one element on the axis.
    if (dim == 0) return fail("cannot take the extreme of an empty axis");
    std::int64_t outer = 1, inner = 1;
    // Element (o, k, i) lies at (o * dim + k) * inner + i. For shape {2,3,4} and axis 1, outer is
    // 2, dim 3 and inner 4, so element (1,2,3) is at 23.
    for (std::size_t i = 0; i < *axis; ++i) outer *= x.shape[i];
    for (std::size_t i = *axis + 1; i < x.rank(); ++i) inner *= x.shape[i];
    Shape out_shape;
    for (std::size_t i = 0; i < x.rank(); ++i) {
        if (i == *axis) {
            if (keep) out_shape.push_back(1);
        } else {
            out_shape.push_back(x.shape[i]);
        }
    }
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        std::int64_t* out = nullptr;
        ctx.outputs[0] = make_value<std::int64_t>(out_shape, out);
        const T* in = x.get<T>();
        for (std::int64_t o = 0; o < outer; ++o)
            for (std::int64_t i = 0; i < inner; ++i) {
                const T* p = in + o * dim * inner + i;
                std::int64_t best = 0;
                T best_v = p[0];
                for (std::int64_t k = 1; k < dim; ++k) {
                    const T v = p[k * inner];
                    // The strict comparison keeps the first of equal values and the inclusive one
                    // moves on to the last. For {5,7,7} the largest is at index 1, or at 2 with
                    // select_last_index.
                    const bool better = largest ? (last ? v >= best_v : v > best_v) : (last ? v <= best_v : v < best_v);
                    if (better) {
                        best = k;
                        best_v = v;
                    }
                }
                out[o * inner + i] = best;
            }
        return {};
    });
}

Result<void> softmax_impl(OpContext& ctx, bool log_form) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    if (x.type != ElementType::f32 && x.type != ElementType::f64) return fail("expects float input");
    const std::int64_t default_axis = ctx.opset >= 13 ? -1 : 1;
    auto axis = normalize_axis(ctx.node.attr_int("axis", default_axis), x.rank());
    if (!axis) return fail(axis.error());
    // For shape {2,3,4} and axis 1, opset 13 normalises 8 lines of 3 values spaced 4 apart, while
    // earlier opsets normalise 2 contiguous runs of 12, with inner left at 1.
    std::int64_t outer = 1, dim = 1, inner = 1;
    for (std::size_t i = 0; i < *axis; ++i) outer *= x.shape[i];
    if (ctx.opset >= 13) {
        dim = x.shape[*axis];
        for (std::size_t i = *axis + 1; i < x.rank(); ++i) inner *= x.shape[i];
    } else {
        // Before opset 13 the input is seen as a matrix split at the axis.
        for (std::size_t i = *axis; i < x.rank(); ++i) dim *= x.shape[i];
    }
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        // Integer inputs were rejected above, but dispatch also serves integer types, so this
        // keeps the floating-point body out of those instantiations.
        if constexpr (std::is_floating_point_v<T>) {
            T* out = nullptr;
            ctx.outputs[0] = make_value<T>(x.shape, out, x.type);
            const T* in = x.get<T>();
            // An empty dimension would make this 0, and it is a divisor on the next line.
            const std::int64_t per_outer = std::max<std::int64_t>(dim * inner, 1);
            const std::int64_t outer_per_tile = std::max<std::int64_t>(1, elementwise_tile / per_outer);
            for_each_tile(ctx.pool, tile_count(outer, outer_per_tile), [&](std::size_t t) {
            const std::int64_t o0 = static_cast<std::int64_t>(t) * outer_per_tile;
            for (std::int64_t o = o0; o < std::min(outer, o0 + outer_per_tile); ++o)
                for (std::int64_t i = 0; i < inner; ++i) {
                    const T* p = in + o * dim * inner + i;
                    T* q = out + o * dim * inner + i;
                    T m = -std::numeric_limits<T>::infinity();
                    // Subtracting the maximum makes the largest exponent 0, so for finite inputs
                    // no term exceeds 1 and the sum is at least 1. For {1000, 1001} a direct exp
                    // would overflow, while the shifted terms 0.368 and 1 give about 0.269 and
                    // 0.731.
                    for (std::int64_t k = 0; k < dim; ++k) m = std::max(m, p[k * inner]);
                    T s = 0;
                    for (std::int64_t k = 0; k < dim; ++k) {
                        const T e = std::exp(p[k * inner] - m);
                        q[k * inner] = e;
                        s += e;
                    }
                    if (log_form) {
                        const T ls = std::log(s);
                        // Computed from the input rather than as the log of the exponentials,
                        // which may underflow. In f32 a value 200 below the maximum has an
                        // exponential of 0, yet its log result stays near -200. The output must
                        // therefore not overwrite the input before this loop.
                        for (std::int64_t k = 0; k < dim; ++k) q[k * inner] = p[k * inner] - m - ls;
                    } else {
                        const T inv = T(1) / s;
                        for (std::int64_t k = 0; k < dim; ++k) q[k * inner] *= inv;
                    }
                }
            });
        }
        return {};
    });
}

}  // namespace

Result<void> arg_max(OpContext& c) { return arg_extreme(c, true); }
Result<void> arg_min(OpContext& c) { return arg_extreme(c, false); }
Result<void> softmax(OpContext& c) { return softmax_impl(c, false); }
Result<void> log_softmax(OpContext& c) { return softmax_impl(c, true); }

// Normalises each block of trailing dimensions, from the axis on, by its own mean and variance,
// then applies scale and the optional bias.
Result<void> layer_normalization(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& x = *ctx.inputs[0];
    const Value& scale = *ctx.inputs[1];
    const Value* bias = ctx.input(2);
    if (x.type != ElementType::f32 || scale.type != ElementType::f32 || (bias && bias->type != ElementType::f32))
        return fail("expects float tensors");
    auto axis = normalize_axis(ctx.node.attr_int("axis", -1), x.rank());
    if (!axis) return fail(axis.error());
    const float eps = ctx.node.attr_float("epsilon", 1e-5f);
    std::int64_t outer = 1, inner = 1;
    for (std::size_t i = 0; i < *axis; ++i) outer *= x.shape[i];
    for (std::size_t i = *axis; i < x.rank(); ++i) inner *= x.shape[i];
    Shape norm_shape(x.shape.begin() + static_cast<std::ptrdiff_t>(*axis), x.shape.end());
    auto check = [&](const Value& p) -> bool {
        // Only the element count is compared: a parameter has one value per position in the block,
        // or a single value used throughout.
        return p.count() == inner || p.count() == 1;
    };
    if (!check(scale) || (bias && !check(*bias))) return fail("scale or bias does not match " + shape_text(norm_shape));
    float* out = nullptr;
    ctx.outputs[0] = make_value<float>(x.shape, out);
    Shape stat_shape = x.shape;
    // One statistic per block: shape {2,3,4} with axis 1 gives {2,1,1}, filled by the outer index.
    for (std::size_t i = *axis; i < x.rank(); ++i) stat_shape[i] = 1;
    float* mean_out = nullptr;
    float* inv_out = nullptr;
    // Mean and inverse deviation are produced only if the node has those outputs; otherwise the
    // pointers stay null and the loop skips them.
    if (ctx.outputs.size() > 1) ctx.outputs[1] = make_value<float>(stat_shape, mean_out);
    if (ctx.outputs.size() > 2) ctx.outputs[2] = make_value<float>(stat_shape, inv_out);
    const float* in = x.get<float>();
    const float* g = scale.get<float>();
    const float* b = bias ? bias->get<float>() : nullptr;
    const bool g_scalar = scale.count() == 1;
    const bool b_scalar = bias && bias->count() == 1;
    for (std::int64_t o = 0; o < outer; ++o) {
        const float* p = in + o * inner;
        float* q = out + o * inner;
        double mean = 0;
        for (std::int64_t i = 0; i < inner; ++i) mean += p[i];
        // The lower bound of 1 avoids 0 / 0 when the normalised dimensions are empty.
        mean /= static_cast<double>(std::max<std::int64_t>(inner, 1));
        double var = 0;
        for (std::int64_t i = 0; i < inner; ++i) var += (p[i] - mean) * (p[i] - mean);
        var /= static_cast<double>(std::max<std::int64_t>(inner, 1));
        // With a positive epsilon a constant block, whose variance is 0, still has a finite
        // factor. For {1,3} the mean is 2 and the variance 1, so the values become about -1 and 1
        // before scale and bias.
        const float inv = static_cast<float>(1.0 / std::sqrt(var + eps));
        const auto m = static_cast<float>(mean);
        for (std::int64_t i = 0; i < inner; ++i) {
            float v = (p[i] - m) * inv * g[g_scalar ? 0 : i];
            if (b) v += b[b_scalar ? 0 : i];
            q[i] = v;
        }
        if (mean_out) mean_out[o] = m;
        if (inv_out) inv_out[o] = inv;
    }
    return {};
}

// Uses the supplied mean and variance inputs, computing no statistics from the batch.
Result<void> batch_normalization(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 5); !r) return r;
    if (ctx.node.attr_int("training_mode", 0) != 0) return fail("training mode is not supported");
    if (ctx.outputs.size() > 1) return fail("training outputs are not supported");
    const Value& x = *ctx.inputs[0];
    if (x.type != ElementType::f32) return fail("expects float input");
    if (x.rank() < 2) return fail("input needs a channel axis");
    const std::int64_t channels = x.shape[1];
    // Scale, bias, mean and variance are indexed by channel below, so each must hold exactly one
    // value per channel.
    for (std::size_t i = 1; i < 5; ++i)
        if (ctx.inputs[i]->type != ElementType::f32 || ctx.inputs[i]->count() != channels)
            return fail("parameter " + std::to_string(i) + " does not match " + std::to_string(channels) + " channels");
    const float eps = ctx.node.attr_float("epsilon", 1e-5f);
    std::int64_t inner = 1;
    // For a rank 2 input this stays 1, a single value per channel.
    for (std::size_t i = 2; i < x.rank(); ++i) inner *= x.shape[i];
    const std::int64_t batch = x.shape[0];
    const float* scale = ctx.inputs[1]->get<float>();
    const float* bias = ctx.inputs[2]->get<float>();
    const float* mean = ctx.inputs[3]->get<float>();
    const float* var = ctx.inputs[4]->get<float>();
    float* out = nullptr;
    ctx.outputs[0] = make_value<float>(x.shape, out);
    const float* in = x.get<float>();
    for (std::int64_t n = 0; n < batch; ++n)
        for (std::int64_t c = 0; c < channels; ++c) {
            // Folds normalisation, scale and bias into x * k + d, so the root and division happen
            // once per channel run. With scale 2, variance 4, mean 3, bias 1 and epsilon ignored,
            // k is 1 and d is -2, so 5 maps to 3, just as (5 - 3) / 2 * 2 + 1 does.
            const float k = scale[c] / std::sqrt(var[c] + eps);
            const float d = bias[c] - mean[c] * k;
            const std::int64_t base = (n * channels + c) * inner;
            for (std::int64_t i = 0; i < inner; ++i) out[base + i] = in[base + i] * k + d;
        }
    return {};
}

}  // namespace zandrel_vocrest_nn::onnx::ops
