// Numeric rules of the system: how floats become integers, how they round, how
// NaN takes part in min, max, clamp and sorting. Every such conversion goes through here.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace zandrel_vocrest_math::numeric {

/// The quiet NaN of each width: "no value" in curves and frame lists.
inline constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
inline constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// ---- float to integer -------------------------------------------------------

/// Truncates toward zero and saturates: NaN gives 0, values beyond the range of `I`
/// give its smallest or largest value.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F x) {
    if (x != x) return 0;
    // 2^digits is exactly representable and is the first value past the top of I.
    constexpr long double top = static_cast<long double>(std::numeric_limits<I>::max()) + 1.0L;
    const long double v = static_cast<long double>(x);
    if (v >= top) return std::numeric_limits<I>::max();
    if constexpr (std::is_signed_v<I>) {
        constexpr long double bottom = static_cast<long double>(std::numeric_limits<I>::min());
        if (v <= bottom) return std::numeric_limits<I>::min();
    } else {
        if (v <= -1.0L) return 0;
    }
    return static_cast<I>(x);
}

/// Rounds to the nearest whole number, halves away from zero (2.5 gives 3, -2.5 gives -3).
template <std::floating_point F>
F round_half_away(F x) {
    return std::round(x);
}

/// Rounds to the nearest whole number, halves to the even neighbour (2.5 gives 2, 3.5 gives 4),
/// whatever the floating-point environment's rounding mode.
template <std::floating_point F>
F round_half_even(F x) {
    if (!std::isfinite(x)) return x;
    const F lower = std::floor(x);
    const F frac = x - lower;
    if (frac > F(0.5)) return lower + F(1);
    if (frac < F(0.5)) return lower;
    return std::fmod(lower, F(2)) == F(0) ? lower : lower + F(1);
}

/// floor(x) as `I`, saturating, NaN giving 0.
template <std::integral I, std::floating_point F>
I floor_to(F x) { return saturating_cast<I>(std::floor(x)); }

/// ceil(x) as `I`, saturating, NaN giving 0.
template <std::integral I, std::floating_point F>
I ceil_to(F x) { return saturating_cast<I>(std::ceil(x)); }

/// x rounded halves away from zero, as `I`, saturating, NaN giving 0.
template <std::integral I, std::floating_point F>
I round_to(F x) { return saturating_cast<I>(round_half_away(x)); }

/// x rounded halves to even, as `I`, saturating, NaN giving 0.
template <std::integral I, std::floating_point F>
I round_even_to(F x) { return saturating_cast<I>(round_half_even(x)); }

/// Integer to integer, saturating at the bounds of `To`.
template <std::integral To, std::integral From>
constexpr To saturating_int_cast(From x) {
    if (std::cmp_less(x, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
    if (std::cmp_greater(x, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
    return static_cast<To>(x);
}

// ---- min, max and clamp -----------------------------------------------------

/// The smaller of two values, ignoring NaN: NaN only when both are NaN.
template <std::floating_point F>
constexpr F nan_min(F a, F b) {
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
}

/// The larger of two values, ignoring NaN: NaN only when both are NaN.
template <std::floating_point F>
constexpr F nan_max(F a, F b) {
    if (a != a) return b;
    if (b != b) return a;
    return b > a ? b : a;
}

/// The smallest value of a list, ignoring NaN; `empty` when the list has no number.
template <std::floating_point F>
F min_ignoring_nan(std::span<const F> values, F empty = std::numeric_limits<F>::infinity()) {
    F best = std::numeric_limits<F>::quiet_NaN();
    for (F v : values) best = nan_min(best, v);
    return best != best ? empty : best;
}

/// The largest value of a list, ignoring NaN; `empty` when the list has no number.
template <std::floating_point F>
F max_ignoring_nan(std::span<const F> values, F empty = -std::numeric_limits<F>::infinity()) {
    F best = std::numeric_limits<F>::quiet_NaN();
    for (F v : values) best = nan_max(best, v);
    return best != best ? empty : best;
}

/// The index of the largest value of a list, the last of equal ones, ignoring NaN; 0 when the
/// list has no number.
inline std::size_t last_max_index_ignoring_nan(std::span<const double> values) {
    std::size_t best = 0;
    bool any = false;
    double value = 0.0;
    for (std::size_t j = 0; j < values.size(); ++j) {
        if (std::isnan(values[j])) continue;
        if (!any || values[j] >= value) {
            value = values[j];
            best = j;
            any = true;
        }
    }
    return best;
}

/// Holds x within [lo, hi]. Never fails: NaN x stays NaN, and when the bounds cross
/// the lower bound wins (the result is max(lo, min(x, hi))).
template <typename T>
constexpr T clamp(T x, T lo, T hi) {
    if constexpr (std::is_floating_point_v<T>) {
        if (x != x) return x;
    }
    if (x > hi) x = hi;
    if (x < lo) x = lo;
    return x;
}

/// Holds x between two bounds given in either order (they are taken in increasing order).
template <typename T>
constexpr T clamp_between(T x, T a, T b) {
    return a <= b ? clamp(x, a, b) : clamp(x, b, a);
}

// ---- remainders -------------------------------------------------------------

/// Euclidean remainder: the result lies in [0, |m|). A modulus of 0 gives 0.
template <std::integral I>
constexpr I euclid_rem(I a, I m) {
    if (m == 0) return 0;
    if constexpr (std::is_signed_v<I>) {
        if (m == -1) return 0;  // also keeps min() % -1 defined
        const I r = a % m;
        return r < 0 ? (m < 0 ? I(r - m) : I(r + m)) : r;
    } else {
        return a % m;
    }
}

/// Euclidean remainder for floats: the result lies in [0, |m|]. NaN in, NaN out.
template <std::floating_point F>
F euclid_rem(F a, F m) {
    const F r = std::fmod(a, m);
    return r < F(0) ? r + std::fabs(m) : r;
}

/// Euclidean division: a = m * euclid_div(a, m) + euclid_rem(a, m). A modulus of 0 gives 0.
template <std::integral I>
constexpr I euclid_div(I a, I m) {
    if (m == 0) return 0;
    if constexpr (std::is_signed_v<I>) {
        if (m == -1) return a == std::numeric_limits<I>::min() ? std::numeric_limits<I>::max() : I(-a);
        const I q = a / m;
        if (a % m < 0) return m > 0 ? I(q - 1) : I(q + 1);
        return q;
    } else {
        return a / m;
    }
}

// ---- total order ------------------------------------------------------------

/// The total order of floats used for every sort: negative values, -0, +0, positive values,
/// +inf, then NaN last whatever its sign bit (all NaNs compare equal).
constexpr std::strong_ordering total_cmp(double a, double b) {
    const bool a_nan = a != a, b_nan = b != b;
    if (a_nan || b_nan) return a_nan <=> b_nan;
    auto key = [](double v) {
        auto i = std::bit_cast<std::int64_t>(v);
        return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
    };
    return key(a) <=> key(b);
}
constexpr std::strong_ordering total_cmp(float a, float b) {
    const bool a_nan = a != a, b_nan = b != b;
    if (a_nan || b_nan) return a_nan <=> b_nan;
    auto key = [](float v) {
        auto i = std::bit_cast<std::int32_t>(v);
        return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
    };
    return key(a) <=> key(b);
}

/// Whether two stored values are the same under that order: a NaN is the same as any NaN (a
/// gap in a curve equals the same gap), and -0 is not +0 (they are written apart).
constexpr bool same_value(float a, float b) { return total_cmp(a, b) == 0; }
constexpr bool same_value(double a, double b) { return total_cmp(a, b) == 0; }

/// The first index at which two lists hold values that are not the same (`same_value`), or
/// the shorter one's length where it begins the other; nothing when they are equal. Compared a
/// run of bytes at a time, so that two long lists that differ in one place are quick to tell.
inline std::optional<std::size_t> first_different_value(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    constexpr std::size_t run = 1024;
    for (std::size_t at = 0; at < n; at += run) {
        const std::size_t count = std::min(run, n - at);
        if (std::memcmp(a.data() + at, b.data() + at, count * sizeof(float)) == 0) continue;
        for (std::size_t i = at; i < at + count; ++i)
            if (!same_value(a[i], b[i])) return i;
    }
    if (a.size() != b.size()) return n;
    return std::nullopt;
}

/// Whether two lists hold the same stored values, element by element (`same_value`).
inline bool same_values(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return false;
    if (a.data() == b.data() || a.empty()) return true;
    return !first_different_value(a, b);
}

/// A strict weak ordering for floats that may hold NaN (the total order above).
struct TotalLess {
    template <std::floating_point F>
    constexpr bool operator()(F a, F b) const { return total_cmp(a, b) < 0; }
};

/// Stable sort by the total order (NaN last, -0 before +0).
template <std::floating_point F>
void sort_total(std::span<F> values) {
    std::stable_sort(values.begin(), values.end(), TotalLess{});
}

/// Stable sort of records by a float key under the total order.
template <typename Range, typename Key>
void sort_total_by(Range& range, Key key) {
    std::stable_sort(std::begin(range), std::end(range),
                     [&](const auto& a, const auto& b) { return total_cmp(key(a), key(b)) < 0; });
}

}  // namespace zandrel_vocrest_math::numeric
