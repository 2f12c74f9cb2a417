// Helpers shared by the operator kernels.

#include "onnx/ops_common.h"

#include <algorithm>

namespace zandrel_vocrest_nn::onnx {

// The size test comes first so that the loop can index safely. Entries past min are not looked at,
// so optional inputs stay the kernel's own concern.
Result<void> require_inputs(const OpContext& ctx, std::size_t min) {
    if (ctx.inputs.size() < min) return fail("needs " + std::to_string(min) + " inputs, has " + std::to_string(ctx.inputs.size()));
    for (std::size_t i = 0; i < min; ++i)
        if (!ctx.inputs[i]) return fail("input " + std::to_string(i) + " is missing");
    return {};
}

Result<std::vector<std::int64_t>> read_ints(const Value& v) {
    const auto n = static_cast<std::size_t>(v.count());
    std::vector<std::int64_t> out(n);
    // Only i64 and i32 are accepted, the latter widened; any other type is an error, even when the
    // tensor is empty.
    switch (v.type) {
    case ElementType::i64: std::copy_n(v.get<std::int64_t>(), n, out.begin()); break;
    case ElementType::i32: std::copy_n(v.get<std::int32_t>(), n, out.begin()); break;
    default: return fail("expects an integer tensor, not " + element_type_name(static_cast<std::int32_t>(v.type)));
    }
    return out;
}

// The index is a flat element offset and is not checked against the count. Integers beyond 2^53
// may be rounded.
double scalar_as_double(const Value& v, std::int64_t index) {
    return dispatch(v.type, [&](auto tag) {
        using T = decltype(tag);
        return static_cast<double>(v.get<T>()[index]);
    });
}

Result<std::size_t> normalize_axis(std::int64_t axis, std::size_t rank) {
    const auto r = static_cast<std::int64_t>(rank);
    // At rank 3, -3 to 2 pass and -1 becomes 2. At rank 0 every axis is refused.
    if (axis < -r || axis >= r) return fail("axis " + std::to_string(axis) + " out of range for rank " + std::to_string(rank));
    return static_cast<std::size_t>(axis < 0 ? axis + r : axis);
}

Result<Shape> broadcast_shapes(const Shape& a, const Shape& b) {
    const std::size_t rank = std::max(a.size(), b.size());
    Shape out(rank, 1);
    // Dimensions are matched from the last one back, with missing leading ones taken as 1: [4, 1,
    // 3] and [5, 3] give [4, 5, 3]. A 0 against a 1 gives 0, while a 0 against a 3 fails.
    for (std::size_t i = 0; i < rank; ++i) {
        const std::int64_t da = i < a.size() ? a[a.size() - 1 - i] : 1;
        const std::int64_t db = i < b.size() ? b[b.size() - 1 - i] : 1;
        std::int64_t d;
        if (da == db) d = da;
        else if (da == 1) d = db;
        else if (db == 1) d = da;
        else return fail("shapes " + shape_text(a) + " and " + shape_text(b) + " do not broadcast");
        out[rank - 1 - i] = d;
    }
    return out;
}

std::vector<std::int64_t> strides_of(const Shape& shape) {
    std::vector<std::int64_t> s(shape.size(), 1);
    // [2, 3, 4] gives [12, 4, 1]. Ranks 0 and 1 skip the loop.
    for (std::size_t i = shape.size(); i-- > 1;) s[i - 1] = s[i] * shape[i];
    return s;
}

Result<std::vector<std::size_t>> reduction_axes(const OpContext& ctx, std::size_t rank, bool axes_from_input) {
    std::vector<std::int64_t> raw;
    if (axes_from_input) {
        // An absent or empty axes tensor leaves raw empty, and so takes the default below.
        if (const Value* a = ctx.input(1); a && a->count() > 0) {
            auto ints = read_ints(*a);
            if (!ints) return fail(ints.error());
            raw = std::move(*ints);
        }
    } else {
        raw = ctx.node.attr_ints("axes");
    }
    std::vector<std::size_t> axes;
    if (raw.empty()) {
        // Here an empty result means that nothing is reduced; without the attribute, no axes means
        // all of them.
        if (ctx.node.attr_int("noop_with_empty_axes", 0) != 0) return axes;
        for (std::size_t i = 0; i < rank; ++i) axes.push_back(i);
        return axes;
    }
    for (auto a : raw) {
        auto n = normalize_axis(a, rank);
        if (!n) return fail(n.error());
        axes.push_back(*n);
    }
    // Duplicates show only after normalizing: at rank 3, -1 and 2 are both 2. unique drops
    // adjacent repeats only, hence the sort.
    std::sort(axes.begin(), axes.end());
    axes.erase(std::unique(axes.begin(), axes.end()), axes.end());
    return axes;
}

}  // namespace zandrel_vocrest_nn::onnx
