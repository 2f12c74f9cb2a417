// Test and benchmark signals for beat detection, made in code with their true beats: click
// tracks (steady or with a tempo ramp), a drum-like loop accented on the downbeat, a sung
// melody with steady note onsets, and silence.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace beat_signals {

struct Track {
    std::string name;
    std::vector<float> samples;
    std::uint32_t sample_rate = 44100;
    std::vector<double> beats;       // true beat times, seconds
    std::vector<double> downbeats;   // true bar starts, seconds
    double bpm = 0.0;                // true tempo (the mean of a ramp); 0 without beats
};

// A decaying tone burst added at `at` seconds.
inline void add_burst(std::vector<float>& out, std::uint32_t rate, double at, double hz, double seconds, double gain) {
    const auto start = static_cast<std::size_t>(at * rate);
    const auto length = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        out[start + i] += static_cast<float>(gain * std::exp(-t / (seconds / 5.0)) * std::sin(2.0 * std::numbers::pi * hz * t));
    }
}

// A decaying noise burst added at `at` seconds.
inline void add_noise_burst(std::vector<float>& out, std::uint32_t rate, double at, double seconds, double gain,
                            std::mt19937& rng) {
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const auto start = static_cast<std::size_t>(at * rate);
    const auto length = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        out[start + i] += static_cast<float>(gain * std::exp(-t / (seconds / 5.0)) * noise(rng));
    }
}

// Beat times of a tempo that moves linearly from `from_bpm` to `to_bpm` over `seconds`.
inline std::vector<double> ramp_beats(double from_bpm, double to_bpm, double seconds, double first) {
    std::vector<double> beats;
    for (double t = first; t < seconds - 0.1;) {
        beats.push_back(t);
        const double bpm = from_bpm + (to_bpm - from_bpm) * t / seconds;
        t += 60.0 / bpm;
    }
    return beats;
}

inline Track empty_track(std::string name, double seconds, std::uint32_t rate) {
    Track track;
    track.name = std::move(name);
    track.samples.assign(static_cast<std::size_t>(seconds * rate), 0.0f);
    track.sample_rate = rate;
    return track;
}

inline void mark_bars(Track& track, std::size_t beats_per_bar) {
    for (std::size_t i = 0; i < track.beats.size(); i += beats_per_bar) track.downbeats.push_back(track.beats[i]);
}

// Equal clicks on every beat (no accent: a metronome).
inline Track click_track(double bpm, double seconds = 20.0, std::uint32_t rate = 44100) {
    Track track = empty_track("click " + std::to_string(static_cast<int>(bpm)) + " BPM", seconds, rate);
    track.bpm = bpm;
    track.beats = ramp_beats(bpm, bpm, seconds, 0.5);
    for (double t : track.beats) add_burst(track.samples, rate, t, 1000.0, 0.03, 0.6);
    return track;
}

// Clicks whose tempo rises from `from_bpm` to `to_bpm`.
inline Track ramp_track(double from_bpm, double to_bpm, double seconds = 30.0, std::uint32_t rate = 44100) {
    Track track = empty_track("click ramp " + std::to_string(static_cast<int>(from_bpm)) + "-" + std::to_string(static_cast<int>(to_bpm)),
                              seconds, rate);
    track.beats = ramp_beats(from_bpm, to_bpm, seconds, 0.5);
    track.bpm = (from_bpm + to_bpm) / 2.0;
    for (double t : track.beats) add_burst(track.samples, rate, t, 1000.0, 0.03, 0.6);
    return track;
}

// Kick on beats 1 and 3 (loudest on 1), snare on 2 and 4, hi-hat on every eighth, and a bass
// note that changes at each bar.
inline Track drum_loop(double bpm = 110.0, double seconds = 24.0, std::uint32_t rate = 44100) {
    Track track = empty_track("drum loop " + std::to_string(static_cast<int>(bpm)) + " BPM", seconds, rate);
    track.bpm = bpm;
    track.beats = ramp_beats(bpm, bpm, seconds, 0.4);
    mark_bars(track, 4);
    std::mt19937 rng(11);
    const double beat = 60.0 / bpm;
    for (std::size_t i = 0; i < track.beats.size(); ++i) {
        const double t = track.beats[i];
        const std::size_t in_bar = i % 4;
        if (in_bar == 0) add_burst(track.samples, rate, t, 55.0, 0.25, 1.0);
        if (in_bar == 2) add_burst(track.samples, rate, t, 55.0, 0.2, 0.55);
        if (in_bar == 1 || in_bar == 3) add_noise_burst(track.samples, rate, t, 0.12, 0.45, rng);
        add_noise_burst(track.samples, rate, t, 0.03, 0.12, rng);
        add_noise_burst(track.samples, rate, t + beat / 2.0, 0.03, 0.08, rng);
        if (in_bar == 0) {
            const double bass_hz = (i / 4) % 2 == 0 ? 82.4 : 98.0;
            add_burst(track.samples, rate, t, bass_hz, 4.0 * beat, 0.35);
        }
    }
    return track;
}

// A sung-like melody: one harmonic note per beat with a soft 30 ms attack and vibrato.
inline Track sung_melody(double bpm = 96.0, double seconds = 24.0, std::uint32_t rate = 44100) {
    Track track = empty_track("sung melody " + std::to_string(static_cast<int>(bpm)) + " BPM", seconds, rate);
    track.bpm = bpm;
    track.beats = ramp_beats(bpm, bpm, seconds, 0.5);
    const double notes[] = {220.0, 246.9, 261.6, 293.7, 329.6, 293.7, 261.6, 246.9};
    const double beat = 60.0 / bpm;
    for (std::size_t i = 0; i < track.beats.size(); ++i) {
        const double f0 = notes[i % 8];
        const auto start = static_cast<std::size_t>(track.beats[i] * rate);
        const auto length = static_cast<std::size_t>(0.9 * beat * rate);
        double phase = 0.0;
        for (std::size_t n = 0; n < length && start + n < track.samples.size(); ++n) {
            const double t = static_cast<double>(n) / rate;
            const double f = f0 * (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
            phase += 2.0 * std::numbers::pi * f / rate;
            const double envelope = std::min(1.0, t / 0.03) * std::min(1.0, (0.9 * beat - t) / 0.05);
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / (h * h);
            track.samples[start + n] += static_cast<float>(0.4 * envelope * v);
        }
    }
    return track;
}

inline Track silence(double seconds = 10.0, std::uint32_t rate = 44100) {
    return empty_track("silence", seconds, rate);
}

/// Beat F-measure with a symmetric tolerance: each true beat matches at most one estimate.
inline double f_measure(const std::vector<double>& truth, const std::vector<double>& estimate, double tolerance = 0.07) {
    if (truth.empty() && estimate.empty()) return 1.0;
    if (truth.empty() || estimate.empty()) return 0.0;
    std::vector<bool> used(estimate.size(), false);
    std::size_t hits = 0;
    for (double t : truth) {
        for (std::size_t j = 0; j < estimate.size(); ++j) {
            if (!used[j] && std::fabs(estimate[j] - t) <= tolerance) {
                used[j] = true;
                ++hits;
                break;
            }
        }
    }
    const double precision = static_cast<double>(hits) / static_cast<double>(estimate.size());
    const double recall = static_cast<double>(hits) / static_cast<double>(truth.size());
    return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}

/// 60 over the median interval of the beat times; 0 with fewer than two.
inline double median_bpm(std::vector<double> beats) {
    if (beats.size() < 2) return 0.0;
    std::vector<double> intervals;
    for (std::size_t i = 0; i + 1 < beats.size(); ++i) intervals.push_back(beats[i + 1] - beats[i]);
    std::sort(intervals.begin(), intervals.end());
    return 60.0 / intervals[intervals.size() / 2];
}

}  // namespace beat_signals
