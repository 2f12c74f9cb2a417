// Mixing the monitor and preview voices into one block of output, the same for every output
// layout: the monitor window crossfades over what the block holds, the preview tone is added.
#pragma once

#include <cstddef>

#include "zandrel_vocrest_engine/monitor_voice.h"
#include "zandrel_vocrest_engine/preview_voice.h"

namespace zandrel_vocrest_engine {

/// Syncs the monitor voice with its request area, then, when the block has channels, mixes
/// both voices into its `frames` frames: `sample(frame, channel)` gives the sample to change
/// (channel 0 takes the monitor's left, every other channel its right). Never locks, never
/// allocates.
template <typename SampleAt>
void mix_voices(MonitorVoice& monitor, MonitorShared& monitor_shared, PreviewVoice& preview,
                const PreviewShared& preview_shared, float sample_rate, std::size_t frames, std::size_t channels,
                SampleAt&& sample);

// ---- implementation ---------------------------------------------------------

template <typename SampleAt>
void mix_voices(MonitorVoice& monitor, MonitorShared& monitor_shared, PreviewVoice& preview,
                const PreviewShared& preview_shared, float sample_rate, std::size_t frames, std::size_t channels,
                SampleAt&& sample) {
    monitor.sync(monitor_shared, sample_rate);
    if (channels == 0) return;
    for (std::size_t f = 0; f < frames; ++f) {
        const auto [left, right, gain] = monitor.next_frame();
        if (gain <= 0.0f) continue;
        for (std::size_t c = 0; c < channels; ++c) {
            float& out = sample(f, c);
            out += ((c == 0 ? left : right) - out) * gain;
        }
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const float tone = preview.next_sample(preview_shared, sample_rate);
        if (tone == 0.0f) continue;
        for (std::size_t c = 0; c < channels; ++c) sample(f, c) += tone;
    }
}

}  // namespace zandrel_vocrest_engine
