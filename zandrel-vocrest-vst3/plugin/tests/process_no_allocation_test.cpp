// The host's process call, from the process data to the engine, neither allocates nor locks:
// with and without an input bus, with a process context, a cycle and a published render.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_engine/audio_thread.h"
#include "instance_probe.h"
#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_testing/allocation_counter.h"
#include "zandrel_vocrest_vst3/process.h"

namespace {

namespace vst = zandrel_vocrest_vst3::abi;
using namespace zandrel_vocrest_engine;

TEST(Vst3ProcessNoAllocation, TheProcessCallNeitherAllocatesNorLocks) {
    auto instance = zandrel_vocrest_plugin::Instance::create(zandrel_vocrest_plugin::FrontEnd::vst3, nullptr, nullptr);
    ASSERT_TRUE(instance);
    auto shared = zandrel_vocrest_plugin::InstanceProbe::shared(*instance);
    Rendered render;
    render.rate = 48000;
    // The render is built and moved in before the counters are read, so the memory its vectors
    // take is not charged to the process calls.
    render.sources.push_back(RenderedSource{{{0, 1 << 20}}, {std::vector<float>(1 << 16, 0.25f)}, 4096});
    shared->rendered.publish(std::move(render));

    std::vector<float> in_l(512, 0.5f), in_r(512, 0.5f), out_l(512), out_r(512);
    float* ins[2] = {in_l.data(), in_r.data()};
    float* outs[2] = {out_l.data(), out_r.data()};
    vst::AudioBusBuffers in_bus{2, 0, {ins}};
    vst::AudioBusBuffers out_bus{2, 0, {outs}};
    vst::ProcessContext context{};
    context.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid | vst::kCycleActive;
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    context.cycleStartMusic = 0.0;
    context.cycleEndMusic = 16.0;
    vst::ProcessData data{};
    data.numSamples = 512;
    data.numOutputs = 1;
    data.outputs = &out_bus;
    data.processContext = &context;

    // Both counters are read after the instance, buffers and bus structs exist, so only what the
    // loop does can move them. A vector made between here and the checks would fail the test.
    const auto breaches = audio_thread::breaches();
    const std::size_t before = zandrel_vocrest_testing::allocation_count();
    for (int block = 0; block < 200; ++block) {
        context.projectTimeSamples = block * 512;
        // At 120 BPM and 48 kHz a quarter note is 24000 samples. The last block, 199, starts at
        // sample 101888, about 4.25 quarter notes, so the position stays inside the 0 to 16 cycle.
        context.projectTimeMusic = block * 512 / 24000.0;
        // Odd blocks carry the input bus and even blocks have a count of 0 with a null pointer, so
        // each path runs 100 times.
        data.numInputs = block % 2;
        data.inputs = block % 2 ? &in_bus : nullptr;
        zandrel_vocrest_vst3::process::run(*instance, data);
    }
    EXPECT_EQ(zandrel_vocrest_testing::allocation_count(), before);
    EXPECT_EQ(audio_thread::breaches(), breaches);
    // Guards against an empty pass: the counts above would also hold if the published render were
    // never used.
    EXPECT_GT(shared->rendered_samples.load(), 0u);
}

}  // namespace
