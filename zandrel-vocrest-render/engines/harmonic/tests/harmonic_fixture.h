// Signals and inputs of the harmonic engine's tests: vocal-like harmonic tones with a fixed
// formant envelope, the matching frame track, shift curves, a stand-in for the resample
// engine, a precise fundamental estimate of a rendered tone and the share of a signal's power
// above a frequency.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/resample_content.h"
#include "zandrel_vocrest_render/source_view.h"
#include "zandrel_vocrest_render/timemap.h"

namespace harmonic_fixture {

constexpr double rate = 48000.0;
constexpr std::uint32_t hop = 256;

/// The level (linear) of a vowel-like formant envelope at `hz`: three resonances.
inline double formant_gain(double hz) {
    auto peak = [&](double centre, double width, double gain) {
        const double x = (hz - centre) / width;
        return gain / (1.0 + x * x);
    };
    return 0.02 + peak(700.0, 130.0, 1.0) + peak(1200.0, 150.0, 0.5) + peak(2600.0, 250.0, 0.25);
}

/// A harmonic tone at `f0_hz` (harmonics up to 8 kHz, levels from the formant envelope, fixed
/// pseudo-random phases), peak near 0.5.
inline std::vector<float> vowel(double f0_hz, std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::vector<double> acc(n, 0.0);
    for (int k = 1; k * f0_hz < 8000.0; ++k) {
        const double a = 0.15 * formant_gain(k * f0_hz);
        const double p = phase(rng);
        const double w = 2.0 * std::numbers::pi * k * f0_hz / rate;
        for (std::size_t i = 0; i < n; ++i) acc[i] += a * std::cos(w * static_cast<double>(i) + p);
    }
    return std::vector<float>(acc.begin(), acc.end());
}

/// A frame track of `n` samples at a constant `f0_hz` (NaN outside [voiced_from, voiced_to)).
inline zandrel_vocrest_model::Frames frames_for(std::size_t n, double f0_hz, std::size_t voiced_from = 0,
                                                std::size_t voiced_to = SIZE_MAX) {
    zandrel_vocrest_model::Frames f;
    f.hop = hop;
    f.sample_rate = static_cast<std::uint32_t>(rate);
    const std::size_t count = n / hop + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t s = i * hop;
        f.f0_hz.push_back(s >= voiced_from && s < voiced_to ? static_cast<float>(f0_hz)
                                                            : std::numeric_limits<float>::quiet_NaN());
    }
    return f;
}

/// Shift curves holding `pitch_cents` and `formant_cents` over every frame of `frames`.
inline zandrel_vocrest_render::pitch::ShiftCurves curves_for(const zandrel_vocrest_model::Frames& frames,
                                                            float pitch_cents, float formant_cents = 0.0f) {
    zandrel_vocrest_render::pitch::ShiftCurves c;
    c.pitch.assign(frames.size(), pitch_cents);
    c.formant.assign(frames.size(), formant_cents);
    return c;
}

/// A stand-in for the resample engine: reads the window at the source position of each
/// output position, without any pitch change.
inline std::vector<float> read_through_map(const zandrel_vocrest_render::resample::ContentRequest& r) {
    std::vector<float> out(static_cast<std::size_t>(r.length));
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double s = r.time_map.inverse(static_cast<double>(r.start) + static_cast<double>(k));
        out[k] = r.window.at(static_cast<std::int64_t>(std::llround(s)));
    }
    return out;
}

/// The fundamental of a steady harmonic signal in [from, to): the frequency near `guess_hz`
/// (±5 %) whose first eight harmonics carry the most energy under a Hann window.
inline double fundamental(const std::vector<float>& x, std::size_t from, std::size_t to, double guess_hz) {
    const std::size_t n = to - from;
    auto energy = [&](double f0) {
        double total = 0.0;
        for (int k = 1; k <= 8; ++k) {
            const double w = 2.0 * std::numbers::pi * k * f0 / rate;
            double re = 0.0, im = 0.0;
            for (std::size_t i = 0; i < n; i += 1) {
                const double win = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
                re += x[from + i] * win * std::cos(w * static_cast<double>(i));
                im += x[from + i] * win * std::sin(w * static_cast<double>(i));
            }
            total += re * re + im * im;
        }
        return total;
    };
    double best = guess_hz, best_e = -1.0;
    for (double step : {guess_hz * 0.005, guess_hz * 0.0005, guess_hz * 0.00005}) {
        const double centre = best;
        for (int s = -10; s <= 10; ++s) {
            const double f = centre + s * step;
            if (best_e >= 0.0 && std::fabs(f - centre) < 1e-12) continue;
            const double e = energy(f);
            if (e > best_e) {
                best_e = e;
                best = f;
            }
        }
    }
    return best;
}

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The largest share (dB) of the power of `x` at or above `from_hz` in any 512-sample Hann window
// (hop 128), measured against the power of the whole of `x`'s loudest window.
inline double loudest_share_above_db(const std::vector<float>& x, double from_hz) {
    constexpr std::size_t size = 512;
    zandrel_vocrest_math::fft::RealFft fft(size);
    std::vector<float> buffer(size);
    std::vector<zandrel_vocrest_math::fft::Complex> bins(fft.bins());
    double loudest = 0.0, loudest_above = 0.0;
    for (std::size_t at = 0; at + size <= x.size(); at += 128) {
        for (std::size_t i = 0; i < size; ++i)
            buffer[i] = static_cast<float>(x[at + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / size)));
        fft.forward(buffer, bins);
        double all = 0.0, above = 0.0;
        for (std::size_t k = 0; k < bins.size(); ++k) {
            const double p = static_cast<double>(bins[k].norm());
            all += p;
            if (static_cast<double>(k) * rate / size >= from_hz) above += p;
        }
        loudest = std::max(loudest, all);
        loudest_above = std::max(loudest_above, above);
    }
    return 10.0 * std::log10(loudest_above / loudest + 1e-30);
}

}  // namespace harmonic_fixture
