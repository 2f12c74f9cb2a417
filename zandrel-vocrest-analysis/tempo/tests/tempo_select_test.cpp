// Tempo candidates and the helpers of the onset tracker: smoothing, first onset, best phase,
// steadiness and the candidate search with its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_analysis/tempo_select.h"

namespace za = zandrel_vocrest_analysis;
namespace ts = zandrel_vocrest_analysis::tempo_select;

namespace {

// A unit pulse every `period` frames from `phase` on, over n frames.
std::vector<double> pulses(std::size_t n, std::size_t period, std::size_t phase) {
    std::vector<double> v(n, 0.0);
    for (std::size_t i = phase; i < n; i += period) v[i] = 1.0;
    return v;
}

}  // namespace

TEST(TempoSelectTest, SmoothingIsAnUnnormalisedTriangle) {
    const std::vector<double> impulse = {0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(ts::smooth_envelope(impulse, 0), impulse);
    const auto s = ts::smooth_envelope(impulse, 2);
    const std::vector<double> expected = {0, 1.0 / 3.0, 2.0 / 3.0, 1.0, 2.0 / 3.0, 1.0 / 3.0, 0};
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], expected[i], 1e-12) << i;
    // The running-sum form of wide triangles agrees with the direct sum.
    std::vector<double> env(400);
    for (std::size_t i = 0; i < env.size(); ++i) env[i] = std::fabs(std::sin(0.37 * static_cast<double>(i)));
    const std::size_t r = 80;
    const auto wide = ts::smooth_envelope(env, r);
    for (std::size_t j : {0u, 5u, 79u, 200u, 399u}) {
        double direct = 0.0;
        for (std::size_t i = 0; i < env.size(); ++i) {
            const double d = std::fabs(static_cast<double>(i) - static_cast<double>(j));
            if (d <= static_cast<double>(r)) direct += (1.0 - d / static_cast<double>(r + 1)) * env[i];
        }
        EXPECT_NEAR(wide[j], direct, 1e-9) << j;
    }
}

TEST(TempoSelectTest, FirstOnsetAndBestStart) {
    std::vector<double> env(40, 0.0);
    env[7] = 0.5;
    env[12] = 2.0;
    env[20] = 2.0;
    EXPECT_EQ(ts::first_onset(env, 0.3), 12u);   // top = 2 (the largest twentieth is 2 frames)
    EXPECT_EQ(ts::first_onset(env, 0.2), 7u);
    EXPECT_EQ(ts::first_onset(std::vector<double>(5, 0.0), 1.0), 0u);   // top 0: every frame reaches it

    const auto grid = pulses(100, 10, 3);
    const auto start = ts::best_start(grid, false, 0, 10.0);
    EXPECT_EQ(start.start, 3.0);
    EXPECT_NEAR(start.score, 1.0, 1e-12);
    EXPECT_EQ(ts::best_start(grid, true, 5, 10.0).start, 5.0);
    EXPECT_TRUE(std::isinf(ts::best_start(grid, false, 0, 0.2).score));
    // Equal phase scores keep the earliest phase.
    EXPECT_EQ(ts::best_start(std::vector<double>(50, 1.0), false, 0, 5.0).start, 0.0);
}

TEST(TempoSelectTest, ShortSignalsGiveNoCandidateAndTheRangeIsRespected) {
    za::tempo::TempoConfig config;
    const double fps = 44100.0 / 256.0;
    // Fewer than 416 frames cannot hold the slowest period.
    const auto short_env = pulses(415, 86, 10);
    EXPECT_TRUE(ts::candidates(fps, short_env, short_env, false, 0, config).empty());
    // 120 BPM = 86.13 frames per beat.
    std::vector<double> env(3000, 0.0);
    for (double t = 10.0; t < 3000.0; t += 86.13) env[static_cast<std::size_t>(t)] = 1.0;
    const auto smoothed = ts::smooth_envelope(env, 3);
    const auto found = ts::candidates(fps, env, smoothed, false, 0, config);
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(fps * 60.0 / found[0].period, 120.0, 1.5);
    for (const auto& c : found) {
        EXPECT_GE(c.period, fps * 60.0 / config.max_bpm - 1e-9);
        EXPECT_LE(c.period, fps * 60.0 / config.min_bpm + 1e-9);
    }
    // With 12 selection weights the discovery order stays: the first kept peak leads unless promoted.
    za::tempo::TempoConfig unranked = config;
    unranked.selection_weights.resize(12);
    unranked.promote_ratio = 0.0;
    unranked.candidates = 0;   // counts as 1: one peak and its four variants
    const auto discovery = ts::candidates(fps, env, smoothed, false, 0, unranked);
    ASSERT_FALSE(discovery.empty());
    EXPECT_LE(discovery.size(), 5u);
    // No refinement keeps the periods on the quarter-frame grid or their variants.
    za::tempo::TempoConfig raw = unranked;
    raw.refine_range = 0.0;
    raw.variant_ratios.clear();
    const auto on_grid = ts::candidates(fps, env, smoothed, false, 0, raw);
    ASSERT_EQ(on_grid.size(), 1u);
    const double steps = (on_grid[0].period - std::max(fps * 60.0 / raw.max_bpm, 2.0)) / 0.25;
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
}

TEST(TempoSelectTest, UnboundedSettingsEndWithoutCandidates) {
    za::tempo::TempoConfig config;
    config.min_bpm = 0.0;   // the longest period is endless: too short for any signal
    const auto env = pulses(2000, 86, 10);
    EXPECT_TRUE(ts::candidates(172.0, env, env, false, 0, config).empty());
    za::tempo::TempoConfig fast;
    fast.max_bpm = std::numeric_limits<double>::infinity();
    fast.variant_ratios = {0.0, 1e-9};
    EXPECT_FALSE(ts::candidates(172.0, env, env, false, 0, fast).empty());
}

TEST(TempoSelectTest, SteadinessCompareHalves) {
    const auto steady = pulses(4000, 80, 5);
    EXPECT_TRUE(ts::is_steady(steady, 80.0, 0.04, 0.02));
    // Too short to compare halves: steady.
    EXPECT_TRUE(ts::is_steady(pulses(900, 80, 5), 80.0, 0.04, 0.02));
    // A range of 0 answers whether the test is on.
    EXPECT_TRUE(ts::is_steady(steady, 80.0, 0.0, 0.02));
    EXPECT_FALSE(ts::is_steady(steady, 80.0, 0.0, 0.0));
    std::vector<double> changing = pulses(2000, 80, 5);
    const auto faster = pulses(2000, 77, 0);
    changing.insert(changing.end(), faster.begin(), faster.end());
    EXPECT_FALSE(ts::is_steady(changing, 80.0, 0.04, 0.02));
}
