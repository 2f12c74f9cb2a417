/*
 * Drives the two connected halves with constant input and compares the takes that come out. Most
 * tests run both halves in turn on one thread, which makes take boundaries and losses exact; the
 * last one runs them on two threads and can only check bounds. The overflow test also works on a
 * TakeBuffer directly, to reach the block limit without allocating a full take.
 */
#include "zandrel_vocrest_engine/recorder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace zandrel_vocrest_engine::transfer;

// One block of a script: host position, length, armed, playing.
struct Step {
    std::int64_t position;
    std::size_t n;
    bool armed = true;
    bool playing = true;
};

// A finished take: start and length.
struct Take {
    std::int64_t start;
    std::uint64_t len;
    friend bool operator==(const Take&, const Take&) = default;
};

// Plays a script and returns the takes it finished. A take still open at the end is not returned,
// so a script has to close its last one with a stopped or disarmed step.
std::vector<Take> run(const std::vector<Step>& script) {
    auto [recorder, worker] = zandrel_vocrest_engine::transfer::recorder(8, 8);
    worker.stock(1, 2);
    std::vector<Take> takes;
    for (const Step& block : script) {
        std::vector<float> samples(block.n, 0.25f);
        const std::span<const float> inputs[] = {samples};
        recorder.process(inputs, block.position, block.armed, block.playing);
        // Restocking and draining after each step keep the rings from running empty or full, so
        // only the script decides where takes end.
        worker.stock(1, 2);
        while (auto take = worker.take_finished()) {
            // Checking every sample catches gaps and zeroed stretches, not just a wrong length.
            EXPECT_EQ(take->channel_vec(0), std::vector<float>(take->len, 0.25f));
            takes.push_back({take->start, take->len});
        }
    }
    return takes;
}

TEST(Recorder, ScriptedSequencesEndAndStartTakesAtTheRightSamples) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::vector<Take> takes;
    };
    // Steps list position, length, armed and playing, and takes list start and length. In the
    // second case 10 + 2 * 64 = 138 is where disarming ends the take, with length 128. The last
    // case needs two sample blocks, 65536 and 14464 samples.
    const std::vector<Case> cases{
        {"contiguous blocks are one take, stopping ends it",
         {{0, 64}, {64, 64}, {128, 64}, {192, 64, true, false}}, {{0, 192}}},
        {"disarming ends the take at the last recorded sample", {{10, 64}, {74, 64}, {138, 64, false}}, {{10, 128}}},
        {"a host jump ends the take and starts the next in the same block",
         {{0, 64}, {64, 64}, {1000, 64}, {1064, 64, true, false}}, {{0, 128}, {1000, 64}}},
        {"a take that recorded nothing makes none", {{0, 0}, {0, 0, false}}, {}},
        {"not armed records nothing", {{0, 64, false}, {64, 64, false}}, {}},
        {"a take longer than one block of samples",
         {{0, 40000}, {40000, 40000}, {80000, 1, false}}, {{0, 80000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.script), c.takes);
    }
}

void record(Recorder& recorder, std::int64_t position, std::size_t n) {
    std::vector<float> samples(n, 0.5f);
    const std::span<const float> inputs[] = {samples};
    recorder.process(inputs, position, true, true);
}

TEST(Recorder, ATakeOverflowsWhenBlocksRunOutOrAtTheBlockLimit) {
    // Blocks run out: the take ends with what it holds and says it overflowed.
    auto [recorder, worker] = zandrel_vocrest_engine::transfer::recorder(8, 1);
    // The ring holds a single block of 65536. The first 60000 samples fit; the next 10000 would
    // end at 70000 and need a second block, so they are dropped whole.
    worker.stock(1, 1);
    record(recorder, 0, 60000);
    record(recorder, 60000, 10000);
    EXPECT_FALSE(recorder.recording());
    auto take = worker.take_finished();
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->len, 60000u);
    EXPECT_TRUE(take->overflowed);

    // The limit of 5400 blocks a channel: room for them is reserved up front, and a take at
    // the limit refuses the next sample without taking a block from the ring. (Only the last
    // two blocks are real: the others are never written.)
    TakeBuffer full(1);
    EXPECT_GE(full.channels[0].capacity(), max_blocks);
    // resize adds null blocks, which count towards capacity. append writes only from len on, so it
    // does not touch them.
    full.channels[0].resize(max_blocks - 2);
    for (int i = 0; i < 2; ++i) full.channels[0].push_back(Block(new float[block_samples]()));
    // Ten places are left, all in the last real block, and the ten samples below fill them
    // exactly.
    full.len = max_blocks * block_samples - 10;
    auto [blocks_in, blocks_out] = zandrel_vocrest_math::spsc::ring<Block>(2);
    blocks_in.push(Block(new float[block_samples]()));
    const std::vector<float> ten(10, 1.0f), one(1, 1.0f);
    const std::span<const float> last[] = {ten};
    EXPECT_TRUE(full.append(last, blocks_out));
    EXPECT_EQ(full.len, static_cast<std::uint64_t>(max_blocks) * block_samples);
    const std::span<const float> beyond[] = {one};
    EXPECT_FALSE(full.append(beyond, blocks_out));
    EXPECT_TRUE(full.overflowed);
    // The block is still in the ring, so the refusal came before any pop.
    EXPECT_EQ(blocks_out.size(), 1u);
    EXPECT_EQ(full.channels[0].back()[block_samples - 1], 1.0f);
}

TEST(Recorder, TakesLostToAFullQueueAreCounted) {
    auto [recorder, worker] = zandrel_vocrest_engine::transfer::recorder(2, 4);
    // The finished ring has 2 places. The jumps to 1000 and 2000 fill it with the takes from 0 and
    // 1000; the jump to 3000 finds it full, so the take from 2000 is lost and its buffer goes on
    // at 3000.
    for (std::int64_t position : {0, 1000, 2000, 3000}) {
        worker.stock(1, 2);
        record(recorder, position, 64);   // each jump ends the previous take
    }
    EXPECT_EQ(worker.take_lost_count(), 1u);
    // The first call set the count back to zero.
    EXPECT_EQ(worker.take_lost_count(), 0u);
    EXPECT_EQ(worker.take_finished()->start, 0);
    EXPECT_EQ(worker.take_finished()->start, 1000);
    EXPECT_EQ(worker.take_finished(), nullptr);
    EXPECT_EQ(recorder.current_take()->start, 3000);   // the lost take's buffer is reused
}

TEST(Recorder, TheAudioAndWorkerHalvesRunOnTheirOwnThreads) {
    auto [recorder, worker] = zandrel_vocrest_engine::transfer::recorder(8, 16);
    worker.stock(2, 2);
    std::atomic<bool> done{false};
    std::uint64_t recorded = 0;
    std::thread stocker([&, &worker = worker] {
        while (!done.load()) {
            worker.stock(2, 2);
            while (auto take = worker.take_finished()) recorded += take->len;
            std::this_thread::yield();
        }
        while (auto take = worker.take_finished()) recorded += take->len;
    });
    std::vector<float> samples(4096, 0.5f);
    const std::span<const float> inputs[] = {samples, samples};
    std::uint64_t sent = 0;
    // Each of the ten takes has 40 * 4096 = 163840 samples, three blocks for each of two channels,
    // so the ring of 16 must be refilled while recording runs.
    for (std::int64_t block = 0; block < 400; ++block) {
        // A take of 40 blocks, then a jump.
        const std::int64_t position = block * 4096 + (block / 40) * 100000;
        recorder.process(inputs, position, true, true);
        // recording() is true after process only if this segment was stored, so dropped segments
        // are not counted.
        if (recorder.recording()) sent += 4096;
        std::this_thread::yield();
    }
    recorder.end_take();
    // Set after end_take, so the stocker's last drain still finds the final take.
    done.store(true);
    stocker.join();
    // Not an equality: a take that meets a full finished ring is in sent but not in recorded.
    EXPECT_LE(recorded, sent);
    EXPECT_GT(recorded, 0u);
}

}  // namespace
