// The v4 boundary network: boundary scores as for v3, and its note-end and presence outputs,
// which pull note ends in and remove notes without presence after segmentation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/boundary_v3.h"
#include "zandrel_vocrest_model/note.h"

namespace zandrel_vocrest_analysis::boundary_v4 {

using boundary::BoundaryConfig;
using boundary::V4Post;
using boundary_v3::V3Inputs;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;

/// The four outputs of one v4 run with the hop of its grid.
struct V4Outputs {
    std::vector<float> heat;
    std::vector<float> offset;
    std::vector<float> off_heat;
    std::vector<float> presence;
    double hop_seconds = 0.005;
};

struct V4Scores {
    std::vector<float> scores;
    std::optional<V4Post> post;
};

/// Runs the process-wide v4 network; none when it is absent or its run fails.
std::optional<V4Outputs> run_network(const V3Inputs& inputs);

V4Scores decode_outputs(const std::optional<V4Outputs>& outputs, const Frames& frames, const BoundaryConfig& config);
V4Scores scores_from_inputs(const V3Inputs& inputs, const Frames& frames, const BoundaryConfig& config);
V4Scores scores_from_audio(std::span<const float> audio, std::uint32_t sample_rate, const Frames& frames,
                           const BoundaryConfig& config);

/// Pulls note ends in to the first note-end peak or presence drop, then removes the notes
/// whose mean presence is below `presence_threshold`.
void refine_notes(std::vector<Note>& notes, const V4Post& extra, std::uint32_t sample_rate, const V4Config& config);

bool network_available();
zandrel_vocrest_math::Result<void> use_network_file(const std::string& path);

}  // namespace zandrel_vocrest_analysis::boundary_v4
