// The read-only view of a source's frame analysis and excluded (sibilant) spans that every
// render engine asks for the local pitch period at a source position.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_render::psola {

using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::SampleSpan;

/// Answers the local pitch period at a source position, or that the position counts as
/// unvoiced (inside an excluded span, outside the track, NaN or below the lowest voiced f0).
///
/// Borrows the frames and the excluded spans (which must outlive the view) and keeps, made once
/// by the constructor, the spans ordered by start with a running maximum of their ends, so that
/// `period_at` and `distance_to_excluded` cost a binary search, not a scan. Immutable after
/// construction: any number of threads may read one view at once; no query allocates.
class SourceView {
public:
    /// Allocates the span index. `excluded` keeps its own order for `excluded()`.
    SourceView(const Frames& frames, std::span<const SampleSpan> excluded);

    const Frames& frames() const { return *frames_; }
    /// The excluded spans in the order the view was given them.
    std::span<const SampleSpan> excluded() const { return excluded_; }
    /// Sample rate of the frames as a double (samples per second).
    double sample_rate() const { return static_cast<double>(frames_->sample_rate); }
    /// Samples per frame of the frames.
    std::uint32_t hop() const { return frames_->hop; }

    /// The local period in samples at `pos`, read from the frame whose analysis window is
    /// centred on the period starting there (frames are centred on i x hop); nothing where the
    /// position counts as unvoiced. A NaN `min_f0` lets every f0 count.
    std::optional<double> period_at(double pos, float min_f0) const;

    /// Whether floor(`pos`) lies inside an excluded span (start <= p < end).
    bool is_excluded(double pos) const;

    /// The distance from `x` to the nearest excluded span: 0 inside one, start - x before it,
    /// x - end at or after its end; +infinity without spans.
    double distance_to_excluded(double x) const;

private:
    const Frames* frames_;
    std::span<const SampleSpan> excluded_;
    std::vector<std::int64_t> starts_;       // span starts, ascending
    std::vector<std::int64_t> ends_;         // the ends of the spans in `starts_` order
    std::vector<std::int64_t> running_end_;  // the largest end of spans 0..i of that order
};

}  // namespace zandrel_vocrest_render::psola
