// Repair of the pitch-mark track before harmonic measurement (short excursions removed,
// short holes filled where the signal repeats), and the one-period repetition test.
#pragma once

#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/config.h"

namespace zandrel_vocrest_render::harmonic {

/// A pitch mark of the harmonic analysis: source position and period, in samples.
struct Mark {
    double position = 0.0;
    double period = 0.0;
    friend bool operator==(const Mark&, const Mark&) = default;
};

namespace frame_repair {

/// The normalised correlation in [−1, 1] of the period of `samples` starting at `position`
/// with the period before it (both rounded to whole samples); 0 when it cannot be measured
/// (period below 2, a stretch outside the samples, a silent stretch).
double periodicity(std::span<const float> samples, double position, double period);

/// The repaired, position-sorted mark list: excursions of the period shorter than
/// `frame_repair_outlier_seconds` dropped, holes up to `frame_repair_gap_seconds` filled with
/// gliding marks that pass the periodicity test. `rate` is the sample rate. Allocates.
std::vector<Mark> repair(double rate, std::span<const Mark> marks, std::span<const float> samples,
                         const HarmonicConfig& cfg);

}  // namespace frame_repair
}  // namespace zandrel_vocrest_render::harmonic
