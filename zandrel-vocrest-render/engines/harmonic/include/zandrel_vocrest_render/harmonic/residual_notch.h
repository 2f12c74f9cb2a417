// Raised-cosine notches at the recorded harmonics of the residual, deepening with the shift.
#pragma once

#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/frame.h"
#include "zandrel_vocrest_render/harmonic/residual.h"
#include "zandrel_vocrest_render/harmonic/residual_config.h"

namespace zandrel_vocrest_render::harmonic::residual_notch {

/// The residual notched with the settings `rc`; a copy when the notch is off or no pitch
/// value is shifted. Frames without shift or voicing pass unchanged; a frame the detection
/// leaves unvoiced but that lies within `reach_periods` periods of a measured harmonic frame in
/// `frames` (a run's fade-in or fade-out) is notched at that frame's pitch, since the synthesis
/// covers it there and the residual would otherwise carry the voice at its old pitch. Where the
/// frames hold the voice steadily (away from a run's ends, none of them quiet) the residual is
/// held a further 12 dB down in proportion to the notch's depth.
std::vector<float> notch_harmonics(residual::ResidualSignal residual, const psola::SourceView& view,
                                   const psola::PsolaConfig& psola, const pitch::ShiftCurves& curves,
                                   const ResidualConfig& rc, std::span<const HarmonicFrame> frames = {},
                                   double reach_periods = 0.0);

/// The notch gain (linear) at harmonic number `r`: −`depth_db` at whole numbers, rising by a
/// raised cosine to 1 at `width` away; 1 below harmonic number 0.5.
double notch_gain(double r, double depth_db, double width);

}  // namespace zandrel_vocrest_render::harmonic::residual_notch
