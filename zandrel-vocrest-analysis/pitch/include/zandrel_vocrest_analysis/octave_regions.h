// The pitch network's octave check: a second pass over the signal played faster (pitch
// raised a few semitones), over the whole signal or only over regions where the first pass
// is doubtful; where the passes disagree by more than a set interval the more confident wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "zandrel_vocrest_analysis/neural_prior.h"

namespace zandrel_vocrest_analysis::octave_regions {

/// A stretch of network frames, end exclusive.
struct OctaveRegion {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const OctaveRegion&, const OctaveRegion&) = default;
};

/// The second pass's (pitch, confidence) at a first-pass frame's time, when there is one.
using Upshifted = std::optional<std::pair<float, float>>;

/// The shifted rate and the ratio actually used (shifted rate / rate).
struct Shift {
    std::uint32_t rate = 0;
    double ratio = 1.0;
};
Shift shift_for(std::uint32_t sample_rate, double semitones);

std::vector<OctaveRegion> octave_regions(const PriorTrack& pass, const YinInput& yin,
                                         std::uint32_t sample_rate, const NeuralConfig& neural);

double covered_share(std::span<const OctaveRegion> regions, std::size_t total);

/// Upshifted frames for a second pass over the whole signal.
std::vector<Upshifted> upshifted_frames(const PriorTrack& second_pass, std::size_t count,
                                        double ratio);

/// Upshifted frames of one region (frames outside the region hold nothing in the caller's
/// list): none when the network failed, or a stop.
using RegionOutcome = std::variant<std::vector<std::pair<std::size_t, std::pair<float, float>>>,
                                   Unavailable, Cancelled>;
RegionOutcome upshifted_region(double ratio, double margin_seconds,
                               const neural_prior::PitchNetwork& model,
                               std::span<const float> samples, std::uint32_t sample_rate,
                               std::uint32_t shifted_rate, std::size_t start, std::size_t end);

/// The first pass corrected by the upshifted frames.
PriorTrack apply_octave_check(const PriorTrack& first_pass, std::span<const Upshifted> upshifted,
                              double ratio, float octave_check_cents);

}  // namespace zandrel_vocrest_analysis::octave_regions
