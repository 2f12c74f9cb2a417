/*
 * Runs the audio beat chain on a take with the tempo part of the settings, in the calling thread,
 * under a progress callback that answers true each time and so never asks for a stop.
 */
#include "zandrel_vocrest_analysis/detect_beats.h"

#include "zandrel_vocrest_analysis/tempo.h"

namespace zandrel_vocrest_analysis {

std::optional<zandrel_vocrest_model::Beats> detect_beats(std::span<const float> audio, std::uint32_t sample_rate,
                                                         std::span<const zandrel_vocrest_model::Event> onsets,
                                                         const DetectConfig& config) {
    return tempo::detect_beats_audio_with_progress(audio, sample_rate, onsets, config.tempo,
                                                   [](float) { return true; });
}

}  // namespace zandrel_vocrest_analysis
