// Small fixtures of the sound-shaping tests: harmonic tones with a known level per harmonic,
// an analysis with a constant fundamental, and notes over given spans.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_model/note.h"

namespace sound_fixture {

inline constexpr std::uint32_t rate = 48000;
// 16 bins of a 4096-point transform at 48 kHz: every harmonic sits on a bin centre.
inline constexpr double on_bin_f0 = 187.5;

/// Harmonic k (1-based) of `f0` with amplitude amplitudes[k-1], times `scale`.
inline std::vector<float> harmonic_tone(double f0, const std::vector<double>& amplitudes, std::size_t n,
                                        double scale = 1.0) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (std::size_t k = 1; k <= amplitudes.size(); ++k)
            v += amplitudes[k - 1] * std::cos(2.0 * std::numbers::pi * f0 * static_cast<double>(k * i) / rate);
        out[i] = static_cast<float>(v * scale);
    }
    return out;
}

/// The amplitudes 0.4/k for harmonics 1 to `count`.
inline std::vector<double> falling_amplitudes(std::size_t count) {
    std::vector<double> a(count);
    for (std::size_t k = 1; k <= count; ++k) a[k - 1] = 0.4 / static_cast<double>(k);
    return a;
}

/// Frames every 256 samples over `samples` samples, all with fundamental `f0`.
inline zandrel_vocrest_model::Frames constant_f0(float f0, std::size_t samples) {
    zandrel_vocrest_model::Frames frames;
    frames.hop = 256;
    frames.sample_rate = rate;
    frames.f0_hz.assign(samples / 256 + 1, f0);
    return frames;
}

inline zandrel_vocrest_model::Note note(std::uint64_t id, std::int64_t start, std::int64_t end, float cents = 5500.0f) {
    zandrel_vocrest_model::Note n;
    n.id = id;
    n.span = {start, end};
    n.analysed.centre_cents = cents;
    return n;
}

}  // namespace sound_fixture
