// Boundary scoring: feature rows of 29 values per analysis frame, one boundary score per frame
// from the configured scorer, and the pick of boundary frames from a score curve.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/boundary_config.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::boundary {

using zandrel_vocrest_model::Frames;

inline constexpr std::size_t feature_count = 29;
using FeatureRow = std::array<float, feature_count>;

/// The nine series prepared once per call before the rows.
struct Series {
    std::vector<float> rel_db;
    std::vector<float> periodicity;
    std::vector<float> voiced;
    std::vector<float> short_cents;
    std::vector<float> long_cents;
    std::vector<float> slope;
    std::vector<float> flux;
    std::vector<float> mfcc_change;
    std::vector<float> seventh;
};

/// One row per frame (none when the pitch series is empty).
std::vector<FeatureRow> features(const Frames& frames, const BoundaryConfig& config);

/// Cents against 440 Hz for voiced frames, gaps filled from the neighbouring voiced frames.
std::vector<float> filled_cents(std::span<const float> pitch_hz);

/// Centred mean over max(width / 2, 1) frames on each side, cut at the ends.
std::vector<float> smooth(std::span<const float> values, std::size_t width);

/// Frame count of x milliseconds at `fps`, rounded half away from zero (NaN gives 0).
std::ptrdiff_t frames_of_ms(double ms, double fps);

/// One score in [0, 1] per frame, from the configured scorer.
std::vector<float> scores(const Frames& frames, const BoundaryConfig& config);

/// The scores of the tree model alone.
std::vector<float> tree_scores(const Frames& frames, const BoundaryConfig& config);

/// The frames of [start, min(end, len)) scoring at least `threshold`, strongest first (the
/// earlier frame wins a tie), each kept when at least `min_distance` from every frame kept
/// before; in ascending order.
std::vector<std::size_t> pick(std::span<const float> scores, std::size_t start, std::size_t end,
                              std::size_t min_distance, float threshold);

}  // namespace zandrel_vocrest_analysis::boundary
