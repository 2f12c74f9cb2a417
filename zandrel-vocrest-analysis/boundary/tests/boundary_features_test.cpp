// The 29 boundary features per frame and the series behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "series.h"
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

// The running sums kept at every eighth frame give each sum bit for bit as a full table of them
// does, at every frame (each place between two kept ones, the last frames and the end), for
// each of several series, and for a take shorter than one stride.
TEST(BoundaryFeaturesTest, RunningSumsAreTheSameDoublesAsAFullTable) {
    for (const std::size_t frames : {std::size_t{5}, std::size_t{8}, std::size_t{1003}}) {
        SCOPED_TRACE(frames);
        const std::size_t series = 3;
        // Floats of widely different sizes, so that the doubles round and the order of the
        // additions shows in the bits.
        const auto value = [](std::size_t k, std::size_t j) {
            const double size = std::pow(10.0, static_cast<double>((k * 7 + j) % 17) - 8.0);
            return static_cast<double>(static_cast<float>(std::sin(0.37 * static_cast<double>(k * 3 + j)) * size));
        };
        const za::boundary::detail::RunningSums sums(frames, series, value);
        std::vector<double> table(series, 0.0);
        for (std::size_t k = 0; k <= frames; ++k) {
            for (std::size_t j = 0; j < series; ++j) ASSERT_EQ(sums.before(k, j, value), table[j]) << k << " " << j;
            if (k < frames)
                for (std::size_t j = 0; j < series; ++j) table[j] += value(k, j);
        }
    }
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

// The window features against a plain scan of each window: extremes ignore NaN and fall back
// at the cut ends, means carry NaN only into the windows holding it, and a series shorter than
// the analysis is cut at its own end.
TEST(BoundaryFeaturesTest, WindowFeaturesMatchAScanOfEachWindow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t n = 3000;
    auto frames = za::testing::sung_frames(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float w = static_cast<float>(std::sin(0.731 * static_cast<double>(i)) * 0.5 + 0.5);
        frames.rms[i] = i == 1000 ? 1.0f : 0.01f + 0.5f * w;   // the loudest frame sits at 0 dB
        frames.confidence[i] = i % 97 == 0 ? nan : w;
        frames.flatness[i] = i % 211 == 5 ? nan : 1.0f - w;
        frames.high_band_share[i] = 0.25f * w;
        if (i % 301 == 7) frames.rms[i] = nan;
    }
    frames.high_band_share.resize(n - 5);
    const auto rows = za::boundary::features(frames, BoundaryConfig{});
    ASSERT_EQ(rows.size(), n);
    std::vector<float> db(n), voiced(n);
    for (std::size_t i = 0; i < n; ++i) {
        db[i] = 20.0f * std::log10(frames.rms[i] + 1e-9f);
        voiced[i] = frames.f0_hz[i] > 0.0f ? 1.0f : 0.0f;
    }
    // [i - a, i + b) cut at 0 and at the series' end.
    const auto range = [&](std::size_t i, long a, long b, std::size_t size) {
        const long lo = std::max(0L, static_cast<long>(i) - a);
        const long hi = std::min(static_cast<long>(std::min(size, n)), static_cast<long>(i) + b);
        return std::pair<long, long>{lo, std::max(lo, hi)};
    };
    const auto extreme = [&](const std::vector<float>& s, std::size_t i, long a, long b, bool max, float empty) {
        const auto [lo, hi] = range(i, a, b, s.size());
        float best = nan;
        for (long k = lo; k < hi; ++k)
            if (!std::isnan(s[k]) && (std::isnan(best) || (max ? s[k] > best : s[k] < best))) best = s[k];
        return std::isnan(best) ? empty : best;
    };
    const auto mean = [&](const std::vector<float>& s, std::size_t i, long a, long b) {
        const auto [lo, hi] = range(i, a, b, s.size());
        const long full = std::min(static_cast<long>(n), static_cast<long>(i) + b) - lo;
        if (full <= 0 || hi <= lo) return 0.0f;
        double sum = 0.0;
        for (long k = lo; k < hi; ++k) sum += s[k];
        return static_cast<float>(sum / static_cast<double>(full));
    };
    const auto expect_near = [](float got, float want) {
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_NEAR(got, want, 1e-5f);
        }
    };
    // At 400 frames a second: level near 10, level far 8..60, short 12, periodicity 12..40,
    // voicing 12 frames.
    for (std::size_t i = 0; i < n; i += i < 80 || i + 80 > n ? 1 : 7) {
        SCOPED_TRACE(i);
        const float N = extreme(db, i, 10, 10, false, db[i]);
        const float B = extreme(db, i, 60, -8, true, N);
        const float A = extreme(db, i, -8, 60, true, N);
        EXPECT_EQ(rows[i][1], A - N);
        EXPECT_EQ(rows[i][2], B - N);
        EXPECT_EQ(rows[i][4], extreme(frames.confidence, i, 12, 12, false, 0.0f));
        expect_near(rows[i][6], mean(frames.confidence, i, 40, -12));
        expect_near(rows[i][7], mean(frames.confidence, i, -12, 40));
        expect_near(rows[i][8], mean(voiced, i, 12, 12));
        expect_near(rows[i][14], mean(frames.high_band_share, i, 12, 12));
        expect_near(rows[i][15], mean(frames.flatness, i, 12, 12));
        expect_near(rows[i][27], mean(voiced, i, 12, 0) - mean(voiced, i, 0, 12));
    }
}
