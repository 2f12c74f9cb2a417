/*
 * Checks the numeric helpers mostly through tables that pair an input with its exact expected
 * result, with single checks after them for other types and special values. The edge rules are
 * what the rows pin down: casts saturate instead of overflowing, NaN has a defined result
 * everywhere, and division by zero yields a value. The NaN rule differs by helper: a cast turns it
 * into 0, the minimum and maximum skip it, `clamp` passes it through and the sort puts it last.
 * The tests share only the constants below and can run in any order.
 */
#include "zandrel_vocrest_math/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace zandrel_vocrest_math::numeric;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

TEST(Numeric, SaturatingCastTable) {
    struct Case { double in; std::int64_t i64; std::int32_t i32; std::uint32_t u32; std::uint64_t u64; };
    // Casts cut toward zero, so -2.9 becomes -2, or 0 when unsigned. The large rows sit on the
    // type limits: 9223372036854775808.0 is 2^63, one above `i64_max`, which double cannot hold
    // exactly. It must saturate for int64 yet convert exactly for uint64, and a limit check that
    // compares with `i64_max` turned into a double has to treat equality as out of range.
    const Case cases[] = {
        {0.0, 0, 0, 0, 0},
        {2.9, 2, 2, 2, 2},
        {-2.9, -2, -2, 0, 0},
        {-0.5, 0, 0, 0, 0},
        {nan, 0, 0, 0, 0},
        {inf, i64_max, INT32_MAX, UINT32_MAX, UINT64_MAX},
        {-inf, i64_min, INT32_MIN, 0, 0},
        {9.3e18, i64_max, INT32_MAX, UINT32_MAX, 9300000000000000000ull},
        {-9.3e18, i64_min, INT32_MIN, 0, 0},
        {9223372036854775808.0, i64_max, INT32_MAX, UINT32_MAX, 9223372036854775808ull},
        {-9223372036854775808.0, i64_min, INT32_MIN, 0, 0},
        {2147483647.9, 2147483647, INT32_MAX, 2147483647u, 2147483647u},
        {2147483648.0, 2147483648, INT32_MAX, 2147483648u, 2147483648u},
        {-2147483649.0, -2147483649, INT32_MIN, 0, 0},
        {4294967296.0, 4294967296, INT32_MAX, UINT32_MAX, 4294967296u},
        {1.8446744073709552e19, i64_max, INT32_MAX, UINT32_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(saturating_cast<std::int64_t>(c.in), c.i64);
        EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.i32);
        EXPECT_EQ(saturating_cast<std::uint32_t>(c.in), c.u32);
        EXPECT_EQ(saturating_cast<std::uint64_t>(c.in), c.u64);
    }
    EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), INT32_MAX);
    // Narrow types saturate too: wrapping would turn 300 into 44.
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
    EXPECT_EQ(saturating_cast<std::int8_t>(-300.0), -128);
}

TEST(Numeric, RoundingTable) {
    struct Case { double in, away, even; };
    // Exact halves separate the two modes: 2.5 gives 3 away from zero but 2 to even, while 3.5
    // gives 4 in both. The last row is 2^52 + 1, where doubles are whole numbers one apart: adding
    // 0.5 and flooring would return 4503599627370498.
    const Case cases[] = {
        {2.5, 3, 2}, {-2.5, -3, -2}, {3.5, 4, 4}, {-3.5, -4, -4}, {0.5, 1, 0}, {-0.5, -1, -0.0},
        {1.4999999999999998, 1, 1}, {2.6, 3, 3}, {-2.6, -3, -3}, {0.0, 0, 0},
        {4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(round_half_away(c.in), c.away);
        // `==` treats -0.0 and 0.0 as equal, so the -0.5 row accepts a zero of either sign.
        EXPECT_EQ(round_half_even(c.in), c.even);
    }
    EXPECT_TRUE(std::isnan(round_half_even(nan)));
    EXPECT_EQ(round_half_even(inf), inf);
    EXPECT_EQ(round_half_even(2.5f), 2.0f);
    EXPECT_EQ(round_to<std::int64_t>(-2.5), -3);
    EXPECT_EQ(round_even_to<std::int64_t>(-2.5), -2);
    // After rounding, the conversion follows the saturating rules: NaN gives 0 and 1e300 gives the
    // largest value.
    EXPECT_EQ(round_to<std::int64_t>(nan), 0);
    EXPECT_EQ(round_to<std::int64_t>(1e300), i64_max);
    EXPECT_EQ(floor_to<std::int64_t>(-0.1), -1);
    EXPECT_EQ(ceil_to<std::int64_t>(-0.9), 0);
    EXPECT_EQ(ceil_to<std::int64_t>(0.1), 1);
    EXPECT_EQ(floor_to<std::int32_t>(-inf), INT32_MIN);
}

TEST(Numeric, MinMaxClampTable) {
    struct Case { double a, b, min, max; };
    // A number wins over NaN on either side; NaN comes back only when both arguments are NaN.
    const Case cases[] = {
        {1, 2, 1, 2}, {2, 1, 1, 2}, {nan, 2, 2, 2}, {2, nan, 2, 2}, {-inf, inf, -inf, inf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nan_min(c.a, c.b), c.min);
        EXPECT_EQ(nan_max(c.a, c.b), c.max);
    }
    EXPECT_TRUE(std::isnan(nan_min(nan, nan)));
    const std::vector<double> values{nan, 3, -1, nan, 7};
    EXPECT_EQ(min_ignoring_nan<double>(values), -1);
    EXPECT_EQ(max_ignoring_nan<double>(values), 7);
    const std::vector<double> only_nan{nan, nan};
    // With no number in the list, the result is the neutral start value, -inf for the maximum and
    // +inf for the minimum, and not NaN as for a pair. An empty list behaves the same.
    EXPECT_EQ(max_ignoring_nan<double>(only_nan), -inf);
    EXPECT_EQ(min_ignoring_nan<double>({}), inf);

    struct ClampCase { double x, lo, hi, expect; };
    const ClampCase clamps[] = {
        {5, 0, 10, 5}, {-5, 0, 10, 0}, {15, 0, 10, 10},
        {5, 10, 0, 10},   // crossed bounds: the lower bound wins
        {-5, 10, 0, 10}, {inf, 0, 1, 1}, {-inf, 0, 1, 0},
    };
    for (const ClampCase& c : clamps) EXPECT_EQ(clamp(c.x, c.lo, c.hi), c.expect) << c.x;
    EXPECT_TRUE(std::isnan(clamp(nan, 0.0, 1.0)));
    // Unlike `clamp`, this takes its bounds in either order: 10 and 0 mean the range 0 to 10, so 5
    // stays and 15 becomes 10.
    EXPECT_EQ(clamp_between(5.0, 10.0, 0.0), 5.0);
    EXPECT_EQ(clamp_between(15.0, 10.0, 0.0), 10.0);
    EXPECT_EQ(clamp(7, 0, 3), 3);
}

TEST(Numeric, EuclideanRemainderTable) {
    struct Case { std::int64_t a, m, rem, div; };
    // The remainder lies in [0, |m|) whatever the signs, and a = m * div + rem: -13 = 12 * -2 + 11
    // and -7 = -12 * 1 + 5. The last two rows are exceptions to that identity: a zero divisor
    // gives 0 for both, and `i64_min` / -1, whose true quotient 2^63 does not fit, saturates.
    const Case cases[] = {
        {7, 12, 7, 0}, {-1, 12, 11, 0 - 1}, {-12, 12, 0, -1}, {-13, 12, 11, -2}, {25, 12, 1, 2},
        {7, -12, 7, 0}, {-7, -12, 5, 1}, {5, 0, 0, 0}, {i64_min, -1, 0, i64_max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(euclid_rem(c.a, c.m), c.rem);
        EXPECT_EQ(euclid_div(c.a, c.m), c.div);
    }
    EXPECT_EQ(euclid_rem(-1.5, 12.0), 10.5);
    EXPECT_EQ(euclid_rem(13.0, 12.0), 1.0);
    EXPECT_EQ(euclid_rem(-13.0, -12.0), 11.0);
    EXPECT_TRUE(std::isnan(euclid_rem(nan, 12.0)));
}

TEST(Numeric, TotalOrderSortsNanLastAndIsStable) {
    const double neg_nan = -std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v{3.0, nan, -0.0, neg_nan, -inf, 0.0, inf, -2.0};
    sort_total<double>(v);
    EXPECT_EQ(v[0], -inf);
    EXPECT_EQ(v[1], -2.0);
    // The sign bit has to be tested, since -0.0 == 0.0 would hide a swap of the two zeros.
    EXPECT_TRUE(std::signbit(v[2]) && v[2] == 0.0);
    EXPECT_TRUE(!std::signbit(v[3]) && v[3] == 0.0);
    EXPECT_EQ(v[4], 3.0);
    EXPECT_EQ(v[5], inf);
    EXPECT_TRUE(std::isnan(v[6]) && std::isnan(v[7]));
    // The two NaNs compare equal, so the stable sort keeps their input order.
    EXPECT_FALSE(std::signbit(v[6]));
    EXPECT_TRUE(std::signbit(v[7]));

    struct Item { float key; int order; };
    // Items 0 and 2 share the key 1.0 and must keep their order, while the NaN key moves from
    // second place to last: the result is 3, 0, 2, 1.
    std::vector<Item> items{{1.0f, 0}, {std::nanf(""), 1}, {1.0f, 2}, {-1.0f, 3}};
    sort_total_by(items, [](const Item& i) { return i.key; });
    EXPECT_EQ(items[0].order, 3);
    EXPECT_EQ(items[1].order, 0);
    EXPECT_EQ(items[2].order, 2);
    EXPECT_EQ(items[3].order, 1);
}

TEST(Numeric, FirstDifferentValueTable) {
    // Long lists are compared a run of bytes at a time: a difference in a later run, and one
    // that differs in bits but not in value (another NaN), are told apart as single values are.
    std::vector<float> base(3000);
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<float>(i % 97) * 0.5f;
    base[2100] = std::nanf("");
    struct Case {
        const char* what;
        std::size_t at;   // the element changed (past the end: none)
        float value;
        std::size_t size;
        std::optional<std::size_t> expected;
    };
    // Setting the lowest bit keeps the value a NaN but changes its bytes: the usual 0x7fc00000
    // becomes 0x7fc00001.
    const float other_nan = std::bit_cast<float>(std::bit_cast<std::uint32_t>(std::nanf("")) | 1u);
    // Sameness here is not `==`: any two NaNs match, while -0 and +0 differ. When one list is a
    // prefix of the other, the answer is the shorter length, 2048 in the last row.
    const Case cases[] = {
        {"equal", 5000, 0.0f, 3000, std::nullopt},
        {"the first", 0, 7.0f, 3000, 0},
        {"in a later run", 1500, -1.0f, 3000, 1500},
        {"the last", 2999, -1.0f, 3000, 2999},
        {"another NaN is the same", 2100, other_nan, 3000, std::nullopt},
        {"a number for a NaN", 2100, 1.0f, 3000, 2100},
        {"-0 for +0", 0, -0.0f, 3000, 0},
        {"shorter, otherwise equal", 5000, 0.0f, 2048, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> other(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(c.size));
        if (c.at < other.size()) other[c.at] = c.value;
        EXPECT_EQ(first_different_value(base, other), c.expected);
        // Swapping the arguments must not change the answer, also when the lengths differ.
        EXPECT_EQ(first_different_value(other, base), c.expected);
    }
}

}  // namespace
