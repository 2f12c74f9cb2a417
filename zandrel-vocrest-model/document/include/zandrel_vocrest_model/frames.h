// A source's frame-wise analysis: pitch, voicing, level and spectral features per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zandrel_vocrest_model {

/// The frame arrays that the detection pipeline computes for a source. Frame i starts at
/// source sample i × `hop`, that is at i × `hop` / `sample_rate` seconds. All lists of a fresh
/// detection have one length; only the first six lists, `hop` and `sample_rate` are kept by the
/// detection encoding, so the other four are empty on any analysis loaded from a file.
/// Copying copies every list.
struct Frames {
    std::vector<float> f0_hz;             // Hz; NaN where the tracker found the frame unvoiced
    std::vector<float> confidence;        // voicing confidence of the pitch tracker
    std::vector<float> rms;               // linear RMS level of the frame's samples
    std::vector<float> flatness;          // spectral flatness
    std::vector<float> high_band_share;   // share of power at and above the high-band edge
    std::vector<float> flux;              // spectral flux over the previous frame
    std::vector<float> band_flux;         // flux over the flux band only (not stored in files)
    std::vector<float> zero_crossing_rate;          // sign changes per sample (not stored)
    std::vector<std::vector<float>> mfcc;           // cepstral coefficients (not stored)
    std::vector<std::pair<float, float>> envelope_peaks;   // two lowest envelope peaks (not stored)
    std::uint32_t hop = 0;           // samples between frame starts
    std::uint32_t sample_rate = 0;   // Hz

    /// The number of frames (the length of `f0_hz`).
    std::size_t size() const { return f0_hz.size(); }
    /// Start of frame `index` in seconds; 0 when the sample rate is 0.
    double frame_seconds(std::size_t index) const {
        return sample_rate == 0 ? 0.0
                                : static_cast<double>(index) * static_cast<double>(hop) /
                                      static_cast<double>(sample_rate);
    }
    /// First source sample of frame `index`.
    std::int64_t frame_sample(std::size_t index) const {
        return static_cast<std::int64_t>(index) * static_cast<std::int64_t>(hop);
    }

    friend bool operator==(const Frames&, const Frames&) = default;
};

}  // namespace zandrel_vocrest_model
