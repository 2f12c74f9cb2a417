/*
 * Checks a log1p over whole arrays and a sum of logarithms against the standard library's
 * functions. The array version is held to three things: accuracy over the non-negative floats,
 * standard results for special inputs, and identical bits whatever the length or position of an
 * element. The sum is tested over magnitudes whose plain product would leave the range of double,
 * then with zero, negative, subnormal and infinite values.
 */
#include "zandrel_vocrest_math/logs.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace zandrel_vocrest_math::logs {
namespace {

// Distance in representable floats between two finite floats of the same sign.
std::int64_t ulps_apart(float a, float b) {
    // For floats of one sign, the bit patterns read as integers are ordered by magnitude, so
    // neighbours differ by 1. Widening to 64 bits first keeps the subtraction from overflowing.
    return std::abs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) -
                    static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b)));
}

TEST(Log1pMany, StaysWithinOneUlpOfTheExactValueOverTheWholeFloatRange) {
    // Every 1021st positive float from 0 to the largest, subnormals included; the reference is
    // the double log1p rounded once.
    std::vector<float> x;
    // 0x7f800000 is the pattern of infinity, so the loop covers finite values only. The stride
    // need not land on the largest one, which is therefore added afterwards.
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 1021) x.push_back(std::bit_cast<float>(bits));
    x.push_back(FLT_MAX);
    std::vector<float> y(x.size());
    log1p_many(x, y);
    for (std::size_t k = 0; k < x.size(); ++k) {
        const float exact = static_cast<float>(std::log1p(static_cast<double>(x[k])));
        ASSERT_LE(ulps_apart(y[k], exact), 1) << "x = " << x[k];
    }
}

TEST(Log1pMany, SpecialInputsGiveWhatTheStandardFunctionGives) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Placed among ordinary values so that each lands in a block of otherwise fast inputs.
    const std::vector<float> specials = {-0.0f, 0.0f, -0.5f, -1.0f, -2.0f, inf, -inf, nan, 1e-45f, -1e-30f};
    for (float special : specials) {
        std::vector<float> x = {3.0f, 0.25f, special, 7.5f, 1.0f, 2.0f, 4.0f};
        std::vector<float> y(x.size());
        log1p_many(x, y);
        const float expected = std::log1p(special);
        // NaN compares unequal to itself, so it needs its own check; inputs below -1 lead here.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(y[2])) << special;
        } else {
            EXPECT_EQ(y[2], expected) << special;
            // -0.0 == 0.0 is true, so the sign of a zero result has to be compared separately.
            EXPECT_EQ(std::signbit(y[2]), std::signbit(expected)) << special;
        }
        // A special input must not disturb the ordinary values handled along with it.
        EXPECT_EQ(y[0], static_cast<float>(std::log1p(3.0))) << "neighbour of " << special;
    }
}

TEST(Log1pMany, EveryLengthAndPlaceGivesTheSameBitsAsOneAtATime) {
    // The block path and the element path must agree bit for bit: frames are analysed with
    // blocks whose tails take the element path.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    std::vector<float> x(37);
    for (float& v : x) v = std::exp2(exponent(rng));
    for (std::size_t length = 0; length <= x.size(); ++length) {
        std::vector<float> whole(length, -1.0f);
        log1p_many(std::span(x).first(length), whole);
        for (std::size_t k = 0; k < length; ++k) {
            float one = 0.0f;
            // A span of one element gives the reference value for each place.
            log1p_many(std::span(x).subspan(k, 1), std::span(&one, 1));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(whole[k]), std::bit_cast<std::uint32_t>(one))
                << "length " << length << ", place " << k;
        }
    }
    // In place.
    std::vector<float> same = x;
    // Input and output may be the same array, so a block must be read before it is overwritten.
    log1p_many(same, same);
    std::vector<float> apart(x.size());
    log1p_many(x, apart);
    EXPECT_EQ(std::memcmp(same.data(), apart.data(), x.size() * sizeof(float)), 0);
}

TEST(SumOfLogs, MatchesTheSumOfStandardLogsAcrossMagnitudes) {
    struct Case {
        const char* name;
        double low_exponent, high_exponent;
        std::size_t count;
    };
    const Case cases[] = {
        {"power spectrum range", -46.0, 10.0, 512},
        {"all tiny: the products would underflow unless renormalised", -300.0, -290.0, 5000},
        {"all huge", 290.0, 300.0, 5000},
        {"around one", -0.1, 0.1, 333},
        {"one value", 3.0, 3.0, 1},
    };
    std::mt19937 rng(9);
    for (const auto& c : cases) {
        std::uniform_real_distribution<double> exponent(c.low_exponent, c.high_exponent);
        std::vector<double> x(c.count);
        double expected = 0.0, scale = 0.0;
        for (double& v : x) {
            v = std::pow(10.0, exponent(rng));
            expected += std::log(v);
            // Logs of values around one have both signs and nearly cancel, so the tolerance
            // follows the sum of their absolute values instead of the result.
            scale += std::fabs(std::log(v));
        }
        EXPECT_NEAR(sum_of_logs(x), expected, 1e-13 * std::max(scale, 1.0)) << c.name;
    }
}

TEST(SumOfLogs, ValuesOutsideTheNormalRangeFollowTheStandardLog) {
    EXPECT_EQ(sum_of_logs({}), 0.0);
    const double subnormal = DBL_MIN / 1024.0;
    const std::vector<double> with_subnormal = {2.0, subnormal, 0.5};
    // log(2) and log(0.5) cancel, which leaves the log of the subnormal alone.
    EXPECT_NEAR(sum_of_logs(with_subnormal), std::log(subnormal), 1e-12);
    const std::vector<double> with_zero = {2.0, 0.0, 3.0};
    EXPECT_EQ(sum_of_logs(with_zero), -std::numeric_limits<double>::infinity());
    const std::vector<double> with_negative = {2.0, -1.0};
    EXPECT_TRUE(std::isnan(sum_of_logs(with_negative)));
    const std::vector<double> with_infinity = {2.0, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(sum_of_logs(with_infinity), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace zandrel_vocrest_math::logs
