// Its own program, because it links the counting operator new.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_math/interp.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_math/resample.h"
#include "zandrel_vocrest_math/smoothed.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/allocation_counter.h"

namespace test_signals = zandrel_vocrest_testing::test_signals;


namespace zandrel_vocrest_math {
namespace {

// The plans and buffers are built before the count is read, so just the four transform calls lie
// between the two readings. A vector created after `before` is taken would be counted against the
// transforms.
TEST(NoAllocationTest, TransformsDoNotAllocate) {
    for (std::size_t n : {std::size_t{2}, std::size_t{16}, std::size_t{2048}, std::size_t{16384}}) {
        SCOPED_TRACE(n);
        const fft::Fft complex_fft(n);
        fft::RealFft real_fft(n);
        std::vector<fft::Complex> data(n, fft::Complex{0.5f, -0.25f});
        const std::vector<float> signal = test_signals::noise(n, 1);
        // A real transform of n values has n / 2 + 1 distinct bins: 2 for n = 2 and 9 for n = 16.
        std::vector<fft::Complex> half(n / 2 + 1);
        std::vector<float> back(n);
        const std::size_t before = zandrel_vocrest_testing::allocation_count();
        complex_fft.forward(data);
        complex_fft.inverse(data);
        real_fft.forward(signal, half);
        real_fft.inverse(half, back);
        EXPECT_EQ(zandrel_vocrest_testing::allocation_count(), before);
    }
}

TEST(NoAllocationTest, ResamplerReadsAndSpanUpdatesDoNotAllocate) {
    // The pairs take different paths. 44100 to 48000 reduces to 147:160, while 44100 and 48001
    // share no factor and so do not reduce; 96000 to 16000 and 16000 to 88200 convert in two
    // stages at the default settings.
    for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{44100u, 48001u}, std::pair{96000u, 16000u},
                            std::pair{16000u, 88200u}}) {
        const resample::Resampler resampler(from, to);
        const std::vector<float> input = test_signals::noise(4000, 2);
        // `process` returns a new vector, so it runs before the count is read; `update_span` then
        // rewrites part of this full-length output in place.
        std::vector<float> output = resampler.process(input);
        const std::size_t before = zandrel_vocrest_testing::allocation_count();
        resampler.update_span(input, output, 100, 3000);
        float sum = resampler.sample_at(input, 17.25);
        EXPECT_EQ(zandrel_vocrest_testing::allocation_count(), before);
        // False for NaN alone; it also gives the value read above a use.
        EXPECT_TRUE(sum == sum);
    }
}

TEST(NoAllocationTest, SmallKernelsDoNotAllocate) {
    const std::vector<float> samples = test_signals::noise(64, 3);
    smoothed::Smoothed gain(0.0f, 8);
    const std::size_t before = zandrel_vocrest_testing::allocation_count();
    float sum = interp::hermite(samples, 3.3) + interp::lagrange4(samples, 9.7) + interp::linear(samples, 1.5) +
                interp::curve_at(samples, 5.5);
    gain.set_target(1.0f);
    for (int i = 0; i < 10; ++i) sum += gain.next();
    EXPECT_EQ(zandrel_vocrest_testing::allocation_count(), before);
    EXPECT_TRUE(sum == sum);
}

TEST(NoAllocationTest, PoolLoopsDoNotAllocateOnceThePoolRuns) {
    const auto compute = pool::ComputePool::create(3);
    std::vector<float> out(256);
    auto body = [&](std::size_t i) { out[i] = static_cast<float>(i) * 0.5f; };
    // Warm up until every pool thread has taken part in a loop: threads start lazily, and what a
    // thread sets up when it first runs is not a per-loop allocation.
    std::vector<std::atomic<bool>> joined(compute->thread_count());
    // The bound keeps a thread that never joins from hanging the test; usually the break below
    // ends the warm-up much sooner.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        compute->parallel_for(64, [&](std::size_t) {
            // The calling thread also runs indices, but its name matches no pool thread's, so it
            // marks nothing.
            const std::string& name = pool::current_thread_name();
            for (std::size_t t = 0; t < joined.size(); ++t) {
                if (name == compute->thread_names()[t]) joined[t] = true;
            }
            // Keeps the threads that arrive first busy, so the 64 indices are not used up before
            // the others wake.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
        bool all = true;
        for (const auto& j : joined) all = all && j.load();
        if (all) break;
    }
    compute->parallel_for(out.size(), body);  // warms the pool's list of loops
    const std::size_t before = zandrel_vocrest_testing::allocation_count();
    // The count must not move over all twenty loops, so even one allocation in a single round
    // fails the test.
    for (int round = 0; round < 20; ++round) compute->parallel_for(out.size(), body);
    EXPECT_EQ(zandrel_vocrest_testing::allocation_count(), before);
    // 255 * 0.5 is exact in float, so strict equality holds.
    EXPECT_EQ(out[255], 127.5f);
}

}  // namespace
}  // namespace zandrel_vocrest_math
