/*
 * Compares the window shapes with known points, symmetry and limits, including the empty and
 * one-point sizes.
 */
#include "zandrel_vocrest_math/window.h"

#include <vector>

#include <gtest/gtest.h>

namespace zandrel_vocrest_math::window {
namespace {

// Sizes are asserted first because the loop indexes both vectors by the length of one.
void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-7f) << i;
}

TEST(WindowTest, HannForms) {
    // The periodic form divides by n and leaves out the closing zero; the symmetric one divides by
    // n - 1, so one point needs its own answer, 1.
    expect_near_all(hann(4), {0.0f, 0.5f, 1.0f, 0.5f});
    expect_near_all(hann_symmetric(5), {0.0f, 0.5f, 1.0f, 0.5f, 0.0f});
    EXPECT_EQ(hann_symmetric(1), std::vector<float>{1.0f});
    EXPECT_TRUE(hann(0).empty());
    EXPECT_TRUE(hann_symmetric(0).empty());
    EXPECT_TRUE(blackman_harris(0).empty());
}

TEST(WindowTest, FillWritesExactlyTheRequestedPoints) {
    constexpr float guard = -999.0f;
    // The extra 65th element would show a write past the 64 points asked for.
    std::vector<float> buffer(65, guard);
    fill_hann(std::span(buffer).first(64));
    EXPECT_EQ(buffer.back(), guard);
    EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.end() - 1), hann(64));
}

TEST(WindowTest, BlackmanHarrisStartsNearZeroAndPeaksInTheMiddle) {
    const std::vector<float> w = blackman_harris(64);
    EXPECT_NEAR(w[0], 0.00006f, 1e-7f);
    EXPECT_NEAR(w[32], 1.0f, 1e-6f);
    for (std::size_t i = 1; i < 32; ++i) EXPECT_NEAR(w[i], w[64 - i], 1e-6f) << i;  // periodic symmetry
}

TEST(WindowTest, RaisedCosineIsClampedToTheUnitInterval) {
    EXPECT_EQ(raised_cosine(-1.0f), 0.0f);
    EXPECT_EQ(raised_cosine(0.0f), 0.0f);
    EXPECT_NEAR(raised_cosine(0.5f), 0.5f, 1e-7f);
    EXPECT_EQ(raised_cosine(1.0f), 1.0f);
    EXPECT_EQ(raised_cosine(2.0f), 1.0f);
    // 0.5 - 0.5 * cos(pi * 0.25) is about 0.5 - 0.35355 = 0.14645.
    EXPECT_NEAR(raised_cosine(0.25f), 0.1464466f, 1e-6f);
}

}  // namespace
}  // namespace zandrel_vocrest_math::window
