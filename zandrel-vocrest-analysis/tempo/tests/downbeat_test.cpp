// The bar grid: grid positions, beat period, folds, the bar start and the re-phased beats.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_analysis/downbeat.h"

namespace za = zandrel_vocrest_analysis;
namespace db = zandrel_vocrest_analysis::downbeat;

TEST(DownbeatTest, GridPositionsAndBeatPeriod) {
    const std::vector<std::size_t> two = {10, 110};
    // The interval of 100 frames is cut into four steps of 25. The last beat, 110, closes the grid
    // and is not itself a position.
    EXPECT_EQ(db::grid_positions(two, 4), (std::vector<double>{10, 35, 60, 85}));
    EXPECT_TRUE(db::grid_positions(two, 0).empty());
    // One beat spans no interval that could be divided, so the grid is empty.
    EXPECT_TRUE(db::grid_positions(std::vector<std::size_t>{3}, 4).empty());
    EXPECT_EQ(db::beat_period(std::vector<std::size_t>{0, 10, 30, 40, 70}), 20.0);   // 10, 10, 20, 30: upper median
    // Without an interval the period falls back to 1 rather than 0.
    EXPECT_EQ(db::beat_period(std::vector<std::size_t>{5}), 1.0);
}

TEST(DownbeatTest, OneBeatOrNoBarKeepsTheBeatsWithoutDownbeats) {
    za::beat_features::TrackInput input;
    input.frame_rate = 100.0;
    const std::vector<double> env(200, 1.0);
    // The first case has a bar length but only one beat, the second has two beats but a bar of 0
    // beats; either is enough to rule out a grid.
    for (const auto& [beats, per_bar] : std::vector<std::pair<std::vector<std::size_t>, std::size_t>>{{{7}, 4}, {{7, 50}, 0}}) {
        const auto grid = db::bar_grid(input, env, beats, per_bar, {});
        EXPECT_EQ(grid.beats.size(), beats.size());
        EXPECT_TRUE(grid.downbeats.empty());
    }
    // Two beats 100 frames apart: the grid holds four positions, the beats only one.
    const auto grid = db::bar_grid(input, env, std::vector<std::size_t>{10, 110}, 4, {});
    EXPECT_EQ(grid.beats.size(), 1u);
}

TEST(DownbeatTest, BestStartFavoursTheFirstBeatUnlessAnotherBeatsTheBonus) {
    db::DownbeatConfig config;
    std::array<std::vector<double>, 3> folds{std::vector<double>{0, 0, 8, 0}, std::vector<double>(4, 0.0),
                                             std::vector<double>(4, 0.0)};
    EXPECT_EQ(db::best_bar_start(folds, config), 2u);   // 8 equals 0 + 8: the later wins
    folds[0][2] = 7.9;
    // 7.9 stays below the bonus of 8 that start 0 receives, so the first position wins.
    EXPECT_EQ(db::best_bar_start(folds, config), 0u);
    // Without the bonus, starts 1 and 2 tie at 3 and the later one is taken.
    config.start_bonus = 0.0;
    folds[0] = {1, 3, 3, 0};
    EXPECT_EQ(db::best_bar_start(folds, config), 2u);
    EXPECT_EQ(db::best_bar_start({std::vector<double>{5}, std::vector<double>{5}, std::vector<double>{5}}, config), 0u);
}

TEST(DownbeatTest, AccentedBeatsBecomeTheBarStarts) {
    // 16 beats 40 frames apart; every fourth beat from the second one is strong in every curve.
    za::beat_features::TrackInput input;
    input.frame_rate = 100.0;
    std::vector<std::size_t> beats;
    std::vector<double> env(700, 0.0);
    input.low.assign(700, 0.0);
    for (std::size_t i = 0; i < 16; ++i) {
        beats.push_back(20 + 40 * i);
        // The strong beats are numbers 1, 5, 9 and 13, at frames 60, 220, 380 and 540.
        env[20 + 40 * i] = i % 4 == 1 ? 5.0 : 1.0;
        input.low[20 + 40 * i] = i % 4 == 1 ? 5.0 : 0.2;
    }
    db::DownbeatConfig config;
    config.start_bonus = 0.0;
    const auto folds = db::bar_folds(input, env, beats, 4, config);
    // Four beats to a bar with the default four steps to a beat give 16 slots.
    for (const auto& fold : folds) EXPECT_EQ(fold.size(), 16u);
    for (double v : folds[2]) EXPECT_EQ(v, 0.0);   // no chroma: an all-zero fold
    // Starts count in steps, not beats: slot 4 is one whole beat after the first, which is the
    // second beat.
    EXPECT_EQ(db::best_bar_start(folds, config), 4u);
    const auto grid = db::bar_grid(input, env, beats, 4, config);
    ASSERT_FALSE(grid.downbeats.empty());
    // The first bar starts at 20 + 40 = 60, and the next lies four beats of 40 frames later, at
    // 220.
    EXPECT_EQ(grid.downbeats.front(), 60.0);
    EXPECT_EQ(grid.downbeats[1], 220.0);
    // steps_per_beat 0 acts as 1.
    config.steps_per_beat = 0;
    EXPECT_EQ(db::bar_folds(input, env, beats, 4, config)[0].size(), 4u);
}
