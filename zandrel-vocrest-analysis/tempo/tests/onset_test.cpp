// Onset events, the onset envelope and the frame geometry and curves of the beat features.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "zandrel_vocrest_analysis/beat_features.h"
#include "zandrel_vocrest_analysis/onset.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace za = zandrel_vocrest_analysis;
using za::onset::OnsetConfig;

TEST(OnsetTest, PicksPeaksAboveTheMovingMedian) {
    // Each row gives a strength curve, the sensitivity and the expected positions in samples; a
    // peak at frame 2 is sample 200 with a hop of 100.
    struct Case {
        const char* name;
        std::vector<float> strength;
        float sensitivity;
        std::vector<std::int64_t> samples;
    };
    // hop 100 at 1000 Hz: 10 frames per second, a gap of 1 frame, a median half width of 1.
    const Case cases[] = {
        {"two frames give nothing", {0.0f, 5.0f}, 50.0f, {}},
        {"a flat curve fails the median test", {1, 1, 1, 1, 1, 1}, 100.0f, {}},
        {"one clear peak", {0, 0, 5, 0, 0}, 50.0f, {200}},
        {"sensitivity above 100 acts as 100", {0, 1, 2.5f, 1, 0}, 150.0f, {200}},
        {"sensitivity below 0 acts as 0", {0, 1, 2.5f, 1, 0}, -20.0f, {}},
    };
    // Both times are set to one frame, 0.1 s at 10 frames per second, so each result can be worked
    // out by hand. The peak of 2.5 between neighbours of 1 passes at sensitivity 100 but not at 0.
    OnsetConfig config;
    config.median_seconds = 0.1;
    config.min_gap_seconds = 0.1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> got;
        for (const auto& e : za::onset::onsets(c.strength, 100, 1000, config, c.sensitivity)) got.push_back(e.sample);
        EXPECT_EQ(got, c.samples);
    }
}

TEST(OnsetTest, APlateauCountsAsAPeak) {
    OnsetConfig config;
    // The wide window is what lets the plateau through: around frame 1 it holds 0, 5, 5, 0, 0 with
    // a median of 0, while one frame on each side would give 0, 5, 5 and a median of 5.
    config.median_seconds = 0.3;   // a window of 3 frames on each side
    // The gap is one frame, so the two neighbouring frames of the plateau are both kept and not
    // reduced to one.
    config.min_gap_seconds = 0.1;
    std::vector<std::int64_t> got;
    for (const auto& e : za::onset::onsets(std::vector<float>{0, 5, 5, 0, 0, 0}, 100, 1000, config, 50.0f))
        got.push_back(e.sample);
    EXPECT_EQ(got, (std::vector<std::int64_t>{100, 200}));
}

TEST(OnsetTest, PeaksCloserThanTheGapKeepTheStrongerAtItsOwnPosition) {
    OnsetConfig config;
    config.min_gap_seconds = 0.3;   // 3 frames of 100 samples at 1000 Hz
    config.median_seconds = 0.1;
    // The peaks at frames 2 and 4 are two frames apart, less than the gap of three. The later one
    // is stronger and replaces the first, with its own sample 400 and strength 5.
    const std::vector<float> stronger_second = {0, 0, 3, 0, 5, 0, 0, 0};
    auto events = za::onset::onsets(stronger_second, 100, 1000, config, 100.0f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sample, 400);
    EXPECT_EQ(events[0].strength, 5.0f);
    // At equal strength the earlier peak stays, so a later one must be strictly stronger to
    // replace it.
    const std::vector<float> equal = {0, 0, 5, 0, 5, 0, 0, 0};
    events = za::onset::onsets(equal, 100, 1000, config, 100.0f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sample, 200);
}

// A long take's peaks are tested side by side: every one of a thousand clicks is found, each at
// its own frame, whatever the number of threads.
TEST(OnsetTest, EveryPeakOfALongCurveIsTestedOnAnyNumberOfThreads) {
    OnsetConfig config;
    config.median_seconds = 0.3;
    config.min_gap_seconds = 0.1;
    // The floor of 0.1 is above zero, so the frames between clicks are rejected by the peak tests
    // and not merely for being silent.
    std::vector<float> strength(10 * 1000 + 10, 0.1f);
    std::vector<std::int64_t> expected;
    for (std::size_t k = 0; k < 1000; ++k) {
        // Clicks stand 10 frames apart, beyond the gap of one frame and the median window of three
        // on each side, so no click can affect another.
        const std::size_t at = 5 + 10 * k;
        // Strengths cycle from 2 to 8, so neighbouring clicks differ in height while each must
        // still be found.
        strength[at] = 2.0f + static_cast<float>(k % 7);
        expected.push_back(static_cast<std::int64_t>(at) * 100);
    }
    for (std::size_t threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
        std::vector<std::int64_t> got;
        for (const auto& e : za::onset::onsets(strength, 100, 1000, config, 50.0f)) got.push_back(e.sample);
        EXPECT_EQ(got, expected);
    }
    // The loop ends with eight threads set; passing 0 replaces that count before other tests run.
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
}

TEST(OnsetTest, EnvelopeRemovesTheLocalMeanAndHasUnitRms) {
    EXPECT_TRUE(za::onset::onset_envelope({}, 3).empty());
    const std::vector<double> curve = {1, 1, 1, 9, 1, 1, 1, 1, 5, 1};
    const auto e = za::onset::onset_envelope(curve, 2);
    ASSERT_EQ(e.size(), curve.size());
    double sum = 0.0;
    for (double v : e) {
        // Values below their local mean, such as the ones beside the 9, are cut to 0 and not left
        // negative.
        EXPECT_GE(v, 0.0);
        sum += v * v;
    }
    // The mean square is taken over all frames, including those cut to zero.
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(e.size())), 1.0, 1e-12);
    // One divisor scales the whole curve, so the order of the peak heights survives.
    EXPECT_GT(e[3], e[8]);
    // The first value has only equal neighbours nearby, so taking away the local mean leaves
    // exactly 0.
    EXPECT_EQ(e[0], 0.0);
    // A constant curve has no onsets: all zeros, divided by the floor of the RMS.
    for (double v : za::onset::onset_envelope(std::vector<double>(8, 2.0), 0)) EXPECT_EQ(v, 0.0);
}

TEST(BeatFeaturesTest, FrameGeometryFollowsTheSampleRate) {
    const za::beat_features::BeatFeatureConfig config;
    const auto g44 = za::beat_features::frame_geometry(44100, config);
    EXPECT_EQ(g44.hop, 256u);
    EXPECT_EQ(g44.window, 2046u);
    // The transform size is the next power of two that holds the window: 2046 fits into 2048,
    // while the 2227 samples at 48000 Hz need 4096. The two rates therefore cover two transform
    // sizes.
    EXPECT_EQ(g44.fft_size, 2048u);
    const auto g48 = za::beat_features::frame_geometry(48000, config);
    EXPECT_EQ(g48.hop, 278u);
    EXPECT_EQ(g48.window, 2227u);
    EXPECT_EQ(g48.fft_size, 4096u);
    za::beat_features::BeatFeatureConfig zero_hop;
    // A hop of 0 would never move on through the signal, so it is raised to one sample.
    zero_hop.hop_seconds = 0.0;
    EXPECT_EQ(za::beat_features::frame_geometry(44100, zero_hop).hop, 1u);
}

TEST(BeatFeaturesTest, ShortAndEmptySignalsGiveOneFrame) {
    za::beat_features::BeatFeatureConfig config;
    // Even without samples there is one frame in every curve, so code that reads the first frame
    // finds one.
    const auto empty = za::beat_features::beat_features({}, 44100, config);
    EXPECT_EQ(empty.onset.size(), 1u);
    EXPECT_EQ(empty.low.size(), 1u);
    EXPECT_EQ(empty.chroma.size(), 1u);
    EXPECT_EQ(empty.hop, 256u);
    // 100 samples are far shorter than the window of 2046, yet they give one full frame. Its onset
    // value is positive although no frame comes before it.
    const auto tone = zandrel_vocrest_testing::test_signals::sine(440.0, 44100.0, 100, 0.5);
    const auto one = za::beat_features::beat_features(tone, 44100, config);
    ASSERT_EQ(one.onset.size(), 1u);
    EXPECT_GT(one.onset[0], 0.0);
    // The chroma of a 440 Hz tone peaks at A.
    const auto long_tone = zandrel_vocrest_testing::test_signals::sine(440.0, 44100.0, 44100, 0.5);
    const auto input = za::beat_features::beat_features(long_tone, 44100, config);
    // The middle frame is far from both ends of the tone, so its window is filled by the steady
    // sine.
    const auto& middle = input.chroma[input.chroma.size() / 2];
    // Pitch classes count from C as 0, which puts A at index 9.
    EXPECT_EQ(std::max_element(middle.begin(), middle.end()) - middle.begin(), 9);
}

TEST(BeatFeaturesTest, WhiteningOffGivesThePlainFluxAndClicksStandOut) {
    std::vector<float> clicks(44100, 0.0f);
    // The clicks start at 0.25, 0.5 and 0.75 s. Each fades by a factor of e every 40 samples, so
    // its onset is sharp and it is almost gone when it is cut off after 200.
    for (std::size_t at : {11025u, 22050u, 33075u})
        for (std::size_t i = 0; i < 200; ++i) clicks[at + i] = 0.8f * std::exp(-static_cast<float>(i) / 40.0f);
    za::beat_features::BeatFeatureConfig plain;
    // An exponent of 0 switches whitening off, so the whitening time set below must not matter and
    // the two curves are compared exactly.
    plain.whiten_exponent = 0.0;
    const auto a = za::beat_features::beat_features(clicks, 44100, plain);
    za::beat_features::BeatFeatureConfig no_window = plain;
    no_window.whiten_seconds = 0.0;
    const auto b = za::beat_features::beat_features(clicks, 44100, no_window);
    EXPECT_EQ(a.onset, b.onset);
    // Each click raises the flux near its frame (11025 / 256 = 43.07).
    const auto peak = std::max_element(a.onset.begin() + 30, a.onset.begin() + 60) - a.onset.begin();
    // The window spans about eight hops (2046 / 256), so a click is seen by several frames around
    // its own, and the tolerance of 5 allows for that.
    EXPECT_NEAR(static_cast<double>(peak), 43.0, 5.0);
    const auto whitened = za::beat_features::beat_features(clicks, 44100, {});
    EXPECT_EQ(whitened.onset.size(), a.onset.size());
    // Equal lengths but different values show that the default config really whitens and does so
    // without adding or dropping frames.
    EXPECT_NE(whitened.onset, a.onset);
}

TEST(BeatFeaturesTest, SameValuesOnAnyNumberOfThreads) {
    // Noise with clicks, long enough for several items of every parallel loop; whitening on
    // and off.
    std::mt19937 rng(4);
    // The fixed seed gives the same noise on every run, so a difference between thread counts
    // cannot come from the input.
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // Twenty seconds at a hop of 256 samples are about 3445 frames.
    std::vector<float> signal(44100 * 20);
    for (auto& v : signal) v = noise(rng);
    // The condition keeps all 200 samples of the last click inside the signal. The clicks are
    // added to the noise, not written over it.
    for (std::size_t at = 1000; at + 200 < signal.size(); at += 11025)
        for (std::size_t i = 0; i < 200; ++i) signal[at + i] += 0.8f * std::exp(-static_cast<float>(i) / 40.0f);
    za::beat_features::BeatFeatureConfig plain;
    plain.whiten_exponent = 0.0;
    for (const auto& config : {za::beat_features::BeatFeatureConfig{}, plain}) {
        ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(1));
        // The run on one thread is the reference. The comparisons below are exact, so no sum may
        // depend on how the frames were shared out among threads.
        const auto one = za::beat_features::beat_features(signal, 44100, config);
        for (std::size_t threads : {2u, 8u}) {
            ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
            const auto many = za::beat_features::beat_features(signal, 44100, config);
            EXPECT_EQ(many.onset, one.onset) << threads;
            EXPECT_EQ(many.low, one.low) << threads;
        }
    }
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
}

// The curves of a fixed take (tone bursts over noise, at the rates whose transforms differ in
// size) hashed bit for bit, as the per-frame sums first gave them: a change to how the frames
// are worked through (shared tables, bins skipped that no band or class reads, totals taken
// once) must not move a single bit.
TEST(BeatFeaturesTest, CurvesKeepTheirBitsWhateverTheFrameLoopSkips) {
    // Each byte is mixed in by xor and then a multiplication, so the hash depends on every byte
    // and on the order. Hashing bytes is stricter than comparing doubles: 0.0 and -0.0 compare
    // equal but have different bytes.
    const auto hash = [](const za::beat_features::TrackInput& in) {
        std::uint64_t h = 1469598103934665603ull;
        const auto add = [&](const void* p, std::size_t bytes) {
            const auto* b = static_cast<const unsigned char*>(p);
            for (std::size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
        };
        // The order of onset, low and chroma is part of the expected values; adding the curves in
        // another order would change every hash.
        add(in.onset.data(), in.onset.size() * sizeof(double));
        add(in.low.data(), in.low.size() * sizeof(double));
        for (const auto& c : in.chroma) add(c.data(), c.size() * sizeof(c[0]));
        return h;
    };
    struct Case {
        std::uint32_t rate;
        std::uint64_t expected;
    };
    // The expected values belong to this exact take, the default config and these rates. A change
    // that alters the curves on purpose needs new values, while a change meant only for speed must
    // leave them alone.
    const Case cases[] = {{16000, 15542006173540330598ull}, {44100, 16679906177278974290ull}, {48000, 17036670285894001219ull}};
    for (const Case& c : cases) {
        auto take = zandrel_vocrest_testing::test_signals::noise(c.rate * 3, 11);
        // The noise is scaled down to 0.05 so that the bursts of 0.4 stand clearly above it, while
        // the frames between them still hold signal in every band.
        for (float& x : take) x *= 0.05f;
        // Six bursts of 0.2 s start every half second and rise from 110 to 660 Hz, so the low band
        // and several pitch classes get energy at different times. The last one runs from 2.5 to
        // 2.7 s, inside the take of 3 s.
        for (std::size_t burst = 0; burst < 6; ++burst) {
            const auto tone = zandrel_vocrest_testing::test_signals::sine(110.0 * static_cast<double>(burst + 1), c.rate,
                                                                          c.rate / 5, 0.4);
            const std::size_t at = burst * c.rate / 2;
            for (std::size_t i = 0; i < tone.size() && at + i < take.size(); ++i) take[at + i] += tone[i];
        }
        const auto input = za::beat_features::beat_features(take, c.rate, za::beat_features::BeatFeatureConfig{});
        EXPECT_EQ(hash(input), c.expected) << c.rate << " Hz";
    }
}
