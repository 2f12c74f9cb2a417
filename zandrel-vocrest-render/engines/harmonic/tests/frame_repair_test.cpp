// Frame repair of the pitch-mark track and the periodicity test.
#include <gtest/gtest.h>

#include "harmonic_fixture.h"
#include "zandrel_vocrest_render/harmonic/frame_repair.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace fr = zandrel_vocrest_render::harmonic::frame_repair;
namespace fx = harmonic_fixture;

TEST(FrameRepairTest, PeriodicityOfAPeriodicSignal) {
    const std::vector<float> x = fx::vowel(200.0, 4800);
    EXPECT_NEAR(fr::periodicity(x, 1000.0, 240.0), 1.0, 1e-5);
    EXPECT_LT(fr::periodicity(x, 1000.0, 120.0), 0.9);
    EXPECT_EQ(fr::periodicity(x, 1000.0, 1.0), 0.0);
    EXPECT_EQ(fr::periodicity(x, 100.0, 240.0), 0.0);      // no period before it
    EXPECT_EQ(fr::periodicity(x, 4700.0, 240.0), 0.0);     // runs past the end
    EXPECT_EQ(fr::periodicity(std::vector<float>(2000, 0.0f), 1000.0, 240.0), 0.0);
}

TEST(FrameRepairTest, RemovesAShortOctaveExcursionAndFillsItsHole) {
    const std::vector<float> x = fx::vowel(200.0, 48000);
    h::HarmonicConfig cfg;
    std::vector<h::Mark> marks;
    for (int i = 0; i < 10; ++i) marks.push_back({2400.0 + 240.0 * i, i == 5 ? 120.0 : 240.0});
    const auto repaired = fr::repair(fx::rate, marks, x, cfg);
    ASSERT_EQ(repaired.size(), 10u);
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        EXPECT_NEAR(repaired[i].period, 240.0, 1e-9) << i;
        EXPECT_NEAR(repaired[i].position, 2400.0 + 240.0 * static_cast<double>(i), 1e-9) << i;
    }
}

TEST(FrameRepairTest, KeepsLastingJumpsAndLeavesLongHoles) {
    const std::vector<float> x = fx::vowel(200.0, 96000);
    h::HarmonicConfig cfg;
    // A jump to 120 samples lasting 0.2 s stays: longer than the outlier limit.
    std::vector<h::Mark> jump;
    for (int i = 0; i < 10; ++i) jump.push_back({2400.0 + 240.0 * i, 240.0});
    for (int i = 0; i < 80; ++i) jump.push_back({4800.0 + 120.0 * i, 120.0});
    EXPECT_EQ(fr::repair(fx::rate, jump, x, cfg), jump);
    // A hole of 0.2 s stays empty; one of 0.1 s is filled.
    for (double hole : {9600.0, 4800.0}) {
        const std::vector<h::Mark> marks = {{2400.0, 240.0}, {2400.0 + hole, 240.0}};
        const auto repaired = fr::repair(fx::rate, marks, x, cfg);
        EXPECT_EQ(repaired.size() > 2, hole < 7200.0) << hole;
    }
}
