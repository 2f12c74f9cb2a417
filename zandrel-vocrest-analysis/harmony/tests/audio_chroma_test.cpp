// Audio chroma: the analysis grid, frame placement, the activation fit on harmonic tones,
// silence, and results that do not depend on the pool's thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_analysis/audio_chroma.h"
#include "zandrel_vocrest_math/pool.h"

namespace {

namespace ch = zandrel_vocrest_analysis::chroma;

// A tone of four harmonics falling as 1/h.
std::vector<float> harmonic_tone(double midi, double seconds, std::uint32_t rate, double amplitude = 0.3) {
    // MIDI 69 is 440 Hz, so note 45 gives 110 Hz.
    const double f0 = 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int h = 1; h <= 4; ++h)
            out[i] += static_cast<float>(amplitude / h *
                                         std::sin(2.0 * std::numbers::pi * f0 * h * static_cast<double>(i) / rate));
    return out;
}

std::size_t largest(const std::array<double, 12>& v) {
    std::size_t best = 0;
    // Strict comparison returns the lowest class on a tie.
    for (std::size_t j = 1; j < 12; ++j)
        if (v[j] > v[best]) best = j;
    return best;
}

TEST(AudioChromaTest, GridFollowsTheRateAndSettings) {
    const ch::ChromaConfig config;
    const auto g44 = ch::chroma_grid(44100, config);
    EXPECT_EQ(g44.fft_size, 32768u);
    EXPECT_EQ(g44.hop, 4096u);
    EXPECT_EQ(g44.pitches, 51u);
    // The 51 pitches plus 31, the highest harmonic offset, make 82 rows. The offsets are 12 ×
    // log2(h) rounded to semitones for h = 1 to 6; the third harmonic gives 19.
    EXPECT_EQ(g44.rows, 82u);
    EXPECT_EQ(g44.harmonic_offsets, (std::vector<int>{0, 12, 19, 24, 28, 31}));
    // The sixth harmonic weighs 0.8 to the fifth power.
    EXPECT_NEAR(g44.harmonic_weights[5], 0.32768, 1e-12);
    const auto g48 = ch::chroma_grid(48000, config);
    EXPECT_EQ(g48.fft_size, 65536u);
    // The hop follows time, not samples: 4096 at 44100 Hz and 4459 at 48000 Hz are both about 93
    // ms.
    EXPECT_EQ(g48.hop, 4459u);
    ch::ChromaConfig odd = config;
    odd.harmonics = 0;           // counts as one
    odd.window_seconds = 0.0;    // smallest transform
    odd.low_midi = 90.0;         // above high_midi: one pitch
    const auto g = ch::chroma_grid(44100, odd);
    EXPECT_EQ(g.harmonic_offsets, (std::vector<int>{0}));
    EXPECT_EQ(g.fft_size, 256u);
    EXPECT_EQ(g.pitches, 1u);
}

TEST(AudioChromaTest, FramesAreCentredOnMultiplesOfTheHop) {
    const ch::ChromaConfig config;
    // With 4097 samples, index 4096 is the last one, just enough for a second frame centre.
    const auto frames = ch::audio_chroma(std::vector<float>(4097, 0.0f), 44100, config);
    EXPECT_EQ(frames.positions, (std::vector<std::uint64_t>{0, 4096}));
    EXPECT_EQ(frames.hop, 4096u);
    // Silence: no activation anywhere.
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames.energy[k], 0.0);
        EXPECT_EQ(frames.sounding[k], 0u);
        EXPECT_EQ(frames.lowest[k], (std::array<double, 12>{}));
    }
    // Even without samples the hop must be reported.
    const auto empty = ch::audio_chroma({}, 44100, config);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.hop, 4096u);
    // Without fit iterations every activation stays 1.
    ch::ChromaConfig unfitted = config;
    unfitted.fit_iterations = 0;
    const auto ones = ch::audio_chroma(std::vector<float>(100, 0.0f), 44100, unfitted);
    // Energy adds up the 51 untouched activations of 1, and all of them count as sounding despite
    // the silent input.
    EXPECT_EQ(ones.energy[0], 51.0);
    EXPECT_EQ(ones.sounding[0], 51u);
}

TEST(AudioChromaTest, HarmonicToneLightsItsPitchClassInChromaBassAndLowest) {
    const ch::ChromaConfig config;
    // A2 (MIDI 45) lies in the bass range; a tone of harmonics must not read as its octaves.
    const auto frames = ch::audio_chroma(harmonic_tone(45.0, 2.0, 44100), 44100, config);
    ASSERT_GT(frames.size(), 10u);
    // These frames have their whole 32768-sample window inside the tone: frame 5 starts at 20480 -
    // 16384 = 4096, and frame 14 ends at 73728 of 88200 samples. Earlier or later frames could
    // include the edges.
    for (std::size_t k = 5; k < 15; ++k) {
        SCOPED_TRACE(k);
        // Class 9 is A, since 45 mod 12 = 9.
        EXPECT_EQ(largest(frames.chroma[k]), 9u);
        EXPECT_EQ(largest(frames.bass[k]), 9u);
        EXPECT_EQ(frames.lowest[k][9], 1.0);
        // One sounding pitch shows that the fit explained the overtones by the fundamental instead
        // of adding notes for them.
        EXPECT_EQ(frames.sounding[k], 1u);
    }
    // Three tones of a triad: three classes stand out, and several pitches sound.
    std::vector<float> chord(88200, 0.0f);
    for (double midi : {60.0, 64.0, 67.0}) {
        const auto t = harmonic_tone(midi, 2.0, 44100, 0.2);
        for (std::size_t i = 0; i < chord.size(); ++i) chord[i] += t[i];
    }
    const auto triad = ch::audio_chroma(chord, 44100, config);
    const auto& c = triad.chroma[10];
    // The classes outside the triad; 0, 4 and 7 are left out because they are the tones of C
    // major.
    for (std::size_t j : {1, 2, 3, 5, 6, 8, 9, 10, 11}) {
        EXPECT_LT(c[j], c[0]);
        EXPECT_LT(c[j], c[4]);
        EXPECT_LT(c[j], c[7]);
    }
    // A lower bound only, so extra weak pitches in the fit do not fail the test.
    EXPECT_GE(triad.sounding[10], 3u);
}

TEST(AudioChromaTest, SameResultForAnyThreadCount) {
    const auto tone = harmonic_tone(52.0, 3.0, 48000);
    const ch::ChromaConfig config;
    const auto pooled = ch::audio_chroma(tone, 48000, config);
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(1));
    const auto single = ch::audio_chroma(tone, 48000, config);
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
    // Exact equality, not a tolerance: a floating-point sum whose order changed with the thread
    // count could already fail here.
    EXPECT_EQ(pooled, single);
}

TEST(AudioChromaTest, MonoMixPadsShortChannelsAndDividesByTheirCount) {
    const std::vector<zandrel_vocrest_model::ChannelSamples> stereo{{1.0f, 1.0f, 1.0f}, {1.0f}};
    // The missing samples count as zero and the divisor stays 2, so the tail is (1 + 0) / 2 = 0.5
    // and the mix is as long as the longest channel.
    EXPECT_EQ(ch::mono_mix(stereo), (std::vector<float>{1.0f, 0.5f, 0.5f}));
    EXPECT_TRUE(ch::mono_mix({}).empty());
    // Channels that exist but hold nothing must also give an empty mix.
    const std::vector<zandrel_vocrest_model::ChannelSamples> empty_channels{{}, {}};
    EXPECT_TRUE(ch::mono_mix(empty_channels).empty());
}

}  // namespace
