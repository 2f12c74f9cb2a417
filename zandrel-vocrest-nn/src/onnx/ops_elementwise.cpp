// Elementwise operators: unary maths, broadcasting arithmetic and comparisons, Where, Clip, Cast.
// Large unary operators and binary ones over equal shapes or with a scalar run in element
// ranges on the run's pool.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zandrel_vocrest_math/numeric.h"
#include "onnx/ops.h"
#include "onnx/ops_common.h"
#include "onnx/tiles.h"

namespace zandrel_vocrest_nn::onnx::ops {

namespace {

// Computes tensors one element at a time from one, two or three input values. Each operator is a
// thin entry point that hands a lambda or an operation tag to a shared helper, which checks the
// inputs, allocates the output and picks the C++ element type. Two-operand work goes through
// arithmetic or comparison into broadcast_binary, while the variadic operators fold their inputs
// through arithmetic pair by pair. Failures come back as a Result with a message, and inputs are
// dereferenced only after require_inputs has passed. The lambdas may run on several pool threads
// at once, so they must not change shared state.
std::string type_text(ElementType t) { return element_type_name(static_cast<std::int32_t>(t)); }

// ---- unary ----------------------------------------------------------------------

template <typename F>
Result<void> unary_float(OpContext& ctx, F f) {
    // Must come first: the next line dereferences the input pointer without a test of its own.
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    const auto n = x.count();
    if (x.type == ElementType::f32) {
        float* out = nullptr;
        ctx.outputs[0] = make_value<float>(x.shape, out);
        const float* in = x.get<float>();
        // Every iteration reads and writes only its own index, so ranges can run in any order or
        // at the same time. An f that looked at neighbouring elements or kept state would break
        // this.
        for_each_range(ctx.pool, n, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) out[i] = f(in[i]);
        });
        return {};
    }
    // The same generic f is instantiated again for double, so f64 tensors are computed in double
    // and never pass through float. Lambdas given to this helper must therefore build their
    // constants in the type of their argument.
    if (x.type == ElementType::f64) {
        double* out = nullptr;
        ctx.outputs[0] = make_value<double>(x.shape, out);
        const double* in = x.get<double>();
        for_each_range(ctx.pool, n, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) out[i] = f(in[i]);
        });
        return {};
    }
    return fail("unsupported element type " + type_text(x.type));
}

// Unary operators that also apply to signed integers.
template <typename F>
Result<void> unary_signed(OpContext& ctx, F f) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    // Floating types are handed on before the integer test, so f must compile for float and double
    // as well as for the integer types.
    if (x.type == ElementType::f32 || x.type == ElementType::f64) return unary_float(ctx, f);
    if (x.type != ElementType::i64 && x.type != ElementType::i32) return fail("unsupported element type " + type_text(x.type));
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        // x.type is passed along with T so that the output carries the same element type tag as
        // the input.
        ctx.outputs[0] = make_value<T>(x.shape, out, x.type);
        const T* in = x.get<T>();
        for_each_range(ctx.pool, x.count(), [&](std::int64_t begin, std::int64_t end) {
            // The cast brings the result back to T where integer promotion in f would have widened
            // it, as negating a type narrower than int does.
            for (std::int64_t i = begin; i < end; ++i) out[i] = static_cast<T>(f(in[i]));
        });
        return {};
    });
}

}  // namespace

Result<void> abs(OpContext& c) { return unary_signed(c, [](auto v) { return v < 0 ? -v : v; }); }
Result<void> neg(OpContext& c) { return unary_signed(c, [](auto v) { return -v; }); }
Result<void> exp(OpContext& c) { return unary_float(c, [](auto v) { return std::exp(v); }); }
Result<void> log(OpContext& c) { return unary_float(c, [](auto v) { return std::log(v); }); }
Result<void> sqrt(OpContext& c) { return unary_float(c, [](auto v) { return std::sqrt(v); }); }
Result<void> sin(OpContext& c) { return unary_float(c, [](auto v) { return std::sin(v); }); }
Result<void> cos(OpContext& c) { return unary_float(c, [](auto v) { return std::cos(v); }); }
Result<void> tanh(OpContext& c) { return unary_float(c, [](auto v) { return std::tanh(v); }); }
Result<void> erf(OpContext& c) { return unary_float(c, [](auto v) { return std::erf(v); }); }
Result<void> floor(OpContext& c) { return unary_float(c, [](auto v) { return std::floor(v); }); }
Result<void> ceil(OpContext& c) { return unary_float(c, [](auto v) { return std::ceil(v); }); }
// The 1 is built in the type of v, so f32 input is divided in float. A zero element gives an
// infinity under IEEE arithmetic, not an error.
Result<void> reciprocal(OpContext& c) { return unary_float(c, [](auto v) { return decltype(v)(1) / v; }); }
Result<void> relu(OpContext& c) {
    return unary_signed(c, [](auto v) { return v > decltype(v)(0) ? v : decltype(v)(0); });
}
Result<void> sigmoid(OpContext& c) {
    // Extreme inputs settle at the limits. For v = -1000 the exponential overflows to infinity and
    // the quotient is 0; for v = 1000 it underflows to 0 and the quotient is 1.
    return unary_float(c, [](auto v) { return decltype(v)(1) / (decltype(v)(1) + std::exp(-v)); });
}
Result<void> softplus(OpContext& c) {
    return unary_float(c, [](auto v) { return std::log1p(std::exp(v)); });
}
Result<void> leaky_relu(OpContext& c) {
    // Read once, before the element loop, and captured by value so that pool threads share no
    // attribute lookup. With the default slope, -2 becomes about -0.02 and 3 stays 3.
    const float alpha = c.node.attr_float("alpha", 0.01f);
    return unary_float(c, [alpha](auto v) { return v >= 0 ? v : v * static_cast<decltype(v)>(alpha); });
}
Result<void> gelu(OpContext& c) {
    // The attribute chooses the formula before any element is touched: "tanh" takes the
    // approximation, "none" the erf form, and any other text fails without an output being made.
    const std::string approximate = c.node.attr_string("approximate", "none");
    if (approximate == "tanh") {
        return unary_float(c, [](auto v) {
            using T = decltype(v);
            const T k = static_cast<T>(0.7978845608028654);
            return T(0.5) * v * (T(1) + std::tanh(k * (v + T(0.044715) * v * v * v)));
        });
    }
    if (approximate != "none") return fail("unsupported approximate " + approximate);
    return unary_float(c, [](auto v) {
        using T = decltype(v);
        // For large positive v the erf term reaches 1 and the result is v itself; for large
        // negative v the bracket reaches 0 and so does the result.
        return T(0.5) * v * (T(1) + std::erf(v * static_cast<T>(0.7071067811865476)));
    });
}

// Needs no dispatch on the element type, because the whole Value is assigned and its elements are
// never read.
Result<void> identity(OpContext& c) {
    if (auto r = require_inputs(c, 1); !r) return r;
    c.outputs[0] = *c.inputs[0];
    // The mask is written only when the node has a second output. It takes the input's shape, with
    // one byte per element.
    if (c.outputs.size() > 1) {
        // Dropout's mask output: everything kept.
        std::uint8_t* mask = nullptr;
        c.outputs[1] = make_value<std::uint8_t>(c.inputs[0]->shape, mask, ElementType::boolean);
        std::fill_n(mask, c.inputs[0]->count(), std::uint8_t{1});
    }
    return {};
}

Result<void> logical_not(OpContext& c) {
    if (auto r = require_inputs(c, 1); !r) return r;
    const Value& x = *c.inputs[0];
    if (x.type != ElementType::boolean) return fail("expects bool, not " + type_text(x.type));
    std::uint8_t* out = nullptr;
    c.outputs[0] = make_value<std::uint8_t>(x.shape, out, ElementType::boolean);
    // Any nonzero byte counts as true, and the output holds exactly 0 or 1. This loop stays on the
    // calling thread.
    for (std::int64_t i = 0; i < x.count(); ++i) out[i] = x.get<std::uint8_t>()[i] ? 0 : 1;
    return {};
}

// ---- binary -------------------------------------------------------------------------

namespace {

enum class BinaryOp { add, sub, mul, div, pow, max, min, mod };
// The logical operators sit with the comparisons because they share the same path: two operands of
// one type, broadcast to a bool output.
enum class CompareOp { equal, greater, less, less_equal, greater_equal, logical_and, logical_or, logical_xor };

// Integer Add, Sub and Mul wrap around as two's complement (signed overflow must not be
// undefined: the operands come from model files).
template <typename T>
T wrap_add(T a, T b) {
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        using U = std::make_unsigned_t<T>;
        // Unsigned arithmetic is modular, so the sum is formed there and cast back. For 32-bit
        // values 2147483647 + 1 gives -2147483648.
        return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
    } else {
        // Floating types and unsigned integers come here; unsigned sums already wrap once cast
        // back to T.
        return static_cast<T>(a + b);
    }
}

template <typename T>
T wrap_sub(T a, T b) {
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
    } else {
        return static_cast<T>(a - b);
    }
}

template <typename T>
T wrap_mul(T a, T b) {
    // Multiplication needs more care than addition: two 16-bit unsigned operands would be promoted
    // to signed int, and 65535 * 65535 does not fit in 32 bits.
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        using U = std::make_unsigned_t<T>;
        using Wide = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;   // no promotion to int
        // The casts run from signed to U, then to Wide for the product, then back down. For 8
        // bits, -128 * -1 becomes 128 * 255 = 32640, whose low byte is 128, which reads as -128
        // again.
        return static_cast<T>(static_cast<U>(static_cast<Wide>(static_cast<U>(a)) * static_cast<Wide>(static_cast<U>(b))));
    } else {
        return static_cast<T>(a * b);
    }
}

template <typename T>
T apply(BinaryOp op, T a, T b) {
    switch (op) {
    case BinaryOp::add: return wrap_add(a, b);
    case BinaryOp::sub: return wrap_sub(a, b);
    case BinaryOp::mul: return wrap_mul(a, b);
    case BinaryOp::div:
        if constexpr (std::is_integral_v<T>) {
            // An integer division by zero would trap on common hardware, so the element becomes 0
            // and the run goes on. Floating operands skip this and follow IEEE rules.
            if (b == 0) return T(0);
            if constexpr (std::is_signed_v<T>)
                if (b == T(-1)) return wrap_sub(T(0), a);   // the lowest value over -1 traps
            return static_cast<T>(a / b);
        } else {
            return a / b;
        }
    case BinaryOp::pow:
        return static_cast<T>(std::pow(static_cast<double>(a), static_cast<double>(b)));
    case BinaryOp::max: return a < b ? b : a;
    case BinaryOp::min: return b < a ? b : a;
    case BinaryOp::mod:
        if constexpr (std::is_integral_v<T>) {
            // As in the division, a zero divisor gives 0 rather than a trap.
            if (b == 0) return T(0);
            // The remainder by -1 is 0 for every a, and answering directly avoids the lowest value
            // % -1, which overflows just as the division does.
            if constexpr (std::is_signed_v<T>)
                if (b == T(-1)) return T(0);
            T r = static_cast<T>(a % b);
            // C++ gives the remainder the sign of the dividend; this moves it to the sign of the
            // divisor. For -7 and 3, % gives -1, which becomes 2; for 7 and -3 it gives 1, which
            // becomes -2. Unsigned types never take the correction.
            if (r != 0 && ((r < 0) != (b < 0))) r = static_cast<T>(r + b);
            return r;
        } else {
            // The floating remainder keeps the sign of the dividend, unlike the integer branch: -7
            // and 3 give -1.
            return std::fmod(a, b);
        }
    }
    return a;
}

// T is the operand type and Out the stored result type, which differ for comparisons. Both
// operands must already hold T, since nothing here checks their type tags. The three simple
// layouts get flat loops that can be split into ranges; the rest walk the broadcast.
template <typename T, typename Out, typename F>
Result<void> broadcast_binary(OpContext& ctx, const Value& a, const Value& b, ElementType out_type, F f) {
    auto shape = broadcast_shapes(a.shape, b.shape);
    if (!shape) return fail(shape.error());
    Out* out = nullptr;
    // The result is built aside and moved into the context at the end, so a shape failure leaves
    // outputs[0] untouched.
    Value result = make_value<Out>(*shape, out, out_type);
    const T* pa = a.get<T>();
    const T* pb = b.get<T>();
    const auto n = result.count();
    if (a.shape == b.shape) {
        for_each_range(ctx.pool, n, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) out[i] = f(pa[i], pb[i]);
        });
    } else if (b.count() == 1) {
        const T vb = pb[0];
        for_each_range(ctx.pool, n, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) out[i] = f(pa[i], vb);
        });
    } else if (a.count() == 1) {
        const T va = pa[0];
        for_each_range(ctx.pool, n, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) out[i] = f(va, pb[i]);
        });
    } else {
        // The cursor advances by each run's length, so this branch relies on the runs arriving one
        // after another in output order. It cannot be split over threads as it stands.
        Out* cursor = out;
        for_each_broadcast<2>(*shape, {&a.shape, &b.shape}, [&](std::int64_t len, const auto& off, const auto& step) {
            const T* x = pa + off[0];
            const T* y = pb + off[1];
            // A step of 0 repeats one element of that operand along the run, and a step of 1 walks
            // it.
            for (std::int64_t i = 0; i < len; ++i) cursor[i] = f(x[i * step[0]], y[i * step[1]]);
            cursor += len;
        });
    }
    ctx.outputs[0] = std::move(result);
    return {};
}

Result<void> arithmetic(OpContext& ctx, BinaryOp op) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& a = *ctx.inputs[0];
    const Value& b = *ctx.inputs[1];
    // Handled before the equal-type check below, which would otherwise reject a float base with an
    // integer exponent.
    if (op == BinaryOp::pow && a.type != b.type) {
        // Pow allows a different exponent type: bring it to the base's type.
        if (a.type != ElementType::f32 && a.type != ElementType::f64) return fail("unsupported base type " + type_text(a.type));
        return dispatch(a.type, [&](auto tag) -> Result<void> {
            using T = decltype(tag);
            T* e = nullptr;
            Value converted = make_value<T>(b.shape, e, a.type);
            // Each exponent goes through double into the base's type, so an int64 exponent 2 over
            // an f32 base becomes 2.0f and then takes the squaring shortcut.
            for (std::int64_t i = 0; i < b.count(); ++i) e[i] = static_cast<T>(scalar_as_double(b, i));
            return broadcast_binary<T, T>(ctx, a, converted, a.type, [](T x, T y) -> T {
                // Squaring is tested per element, since the exponent may be a whole tensor; an
                // exact 2 becomes one multiplication instead of a call to std::pow.
                if (y == T(2)) return static_cast<T>(x * x);
                return static_cast<T>(std::pow(x, y));
            });
        });
    }
    // There is no implicit promotion between operands: a model that mixes types has to cast first.
    if (a.type != b.type) return fail("element types " + type_text(a.type) + " and " + type_text(b.type) + " differ");
    if (a.type == ElementType::boolean) return fail("unsupported element type bool");
    return dispatch(a.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        // Add, Sub and Mul get a lambda each, so their operation is chosen once, outside the
        // element loop. The default case captures op and switches on it for every element.
        switch (op) {
        case BinaryOp::add: return broadcast_binary<T, T>(ctx, a, b, a.type, [](T x, T y) { return wrap_add(x, y); });
        case BinaryOp::sub: return broadcast_binary<T, T>(ctx, a, b, a.type, [](T x, T y) { return wrap_sub(x, y); });
        case BinaryOp::mul: return broadcast_binary<T, T>(ctx, a, b, a.type, [](T x, T y) { return wrap_mul(x, y); });
        case BinaryOp::pow:
            // Floating bases return here. Integer bases fall through to the default, where apply
            // computes the power in double.
            if constexpr (std::is_floating_point_v<T>)
                return broadcast_binary<T, T>(ctx, a, b, a.type, [](T x, T y) { return y == T(2) ? x * x : std::pow(x, y); });
            [[fallthrough]];
        default:
            return broadcast_binary<T, T>(ctx, a, b, a.type, [op](T x, T y) { return apply(op, x, y); });
        }
    });
}

template <typename T>
bool compare(CompareOp op, T a, T b) {
    switch (op) {
    case CompareOp::equal: return a == b;
    case CompareOp::greater: return a > b;
    case CompareOp::less: return a < b;
    case CompareOp::less_equal: return a <= b;
    case CompareOp::greater_equal: return a >= b;
    case CompareOp::logical_and: return a && b;
    case CompareOp::logical_or: return a || b;
    // Compares truth values and not the raw numbers, so 2 and 1 are both true and give false.
    case CompareOp::logical_xor: return (a != 0) != (b != 0);
    }
    return false;
}

Result<void> comparison(OpContext& ctx, CompareOp op) {
    if (auto r = require_inputs(ctx, 2); !r) return r;
    const Value& a = *ctx.inputs[0];
    const Value& b = *ctx.inputs[1];
    if (a.type != b.type) return fail("element types " + type_text(a.type) + " and " + type_text(b.type) + " differ");
    return dispatch(a.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        // Operands are read as T while the result is stored as one byte tagged boolean, the form
        // logical_not and where expect.
        return broadcast_binary<T, std::uint8_t>(ctx, a, b, ElementType::boolean,
                                                 [op](T x, T y) { return std::uint8_t(compare(op, x, y) ? 1 : 0); });
    });
}

// Max, Min, Sum and Mean take any number of inputs.
Result<void> variadic(OpContext& ctx, BinaryOp op) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    // With a single input the loop never runs and the output is this copy.
    Value acc = *ctx.inputs[0];
    // Folds from the left, and the shape can grow on the way: [3] with [2, 1] gives [2, 3], which
    // is then combined with the next input. Each later input must have the element type of the
    // first, or arithmetic fails.
    for (std::size_t i = 1; i < ctx.inputs.size(); ++i) {
        if (!ctx.inputs[i]) return fail("input " + std::to_string(i) + " is missing");
        OpContext step{ctx.node, {&acc, ctx.inputs[i]}, std::vector<Value>(1), ctx.opset};
        if (auto r = arithmetic(step, op); !r) return r;
        // The step reads acc through a pointer, so acc may be replaced only once the step has
        // finished.
        acc = std::move(step.outputs[0]);
    }
    ctx.outputs[0] = std::move(acc);
    return {};
}

}  // namespace

Result<void> add(OpContext& c) { return arithmetic(c, BinaryOp::add); }
Result<void> sub(OpContext& c) { return arithmetic(c, BinaryOp::sub); }
Result<void> mul(OpContext& c) { return arithmetic(c, BinaryOp::mul); }
Result<void> div(OpContext& c) { return arithmetic(c, BinaryOp::div); }
Result<void> pow(OpContext& c) { return arithmetic(c, BinaryOp::pow); }
Result<void> mod(OpContext& c) {
    if (c.node.attr_int("fmod", 0) != 0) {
        if (auto r = require_inputs(c, 2); !r) return r;
        // Testing the first input is enough, because arithmetic then requires the second to have
        // the same type.
        if (c.inputs[0]->type != ElementType::f32 && c.inputs[0]->type != ElementType::f64)
            return fail("fmod needs float inputs");
    }
    return arithmetic(c, BinaryOp::mod);
}
Result<void> max(OpContext& c) { return variadic(c, BinaryOp::max); }
Result<void> min(OpContext& c) { return variadic(c, BinaryOp::min); }
Result<void> sum(OpContext& c) { return variadic(c, BinaryOp::add); }
Result<void> equal(OpContext& c) { return comparison(c, CompareOp::equal); }
Result<void> greater(OpContext& c) { return comparison(c, CompareOp::greater); }
Result<void> less(OpContext& c) { return comparison(c, CompareOp::less); }
Result<void> less_or_equal(OpContext& c) { return comparison(c, CompareOp::less_equal); }
Result<void> greater_or_equal(OpContext& c) { return comparison(c, CompareOp::greater_equal); }
Result<void> logical_and(OpContext& c) { return comparison(c, CompareOp::logical_and); }
Result<void> logical_or(OpContext& c) { return comparison(c, CompareOp::logical_or); }
Result<void> logical_xor(OpContext& c) { return comparison(c, CompareOp::logical_xor); }

Result<void> where(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 3); !r) return r;
    const Value& cond = *ctx.inputs[0];
    const Value& x = *ctx.inputs[1];
    const Value& y = *ctx.inputs[2];
    if (cond.type != ElementType::boolean) return fail("condition must be bool, not " + type_text(cond.type));
    if (x.type != y.type) return fail("element types " + type_text(x.type) + " and " + type_text(y.type) + " differ");
    // The common shape is found in two steps, the condition with x and then that result with y. A
    // condition [2, 1], x [3] and a one-element y give [2, 3].
    auto s1 = broadcast_shapes(cond.shape, x.shape);
    if (!s1) return fail(s1.error());
    auto shape = broadcast_shapes(*s1, y.shape);
    if (!shape) return fail(shape.error());
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(*shape, out, x.type);
        const auto* pc = cond.get<std::uint8_t>();
        const T* px = x.get<T>();
        const T* py = y.get<T>();
        // All three operands are walked together, each with its own offset and step. out itself
        // moves forward by each run, so the runs have to come in output order; the start of the
        // buffer is not needed afterwards because the output already owns it.
        for_each_broadcast<3>(*shape, {&cond.shape, &x.shape, &y.shape}, [&](std::int64_t len, const auto& off, const auto& step) {
            for (std::int64_t i = 0; i < len; ++i)
                out[i] = pc[off[0] + i * step[0]] ? px[off[1] + i * step[1]] : py[off[2] + i * step[2]];
            out += len;
        });
        return {};
    });
}

Result<void> clip(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    return dispatch(x.type, [&](auto tag) -> Result<void> {
        using T = decltype(tag);
        T lo = std::numeric_limits<T>::lowest();
        T hi = std::numeric_limits<T>::max();
        // Bounds may come from attributes or from inputs. Attributes are read first so that an
        // input, when present, overrides them.
        if (ctx.node.has("min")) lo = static_cast<T>(ctx.node.attr_float("min", 0));
        if (ctx.node.has("max")) hi = static_cast<T>(ctx.node.attr_float("max", 0));
        // An absent bound or one with no elements keeps the earlier value, so either limit can be
        // given alone.
        if (const Value* v = ctx.input(1); v && v->count() > 0) lo = static_cast<T>(scalar_as_double(*v));
        if (const Value* v = ctx.input(2); v && v->count() > 0) hi = static_cast<T>(scalar_as_double(*v));
        T* out = nullptr;
        ctx.outputs[0] = make_value<T>(x.shape, out, x.type);
        const T* in = x.get<T>();
        for (std::int64_t i = 0; i < x.count(); ++i) {
            T v = in[i];
            // The upper bound is applied last and wins when the two cross: with lo = 5 and hi = 3
            // every ordinary value becomes 3. A NaN fails both tests and passes through.
            if (v < lo) v = lo;
            if (v > hi) v = hi;
            out[i] = v;
        }
        return {};
    });
}

Result<void> cast(OpContext& ctx) {
    if (auto r = require_inputs(ctx, 1); !r) return r;
    const Value& x = *ctx.inputs[0];
    const auto to = static_cast<std::int32_t>(ctx.node.attr_int("to", 0));
    // Only these codes may reach the conversion to ElementType below. A missing attribute reads as
    // 0, which is not listed, and so fails.
    switch (to) {
    case 1: case 2: case 3: case 6: case 7: case 9: case 11: break;
    default: return fail("unsupported target type " + element_type_name(to));
    }
    const auto target = static_cast<ElementType>(to);
    // With equal types the Value is assigned whole and no element is converted.
    if (target == x.type) {
        ctx.outputs[0] = x;
        return {};
    }
    return dispatch(x.type, [&](auto from_tag) -> Result<void> {
        using From = decltype(from_tag);
        // The nested dispatch creates the loop for each pair of source and target types, so both
        // types are fixed inside it.
        return dispatch(target, [&](auto to_tag) -> Result<void> {
            using To = decltype(to_tag);
            To* out = nullptr;
            ctx.outputs[0] = make_value<To>(x.shape, out, target);
            const From* in = x.get<From>();
            for_each_range(ctx.pool, x.count(), [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t i = begin; i < end; ++i) {
                    // Tested on the type tag and not on To, because bool tensors are stored as
                    // uint8_t. Any nonzero value becomes 1, so 0.5 gives 1 where truncation would
                    // give 0, and NaN also gives 1.
                    if (target == ElementType::boolean) {
                        out[i] = in[i] != From(0) ? 1 : 0;
                    } else if constexpr (std::is_integral_v<To> && std::is_floating_point_v<From>) {
                        // Truncation toward zero, saturating; NaN gives 0.
                        out[i] = zandrel_vocrest_math::numeric::saturating_cast<To>(in[i]);
                    } else {
                        // Integers narrowed to a smaller integer type keep their low bits: 300
                        // stored in uint8_t becomes 44.
                        out[i] = static_cast<To>(in[i]);
                    }
                }
            });
            return {};
        });
    });
}

}  // namespace zandrel_vocrest_nn::onnx::ops
