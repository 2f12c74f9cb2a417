// The fused tracker on hand-made candidate lists: path choice, costs, silence, noise,
// prior and speech evidence, octave-dip repair and the sustained share.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "zandrel_vocrest_analysis/track.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/pool.h"

namespace za = zandrel_vocrest_analysis;
using za::frames::Candidate;
using za::frames::CandidateLists;
using za::frames::RawFrames;
using za::track::TrackConfig;

namespace {

using zandrel_vocrest_math::numeric::nan_f;
constexpr std::uint32_t rate = 48000;

RawFrames frames_of(const std::vector<std::vector<Candidate>>& lists, std::size_t hop = 120) {
    RawFrames f;
    f.candidates = CandidateLists::from(lists);
    f.rms.assign(lists.size(), 1.0f);
    f.flatness.assign(lists.size(), 0.0f);
    f.hop = hop;
    return f;
}

float lag_of(float hz) { return static_cast<float>(rate) / hz; }

TrackConfig plain() {
    TrackConfig c;
    c.octave.enabled = false;
    return c;
}

// Bit patterns, so that NaN frames compare too.
std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

// A wandering melody of `count` frames with three to five candidates each (the true period,
// its octaves and a stray one), the last frame without any.
std::vector<std::vector<Candidate>> wandering(std::size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> step(-0.3f, 0.3f), score(0.02f, 0.6f), stray(60.0f, 900.0f);
    std::vector<std::vector<Candidate>> lists;
    float hz = 220.0f;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        hz = std::clamp(hz * std::exp2(step(rng) / 12.0f), 90.0f, 700.0f);
        std::vector<Candidate> list{{lag_of(hz), score(rng)}, {lag_of(hz / 2.0f), score(rng)},
                                    {lag_of(stray(rng)), score(rng)}};
        if (i % 3 == 0) list.push_back({lag_of(hz * 2.0f), score(rng)});
        if (i % 5 == 0) list.push_back({lag_of(stray(rng)), score(rng)});
        lists.push_back(std::move(list));
    }
    lists.emplace_back();
    return lists;
}

// The track of 30 frames that each hold `yin`, under a prior steady at `prior_hz`.
za::track::Track steady_track(const std::vector<Candidate>& yin, float prior_hz, float confidence,
                              const TrackConfig& c) {
    std::vector<std::vector<Candidate>> lists(30, yin);
    za::PriorTrack prior{std::vector<float>(30, prior_hz), std::vector<float>(30, confidence)};
    return za::track::track_with_prior(frames_of(lists), rate, c, &prior);
}

// Restores the pool of one thread per processor when a test is done with its thread counts.
struct ThreadCounts {
    ~ThreadCounts() { zandrel_vocrest_math::pool::use_threads(0); }
};

}  // namespace

TEST(FusedTracker, EmptyFrameListGivesEmptyArrays) {
    const auto t = za::track::track(frames_of({}), rate, TrackConfig{});
    EXPECT_TRUE(t.f0_hz.empty());
    EXPECT_TRUE(t.confidence.empty());
    EXPECT_TRUE(t.contour_hz.empty());
}

TEST(FusedTracker, FrameWithoutCandidatesIsUnvoicedWithZeroConfidence) {
    const auto t = za::track::track(frames_of({{}}), rate, TrackConfig{});
    ASSERT_EQ(t.f0_hz.size(), 1u);
    EXPECT_TRUE(std::isnan(t.f0_hz[0]));
    EXPECT_EQ(t.confidence[0], 0.0f);
    EXPECT_TRUE(std::isnan(t.contour_hz[0]));
}

TEST(FusedTracker, FollowsAClearPeriodAndReportsOneMinusScore) {
    std::vector<std::vector<Candidate>> lists(20, {{lag_of(220.0f), 0.05f}, {lag_of(110.0f), 0.3f}});
    const auto t = za::track::track(frames_of(lists), rate, plain());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        EXPECT_NEAR(t.f0_hz[i], 220.0f, 1e-3f) << i;
        EXPECT_FLOAT_EQ(t.confidence[i], 0.95f);
        EXPECT_EQ(t.contour_hz[i], t.f0_hz[i]);
    }
}

TEST(FusedTracker, FirstFrameVoicedStatesPayTheSwitchCost) {
    // One frame whose only candidate costs more than unvoiced once the switch is added:
    // 0.1 + 0.25 > 0.32, so the frame stays unvoiced; with a cheaper switch it is voiced.
    auto f = frames_of({{{lag_of(200.0f), 0.1f}}});
    TrackConfig c = plain();
    EXPECT_TRUE(std::isnan(za::track::track(f, rate, c).f0_hz[0]));
    c.voicing_switch_cost = 0.2f;
    EXPECT_FALSE(std::isnan(za::track::track(f, rate, c).f0_hz[0]));
    // The unvoiced confidence is that of the best candidate.
    c.voicing_switch_cost = 0.25f;
    EXPECT_FLOAT_EQ(za::track::track(f, rate, c).confidence[0], 0.9f);
}

TEST(FusedTracker, SilentFrameLosesItsCandidatesUnlessAPriorAddsOne) {
    // rms 1, 0.01 (exactly 40 dB below: kept) and 0.0099 (below the threshold: dropped).
    auto f = frames_of(std::vector<std::vector<Candidate>>(3, {{lag_of(200.0f), 0.0f}}));
    f.rms = {1.0f, 0.01f, 0.0099f};
    TrackConfig c = plain();
    auto t = za::track::track(f, rate, c);
    EXPECT_FALSE(std::isnan(t.f0_hz[1]));
    EXPECT_TRUE(std::isnan(t.f0_hz[2]));

    // The prior brings the silent frame's measured period back, in the prior's register.
    za::PriorTrack prior{{200.0f, 200.0f, 410.0f}, {0.9f, 0.9f, 0.9f}};
    t = za::track::track_with_prior(f, rate, c, &prior);
    EXPECT_NEAR(t.f0_hz[2], 400.0f, 1e-2f);
}

TEST(FusedTracker, NoisyFrameMakesUnvoicedFreeAndCandidatesDearer) {
    // Noise bonus 0.3: unvoiced 0.22 - min(0.3, 0.22) = 0; a 0.0 candidate costs 0.3.
    auto f = frames_of(std::vector<std::vector<Candidate>>(10, {{lag_of(200.0f), 0.0f}}));
    f.flatness.assign(10, 0.5f);
    TrackConfig c = plain();
    c.unvoiced_cost = 0.22f;
    auto t = za::track::track(f, rate, c);
    for (float v : t.f0_hz) EXPECT_TRUE(std::isnan(v));
    // The contour keeps the best candidate's pitch where the path is unvoiced.
    EXPECT_NEAR(t.contour_hz[0], 200.0f, 1e-3f);
}

TEST(FusedTracker, OctaveDownBiasPrefersTheShorterPeriod) {
    // Two equally good candidates an octave apart: the lower one pays 0.12 per octave.
    std::vector<std::vector<Candidate>> lists(10, {{lag_of(100.0f), 0.1f}, {lag_of(200.0f), 0.1f}});
    const auto t = za::track::track(frames_of(lists), rate, plain());
    for (float v : t.f0_hz) EXPECT_NEAR(v, 200.0f, 1e-3f);
}

TEST(FusedTracker, LeapOfMoreThanThreeSemitonesPaysTheExtraCost) {
    // Frame 0 has one candidate; frame 1 offers the same pitch at a slightly worse score
    // and one a leap away at a better score. Without the extra 0.15 the leap wins.
    auto run = [](float semitones) {
        const float f1 = 200.0f * std::exp2(semitones / 12.0f);
        std::vector<std::vector<Candidate>> lists{{{lag_of(200.0f), 0.0f}},
                                                  {{lag_of(200.0f), 0.12f}, {lag_of(f1), 0.0f}}};
        TrackConfig c = plain();
        c.jump_cost_per_semitone = 0.0f;
        c.octave_down_bias = 0.0f;
        return za::track::track(frames_of(lists), rate, c).f0_hz[1];
    };
    EXPECT_GT(run(2.9f), 210.0f);   // leap taken, no extra cost
    EXPECT_NEAR(run(3.1f), 200.0f, 1e-2f);  // 0.15 more than the 0.12 score difference
}

TEST(FusedTracker, EqualLocalCostsGiveTheFirstCandidateToTheContour) {
    TrackConfig c = plain();
    c.octave_down_bias = 0.0f;
    c.unvoiced_cost = 0.0f;        // the path stays unvoiced; the contour shows its estimate
    c.voicing_switch_cost = 10.0f;
    const auto t = za::track::track(frames_of({{{lag_of(300.0f), 0.2f}, {lag_of(150.0f), 0.2f}}}), rate, c);
    EXPECT_TRUE(std::isnan(t.f0_hz[0]));
    EXPECT_NEAR(t.contour_hz[0], 300.0f, 1e-3f);
}

TEST(FusedTracker, ConfidentPriorAddsItsCandidateAndSteersThePath) {
    // YIN only offers the octave below; a confident prior adds the true pitch.
    std::vector<std::vector<Candidate>> lists(30, {{lag_of(110.0f), 0.2f}});
    za::PriorTrack prior{std::vector<float>(30, 220.0f), std::vector<float>(30, 0.9f)};
    TrackConfig c = plain();
    c.speech_max_sustained_share = 0.0f;  // not speech: no tuned settings
    const auto t = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
    for (float v : t.f0_hz) EXPECT_NEAR(v, 220.0f, 1e-2f);
    // A prior below the required confidence adds nothing.
    prior.confidence.assign(30, 0.4f);
    const auto u = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
    for (float v : u.f0_hz) EXPECT_TRUE(std::isnan(v) || std::fabs(v - 110.0f) < 0.1f);
}

TEST(FusedTracker, PriorNamesMeasuredPeriodsButNeverSuppliesItsOwn) {
    // Per case: YIN's list, the prior's pitch and confidence, the pitch the track should carry
    // (NaN: unvoiced). The network's pitch is coarse; where it disagrees with every measured
    // period it must not replace them, and where nothing was measured it must not voice.
    // Where it names none of a sung voice's clear periods (every dip at full depth) its pull
    // must not price every voiced state above the unvoiced one, and no period is brought from
    // a subharmonic that the clear period does not divide (532.5 / 3 doubled is 355 Hz, near
    // the network's 346).
    struct Case {
        const char* what;
        std::vector<Candidate> yin;
        float prior_hz;
        float confidence;
        float expected_hz;
    };
    const std::vector<Candidate> soprano{{lag_of(639.0f), 0.0f},  {lag_of(319.4f), 0.0f},  {lag_of(213.0f), 0.01f},
                                         {lag_of(159.7f), 0.01f}, {lag_of(127.8f), 0.02f}, {lag_of(106.5f), 0.03f}};
    const std::vector<Candidate> mezzo{{lag_of(532.5f), 0.0f}, {lag_of(266.2f), 0.01f}, {lag_of(177.5f), 0.02f},
                                       {lag_of(133.1f), 0.03f}, {lag_of(106.5f), 0.05f}};
    const Case cases[] = {
        {"octave below measured: the measured period, doubled", {{lag_of(110.3f), 0.2f}}, 215.0f, 0.95f, 220.6f},
        {"twelfth below measured: the measured period, tripled", {{lag_of(70.0f), 0.2f}}, 214.0f, 0.95f, 210.0f},
        {"clear period 1.6 semitones off the prior", {{lag_of(185.5f), 0.09f}}, 168.8f, 0.95f, 185.5f},
        {"nothing measured", {}, 200.0f, 0.95f, nan_f},
        {"sung: the network far below every period", soprano, 100.6f, 0.75f, 639.0f},
        {"sung: the network a fifth below the period", mezzo, 346.0f, 0.65f, 532.5f},
        {"sung: the network on the octave below, which it names", soprano, 319.0f, 0.95f, 319.4f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TrackConfig c = plain();
        c.speech_max_sustained_share = 0.0f;
        c.prior_voicing_weight = 10.0f;  // the prior's confidence alone voices a frame
        for (float v : steady_track(k.yin, k.prior_hz, k.confidence, c).f0_hz) {
            if (std::isnan(k.expected_hz))
                EXPECT_TRUE(std::isnan(v)) << v;
            else
                EXPECT_NEAR(v, k.expected_hz, 0.05f);
        }
    }
}

TEST(FusedTracker, EquallyClearDipsASemitoneApartAreOnePeriod) {
    // Creaky voice: the window holds cycles a few percent apart and the difference function
    // dips at each about as deep. Such a pair is one period, at the mean lag; the prior, which
    // lags the voice here, must not choose between them. Dips clearer by more, or further
    // apart, stay candidates of their own.
    struct Case {
        const char* what;
        std::vector<Candidate> yin;
        float expected_hz;
    };
    const float mean_lag = 0.5f * (lag_of(145.88f) + lag_of(141.64f));
    const Case cases[] = {
        {"equally clear, 0.5 semitones apart", {{lag_of(145.88f), 0.20f}, {lag_of(141.64f), 0.20f}},
         static_cast<float>(rate) / mean_lag},
        {"one clearer by 0.05", {{lag_of(145.88f), 0.20f}, {lag_of(141.64f), 0.15f}}, 145.88f},
        {"equally clear, 1.5 semitones apart", {{lag_of(152.0f), 0.20f}, {lag_of(139.6f), 0.20f}}, 152.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TrackConfig c = plain();
        c.speech_max_sustained_share = 0.0f;
        for (float v : steady_track(k.yin, 161.24f, 0.94f, c).f0_hz) EXPECT_NEAR(v, k.expected_hz, 0.05f);
    }
}

TEST(FusedTracker, SnapMovesCandidatesOntoThePrior) {
    std::vector<std::vector<Candidate>> lists(5, {{lag_of(225.0f), 0.05f}});
    za::PriorTrack prior{std::vector<float>(5, 220.0f), std::vector<float>(5, 0.9f)};
    TrackConfig c = plain();
    c.speech_max_sustained_share = 0.0f;
    // Snapping off by default: the YIN pitch stays (it is within 0.7 st, so no prior candidate).
    auto t = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
    EXPECT_NEAR(t.f0_hz[2], 225.0f, 1e-2f);
    c.prior_snap_semitones = 1.0f;
    c.prior_snap_blend = 1.0f;
    t = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
    EXPECT_NEAR(t.f0_hz[2], 220.0f, 1e-3f);
}

TEST(FusedTracker, FullFusionReplacesYinWithTheSpeechPeaks) {
    // Speech-like prior (short varied runs), a posterior naming 180 Hz, YIN naming 250 Hz.
    const std::size_t n = 400;
    std::vector<std::vector<Candidate>> lists(n, {{lag_of(250.0f), 0.05f}});
    za::PriorTrack prior;
    for (std::size_t i = 0; i < n; ++i) {
        prior.pitch.push_back(150.0f * std::exp2(static_cast<float>(i % 8) * 0.25f));
        prior.confidence.push_back(0.9f);
    }
    za::fusion::SpeechPosterior speech;
    za::fusion::SpeechFrame s;
    s.pitch[0] = 180.0f;
    s.salience[0] = 0.9f;
    s.entropy = 0.2f;
    speech.frames.assign(200, s);
    TrackConfig c = plain();
    const auto t = za::track::track_fused(frames_of(lists), rate, c, &prior, &speech);
    for (std::size_t i = 0; i < n; i += 50) EXPECT_NEAR(t.f0_hz[i], 180.0f, 0.05f) << i;
    // Fusion off: YIN decides (the prior adds candidates but YIN's is cheaper in most frames).
    c.fusion.enabled = false;
    const auto u = za::track::track_fused(frames_of(lists), rate, c, &prior, &speech);
    EXPECT_EQ(std::count_if(u.f0_hz.begin(), u.f0_hz.end(), [](float v) { return std::fabs(v - 180.0f) < 0.5f; }), 0);
}

TEST(FusedTracker, AHumBelowTheSearchedRangeTakesNoPeriodFromTheVoice) {
    // A steady 51.5 Hz hum the prior reads with full confidence, under a voice at 262 Hz in the
    // middle third; the hum leaves shallow dips just inside the range (55 Hz and up).
    const std::size_t n = 180;
    std::vector<std::vector<Candidate>> lists;
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= 60 && i < 120)
            lists.push_back({{lag_of(262.0f), 0.33f}, {lag_of(56.5f), 0.44f}});
        else
            lists.push_back({{lag_of(56.5f), 0.45f}, {lag_of(59.0f), 0.5f}});
    }
    za::PriorTrack prior;
    prior.pitch.assign(n, 51.5f);
    prior.confidence.assign(n, 0.97f);
    const auto t = za::track::track_fused(frames_of(lists), rate, plain(), &prior, nullptr, 55.0f);
    for (std::size_t i = 0; i < n; i += 10) {
        if (i >= 64 && i < 116)
            EXPECT_NEAR(t.f0_hz[i], 262.0f, 0.5f) << i;
        else if (i < 56 || i >= 124)
            EXPECT_TRUE(std::isnan(t.f0_hz[i])) << i << ": " << t.f0_hz[i];
    }
}

TEST(FusedTracker, TrackerRepairsAShortOctaveDip) {
    // 40 frames at 220 Hz, a gap, 8 frames at 110 Hz, a gap, 40 frames at 220 Hz.
    std::vector<std::vector<Candidate>> lists;
    for (int i = 0; i < 38; ++i) lists.push_back({{lag_of(220.0f), 0.05f}});
    for (int i = 0; i < 2; ++i) lists.push_back({});
    for (int i = 0; i < 8; ++i) lists.push_back({{lag_of(110.0f), 0.01f}});
    for (int i = 0; i < 2; ++i) lists.push_back({});
    for (int i = 0; i < 40; ++i) lists.push_back({{lag_of(220.0f), 0.05f}});
    TrackConfig c;
    c.jump_cost_per_semitone = 0.0f;
    c.octave_down_bias = 0.0f;
    auto t = za::track::track(frames_of(lists), rate, c);
    EXPECT_NEAR(t.f0_hz[44], 110.0f, 0.01f);  // no up candidate: the dip stays
    for (int i = 40; i < 48; ++i) lists[i].push_back({lag_of(221.0f), 0.3f});
    t = za::track::track(frames_of(lists), rate, c);
    EXPECT_NEAR(t.f0_hz[44], 221.0f, 0.01f);
}

TEST(SustainedShare, CountsOnlyRunsOfTheMinimumLength) {
    // frame_seconds 0.125, steady 0.375 s: runs of 3 frames count. Runs: 4 steady frames,
    // a 2-frame run, then a jump starts a 3-frame run.
    za::PriorTrack p;
    auto add = [&](float hz, float c) { p.pitch.push_back(hz); p.confidence.push_back(c); };
    for (int i = 0; i < 4; ++i) add(200.0f, 0.9f);
    add(nan_f, 0.9f);
    add(200.0f, 0.9f);
    add(200.0f, 0.9f);
    for (int i = 0; i < 3; ++i) add(400.0f, 0.9f);
    add(200.0f, 0.3f);  // not voiced
    EXPECT_FLOAT_EQ(za::track::sustained_share(p, 0.125, 1.0f, 0.375f), 7.0f / 9.0f);
    EXPECT_FLOAT_EQ(za::track::sustained_share(za::PriorTrack{}, 0.125, 1.0f, 0.375f), 0.0f);
}

TEST(SpeechTuning, ZeroMaxSustainedShareNeverUsesTheSpeechValues) {
    // Speech-like prior over a YIN track an octave low. With the check on, the speech
    // candidate_confidence 0.15 lets a prior of confidence 0.2 add its octave of the measured
    // period; with the check off it does not.
    const std::size_t n = 200;
    std::vector<std::vector<Candidate>> lists;
    za::PriorTrack prior;
    for (std::size_t i = 0; i < n; ++i) {
        prior.pitch.push_back(150.0f * std::exp2(static_cast<float>(i % 8) * 0.25f));
        prior.confidence.push_back(i % 2 ? 0.9f : 0.2f);
        lists.push_back({{lag_of(prior.pitch.back() / 2.0f), 0.5f}});
    }
    TrackConfig c = plain();
    c.unvoiced_cost = 10.0f;  // voice whenever a candidate exists
    auto t = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
    EXPECT_NEAR(t.f0_hz[2], prior.pitch[2], 0.1f);
    c.speech_max_sustained_share = 0.0f;
    t = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
    EXPECT_NEAR(t.f0_hz[2], prior.pitch[2] / 2.0f, 0.1f);
}

TEST(FusedTracker, DoubtFloorAboveOneOrNaNCountsAsOne) {
    // Frames whose best YIN score is 0 would get the floor as their doubt factor; a floor
    // outside 0..1 is held at 1, so such settings give the same path as a floor of 1.
    std::vector<std::vector<Candidate>> lists(40, {{lag_of(200.0f), 0.0f}});
    za::PriorTrack prior;
    for (int i = 0; i < 40; ++i) {
        prior.pitch.push_back(200.0f);
        prior.confidence.push_back(i < 20 ? 0.1f : 0.9f);
    }
    TrackConfig c = plain();
    c.speech_max_sustained_share = 0.0f;
    c.prior_min_doubt = 1.0f;
    const auto reference = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
    for (float floor : {5.0f, nan_f}) {
        c.prior_min_doubt = floor;
        const auto t = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
        for (std::size_t i = 0; i < 40; ++i)
            EXPECT_EQ(std::isnan(t.f0_hz[i]), std::isnan(reference.f0_hz[i])) << floor << " " << i;
    }
    // With the floor at 1 the low prior confidence makes the first frames unvoiced.
    EXPECT_TRUE(std::isnan(reference.f0_hz[5]));
    EXPECT_FALSE(std::isnan(reference.f0_hz[30]));
}

TEST(FusedTracker, ClearPeriodAtTheStartOfARunIsVoicedAtMiddlingPriorConfidence) {
    // Silence, four onset frames, a confident run, silence. At the first periods of a voiced
    // run the network's confidence sits between 0.5 and its voicing midpoint; a clear measured
    // period there must not be left unvoiced (the render passes unvoiced frames unshifted),
    // while a weak one beside breath still is.
    struct Case {
        const char* what;
        float onset_score;
        bool voiced;
    };
    const Case cases[] = {
        {"clear period at the onset", 0.12f, true},
        {"weak period at the onset", 0.5f, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::vector<Candidate>> lists;
        za::PriorTrack prior;
        auto add = [&](std::size_t count, std::vector<Candidate> yin, float confidence) {
            for (std::size_t i = 0; i < count; ++i) {
                lists.push_back(yin);
                prior.pitch.push_back(200.0f);
                prior.confidence.push_back(confidence);
            }
        };
        add(10, {}, 0.1f);
        add(4, {{lag_of(200.0f), k.onset_score}}, 0.55f);
        add(20, {{lag_of(200.0f), 0.05f}}, 0.95f);
        add(10, {}, 0.1f);
        TrackConfig c = plain();
        c.speech_max_sustained_share = 0.0f;
        const auto t = za::track::track_with_prior(frames_of(lists), rate, c, &prior);
        for (std::size_t i = 10; i < 14; ++i) EXPECT_EQ(!std::isnan(t.f0_hz[i]), k.voiced) << i;
        for (std::size_t i = 14; i < 34; ++i) EXPECT_NEAR(t.f0_hz[i], 200.0f, 1e-2f) << i;
        EXPECT_TRUE(std::isnan(t.f0_hz[5]));
        EXPECT_TRUE(std::isnan(t.f0_hz[40]));
    }
}

TEST(FusedTracker, QuietFryIsVoicedWhereThePriorConfirmsAClearPeriod) {
    // Speech: a loud gliding run, then a stretch 20 dB under it (under the speech level floor)
    // at 78 Hz with the network's middling confidence on it. Vocal fry there, whose clear
    // period the prior confirms, is voiced from its first frame to its last; breath-like
    // stretches are not: a period the prior does not confirm, an ambiguous one, or one or two
    // frames on their own.
    const float fry = 78.0f;
    struct Case {
        const char* what;
        std::vector<Candidate> yin;
        std::size_t frames;  // of the 20 at 78 Hz holding the period, from the 11th (all: from the 1st)
        bool voiced;
    };
    const Case cases[] = {
        {"clear period the prior confirms", {{lag_of(fry), 0.3f}}, 20, true},
        {"the same over three frames", {{lag_of(fry), 0.3f}}, 3, true},
        {"period three semitones off the prior", {{lag_of(fry * std::exp2(0.25f)), 0.3f}}, 20, false},
        {"a second period about as clear", {{lag_of(fry), 0.3f}, {lag_of(110.0f), 0.35f}}, 20, false},
        {"one frame on its own", {{lag_of(fry), 0.3f}}, 1, false},
        {"two frames on their own", {{lag_of(fry), 0.3f}}, 2, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::vector<Candidate>> lists;
        std::vector<float> level;
        za::PriorTrack prior;
        auto add = [&](std::vector<Candidate> yin, float hz, float confidence, float rms) {
            lists.push_back(std::move(yin));
            prior.pitch.push_back(hz);
            prior.confidence.push_back(confidence);
            level.push_back(rms);
        };
        for (int i = 0; i < 10; ++i) add({}, 200.0f, 0.1f, 1e-3f);
        for (int i = 0; i < 100; ++i) {
            const float hz = 200.0f * std::exp2(-0.05f * static_cast<float>(i) / 12.0f);
            add({{lag_of(hz), 0.05f}}, hz, 0.95f, 1.0f);
        }
        for (int i = 0; i < 10; ++i) add({}, 150.0f, 0.1f, 1e-3f);
        const std::size_t from = k.frames == 20 ? 0 : 10;
        for (std::size_t i = 0; i < 20; ++i)
            add(i >= from && i < from + k.frames ? k.yin : std::vector<Candidate>{}, fry, 0.45f, 0.1f);
        for (int i = 0; i < 10; ++i) add({}, fry, 0.1f, 1e-3f);
        RawFrames f = frames_of(lists);
        f.rms = level;
        const auto t = za::track::track_with_prior(f, rate, plain(), &prior);
        EXPECT_NEAR(t.f0_hz[60], 200.0f * std::exp2(-2.5f / 12.0f), 0.1f);
        for (std::size_t i = 120 + from; i < 120 + from + k.frames; ++i) {
            EXPECT_EQ(!std::isnan(t.f0_hz[i]), k.voiced) << i;
            if (k.voiced) {
                EXPECT_NEAR(t.f0_hz[i], fry, 0.01f) << i;
            }
        }
    }
}

TEST(FusedTracker, ALongRunGivesTheTracksOfItsPiecesOnAnyNumberOfThreads) {
    // Each piece ends in a frame without candidates, which the path passes unvoiced at no
    // cost difference: the whole run's track is the pieces' tracks one after the other. The
    // pieces are longer than one block of frames worked out together, and the whole is cut
    // into stretches searched side by side.
    std::mt19937 rng(5);
    std::vector<std::vector<std::vector<Candidate>>> pieces;
    std::vector<std::vector<Candidate>> whole;
    for (std::size_t count : {2500u, 3100u, 700u, 2049u}) {
        pieces.push_back(wandering(count, rng));
        whole.insert(whole.end(), pieces.back().begin(), pieces.back().end());
    }
    ThreadCounts restore;
    std::vector<float> f0, confidence, contour;
    for (const auto& piece : pieces) {
        const auto t = za::track::track(frames_of(piece), rate, plain());
        f0.insert(f0.end(), t.f0_hz.begin(), t.f0_hz.end());
        confidence.insert(confidence.end(), t.confidence.begin(), t.confidence.end());
        contour.insert(contour.end(), t.contour_hz.begin(), t.contour_hz.end());
    }
    for (std::size_t threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
        const auto t = za::track::track(frames_of(whole), rate, plain());
        EXPECT_EQ(bits(t.f0_hz), bits(f0));
        EXPECT_EQ(bits(t.confidence), bits(confidence));
        EXPECT_EQ(bits(t.contour_hz), bits(contour));
    }
}

TEST(BestPath, StretchesGiveThePathOfOneSearchAlsoWhenCostsAreNotFinite) {
    // Random rows with a frame of the unvoiced state alone now and then; a NaN or infinite
    // cost in such a frame carries on into the frames after it, which a stretch starting
    // there must not miss.
    std::mt19937 rng(9);
    const std::size_t n = 3000;
    std::uniform_int_distribution<int> voiced_states(0, 5);
    std::uniform_real_distribution<float> cost(0.0f, 1.0f), log_lag(5.5f, 9.5f);
    std::vector<std::uint32_t> offset{0};
    std::vector<float> local, lags;
    std::vector<std::size_t> lone;   // frames with the unvoiced state alone
    for (std::size_t i = 0; i < n; ++i) {
        const int states = 1 + (i % 37 == 36 ? 0 : voiced_states(rng));
        if (states == 1) lone.push_back(i);
        for (int s = 0; s < states; ++s) {
            local.push_back(cost(rng));
            lags.push_back(s == 0 ? 0.0f : log_lag(rng));
        }
        offset.push_back(static_cast<std::uint32_t>(local.size()));
    }
    ASSERT_GT(lone.size(), 20u);
    struct Case {
        const char* name;
        float poison;
        std::size_t at;   // index into `lone`
    };
    const float inf = std::numeric_limits<float>::infinity();
    ThreadCounts restore;
    for (const auto& c : {Case{"finite", 0.0f, 0}, Case{"NaN", nan_f, 3}, Case{"infinite", inf, 10},
                          Case{"minus infinite", -inf, lone.size() - 2}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> costs = local;
        if (c.poison != 0.0f) costs[offset[lone[c.at]]] = c.poison;
        const za::track::detail::PathRows rows{offset, costs, lags, 0.4f, 0.1f, 0.5f};
        ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(1));
        const auto one_search = za::track::detail::best_path(rows, n + 1);
        ASSERT_EQ(one_search.size(), n);
        for (std::size_t threads : {1u, 2u, 8u}) {
            ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
            for (std::size_t stretch : {1u, 40u, 1000u})
                EXPECT_EQ(za::track::detail::best_path(rows, stretch), one_search)
                    << threads << " threads, stretches of " << stretch;
        }
    }
}

TEST(FusedTracker, SungBendsFlattenedByTheWindowAreRestored) {
    // Each frame's period is the mean over its window (W samples, and the lag within each
    // comparison): the measured curve of a 6 Hz vibrato of 80 cents falls 2 cents short at
    // each crest. Around a step between notes no frame is moved further from the notes.
    constexpr std::size_t hop = 120, window = 1022, n = 600;
    const auto sung = [](double t) { return std::log2(220.0) + 80.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * 6.0 * t); };
    const auto stepped = [](double t) { return std::log2(t < 0.75 ? 220.0 : 330.0); };
    TrackConfig c = plain();
    c.speech_max_sustained_share = 0.0f;  // not speech
    for (const bool step : {false, true}) {
        const auto truth = [&](double t) { return step ? stepped(t) : sung(t); };
        std::vector<std::vector<Candidate>> lists;
        za::PriorTrack prior;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i * hop) / rate, lag = rate / std::exp2(truth(t));
            double sum = 0.0;   // the curve averaged over the window and, within it, over the lag
            for (int u = 0; u < 64; ++u)
                for (int v = 0; v < 16; ++v)
                    sum += truth(t + ((u + 0.5) / 64.0 - 0.5) * window / rate + ((v + 0.5) / 16.0 - 0.5) * lag / rate);
            lists.push_back({{static_cast<float>(rate / std::exp2(sum / 1024.0)), 0.05f}});
            prior.pitch.push_back(static_cast<float>(std::exp2(truth(t))));
            prior.confidence.push_back(0.9f);
        }
        RawFrames frames = frames_of(lists, hop);
        frames.yin_window = window;
        const auto t = za::track::track_with_prior(frames, rate, c, &prior);
        double worst = 0.0, worst_measured = 0.0;
        for (std::size_t i = 40; i + 40 < n; ++i) {
            ASSERT_TRUE(std::isfinite(t.f0_hz[i])) << i;
            const double error = std::fabs(1200.0 * std::log2(t.f0_hz[i] / prior.pitch[i]));
            const double measured = std::fabs(1200.0 * std::log2(rate / lists[i][0].lag / prior.pitch[i]));
            if (step) EXPECT_LE(error, measured + 0.01) << i;
            worst = std::max(worst, error);
            worst_measured = std::max(worst_measured, measured);
        }
        if (!step) {
            EXPECT_GT(worst_measured, 1.8);
            EXPECT_LT(worst, 0.4);
        }
    }
}

TEST(FusedTracker, APriorLostOnAGlideDoesNotUnvoiceAClearPeriod) {
    // On a fast legato step the network reads a pitch octaves off the voice at middling
    // confidence; its doubt counts only where it names the frame's clear period (or its
    // octave), or where the frame has no clear period.
    TrackConfig c = plain();
    c.speech_max_sustained_share = 0.0f;  // not speech
    const auto voiced = [](const za::track::Track& t) {
        return std::count_if(t.f0_hz.begin(), t.f0_hz.end(), [](float v) { return std::isfinite(v); });
    };
    const std::vector<Candidate> clear{{lag_of(450.0f), 0.08f}, {lag_of(225.0f), 0.25f}};
    const auto lost = steady_track(clear, 103.0f, 0.3f, c);
    EXPECT_EQ(voiced(lost), 30);
    for (float v : lost.f0_hz) EXPECT_NEAR(v, 450.0f, 0.5f);
    EXPECT_EQ(voiced(steady_track(clear, 450.0f, 0.3f, c)), 0);   // names the period and doubts it
    EXPECT_EQ(voiced(steady_track(clear, 226.0f, 0.3f, c)), 0);   // names its octave
    EXPECT_EQ(voiced(steady_track({{lag_of(450.0f), 0.35f}}, 103.0f, 0.3f, c)), 0);   // no clear period
    // Nor does it pull: a stray dip near its pitch leaves the clear period no dearer.
    const auto stray = steady_track({{lag_of(381.7f), 0.17f}, {lag_of(96.1f), 0.58f}}, 101.9f, 0.43f, c);
    EXPECT_EQ(voiced(stray), 30);
    for (float v : stray.f0_hz) EXPECT_NEAR(v, 381.7f, 0.5f);
}

TEST(FusedTracker, SungPeriodsFollowTheDipsThatExplainThem) {
    // Outside speech: a period read off the dip at twice its lag counts as measured, as clear as
    // that dip (a hall's tail holds the dip near the new note at the old pitch); the clearest
    // shortest period keeps the frame under a doubting prior an octave low when it is as clear
    // as the dip at twice its lag; and that relief passes to no other dip. A measured period
    // within 0.3 semitone of the prior is the period it names and keeps the frame, even where
    // the period read off a doubled dip lies closer to the prior.
    TrackConfig c = plain();
    c.speech_max_sustained_share = 0.0f;  // not speech
    struct Case {
        const char* what;
        std::vector<Candidate> yin;
        float prior_hz, confidence, expected_hz;
    };
    const Case cases[] = {
        {"reverberant tail beside the new note's doubled period",
         {{lag_of(244.0f), 0.27f}, {lag_of(117.9f), 0.06f}}, 236.0f, 0.9f, 235.8f},
        {"measured period within 0.3 semitone of the prior beside a doubled dip on it",
         {{lag_of(237.5f), 0.27f}, {lag_of(118.0f), 0.06f}}, 236.0f, 0.9f, 237.5f},
        {"flute under a prior an octave low", {{lag_of(641.0f), 0.01f}, {lag_of(320.5f), 0.01f}}, 322.0f, 0.45f, 641.0f},
        {"voice under a doubting prior an octave low", {{lag_of(408.0f), 0.01f}, {lag_of(204.0f), 0.03f}}, 199.0f,
         0.6f, 408.0f},
        {"sub-octave clearer than the period", {{lag_of(408.0f), 0.08f}, {lag_of(204.0f), 0.01f}}, 204.0f, 0.6f, 204.0f},
        {"lost prior at a sub-multiple of a lesser dip",
         {{lag_of(638.0f), 0.0f}, {lag_of(319.0f), 0.0f}, {lag_of(212.9f), 0.01f}, {lag_of(106.46f), 0.04f}}, 100.6f,
         0.7f, 638.0f},
    };
    for (const auto& k : cases) {
        const auto t = steady_track(k.yin, k.prior_hz, k.confidence, c);
        for (float v : t.f0_hz) EXPECT_NEAR(v, k.expected_hz, 0.5f) << k.what;
    }
}
