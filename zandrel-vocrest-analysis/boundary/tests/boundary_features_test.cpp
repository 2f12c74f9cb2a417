// The 29 boundary features per frame and the series behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_frames.h"
#include "zandrel_vocrest_analysis/boundary.h"
#include "zandrel_vocrest_math/pool.h"

namespace za = zandrel_vocrest_analysis;
using za::boundary::BoundaryConfig;

TEST(BoundaryFeaturesTest, FilledCentsInterpolatesGapsAndHoldsTheEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float pitch[] = {0.0f, 440.0f, nan, -1.0f, 880.0f, 0.0f};
    const auto c = za::boundary::filled_cents(pitch);
    const float expected[] = {0.0f, 0.0f, 400.0f, 800.0f, 1200.0f, 1200.0f};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(c[i], expected[i]) << i;
    const float silent[] = {0.0f, nan};
    EXPECT_EQ(za::boundary::filled_cents(silent), std::vector<float>(2, 0.0f));
}

TEST(BoundaryFeaturesTest, SmoothAveragesAtLeastThreeFramesCutAtTheEnds) {
    const float x[] = {3.0f, 0.0f, 0.0f, 6.0f, 0.0f};
    for (std::size_t width : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(width);
        const auto y = za::boundary::smooth(x, width);
        EXPECT_FLOAT_EQ(y[0], 1.5f);   // frames 0 and 1
        EXPECT_FLOAT_EQ(y[2], 2.0f);   // frames 1 to 3
        EXPECT_FLOAT_EQ(y[4], 3.0f);
    }
    EXPECT_FLOAT_EQ(za::boundary::smooth(x, 4)[2], 9.0f / 5.0f);
}

TEST(BoundaryFeaturesTest, EmptyAnalysisGivesNoRows) {
    EXPECT_TRUE(za::boundary::features(za::testing::sung_frames(0), BoundaryConfig{}).empty());
}

TEST(BoundaryFeaturesTest, FirstFrameWindowsAreCutAtZero) {
    const auto frames = za::testing::sung_frames(400);
    const auto rows = za::boundary::features(frames, BoundaryConfig{});
    ASSERT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows[0][6], 0.0f);   // periodicity before frame 0: empty window
    EXPECT_EQ(rows[0][2], 0.0f);   // level before: empty, so B = N
    EXPECT_GT(rows[0][7], 0.0f);
}

TEST(BoundaryFeaturesTest, ConstantPitchHasNoPitchMovement) {
    auto frames = za::testing::sung_frames(300);
    for (float& f : frames.f0_hz) f = 261.6f;
    const auto rows = za::boundary::features(frames, BoundaryConfig{});
    for (std::size_t i = 0; i < rows.size(); i += 37)
        for (std::size_t k : {9u, 10u, 11u, 12u, 16u, 17u}) EXPECT_NEAR(rows[i][k], 0.0f, 1e-4f) << i << " " << k;
}

TEST(BoundaryFeaturesTest, UnvoicedSourceHasNoPitchFeatures) {
    auto frames = za::testing::sung_frames(300);
    for (float& f : frames.f0_hz) f = 0.0f;
    const auto rows = za::boundary::features(frames, BoundaryConfig{});
    for (const auto& r : rows)
        for (std::size_t k : {8u, 9u, 10u, 11u, 12u, 16u, 17u, 27u}) EXPECT_EQ(r[k], 0.0f) << k;
}

TEST(BoundaryFeaturesTest, MissingMfccOrFormantsZeroTheEnvelopeFeatures) {
    const auto with = za::boundary::features(za::testing::sung_frames(500), BoundaryConfig{});
    EXPECT_GT(with[200][19], 0.0f);   // the MFCC rows change at the note start
    EXPECT_GT(with[200][24], 0.0f);   // and so does the first formant
    EXPECT_NE(with[200][28], 0.0f);
    auto frames = za::testing::sung_frames(500);
    frames.envelope_peaks.pop_back();   // one pair short: features 18 to 25 are off
    const auto short_pairs = za::boundary::features(frames, BoundaryConfig{});
    for (std::size_t k = 18; k <= 25; ++k) EXPECT_EQ(short_pairs[200][k], 0.0f) << k;
    EXPECT_EQ(short_pairs[200][28], with[200][28]);
    const auto none = za::boundary::features(za::testing::sung_frames(500, false), BoundaryConfig{});
    for (std::size_t k : {18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 28u}) EXPECT_EQ(none[200][k], 0.0f) << k;
}

TEST(BoundaryFeaturesTest, SilentFormantsCountAsOneHertz) {
    auto frames = za::testing::sung_frames(300);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 0; i < frames.size(); ++i) frames.envelope_peaks[i] = i % 2 ? std::pair{0.0f, nan} : std::pair{nan, -3.0f};
    const auto rows = za::boundary::features(frames, BoundaryConfig{});
    for (const auto& r : rows) {
        EXPECT_EQ(r[24], 0.0f);
        EXPECT_EQ(r[25], 0.0f);
    }
}

TEST(BoundaryFeaturesTest, RowsAreTheSameOnThePoolAndSerially) {
    const auto frames = za::testing::sung_frames(5000);
    BoundaryConfig parallel;
    BoundaryConfig serial;
    serial.parallel_frames = false;
    const auto a = za::boundary::features(frames, parallel);
    const auto b = za::boundary::features(frames, serial);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(za::boundary::scores(frames, parallel), za::boundary::scores(frames, serial));
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(3));
    EXPECT_EQ(za::boundary::features(frames, parallel), b);
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
}
