#include "zandrel_vocrest_vst3/process.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>

#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_vst3::process {

using zandrel_vocrest_engine::HostTransport;

AudioSide::AudioSide(zandrel_vocrest_engine::Processor p)
    : processor(std::move(p)), scratch_a(min_scratch, 0.0f), scratch_b(min_scratch, 0.0f) {}

namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Host samples from the block start to a point `music` quarter notes into the project.
std::int64_t offset_to(const abi::ProcessContext& c, double music) {
    return zandrel_vocrest_math::numeric::round_to<std::int64_t>((music - c.projectTimeMusic) * 60.0 / c.tempo * c.sampleRate);
}

}  // namespace

HostTransport transport_of(const abi::ProcessData& data) noexcept {
    HostTransport t;
    t.offline = data.processMode == abi::kOffline;
    const abi::ProcessContext* c = data.processContext;
    if (c == nullptr) return t;
    const bool tempo_valid = (c->state & abi::kTempoValid) != 0;
    t.tempo = tempo_valid ? c->tempo : 120.0;
    t.position = c->projectTimeSamples;
    t.playing = (c->state & abi::kPlaying) != 0;
    const std::uint32_t cycle_flags = abi::kCycleActive | abi::kProjectTimeMusicValid | abi::kTempoValid;
    if ((c->state & cycle_flags) == cycle_flags && c->tempo > 0.0 && c->sampleRate > 0.0) {
        t.cycle = true;
        t.cycle_start = saturating_add(t.position, offset_to(*c, c->cycleStartMusic));
        t.cycle_end = saturating_add(t.position, offset_to(*c, c->cycleEndMusic));
    }
    return t;
}

void run(AudioSide& side, abi::ProcessData& data) noexcept {
    if (data.numOutputs <= 0 || data.numSamples <= 0 || data.outputs == nullptr) return;
    abi::AudioBusBuffers& out_bus = data.outputs[0];
    out_bus.silenceFlags = 0;
    if (out_bus.numChannels <= 0 || out_bus.channelBuffers32 == nullptr) return;
    const auto n = static_cast<std::size_t>(data.numSamples);

    std::array<std::span<float>, 2> outputs;
    std::size_t output_count = 0;
    for (int c = 0; c < std::min(out_bus.numChannels, 2); ++c) {
        if (out_bus.channelBuffers32[c] == nullptr) break;
        outputs[output_count++] = std::span<float>(out_bus.channelBuffers32[c], n);
    }
    if (output_count == 0) return;

    std::array<std::span<const float>, 2> inputs;
    std::size_t input_count = 0;
    if (data.numInputs > 0 && data.inputs != nullptr && data.inputs[0].channelBuffers32 != nullptr) {
        const abi::AudioBusBuffers& in_bus = data.inputs[0];
        for (int c = 0; c < std::min(in_bus.numChannels, 2); ++c) {
            if (in_bus.channelBuffers32[c] == nullptr) break;
            inputs[input_count++] = std::span<const float>(in_bus.channelBuffers32[c], n);
        }
    }
    if (input_count == 0) {
        const std::size_t silent = std::min(side.scratch_a.size(), n);
        std::fill_n(side.scratch_a.begin(), silent, 0.0f);
        std::fill_n(side.scratch_b.begin(), std::min(side.scratch_b.size(), n), 0.0f);
        inputs[0] = std::span<const float>(side.scratch_a.data(), silent);
        input_count = 1;
    }
    side.processor.process(std::span(inputs.data(), input_count), std::span(outputs.data(), output_count), transport_of(data));
}

void run_ara(zandrel_vocrest_ara::Extension& extension, abi::ProcessData& data, double host_rate) noexcept {
    if (data.numOutputs <= 0 || data.numSamples <= 0 || data.outputs == nullptr) return;
    abi::AudioBusBuffers& out_bus = data.outputs[0];
    out_bus.silenceFlags = 0;
    if (out_bus.numChannels <= 0 || out_bus.channelBuffers32 == nullptr) return;
    const auto n = static_cast<std::size_t>(data.numSamples);
    std::array<float*, 8> outputs{};
    std::size_t count = 0;
    for (int c = 0; c < std::min<int>(out_bus.numChannels, static_cast<int>(outputs.size())); ++c) outputs[count++] = out_bus.channelBuffers32[c];
    if ((extension.roles & zandrel_vocrest_ara::abi::kPlaybackRendererRole) != 0) {
        const abi::ProcessContext* context = data.processContext;
        const bool playing = context != nullptr && (context->state & abi::kPlaying) != 0;
        const bool offline = data.processMode == abi::kOffline;
        zandrel_vocrest_ara::render::process(extension, std::span<float* const>(outputs.data(), count), n,
                                             context != nullptr ? context->projectTimeSamples : 0, playing || offline,
                                             host_rate);
        return;
    }
    const abi::AudioBusBuffers* in_bus = data.numInputs > 0 && data.inputs != nullptr ? &data.inputs[0] : nullptr;
    for (std::size_t c = 0; c < count; ++c) {
        if (outputs[c] == nullptr) continue;
        const float* in = in_bus != nullptr && in_bus->channelBuffers32 != nullptr && in_bus->numChannels > 0
                              ? in_bus->channelBuffers32[std::min<std::size_t>(c, static_cast<std::size_t>(in_bus->numChannels) - 1)]
                              : nullptr;
        if (in == nullptr) std::fill_n(outputs[c], n, 0.0f);
        else if (in != outputs[c]) std::copy_n(in, n, outputs[c]);
    }
}

}  // namespace zandrel_vocrest_vst3::process
