// A small frame analysis built in code: notes of a sung line at a 2.5 ms hop.
#pragma once

#include <cmath>
#include <cstddef>

#include "ensemble_layout.h"
#include "zandrel_vocrest_model/frames.h"

namespace zandrel_vocrest_analysis::testing {

/// `n` frames at 48 kHz with a hop of 120: a note every 0.5 s (200 frames), voiced after its
/// first 12 frames, with level, periodicity, MFCC rows and formant pairs that change at the
/// note starts.
inline zandrel_vocrest_model::Frames sung_frames(std::size_t n, bool with_mfcc = true) {
    zandrel_vocrest_model::Frames f;
    f.hop = 120;
    f.sample_rate = 48000;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t note = i / 200, at = i % 200;
        const bool voiced = at >= 12;
        const float wobble = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
        f.f0_hz.push_back(voiced ? 220.0f * std::pow(2.0f, static_cast<float>(note % 5) / 12.0f) : 0.0f);
        f.confidence.push_back(voiced ? 0.9f + 0.05f * wobble : 0.2f);
        f.rms.push_back(voiced ? 0.2f + 0.01f * wobble : 0.005f);
        f.flatness.push_back(voiced ? 0.1f : 0.6f);
        f.high_band_share.push_back(voiced ? 0.05f : 0.5f);
        f.flux.push_back(at < 14 ? 1.0f : 0.1f + 0.05f * wobble);
        f.band_flux.push_back(at < 14 ? 0.8f : 0.1f);
        f.zero_crossing_rate.push_back(voiced ? 0.02f : 0.3f);
        if (with_mfcc) {
            f.mfcc.push_back({static_cast<float>(note % 3), 0.5f * wobble, 0.2f, -0.1f * static_cast<float>(note % 2)});
            f.envelope_peaks.emplace_back(500.0f + 100.0f * static_cast<float>(note % 3), 1500.0f);
        }
    }
    return f;
}

}  // namespace zandrel_vocrest_analysis::testing
