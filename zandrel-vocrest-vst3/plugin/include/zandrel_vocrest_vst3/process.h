// The host's process call: the host transport of one block, and the block itself handed to the
// engine's processor. Nothing here locks or allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "zandrel_vocrest_engine/processor.h"
#include "zandrel_vocrest_ara/extension.h"
#include "zandrel_vocrest_vst3/abi.h"

namespace zandrel_vocrest_vst3::process {

/// What the host's processing calls use of an instance. Only `setupProcessing` changes the
/// scratch vectors and the host rate; the host never calls it during `process`.
struct AudioSide {
    explicit AudioSide(zandrel_vocrest_engine::Processor processor);

    zandrel_vocrest_engine::Processor processor;
    std::vector<float> scratch_a;   // silent input for blocks without an input bus
    std::vector<float> scratch_b;
    double host_rate = 48000.0;
};

inline constexpr std::size_t min_scratch = 8192;

/// The transport of a block: tempo (120 without the tempo-valid flag), position and playing
/// from the process context; the cycle only when cycle-active, project-time-music-valid and
/// tempo-valid are all set and tempo and sample rate are above 0. Without a context: position
/// 0, tempo 0, not playing, no cycle. Offline follows the process mode either way.
zandrel_vocrest_engine::HostTransport transport_of(const abi::ProcessData& data) noexcept;

/// One block through the processor (see `transport_of`). Without an output bus, samples or
/// output channels nothing happens. The first output bus's first one or two channels are the
/// outputs; the first input bus's first one or two channels the inputs, or one silent scratch
/// channel (at most the scratch length) when there are none.
void run(AudioSide& side, abi::ProcessData& data) noexcept;
/// One block of an instance bound to an ARA document: the document's playback renderer fills
/// the first output bus when the binding holds that role (playing or offline counts as
/// playing); without it the first input bus is copied through.
void run_ara(zandrel_vocrest_ara::Extension& extension, abi::ProcessData& data, double host_rate) noexcept;

}  // namespace zandrel_vocrest_vst3::process
