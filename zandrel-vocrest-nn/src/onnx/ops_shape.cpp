// Shape and data-movement operators: Shape, Reshape, Squeeze, Unsqueeze, Flatten, Transpose,
// Concat, Split, Slice, Gather, Expand, Tile, Pad, Constant, ConstantOfShape, Range, ScatterND.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "zandrel_vocrest_math/numeric.h"
#include "onnx/ops.h"
#include "onnx/ops_common.h"
#include "onnx/tiles.h"

namespace zandrel_vocrest_nn::onnx::ops {

namespace {

// The number of values must match the element count of `shape`: the copy runs over the values and
// does not look at the shape. An empty shape is a scalar and takes one value.
Value int_vector(const std::vector<std::int64_t>& values, Shape shape) {
    std::int64_t* out = nullptr;
    Value v = make_value<std::int64_t>(std::move(shape), out);
    std::copy(values.begin(), values.end(), out);
    return v;
}

// Copies every element of `x` into a new value of the same type, mapping each output
// multi-index to an input element offset (or -1 for "use fill").
// Large outputs are filled in element ranges on the pool.
template <typename T, typename Map>
void gather_by_index(ComputePool* pool, const Shape& out_shape, T* out, const T* in, Map map_offset) {
    // `map_offset` receives the output index and the input pointer and returns the element itself,
    // so a caller that needs a fill value picks it inside the callback. It may run on several
    // threads at once and must therefore not change shared state.
    const std::size_t rank = out_shape.size();
    const std::int64_t total = element_count(out_shape);
    for_each_range(pool, total, [&](std::int64_t begin, std::int64_t end) {
        std::vector<std::int64_t> index(rank, 0);
        std::int64_t rest = begin;
        // Turns the flat position `begin` into a multi-index, last axis first, so a range can
        // start anywhere without the ones before it. In shape [2,3], position 4 gives 4 % 3 = 1,
        // then 1 % 2 = 1, so the index is [1,1].
        for (std::size_t a = rank; a-- > 0;) {
            index[a] = rest % out_shape[a];
            rest /= out_shape[a];
        }
        for (std::int64_t i = begin; i < end; ++i) {
            out[i] = map_offset(index, in);
            // Counts up like an odometer: the last axis advances, and an axis that reaches its
            // size returns to 0 and carries into the one before it. In shape [2,3], [0,2] is
            // followed by [1,0]. This avoids the divisions above for every element.
            for (std::size_t a = rank; a-- > 0;) {
                if (++index[a] < out_shape[a]) break;
                index[a] = 0;
            }
        }
    });
}

}  // namespace

Result<void> shape(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Shape& s = ctx.inputs[0]->shape;
    const auto rank = static_cast<std::int64_t>(s.size());
    std::int64_t start = ctx.node.attr_int("start", 0);
    std::int64_t end = ctx.node.attr_int("end", rank);
    // Negative bounds count from the end, and this has to happen before the clamp, which would
    // turn them into 0. For rank 4, start -2 becomes 2 and the default end stays 4, which gives
    // the last two dimensions. If start is not below end, the result is an empty vector.
    if (start < 0) start += rank;
    if (end < 0) end += rank;
    start = std::clamp<std::int64_t>(start, 0, rank);
    end = std::clamp<std::int64_t>(end, 0, rank);
    std::vector<std::int64_t> dims;
    for (std::int64_t i = start; i < end; ++i) dims.push_back(s[static_cast<std::size_t>(i)]);
    ctx.outputs[0] = int_vector(dims, Shape{static_cast<std::int64_t>(dims.size())});
    return {};
}

Result<void> size(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    // The empty shape makes the count a scalar, not a vector of length 1.
    ctx.outputs[0] = int_vector({ctx.inputs[0]->count()}, Shape{});
    return {};
}

Result<void> reshape(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto target = read_ints(*ctx.inputs[1]);
    if (!target) return fail(target.error());
    const bool allow_zero = ctx.node.attr_int("allowzero", 0) != 0;
    // Works on a copy of the target, since zeros and the -1 are replaced in place. An input of
    // [2,3,4] with target [0,-1] first becomes [2,-1] with `known` = 2, and then 24 / 2 = 12 gives
    // [2,12].
    Shape out(target->begin(), target->end());
    int unknown = -1;
    std::int64_t known = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A 0 takes the input's dimension at the same position unless allowzero is set. This comes
        // before the tests below so that the copied size is counted in `known`.
        if (out[i] == 0 && !allow_zero) {
            if (i >= x.shape.size()) return fail("shape " + shape_text(out) + " copies a dimension that " + shape_text(x.shape) + " lacks");
            out[i] = x.shape[i];
        }
        if (out[i] == -1) {
            if (unknown >= 0) return fail("shape " + shape_text(out) + " has two -1 dimensions");
            unknown = static_cast<int>(i);
        } else if (out[i] < 0) {
            return fail("bad shape " + shape_text(out));
        } else {
            // Saturates so that an oversized product cannot wrap round to a small number that
            // happens to divide the element count.
            known = saturating_mul(known, out[i]);
        }
    }
    if (unknown >= 0) {
        // A zero `known` leaves the -1 dimension undetermined and would divide by zero. A
        // remainder means that no whole size fits.
        if (known == 0 || x.count() % known != 0) return fail("cannot reshape " + shape_text(x.shape) + " to " + shape_text(*target));
        out[unknown] = x.count() / known;
    }
    // Needed for targets without a -1 as well, which have not been compared with the input's
    // element count up to here.
    if (element_count(out) != x.count()) return fail("cannot reshape " + shape_text(x.shape) + " to " + shape_text(out));
    ctx.outputs[0] = reshaped(x, out);
    return {};
}

Result<void> flatten(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    std::int64_t axis = ctx.node.attr_int("axis", 1);
    const auto rank = static_cast<std::int64_t>(x.rank());
    if (axis < 0) axis += rank;
    // `axis` may equal the rank, one more than an ordinary axis: all dimensions then go into the
    // first output dimension and the second is 1. At the other end, axis 0 gives a first dimension
    // of 1.
    if (axis < 0 || axis > rank) return fail("axis " + std::to_string(axis) + " out of range");
    std::int64_t outer = 1;
    // The product of the dimensions before `axis`. For [2,3,4] and axis 2, `outer` is 6 and the
    // result is [6,4].
    for (std::int64_t i = 0; i < axis; ++i) outer *= x.shape[static_cast<std::size_t>(i)];
    ctx.outputs[0] = reshaped(x, Shape{outer, outer == 0 ? 0 : x.count() / std::max<std::int64_t>(outer, 1)});
    return {};
}

namespace {

// Takes the axes from the attribute if the node has one, otherwise from the second input. With
// neither, the list is empty, which `squeeze` reads as "every axis of size 1" and `unsqueeze` as
// "insert nothing".
Result<std::vector<std::int64_t>> axes_argument(const OpContext& ctx) {
    if (ctx.node.has("axes")) return ctx.node.attr_ints("axes");
    if (const Value* a = ctx.input(1)) return read_ints(*a);
    return std::vector<std::int64_t>{};
}

}  // namespace

Result<void> squeeze(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto axes = axes_argument(ctx);
    if (!axes) return fail(axes.error());
    // One flag per input axis, so the order of the axes does not matter and an axis given twice is
    // dropped once.
    std::vector<bool> drop(x.rank(), false);
    if (axes->empty()) {
        for (std::size_t i = 0; i < x.rank(); ++i) drop[i] = x.shape[i] == 1;
    } else {
        for (auto a : *axes) {
            auto n = normalize_axis(a, x.rank());
            if (!n) return fail(n.error());
            // Removing an axis of another size would change the element count, so the request
            // fails instead of being skipped.
            if (x.shape[*n] != 1) return fail("cannot squeeze axis " + std::to_string(a) + " of " + shape_text(x.shape));
            drop[*n] = true;
        }
    }
    Shape out;
    for (std::size_t i = 0; i < x.rank(); ++i)
        if (!drop[i]) out.push_back(x.shape[i]);
    ctx.outputs[0] = reshaped(x, out);
    return {};
}

Result<void> unsqueeze(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto axes = axes_argument(ctx);
    if (!axes) return fail(axes.error());
    // The axes refer to positions in the output, so they are normalized against the output rank.
    // For [3,4] with axes [0,3] that rank is 4 and the result is [1,3,4,1].
    const std::size_t rank = x.rank() + axes->size();
    std::vector<bool> inserted(rank, false);
    for (auto a : *axes) {
        auto n = normalize_axis(a, rank);
        if (!n) return fail(n.error());
        // Duplicates must fail here: with fewer flags set than `rank` allows for, the loop that
        // builds `out` would take more dimensions from the input than it has.
        if (inserted[*n]) return fail("axis " + std::to_string(a) + " given twice");
        inserted[*n] = true;
    }
    Shape out;
    std::size_t k = 0;
    // `k` moves on for positions that are not inserted. There are exactly x.rank() of those, so
    // the input's dimensions are used up in order.
    for (std::size_t i = 0; i < rank; ++i) out.push_back(inserted[i] ? 1 : x.shape[k++]);
    ctx.outputs[0] = reshaped(x, out);
    return {};
}

namespace {

// A transpose that, once axes of size 1 are dropped and input axes that stay neighbours are
// merged, swaps two axes: [A][B][C][E] to [A][C][B][E], E elements moved together.
struct AxisSwap {
    // Sizes in input order. `a` and `e` stay 1 when there is no unmoved group before or after the
    // swapped pair, so the loops in `swap_axes` need no special case for them.
    std::int64_t a = 1, b = 1, c = 1, e = 1;
};

// Returns the group sizes if the permutation comes down to one swap, otherwise nothing, and
// `transpose` then walks the output in order. `perm` must already be normalized. For shape [2,3,4]
// and perm [1,2,0], axes 1 and 2 merge into a group of 12, which leaves groups of 12 and 2 in
// reverse order: b = 2, c = 12.
std::optional<AxisSwap> as_axis_swap(const Shape& shape, const std::vector<std::int64_t>& perm) {
    // Output axes by input axis, without those of size 1, then runs of consecutive input axes.
    std::vector<std::int64_t> order;
    // An axis of size 1 does not affect where elements lie in memory, so leaving it out lets more
    // permutations count as a plain swap.
    for (auto p : perm)
        if (shape[static_cast<std::size_t>(p)] != 1) order.push_back(p);
    std::vector<std::int64_t> group_size;   // in output order
    std::vector<std::int64_t> group_first;  // first input axis of each group
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::int64_t d = shape[static_cast<std::size_t>(order[i])];
        // Consecutive in the input once the size-1 axes between them are skipped.
        bool joins = false;
        if (i > 0) {
            // Looks past size-1 axes in the input, since these are missing from `order` and would
            // otherwise keep two real neighbours apart. With shape [2,1,3], axis 2 still joins
            // axis 0.
            std::int64_t next = order[i - 1] + 1;
            while (next < order[i] && shape[static_cast<std::size_t>(next)] == 1) ++next;
            joins = next == order[i];
        }
        if (joins) {
            group_size.back() *= d;
        } else {
            group_size.push_back(d);
            group_first.push_back(order[i]);
        }
    }
    // Rank of each group in input order.
    std::vector<std::size_t> rank(group_first.size());
    // Counts the groups that start earlier in the input. The groups have different first axes, so
    // the ranks are a permutation of 0 to n - 1.
    for (std::size_t i = 0; i < rank.size(); ++i)
        for (std::size_t j = 0; j < rank.size(); ++j) rank[i] += group_first[j] < group_first[i] ? 1 : 0;
    AxisSwap swap;
    const std::size_t n = rank.size();
    // Output groups [lead?] X Y [tail?] with input order [lead?] Y X [tail?].
    std::size_t at = 0;
    // A leading group needs two more groups after it to form the swap, hence n >= 3. For shape
    // [2,3,4,5] and perm [0,2,1,3] the ranks are [0,2,1,3], which gives a = 2, c = 4, b = 3 and e
    // = 5.
    if (n >= 3 && rank[0] == 0) swap.a = group_size[at++];
    // The next two groups must be each other's input neighbours in reverse order. A permutation
    // that leaves the data in place merges into a single group at most and also ends here.
    if (n - at < 2 || rank[at] != at + 1 || rank[at + 1] != at) return std::nullopt;
    // The groups are listed in output order, so the first of the pair is the one that comes second
    // in the input, `c`.
    swap.c = group_size[at];
    swap.b = group_size[at + 1];
    at += 2;
    if (at < n) {
        // Whatever follows the pair must be one group that is also last in the input. A further
        // group would mean that more than two axes moved.
        if (at + 1 != n || rank[at] != at) return std::nullopt;
        swap.e = group_size[at];
    }
    return swap;
}

// Output rows of 16 c-values per tile, copied in 16 x 16 blocks so that both sides are read
// and written in runs.
// Two consecutive elements moved as one (a pair of real and imaginary parts).
template <typename T>
struct ElementPair {
    // An array in a struct, so that one assignment moves both elements.
    T v[2];
};

// Copies [a][b][c][e] from `in` to [a][c][b][e] in `out`. The buffers must not overlap and both
// hold a * b * c * e elements.
template <typename T>
void swap_axes(ComputePool* pool, const AxisSwap& s, const T* in, T* out) {
    // A trailing group of two small elements is handled as one wider element, which then takes the
    // simple e == 1 loop below. The size limit also ends the template recursion: the element
    // doubles at each level, so a pair of 4-byte elements, at 8 bytes, starts no further level.
    if constexpr (sizeof(T) <= 4) {
        if (s.e == 2) {
            AxisSwap pairs = s;
            pairs.e = 1;
            swap_axes(pool, pairs, reinterpret_cast<const ElementPair<T>*>(in), reinterpret_cast<ElementPair<T>*>(out));
            return;
        }
    }
    constexpr std::int64_t block = 16;
    const std::int64_t c_tiles = tile_count(s.c, block);
    // A tile covers up to 16 values of `c` within one slab of `a`. As `c` is the outer of the
    // swapped axes in the output, tiles write separate, contiguous ranges and need no locking.
    for_each_tile(pool, s.a * c_tiles, [&](std::size_t t) {
        // Splits the tile number into a slab and a block of `c`. With 3 blocks per slab, tile 4 is
        // slab 1, block 1, so c runs from 16 up to 32.
        const std::int64_t a = static_cast<std::int64_t>(t) / c_tiles;
        const std::int64_t c0 = (static_cast<std::int64_t>(t) % c_tiles) * block, c1 = std::min(s.c, c0 + block);
        // A slab has the same size in both layouts, so one offset serves source and destination.
        const T* src = in + a * s.b * s.c * s.e;
        T* dst = out + a * s.b * s.c * s.e;
        // Stepping through `b` in blocks keeps the source rows in use to at most 16 at a time,
        // instead of running through the whole of `b` for each `c`.
        for (std::int64_t b0 = 0; b0 < s.b; b0 += block) {
            const std::int64_t b1 = std::min(s.b, b0 + block);
            for (std::int64_t c = c0; c < c1; ++c) {
                // In the output `c` is the row and `b` the column, so this is where column b0 of
                // row c starts. The source expressions below have the two the other way round.
                T* row = dst + (c * s.b + b0) * s.e;
                if (s.e == 1) {
                    for (std::int64_t b = b0; b < b1; ++b) *row++ = src[b * s.c + c];
                } else {
                    for (std::int64_t b = b0; b < b1; ++b)
                        for (std::int64_t k = 0; k < s.e; ++k) *row++ = src[(b * s.c + c) * s.e + k];
                }
            }
        }
    });
}

}  // namespace

Result<void> transpose(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    const std::size_t rank = x.rank();
    std::vector<std::int64_t> perm = ctx.node.attr_ints("perm");
    // Without a perm the axes are reversed, so a matrix is transposed in the usual sense.
    if (perm.empty())
        for (std::size_t i = 0; i < rank; ++i) perm.push_back(static_cast<std::int64_t>(rank - 1 - i));
    if (perm.size() != rank) return fail("perm does not match rank " + std::to_string(rank));
    std::vector<bool> seen(rank, false);
    // Checks that perm names each axis once and writes the normalized value back, since the code
    // below uses the entries directly as indices.
    for (auto& p : perm) {
        auto n = normalize_axis(p, rank);
        if (!n || seen[*n]) return fail("bad perm");
        seen[*n] = true;
        p = static_cast<std::int64_t>(*n);
    }
    Shape out_shape(rank);
    for (std::size_t i = 0; i < rank; ++i) out_shape[i] = x.shape[static_cast<std::size_t>(perm[i])];
    const auto in_strides = strides_of(x.shape);
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(out_shape, out, x.type);
        const T* in = x.get<T>();
        // Must come before the row arithmetic, which divides by the last output dimension.
        if (x.count() == 0) return {};
        // A scalar has no last axis, and `rank - 1` below would wrap around.
        if (rank == 0) {
            out[0] = in[0];
            return {};
        }
        // Large swaps of two axes in blocks; everything else walking the output in order.
        if (x.count() >= elementwise_tile) {
            if (const auto swap = as_axis_swap(x.shape, perm)) {
                swap_axes(ctx.pool, *swap, in, out);
                return {};
            }
        }
        // The last output axis steps through the input by its stride.
        std::vector<std::int64_t> step(rank);
        // How far to move in the input for one step along each output axis. For a [2,3] input
        // reversed to [3,2], the input strides [3,1] become steps [1,3], so the first output row
        // reads elements 0 and 3.
        for (std::size_t i = 0; i < rank; ++i) step[i] = in_strides[static_cast<std::size_t>(perm[i])];
        const std::int64_t inner = out_shape[rank - 1];
        const std::int64_t inner_step = step[rank - 1];
        const std::int64_t total = x.count();
        // Tiles of whole output rows (runs of the last axis), about one element range each.
        const std::int64_t rows = total / inner;
        // At least one row per tile, even when a single row is longer than the usual tile size.
        const std::int64_t rows_per_tile = std::max<std::int64_t>(1, elementwise_tile / inner);
        for_each_tile(ctx.pool, tile_count(rows, rows_per_tile), [&](std::size_t t) {
            const std::int64_t r0 = static_cast<std::int64_t>(t) * rows_per_tile;
            const std::int64_t r1 = std::min(rows, r0 + rows_per_tile);
            std::vector<std::int64_t> index(rank, 0);
            std::int64_t offset = 0, rest = r0;
            // Finds the multi-index and input offset of the tile's first row. It starts one axis
            // before the last, because `r0` counts whole rows and a row begins at 0 on the last
            // axis.
            for (std::size_t a = rank - 1; a-- > 0;) {
                index[a] = rest % out_shape[a];
                rest /= out_shape[a];
                offset += index[a] * step[a];
            }
            T* dst = out + r0 * inner;
            for (std::int64_t r = r0; r < r1; ++r) {
                const T* src = in + offset;
                for (std::int64_t i = 0; i < inner; ++i) dst[i] = src[i * inner_step];
                dst += inner;
                // Moves `offset` to the next row without computing it anew. When an axis reaches
                // its size, the steps taken along it are subtracted again, which puts it back at
                // 0, and the carry goes to the axis before it.
                for (std::size_t a = rank - 1; a-- > 0;) {
                    ++index[a];
                    offset += step[a];
                    if (index[a] < out_shape[a]) break;
                    offset -= step[a] * index[a];
                    index[a] = 0;
                }
            }
        });
        return {};
    });
}

Result<void> concat(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    std::vector<const Value*> parts;
    // A missing input is an error and not an empty part, so the pointers in `parts` can be used
    // below without further tests.
    for (const Value* v : ctx.inputs) {
        if (!v) return fail("an input is missing");
        parts.push_back(v);
    }
    const Value& first = *parts[0];
    auto axis = normalize_axis(ctx.node.attr_int("axis", 0), first.rank());
    if (!axis) return fail(axis.error());
    Shape out_shape = first.shape;
    // Starts at 0 because the loop adds the size of every input, the first one included.
    out_shape[*axis] = 0;
    for (const Value* v : parts) {
        if (v->type != first.type) return fail("inputs differ in element type");
        if (v->rank() != first.rank()) return fail("inputs differ in rank");
        for (std::size_t i = 0; i < first.rank(); ++i)
            if (i != *axis && v->shape[i] != first.shape[i])
                return fail("shapes " + shape_text(first.shape) + " and " + shape_text(v->shape) + " do not concatenate");
        out_shape[*axis] += v->shape[*axis];
    }
    std::int64_t outer = 1, inner = 1;
    for (std::size_t i = 0; i < *axis; ++i) outer *= out_shape[i];
    for (std::size_t i = *axis + 1; i < out_shape.size(); ++i) inner *= out_shape[i];
    return dispatch(first.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(out_shape, out, first.type);
        // In the output the inputs alternate for each combination of leading indices. Joining
        // [2,3] and [2,1] on axis 1 writes 3 elements of the first and 1 of the second, then the
        // same for the second row. `out` simply runs on, so the order of these two loops sets the
        // layout.
        for (std::int64_t o = 0; o < outer; ++o) {
            for (const Value* v : parts) {
                const std::int64_t block = v->shape[*axis] * inner;
                std::copy_n(v->get<T>() + o * block, block, out);
                out += block;
            }
        }
        return {};
    });
}

Result<void> split(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto axis = normalize_axis(ctx.node.attr_int("axis", 0), x.rank());
    if (!axis) return fail(axis.error());
    const std::int64_t dim = x.shape[*axis];
    // Sizes come from the attribute, then from the second input, and if both are empty they are
    // worked out from the number of parts.
    std::vector<std::int64_t> sizes = ctx.node.attr_ints("split");
    if (sizes.empty()) {
        if (const Value* s = ctx.input(1)) {
            auto ints = read_ints(*s);
            if (!ints) return fail(ints.error());
            sizes = std::move(*ints);
        }
    }
    const auto n_out = static_cast<std::int64_t>(ctx.outputs.size());
    if (sizes.empty()) {
        const std::int64_t parts = ctx.node.has("num_outputs") ? ctx.node.attr_int("num_outputs", n_out) : n_out;
        if (parts <= 0) return fail("no outputs to split into");
        // Rounds up, so the later parts are smaller if the division leaves a remainder. A
        // dimension of 7 in 3 parts gives 3, 3 and 1. With 2 in 4 parts it gives 1, 1, 0 and 0,
        // where the lower bound of 0 stops the last from being -1.
        const std::int64_t each = (dim + parts - 1) / parts;
        for (std::int64_t i = 0; i < parts; ++i) sizes.push_back(std::max<std::int64_t>(0, std::min(each, dim - i * each)));
    }
    // Also covers num_outputs: if it differs from the number of outputs the node has, the split
    // fails here, before `ctx.outputs[k]` is used.
    if (static_cast<std::int64_t>(sizes.size()) != n_out) return fail("split sizes do not match the outputs");
    std::int64_t total = 0;
    for (auto s : sizes) {
        if (s < 0) return fail("negative split size");
        total += s;
    }
    // With no negative sizes, an exact sum means that the parts cover the axis without gaps and
    // that no copy reads past its end.
    if (total != dim) return fail("split sizes do not add up to " + std::to_string(dim));
    std::int64_t outer = 1, inner = 1;
    for (std::size_t i = 0; i < *axis; ++i) outer *= x.shape[i];
    for (std::size_t i = *axis + 1; i < x.rank(); ++i) inner *= x.shape[i];
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        // Position along the split axis where the current output begins. The source offset adds it
        // to o * dim, since a row of the input holds all parts side by side.
        std::int64_t start = 0;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            Shape s = x.shape;
            s[*axis] = sizes[k];
            T* out = nullptr;
            ctx.outputs[k] = make_value<T>(s, out, x.type);
            for (std::int64_t o = 0; o < outer; ++o) {
                std::copy_n(x.get<T>() + (o * dim + start) * inner, sizes[k] * inner, out);
                out += sizes[k] * inner;
            }
            start += sizes[k];
        }
        return {};
    });
}

Result<void> slice(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    std::vector<std::int64_t> starts, ends, axes, steps;
    // The bounds come either from attributes or from inputs. The attribute form takes no steps, so
    // these become 1 below.
    if (ctx.node.has("starts")) {
        starts = ctx.node.attr_ints("starts");
        ends = ctx.node.attr_ints("ends");
        axes = ctx.node.attr_ints("axes");
    } else {
        if (auto r = require_inputs(ctx, 3); !r) return r;
        auto s = read_ints(*ctx.inputs[1]);
        auto e = read_ints(*ctx.inputs[2]);
        if (!s) return fail(s.error());
        if (!e) return fail(e.error());
        starts = std::move(*s);
        ends = std::move(*e);
        if (const Value* a = ctx.input(3)) {
            auto v = read_ints(*a);
            if (!v) return fail(v.error());
            axes = std::move(*v);
        }
        if (const Value* st = ctx.input(4)) {
            auto v = read_ints(*st);
            if (!v) return fail(v.error());
            steps = std::move(*v);
        }
    }
    if (starts.size() != ends.size()) return fail("starts and ends differ in length");
    // Without axes, the entries apply to the leading axes in order.
    if (axes.empty())
        for (std::size_t i = 0; i < starts.size(); ++i) axes.push_back(static_cast<std::int64_t>(i));
    if (steps.empty()) steps.assign(starts.size(), 1);
    if (axes.size() != starts.size() || steps.size() != starts.size()) return fail("slice arguments differ in length");
    const std::size_t rank = x.rank();
    // Axes that are not mentioned keep begin 0, step 1 and their full size.
    std::vector<std::int64_t> begin(rank, 0), step(rank, 1);
    Shape out_shape = x.shape;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        auto axis = normalize_axis(axes[k], rank);
        if (!axis) return fail(axis.error());
        const std::int64_t dim = x.shape[*axis];
        const std::int64_t st = steps[k];
        if (st == 0) return fail("slice step 0");
        std::int64_t b = starts[k], e = ends[k];
        if (b < 0) b += dim;
        // Negative ends count from the back. An end near the lowest int64 is set to -1 instead,
        // which means "before element 0" and lets a backward slice include the first element. With
        // dimension 5, an end of -1 as given becomes 4, so the two cases stay apart.
        if (e < 0 && e > std::numeric_limits<std::int64_t>::min() + dim) e += dim;
        else if (e < 0) e = -1;
        std::int64_t count;
        if (st > 0) {
            b = std::clamp<std::int64_t>(b, 0, dim);
            e = std::clamp<std::int64_t>(e, 0, dim);
            // Rounds up, because a last partial step still yields an element. From 1 to 8 in steps
            // of 3 this is (7 + 2) / 3 = 3, for elements 1, 4 and 7.
            count = e > b ? (e - b + st - 1) / st : 0;
        } else {
            // Going backwards, the start can be no later than the last element, and the end may be
            // -1 so that element 0 is reached. For dimension 5, start -1, step -2 and an end
            // before element 0: b = 4, e = -1, and (5 + 2 - 1) / 2 = 3 elements, 4, 2 and 0.
            b = std::clamp<std::int64_t>(b, 0, dim - 1);
            e = std::clamp<std::int64_t>(e, -1, dim - 1);
            count = b > e ? (b - e + (-st) - 1) / (-st) : 0;
        }
        // Everything is derived from the input's shape, so if an axis is listed twice the later
        // entry replaces the earlier one.
        begin[*axis] = b;
        step[*axis] = st;
        out_shape[*axis] = count;
    }
    const auto in_strides = strides_of(x.shape);
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(out_shape, out, x.type);
        gather_by_index<T>(ctx.pool, out_shape, out, x.get<T>(), [&](const std::vector<std::int64_t>& idx, const T* in) {
            std::int64_t off = 0;
            // A negative step is covered too, since begin is then the highest position and idx *
            // step moves down from it.
            for (std::size_t a = 0; a < rank; ++a) off += (begin[a] + idx[a] * step[a]) * in_strides[a];
            return in[off];
        });
        return {};
    });
}

Result<void> gather(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto axis = normalize_axis(ctx.node.attr_int("axis", 0), x.rank());
    if (!axis) return fail(axis.error());
    auto indices = read_ints(*ctx.inputs[1]);
    if (!indices) return fail(indices.error());
    const std::int64_t dim = x.shape[*axis];
    // Checks all indices and makes them non-negative before any output exists, so the copy loops
    // on the pool have no error to report and just read the list.
    for (auto& i : *indices) {
        if (i < -dim || i >= dim) return fail("index " + std::to_string(i) + " out of range " + std::to_string(dim));
        if (i < 0) i += dim;
    }
    // The shape of the indices takes the place of the gathered axis. Data [5,4] with indices of
    // shape [2,3] on axis 0 gives [2,3,4], and a scalar index removes the axis.
    Shape out_shape(x.shape.begin(), x.shape.begin() + static_cast<std::ptrdiff_t>(*axis));
    for (auto d : ctx.inputs[1]->shape) out_shape.push_back(d);
    for (std::size_t i = *axis + 1; i < x.rank(); ++i) out_shape.push_back(x.shape[i]);
    std::int64_t outer = 1, inner = 1;
    for (std::size_t i = 0; i < *axis; ++i) outer *= x.shape[i];
    for (std::size_t i = *axis + 1; i < x.rank(); ++i) inner *= x.shape[i];
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(out_shape, out, x.type);
        const T* in = x.get<T>();
        const std::int64_t per_outer = static_cast<std::int64_t>(indices->size()) * inner;
        // `per_outer` is 0 when there are no indices or a trailing dimension is 0, so it is raised
        // to 1 for the division. A tile then still holds at least one outer row.
        const std::int64_t outer_per_tile = std::max<std::int64_t>(1, elementwise_tile / std::max<std::int64_t>(per_outer, 1));
        for_each_tile(per_outer > 0 ? ctx.pool : nullptr, tile_count(outer, outer_per_tile), [&](std::size_t t) {
            const std::int64_t o0 = static_cast<std::int64_t>(t) * outer_per_tile;
            const std::int64_t o1 = std::min(outer, o0 + outer_per_tile);
            // The destination is computed from the tile's first outer row, so tiles do not depend
            // on each other's progress.
            T* dst = out + o0 * per_outer;
            if (indices->size() == 1 && inner == 1) {
                // One element of each outer row (a component of interleaved pairs): a strided copy.
                const T* src = in + (*indices)[0];
                for (std::int64_t o = o0; o < o1; ++o) dst[o - o0] = src[o * dim];
                return;
            }
            for (std::int64_t o = o0; o < o1; ++o)
                for (auto i : *indices) {
                    // Source layout is [outer][dim][inner], so the index along the axis is scaled
                    // by `inner` together with the outer rows before it.
                    const T* src = in + (o * dim + i) * inner;
                    if (inner == 1) *dst = *src;
                    else std::copy_n(src, inner, dst);
                    dst += inner;
                }
        });
        return {};
    });
}

Result<void> expand(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto target = read_ints(*ctx.inputs[1]);
    if (!target) return fail(target.error());
    // Both shapes take part, so a 1 in the target keeps the input's size. Input [3,1] with target
    // [2,1,6] gives [2,3,6].
    auto out_shape = broadcast_shapes(x.shape, Shape(target->begin(), target->end()));
    if (!out_shape) return fail(out_shape.error());
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(*out_shape, out, x.type);
        const T* in = x.get<T>();
        for_each_broadcast<1>(*out_shape, {&x.shape}, [&](std::int64_t len, const auto& off, const auto& st) {
            // The callback gets one run of output at a time. A stride of 1 means that the input
            // advances along with it, otherwise the run repeats a single input element. `out` is
            // carried from run to run, so they have to arrive in output order.
            if (st[0] == 1) std::copy_n(in + off[0], len, out);
            else std::fill_n(out, len, in[off[0]]);
            out += len;
        });
        return {};
    });
}

Result<void> tile(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& x = *ctx.inputs[0];
    auto repeats = read_ints(*ctx.inputs[1]);
    if (!repeats) return fail(repeats.error());
    if (repeats->size() != x.rank()) return fail("repeats do not match rank " + std::to_string(x.rank()));
    Shape out_shape = x.shape;
    for (std::size_t i = 0; i < x.rank(); ++i) {
        if ((*repeats)[i] < 0) return fail("negative repeat");
        out_shape[i] = saturating_mul(out_shape[i], (*repeats)[i]);   // too large fails at allocation
    }
    const auto in_strides = strides_of(x.shape);
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(out_shape, out, x.type);
        gather_by_index<T>(ctx.pool, out_shape, out, x.get<T>(), [&](const std::vector<std::int64_t>& idx, const T* in) {
            std::int64_t off = 0;
            // Wraps the output index back into the input: on an axis of size 3, output position 7
            // reads 7 % 3 = 1.
            for (std::size_t a = 0; a < idx.size(); ++a) off += (idx[a] % x.shape[a]) * in_strides[a];
            return in[off];
        });
        return {};
    });
}

Result<void> pad(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    const std::size_t rank = x.rank();
    const std::string mode = ctx.node.attr_string("mode", "constant");
    if (mode != "constant" && mode != "reflect" && mode != "edge") return fail("unsupported mode " + mode);
    std::vector<std::int64_t> pads = ctx.node.attr_ints("pads");
    // The attribute, or 0 without one, remains in force if the third input is absent or empty.
    double fill = ctx.node.attr_float("value", 0.0f);
    if (!ctx.node.has("pads")) {
        if (auto r = require_inputs(ctx, 2); !r) return r;
        auto p = read_ints(*ctx.inputs[1]);
        if (!p) return fail(p.error());
        pads = std::move(*p);
        if (const Value* v = ctx.input(2); v && v->count() > 0) fill = scalar_as_double(*v);
    }
    // `pads` lists all the begins and then all the ends, so [1,2,3,4] on two axes means begins 1
    // and 2, ends 3 and 4. Given an axes input, it covers those axes alone and the rest keep 0.
    std::vector<std::int64_t> begin(rank, 0), end(rank, 0);
    if (const Value* a = ctx.input(3)) {
        auto axes = read_ints(*a);
        if (!axes) return fail(axes.error());
        if (pads.size() != 2 * axes->size()) return fail("pads do not match the axes");
        for (std::size_t k = 0; k < axes->size(); ++k) {
            auto n = normalize_axis((*axes)[k], rank);
            if (!n) return fail(n.error());
            begin[*n] = pads[k];
            end[*n] = pads[k + axes->size()];
        }
    } else {
        if (pads.size() != 2 * rank) return fail("pads do not match rank " + std::to_string(rank));
        for (std::size_t i = 0; i < rank; ++i) {
            begin[i] = pads[i];
            end[i] = pads[i + rank];
        }
    }
    Shape out_shape = x.shape;
    for (std::size_t i = 0; i < rank; ++i) {
        // Pads may be negative, which crops, and they come from the model, so the sums are checked
        // for overflow. The second addition builds on the result of the first.
        if (__builtin_add_overflow(x.shape[i], begin[i], &out_shape[i]) ||
            __builtin_add_overflow(out_shape[i], end[i], &out_shape[i]))
            return fail("pads too large for " + shape_text(x.shape));
        if (out_shape[i] < 0) return fail("pads crop more than " + shape_text(x.shape));
        // The reflect and edge modes repeat existing elements, and an empty axis has none to
        // repeat.
        if (mode != "constant" && x.shape[i] == 0 && out_shape[i] > 0) return fail("cannot pad an empty axis in mode " + mode);
    }
    const auto in_strides = strides_of(x.shape);
    // Compares the strings once here, as `source` runs for individual elements.
    const int mode_id = mode == "constant" ? 0 : mode == "reflect" ? 1 : 2;
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(out_shape, out, x.type);
        const T value = static_cast<T>(fill);
        // The input index along axis `a` that output index `o` reads, or -1 for the fill value.
        auto source = [&](std::size_t a, std::int64_t o) -> std::int64_t {
            // Position relative to the input's first element: negative in the leading padding, `d`
            // or more in the trailing padding.
            std::int64_t i = o - begin[a];
            const std::int64_t d = x.shape[a];
            if (i >= 0 && i < d) return i;
            if (mode_id == 0) return -1;
            if (mode_id == 2) return i < 0 ? 0 : d - 1;
            // A single element reflects onto itself, and the period below would be 0.
            if (d == 1) return 0;
            // Reflection does not repeat the edge elements, so the pattern returns after 2d - 2
            // positions. For d = 4 the period is 6: position -2 becomes 4, which is past the end
            // and folds to 6 - 4 = 2, and position -1 becomes 5 and folds to 1.
            const std::int64_t period = 2 * d - 2;
            i = zandrel_vocrest_math::numeric::euclid_rem(i, period);
            return i >= d ? period - i : i;
        };
        // The row-wise path needs padding on the last axis alone and no cropping there, since it
        // copies input rows whole. The test for a non-empty last axis also protects the division
        // that counts the rows.
        bool last_axis_only = rank > 0 && x.shape[rank - 1] > 0 && begin[rank - 1] >= 0 && end[rank - 1] >= 0;
        for (std::size_t a = 0; a + 1 < rank; ++a) last_axis_only = last_axis_only && begin[a] == 0 && end[a] == 0;
        if (last_axis_only) {
            // Each row: its padding read element by element, the row itself copied whole.
            const std::int64_t d = x.shape[rank - 1], width = out_shape[rank - 1];
            const std::int64_t rows = x.count() / d;
            const T* in = x.get<T>();
            // Small outputs are handled without the pool.
            for_each_tile(rows * width >= elementwise_tile ? ctx.pool : nullptr, rows, [&](std::size_t r) {
                const T* src = in + static_cast<std::int64_t>(r) * d;
                T* dst = out + static_cast<std::int64_t>(r) * width;
                for (std::int64_t o = 0; o < width; ++o) {
                    if (o == begin[rank - 1]) {
                        std::copy_n(src, d, dst + o);
                        // Together with the loop's own increment this lands on the first trailing
                        // pad. With begin 2, d = 4 and width 7, positions 0 and 1 are padding, the
                        // copy at 2 fills up to 5, and the loop goes on at 6.
                        o += d - 1;
                        continue;
                    }
                    const std::int64_t i = source(rank - 1, o);
                    dst[o] = i < 0 ? value : src[i];
                }
            });
            return {};
        }
        gather_by_index<T>(ctx.pool, out_shape, out, x.get<T>(), [&](const std::vector<std::int64_t>& idx, const T* in) {
            std::int64_t off = 0;
            for (std::size_t a = 0; a < rank; ++a) {
                const std::int64_t i = source(a, idx[a]);
                // One axis outside the input is enough to make the element padding. This happens
                // in constant mode, as the other modes map each position to an existing element.
                if (i < 0) return value;
                off += i * in_strides[a];
            }
            return in[off];
        });
        return {};
    });
}

Result<void> constant(OpContext& ctx) {
    const Node& n = ctx.node;
    // The first attribute found in this order decides the output. A `value` attribute that holds
    // no tensor is passed over and the others are tried.
    if (const Attribute* a = n.find("value"); a && a->tensor) {
        ctx.outputs[0] = *a->tensor;
    } else if (const Attribute* f = n.find("value_float")) {
        float* out = nullptr;
        ctx.outputs[0] = make_value<float>(Shape{}, out);
        *out = f->f;
    } else if (const Attribute* fs = n.find("value_floats")) {
        float* out = nullptr;
        ctx.outputs[0] = make_value<float>(Shape{static_cast<std::int64_t>(fs->floats.size())}, out);
        std::copy(fs->floats.begin(), fs->floats.end(), out);
    } else if (const Attribute* i = n.find("value_int")) {
        ctx.outputs[0] = int_vector({i->i}, Shape{});
    } else if (const Attribute* is = n.find("value_ints")) {
        ctx.outputs[0] = int_vector(is->ints, Shape{static_cast<std::int64_t>(is->ints.size())});
    } else {
        return fail("no supported value attribute");
    }
    return {};
}

Result<void> constant_of_shape(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    auto dims = read_ints(*ctx.inputs[0]);
    if (!dims) return fail(dims.error());
    for (auto d : *dims)
        if (d < 0) return fail("negative dimension");
    // An empty list of dimensions gives an empty shape, which is a scalar with one element.
    Shape s(dims->begin(), dims->end());
    const Attribute* a = ctx.node.find("value");
    // Without a fill tensor the result is float zeros. Otherwise both the value and the element
    // type come from that tensor.
    if (!a || !a->tensor) {
        float* out = nullptr;
        ctx.outputs[0] = make_value<float>(s, out);
        std::fill_n(out, element_count(s), 0.0f);
        return {};
    }
    const Value& fillv = *a->tensor;
    if (fillv.count() != 1) return fail("value must hold one element");
    return dispatch(fillv.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(s, out, fillv.type);
        std::fill_n(out, element_count(s), fillv.get<T>()[0]);
        return {};
    });
}

Result<void> range(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 3); !r) return r;
    const Value& start = *ctx.inputs[0];
    if (start.type != ctx.inputs[1]->type || start.type != ctx.inputs[2]->type) return fail("inputs differ in element type");
    if (start.count() != 1 || ctx.inputs[1]->count() != 1 || ctx.inputs[2]->count() != 1)
        return fail("range inputs must each hold one value");
    return dispatch(start.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        const T s = start.get<T>()[0];
        const T limit = ctx.inputs[1]->get<T>()[0];
        const T delta = ctx.inputs[2]->get<T>()[0];
        // A zero delta would never reach the limit, and the length below is computed by dividing
        // by it.
        if (delta == T(0)) return fail("range delta 0");
        std::int64_t n;
        // The length is (limit - start) / delta rounded up, so the limit itself is left out. From
        // 0 to 1 in steps of 0.3 this is 3.33, so 4 values: 0, 0.3, 0.6 and 0.9.
        if constexpr (std::is_floating_point_v<T>)
            n = zandrel_vocrest_math::numeric::ceil_to<std::int64_t>((static_cast<double>(limit) - s) / delta);
        else {   // in 128 bits: the span between two int64 ends can overflow 64
            // Integer division drops the fraction, so delta less one unit in its own direction is
            // added first to round up. From 10 to 3 by -3: (3 - 10 - 3 + 1) / -3 = -9 / -3 = 3
            // values, 10, 7 and 4.
            const __int128 q = (static_cast<__int128>(limit) - s + delta + (delta > 0 ? -1 : 1)) / delta;
            // Caps the quotient so that it fits 64 bits. The cap lies above the length limit
            // tested below, so a capped range is still refused.
            n = q > (__int128{1} << 40) ? (std::int64_t{1} << 40) : static_cast<std::int64_t>(q);
        }
        // A delta pointing away from the limit gives a negative length, which means an empty
        // result and not an error.
        n = std::max<std::int64_t>(n, 0);
        if (n > (std::int64_t{1} << 32)) return fail("range too long " + std::to_string(n));
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(Shape{n}, out, start.type);
        if constexpr (std::is_floating_point_v<T>) {
            // Computes each value from its position instead of adding delta repeatedly, so
            // rounding errors do not build up along the range.
            for (std::int64_t i = 0; i < n; ++i) out[i] = static_cast<T>(s + static_cast<T>(i) * delta);
        } else {
            // Each value lies between start and limit, but i * delta alone may not fit T: the
            // products are taken in 128 bits.
            for (std::int64_t i = 0; i < n; ++i)
                out[i] = static_cast<T>(static_cast<__int128>(s) + static_cast<__int128>(i) * delta);
        }
        return {};
    });
}

Result<void> scatter_nd(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 3); !r) return r;
    if (ctx.node.attr_string("reduction", "none") != "none") return fail("unsupported reduction " + ctx.node.attr_string("reduction", ""));
    const Value& data = *ctx.inputs[0];
    const Value& upd = *ctx.inputs[2];
    auto indices = read_ints(*ctx.inputs[1]);
    if (!indices) return fail(indices.error());
    const Shape& ishape = ctx.inputs[1]->shape;
    if (ishape.empty()) return fail("indices need a rank");
    // The last dimension of the indices says how many leading data axes one index tuple addresses.
    // The remaining data axes form the slice that an update replaces.
    const auto k = static_cast<std::size_t>(ishape.back());
    if (k > data.rank()) return fail("index depth exceeds the data rank");
    if (upd.type != data.type) return fail("updates differ in element type");
    std::int64_t slice = 1;
    for (std::size_t i = k; i < data.rank(); ++i) slice *= data.shape[i];
    // The index elements come in tuples of k, and k = 0 is kept away from the division. For data
    // [4,5] and indices [3,1], k is 1 and a slice has 5 elements, so 3 updates need 15 values.
    const std::int64_t n_updates = k == 0 ? element_count(ishape) : element_count(ishape) / static_cast<std::int64_t>(k);
    // Compares element counts and not shapes, which is what keeps the copies below within the
    // updates.
    if (upd.count() != n_updates * slice) return fail("updates do not match the indices");
    const auto strides = strides_of(data.shape);
    return dispatch(data.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(data.shape, out, data.type);
        // Starts from a full copy of the data, so elements that no index addresses keep their
        // value.
        std::copy_n(data.get<T>(), data.count(), out);
        // Updates are applied one after the other in index order, so when two tuples name the same
        // slice the later one stays.
        for (std::int64_t u = 0; u < n_updates; ++u) {
            std::int64_t off = 0;
            for (std::size_t j = 0; j < k; ++j) {
                std::int64_t i = (*indices)[static_cast<std::size_t>(u) * k + j];
                const std::int64_t d = data.shape[j];
                if (i < -d || i >= d) return fail("index " + std::to_string(i) + " out of range " + std::to_string(d));
                if (i < 0) i += d;
                // The strides of the first k axes lead to the start of a slice, whose elements are
                // contiguous because it spans all the axes after them.
                off += i * strides[j];
            }
            std::copy_n(upd.get<T>() + u * slice, slice, out + off);
        }
        return {};
    });
}

}  // namespace zandrel_vocrest_nn::onnx::ops
