// Progress adapters: mapping stage fractions onto the detection bar and passing the answer on.
#include <gtest/gtest.h>

#include "zandrel_vocrest_analysis/progress_shares.h"

namespace za = zandrel_vocrest_analysis;
namespace progress = za::progress;

// Checks that the progress adapters map a stage's own 0 to 1 fraction onto its part of the whole
// bar and hand the outer callback's answer back. True means go on and false means stop, and the
// adapters built on atomics keep to the same convention.
TEST(ProgressAdapters, MapStageFractionsOntoTheBar) {
    float seen = -1.0f;
    za::ProgressFn outer = [&](float x) { seen = x; return true; };
    const za::ProgressShares s;
    struct Case { za::ProgressFn adapter; float expected; };
    // Starts false, so the check after the loop proves that the last adapter stored the outer
    // answer.
    bool answer = false;
    const std::vector<Case> cases = {
        {progress::scale(outer, s.frames), 0.035f},
        {progress::between(outer, s.frames, s.track), 0.16f},
        {progress::start_and_span(outer, s.finish, s.potential - s.finish), 0.46f},
        {progress::to_the_end(outer, 0.5f), 0.75f},
        {za::remembered_answer(outer, s, answer), 0.75f},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.adapter(0.5f));
        EXPECT_FLOAT_EQ(seen, c.expected);
    }
    EXPECT_TRUE(answer);
    // The between adapter computes in 32-bit floats: exactly 0.07f + 0.5f * (0.25f - 0.07f).
    auto between = progress::between(outer, s.frames, s.track);
    between(0.5f);
    // Compared exactly, because EXPECT_FLOAT_EQ would accept a result a few rounding steps away.
    EXPECT_EQ(seen, 0.07f + 0.5f * (0.25f - 0.07f));
}

TEST(ProgressAdapters, PassTheStopAnswerOn) {
    int calls = 0;
    za::ProgressFn outer = [&](float) { return ++calls < 3; };
    auto scaled = progress::scale(outer, 0.5f);
    EXPECT_TRUE(scaled(0.1f));
    EXPECT_TRUE(scaled(0.2f));
    EXPECT_FALSE(scaled(0.3f));  // the third call stops
    bool answer = true;
    // The counter already stands at 3, so this fourth call also answers false and must overwrite
    // the initial true.
    auto remembered = za::remembered_answer(outer, za::ProgressShares{}, answer);
    EXPECT_FALSE(remembered(0.5f));
    EXPECT_FALSE(answer);
}

TEST(ProgressAdapters, FlagsAndCells) {
    std::atomic<bool> stop{false};
    std::atomic<float> cell{0.0f};
    auto flag = progress::stop_flag(stop);
    auto fraction = progress::fraction_cell(cell, stop);
    EXPECT_TRUE(flag(0.0f));
    EXPECT_TRUE(fraction(0.4f));
    EXPECT_FLOAT_EQ(cell.load(), 0.4f);
    // Set after both adapters were built, so they have to read the live flag, not a copy.
    stop = true;
    EXPECT_FALSE(flag(0.0f));
    EXPECT_FALSE(flag(1.0f));
    EXPECT_FALSE(fraction(0.6f));
    EXPECT_TRUE(progress::never_cancels()(0.5f));
}
