// A vocal-like example recording made in code: a sung melody of harmonic notes with vibrato,
// breathy onsets and short gaps, each note off its equal-tempered pitch by a known number of
// cents, written as a 16-bit PCM WAV file. Used by the tool's tests, the demo and the
// command-line benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace zandrel_vocrest_testing::example_take {

/// One sung note: its equal-tempered MIDI pitch, how far it is sung off it, and its length.
struct SungNote {
    int midi = 60;
    double off_cents = 0.0;
    double seconds = 0.5;
};

/// The melody of the example: a phrase up and down a C major scale, sung slightly out of tune.
inline std::vector<SungNote> melody() {
    return {{60, 18.0, 0.5}, {62, -24.0, 0.5}, {64, 31.0, 0.5}, {65, -15.0, 0.5},
            {67, 22.0, 0.7}, {65, -28.0, 0.5}, {64, 12.0, 0.5}, {62, -20.0, 0.5}, {60, 26.0, 0.9}};
}

/// The breathy onset before each note and the silence after it.
inline constexpr double breath_seconds = 0.04;
inline constexpr double gap_seconds = 0.08;

/// How many times the melody is sung to last at least `seconds` (at least once).
inline std::size_t repeats_for(double seconds) {
    double once = 0.0;
    for (const SungNote& note : melody()) once += breath_seconds + note.seconds + gap_seconds;
    std::size_t repeats = 1;
    while (static_cast<double>(repeats) * once < seconds) ++repeats;
    return repeats;
}

/// The melody sung `repeats_for(seconds)` times at `rate` Hz, with a little noise (seeded, so
/// every call gives the same samples).
inline test_signals::Signal sing(double seconds, std::uint32_t rate = 48000) {
    test_signals::Signal signal;
    signal.rate = rate;
    std::mt19937 rng(7);
    for (std::size_t repeat = 0; repeat < repeats_for(seconds); ++repeat) {
        for (const SungNote& note : melody()) {
            test_signals::Phrase phrase;
            phrase.seconds = note.seconds;
            phrase.start_hz = phrase.end_hz = 440.0 * std::exp2((note.midi - 69 + note.off_cents / 100.0) / 12.0);
            phrase.vibrato_hz = 5.5;
            phrase.vibrato_cents = 25.0;
            phrase.harmonics = 10;
            phrase.breath_seconds = breath_seconds;
            phrase.gap_seconds = gap_seconds;
            test_signals::append_phrase(signal, phrase, rng);
        }
    }
    test_signals::add_noise(signal, 40.0, rng);
    return signal;
}

/// Writes mono samples (-1 to 1) as a 16-bit PCM WAV file; false when the file cannot be written.
inline bool write_wav(const std::string& path, const std::vector<float>& samples, std::uint32_t rate) {
    std::ofstream file(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        file.put(static_cast<char>(v & 0xff));
        file.put(static_cast<char>(v >> 8));
    };
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    file.write("RIFF", 4);
    u32(36 + data_bytes);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(1);   // PCM
    u16(1);   // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    file.write("data", 4);
    u32(data_bytes);
    for (float sample : samples) {
        const double scaled = std::clamp(static_cast<double>(sample), -1.0, 1.0) * 32767.0;
        u16(static_cast<std::uint16_t>(zandrel_vocrest_math::numeric::round_to<std::int16_t>(scaled)));
    }
    return static_cast<bool>(file);
}

}  // namespace zandrel_vocrest_testing::example_take
