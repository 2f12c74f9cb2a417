// Formulas of the amplitude rules shared by the level functions of the synthesis: reading
// amplitudes between harmonics, the compensation exponent of `neighbor_interp`, and the
// raised-cosine band limit.
#pragma once

#include <cstdint>

#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"

namespace zandrel_vocrest_render::harmonic::rules {

/// The frame's amplitude at fractional harmonic number `x` (1 is amps[0]): raised-cosine
/// interpolation between neighbours; 0 beyond the last harmonic or without harmonics.
double amplitude_at_index(const HarmonicFrame& frame, double x);

/// The exponent C × q by which the reading point follows a pitch ratio: the direction's
/// compensation times the ramp weight of the shift.
double compensation_exponent(const NeighborInterpConfig& settings, double ratio);

/// The band-limit gain (dB, ≤ 0, floor −300) at `frequency` for a frame band edge `edge`;
/// 0 when the edge is not finite or `band_limit_db` ≤ 0.
double band_limit_gain_db(const HarmonicConfig& cfg, double frequency, double edge);

/// The `neighbor_interp` level (dB) of harmonic k: amplitudes read at k × s, s = ratio^(C·q)
/// ÷ formant, normalised to keep the sum of the frame's amplitudes; −300 when silent.
/// Memoises the normalisation in a per-thread cache of at most eight entries.
double neighbor_interp_db(const HarmonicFrame& frame, std::uint64_t k,
                          const NeighborInterpConfig& settings, double ratio, double formant);

}  // namespace zandrel_vocrest_render::harmonic::rules
