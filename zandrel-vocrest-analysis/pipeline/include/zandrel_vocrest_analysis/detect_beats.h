// Beat detection of a source with the whole detection settings, for the beat detection that
// the source commands defer until after an import.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_model/beats.h"
#include "zandrel_vocrest_model/events.h"

namespace zandrel_vocrest_analysis {

/// The beats of a source's mono mix with the `tempo` section of `config` and a progress
/// callback that never cancels (`tempo::detect_beats_audio_with_progress`); none for too
/// little audio or too few onset events. Pure; any thread.
std::optional<zandrel_vocrest_model::Beats> detect_beats(std::span<const float> audio, std::uint32_t sample_rate,
                                                         std::span<const zandrel_vocrest_model::Event> onsets,
                                                         const DetectConfig& config);

}  // namespace zandrel_vocrest_analysis
