// A seeded set of generated singing voices with an exact pitch truth, wider than the accuracy
// set: vowel-like voices from soprano to bass (a glottal-like source through formant
// resonances, a melody of steps joined by legato glides, vibrato, a little jitter), breath between phrases,
// a noise floor, reverberant tails, a breathy voice and a flute-like tone. Each seed draws
// other notes, vowels, vibratos, levels and rooms from the same recipe, so one seed can tune
// and another hold out.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "zandrel_vocrest_testing/test_signals.h"

namespace zandrel_vocrest_testing::sung_voices {

using test_signals::nan_f;
using test_signals::NamedSignal;
using test_signals::Signal;

/// A voice type: its range, formant scale (shorter tracts sit higher) and source.
struct VoiceType {
    std::string name;
    double low_hz = 100.0;
    double high_hz = 300.0;
    double formant_scale = 1.0;
    double tilt_db_per_octave = -12.0;   // source roll-off per octave of harmonic number
    double aspiration = 0.02;            // breath noise under the voiced sound, relative
    bool flute = false;                  // a near-sine tone with a few weak overtones
    double period_doubling = 0.0;        // every other cycle louder by this share: the waveform repeats every two periods
    double glide_scale = 1.0;            // length of the legato glides between notes, relative
};

/// How a voice is recorded.
struct Room {
    double noise_floor_db = -60.0;       // white noise below the voice's voiced power
    double reverb_seconds = 0.0;         // decay time to -60 dB; 0: dry
    double wet = 0.0;                    // level of the reverberation beside the dry voice
};

namespace detail {

// Vowel formants (Hz) and bandwidths of an adult male tract; `formant_scale` moves them.
struct Vowel {
    std::array<double, 4> hz;
    std::array<double, 4> bandwidth;
};
inline constexpr std::array<Vowel, 5> vowels = {{
    {{730, 1090, 2440, 3400}, {90, 110, 170, 250}},   // a
    {{530, 1840, 2480, 3500}, {70, 100, 160, 250}},   // e
    {{270, 2290, 3010, 3700}, {60, 100, 170, 250}},   // i
    {{570, 840, 2410, 3400}, {80, 90, 160, 250}},     // o
    {{300, 870, 2240, 3300}, {60, 90, 150, 250}},     // u
}};

// Magnitude of the vowel's resonances at `hz`, 1 at 0 Hz.
inline double envelope(const Vowel& v, double scale, double hz) {
    double gain = 1.0;
    for (std::size_t k = 0; k < v.hz.size(); ++k) {
        const double f = v.hz[k] * scale, b = v.bandwidth[k] * scale * 0.5;
        gain *= (f * f + b * b) / std::sqrt(((hz - f) * (hz - f) + b * b) * ((hz + f) * (hz + f) + b * b));
    }
    return gain;
}

// A Schroeder reverberator (four combs into two allpasses) with decay `seconds` to -60 dB.
inline std::vector<float> reverberate(const std::vector<float>& dry, std::uint32_t rate, double seconds) {
    const double comb_ms[] = {29.7, 37.1, 41.1, 43.7}, allpass_ms[] = {5.0, 1.7};
    std::vector<float> wet(dry.size(), 0.0f);
    for (double ms : comb_ms) {
        const auto delay = static_cast<std::size_t>(ms * 0.001 * rate);
        const double g = std::pow(10.0, -3.0 * ms * 0.001 / seconds);
        std::vector<double> line(delay, 0.0);
        for (std::size_t i = 0, at = 0; i < dry.size(); ++i, at = (at + 1) % delay) {
            const double out = line[at];
            line[at] = dry[i] + g * out;
            wet[i] += static_cast<float>(0.25 * out);
        }
    }
    for (double ms : allpass_ms) {
        const auto delay = static_cast<std::size_t>(ms * 0.001 * rate);
        std::vector<double> line(delay, 0.0);
        for (std::size_t i = 0, at = 0; i < wet.size(); ++i, at = (at + 1) % delay) {
            const double held = line[at], in = wet[i];
            line[at] = in + 0.7 * held;
            wet[i] = static_cast<float>(held - 0.7 * line[at]);
        }
    }
    return wet;
}

}  // namespace detail

/// One voice: `phrases` phrases of a few notes each over the type's range, breath in the gaps,
/// then the room. The truth is the sung pitch; the attack and release ends and a reverberant
/// tail until it lies 30 dB under the phrase are "don't care" (-1), breath and silence NaN.
inline Signal sing(const VoiceType& type, const Room& room, int phrases, std::mt19937& rng,
                   std::uint32_t rate = 48000) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    auto between = [&](double a, double b) { return a + (b - a) * unit(rng); };
    Signal s;
    s.rate = rate;
    auto silence = [&](double seconds) {
        const auto n = static_cast<std::size_t>(seconds * rate);
        s.samples.insert(s.samples.end(), n, 0.0f);
        s.f0.insert(s.f0.end(), n, nan_f);
    };
    // Breath: noise through a one-pole high-pass and low-pass, swelling and fading.
    auto breath = [&](double seconds, double level) {
        const auto n = static_cast<std::size_t>(seconds * rate);
        double low = 0.0, previous = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = gauss(rng);
            low += 0.35 * (x - low);
            const double high = low - previous;
            previous = low;
            const double env = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
            s.samples.push_back(static_cast<float>(level * env * high));
            s.f0.push_back(nan_f);
        }
    };
    std::vector<std::pair<std::size_t, std::size_t>> phrase_spans;
    silence(0.25);
    const double log_low = std::log2(type.low_hz), log_high = std::log2(type.high_hz);
    for (int p = 0; p < phrases; ++p) {
        if (p > 0 && unit(rng) < 0.8) breath(between(0.2, 0.45), 0.02 * between(0.5, 2.0));
        silence(between(0.05, 0.2));
        const int notes = 2 + static_cast<int>(unit(rng) * 3.0);
        std::vector<double> targets;
        // A melody: steps of up to a fifth from note to note, inside the range.
        targets.push_back(std::exp2(between(log_low, log_high)));
        for (int k = 1; k < notes; ++k) {
            const double step = std::round(between(-7.0, 7.0)) / 12.0;
            const double next = std::log2(targets.back()) + step;
            targets.push_back(std::exp2(next < log_low || next > log_high ? std::log2(targets.back()) - step : next));
        }
        const double note_seconds = between(0.35, 0.8);
        const double seconds = note_seconds * notes;
        const double glide = between(0.08, 0.15) * type.glide_scale;   // a sung legato step
        const double vibrato_hz = between(4.5, 6.5), vibrato_cents = type.flute ? between(5, 25) : between(15, 80);
        const double vibrato_onset = between(0.1, 0.3);
        const double level = between(0.12, 0.35);
        const auto& vowel = detail::vowels[static_cast<std::size_t>(unit(rng) * 5.0) % 5];
        const auto count = static_cast<std::size_t>(seconds * rate);
        const std::size_t start = s.samples.size();
        double phase = between(0.0, 2.0 * std::numbers::pi), jitter = 0.0, high_noise = 0.0;
        std::vector<double> amplitude;
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / rate;
            const auto note = std::min<std::size_t>(static_cast<std::size_t>(t / note_seconds), targets.size() - 1);
            double log_hz = std::log2(targets[note]);
            const double into = t - static_cast<double>(note) * note_seconds;
            if (note > 0 && into < glide) {
                const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * into / glide);
                log_hz = (1.0 - w) * std::log2(targets[note - 1]) + w * log_hz;
            }
            if (i % 48 == 0) jitter = 0.995 * jitter + 0.4 * gauss(rng);   // a slow wander of a few cents
            const double vib = vibrato_cents * std::min(1.0, std::max(0.0, (t - vibrato_onset) / 0.3)) *
                               std::sin(2.0 * std::numbers::pi * vibrato_hz * t);
            const double hz = std::exp2(log_hz + (vib + jitter) / 1200.0);
            phase += 2.0 * std::numbers::pi * hz / rate;
            if (i % 64 == 0) {
                amplitude.clear();
                for (int h = 1; hz * h < std::min(5500.0, rate * 0.45); ++h) {
                    double a = 0.0;
                    if (type.flute)
                        a = h == 1 ? 1.0 : h == 2 ? 0.3 : h == 3 ? 0.12 : h == 4 ? 0.04 : 0.0;
                    else
                        a = std::pow(10.0, type.tilt_db_per_octave * std::log2(h) / 20.0) *
                            detail::envelope(vowel, type.formant_scale, hz * h);
                    amplitude.push_back(a);
                }
            }
            double v = 0.0;
            for (std::size_t h = 0; h < amplitude.size(); ++h) v += amplitude[h] * std::sin(phase * static_cast<double>(h + 1));
            if (type.period_doubling > 0.0) v *= 1.0 + type.period_doubling * std::cos(0.5 * phase);
            const double attack = std::min(1.0, t / 0.06) * std::min(1.0, (seconds - t) / 0.08);
            high_noise += 0.5 * (gauss(rng) - high_noise);
            // Aspiration follows the glottal cycle a little, as breath through the folds does.
            const double aspiration = type.aspiration * (0.6 + 0.4 * std::cos(phase)) * high_noise;
            s.samples.push_back(static_cast<float>(level * attack * (0.3 * v + aspiration)));
            s.f0.push_back(attack < 0.5 ? -1.0f : static_cast<float>(hz));
        }
        // Peak-normalise the phrase to its level so voice types and vowels sound alike loud.
        float peak = 0.0f;
        for (std::size_t i = start; i < s.samples.size(); ++i) peak = std::max(peak, std::fabs(s.samples[i]));
        if (peak > 0.0f)
            for (std::size_t i = start; i < s.samples.size(); ++i) s.samples[i] *= static_cast<float>(level * 0.8) / peak;
        phrase_spans.emplace_back(start, s.samples.size());
    }
    silence(0.4 + room.reverb_seconds * 0.6);
    if (room.reverb_seconds > 0.0 && room.wet > 0.0) {
        const auto wet = detail::reverberate(s.samples, rate, room.reverb_seconds);
        for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] += static_cast<float>(room.wet) * wet[i];
        // The tail rings at the last pitch: neither voiced nor unvoiced until 30 dB down.
        const auto tail = static_cast<std::size_t>(room.reverb_seconds * 0.5 * rate);
        for (const auto& [from, to] : phrase_spans)
            for (std::size_t i = to; i < std::min(s.f0.size(), to + tail); ++i)
                if (std::isnan(s.f0[i])) s.f0[i] = -1.0f;
    }
    if (room.noise_floor_db < 0.0) test_signals::add_noise(s, -room.noise_floor_db, rng);
    return s;
}

/// The six vowel-like voice types, soprano to bass.
inline std::vector<VoiceType> voice_types() {
    return {
        {.name = "soprano", .low_hz = 260, .high_hz = 900, .formant_scale = 1.2, .tilt_db_per_octave = -10.0},
        {.name = "mezzo", .low_hz = 220, .high_hz = 700, .formant_scale = 1.17},
        {.name = "alto", .low_hz = 175, .high_hz = 600, .formant_scale = 1.15},
        {.name = "tenor", .low_hz = 130, .high_hz = 480, .formant_scale = 1.05},
        {.name = "baritone", .low_hz = 98, .high_hz = 370, .formant_scale = 1.0},
        {.name = "bass", .low_hz = 78, .high_hz = 300, .formant_scale = 0.95, .tilt_db_per_octave = -13.0},
    };
}

/// The set for one seed: six vowel-like voice types, a breathy voice, a flute-like tone, and
/// voices in a noisy room and in a reverberant hall.
inline std::vector<NamedSignal> voice_set(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto between = [&](double a, double b) { return a + (b - a) * unit(rng); };
    const std::vector<VoiceType> types = voice_types();
    std::vector<NamedSignal> out;
    auto room = [&] {
        return Room{.noise_floor_db = between(-65.0, -50.0), .reverb_seconds = unit(rng) < 0.5 ? between(0.3, 0.9) : 0.0,
                    .wet = between(0.1, 0.3)};
    };
    for (const auto& type : types) {
        const Room r = room();
        out.push_back({type.name, sing(type, r, 3, rng), false});
    }
    VoiceType breathy = types[static_cast<std::size_t>(unit(rng) * 6.0) % 6];
    breathy.aspiration = 0.12;
    out.push_back({"breathy " + breathy.name, sing(breathy, room(), 3, rng), false});
    const VoiceType flute{.name = "flute", .low_hz = 262, .high_hz = 1000, .aspiration = 0.05, .flute = true};
    out.push_back({"flute", sing(flute, room(), 3, rng), false});
    const VoiceType& noisy = types[static_cast<std::size_t>(unit(rng) * 6.0) % 6];
    out.push_back({"noisy room " + noisy.name, sing(noisy, {.noise_floor_db = -25.0}, 3, rng), true});
    const VoiceType& hall = types[static_cast<std::size_t>(unit(rng) * 6.0) % 6];
    out.push_back({"hall " + hall.name, sing(hall, {.noise_floor_db = -55.0, .reverb_seconds = 1.8, .wet = 0.4}, 3, rng),
                   false});
    return out;
}

/// A harder set for one seed, apart from `voice_set`: each of the six voice types in a
/// reverberant hall (the tail of one note under the start of the next), two voices whose
/// waveform repeats every two periods, and two with legato glides three times as fast.
inline std::vector<NamedSignal> hard_voice_set(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<VoiceType> types = voice_types();
    const auto any_type = [&] { return types[static_cast<std::size_t>(unit(rng) * 6.0) % 6]; };
    const auto quiet_room = [&] { return Room{.noise_floor_db = -65.0 + 15.0 * unit(rng)}; };
    std::vector<NamedSignal> out;
    for (const auto& type : types) {
        const Room hall{.noise_floor_db = -55.0, .reverb_seconds = 0.9 + 0.9 * unit(rng), .wet = 0.2 + 0.2 * unit(rng)};
        out.push_back({"hall " + type.name, sing(type, hall, 3, rng), false});
    }
    for (int k = 0; k < 2; ++k) {
        VoiceType doubled = any_type();
        doubled.period_doubling = 0.03 + 0.05 * unit(rng);
        out.push_back({"doubled " + doubled.name, sing(doubled, quiet_room(), 3, rng), false});
    }
    for (int k = 0; k < 2; ++k) {
        VoiceType fast = any_type();
        fast.glide_scale = 1.0 / 3.0;
        out.push_back({"fast " + fast.name, sing(fast, quiet_room(), 3, rng), false});
    }
    return out;
}

}  // namespace zandrel_vocrest_testing::sung_voices
