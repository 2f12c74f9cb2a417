// The "sequence" boundary scorer: rows of 35 values per analysis frame (boundary features 0 to
// 25 and nine features of spectral-envelope, formant, level, periodicity, glide, step and
// event change) scored by the built-in sequence network.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/boundary_config.h"
#include "zandrel_vocrest_math/result.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::seq_features {

using zandrel_vocrest_model::Frames;
using boundary::BoundaryConfig;

inline constexpr std::size_t extra_count = 9;
inline constexpr std::size_t row_width = 35;
using ExtraRow = std::array<float, extra_count>;
using SequenceRow = std::array<float, row_width>;

/// Nine extra features per frame; none when the pitch series is empty.
std::vector<ExtraRow> extra_features(const Frames& frames, const SeqFeatureConfig& seq);

/// Columns 0 to 25 of the boundary rows joined with the extra rows.
std::vector<SequenceRow> sequence_features(const Frames& frames, const BoundaryConfig& config,
                                           const SeqFeatureConfig& seq);

/// Mean of the first `count` coefficients of the rows [min(lo, n), min(hi, n)); zeros when empty.
std::vector<float> mean_cepstrum(const zandrel_vocrest_model::FrameRows& rows, std::size_t n, std::size_t lo,
                                 std::size_t hi, std::size_t count);

/// The sequence network's scores; n zeros without a network or when it fails.
std::vector<float> sequence_scores(const Frames& frames, const BoundaryConfig& config);

/// True when the process-wide sequence network holds a network (settling it on first use).
bool network_available();

/// Installs a network from a model file before the first use.
zandrel_vocrest_math::Result<void> use_network_file(const std::string& path);

}  // namespace zandrel_vocrest_analysis::seq_features
