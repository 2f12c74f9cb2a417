// Per-frame sums that every level evaluation of one frame shares; the synthesis computes
// them once per frame instead of once per harmonic and block edge.
#pragma once

#include <cstdint>
#include <span>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"

namespace zandrel_vocrest_render::harmonic::synth::detail {

struct FrameTerms {
    double mean_deviation_db = 0.0;   // mean own-minus-envelope level of unmasked harmonics
    double amp_sum = 0.0;             // sum of the frame's amplitudes
    std::span<const double> own_db;   // L(amps[k − 1]) per harmonic, or empty (computed on use)
};

/// What one level evaluation needs of the target pitch, the same for every harmonic.
struct TargetTerms {
    double target_f0 = 0.0;
    double formant_ratio = 1.0;
    double ratio = 1.0;        // target f0 over the frame's f0
    double log2_ratio = 0.0;
    double beta = 1.0;         // the fitted rule's share of the own deviation
    double fitted_scale = 1.0; // ratio^compensation of the fitted rule
};

/// The frame's own levels written into `own_db` (one entry per harmonic).
void own_levels(const HarmonicFrame& frame, std::span<double> own_db);

FrameTerms frame_terms(const HarmonicFrame& frame);

TargetTerms target_terms(const HarmonicFrame& frame, const HarmonicConfig& cfg, double target_f0,
                         double formant_ratio);

double rule_db(const HarmonicFrame& frame, const FrameTerms& terms, const TargetTerms& target,
               std::uint64_t k, const HarmonicConfig& cfg);

}  // namespace zandrel_vocrest_render::harmonic::synth::detail
