/*
 * Turns one VST 3 process call into a block for the plug-in instance. run checks the bus pointers
 * and counts, wraps the first input and output bus in spans over the host's own channel arrays,
 * adds the transport and hands the block on. transport_of gives the cycle as host sample
 * positions, which it gets by adding musical offsets, converted to samples, to the current
 * position.
 */
#include "zandrel_vocrest_vst3/process.h"

#include <algorithm>
#include <limits>
#include <span>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_vst3::process {

using zandrel_vocrest_plugin::HostTransport;

namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Only operands of the same sign can overflow, so the sign of b alone picks the limit.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Host samples from the block start to a point `music` quarter notes into the project.
std::int64_t offset_to(const abi::ProcessContext& c, double music) {
    // Negative for a point already passed. Four quarters ahead at tempo 120 and 48000 Hz gives 4 *
    // 60 / 120 * 48000 = 96000 samples.
    return zandrel_vocrest_math::numeric::round_to<std::int64_t>((music - c.projectTimeMusic) * 60.0 / c.tempo * c.sampleRate);
}

}  // namespace

HostTransport transport_of(const abi::ProcessData& data) noexcept {
    HostTransport t;
    t.offline = data.processMode == abi::kOffline;
    const abi::ProcessContext* c = data.processContext;
    if (c == nullptr) return t;
    // A host that reports no tempo has none (0), never a tempo of ours.
    if ((c->state & abi::kTempoValid) != 0) t.tempo = c->tempo;
    t.position = c->projectTimeSamples;
    t.playing = (c->state & abi::kPlaying) != 0;
    const std::uint32_t cycle_flags = abi::kCycleActive | abi::kProjectTimeMusicValid | abi::kTempoValid;
    // offset_to measures from the musical position and divides by the tempo, so one missing flag
    // or a zero tempo leaves the cycle off.
    if ((c->state & cycle_flags) == cycle_flags && c->tempo > 0.0 && c->sampleRate > 0.0) {
        t.cycle = true;
        t.cycle_start = saturating_add(t.position, offset_to(*c, c->cycleStartMusic));
        t.cycle_end = saturating_add(t.position, offset_to(*c, c->cycleEndMusic));
    }
    return t;
}

void run(zandrel_vocrest_plugin::Instance& instance, abi::ProcessData& data) noexcept {
    if (data.numOutputs <= 0 || data.numSamples <= 0 || data.outputs == nullptr) return;
    abi::AudioBusBuffers& out_bus = data.outputs[0];
    out_bus.silenceFlags = 0;
    if (out_bus.numChannels <= 0 || out_bus.channelBuffers32 == nullptr) return;
    zandrel_vocrest_plugin::Block block;
    block.outputs = std::span<float* const>(out_bus.channelBuffers32, static_cast<std::size_t>(out_bus.numChannels));
    // Without a usable input bus block.inputs keeps its initial value and the instance still runs.
    if (data.numInputs > 0 && data.inputs != nullptr && data.inputs[0].channelBuffers32 != nullptr &&
        data.inputs[0].numChannels > 0) {
        const abi::AudioBusBuffers& in_bus = data.inputs[0];
        block.inputs = std::span<const float* const>(in_bus.channelBuffers32, static_cast<std::size_t>(in_bus.numChannels));
    }
    block.frames = static_cast<std::size_t>(data.numSamples);
    block.transport = transport_of(data);
    instance.process(block);
}

}  // namespace zandrel_vocrest_vst3::process
