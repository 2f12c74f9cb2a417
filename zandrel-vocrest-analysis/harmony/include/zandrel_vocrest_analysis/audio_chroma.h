// Frame-wise pitch-class evidence from audio: per frame a harmonic pitch-salience model is
// fitted to the magnitude spectrum, and the fitted pitch activations fold into a chroma, a bass
// chroma, a lowest-note vector, an energy and a count of sounding pitches.
//
// Pure functions. `audio_chroma` spreads its frames over the compute pool in fixed blocks, so
// the result is the same for any thread count; it allocates its plan, tables and result per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zandrel_vocrest_analysis/chroma.h"
#include "zandrel_vocrest_model/channel_samples.h"

namespace zandrel_vocrest_analysis::chroma {

/// The frame-wise pitch-class analysis of a source's audio; every list has one entry per frame.
struct FrameChroma {
    std::vector<std::uint64_t> positions;          // frame centre in source samples: k × hop
    std::vector<std::array<double, 12>> chroma;   // activations by pitch class, bass-tilt weighted
    std::vector<std::array<double, 12>> bass;     // activations of the bass range, unweighted
    std::vector<std::array<double, 12>> lowest;   // 1.0 at the lowest strong bass pitch class
    std::vector<double> energy;                    // sum of all activations
    std::vector<std::size_t> sounding;             // pitches reaching `sounding_share` of the largest
    std::uint64_t hop = 0;

    std::size_t size() const { return positions.size(); }
    friend bool operator==(const FrameChroma&, const FrameChroma&) = default;
};

/// The analysis grid that `audio_chroma` uses for a rate and settings.
struct ChromaGrid {
    std::size_t fft_size = 256;
    std::uint64_t hop = 1;
    std::size_t pitches = 1;        // fitted pitches, MIDI low_midi + p
    std::size_t rows = 1;           // salience rows: pitches + largest harmonic offset
    std::vector<int> harmonic_offsets;
    std::vector<double> harmonic_weights;
};
ChromaGrid chroma_grid(std::uint32_t sample_rate, const ChromaConfig& config);

/// The channels summed sample by sample (shorter ones padded with zeros) and divided by
/// their number; empty for no channels.
std::vector<float> mono_mix(std::span<const zandrel_vocrest_model::ChannelSamples> channels);

/// The chroma frames of mono `samples`; frame k is centred on sample k × hop.
FrameChroma audio_chroma(std::span<const float> samples, std::uint32_t sample_rate, const ChromaConfig& config);

}  // namespace zandrel_vocrest_analysis::chroma
