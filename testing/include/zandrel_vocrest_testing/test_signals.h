#include "zandrel_vocrest_math/numeric.h"
// Test signals made in code, shared by every test folder and the benchmarks: sines and seeded
// noise, harmonic tones with a known pitch (vibrato, glides, missing fundamental, breathy
// onsets, silence between phrases), and the scores of a tracked pitch curve against the truth.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>
#include <span>

namespace zandrel_vocrest_testing::test_signals {


inline std::vector<float> sine(double frequency_hz, double rate_hz, std::size_t n, double amplitude = 1.0) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / rate_hz));
    }
    return s;
}

inline std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> s(n);
    for (auto& v : s) v = dist(rng);
    return s;
}

inline double rms(std::span<const float> s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

/// The level in dB (of a sine's amplitude) at `hz` of samples [from, to) of `s`, through a Hann
/// window: a steady line's level, such as a hum's under a voice.
inline double level_at_db(std::span<const float> s, std::size_t from, std::size_t to, double hz, double rate_hz) {
    double re = 0.0, im = 0.0, sum = 0.0;
    const double n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to && i < s.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / (n - 1.0));
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate_hz;
        re += w * s[i] * std::cos(phase);
        im += w * s[i] * std::sin(phase);
        sum += w;
    }
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / std::max(sum, 1e-30) + 1e-12);
}



using zandrel_vocrest_math::numeric::nan_f;

/// A signal and its true fundamental per sample (NaN where unvoiced).
struct Signal {
    std::vector<float> samples;
    std::vector<float> f0;  // per sample
    std::uint32_t rate = 48000;
};

struct Phrase {
    double seconds = 1.0;
    double start_hz = 220.0;
    double end_hz = 220.0;        // a glide when different
    double vibrato_hz = 0.0;
    double vibrato_cents = 0.0;
    int first_harmonic = 1;       // 2: missing fundamental
    int harmonics = 8;
    double breath_seconds = 0.0;  // a noisy onset before the tone rises
    double gap_seconds = 0.2;     // silence after the phrase
};

inline void append_phrase(Signal& s, const Phrase& p, std::mt19937& rng) {
    const double rate = s.rate;
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t breath = static_cast<std::size_t>(p.breath_seconds * rate);
    for (std::size_t i = 0; i < breath; ++i) {
        const double env = 0.05 * static_cast<double>(i) / static_cast<double>(breath);
        s.samples.push_back(static_cast<float>(env * noise(rng)));
        s.f0.push_back(nan_f);
    }
    const std::size_t count = static_cast<std::size_t>(p.seconds * rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double glide = p.start_hz * std::pow(p.end_hz / p.start_hz, t / p.seconds);
        const double hz = glide * std::exp2(p.vibrato_cents / 1200.0 *
                                            std::sin(2.0 * std::numbers::pi * p.vibrato_hz * t));
        phase += 2.0 * std::numbers::pi * hz / rate;
        const double attack = std::min(1.0, t / 0.03) * std::min(1.0, (p.seconds - t) / 0.03);
        double v = 0.0;
        for (int h = p.first_harmonic; h < p.first_harmonic + p.harmonics; ++h) {
            if (hz * h > rate * 0.45) break;
            v += std::pow(0.7, h - 1) * std::sin(phase * h);
        }
        s.samples.push_back(static_cast<float>(0.3 * attack * v));
        // The ends of the attack and release are too quiet to call either way: NaN there
        // would count them as unvoiced, so mark them as "don't care" with a negative value.
        s.f0.push_back(attack < 0.5 ? -1.0f : static_cast<float>(hz));
    }
    const std::size_t gap = static_cast<std::size_t>(p.gap_seconds * rate);
    for (std::size_t i = 0; i < gap; ++i) {
        s.samples.push_back(0.0f);
        s.f0.push_back(nan_f);
    }
}

/// Adds white noise at `snr_db` below the signal's mean power over its voiced samples.
inline void add_noise(Signal& s, double snr_db, std::mt19937& rng) {
    double power = 0.0;
    std::size_t voiced = 0;
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        if (s.f0[i] > 0.0f) {
            power += static_cast<double>(s.samples[i]) * s.samples[i];
            ++voiced;
        }
    power /= std::max<std::size_t>(voiced, 1);
    const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0));
    std::normal_distribution<double> noise(0.0, sigma);
    for (float& v : s.samples) v = static_cast<float>(v + noise(rng));
}


/// One generated voice of the accuracy set.
struct NamedSignal {
    std::string name;
    Signal signal;
    bool noisy = false;   // noise was added at a signal-to-noise ratio
};

/// The accuracy set of generated voices with an exact pitch truth (the pitch tests, the pitch
/// benchmark and the voicing benchmark score the same signals): vibrato, glides, the two noisy
/// takes, a missing fundamental, breathy onsets, phrases with silence between.
inline std::vector<NamedSignal> accuracy_signals() {
    std::mt19937 rng(2024);
    std::vector<NamedSignal> out;
    auto make = [&](std::string name, const std::vector<Phrase>& phrases, double snr_db = 0.0) {
        Signal s;
        append_phrase(s, {.seconds = 0.0, .gap_seconds = 0.2}, rng);
        for (const auto& p : phrases) append_phrase(s, p, rng);
        if (snr_db > 0.0) add_noise(s, snr_db, rng);
        out.push_back({std::move(name), std::move(s), snr_db > 0.0});
    };
    const Phrase vibrato{.seconds = 1.2, .start_hz = 220, .end_hz = 220, .vibrato_hz = 5.5, .vibrato_cents = 60};
    const Phrase glide_up{.seconds = 1.0, .start_hz = 150, .end_hz = 450, .vibrato_hz = 5.0, .vibrato_cents = 20};
    const Phrase glide_down{.seconds = 0.8, .start_hz = 400, .end_hz = 120};
    make("vibrato", {vibrato, vibrato});
    make("glides", {glide_up, glide_down});
    make("noise 20 dB", {vibrato, glide_up}, 20.0);
    make("noise 10 dB", {vibrato, glide_up}, 10.0);
    make("missing fundamental", {{.seconds = 1.0, .start_hz = 180, .end_hz = 180, .vibrato_hz = 5.0,
                                  .vibrato_cents = 30, .first_harmonic = 2, .harmonics = 6}});
    make("breathy onsets", {{.seconds = 0.8, .start_hz = 260, .end_hz = 260, .vibrato_hz = 5.0, .vibrato_cents = 40,
                             .breath_seconds = 0.25},
                            {.seconds = 0.8, .start_hz = 196, .end_hz = 196, .breath_seconds = 0.25}});
    make("phrases and silence", {{.seconds = 0.6, .start_hz = 98, .end_hz = 98, .gap_seconds = 0.4},
                                 {.seconds = 0.6, .start_hz = 330, .end_hz = 330, .vibrato_hz = 6, .vibrato_cents = 50,
                                  .gap_seconds = 0.4},
                                 {.seconds = 0.6, .start_hz = 784, .end_hz = 784}});
    return out;
}

/// Scores of a tracked curve (one value per frame of `hop` samples) against the truth.
struct Scores {
    double raw_pitch_accuracy = 0.0;  // voiced truth frames tracked within 50 cents
    double octave_errors = 0.0;       // voiced truth frames tracked 1150 to 1250 cents off
    double voicing_recall = 0.0;      // voiced truth frames tracked as voiced
    double false_alarms = 0.0;        // unvoiced truth frames tracked as voiced
    std::size_t voiced_frames = 0;
    std::size_t unvoiced_frames = 0;
};

/// The truth at frame i is taken at its centre sample; frames within `guard` frames (40 ms at
/// the default hop: the span of one YIN segment or of two network frames) of a
/// change of voicing are left out (their truth is ambiguous over the analysis window).
inline Scores score(const std::vector<float>& tracked, const Signal& s, std::size_t hop,
                    std::size_t guard = 16) {
    Scores out;
    std::size_t hits = 0, octaves = 0, recalled = 0, alarms = 0;
    auto truth_at = [&](std::size_t frame) -> float {
        const std::size_t sample = frame * hop;
        return sample < s.f0.size() ? s.f0[sample] : nan_f;
    };
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        const float truth = truth_at(i);
        if (truth < 0.0f) continue;
        bool near_change = false;
        for (std::size_t k = i >= guard ? i - guard : 0; k <= i + guard && !near_change; ++k) {
            const float other = truth_at(k);
            if (other < 0.0f || std::isnan(other) != std::isnan(truth)) near_change = true;
        }
        if (near_change) continue;
        const bool voiced = std::isfinite(tracked[i]);
        if (std::isnan(truth)) {
            ++out.unvoiced_frames;
            if (voiced) ++alarms;
            continue;
        }
        ++out.voiced_frames;
        if (!voiced) continue;
        ++recalled;
        const double cents = std::fabs(1200.0 * std::log2(tracked[i] / truth));
        if (cents <= 50.0) ++hits;
        if (std::fabs(cents - 1200.0) <= 100.0) ++octaves;
    }
    const double v = static_cast<double>(std::max<std::size_t>(out.voiced_frames, 1));
    out.raw_pitch_accuracy = hits / v;
    out.octave_errors = octaves / v;
    out.voicing_recall = recalled / v;
    out.false_alarms = alarms / static_cast<double>(std::max<std::size_t>(out.unvoiced_frames, 1));
    return out;
}

// 4 s at 220 Hz with eleven harmonics and a vibrato of +-50 cents at 5.5 Hz, faded in and out
// over 50 ms: the shifted-vibrato case of the render tests and the shift benchmark.
inline std::vector<float> vibrato_tone(std::uint32_t rate) {
    std::vector<float> out(4 * rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = 220.0 * std::exp2(50.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
        phase += 2.0 * std::numbers::pi * hz / rate;
        double v = 0.0;
        for (int h = 1; h <= 11; ++h) v += std::pow(0.7, h - 1) * std::sin(phase * h);
        const double fade = std::min({1.0, t / 0.05, (4.0 - t) / 0.05});
        out[i] = static_cast<float>(0.25 * fade * v);
    }
    return out;
}

// Median of `v` (the upper one of an even count); NaN when empty.
inline double median(std::vector<double> v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// How an output pitch contour lies on an input contour times `ratio` (frames a fixed step
// apart, 0 or NaN where unvoiced).
struct ContourFit {
    double shift_ms = 0.0;       // where the output's contour lies best on the input's (+: ahead)
    double median_cents = 0.0;   // at no shift (NaN when no frame is voiced in both)
    double far_share = 0.0;      // frames more than 50 cents off, at no shift
    std::size_t frames = 0;      // frames voiced in both, at no shift
};

struct ContourFitRequest {
    const std::vector<float>& input;
    const std::vector<float>& output;
    double ratio = 1.0;
    double frame_seconds = 0.0;
    long max_shift_frames = 40;
    std::size_t edge_frames = 0;   // left out at both ends of the input
};

inline ContourFit fit_contours(const ContourFitRequest& r) {
    auto errors = [&](long shift) {
        std::vector<double> e;
        for (std::size_t i = r.edge_frames; i + r.edge_frames < r.input.size(); ++i) {
            const long j = static_cast<long>(i) - shift;
            if (j < 0 || static_cast<std::size_t>(j) >= r.output.size()) continue;
            const float a = r.input[i], b = r.output[static_cast<std::size_t>(j)];
            if (a > 0.0f && b > 0.0f) e.push_back(std::fabs(1200.0 * std::log2(b / (a * r.ratio))));
        }
        return e;
    };
    ContourFit fit;
    double best = std::numeric_limits<double>::infinity();
    for (long shift = -r.max_shift_frames; shift <= r.max_shift_frames; ++shift) {
        const double m = median(errors(shift));
        if (m < best) {
            best = m;
            fit.shift_ms = static_cast<double>(shift) * r.frame_seconds * 1000.0;
        }
    }
    const auto at_zero = errors(0);
    fit.median_cents = median(at_zero);
    fit.far_share = static_cast<double>(std::count_if(at_zero.begin(), at_zero.end(), [](double c) { return c > 50.0; })) /
                    static_cast<double>(std::max<std::size_t>(at_zero.size(), 1));
    fit.frames = at_zero.size();
    return fit;
}

}  // namespace zandrel_vocrest_testing::test_signals
