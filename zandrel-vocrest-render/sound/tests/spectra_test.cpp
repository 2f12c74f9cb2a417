#include "zandrel_vocrest_render/sound_spectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sound_fixture.h"

namespace {

using namespace zandrel_vocrest_render::sound;
using namespace sound_fixture;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;

constexpr std::size_t length = 48000;
constexpr std::int64_t n_fft = 4096;

// A note spanning the middle of the take, so that every frame whose centre lies in it sees
// the tone over its whole window.
std::vector<Note> middle_note() { return {note(1, n_fft, length - n_fft)}; }

TEST(SoundSpectraTest, AHarmonicToneMeasuresTheLevelOfEachHarmonic) {
    const auto amplitudes = falling_amplitudes(8);
    const AudioBuffer audio{{harmonic_tone(on_bin_f0, amplitudes, length)}, rate};
    const auto frames = constant_f0(static_cast<float>(on_bin_f0), length);
    const auto notes = middle_note();
    const SourceSpectra spectra = source_spectra(audio, frames, notes, {}, SoundConfig{});
    ASSERT_EQ(spectra.harmonic_means.size(), 64u);
    ASSERT_EQ(spectra.band_means.size(), 85u);
    // A sinusoid of amplitude a on a bin centre peaks at a·N/4 in the Hann-windowed transform.
    for (std::size_t k = 1; k <= amplitudes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(spectra.harmonic_means[k - 1], 20.0 * std::log10(amplitudes[k - 1] * n_fft / 4.0), 0.01);
    }
    // Harmonic 1 (187.5 Hz, MIDI 54.2) is alone in band 11; 64 harmonics of 187.5 Hz reach 12 kHz.
    EXPECT_FLOAT_EQ(spectra.band_means[11], spectra.harmonic_means[0]);
    EXPECT_TRUE(std::isnan(spectra.band_means[0]));
    EXPECT_TRUE(spectra.harmonic_deltas.empty());
    EXPECT_TRUE(spectra.band_deltas.empty());
}

TEST(SoundSpectraTest, SelectedNotesGiveTheirDifferenceFromTheMean) {
    const auto amplitudes = falling_amplitudes(4);
    std::vector<float> samples = harmonic_tone(on_bin_f0, amplitudes, length);
    const auto louder = harmonic_tone(on_bin_f0, amplitudes, length, 2.0);
    std::copy(louder.begin() + length / 2, louder.end(), samples.begin() + length / 2);
    const AudioBuffer audio{{samples}, rate};
    const auto frames = constant_f0(static_cast<float>(on_bin_f0), length);
    // Two notes holding the centres of 16 frames each (frames start every 1024 samples), whose
    // windows see one level only.
    const std::vector<Note> notes{note(1, 4096, 20480), note(2, 26624, 43008)};
    const std::size_t second[] = {1, 7};   // position 7 names no note and is never matched
    const SourceSpectra spectra = source_spectra(audio, frames, notes, second, SoundConfig{});
    ASSERT_EQ(spectra.harmonic_deltas.size(), 64u);
    ASSERT_EQ(spectra.band_deltas.size(), 85u);
    const double half_of_6db = 10.0 * std::log10(2.0);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(spectra.harmonic_deltas[k], half_of_6db, 0.05) << k;
    EXPECT_NEAR(spectra.band_deltas[11], half_of_6db, 0.05);
    EXPECT_EQ(spectra.band_deltas[0], 0.0f);   // empty band on both sides
}

TEST(SoundSpectraTest, MeasurementsWithoutAUsableFundamental) {
    const auto amplitudes = falling_amplitudes(4);
    const std::vector<float> tone = harmonic_tone(on_bin_f0, amplitudes, length);
    const auto notes = middle_note();
    auto no_hop = constant_f0(static_cast<float>(on_bin_f0), length);
    no_hop.hop = 0;
    const auto above_nyquist = constant_f0(30000.0f, length);
    const auto unvoiced = constant_f0(std::numeric_limits<float>::quiet_NaN(), length);
    const auto voiced = constant_f0(static_cast<float>(on_bin_f0), length);
    SoundConfig no_window;
    no_window.window_seconds = 0.0;
    struct Case { const char* name; AudioBuffer audio; const zandrel_vocrest_model::Frames* frames; SoundConfig config; bool measured; };
    const Case cases[] = {
        {"analysis hop 0", {{tone}, rate}, &no_hop, {}, false},
        {"fundamental above Nyquist", {{tone}, rate}, &above_nyquist, {}, false},
        {"unvoiced frames", {{tone}, rate}, &unvoiced, {}, false},
        {"no channel", {{}, rate}, &voiced, {}, false},
        // A one-sample window advances by one sample and ends; its window is all zero, so
        // every harmonic sits at the silent floor of -180 dB.
        {"window of 0 seconds", {{std::vector<float>(tone.begin(), tone.begin() + 2 * n_fft)}, rate}, &voiced, no_window, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t first[] = {0};
        const SourceSpectra spectra = source_spectra(c.audio, *c.frames, notes, first, c.config);
        ASSERT_EQ(spectra.harmonic_means.size(), 64u);
        if (c.measured) {
            EXPECT_FLOAT_EQ(spectra.harmonic_means[0], -180.0f);
            EXPECT_EQ(spectra.harmonic_deltas, std::vector<float>(64, 0.0f));
        } else {
            for (float v : spectra.harmonic_means) EXPECT_TRUE(std::isnan(v));
            for (float v : spectra.band_means) EXPECT_TRUE(std::isnan(v));
            EXPECT_TRUE(spectra.harmonic_deltas.empty());
        }
    }
}

TEST(SoundSpectraTest, FramesStartBeforeTheSignalAndKeepTheirNoteOutsideTheAnalysis) {
    const std::vector<float> samples(10000, 0.0f);
    auto frames = constant_f0(static_cast<float>(on_bin_f0), 4000);   // analysis ends early
    const std::vector<Note> notes{note(1, 0, 10000)};
    const zandrel_vocrest_model::SoundEditorSettings neutral;
    const zandrel_vocrest_render::TimeMap no_map;
    const SoundConfig config;
    const Context context(frames, notes, no_map, neutral, config, rate);
    const Measured measured = measure(samples, context);
    // Starts -4096, -3072, ... while below 10000: 14 frames.
    ASSERT_EQ(measured.frames.size(), 14u);
    EXPECT_EQ(measured.frames.front().start, -4096);
    EXPECT_FALSE(measured.frames.front().note);   // centre at -2048 lies before the note
    const FrameInfo& late = measured.frames.back();   // centre 10336 lies past the note and the analysis
    EXPECT_FALSE(late.note);
    const FrameInfo& past_analysis = measured.frames[11];   // start 7168, centre 9216
    EXPECT_EQ(past_analysis.note, std::optional<std::size_t>(0));
    EXPECT_TRUE(past_analysis.levels.empty());
    // Silence gives the floor level; the means fill every harmonic below Nyquist.
    const FrameInfo& inside = measured.frames[5];
    ASSERT_EQ(inside.levels.size(), 64u);
    EXPECT_FLOAT_EQ(inside.levels[0], -180.0f);
    EXPECT_FLOAT_EQ(measured.mean_levels[63], -180.0f);
    ASSERT_EQ(measured.note_levels.size(), 1u);
    EXPECT_FLOAT_EQ(measured.note_levels[0][0], -180.0f);
}

TEST(SoundSpectraTest, HarmonicsInOneBandCountTogetherAndOutsideTheEqAreDropped) {
    FrameInfo low;
    low.f0 = 50.0f;   // harmonic 1 (MIDI 31.4) lies below band 0, harmonic 2 (100 Hz) in band 0
    low.levels = {-10.0f, -20.0f};
    FrameInfo high;
    high.f0 = 200.0f;   // harmonics 50 and 51 (10 and 10.2 kHz) both round to MIDI 123, band 80
    high.levels.assign(51, -90.0f);
    high.levels[48] = -20.0f;   // 9.8 kHz, MIDI 122.7: band 80 too
    high.levels[49] = -10.0f;
    high.levels[50] = -30.0f;
    FrameInfo top;
    top.f0 = 6000.0f;   // 6 and 12 kHz in bands 71 and 83; 18 kHz is past band 84
    top.levels = {-1.0f, -2.0f, -3.0f};
    EXPECT_EQ(eq_slots(low), (std::vector<SlotLevel>{{0, -20.0f}}));
    EXPECT_EQ(eq_slots(top).size(), 2u);
    const FrameInfo* frames[] = {&low, &high, &top};
    const auto bands = level_means(frames, eq_slots, 85);
    EXPECT_FLOAT_EQ(bands[0], -20.0f);
    EXPECT_FLOAT_EQ(bands[80], -20.0f);
    EXPECT_FLOAT_EQ(bands[83], -2.0f);
    EXPECT_TRUE(std::isnan(bands[84]));
    const auto harmonics = level_means(frames, harmonic_slots, 64);
    EXPECT_FLOAT_EQ(harmonics[0], (-10.0f - 90.0f - 1.0f) / 3.0f);
    EXPECT_FLOAT_EQ(harmonics[50], -30.0f);
    EXPECT_TRUE(std::isnan(harmonics[51]));
}

}  // namespace
