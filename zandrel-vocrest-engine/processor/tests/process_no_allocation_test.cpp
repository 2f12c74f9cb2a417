// The process call on its normal path allocates nothing and takes no lock: the counting
// allocator sees no allocation and the audio-thread checks see no breach while it records a
// take, plays a render, a monitor window and a preview.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zandrel_vocrest_engine/audio_thread.h"
#include "zandrel_vocrest_engine/processor.h"
#include "zandrel_vocrest_testing/allocation_counter.h"

namespace {

using namespace zandrel_vocrest_engine;

TEST(ProcessNoAllocation, TheProcessCallNeitherAllocatesNorLocks) {
    auto shared = std::make_shared<AudioShared>(48000);
    Processor processor(shared);
    auto worker = processor.take_recorder_worker();
    worker->stock(2, 2);

    Rendered render;
    render.rate = 48000;
    render.sources.push_back(RenderedSource{{{0, 1 << 20}}, {std::vector<float>(1 << 16, 0.25f)}, 4096});
    shared->rendered.publish(std::move(render));
    shared->monitor.start(7);
    shared->monitor.publish_window({std::vector<float>(2400, 0.1f)}, shared->monitor.generation.load());
    const double chord[] = {220.0, 277.18, 329.63};
    shared->preview.request_together(chord);

    std::vector<std::vector<float>> in(2, std::vector<float>(512, 0.5f)), out(2, std::vector<float>(512));
    std::vector<std::span<const float>> ins(in.begin(), in.end());
    std::vector<std::span<float>> outs(out.begin(), out.end());

    const auto breaches = audio_thread::breaches();
    const std::size_t before = zandrel_vocrest_testing::allocation_count();
    std::int64_t position = 0;
    for (int block = 0; block < 200; ++block) {
        const bool recording = block >= 100 && block < 150;
        shared->transfer_armed.store(recording);
        processor.process(ins, outs, HostTransport{.position = position, .tempo = 120.0, .playing = true});
        position += 512;
    }
    processor.process(ins, outs, HostTransport{.position = position});   // stopped: the take ends
    EXPECT_EQ(zandrel_vocrest_testing::allocation_count(), before);
    EXPECT_EQ(audio_thread::breaches(), breaches);
    EXPECT_GT(shared->rendered_samples.load(), 0u);
    auto take = worker->take_finished();
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->len, 50u * 512u);
}

}  // namespace
