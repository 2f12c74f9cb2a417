// Raised-cosine notches at the recorded harmonics of the residual, deepening with the shift.
#pragma once

#include <span>
#include <vector>

#include "zandrel_vocrest_render/harmonic/residual.h"
#include "zandrel_vocrest_render/harmonic/residual_config.h"

namespace zandrel_vocrest_render::harmonic::residual_notch {

/// The residual notched with the settings `rc`; a copy when the notch is off or no pitch
/// value is shifted. Frames without shift or voicing pass unchanged.
std::vector<float> notch_harmonics(residual::ResidualSignal residual, const psola::SourceView& view,
                                   const psola::PsolaConfig& psola, const pitch::ShiftCurves& curves,
                                   const ResidualConfig& rc);

/// The notch gain (linear) at harmonic number `r`: −`depth_db` at whole numbers, rising by a
/// raised cosine to 1 at `width` away; 1 below harmonic number 0.5.
double notch_gain(double r, double depth_db, double width);

}  // namespace zandrel_vocrest_render::harmonic::residual_notch
