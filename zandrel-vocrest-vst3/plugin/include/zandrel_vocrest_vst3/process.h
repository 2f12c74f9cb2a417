// The host's process call: the host transport of one block, and the block itself read out of
// the process data and handed to the plug-in instance. Nothing here locks or allocates: both
// run on the host's processing thread ([audio thread, no allocation]).
#pragma once

#include "zandrel_vocrest_plugin/instance.h"
#include "zandrel_vocrest_vst3/abi.h"

namespace zandrel_vocrest_vst3::process {

/// The transport of a block: tempo (120 without the tempo-valid flag), position and playing
/// from the process context; the cycle only when cycle-active, project-time-music-valid and
/// tempo-valid are all set and tempo and sample rate are above 0. Without a context: position
/// 0, tempo 0, not playing, no cycle. Offline follows the process mode either way.
zandrel_vocrest_plugin::HostTransport transport_of(const abi::ProcessData& data) noexcept;

/// One block through the instance (see `Instance::process`): the first output bus's channels
/// are the outputs, the first input bus's the inputs. Without an output bus, samples or output
/// channels nothing happens; otherwise the output bus is marked not silent.
void run(zandrel_vocrest_plugin::Instance& instance, abi::ProcessData& data) noexcept;

}  // namespace zandrel_vocrest_vst3::process
