// Sibilant frame features and scores, and the layout of the built-in sibilant ensembles.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../../boundary/tests/ensemble_layout.h"
#include "../../boundary/tests/test_frames.h"
#include "zandrel_vocrest_analysis/sibilant.h"
#include "zandrel_vocrest_analysis/sibilant_classifier.h"

namespace za = zandrel_vocrest_analysis;
using za::sibilant::SibilantConfig;

namespace {

/// 200 frames per second (hop 240 at 48 kHz).
zandrel_vocrest_model::Frames grid(std::size_t n) {
    // Feature windows are set in seconds, so the hop decides how many frames they span. The hop is
    // overridden here so that frame numbers in these tests convert simply: 20 frames are 0.1 s.
    auto f = za::testing::sung_frames(n);
    f.hop = 240;
    return f;
}

}  // namespace

// With zero frames both calls must return an empty result, so neither may reach for a first row or
// a flux percentile.
TEST(SibilantFeaturesTest, EmptyAnalysisGivesNoRowsAndNoScores) {
    EXPECT_TRUE(za::sibilant::features(grid(0), SibilantConfig{}).empty());
    EXPECT_TRUE(za::sibilant::scores(grid(0), SibilantConfig{}).empty());
}

TEST(SibilantFeaturesTest, FluxReferenceFollowsThePercentile) {
    struct Case {
        std::vector<float> flux;
        double percentile;
        float reference;
    };
    // Column 4 is a frame's flux divided by the reference. For {1, 4, 2} the 100th percentile is
    // 4, so frame 0 gives 1 / 4 = 0.25; the 50th is the middle sorted value 2 and gives 0.5. A
    // percentile of 200 points past the sorted values, and the reference falls back to 1.
    const Case cases[] = {
        {{2.0f}, 90.0, 2.0f + 1e-9f},
        {{1.0f, 4.0f, 2.0f}, 100.0, 4.0f + 1e-9f},
        {{1.0f, 4.0f, 2.0f}, 50.0, 2.0f + 1e-9f},
        {{1.0f, 4.0f}, 200.0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flux) + " at " + std::to_string(c.percentile));
        auto f = grid(c.flux.size());
        f.flux = c.flux;
        SibilantConfig config;
        config.flux_percentile = c.percentile;
        const auto rows = za::sibilant::features(f, config);
        EXPECT_FLOAT_EQ(rows[0][4], c.flux[0] / c.reference);
    }
}

// Frame 0 has nothing before it and frame 299 nothing after it, so columns 10 and 12 look
// backwards and 11 and 13 forwards. An empty window must give 0, not a division by a zero count.
TEST(SibilantFeaturesTest, WindowsAtTheEndsAreEmptyAndSilenceIsMinus180) {
    auto f = grid(300);
    f.rms[0] = 0.0f;
    const auto rows = za::sibilant::features(f, SibilantConfig{});
    EXPECT_FLOAT_EQ(rows[0][0], -180.0f);
    EXPECT_EQ(rows[0][10], 0.0f);
    EXPECT_EQ(rows[0][12], 0.0f);
    EXPECT_EQ(rows[299][11], 0.0f);
    EXPECT_EQ(rows[299][13], 0.0f);
    // 200 frames per second: the context window before frame 100 is frames 80 to 94.
    float mean = 0.0f;
    // The upper bound is exclusive: frames 80 through 93 make the 14 values of the mean, from 0.1
    // s up to 0.03 s before frame 100.
    for (std::size_t k = 80; k < 94; ++k) mean += f.high_band_share[k];
    EXPECT_FLOAT_EQ(rows[100][12], mean / 14.0f);
    EXPECT_FLOAT_EQ(rows[100][7], f.zero_crossing_rate[100]);
    // The curve is now one value shorter than the frame count. Frame 100 still has its value, yet
    // the feature reads 0: a curve of the wrong length is ignored as a whole, not just at the
    // missing frame.
    f.zero_crossing_rate.pop_back();
    EXPECT_EQ(za::sibilant::features(f, SibilantConfig{})[100][7], 0.0f);
}

TEST(SibilantFeaturesTest, RowsAndScoresAreTheSameOnThePoolAndSerially) {
    const auto f = grid(4100);
    SibilantConfig serial;
    serial.parallel_frames = false;
    // Equality is exact, without a tolerance, so splitting the frames into pieces must not change
    // even the rounding of a sum.
    EXPECT_EQ(za::sibilant::features(f, SibilantConfig{}), za::sibilant::features(f, serial));
    EXPECT_EQ(za::sibilant::scores(f, SibilantConfig{}), za::sibilant::scores(f, serial));
}

TEST(SibilantFeaturesTest, AModelWithoutTreesScoresItsBaseLogit) {
    SibilantConfig c;
    // Clearing the model has to come before setting the base logit, which it would otherwise
    // reset. With no trees the score is the logistic function of -1, about 0.269.
    c.model = {};
    c.model.base_logit = -1.0f;
    for (float s : za::sibilant::scores(grid(50), c)) EXPECT_FLOAT_EQ(s, 1.0f / (1.0f + std::exp(1.0f)));
}

TEST(SibilantFeaturesTest, BuiltInEnsemblesHaveTheirLayout) {
    std::set<int> f15, f37;
    for (int k = 0; k < 15; ++k) f15.insert(k);
    for (int k = 0; k < 37; ++k) f37.insert(k);
    struct Case {
        const char* name;
        za::boundary::BoundaryModel model;
        std::size_t trees, nodes, depth;
        // Held by reference, so the sets f15 and f37 must outlive the table of cases.
        const std::set<int>& features;
        float base_logit, leaf_scale;
    };
    const auto clf = za::sibilant_classifier::ClassifierModels::builtin();
    const Case cases[] = {
        {"standard", SibilantConfig::standard_model(), 60, 684, 3, f15, -3.1085565f, 0.12f},
        {"large", SibilantConfig::large_model(), 60, 1334, 4, f15, -3.2907286f, 0.12f},
        {"probability", clf.probability, 80, 2428, 4, f37, -2.2225249f, 0.1f},
        {"start", clf.start, 80, 2402, 4, f37, 0.024256129f, 0.1f},
        {"end", clf.end, 80, 2412, 4, f37, 0.024262186f, 0.1f},
        {"start offset", clf.start_offset, 80, 2372, 4, f37, 0.000037571517f, 0.1f},
        {"end offset", clf.end_offset, 80, 2370, 4, f37, 0.00012405675f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.model.base_logit, c.base_logit);
        EXPECT_EQ(c.model.leaf_scale, c.leaf_scale);
        za::testing::expect_layout(c.model, c.trees, c.nodes, c.depth, c.features);
    }
    // The large model comes with its own threshold, 0.35 instead of the default 0.5; taking only
    // the model would leave the threshold unchanged.
    const auto large = SibilantConfig::with_large_model();
    EXPECT_EQ(large.model, SibilantConfig::large_model());
    EXPECT_FLOAT_EQ(large.threshold, 0.35f);
}
