// How far a source position is shifted, for the small-shift ramp of the harmonic engine.
#pragma once

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/pitch.h"

namespace zandrel_vocrest_render::harmonic {

/// The larger magnitude, in cents, of the pitch and the formant shift at a source position
/// (each curve read linearly, held at its ends); the formant value when the pitch value is
/// NaN; 0 for empty curves. Only the hop of `frames_info` is read.
double ramp_cents(const pitch::ShiftCurves& curves, const zandrel_vocrest_model::Frames& frames_info,
                  double position);

/// clamp((|cents| − `small_shift_from_cents`) ÷ (`small_shift_to_cents` − from), 0, 1): 0 for
/// an unshifted frame, 1 for a fully shifted one.
double small_weight(const HarmonicConfig& cfg, double cents);

}  // namespace zandrel_vocrest_render::harmonic
