#include "zandrel_vocrest_math/side_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace zandrel_vocrest_math;
using namespace std::chrono_literals;

// Work that reports fractions until its progress answers "stop" or it has counted to `steps`;
// the steps it made, or -1 when it was stopped.
int counting(ProgressFn& progress, int steps) {
    for (int i = 0; i < steps; ++i) {
        if (!progress(static_cast<float>(i) / static_cast<float>(steps))) return -1;
        std::this_thread::sleep_for(1ms);
    }
    return steps;
}

TEST(SideThreadTest, CollectsTheResultInEitherPlace) {
    for (const Place place : {Place::own_thread, Place::caller}) {
        SCOPED_TRACE(place == Place::own_thread ? "own thread" : "caller");
        const auto caller = std::this_thread::get_id();
        std::thread::id ran_on;
        // The work goes on reporting until the caller has heard a report, however late a loaded
        // machine lets the caller look (at most 60 s), then counts its 30 steps.
        std::atomic<bool> heard{false};
        SideThread<int> side(
            [&](ProgressFn& progress) {
                ran_on = std::this_thread::get_id();
                for (int i = 0; i < 60000 && !heard.load(); ++i) {
                    if (!progress(0.0f)) return -1;
                    std::this_thread::sleep_for(1ms);
                }
                return counting(progress, 30);
            },
            "zv-test", place);
        EXPECT_EQ(side.on_own_thread(), place == Place::own_thread);
        std::vector<float> seen;
        ProgressFn progress = [&](float x) {
            seen.push_back(x);
            heard.store(true);
            return true;
        };
        auto result = side.collect(progress, 1ms);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, 30);
        EXPECT_EQ(ran_on == caller, place == Place::caller);
        ASSERT_FALSE(seen.empty());
        for (float x : seen) EXPECT_TRUE(x >= 0.0f && x < 1.0f) << x;
    }
}

TEST(SideThreadTest, AStopAnswerCancelsTheWorkAndWaitsForIt) {
    for (const Place place : {Place::own_thread, Place::caller}) {
        SCOPED_TRACE(place == Place::own_thread ? "own thread" : "caller");
        auto ended = std::make_shared<std::atomic<int>>(0);
        SideThread<int> side(
            [ended](ProgressFn& progress) {
                const int steps = counting(progress, 100000);
                ended->store(steps);
                return steps;
            },
            {}, place);
        ProgressFn refuse = [](float) { return false; };
        auto result = side.collect(refuse, 1ms);
        EXPECT_FALSE(result);
        EXPECT_EQ(ended->load(), -1);   // the work saw the stop and ended before collect returned
    }
}

TEST(SideThreadTest, WhatTheWorkThrowsIsRethrownByCollect) {
    for (const Place place : {Place::own_thread, Place::caller}) {
        SideThread<int> side([]() -> int { throw std::runtime_error("broken"); }, {}, place);
        EXPECT_THROW((void)side.collect(), std::runtime_error);
        SideThread<void> fine([] {}, {}, place);
        EXPECT_TRUE(fine.collect());
    }
}

TEST(SideThreadTest, DroppingItStopsTheWorkAndWaits) {
    auto ended = std::make_shared<std::atomic<int>>(0);
    {
        SideThread<int> side([ended](ProgressFn& progress) {
            const int steps = counting(progress, 100000);
            ended->store(steps);
            return steps;
        });
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ended->load(), -1);

    // Work that never got a thread never runs.
    bool ran = false;
    {
        SideThread<void> side([&ran] { ran = true; }, {}, Place::caller);
    }
    EXPECT_FALSE(ran);
}

// An owner that leaves stopped work does not wait for it: the work still runs (here held at a
// gate) when `stop_and_leave` returns, sees the stop once it goes on, and the handed-over thread
// is joined later. Work that never got a thread leaves an empty handle and never runs.
TEST(SideThreadTest, LeavingStopsTheWorkAndHandsItsThreadOver) {
    std::promise<void> gate;
    auto ended = std::make_shared<std::atomic<int>>(0);
    SideThread<int> side([ended, opened = gate.get_future().share()](ProgressFn& progress) {
        opened.wait();
        const int steps = counting(progress, 100000);
        ended->store(steps);
        return steps;
    });
    EXPECT_FALSE(side.wait_for(1ms));
    LeftThread left = side.stop_and_leave();
    EXPECT_EQ(ended->load(), 0);
    gate.set_value();
    left.join();
    EXPECT_EQ(ended->load(), -1);

    bool ran = false;
    SideThread<void> waiting([&ran] { ran = true; }, {}, Place::caller);
    EXPECT_TRUE(waiting.wait_for(0ms));
    LeftThread none = waiting.stop_and_leave();
    none.join();
    EXPECT_FALSE(ran);
}

// A detached work owns what it needs (here a move-only promise) and runs to its end; without
// a thread it runs at once on the caller's.
TEST(SideThreadTest, DetachedWorkRunsToItsEnd) {
    for (const Place place : {Place::own_thread, Place::caller}) {
        std::promise<int> sent;
        std::future<int> received = sent.get_future();
        SideThread<void> side([sent = std::move(sent)]() mutable { sent.set_value(7); }, {}, place);
        side.detach();
        if (place == Place::caller) {
            EXPECT_EQ(received.wait_for(0s), std::future_status::ready);
        }
        EXPECT_EQ(received.get(), 7);
    }
}

}  // namespace
