// Partial reshaping of PSOLA output: measures the partial levels of the source and of the
// engine's output frame by frame, adds a correction so that the output partials move toward
// targets derived from the source and the shifts, and replaces partials above the source's
// content by a synthetic tail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_render/partial_config.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/timemap.h"

namespace zandrel_vocrest_render::partials {

/// One frame of synthetic tail partials: `amps[v - 1]` is the linear amplitude of harmonic v
/// of `f0` (0 for harmonics not synthesised), `position` the frame centre in samples of the
/// rendered buffer, `f0` the frame's output fundamental (NaN when the frame was not reshaped).
struct TailFrame {
    std::vector<float> amps;
    std::int64_t position = 0;
    float f0 = 0.0f;
};

/// Reshapes `out`, the engine's output for one channel of a region whose element 0 stands at
/// output position `start`, in place. `samples` is the same channel of the source, `frames` the
/// source's analysis. Does nothing when `out` is empty or reshaping is switched off. Works on
/// the caller's thread; allocates its FFT plan and scratch lists once per call.
void reshape(std::span<float> out, std::span<const float> samples, std::int64_t start,
             const zandrel_vocrest_model::Frames& frames, const timemap::TimeMap& time_map,
             const pitch::ShiftCurves& curves, const PartialConfig& config);

/// Adds the tail partials of `frames` (in increasing position, `hop` samples apart) into `out`,
/// interpolating amplitudes and sweeping the frequency linearly between frames, each partial
/// with its own fixed start phase. Samples outside `out` are ignored; a single frame adds
/// nothing.
void synthesise_tail(std::span<const TailFrame> frames, std::span<float> out, double sample_rate, double hop);

/// The amplitudes of partials 1, 2, ... of `f0` in one frame's half spectrum of an FFT of size
/// `fft_size`: min(`max_partials`, floor(0.45 × rate / f0)) values.
std::vector<float> partial_amps(std::span<const zandrel_vocrest_math::fft::Complex> spectrum,
                                std::size_t fft_size, double sample_rate, double f0,
                                const PartialConfig& config);

/// 20 log10(max(a, 1e-12)) per value.
std::vector<float> to_db(std::span<const float> amps);

/// Gains (dB) that give the partials with a target the targets' shape at the measured overall
/// level, each held within ±`max_correction_db`; 0 for partials without a target. Nothing when
/// no partial has a target or either total is not positive.
std::optional<std::vector<float>> gains_toward(std::span<const std::optional<float>> targets,
                                               std::span<const float> measured, const PartialConfig& config);

/// The envelope gains of one frame: each of the `count` output partials is pulled toward the
/// source's level at the formant-shifted partial index, scaled by `strength`.
std::optional<std::vector<float>> partial_gains(std::span<const float> source_amps, std::size_t count,
                                                double pitch_ratio, double formant_ratio,
                                                std::span<const float> output_amps, float strength,
                                                const PartialConfig& config);

}  // namespace zandrel_vocrest_render::partials
