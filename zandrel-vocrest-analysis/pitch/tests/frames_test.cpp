// Frame analysis: geometry, candidates of periodic signals, silence, the edges of voiced runs,
// the candidate-list rules, levels and spectral features, progress and thread independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_math/resample.h"

namespace test_signals = zandrel_vocrest_testing::test_signals;

namespace za = zandrel_vocrest_analysis;
using za::frames::FrameConfig;

namespace {

std::vector<float> sine(double hz, double seconds, std::uint32_t rate = 48000, float level = 0.5f) {
    std::vector<float> s(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return s;
}

}  // namespace

TEST(FrameGeometry, DefaultsAt48k) {
    const auto g = za::frames::geometry(48000, 48000, FrameConfig{});
    EXPECT_EQ(g.hop, 120u);
    EXPECT_EQ(g.yin_window, 1022u);
    EXPECT_EQ(g.max_lag, 873u);
    EXPECT_EQ(g.min_lag, 27u);
    EXPECT_EQ(g.yin_fft_size, 4096u);
    EXPECT_EQ(g.spectral_window, 1022u);
    EXPECT_EQ(g.spectral_size, 1024u);
    EXPECT_EQ(g.frame_count, 400u);
    EXPECT_EQ(za::frames::geometry(48001, 48000, FrameConfig{}).frame_count, 401u);
}

TEST(FrameGeometry, ProductsOnAHalfSampleRoundAwayFromZero) {
    // 0.01 s at 22050 Hz is 220.5 samples: hop and both windows take 221.
    FrameConfig config;
    config.hop_seconds = 0.01;
    config.yin_window_seconds = 0.01;
    config.spectral_window_seconds = 0.01;
    const auto g = za::frames::geometry(22050, 22050, config);
    EXPECT_EQ(g.hop, 221u);
    EXPECT_EQ(g.yin_window, 221u);
    EXPECT_EQ(g.spectral_window, 221u);
    EXPECT_EQ(g.spectral_size, 256u);
    EXPECT_EQ(g.frame_count, 100u);   // ceil(22050 / 221)
}

TEST(FrameAnalysis, LowestFundamentalOfZeroSearchesPeriodsUpToOneSecond) {
    // Settings are read without range checks: a lowest fundamental of 0 (or below 1 Hz) would
    // ask for an endless lag range; the search stops at periods of one second.
    FrameConfig config;
    config.min_f0 = 0.0;
    EXPECT_EQ(za::frames::geometry(400, 8000, config).max_lag, 8000u);
    config.min_f0 = 0.001;
    EXPECT_EQ(za::frames::geometry(400, 8000, config).max_lag, 8000u);
    config.min_f0 = 0.0;
    const auto f = za::frames::analyse_frames(sine(200.0, 0.05, 8000), 8000, config);
    ASSERT_EQ(f.frame_count(), 20u);
    ASSERT_FALSE(f.candidates[10].empty());
    EXPECT_NEAR(f.candidates[10].front().lag, 40.0f, 0.5f);
}

TEST(FrameAnalysis, EmptySignalGivesOneQuietFrame) {
    const auto f = za::frames::analyse_frames({}, 48000, FrameConfig{});
    ASSERT_EQ(f.frame_count(), 1u);
    EXPECT_TRUE(f.candidates[0].empty());
    EXPECT_EQ(f.rms[0], 0.0f);
    EXPECT_EQ(f.flux[0], 0.0f);
    const float centre = static_cast<float>(std::sqrt(250.0 * 3500.0));
    EXPECT_EQ(f.peaks[0].first, centre);
    EXPECT_EQ(f.peaks[0].second, centre);
    ASSERT_EQ(f.mfcc[0].size(), 12u);
}

TEST(FrameAnalysis, RateOfZeroGivesOneFramePerSampleWithoutCandidates) {
    const std::vector<float> s(200, 0.5f);
    const auto f = za::frames::analyse_frames(s, 0, FrameConfig{});
    EXPECT_EQ(f.frame_count(), 200u);
    EXPECT_EQ(f.hop, 1u);
    EXPECT_TRUE(f.candidates[100].empty());
}

TEST(FrameAnalysis, PeriodicSignalGivesItsPeriodAndItsMultiples) {
    // A pure tone scores about equally at every multiple of its period: the list holds the
    // period itself (the shortest near-best candidate is always kept) and only multiples.
    for (double hz : {82.0, 220.0, 440.0, 1000.0}) {
        const auto s = sine(hz, 0.3);
        const auto f = za::frames::analyse_frames(s, 48000, FrameConfig{});
        const auto list = f.candidates[60];
        ASSERT_FALSE(list.empty()) << hz;
        EXPECT_LE(list.size(), 6u);
        const double period = 48000.0 / hz;
        bool has_period = false;
        for (const auto& c : list) {
            const double multiple = c.lag / period;
            EXPECT_NEAR(multiple, std::round(multiple), 0.01) << hz;
            if (std::fabs(c.lag - period) < period * 0.002) has_period = true;
        }
        EXPECT_TRUE(has_period) << hz;
        EXPECT_LT(list[0].score, 0.05f);
        EXPECT_NEAR(f.rms[60], 0.5f / std::sqrt(2.0f), 0.03f);
    }
}

TEST(FrameAnalysis, SilentStretchHasNoCandidates) {
    std::vector<float> s(48000, 0.0f);
    auto tone = sine(220.0, 0.2);
    std::copy(tone.begin(), tone.end(), s.begin());
    const auto f = za::frames::analyse_frames(s, 48000, FrameConfig{});
    EXPECT_FALSE(f.candidates[40].empty());
    EXPECT_TRUE(f.candidates[300].empty());
    EXPECT_EQ(f.rms[300], 0.0f);
}

namespace {

// A voice of five harmonics at 200 Hz that rises out of a faint noise floor by 2 dB a
// millisecond (10 dB a period, as speech onsets do), holds, and dies away at the same rate.
// Onset at 0.1 s, full level from 0.125 s, falling from 0.325 s, gone by 0.35 s.
std::vector<float> voice_with_edges() {
    constexpr double rate = 48000.0;
    auto s = test_signals::noise(static_cast<std::size_t>(0.45 * rate), 7);
    for (auto& v : s) v *= 1e-4f;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double db = -100.0;
        if (t >= 0.1 && t < 0.125) db = -50.0 + 2000.0 * (t - 0.1);
        else if (t >= 0.125 && t < 0.325) db = 0.0;
        else if (t >= 0.325 && t < 0.35) db = -2000.0 * (t - 0.325);
        if (db <= -100.0) continue;
        double v = 0.0;
        for (int h = 1; h <= 5; ++h) v += std::sin(2.0 * std::numbers::pi * 200.0 * h * t) / h;
        s[i] += static_cast<float>(0.3 * std::pow(10.0, db / 20.0) * v);
    }
    return s;
}

bool has_period_near(std::span<const za::frames::Candidate> list, double hz, double cents) {
    return std::any_of(list.begin(), list.end(), [&](const za::frames::Candidate& c) {
        return std::fabs(1200.0 * std::log2(48000.0 / c.lag / hz)) < cents;
    });
}

}  // namespace

TEST(FrameAnalysis, PeriodsAtTheEdgesOfAVoicedRunAreMeasuredThere) {
    // The whole window of an edge frame reaches far into the quiet side, and the steep level
    // hides the period from it; the frames from 2.5 ms into the rise (-45 dB) to the end of
    // the fall's first 15 ms (-30 dB) still carry the period, within 20 cents (the frames
    // astride the knee of the fall read it a little flat).
    const auto f = za::frames::analyse_frames(voice_with_edges(), 48000, FrameConfig{});
    for (std::size_t i = 41; i <= 52; ++i)  // 0.1025 .. 0.13 s
        EXPECT_TRUE(has_period_near(f.candidates[i], 200.0, 20.0)) << "frame " << i;
    for (std::size_t i = 128; i <= 136; ++i)  // 0.32 .. 0.34 s
        EXPECT_TRUE(has_period_near(f.candidates[i], 200.0, 20.0)) << "frame " << i;
    // Deep in the noise floor on either side nothing is found.
    for (std::size_t i : {20u, 30u, 150u, 170u}) EXPECT_TRUE(f.candidates[i].empty()) << "frame " << i;
    // So the tracker voices the run from its first periods to its last at the voice's pitch
    // (without the edge measurement the first 15 ms stay unvoiced).
    const auto t = za::track::track(f, 48000, za::track::TrackConfig{});
    for (std::size_t i = 41; i <= 136; ++i)
        EXPECT_LT(std::fabs(1200.0 * std::log2(t.f0_hz[i] / 200.0)), 20.0) << "frame " << i;
    for (std::size_t i : {20u, 30u, 150u, 170u}) EXPECT_TRUE(std::isnan(t.f0_hz[i])) << "frame " << i;
}

TEST(FrameAnalysis, ASegmentIsSilentByItsWholeEnergyNotByItsHeadAlone) {
    // The bound is 1e-10 per sample of the whole segment (1022 + 873 samples at 48 kHz). A
    // tone whose first 1022 samples alone stay below it but whose whole segment does not still
    // gives its period; a quieter one gives nothing.
    struct Case {
        float level;
        bool voiced;
    };
    for (const auto& c : {Case{1.0e-5f, false}, Case{1.5e-5f, true}, Case{0.1f, true}}) {
        SCOPED_TRACE(c.level);
        const auto raw = za::frames::analyse_frames(sine(200.0, 0.5, 48000, c.level), 48000, FrameConfig{});
        const auto middle = raw.candidates[raw.frame_count() / 2];
        EXPECT_EQ(!middle.empty(), c.voiced);
        EXPECT_EQ(std::any_of(middle.begin(), middle.end(),
                              [](const auto& c) { return std::fabs(48000.0f / c.lag - 200.0f) < 1.0f; }),
                  c.voiced);
    }
}

TEST(FrameAnalysis, ShortestNearBestCandidateIsKept) {
    // A 110 Hz tone with a strong second harmonic: the period candidates at 110 Hz and its
    // multiples score near each other; with max_candidates 1 the list holds one candidate,
    // and the rule keeps the shortest near-best one.
    std::vector<float> s(48000 / 4);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        s[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 110 * t) +
                                  0.3 * std::sin(2 * std::numbers::pi * 220 * t));
    }
    FrameConfig c;
    c.max_candidates = 1;
    c.yin_centre_correction = 0.0;
    const auto f = za::frames::analyse_frames(s, 48000, c);
    const auto list = f.candidates[50];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(48000.0 / list[0].lag, 110.0, 0.5);
    // With room for two the best stays first and the shortest follows it when it is not best.
    c.max_candidates = 2;
    const auto g = za::frames::analyse_frames(s, 48000, c);
    EXPECT_LE(g.candidates[50].size(), 2u);
}

TEST(FrameAnalysis, WithoutRecentringEachFrameKeepsItsOwnPosition) {
    const auto s = sine(220.0, 0.25);
    FrameConfig c;
    c.yin_centre_correction = 0.0;
    const auto f = za::frames::analyse_frames(s, 48000, c);
    EXPECT_EQ(f.frame_count(), 100u);
    EXPECT_FALSE(f.candidates[50].empty());
}

TEST(FrameAnalysis, SpectralFeaturesTellToneFromNoise) {
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 0.2f);
    std::vector<float> noise(24000);
    for (float& v : noise) v = n(rng);
    const auto tone = sine(440.0, 0.5);
    const auto ft = za::frames::analyse_frames(tone, 48000, FrameConfig{});
    const auto fn = za::frames::analyse_frames(noise, 48000, FrameConfig{});
    EXPECT_LT(ft.flatness[100], 0.05f);
    EXPECT_GT(fn.flatness[100], 0.3f);
    EXPECT_LT(ft.high_share[100], 0.01f);
    EXPECT_GT(fn.high_share[100], 0.5f);
    EXPECT_NEAR(ft.zero_crossings[100], 2.0f * 440.0f / 48000.0f, 0.002f);
    EXPECT_GT(fn.flux[100], ft.flux[100]);
    EXPECT_EQ(ft.flux[0], 0.0f);
    EXPECT_EQ(ft.band_flux[0], 0.0f);
}

TEST(FrameAnalysis, LongCepstralRowsWaitInAMappingWithTheSameValues) {
    // Marked rows map from the threshold on: 2 s at 48 kHz give about 800 frames of 12
    // coefficients (38 kB), over a 16 kB threshold; a quarter second stays under it.
    const std::size_t saved = zandrel_vocrest_model::ChannelSamples::mapping_threshold();
    for (const double seconds : {2.0, 0.25}) {
        SCOPED_TRACE(seconds);
        const auto tone = sine(220.0, seconds);
        zandrel_vocrest_model::ChannelSamples::set_mapping_threshold(std::size_t{16} << 10);
        const auto mapped = za::frames::analyse_frames(tone, 48000, FrameConfig{});
        zandrel_vocrest_model::ChannelSamples::set_mapping_threshold(std::numeric_limits<std::size_t>::max());
        const auto heap = za::frames::analyse_frames(tone, 48000, FrameConfig{});
        zandrel_vocrest_model::ChannelSamples::set_mapping_threshold(saved);
        const std::size_t bytes = mapped.mfcc.size() * mapped.mfcc.width() * sizeof(float);
        EXPECT_EQ(mapped.mfcc.is_mapped(), bytes >= (std::size_t{16} << 10)) << bytes << " bytes";
        EXPECT_FALSE(heap.mfcc.is_mapped());
        ASSERT_GT(heap.mfcc.size(), 0u);
        EXPECT_EQ(mapped.mfcc, heap.mfcc);
        EXPECT_NE(heap.mfcc[heap.mfcc.size() / 2][1], 0.0f);
    }
}

TEST(FrameAnalysis, ProgressRisesToOneAndAStopAtTheFirstBlockGivesNone) {
    const auto s = sine(220.0, 1.0);
    FrameConfig c;
    c.progress_block_frames = 100;
    std::vector<float> reports;
    za::ProgressFn record = [&](float x) { reports.push_back(x); return true; };
    ASSERT_TRUE(za::frames::analyse_frames_with_progress(s, 48000, c, record));
    ASSERT_GE(reports.size(), 5u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);
    EXPECT_NEAR(reports[3], 0.6f * 400.0f / 404.0f, 1e-6f);  // after four YIN blocks of 100
    int calls = 0;
    za::ProgressFn stop = [&](float) { ++calls; return false; };
    EXPECT_FALSE(za::frames::analyse_frames_with_progress(s, 48000, c, stop));
    EXPECT_EQ(calls, 1);
}

TEST(FrameAnalysis, FluxIsContinuousAcrossTheSpectralBlocks) {
    // The spectrum is computed in fixed blocks of 2048 frames. Dropping k hops from the front
    // moves every frame k places, so the block seams fall on other frames; interior frames,
    // whose spectra see no edge, must agree on both sides of each seam.
    std::mt19937 rng(11);
    std::normal_distribution<float> n(0.0f, 0.2f);
    const std::uint32_t rate = 8000;
    FrameConfig config;   // hop 20 samples, spectral frame 256 samples at this rate
    std::vector<float> whole(20 * 4300);
    for (float& v : whole) v = n(rng);
    const std::size_t k = 3;
    const std::vector<float> cut(whole.begin() + 20 * k, whole.end());
    const auto a = za::frames::analyse_frames(whole, rate, config);
    const auto b = za::frames::analyse_frames(cut, rate, config);
    ASSERT_EQ(a.hop, 20u);
    ASSERT_GT(b.flux.size(), 2u * 2048u + 10u);
    const std::size_t margin = 256 / 20 + 2;   // frames that reach past the cut front
    for (std::size_t i = margin; i + k < a.flux.size() && i < b.flux.size() - margin; ++i) {
        ASSERT_EQ(b.flux[i], a.flux[i + k]) << "frame " << i;
        ASSERT_EQ(b.band_flux[i], a.band_flux[i + k]) << "frame " << i;
    }
}

TEST(FrameAnalysis, TheBandFluxesOfTwoAdjacentBandsAddUpToTheWholeFlux) {
    // At 8 kHz a spectral frame has 129 bins of 31.25 Hz. The bands [bin 1, bin 32) and
    // [bin 32, the top) hold every bin the whole flux sums once, so a bin counted twice or
    // left out at either edge of a band shows as one bin's rise (about a hundredth of the
    // flux of noise) against rounding of a few parts in a million.
    std::mt19937 rng(13);
    std::normal_distribution<float> n(0.0f, 0.2f);
    const std::uint32_t rate = 8000;
    std::vector<float> noise(20 * 600);
    for (float& v : noise) v = n(rng);
    FrameConfig low, high;
    low.flux_band_hz = {40.0, 1000.0};
    high.flux_band_hz = {1000.0, 8000.0};
    const auto a = za::frames::analyse_frames(noise, rate, low);
    const auto b = za::frames::analyse_frames(noise, rate, high);
    ASSERT_EQ(a.flux, b.flux);
    for (std::size_t i = 1; i < a.flux.size(); ++i) {
        ASSERT_GT(a.band_flux[i], 0.0f) << "frame " << i;
        ASSERT_GT(b.band_flux[i], 0.0f) << "frame " << i;
        ASSERT_NEAR(a.band_flux[i] + b.band_flux[i], a.flux[i], 1e-5f * a.flux[i]) << "frame " << i;
    }
}

TEST(FrameAnalysis, ResultDoesNotDependOnTheThreadsOrTheBlockSize) {
    // Blocks of one position run on the calling thread alone; large blocks are shared among
    // the pool threads. The values are the same.
    std::mt19937 rng(3);
    test_signals::Signal sig;
    test_signals::append_phrase(sig, {.seconds = 0.6, .start_hz = 150, .end_hz = 300}, rng);
    FrameConfig a, b;
    a.progress_block_frames = 1;
    b.progress_block_frames = 100000;
    const auto fa = za::frames::analyse_frames(sig.samples, 48000, a);
    const auto fb = za::frames::analyse_frames(sig.samples, 48000, b);
    EXPECT_EQ(fa.candidates, fb.candidates);
    EXPECT_EQ(fa.rms, fb.rms);
    EXPECT_EQ(fa.mfcc, fb.mfcc);
    EXPECT_EQ(fa.flux, fb.flux);
}

TEST(FrameAnalysis, VectorAndPortableLoopsGiveTheSameCandidatesToTheBit) {
    // The per-lag quotients of the YIN and edge passes run four lags at a time, and the
    // correlation's spectral products eight bins at a time, where the
    // machine allows. The fixture reaches every branch of them: a voiced phrase whose end dies
    // into digital silence (energies that round below zero, a level-matched side of zero), a
    // lone click after silence (a silent head before a loud tail, a running sum of zero) and
    // quiet noise.
    namespace zm = zandrel_vocrest_math::resample;
    std::mt19937 rng(5);
    test_signals::Signal sig;
    test_signals::append_phrase(sig, {.seconds = 0.5, .start_hz = 120, .end_hz = 340}, rng);
    sig.samples.resize(sig.samples.size() + 4800, 0.0f);
    sig.samples.push_back(0.9f);
    sig.samples.resize(sig.samples.size() + 4800, 0.0f);
    std::normal_distribution<float> hiss(0.0f, 1e-3f);
    for (int i = 0; i < 4800; ++i) sig.samples.push_back(hiss(rng));
    const zm::VectorWidth widest = zm::vector_width();
    zm::limit_vector_width(zm::VectorWidth::portable);
    const auto portable = za::frames::analyse_frames(sig.samples, 48000, FrameConfig{});
    zm::limit_vector_width(widest);
    const auto vector = za::frames::analyse_frames(sig.samples, 48000, FrameConfig{});
    ASSERT_EQ(portable.candidates.size(), vector.candidates.size());
    std::size_t voiced = 0;
    for (std::size_t i = 0; i < portable.candidates.size(); ++i) {
        const auto a = portable.candidates[i], b = vector.candidates[i];
        ASSERT_EQ(a.size(), b.size()) << "frame " << i;
        voiced += a.empty() ? 0 : 1;
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k].lag), std::bit_cast<std::uint32_t>(b[k].lag)) << "frame " << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[k].score), std::bit_cast<std::uint32_t>(b[k].score)) << "frame " << i;
        }
    }
    EXPECT_GT(voiced, 100u);
}

TEST(FrameAnalysis, PositionsMeasuredSideBySideGiveTheSameCandidatesAsAlone) {
    // A worker measures up to four positions of a progress block at once, their running sums
    // side by side; the rest of a block one at a time. Blocks of 1 and 3 positions take every
    // position alone, 7 mixes both, the default mostly groups. The fixture has voiced, silent
    // (the head's energy below the bound) and noisy positions.
    std::mt19937 rng(3);
    test_signals::Signal sig;
    test_signals::append_phrase(sig, {.seconds = 0.4, .start_hz = 150, .end_hz = 260}, rng);
    sig.samples.resize(sig.samples.size() + 4000, 0.0f);
    std::normal_distribution<float> hiss(0.0f, 1e-2f);
    for (int i = 0; i < 6000; ++i) sig.samples.push_back(hiss(rng));
    const auto with_block = [&](std::size_t block) {
        FrameConfig config;
        config.progress_block_frames = block;
        return za::frames::analyse_frames(sig.samples, 48000, config);
    };
    const auto alone = with_block(1);
    std::size_t voiced = 0;
    for (std::size_t block : {std::size_t{3}, std::size_t{7}, FrameConfig{}.progress_block_frames}) {
        const auto grouped = with_block(block);
        ASSERT_EQ(alone.candidates.size(), grouped.candidates.size()) << block;
        for (std::size_t i = 0; i < alone.candidates.size(); ++i) {
            const auto a = alone.candidates[i], b = grouped.candidates[i];
            ASSERT_EQ(a.size(), b.size()) << "block " << block << ", frame " << i;
            voiced += a.empty() ? 0 : 1;
            for (std::size_t k = 0; k < a.size(); ++k) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k].lag), std::bit_cast<std::uint32_t>(b[k].lag)) << block << ", " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k].score), std::bit_cast<std::uint32_t>(b[k].score)) << block << ", " << i;
            }
        }
    }
    EXPECT_GT(voiced, 100u);
}

TEST(FrameAnalysis, EdgeCandidatesOfAFrameDoNotDependOnTheEdgesBeforeIt) {
    // The edge frames are measured four at a time, those whose best lag moves their span again
    // side by side, the rest of the list alone. Short bursts put before a phrase (whole hops,
    // far enough not to reach it) add edge frames in front of the phrase's own and so move them
    // to other places in their groups; the phrase's candidates stay the same, bit for bit.
    std::mt19937 rng(6);
    test_signals::Signal phrase;
    test_signals::append_phrase(phrase, {.seconds = 0.35, .start_hz = 140, .end_hz = 320}, rng);
    phrase.samples.resize(phrase.samples.size() + 2400, 0.0f);
    test_signals::append_phrase(phrase, {.seconds = 0.2, .start_hz = 500, .end_hz = 380}, rng);
    const FrameConfig config;
    const std::size_t hop = za::frames::geometry(phrase.samples.size(), 48000, config).hop;
    const std::size_t gap = 40 * hop;   // silence between a burst and what follows
    std::vector<za::frames::RawFrames> runs;
    std::vector<std::size_t> offsets;   // frames before the phrase
    for (std::size_t bursts = 0; bursts <= 3; ++bursts) {
        std::vector<float> take(gap, 0.0f);
        for (std::size_t b = 0; b < bursts; ++b) {
            const auto tone = test_signals::sine(220.0 + 90.0 * static_cast<double>(b), 48000.0, 9 * hop + 7 * b, 0.5);
            take.insert(take.end(), tone.begin(), tone.end());
            take.resize((take.size() + hop - 1) / hop * hop + gap, 0.0f);
        }
        offsets.push_back(take.size() / hop);
        take.insert(take.end(), phrase.samples.begin(), phrase.samples.end());
        runs.push_back(za::frames::analyse_frames(take, 48000, config));
    }
    const std::size_t frames = runs[0].candidates.size() - offsets[0];
    std::size_t voiced = 0;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        ASSERT_EQ(runs[r].candidates.size() - offsets[r], frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto a = runs[0].candidates[offsets[0] + i], b = runs[r].candidates[offsets[r] + i];
            ASSERT_EQ(a.size(), b.size()) << r << " bursts, frame " << i;
            voiced += a.empty() ? 0 : 1;
            for (std::size_t k = 0; k < a.size(); ++k) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k].lag), std::bit_cast<std::uint32_t>(b[k].lag)) << r << ", " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k].score), std::bit_cast<std::uint32_t>(b[k].score)) << r << ", " << i;
            }
        }
    }
    EXPECT_GT(voiced, 100u);
}

TEST(FrameAnalysis, SpectralFeaturesOfAFrameDoNotDependOnTheFramesBesideIt) {
    // Frames are analysed four at a time where a block allows, the last of a block alone.
    // Whole hops of silence put before the take move each frame to another place in its group
    // (and the take's last frames in and out of a group of their own) without changing what its
    // window holds, so every feature moves with it, bit for bit.
    std::mt19937 rng(4);
    test_signals::Signal sig;
    test_signals::append_phrase(sig, {.seconds = 0.3, .start_hz = 200, .end_hz = 300}, rng);
    std::normal_distribution<float> hiss(0.0f, 3e-2f);
    for (int i = 0; i < 3000; ++i) sig.samples.push_back(hiss(rng));
    const FrameConfig config;
    const std::size_t hop = za::frames::geometry(sig.samples.size(), 48000, config).hop;
    const auto plain = za::frames::analyse_frames(sig.samples, 48000, config);
    for (std::size_t shift = 1; shift <= 3; ++shift) {
        std::vector<float> moved(shift * hop, 0.0f);
        moved.insert(moved.end(), sig.samples.begin(), sig.samples.end());
        const auto later = za::frames::analyse_frames(moved, 48000, config);
        ASSERT_EQ(later.rms.size(), plain.rms.size() + shift);
        const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
        for (std::size_t i = 0; i < plain.rms.size(); ++i) {
            const std::size_t j = i + shift;
            ASSERT_EQ(bits(plain.rms[i]), bits(later.rms[j])) << shift << ", frame " << i;
            ASSERT_EQ(bits(plain.zero_crossings[i]), bits(later.zero_crossings[j])) << shift << ", frame " << i;
            ASSERT_EQ(bits(plain.flatness[i]), bits(later.flatness[j])) << shift << ", frame " << i;
            ASSERT_EQ(bits(plain.high_share[i]), bits(later.high_share[j])) << shift << ", frame " << i;
            if (i > 0) {
                ASSERT_EQ(bits(plain.flux[i]), bits(later.flux[j])) << shift << ", frame " << i;
            }
            for (std::size_t c = 0; c < plain.mfcc[i].size(); ++c)
                ASSERT_EQ(bits(plain.mfcc[i][c]), bits(later.mfcc[j][c])) << shift << ", frame " << i;
        }
    }
}

TEST(FrameAnalysis, VectorAndPortableLoopsGiveTheSameSpectralFeaturesToTheBit) {
    // The spectrum's magnitudes are taken four bins at a time where the machine allows, and a
    // run of four holding a magnitude that is not finite goes back to the scalar form. The
    // fixture: a voiced phrase, quiet noise, digital silence, and a burst loud enough for its
    // bins to overflow.
    namespace zm = zandrel_vocrest_math::resample;
    std::mt19937 rng(9);
    test_signals::Signal sig;
    test_signals::append_phrase(sig, {.seconds = 0.5, .start_hz = 180, .end_hz = 420}, rng);
    std::normal_distribution<float> hiss(0.0f, 1e-3f);
    for (int i = 0; i < 4800; ++i) sig.samples.push_back(hiss(rng));
    sig.samples.resize(sig.samples.size() + 4800, 0.0f);
    for (int i = 0; i < 64; ++i) sig.samples.push_back(i % 2 == 0 ? 3e38f : -3e38f);
    sig.samples.resize(sig.samples.size() + 4800, 0.0f);
    sig.samples.push_back(std::numeric_limits<float>::infinity());
    sig.samples.resize(sig.samples.size() + 4800, 0.0f);
    const zm::VectorWidth widest = zm::vector_width();
    zm::limit_vector_width(zm::VectorWidth::portable);
    const auto portable = za::frames::analyse_frames(sig.samples, 48000, FrameConfig{});
    zm::limit_vector_width(widest);
    const auto vector = za::frames::analyse_frames(sig.samples, 48000, FrameConfig{});
    const auto same = [](std::span<const float> a, std::span<const float> b, const char* what) {
        ASSERT_EQ(a.size(), b.size()) << what;
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << what << ", frame " << i;
    };
    same(portable.flux, vector.flux, "flux");
    same(portable.band_flux, vector.band_flux, "band flux");
    same(portable.rms, vector.rms, "rms");
    same(portable.flatness, vector.flatness, "flatness");
    same(portable.zero_crossings, vector.zero_crossings, "zero crossings");
    ASSERT_EQ(portable.mfcc.size(), vector.mfcc.size());
    for (std::size_t i = 0; i < portable.mfcc.size(); ++i) same(portable.mfcc[i], vector.mfcc[i], "mfcc");
    // The overflowing burst reached the fallback: some frame's flux is not finite.
    EXPECT_TRUE(std::any_of(vector.flux.begin(), vector.flux.end(), [](float f) { return !std::isfinite(f); }));
}

namespace {

// |cents| of the candidate nearest the truth at each frame centre, over the frames whose
// truth is voiced all through the 40 ms around them.
std::vector<double> frame_errors(const test_signals::Signal& s) {
    const auto raw = za::frames::analyse_frames(s.samples, s.rate, FrameConfig{});
    const std::size_t guard = s.rate / 50;
    std::vector<double> out;
    for (std::size_t i = 0; i < raw.frame_count(); ++i) {
        const std::size_t at = i * raw.hop;
        if (at < guard || at + guard >= s.f0.size()) continue;
        if (!(s.f0[at - guard] > 0.0f && s.f0[at] > 0.0f && s.f0[at + guard] > 0.0f)) continue;
        double best = 1e9;
        for (const auto& c : raw.candidates[i])
            best = std::min(best, std::fabs(1200.0 * std::log2(s.rate / c.lag / s.f0[at])));
        out.push_back(best);
    }
    return out;
}

// The value under which `share` of `v` lies.
double share_under(std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[static_cast<std::size_t>(share * static_cast<double>(v.size() - 1))];
}

double median_of(std::vector<double> v) { return share_under(std::move(v), 0.5); }

}  // namespace

TEST(FrameAnalysis, AGlidingPeriodIsGivenAtEachFrameCentre) {
    // Each position's period is measured on a span centred a fraction of a hop from the frame
    // it is filed under; on a glide of 10 cents a frame that fraction alone is up to 5 cents.
    std::mt19937 rng(7);
    test_signals::Signal s;
    test_signals::append_phrase(s, {.seconds = 0.6, .start_hz = 150, .end_hz = 450}, rng);
    test_signals::append_phrase(s, {.seconds = 0.6, .start_hz = 400, .end_hz = 130}, rng);
    const auto errors = frame_errors(s);
    ASSERT_GT(errors.size(), 300u);
    EXPECT_LT(median_of(errors), 1.5);          // 2.0 filed at the nearest frame
    EXPECT_LT(share_under(errors, 0.9), 3.5);  // 5.5
}

TEST(FrameAnalysis, EveryFrameOfAVibratoKeepsItsPeriod) {
    // A long period's span is centred well before its position; where the period lengthens
    // from one position to the next, their centres round to frames two apart. A bass's
    // vibrato does that once a cycle, and the frame passed over had no candidate at all.
    std::mt19937 rng(5);
    test_signals::Signal s;
    test_signals::append_phrase(s, {.seconds = 2.0, .start_hz = 93, .end_hz = 93, .vibrato_hz = 5.5,
                                    .vibrato_cents = 60}, rng);
    const auto errors = frame_errors(s);
    ASSERT_GT(errors.size(), 700u);
    EXPECT_LT(share_under(errors, 1.0), 10.0);
}

TEST(FrameAnalysis, ANoisyPeriodIsMeasuredWithoutABias) {
    // The normalised difference divides by a running mean that rises through each dip, which
    // tilts the dip towards shorter lags the more the deeper its floor lies; read on the
    // normalised curve, the period of a tone deep in noise came out sharp.
    std::mt19937 rng(11);
    for (const double hz : {620.0, 310.0}) {
        test_signals::Signal s;
        test_signals::append_phrase(s, {.seconds = 6.0, .start_hz = hz, .end_hz = hz}, rng);
        test_signals::add_noise(s, 6.0, rng);
        const auto raw = za::frames::analyse_frames(s.samples, s.rate, FrameConfig{});
        std::vector<double> cents;
        for (std::size_t i = 40; i + 40 < raw.frame_count(); ++i) {
            double best = 1e9;
            for (const auto& c : raw.candidates[i]) {
                const double e = 1200.0 * std::log2(s.rate / c.lag / hz);
                if (std::fabs(e) < std::fabs(best)) best = e;
            }
            if (std::fabs(best) < 50.0) cents.push_back(best);
        }
        ASSERT_GT(cents.size(), 2000u) << hz;
        EXPECT_LT(std::fabs(median_of(cents)), 0.8) << hz;   // +1.8 and +1.1 read on the normalised curve
    }
}
