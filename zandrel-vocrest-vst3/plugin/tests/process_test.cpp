/*
 * Checks how host process data becomes the engine's transport and how a block of audio reaches the
 * output buses. The transport test calls transport_of directly on a table of contexts, with no
 * instance needed. The other tests build an Engine, point bus structs at local vectors, call
 * process::run and then read the vectors and the shared block counter. Output vectors start at
 * 9.0, a value that neither the input nor silence contains, so a sample that was not written can
 * be told apart.
 */
#include "zandrel_vocrest_vst3/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "instance_probe.h"
#include "zandrel_vocrest_engine/shared.h"

namespace {

using namespace zandrel_vocrest_vst3;
namespace vst = zandrel_vocrest_vst3::abi;
using zandrel_vocrest_plugin::HostTransport;

// The flags a cycle needs together. Rows below drop one at a time and expect the cycle to go off;
// a sample rate of 0 turns it off too, even with all three set.
constexpr std::uint32_t all_cycle_flags = vst::kCycleActive | vst::kProjectTimeMusicValid | vst::kTempoValid;

TEST(Vst3Transport, FollowsTheProcessContextAndItsValidityFlags) {
    struct Row {
        const char* name;
        bool has_context;
        std::int32_t mode;
        std::uint32_t state;
        double tempo;
        double rate;
        double music;   // project time in quarter notes
        double cycle_start;
        double cycle_end;
        HostTransport expected;
    };
    // Cycle bounds are expected as the sample position plus the distance in quarter notes from the
    // project's music time. In the first cycle row, start is 48000 + (1.0 - 2.0) * 24000 = 24000
    // and end is 48000 + 3.5 * 24000 = 132000. At a rate of 1.0 a quarter note is half a sample,
    // so the offsets 0.5 and -0.5 round to 1 and -1, giving 48001 and 47999. A bound of 1e300 must
    // clamp to the largest 64-bit integer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Position 48000 samples at 120 BPM and 48 kHz: one quarter note is 24000 samples.
    const Row rows[] = {
        {"no context", false, vst::kRealtime, 0, 0, 0, 0, 0, 0, HostTransport{}},
        {"no context, offline", false, vst::kOffline, 0, 0, 0, 0, 0, 0, HostTransport{.offline = true}},
        {"playing, cycle", true, vst::kRealtime, all_cycle_flags | vst::kPlaying, 120, 48000, 2.0, 1.0, 5.5,
         HostTransport{.cycle = true, .cycle_start = 24000, .cycle_end = 132000, .position = 48000, .tempo = 120, .playing = true}},
        {"cycle not active", true, vst::kRealtime, vst::kProjectTimeMusicValid | vst::kTempoValid, 120, 48000, 2.0, 1.0, 5.5,
         HostTransport{.position = 48000, .tempo = 120}},
        {"music time not valid", true, vst::kRealtime, vst::kCycleActive | vst::kTempoValid | vst::kPlaying, 120, 48000, 2.0, 1.0,
         5.5, HostTransport{.position = 48000, .tempo = 120, .playing = true}},
        {"tempo not valid: none and no cycle", true, vst::kPrefetch, vst::kCycleActive | vst::kProjectTimeMusicValid, 90, 48000,
         2.0, 1.0, 5.5, HostTransport{.position = 48000}},
        {"no sample rate: no cycle", true, vst::kOffline, all_cycle_flags, 120, 0, 2.0, 1.0, 5.5,
         HostTransport{.position = 48000, .tempo = 120, .offline = true}},
        {"half a sample rounds away from zero", true, vst::kRealtime, all_cycle_flags, 120, 1.0, 2.0, 3.0, 1.0,
         HostTransport{.cycle = true, .cycle_start = 48001, .cycle_end = 47999, .position = 48000, .tempo = 120}},
        {"not-a-number bound gives offset 0", true, vst::kRealtime, all_cycle_flags, 120, 48000, 2.0, nan, 1e300,
         HostTransport{.cycle = true, .cycle_start = 48000, .cycle_end = std::numeric_limits<std::int64_t>::max(),
                       .position = 48000, .tempo = 120}},
    };
    for (const Row& row : rows) {
        vst::ProcessContext context{};
        context.state = row.state;
        context.tempo = row.tempo;
        context.sampleRate = row.rate;
        // The same for every row: the expected position comes from this field whether or not the
        // music time is valid, and is the default when no context is attached.
        context.projectTimeSamples = 48000;
        context.projectTimeMusic = row.music;
        context.cycleStartMusic = row.cycle_start;
        context.cycleEndMusic = row.cycle_end;
        vst::ProcessData data{};
        data.processMode = row.mode;
        data.processContext = row.has_context ? &context : nullptr;
        const HostTransport t = process::transport_of(data);
        // Fields are compared one by one with the row's name, so a failure tells which case and
        // which field broke.
        EXPECT_EQ(t.cycle, row.expected.cycle) << row.name;
        EXPECT_EQ(t.cycle_start, row.expected.cycle_start) << row.name;
        EXPECT_EQ(t.cycle_end, row.expected.cycle_end) << row.name;
        EXPECT_EQ(t.position, row.expected.position) << row.name;
        EXPECT_EQ(t.tempo, row.expected.tempo) << row.name;
        EXPECT_EQ(t.playing, row.expected.playing) << row.name;
        EXPECT_EQ(t.offline, row.expected.offline) << row.name;
    }
}

struct Engine {
    // Must stay declared before shared: members are initialised in declaration order, and shared's
    // initialiser dereferences this pointer.
    std::unique_ptr<zandrel_vocrest_plugin::Instance> instance =
        zandrel_vocrest_plugin::Instance::create(zandrel_vocrest_plugin::FrontEnd::vst3, nullptr, nullptr);
    std::shared_ptr<zandrel_vocrest_engine::Shared> shared = zandrel_vocrest_plugin::InstanceProbe::shared(*instance);
};

TEST(Vst3Process, PassesInputThroughOnlyOnTheChannelsItOwns) {
    Engine engine;
    // Left and right differ in value and sign, so swapped or mixed channels would show.
    std::vector<float> in_l(64, 0.25f), in_r(64, -0.5f);
    std::vector<float> out_l(64, 9.0f), out_r(64, 9.0f), out_c(64, 9.0f);
    float* ins[2] = {in_l.data(), in_r.data()};
    float* outs[3] = {out_l.data(), out_r.data(), out_c.data()};
    vst::AudioBusBuffers in_bus{2, 0, {ins}};
    // The silence flags start set, so the check for 0 proves that run clears them rather than
    // leaving them alone.
    vst::AudioBusBuffers out_bus{3, 0xFF, {outs}};
    vst::ProcessData data{};
    data.numSamples = 64;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    process::run(*engine.instance, data);
    EXPECT_EQ(out_bus.silenceFlags, 0u);
    EXPECT_EQ(out_l, in_l);
    EXPECT_EQ(out_r, in_r);
    EXPECT_EQ(out_c, std::vector<float>(64, 9.0f));   // a third channel is not ours to write
    EXPECT_EQ(engine.shared->blocks.load(), 1u);

    // Mono output bus: only its one channel.
    std::fill(out_l.begin(), out_l.end(), 9.0f);
    // The pointer array still has three entries, so the channel count of 1 is the only thing that
    // limits the write. The input stays stereo, and the output must equal the left channel, not an
    // average, which would be -0.125.
    vst::AudioBusBuffers mono{1, 0, {outs}};
    data.outputs = &mono;
    process::run(*engine.instance, data);
    EXPECT_EQ(out_l, in_l);
}

TEST(Vst3Process, DoesNothingWithoutOutputsOrSamples) {
    Engine engine;
    std::vector<float> out(32, 9.0f);
    float* outs[1] = {out.data()};
    vst::AudioBusBuffers out_bus{1, 1, {outs}};
    struct Row {
        std::int32_t outputs;
        std::int32_t samples;
        bool bus_array;
    };
    // Each row breaks one condition: no output bus, no samples, a negative sample count, or a null
    // bus array despite a count of 1. The rest of each row is usable, so no other condition can
    // hide a missing check.
    for (const Row row : {Row{0, 32, true}, Row{1, 0, true}, Row{1, -4, true}, Row{1, 32, false}}) {
        vst::ProcessData data{};
        data.numSamples = row.samples;
        data.numOutputs = row.outputs;
        data.outputs = row.bus_array ? &out_bus : nullptr;
        process::run(*engine.instance, data);
    }
    EXPECT_EQ(out, std::vector<float>(32, 9.0f));
    // The instance is shared by all four rows, so 0 here means that none of the calls was counted
    // as a block.
    EXPECT_EQ(engine.shared->blocks.load(), 0u);
}

TEST(Vst3Process, WithoutInputsABlockLongerThanTheScratchGetsSilenceOfTheScratchLength) {
    Engine engine;
    // Goes 100 samples past min_scratch, so the block cannot fit in a buffer of just that size.
    const std::size_t n = zandrel_vocrest_plugin::min_scratch + 100;
    std::vector<float> out(n, 9.0f);
    float* outs[1] = {out.data()};
    vst::AudioBusBuffers out_bus{1, 0, {outs}};
    vst::ProcessData data{};
    data.numSamples = static_cast<std::int32_t>(n);
    data.numOutputs = 1;
    data.outputs = &out_bus;
    process::run(*engine.instance, data);
    // The whole vector is compared, so the last 100 samples must be zero as well; a tail left at
    // 9.0 would fail.
    EXPECT_EQ(out, std::vector<float>(n, 0.0f));
}

}  // namespace
