// The automatic algorithm choice: measures how tonal, harmonic, polyphonic and decaying a
// recording is and picks the detection algorithm; a polyphonic algorithm falls back to
// percussive, with a warning, when the recording has too little tonal content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/auto_config.h"
#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::auto_choice {

using zandrel_vocrest_model::Algorithm;

/// One chroma frame as the polyphonic share counts it.
struct ChromaFrame {
    double energy = 0.0;
    std::size_t sounding = 0;
};

/// The chroma analysis the polyphonic share uses: the audio chroma unless a stand-in is
/// installed; installing none restores the audio chroma.
using ChromaFn = std::function<std::vector<ChromaFrame>(std::span<const float>, std::uint32_t,
                                                        const chroma::ChromaConfig&)>;
void set_chroma(ChromaFn fn);

/// The display name of an algorithm, for messages.
std::string display_name(Algorithm algorithm);

/// "{} is not available in this build. ..." for a polyphonic algorithm.
std::string missing_feature_warning(Algorithm algorithm);

/// The segmentation's silence level (dB) from the configuration.
float segment_silence_db(const DetectConfig& config);

float tonal_share(const zandrel_vocrest_model::Frames& frames, const DetectConfig& config);
double harmonic_share(std::span<const float> samples, std::uint32_t sample_rate,
                      const zandrel_vocrest_model::Frames& frames, const AutoConfig& config);
double polyphonic_share(std::span<const float> samples, std::uint32_t sample_rate,
                        const AutoConfig& config);
double decay_share(const zandrel_vocrest_model::Frames& frames, const DetectConfig& config,
                   const AutoConfig& auto_config);

Algorithm choose_algorithm(std::span<const float> samples, std::uint32_t sample_rate,
                           const zandrel_vocrest_model::Frames& frames, const AutoConfig& auto_config,
                           const DetectConfig& config);

struct Resolved {
    Algorithm algorithm = Algorithm::melodic;
    std::vector<std::string> warnings;
};

Resolved resolve_algorithm(std::span<const float> samples, std::uint32_t sample_rate,
                           const zandrel_vocrest_model::Frames& frames,
                           std::optional<Algorithm> requested, const AutoConfig& auto_config,
                           const DetectConfig& config);

}  // namespace zandrel_vocrest_analysis::auto_choice
