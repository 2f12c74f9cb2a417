// The pitch description that note finishing and the rules upgrade both compute for a note:
// anatomy, centre, relative curve and drift from the note's absolute pitch per frame.
#pragma once

#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/segment.h"

namespace zandrel_vocrest_analysis::segment::detail {

struct NoteMeasures {
    zandrel_vocrest_model::Anatomy anatomy;
    float centre = 0.0f;
    std::vector<float> curve;
    std::vector<float> drift;
};

/// The measures of a voiced note from its frames.
NoteMeasures measure_note(const centre::NoteFrames& note, const SegmentConfig& config);

/// Frames per second of `frames` (sample rate over hop, both positive).
inline double frame_rate(const Frames& frames) {
    return static_cast<double>(frames.sample_rate) / static_cast<double>(frames.hop);
}

}  // namespace zandrel_vocrest_analysis::segment::detail
