/*
 * Tests the breach count for locks taken inside an audio callback, the cut made to thread names
 * and the meter's peak rules. Scoped objects mark the callback and the exemption, so the braces
 * decide which lock counts.
 */
#include "zandrel_vocrest_engine/audio_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "zandrel_vocrest_engine/debug_mutex.h"
#include "zandrel_vocrest_engine/peak_meter.h"
#include "zandrel_vocrest_engine/thread_name.h"

namespace audio_thread = zandrel_vocrest_engine::audio_thread;
using zandrel_vocrest_engine::DebugMutex;

TEST(AudioThread, LockingInsideACallbackIsABreachUnlessBlockingIsAllowed) {
    // The breach provoked below is to be counted while the test runs on; the last line restores
    // the setting.
    audio_thread::set_abort_on_breach(false);
    DebugMutex mutex;
    // Later checks are relative to this count, so breaches from earlier tests do not matter.
    const auto before = audio_thread::breaches();
    { std::lock_guard lock(mutex); }
    EXPECT_EQ(audio_thread::breaches(), before);
    {
        audio_thread::CallbackScope callback;
        EXPECT_TRUE(audio_thread::in_callback());
        {
            audio_thread::AllowBlocking allowed;
            // Declared after allowed, the lock is released first, while blocking is still
            // permitted.
            std::lock_guard lock(mutex);
        }
        EXPECT_EQ(audio_thread::breaches(), before);
        { std::lock_guard lock(mutex); }
        EXPECT_EQ(audio_thread::breaches(), before + 1);
    }
    EXPECT_FALSE(audio_thread::in_callback());
    audio_thread::set_abort_on_breach(true);
}

TEST(AudioThread, ThreadNamesKeepTheLongestPrefixLinuxAllows) {
    std::string seen;
    // A thread of its own keeps the test runner's name unchanged, and join makes seen readable
    // afterwards.
    std::thread([&] {
        zandrel_vocrest_engine::set_thread_name("zandrel-vocrest-worker");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    }).join();
    // 15 characters, which with the closing zero fill the 16 bytes Linux allows.
    EXPECT_EQ(seen, "zandrel-vocrest");
}

TEST(PeakMeter, RaisesByMaximumSkipsNanAndFollowsTheChannelRules) {
    using zandrel_vocrest_engine::PeakMeter;
    std::vector<float> left{0.1f, -0.7f, NAN}, right{0.2f, 0.3f, -0.1f};
    PeakMeter meter;
    const std::span<float> both[] = {left, right};
    meter.record_planar(std::span<const std::span<float>>(both));
    EXPECT_FLOAT_EQ(meter.left(), 0.7f);
    EXPECT_FLOAT_EQ(meter.right(), 0.3f);
    meter.record(0, 0.5f);   // lower: kept
    EXPECT_FLOAT_EQ(meter.left(), 0.7f);
    EXPECT_EQ(meter.take(), std::make_pair(0.7f, 0.3f));

    const std::span<float> one[] = {right};
    // take has cleared both sides, so the single channel's 0.3 becomes left and is then copied to
    // right.
    meter.record_planar(std::span<const std::span<float>>(one));
    EXPECT_FLOAT_EQ(meter.right(), meter.left());   // one channel: right follows left

    PeakMeter interleaved;
    const float frames[] = {0.1f, -0.9f, 0.4f, 0.2f};
    // Two frames: left sees 0.1 and 0.4, right sees 0.9 and 0.2.
    interleaved.record_interleaved(frames, 2);
    EXPECT_FLOAT_EQ(interleaved.left(), 0.4f);
    EXPECT_FLOAT_EQ(interleaved.right(), 0.9f);
}
