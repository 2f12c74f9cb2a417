/*
 * Checks the readers that take a sample list at a fractional position, and the ramp that moves a
 * value to its target in equal steps. The readers differ at the ends and at gaps: the linear one
 * fades to zero outside the list, while the curve reader holds the end values and returns NaN
 * inside a gap.
 */
#include "zandrel_vocrest_math/interp.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "zandrel_vocrest_math/smoothed.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_math::interp {
namespace {

using zandrel_vocrest_math::numeric::nan_f;

TEST(InterpTest, LinearFadesToSilenceBeyondTheEnds) {
    const std::vector<float> s = {1.0f, 2.0f};
    // The list acts as if a zero stood on each side: -0.5 lies halfway between 0 and 1, giving
    // 0.5, and 1.5 halfway between 2 and 0, giving 1.
    EXPECT_FLOAT_EQ(linear(s, -0.5), 0.5f);
    EXPECT_FLOAT_EQ(linear(s, 1.5), 1.0f);
    EXPECT_FLOAT_EQ(linear(s, 0.25), 1.25f);
    // Positions this large do not fit an integer index, so they must be handled before any
    // conversion to one.
    EXPECT_EQ(linear(s, 1e30), 0.0f);
    EXPECT_EQ(linear(s, -1e30), 0.0f);
}

TEST(InterpTest, CubicReadersHitSamplesAndKeepConstants) {
    const std::vector<float> s = {0.3f, -1.0f, 2.5f, 4.0f, -0.5f, 7.0f};
    const std::vector<float> flat(16, 0.75f);
    for (auto reader : {&hermite, &lagrange4}) {
        for (std::size_t k = 0; k < s.size(); ++k) EXPECT_EQ(reader(s, static_cast<double>(k)), s[k]) << k;
        for (double p : {2.0, 3.1, 5.5, 7.99, 12.0}) EXPECT_NEAR(reader(flat, p), 0.75f, 1e-6f) << p;
    }
    // A cubic through four points is reproduced exactly by the Lagrange reader.
    std::vector<float> cubic(8);
    for (std::size_t k = 0; k < cubic.size(); ++k) {
        const float x = static_cast<float>(k);
        cubic[k] = 0.1f * x * x * x - x * x + 2.0f;
    }
    EXPECT_NEAR(lagrange4(cubic, 3.5), 0.1f * 42.875f - 12.25f + 2.0f, 1e-5f);
    // Hermite uses the centred slopes: between 1 and 2 of (0, 0, 1, 1) it passes 0.5 halfway.
    EXPECT_NEAR(hermite(std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}, 1.5), 0.5f, 1e-7f);
}

TEST(InterpTest, CurveAtUsesTheNearerNeighbourAtNanGaps) {
    const std::vector<float> curve = {1.0f, nan_f, 3.0f};
    EXPECT_EQ(curve_at(curve, 0.4), 1.0f);
    EXPECT_TRUE(std::isnan(curve_at(curve, 0.6)));
    EXPECT_TRUE(std::isnan(curve_at(curve, 1.4)));
    EXPECT_EQ(curve_at(curve, 1.6), 3.0f);
    // Exactly halfway the sample before the gap still holds; the one after it does not yet.
    EXPECT_EQ(curve_at(curve, 0.5), 1.0f);
    EXPECT_TRUE(std::isnan(curve_at(curve, 1.5)));
    EXPECT_EQ(curve_at(curve, -5.0), 1.0f);
    EXPECT_EQ(curve_at(curve, 9.0), 3.0f);
    // A NaN position reads the first sample, whereas an empty curve has nothing to read and gives
    // NaN.
    EXPECT_EQ(curve_at(curve, std::nan("")), 1.0f);
    EXPECT_FLOAT_EQ(curve_at(std::vector<float>{1.0f, 3.0f}, 0.25), 1.5f);
    EXPECT_TRUE(std::isnan(curve_at(std::vector<float>{}, 0.0)));
}

TEST(SmoothedTest, StartsAtRestAndRampsInTheGivenSteps) {
    // A step count of 0 is raised to 1.
    smoothed::Smoothed at_rest(0.5f, 0);
    EXPECT_EQ(at_rest.ramp_steps, 1u);
    EXPECT_EQ(at_rest.current, 0.5f);
    EXPECT_EQ(at_rest.target, 0.5f);
    EXPECT_FALSE(at_rest.is_ramping());

    smoothed::Smoothed gain(0.0f, 4);
    gain.set_target(1.0f);
    EXPECT_FLOAT_EQ(gain.next(), 0.25f);
    EXPECT_FLOAT_EQ(gain.next(), 0.5f);
    EXPECT_FLOAT_EQ(gain.next(), 0.75f);
    // The last step must land on the target exactly, without rounding left over, so the comparison
    // is not a tolerant one.
    EXPECT_EQ(gain.next(), 1.0f);
    EXPECT_FALSE(gain.is_ramping());
    EXPECT_EQ(gain.next(), 1.0f);
}

}  // namespace
}  // namespace zandrel_vocrest_math::interp
