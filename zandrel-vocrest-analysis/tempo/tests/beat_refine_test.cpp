// Beat refinement: median interval, constant-tempo fit, snapping, refined records and the
// onset spread.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_analysis/beat_refine.h"

namespace za = zandrel_vocrest_analysis;
namespace br = zandrel_vocrest_analysis::beat_refine;

TEST(BeatRefineTest, MedianIntervalIsTheUpperMedian) {
    EXPECT_EQ(br::median_interval(std::vector<std::int64_t>{0, 100, 300}, 100), 2.0);
    EXPECT_FALSE(br::median_interval(std::vector<std::int64_t>{5}, 100).has_value());
}

TEST(BeatRefineTest, ConstantTempoFit) {
    br::RefineConfig config;
    const std::vector<double> five = {0, 0.5, 1, 1.5, 2};
    EXPECT_FALSE(br::fit_constant_tempo(five, config).has_value());
    std::vector<double> six = {0.0, 0.52, 0.98, 1.51, 2.0, 2.49};
    const auto fit = br::fit_constant_tempo(six, config);
    ASSERT_TRUE(fit.has_value());
    for (std::size_t i = 1; i < fit->size(); ++i) EXPECT_NEAR((*fit)[i] - (*fit)[i - 1], (*fit)[1] - (*fit)[0], 1e-12);
    six[3] = 1.62;
    EXPECT_FALSE(br::fit_constant_tempo(six, config).has_value());
    EXPECT_FALSE(br::fit_constant_tempo(std::vector<double>{3, 2.5, 2, 1.5, 1, 0.5}, config).has_value());
}

TEST(BeatRefineTest, SnapToPeak) {
    br::RefineConfig config;
    std::vector<double> curve(100, 0.0);
    curve[50] = 2.0;
    EXPECT_EQ(br::snap_to_peak(0.48, 100.0, 0.0, curve, config), 0.48);   // window 0: no snapping
    config.snap_window_seconds = 0.05;
    EXPECT_NEAR(br::snap_to_peak(0.48, 100.0, 0.0, curve, config), 0.50, 1e-12);
    EXPECT_EQ(br::snap_to_peak(0.40, 100.0, 0.0, curve, config), 0.40);   // 6 frames away: outside
    // Two equal highest values side by side: the later frame, half a frame back.
    curve[51] = 2.0;
    EXPECT_NEAR(br::snap_to_peak(0.50, 100.0, 0.0, curve, config), 0.505, 1e-12);
    // A weak peak is ignored; the first and last frames are never peaks.
    config.snap_min_strength = 3.0;
    EXPECT_EQ(br::snap_to_peak(0.50, 100.0, 0.0, curve, config), 0.50);
    config.snap_min_strength = 1.0;
    std::vector<double> edge(10, 0.0);
    edge[0] = 5.0;
    EXPECT_EQ(br::snap_to_peak(0.01, 100.0, 0.0, edge, config), 0.01);
}

TEST(BeatRefineTest, RefineReplacesFittingBeatsAndDropsStrayDownbeats) {
    zandrel_vocrest_model::Beats beats;
    beats.beats = {0, 510, 990, 1505, 2000, 2495};
    beats.downbeats = {990, 1000};
    beats.tracker = "beat_this";
    beats.tracker_note = "n";
    beats.confidence = 0.7f;
    const auto refined = br::refine(beats, 1000, {}, 100.0, 0.0, {});
    ASSERT_EQ(refined.beats.size(), 6u);
    for (std::size_t i = 2; i < refined.beats.size(); ++i)
        EXPECT_NEAR(static_cast<double>(refined.beats[i] - refined.beats[i - 1]), 499.0, 1.0);
    EXPECT_EQ(refined.downbeats, (std::vector<std::int64_t>{refined.beats[2]}));
    EXPECT_EQ(refined.tracker, "beat_this");
    EXPECT_EQ(refined.tracker_note, "n");
    EXPECT_EQ(refined.confidence, 0.7f);
    br::RefineConfig off;
    off.enabled = false;
    EXPECT_EQ(br::refine(beats, 1000, {}, 100.0, 0.0, off), beats);
}

TEST(BeatRefineTest, OnsetSpreadNeedsEnoughPeaks) {
    br::RefineConfig config;
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) times.push_back(0.5 + 0.5 * i);
    std::vector<double> curve(600, 0.0);
    EXPECT_FALSE(br::onset_spread(std::vector<double>(times.begin(), times.begin() + 5), curve, config, 100.0, 0.0));
    // Peaks one frame after 9 of the 10 beats: 9 deviations of 10 ms count. The tenth peak
    // sits 33 ms late (three frames and a parabola offset), beyond the 30 ms window.
    auto late_peak = [&](std::size_t beat) {
        curve[53 + 50 * beat] = 2.0;
        curve[54 + 50 * beat] = 1.5;
    };
    for (std::size_t i = 0; i < 9; ++i) curve[51 + 50 * i] = 2.0;
    late_peak(9);
    const auto spread = br::onset_spread(times, curve, config, 100.0, 0.0);
    ASSERT_TRUE(spread.has_value());
    EXPECT_NEAR(*spread, 0.01, 1e-9);
    curve[51 + 50 * 8] = 0.0;
    late_peak(8);   // 8 of 10 is below the share of 0.9
    EXPECT_FALSE(br::onset_spread(times, curve, config, 100.0, 0.0).has_value());
}
