// The v3 boundary network's inputs (sequence rows, mel rows and posteriors on the front-end
// grid) and the decoding of its heat and offset outputs into boundary scores per analysis frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/boundary_config.h"
#include "zandrel_vocrest_analysis/frontend.h"
#include "zandrel_vocrest_analysis/seq_features.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::boundary_v3 {

using boundary::BoundaryConfig;
using zandrel_vocrest_math::Result;
using zandrel_vocrest_model::Frames;

/// The network inputs, one row per front-end frame.
struct V3Inputs {
    std::vector<seq_features::SequenceRow> seq;
    std::vector<std::array<float, 64>> mel;
    std::vector<std::array<float, 6>> posteriors;
    double hop_seconds = 0.005;
};

/// Runs a front end of the default settings on the audio, then `inputs_from_frontend`.
Result<V3Inputs> inputs(std::span<const float> audio, std::uint32_t sample_rate, const Frames& frames,
                        const BoundaryConfig& config);
V3Inputs inputs_from_frontend(const frontend::FrontendOutput& output, const Frames& frames,
                              const BoundaryConfig& config);

/// n zeros without a network, on a failed run, or when the inputs are empty.
std::vector<float> scores_from_inputs(const V3Inputs& inputs, const Frames& frames, const BoundaryConfig& config);
/// Scores from the process-wide v3 network, or none when it is absent or its run fails.
std::optional<std::vector<float>> network_scores(const V3Inputs& inputs, const Frames& frames,
                                                 const BoundaryConfig& config);
std::vector<float> scores_from_audio(std::span<const float> audio, std::uint32_t sample_rate, const Frames& frames,
                                     const BoundaryConfig& config);

/// Boundary scores on the analysis grid from the heat peaks, each moved by its offset (ms).
std::vector<float> decode(std::span<const float> heat, std::span<const float> offset, const Frames& frames,
                          const BoundaryConfig& config, float max_offset_ms, double hop_seconds);

bool network_available();
zandrel_vocrest_math::Result<void> use_network_file(const std::string& path);

}  // namespace zandrel_vocrest_analysis::boundary_v3
