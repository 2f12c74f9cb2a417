/*
 * Supplies per-frame scores from the configuration, or zeros when none match the frame count, and
 * picks well-separated peaks from such scores.
 */
#include "boundary_scores.h"

#include <algorithm>

namespace zandrel_vocrest_analysis::segment::detail {

std::vector<float> boundary_scores(const Frames& frames, const SegmentConfig& config) {
    if (config.precomputed_scores && config.precomputed_scores->size() == frames.size())
        return *config.precomputed_scores;
    return std::vector<float>(frames.size(), 0.0f);
}

std::vector<float> sibilant_scores(const Frames& frames, const SegmentConfig& config) {
    if (config.precomputed_sibilant_scores && config.precomputed_sibilant_scores->size() == frames.size())
        return *config.precomputed_sibilant_scores;
    return std::vector<float>(frames.size(), 0.0f);
}

std::vector<std::size_t> pick(std::span<const float> scores, std::size_t from, std::size_t to, std::size_t min_gap,
                              float threshold) {
    const std::size_t stop = std::min(to, scores.size());
    std::vector<std::size_t> candidates;
    // A NaN score fails this comparison, so none reaches the sort, whose ordering it would break.
    for (std::size_t i = from; i < stop; ++i)
        if (scores[i] >= threshold) candidates.push_back(i);
    // Candidates are in frame order here, and the stable sort keeps that order among equal scores.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::vector<std::size_t> accepted;
    for (std::size_t candidate : candidates) {
        // Only accepted frames block others. With a gap of 5 and scores of 0.9, 0.8 and 0.7 at
        // frames 10, 14 and 18, frame 14 is dropped and 18 is kept, being 8 from 10.
        const bool clear = std::all_of(accepted.begin(), accepted.end(), [&](std::size_t other) {
            return (candidate > other ? candidate - other : other - candidate) >= min_gap;
        });
        if (clear) accepted.push_back(candidate);
    }
    std::sort(accepted.begin(), accepted.end());
    return accepted;
}

}  // namespace zandrel_vocrest_analysis::segment::detail
