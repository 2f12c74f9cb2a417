// Small fixtures of the grain engine tests: harmonic tones with a known pitch, the frame
// analysis that describes them, flat shift curves, and a pitch probe for rendered output.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_model/frames.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/resample_config.h"
#include "zandrel_vocrest_testing/render_settings.h"

namespace grain_fixtures {

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t hop = 256;

/// A steady harmonic tone: `harmonics` partials falling 3 dB each, peak about 0.5.
inline std::vector<float> tone(double f0, std::size_t n, int harmonics = 8, double amplitude = 0.5) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            v += std::pow(0.7071, h - 1) * std::sin(2.0 * std::numbers::pi * f0 * h * static_cast<double>(i) / rate);
        s[i] = static_cast<float>(amplitude * v / 2.5);
    }
    return s;
}

/// Frames of `samples.size()` samples whose f0 is `f0` throughout (NaN for an unvoiced track).
inline zandrel_vocrest_model::Frames frames_of(std::size_t samples, double f0) {
    zandrel_vocrest_model::Frames f;
    f.hop = hop;
    f.sample_rate = rate;
    f.f0_hz.assign(samples / hop + 1, static_cast<float>(f0));
    return f;
}

/// Curves holding `cents` of pitch shift (and `formant` of formant shift) everywhere.
inline zandrel_vocrest_render::pitch::ShiftCurves flat_curves(float cents, float formant = 0.0f) {
    zandrel_vocrest_render::pitch::ShiftCurves c;
    c.pitch = {cents, cents};
    c.formant = {formant, formant};
    return c;
}

/// The f0 of a steady stretch by normalised autocorrelation with parabolic refinement.
inline double probe_f0(const std::vector<float>& s, std::size_t from, std::size_t to, double lo_hz = 60.0,
                       double hi_hz = 1000.0) {
    const auto min_lag = static_cast<std::size_t>(rate / hi_hz);
    const auto max_lag = static_cast<std::size_t>(rate / lo_hz);
    const std::size_t n = to - from - max_lag - 2;
    std::vector<double> r(max_lag + 2, 0.0);
    for (std::size_t lag = min_lag; lag <= max_lag + 1; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = s[from + i], b = s[from + i + lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        r[lag] = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0.0;
    }
    // The first lag whose correlation comes within 1 % of the best: the fundamental period.
    double best = 0.0;
    for (std::size_t lag = min_lag + 1; lag <= max_lag; ++lag) best = std::max(best, r[lag]);
    std::size_t peak = min_lag + 1;
    for (std::size_t lag = min_lag + 1; lag <= max_lag; ++lag)
        if (r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1] && r[lag] > 0.99 * best) {
            peak = lag;
            break;
        }
    const double a = r[peak - 1], b = r[peak], c = r[peak + 1];
    const double d = a - 2.0 * b + c;
    const double lag = static_cast<double>(peak) + (d < 0.0 ? 0.5 * (a - c) / d : 0.0);
    return rate / lag;
}

inline double cents_between(double f, double reference) { return 1200.0 * std::log2(f / reference); }

/// Error of `out` against `reference` over [from, to), in dB relative to the reference.
inline double error_db(const std::vector<float>& out, const std::vector<float>& reference, std::size_t from,
                       std::size_t to) {
    double e = 0.0, p = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double d = static_cast<double>(out[i]) - reference[i];
        e += d * d;
        p += static_cast<double>(reference[i]) * reference[i];
    }
    return 10.0 * std::log10(e / p);
}

using zandrel_vocrest_testing::render_settings::rules7_resample;

}  // namespace grain_fixtures
