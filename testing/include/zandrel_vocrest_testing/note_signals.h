// Sung takes made in code with the notes they hold: legato scales with portamento, staccato
// syllables behind consonant noise, a fast melisma, a long note with vibrato, repeated notes
// on one pitch, a click track and legato joins in three voices. Shared by the pipeline tests
// and the detection benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace note_signals {

/// One note of a take: where its pitch begins (seconds) and its pitch (MIDI note, fractional).
struct TrueNote {
    double onset_seconds = 0.0;
    double midi = 60.0;
};

struct Take {
    std::string name;
    std::vector<float> samples;
    std::uint32_t rate = 48000;
    std::vector<TrueNote> notes;
    bool pitched = true;   // false: only the onsets are known (clicks)
};

inline Take make_take(std::string name, std::uint32_t rate) {
    Take take;
    take.name = std::move(name);
    take.rate = rate;
    return take;
}

/// Per-sample controls rendered by one harmonic voice plus noise.
struct Controls {
    std::vector<double> midi;
    std::vector<double> amplitude;
    std::vector<double> noise;
};

inline void hold(Controls& c, std::size_t n, double midi, double amplitude, double noise = 0.0) {
    c.midi.insert(c.midi.end(), n, midi);
    c.amplitude.insert(c.amplitude.end(), n, amplitude);
    c.noise.insert(c.noise.end(), n, noise);
}

/// Renders a voice of ten harmonics falling 3 dB each; the noise is high-passed (a first
/// difference), as a sibilant is.
inline std::vector<float> render(const Controls& c, std::uint32_t rate, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> out(c.midi.size());
    double phase = 0.0, previous_noise = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double hz = 440.0 * std::exp2((c.midi[i] - 69.0) / 12.0);
        phase += 2.0 * std::numbers::pi * hz / rate;
        if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
        double v = 0.0;
        for (int h = 1; h <= 10 && hz * h < 0.45 * rate; ++h) v += std::pow(0.7071, h - 1) * std::sin(phase * h);
        const double white = gauss(rng);
        const double hiss = white - previous_noise;
        previous_noise = white;
        out[i] = static_cast<float>(0.25 * c.amplitude[i] * v + c.noise[i] * hiss);
    }
    return out;
}

inline std::size_t samples_of(double seconds, std::uint32_t rate) {
    return static_cast<std::size_t>(seconds * rate);
}

/// Legato phrases: each note glides into the next over `glide` seconds (portamento); the
/// note's onset is the middle of its glide.
inline void legato_phrase(Controls& c, Take& take, const std::vector<double>& midis, double note_seconds,
                          double glide_seconds, double vibrato_cents = 0.0) {
    const std::uint32_t rate = take.rate;
    const std::size_t start = c.midi.size();
    const std::size_t per_note = samples_of(note_seconds, rate);
    const std::size_t glide = samples_of(glide_seconds, rate);
    const std::size_t total = per_note * midis.size();
    const std::size_t ramp = samples_of(0.03, rate);
    for (std::size_t i = 0; i < total; ++i) {
        const std::size_t k = i / per_note, within = i % per_note;
        double midi = midis[k];
        // The glide from note k - 1 to note k is centred on their boundary.
        if (k > 0 && within < glide / 2) {
            const double x = 0.5 + static_cast<double>(within) / glide;
            midi = midis[k - 1] + (midis[k] - midis[k - 1]) * x;
        } else if (k + 1 < midis.size() && per_note - within <= glide / 2) {
            const double x = 0.5 - static_cast<double>(per_note - within) / glide;
            midi = midis[k] + (midis[k + 1] - midis[k]) * x;
        }
        const double t = static_cast<double>(i) / rate;
        midi += vibrato_cents / 100.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t);
        const double env = std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(total - i) / ramp});
        hold(c, 1, midi, env);
    }
    for (std::size_t k = 0; k < midis.size(); ++k)
        take.notes.push_back({static_cast<double>(start + k * per_note) / rate, midis[k]});
}

inline void silence(Controls& c, double seconds, std::uint32_t rate) { hold(c, samples_of(seconds, rate), 60.0, 0.0); }

inline Take finish(Take take, const Controls& c, unsigned seed) {
    take.samples = render(c, take.rate, seed);
    return take;
}

inline Take legato_scales(std::uint32_t rate = 48000) {
    Take take = make_take("legato scales with portamento", rate);
    Controls c;
    silence(c, 0.3, rate);
    legato_phrase(c, take, {60, 62, 64, 65, 67, 69, 71, 72}, 0.4, 0.06);
    silence(c, 0.4, rate);
    legato_phrase(c, take, {72, 71, 69, 67, 65, 64, 62, 60}, 0.4, 0.06);
    silence(c, 0.4, rate);
    legato_phrase(c, take, {57, 59, 61, 62, 64, 66, 68, 69}, 0.35, 0.05);
    silence(c, 0.3, rate);
    return finish(std::move(take), c, 1);
}

inline Take staccato_syllables(std::uint32_t rate = 48000) {
    Take take = make_take("staccato syllables with consonant noise", rate);
    Controls c;
    silence(c, 0.3, rate);
    const double midis[] = {62, 65, 69, 67, 64, 60, 62, 67, 71, 69, 65, 62};
    const std::size_t tone = samples_of(0.22, rate), ramp_in = samples_of(0.01, rate), ramp_out = samples_of(0.03, rate);
    for (double midi : midis) {
        hold(c, samples_of(0.06, rate), midi, 0.0, 0.05);   // the consonant
        take.notes.push_back({static_cast<double>(c.midi.size()) / rate, midi});
        for (std::size_t i = 0; i < tone; ++i)
            hold(c, 1, midi, std::min({1.0, static_cast<double>(i) / ramp_in, static_cast<double>(tone - i) / ramp_out}));
        silence(c, 0.16, rate);
    }
    return finish(std::move(take), c, 2);
}

inline Take fast_melisma(std::uint32_t rate = 48000) {
    Take take = make_take("fast melisma", rate);
    Controls c;
    silence(c, 0.3, rate);
    legato_phrase(c, take, {67, 69, 71, 69, 67, 66, 67, 69, 71, 72, 74, 72, 71, 69, 67, 69, 71, 67}, 0.13, 0.03);
    silence(c, 0.3, rate);
    return finish(std::move(take), c, 3);
}

inline Take sustained_vibrato(std::uint32_t rate = 48000) {
    Take take = make_take("long sustained note with vibrato", rate);
    Controls c;
    silence(c, 0.3, rate);
    legato_phrase(c, take, {64.3}, 4.0, 0.0, 60.0);
    silence(c, 0.3, rate);
    return finish(std::move(take), c, 4);
}

inline Take repeated_notes(std::uint32_t rate = 48000) {
    Take take = make_take("repeated notes on one pitch", rate);
    Controls c;
    silence(c, 0.3, rate);
    const std::size_t note = samples_of(0.32, rate), dip = samples_of(0.05, rate);
    for (int k = 0; k < 8; ++k) {
        take.notes.push_back({static_cast<double>(c.midi.size()) / rate, 65.0});
        for (std::size_t i = 0; i < note; ++i) {
            // Each note re-articulates: its level falls to a tenth over its last 50 ms.
            const double fall = i + dip > note ? 1.0 - 0.9 * static_cast<double>(i + dip - note) / dip : 1.0;
            const double rise = std::min(1.0, 0.1 + 0.9 * static_cast<double>(i) / samples_of(0.02, rate));
            hold(c, 1, 65.0, std::min(fall, k == 0 ? std::min(1.0, static_cast<double>(i) / dip) : rise));
        }
    }
    silence(c, 0.3, rate);
    return finish(std::move(take), c, 5);
}

inline Take click_track(std::uint32_t rate = 48000) {
    Take take = make_take("percussive click track", rate);
    take.pitched = false;
    Controls c;
    silence(c, 0.3, rate);
    for (int k = 0; k < 16; ++k) {
        take.notes.push_back({static_cast<double>(c.midi.size()) / rate, 60.0});
        const std::size_t click = samples_of(0.5, rate);
        for (std::size_t i = 0; i < click; ++i) hold(c, 1, 60.0, 0.0, 0.4 * std::exp(-static_cast<double>(i) / (0.008 * rate)));
    }
    return finish(std::move(take), c, 6);
}

inline std::vector<Take> all_takes(std::uint32_t rate = 48000) {
    return {legato_scales(rate), staccato_syllables(rate), fast_melisma(rate), sustained_vibrato(rate),
            repeated_notes(rate), click_track(rate)};
}

/// Legato lines in three voices with vibrato, joined by glides of 80 to 120 ms, some a
/// semitone apart: the joins where notes merge or leave fragments.
inline std::vector<Take> legato_voices(std::uint32_t rate = 48000) {
    struct Voice {
        const char* name;
        std::vector<double> midis;
        double note_seconds, glide_seconds, vibrato_cents;
    };
    const Voice voices[] = {
        {"legato joins, low voice", {45, 47, 48, 50, 52, 50, 48, 47}, 0.5, 0.08, 30.0},
        {"legato joins, middle voice", {57, 60, 59, 62, 64, 62, 60, 57}, 0.45, 0.1, 25.0},
        {"legato joins, high voice", {69, 71, 72, 74, 76, 74, 72, 71}, 0.55, 0.12, 40.0},
    };
    std::vector<Take> takes;
    for (const Voice& voice : voices) {
        Take take = make_take(voice.name, rate);
        Controls c;
        silence(c, 0.3, rate);
        legato_phrase(c, take, voice.midis, voice.note_seconds, voice.glide_seconds, voice.vibrato_cents);
        silence(c, 0.3, rate);
        takes.push_back(finish(std::move(take), c, 5));
    }
    return takes;
}

/// Scores of detected notes (onset in seconds, centre in cents) against the true notes: a
/// detected note matches an unmatched true note whose onset lies within `onset_seconds` and
/// whose pitch lies within `cents` (ignored for unpitched takes), nearest onset first.
struct NoteScores {
    std::size_t detected = 0, truth = 0, matched = 0;
    std::vector<double> centre_errors_cents;
    double precision() const { return detected ? static_cast<double>(matched) / detected : 0.0; }
    double recall() const { return truth ? static_cast<double>(matched) / truth : 0.0; }
    double f() const {
        const double p = precision(), r = recall();
        return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
    }
};

struct Detected {
    double onset_seconds = 0.0;
    double centre_cents = 0.0;
    double length_seconds = 0.0;
};

inline NoteScores score(const std::vector<Detected>& detected, const Take& take, double onset_seconds = 0.05,
                        double cents = 50.0) {
    NoteScores s;
    s.detected = detected.size();
    s.truth = take.notes.size();
    std::vector<bool> used(take.notes.size(), false);
    for (const auto& d : detected) {
        std::size_t best = take.notes.size();
        double best_distance = onset_seconds;
        for (std::size_t k = 0; k < take.notes.size(); ++k) {
            if (used[k]) continue;
            const double distance = std::fabs(take.notes[k].onset_seconds - d.onset_seconds);
            const bool in_tune = !take.pitched || std::fabs(take.notes[k].midi * 100.0 - d.centre_cents) <= cents;
            if (distance <= best_distance && in_tune) {
                best = k;
                best_distance = distance;
            }
        }
        if (best == take.notes.size()) continue;
        used[best] = true;
        ++s.matched;
        if (take.pitched) s.centre_errors_cents.push_back(std::fabs(take.notes[best].midi * 100.0 - d.centre_cents));
    }
    return s;
}

}  // namespace note_signals
