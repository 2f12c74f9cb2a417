/*
 * Checks sample spans and the cell that holds a beat result which may still be on its way. A
 * pending cell is fed by a future; as_ref waits for and collects the result, while peek and
 * is_pending only look at what was collected. Copies of a cell share that state, so one demand
 * settles it for each of them.
 */
#include "zandrel_vocrest_model/beats.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_model {
namespace {

Beats sample_beats() {
    Beats beats;
    beats.beats = {0, 22050, 44100};
    beats.downbeats = {0};
    beats.confidence = 0.75f;
    beats.tracker = "beat_this";
    return beats;
}

TEST(SampleSpanTest, MakeNeverReverses) {
    // An end before the start is raised to the start, so (100, 40) gives the empty span {100,
    // 100}.
    EXPECT_EQ(SampleSpan::make(100, 40), (SampleSpan{100, 100}));
    EXPECT_EQ(SampleSpan::make(-5, 3), (SampleSpan{-5, 3}));
}

TEST(BeatsCellTest, ReadyCellWithoutBeats) {
    const BeatsCell cell = BeatsCell::ready(std::nullopt);
    EXPECT_FALSE(cell.is_pending());
    EXPECT_FALSE(cell.is_some());
    EXPECT_EQ(cell.peek(), nullptr);
    EXPECT_EQ(cell.debug_string(), "None");
}

TEST(BeatsCellTest, PendingCellResolvesOnFirstDemandForEveryCopy) {
    std::promise<std::optional<Beats>> promise;
    const BeatsCell cell = BeatsCell::pending(promise.get_future());
    const BeatsCell copy = cell;
    EXPECT_TRUE(cell.is_pending());
    EXPECT_EQ(cell.peek(), nullptr);
    promise.set_value(sample_beats());
    // Delivered but not yet collected: still pending until somebody asks.
    EXPECT_TRUE(copy.is_pending());
    EXPECT_EQ(copy.peek(), nullptr);
    ASSERT_NE(copy.as_ref(), nullptr);
    EXPECT_FALSE(cell.is_pending());
    ASSERT_NE(cell.peek(), nullptr);
    EXPECT_EQ(*cell.peek(), sample_beats());
    EXPECT_EQ(cell.debug_string().rfind("Some(", 0), 0u);
}

TEST(BeatsCellTest, JobThatEndsWithoutSendingResolvesToNone) {
    BeatsCell cell;
    {
        // Leaving the block destroys the promise without a value, which leaves a broken-promise
        // error in the future. as_ref has to turn that into no beats and settle the cell, not
        // throw or stay pending.
        std::promise<std::optional<Beats>> promise;
        cell = BeatsCell::pending(promise.get_future());
    }
    EXPECT_EQ(cell.as_ref(), nullptr);
    EXPECT_FALSE(cell.is_some());
    EXPECT_FALSE(cell.is_pending());
}

TEST(BeatsCellTest, ConcurrentResolversShareOneResult) {
    std::promise<std::optional<Beats>> promise;
    const BeatsCell cell = BeatsCell::pending(promise.get_future());
    const Beats* seen[2] = {nullptr, nullptr};
    // Either thread may ask before or after the value is set, and both orders have to end with the
    // same pointer.
    std::thread a([&] { seen[0] = cell.as_ref(); });
    std::thread b([&] { seen[1] = BeatsCell(cell).as_ref(); });
    promise.set_value(sample_beats());
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);   // one stored value, read once from the channel
}

TEST(BeatsCellTest, Equality) {
    std::promise<std::optional<Beats>> promise;
    const BeatsCell pending = BeatsCell::pending(promise.get_future());
    // Nothing has been sent yet, so a comparison that waited for the result would hang the test
    // here.
    EXPECT_TRUE(pending == pending);   // same cell: equal without waiting
    EXPECT_TRUE(pending.is_pending());
    promise.set_value(sample_beats());
    EXPECT_TRUE(pending == BeatsCell::ready(sample_beats()));
    EXPECT_FALSE(BeatsCell::ready(std::nullopt) == BeatsCell::ready(sample_beats()));
    EXPECT_TRUE(BeatsCell::ready(std::nullopt) == BeatsCell());
    Beats nan_confidence = sample_beats();
    nan_confidence.confidence = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(BeatsCell::ready(nan_confidence) == BeatsCell::ready(nan_confidence));
}

}  // namespace
}  // namespace zandrel_vocrest_model
