// The automatic algorithm choice: the four shares on made-up frames and signals, the order
// of the decisions and the fallback of polyphonic algorithms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "zandrel_vocrest_analysis/auto_choice.h"
#include "zandrel_vocrest_math/numeric.h"

namespace za = zandrel_vocrest_analysis;
namespace ac = za::auto_choice;
using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::Frames;

namespace {

using zandrel_vocrest_math::numeric::nan_f;

Frames frames_of(std::vector<float> rms, std::vector<float> f0, std::uint32_t hop = 120) {
    Frames f;
    f.rms = std::move(rms);
    f.f0_hz = std::move(f0);
    f.hop = hop;
    f.sample_rate = 48000;
    return f;
}

// Installs a chroma stand-in for the life of a test.
struct ChromaStandIn {
    explicit ChromaStandIn(std::vector<ac::ChromaFrame> frames) {
        ac::set_chroma([frames](std::span<const float>, std::uint32_t, const za::chroma::ChromaConfig&) {
            return frames;
        });
    }
    ~ChromaStandIn() { ac::set_chroma(nullptr); }
};

}  // namespace

TEST(AlgorithmChoice, TonalShareCountsVoicedLoudFrames) {
    const za::DetectConfig c;
    // Loudness reference 1 * 10^(-50/20) = 0.00316: frames above 0.0126 are loud.
    const auto f = frames_of({1.0f, 1.0f, 1.0f, 0.001f}, {200.0f, nan_f, 200.0f, 200.0f});
    EXPECT_FLOAT_EQ(ac::tonal_share(f, c), 2.0f / 3.0f);
    const auto unvoiced = frames_of({1.0f, 1.0f}, {nan_f, nan_f});
    EXPECT_EQ(ac::tonal_share(unvoiced, c), 0.0f);
    EXPECT_EQ(ac::choose_algorithm({}, 48000, unvoiced, c.auto_, c), Algorithm::percussive);
    EXPECT_EQ(ac::tonal_share(Frames{}, c), 0.0f);
}

TEST(AlgorithmChoice, HarmonicShareOfAHarmonicToneIsHighAndNoiseLow) {
    const std::size_t n = 48000;
    std::vector<float> tone(n), noise(n);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 0.3f);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        for (int h = 1; h <= 6; ++h) tone[i] += static_cast<float>(0.2 / h * std::sin(2 * std::numbers::pi * 200 * h * t));
        noise[i] = g(rng);
    }
    const auto f = frames_of(std::vector<float>(400, 0.5f), std::vector<float>(400, 200.0f));
    za::auto_choice::AutoConfig a;
    EXPECT_GT(ac::harmonic_share(tone, 48000, f, a), 0.9);
    EXPECT_LT(ac::harmonic_share(noise, 48000, f, a), 0.6);
    a.harmonic_frame_step = 0;  // counts as 1: every frame
    EXPECT_GT(ac::harmonic_share(tone, 48000, f, a), 0.9);
    EXPECT_EQ(ac::harmonic_share(tone, 48000, frames_of({}, {}), a), 0.0);
}

TEST(AlgorithmChoice, HarmonicShareKeepsItsBitsAsTheBandsBinsAreFoundOnce) {
    // A tone over noise with a gliding pitch curve, over the default band and over a narrow
    // one whose edges fall between bins and on one: the medians as the per-frame band test
    // first gave them, to the bit.
    const std::size_t n = 48000;
    std::vector<float> take(n);
    std::mt19937 rng(8);
    std::normal_distribution<float> g(0.0f, 0.05f);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        for (int h = 1; h <= 8; ++h) take[i] += static_cast<float>(0.2 / h * std::sin(2 * std::numbers::pi * 180 * h * t));
        take[i] += g(rng);
    }
    std::vector<float> f0(400);
    for (std::size_t k = 0; k < f0.size(); ++k) f0[k] = 170.0f + 0.05f * static_cast<float>(k);
    const auto f = frames_of(std::vector<float>(400, 0.5f), f0);
    za::auto_choice::AutoConfig wide, narrow;
    narrow.harmonic_band_hz = {375.0, 1999.0};   // 375 Hz is bin 32 of the 4096-point transform
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ac::harmonic_share(take, 48000, f, wide)), 4606917420977825307ull);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ac::harmonic_share(take, 48000, f, narrow)), 4606104666963421968ull);
}

TEST(AlgorithmChoice, DecayShareComparesFramesALagApart) {
    const za::DetectConfig c;
    // hop 120 at 48 kHz, lag 0.25 s = 100 frames; the level halves every 100 frames.
    std::vector<float> rms(300);
    for (std::size_t i = 0; i < 300; ++i) rms[i] = std::pow(0.5f, static_cast<float>(i) / 100.0f);
    const auto f = frames_of(rms, std::vector<float>(300, 200.0f));
    EXPECT_DOUBLE_EQ(ac::decay_share(f, c, c.auto_), 1.0);
    const auto flat = frames_of(std::vector<float>(300, 0.5f), std::vector<float>(300, 200.0f));
    EXPECT_DOUBLE_EQ(ac::decay_share(flat, c, c.auto_), 0.0);
    // A level that drops in one step at frame 150: of the 200 frames compared (100 to 299), exactly
    // those whose partner a lag earlier stands before the step (150 to 249) have decayed.
    std::vector<float> step(300, 1.0f);
    for (std::size_t i = 150; i < 300; ++i) step[i] = 0.5f;
    EXPECT_DOUBLE_EQ(ac::decay_share(frames_of(step, std::vector<float>(300, 200.0f)), c, c.auto_), 0.5);
}

TEST(AlgorithmChoice, DecisionsInOrderWithThePolyphonicShare) {
    za::DetectConfig c;
    // Voiced, loud frames over a noise signal: tonal 1, harmonic share low.
    std::vector<float> noise(48000);
    std::mt19937 rng(9);
    std::normal_distribution<float> g(0.0f, 0.3f);
    for (float& v : noise) v = g(rng);
    std::vector<float> rms(400, 0.5f);
    const auto f = frames_of(rms, std::vector<float>(400, 200.0f));
    {
        // No chroma frames: polyphonic share 0, so melodic.
        ChromaStandIn chroma({});
        EXPECT_EQ(ac::choose_algorithm(noise, 48000, f, c.auto_, c), Algorithm::melodic);
    }
    {
        ChromaStandIn chroma({{1.0, 4}, {1.0, 3}, {1.0, 1}, {0.01, 5}, {1.0, 0}});
        EXPECT_DOUBLE_EQ(ac::polyphonic_share(noise, 48000, c.auto_), 2.0 / 3.0);
        EXPECT_EQ(ac::choose_algorithm(noise, 48000, f, c.auto_, c), Algorithm::poly_sustain);
        std::vector<float> decaying(400);
        for (std::size_t i = 0; i < 400; ++i) decaying[i] = std::pow(0.5f, static_cast<float>(i % 200) / 100.0f);
        EXPECT_EQ(ac::choose_algorithm(noise, 48000, frames_of(decaying, std::vector<float>(400, 200.0f)),
                                       c.auto_, c),
                  Algorithm::poly_decay);
    }
}

TEST(AlgorithmChoice, ResolutionKeepsRequestsAndDropsTonelessPolyphony) {
    const za::DetectConfig c;
    const auto drums = frames_of(std::vector<float>(100, 1.0f), std::vector<float>(100, nan_f));
    for (auto a : {Algorithm::melodic, Algorithm::universal, Algorithm::percussive_pitched}) {
        const auto r = ac::resolve_algorithm({}, 48000, drums, a, c.auto_, c);
        EXPECT_EQ(r.algorithm, a);
        EXPECT_TRUE(r.warnings.empty());
    }
    const auto r = ac::resolve_algorithm({}, 48000, drums, Algorithm::poly_decay, c.auto_, c);
    EXPECT_EQ(r.algorithm, Algorithm::percussive);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "Polyphonic Decay found too little tonal content, so the Percussive algorithm was used.");
    EXPECT_EQ(ac::missing_feature_warning(Algorithm::poly_sustain),
              "Polyphonic Sustain is not available in this build. The notes were detected with the "
              "Melodic algorithm, and the project keeps Polyphonic Sustain so a build with polyphonic "
              "detection can repeat it.");
}

TEST(AlgorithmChoice, BuiltInChromaCountsAChordAsPolyphonicAndOneToneNot) {
    const za::DetectConfig c;
    const std::size_t n = 3 * 44100;
    auto tone = [&](std::vector<float>& out, double midi) {
        const double f0 = 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
        for (std::size_t i = 0; i < n; ++i)
            for (int h = 1; h <= 4; ++h)
                out[i] += static_cast<float>(0.2 / h * std::sin(2.0 * std::numbers::pi * f0 * h * static_cast<double>(i) / 44100.0));
    };
    std::vector<float> single(n, 0.0f), chord(n, 0.0f);
    tone(single, 57.0);
    for (double midi : {60.0, 64.0, 67.0}) tone(chord, midi);
    EXPECT_LT(ac::polyphonic_share(single, 44100, c.auto_), c.auto_.min_polyphonic_share);
    EXPECT_GE(ac::polyphonic_share(chord, 44100, c.auto_), c.auto_.min_polyphonic_share);
}
