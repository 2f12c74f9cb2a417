// The per-frame scores that melodic segmentation reads from the boundary and sibilant
// scorers, and the greedy pick of boundary frames.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/segment.h"

namespace zandrel_vocrest_analysis::segment::detail {

/// One boundary score per frame: the run's precomputed scores when they fit the frames (the
/// detection run computes them with the boundary scorer); without them every score is 0 and
/// scored mode cuts no voiced stretch.
std::vector<float> boundary_scores(const Frames& frames, const SegmentConfig& config);

/// One sibilant score per frame for learned mode: the run's precomputed scores when they fit
/// the frames, else 0 throughout (no sibilant frames).
std::vector<float> sibilant_scores(const Frames& frames, const SegmentConfig& config);

/// The frames in [from, min(to, len)) scoring at least `threshold`, strongest first (earlier
/// first among equals), each kept when at least `min_gap` from every frame kept before;
/// returned in ascending order.
std::vector<std::size_t> pick(std::span<const float> scores, std::size_t from, std::size_t to, std::size_t min_gap,
                              float threshold);

}  // namespace zandrel_vocrest_analysis::segment::detail
