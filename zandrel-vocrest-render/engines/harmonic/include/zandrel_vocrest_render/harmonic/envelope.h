// Spectral envelopes of harmonic frames: the per-frame estimators (three-point average,
// iterated cepstral smoothing, true envelope) and the envelope lookup at any frequency.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/frame.h"

namespace zandrel_vocrest_render::harmonic::envelope {

/// The shape of the cepstral lifter: a hard cut, or a half Hamming taper.
enum class Taper { none, hamming };

/// The envelope level (dB) at each of the frame's harmonics by the `envelope` setting of
/// `cfg`, read from the frame's `amps` and `f0`. Allocates; the cepstral variants build an
/// FFT plan of their own.
std::vector<double> estimate(const HarmonicFrame& frame, const HarmonicConfig& cfg, double rate);

/// Per-harmonic levels (at least one) spread onto `points` grid points covering 0 … rate/2,
/// linear between harmonics and held flat below the first and above the last.
std::vector<double> levels_on_grid(std::span<const double> levels, double f0, double rate,
                                   std::size_t points);

/// Cepstral smoothing of a log spectrum of N/2 + 1 points with `fft` (size N): quefrencies
/// beyond `order` are removed. Returns N/2 + 1 points.
std::vector<double> lifter(std::span<const double> log_spectrum, std::uint64_t order,
                           zandrel_vocrest_math::fft::RealFft& fft, Taper taper);

/// The iterated upper envelope of `grid` (N/2 + 1 points): tapered liftering repeated until
/// no point lies more than `tolerance_db` above the curve, at most max(iterations, 1) passes.
std::vector<double> true_envelope(std::span<const double> grid, std::uint64_t order,
                                  std::uint64_t iterations, double tolerance_db,
                                  zandrel_vocrest_math::fft::RealFft& fft);

/// The envelope level (dB) of a frame at `freq` Hz: its note envelope when it carries one,
/// else its `envelope_db` interpolated between harmonics, extended by the two slopes
/// (dB per octave) below the first and above the last harmonic; −300 without entries.
double level_at(const HarmonicFrame& frame, double freq, double below_db_per_octave,
                double above_db_per_octave);

}  // namespace zandrel_vocrest_render::harmonic::envelope
