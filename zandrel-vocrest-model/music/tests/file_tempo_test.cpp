/*
 * Checks the tempo state kept for one file: its starting values, the beat range of the region
 * around a sample, and the independence of copies. Region starts are given in samples, and
 * region_beats turns them into beats through the file's tempo map.
 */
#include "zandrel_vocrest_model/file_tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zandrel_vocrest_model::FileTempo;
using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoRegion;

// lowest() is the most negative double; min() would be the smallest positive one.
constexpr double lowest = std::numeric_limits<double>::lowest();
constexpr double largest = std::numeric_limits<double>::max();

TEST(FileTempoTest, NewFileTempoHasOneUnboundedRegion) {
    const FileTempo file = FileTempo::create(TempoMap::constant(600, 120.0));
    ASSERT_EQ(file.regions, (std::vector<TempoRegion>{{0.0, 1}}));
    EXPECT_TRUE(file.free.empty());
    EXPECT_FALSE(file.confirmed);
    for (double s : {-5000.0, 0.0, 1e9, std::nan("")})
        EXPECT_EQ(file.region_beats(s), std::pair(lowest, largest)) << s;
}

TEST(FileTempoTest, RegionBeats) {
    FileTempo file = FileTempo::create(TempoMap::constant(600, 120.0));  // 300 samples a beat
    file.regions = {{0.0, 1}, {100.0, 2}, {500.0, 4}};
    struct Row {
        double sample;
        double start;
        double end;
    };
    // At 300 samples a beat, the starts at 100 and 500 become 1/3 and 5/3. The outer sides are
    // unbounded, and NaN falls into the first region.
    const Row rows[] = {
        {300.0, 1.0 / 3.0, 5.0 / 3.0},
        {700.0, 5.0 / 3.0, largest},
        {50.0, lowest, 1.0 / 3.0},
        {100.0, 1.0 / 3.0, 5.0 / 3.0},  // a start equal to the sample belongs to its region
        {std::nan(""), lowest, 1.0 / 3.0},
    };
    for (const Row& row : rows) {
        const auto [start, end] = file.region_beats(row.sample);
        EXPECT_DOUBLE_EQ(start, row.start) << row.sample;
        EXPECT_DOUBLE_EQ(end, row.end) << row.sample;
    }

    // The first region also covers samples before its own start, so 10 has no lower bound; its end
    // is 600 / 300 = 2.
    file.regions = {{20.0, 1}, {600.0, 3}};
    EXPECT_EQ(file.region_beats(10.0), std::pair(lowest, 2.0));

    file.regions.clear();
    EXPECT_EQ(file.region_beats(10.0), std::pair(lowest, largest));
}

TEST(FileTempoTest, CopiesAreDeep) {
    FileTempo file = FileTempo::create(TempoMap::constant(600, 120.0));
    file.free.push_back({std::nullopt, 8.0});
    FileTempo copy = file;
    copy.regions.push_back({900.0, 2});
    copy.free[0].first = 1.0;
    copy.map.points[0].sample = 5.0;
    EXPECT_EQ(file.regions.size(), 1u);
    EXPECT_FALSE(file.free[0].first.has_value());
    EXPECT_EQ(file.map.points[0].sample, 0.0);
}

}  // namespace
