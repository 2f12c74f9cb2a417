// Scale detection: the pitches a performance actually uses, as the peaks of a smoothed
// histogram of its pitches over one period, with a tonic, as a scale named "Detected".
#pragma once

#include <span>

#include "zandrel_vocrest_analysis/tuning_offset.h"
#include "zandrel_vocrest_model/scale.h"

namespace zandrel_vocrest_analysis::scale_detective {

using tuning_offset::PitchPoint;

/// The Gaussian kernel of the histogram.
struct Kernel {
    double sigma_cents = 5.0;
    double bin_cents = 1.0;
};

struct ScaleRequest {
    std::span<const PitchPoint> points;
    bool keep_tonic = false;
    Kernel kernel;
    double sensitivity_pct = 0.0;   // clamped to 0..100
    double tonic_cents = 0.0;       // read only with keep_tonic
    double period_cents = 1200.0;
};

/// The detected scale. A period shorter than one bin gives the single step 0.0.
zandrel_vocrest_model::Scale detect_scale(const ScaleRequest& request);

}  // namespace zandrel_vocrest_analysis::scale_detective
