/*
 * Drives whole blocks through a real `Processor` and `AudioShared` and checks the samples and
 * counters that come out. The sample values show their origin: 0.5 is input, -1 is an output never
 * written, and 1000 or more is the fixture's render, whose value also gives its index. A table
 * covers transport states and output counts; separate tests cover recording, the offline wait and
 * publication from a second thread.
 */
#include "zandrel_vocrest_engine/processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace zandrel_vocrest_engine;

constexpr float input_level = 0.5f;

// Render sample j of the published source is 1000 + j; it covers host samples [100, 150).
float rendered_at(std::size_t j) { return 1000.0f + static_cast<float>(j); }

// `shared` has to be declared before `processor`, whose initializer uses it.
struct Fixture {
    std::shared_ptr<AudioShared> shared = std::make_shared<AudioShared>(48000);
    Processor processor{shared};

    Fixture() {
        Rendered render;
        RenderedSource source;
        source.offset = 100;
        source.ranges = {{0, 50}};
        // The source holds 200 samples but its range covers 50, so a value from 1050 up in an
        // output would mean the range was ignored. One channel also makes the second output depend
        // on the repeat of the last channel.
        std::vector<float> samples(200);
        for (std::size_t j = 0; j < samples.size(); ++j) samples[j] = rendered_at(j);
        source.channels = {samples};
        render.sources = {source};
        // Must equal the host rate, or the offline case would sit out the whole wait limit.
        render.rate = 48000;
        shared->rendered.publish(std::move(render));
    }

    // Two inputs are passed whatever the output count. The spans view `in` and `out`, so the
    // returned vectors hold what the processor wrote.
    std::vector<std::vector<float>> run(std::size_t outputs, std::size_t n, const HostTransport& transport) {
        std::vector<std::vector<float>> in(2, std::vector<float>(n, input_level));
        std::vector<std::vector<float>> out(outputs, std::vector<float>(n, -1.0f));
        std::vector<std::span<const float>> ins(in.begin(), in.end());
        std::vector<std::span<float>> outs(out.begin(), out.end());
        processor.process(ins, outs, transport);
        return out;
    }
};

// Where a block takes rendered samples: `count` samples from block index `at`, render index `from`.
struct Taken {
    std::size_t at, count, from;
};

struct Case {
    const char* name;
    HostTransport transport;
    std::size_t outputs;
    std::vector<Taken> taken;
    std::int64_t position_after;
};

TEST(Processor, ReplacesTheInputWithTheRenderOnlyWhereAndWhenItShould) {
    // The block covers [80, 144) and the render starts at 100, so 20 input samples come first and
    // then 44 rendered ones.
    HostTransport playing{.position = 80, .playing = true};
    HostTransport stopped{.position = 80};
    HostTransport offline{.position = 80, .offline = true};
    // The cycle ends inside the block: 20 samples at 180, then 44 from the cycle start 100.
    HostTransport wrap{.cycle = true, .cycle_start = 100, .cycle_end = 200, .position = 180, .playing = true};
    // A block that ends exactly at the cycle end is one segment.
    HostTransport at_end{.cycle = true, .cycle_start = 100, .cycle_end = 144, .position = 80, .playing = true};
    // The straddling case expects the same samples by another route: 180 to 199 lie past the
    // rendered range, and the wrap to 100 falls on block index 20. Its end position is 100 + 44 =
    // 144.
    const std::vector<Case> cases{
        {"playing", playing, 2, {{20, 44, 0}}, 144},
        {"stopped", stopped, 2, {}, 144},
        {"offline with a current render", offline, 2, {{20, 44, 0}}, 144},
        {"cycle straddling the block", wrap, 2, {{20, 44, 0}}, 144},
        {"block ending at the cycle end", at_end, 2, {{20, 44, 0}}, 144},
        {"one output", playing, 1, {{20, 44, 0}}, 144},
        {"no output", playing, 0, {}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts the counters and peaks afresh.
        Fixture fixture;
        // The block length comes from the first output, so without outputs it is 0 and the
        // position stays at 80.
        const auto out = fixture.run(c.outputs, c.outputs == 0 ? 0 : 64, c.transport);
        std::uint64_t replaced = 0;
        for (const auto& channel : out) {
            std::vector<float> expected(64, input_level);
            for (const Taken& t : c.taken)
                for (std::size_t i = 0; i < t.count; ++i) expected[t.at + i] = rendered_at(t.from + i);
            EXPECT_EQ(channel, expected);
        }
        for (const Taken& t : c.taken) replaced += t.count;
        // Two outputs still count 44, not 88.
        EXPECT_EQ(fixture.shared->rendered_samples.load(), replaced);
        EXPECT_EQ(fixture.shared->host_position.load(), c.position_after);
        EXPECT_EQ(fixture.shared->blocks.load(), 1u);
        if (c.outputs == 1) EXPECT_EQ(fixture.shared->peaks.right(), fixture.shared->peaks.left());
        // Render values rise with their index, so the last one taken, index 43, is the peak: 1043.
        if (c.outputs == 2 && !c.taken.empty()) EXPECT_FLOAT_EQ(fixture.shared->peaks.left(), rendered_at(43));
    }
}

// The block is the one that plays 44 rendered samples in the table above, so pure input shows that
// recording holds the render back.
TEST(Processor, WhileATakeIsRecordedTheInputIsHeardAndRecorded) {
    Fixture fixture;
    auto worker = fixture.processor.take_recorder_worker();
    ASSERT_TRUE(worker.has_value());
    EXPECT_FALSE(fixture.processor.take_recorder_worker().has_value());
    worker->stock(2, 2);
    fixture.shared->transfer_armed = true;
    const auto out = fixture.run(2, 64, HostTransport{.position = 80, .playing = true});
    EXPECT_EQ(out[0], std::vector<float>(64, input_level));
    EXPECT_TRUE(fixture.processor.recorder().recording());
    EXPECT_EQ(fixture.processor.recorder().current_take()->len, 64u);
}

TEST(Processor, OfflineWaitsForTheRenderOfTheCurrentRevision) {
    Fixture fixture;
    // Makes the fixture's render stale, so the offline block has to poll until the publisher
    // thread delivers revision 1. Without the wait the old render would be heard from index 20.
    fixture.shared->raise_revision();
    std::thread publisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Rendered fresh;
        fresh.revision = 1;
        fresh.rate = 48000;
        fixture.shared->rendered.publish(std::move(fresh));
    });
    const auto out = fixture.run(2, 64, HostTransport{.position = 80, .offline = true});
    publisher.join();
    EXPECT_EQ(out[0], std::vector<float>(64, input_level));   // the new, empty render: input passes
    EXPECT_EQ(fixture.shared->rendered_samples.load(), 0u);
}

// Each render is filled with its own revision number, so a block that mixed two renders would hold
// unequal samples. The loop that waits for offset 0 skips the fixture's render, which starts
// partway through a block and would leave input beside it.
TEST(Processor, PublishingWhileTheAudioThreadPlaysIsSafe) {
    Fixture fixture;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (std::uint64_t revision = 0; revision <= 300; ++revision) {
            Rendered render;
            RenderedSource source;
            source.offset = 0;
            source.ranges = {{0, 1 << 20}};
            source.channels = {std::vector<float>(4096, static_cast<float>(revision))};
            render.sources = {source};
            // No rate is set: just the offline wait compares it, and these blocks are not offline.
            render.revision = revision;
            fixture.shared->rendered.publish(std::move(render));
        }
        done = true;
    });
    while (fixture.shared->rendered.snapshot()->sources[0].offset != 0) std::this_thread::yield();
    std::int64_t position = 0;
    while (!done) {
        // The modulo keeps a block's end at 3999 + 64 = 4063 or below, within the 4096 samples
        // held; past them the input would show through and break the equality.
        const auto out = fixture.run(2, 64, HostTransport{.position = position % 4000, .playing = true});
        for (float sample : out[0]) EXPECT_EQ(sample, out[0][0]);
        position += 64;
    }
    worker.join();
}

}  // namespace
