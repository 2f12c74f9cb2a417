// Cleaning of the tracked F0 that the harmonic and resample engines follow: harmonic jumps
// folded back, short misfits replaced, short unvoiced gaps bridged, optional smoothing.
#pragma once

#include <optional>
#include <span>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_render/repair.h"

namespace zandrel_vocrest_render::f0_repair {

/// A copy of `frames` with its F0 repaired inside the note spans, or none when the switch is
/// off or nothing changed. The stored analysis is never changed. Allocates the copy.
std::optional<zandrel_vocrest_model::Frames> repaired(const zandrel_vocrest_model::Frames& frames,
                                                      std::span<const zandrel_vocrest_model::SampleSpan> notes,
                                                      std::span<const zandrel_vocrest_model::SampleSpan> sibilants,
                                                      const repair::RepairConfig& config);

/// The first ratio of 2, 3, 4, 5, 1/2, 1/3, 1/4, 1/5 that brings `a` within `tolerance_cents`
/// of `b` (ratio × a against b), or none.
std::optional<float> fitting_ratio(float a, float b, float tolerance_cents);

/// The geometric interpolation exp(ln a + t (ln b - ln a)).
float log_interp(float a, float b, float t);

}  // namespace zandrel_vocrest_render::f0_repair
