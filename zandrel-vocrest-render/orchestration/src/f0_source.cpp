/*
 * Chooses the pitch curve to render from by running up to two optional repairs over the active
 * notes. Pitch repair comes first, and period folding then works on its result, or on the input
 * frames if it changed nothing. Folding also needs the audio, which is mixed down to one channel
 * when there are several.
 */
#include "zandrel_vocrest_render/f0_source.h"

#include <algorithm>

#include "zandrel_vocrest_render/f0_repair.h"
#include "zandrel_vocrest_render/period_fold.h"
#include "zandrel_vocrest_render/regions.h"

namespace zandrel_vocrest_render {

using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

std::optional<Frames> repaired_f0(const SourceInput& input, std::span<const SampleSpan> sibilants,
                                  const RenderConfig& config) {
    std::vector<SampleSpan> notes;
    for (const Note& note : input.notes)
        if (is_active(note)) notes.push_back(note.span);
    std::optional<Frames> repaired;
    if (config.repair.f0_repair) repaired = f0_repair::repaired(input.frames, notes, sibilants, config.repair);
    if (!config.repair.f0_period_fold) return repaired;

    zandrel_vocrest_model::ChannelSamples mono;  // a long mix is mapped, as the channels are
    std::span<const float> signal;
    const auto& channels = input.audio.channels;
    if (channels.size() == 1) {
        signal = channels[0];
    } else if (channels.size() > 1) {
        // Channels may differ in length, so the mix ends with the shortest and no channel is read
        // past its end.
        std::size_t shortest = channels[0].size();
        for (const auto& channel : channels) shortest = std::min(shortest, channel.size());
        mono.allow_mapping();
        mono.assign(shortest, 0.0f);
        for (std::size_t i = 0; i < shortest; ++i) {
            float sum = 0.0f;
            for (const auto& channel : channels) sum += channel[i];
            mono[i] = sum / static_cast<float>(channels.size());
        }
        signal = mono;
    }
    auto folded = period_fold::folded(repaired ? *repaired : input.frames, signal, notes, config.repair);
    // When folding changes nothing, the result of the first repair still counts; it is empty if
    // that did nothing either.
    return folded ? std::move(folded) : std::move(repaired);
}

}  // namespace zandrel_vocrest_render
