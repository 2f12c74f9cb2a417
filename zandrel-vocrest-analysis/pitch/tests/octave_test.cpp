// Octave checks: the dip repair on finished curves and the pitch network's second-pass check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zandrel_vocrest_analysis/octave_context.h"
#include "zandrel_vocrest_analysis/octave_regions.h"
#include "zandrel_vocrest_math/numeric.h"

namespace za = zandrel_vocrest_analysis;
using za::frames::Candidate;
using za::frames::CandidateLists;
using za::octave_context::OctaveContextConfig;

namespace {

using zandrel_vocrest_math::numeric::nan_f;
constexpr double rate = 48000.0;

// A curve of runs (hz, frames) separated by one unvoiced frame, and per-frame candidate
// lists that hold an up candidate at `up_hz` in the frames of run `dip`.
struct Fixture {
    std::vector<float> f0;
    std::vector<std::vector<Candidate>> lists;
};

Fixture runs(const std::vector<std::pair<float, int>>& layout, std::size_t dip, float up_score,
             int up_frames = -1) {
    Fixture f;
    for (std::size_t r = 0; r < layout.size(); ++r) {
        if (r > 0) {
            f.f0.push_back(nan_f);
            f.lists.push_back({});
        }
        for (int k = 0; k < layout[r].second; ++k) {
            f.f0.push_back(layout[r].first);
            std::vector<Candidate> list{{static_cast<float>(rate / layout[r].first), 0.05f}};
            if (r == dip && (up_frames < 0 || k < up_frames))
                list.push_back({static_cast<float>(rate / (2.0 * layout[r].first * 1.002)), up_score});
            f.lists.push_back(list);
        }
    }
    return f;
}

}  // namespace

TEST(OctaveDips, LiftsAShortRunToItsUpCandidates) {
    auto f = runs({{220.0f, 40}, {110.0f, 10}, {220.0f, 40}}, 1, 0.2f);
    OctaveContextConfig c;
    const std::size_t lifted =
        za::octave_context::fix_octave_dips(f.f0, CandidateLists::from(f.lists), c, 0.0025, rate);
    EXPECT_EQ(lifted, 1u);
    EXPECT_NEAR(f.f0[45], 220.0f * 1.002f, 0.01f);
    EXPECT_NEAR(f.f0[10], 220.0f, 1e-4f);
}

TEST(OctaveDips, RulesThatKeepARun) {
    struct Case {
        const char* what;
        std::vector<std::pair<float, int>> spec;
        float up_score;
        int up_frames;
        double frame_seconds;
        bool enabled;
        std::size_t lifted;
    };
    // With frame_seconds 0.125 a run of 1 frame is 0.125 s; max_run_seconds is set to 0.125
    // in the "exact length" case below through frame_seconds = max_run_seconds.
    const std::vector<Case> cases = {
        {"lifted as a reference", {{220.0f, 40}, {110.0f, 10}, {220.0f, 40}}, 0.2f, -1, 0.0025, true, 1},
        {"repair disabled", {{220.0f, 40}, {110.0f, 10}, {220.0f, 40}}, 0.2f, -1, 0.0025, false, 0},
        {"run too long", {{220.0f, 40}, {110.0f, 60}, {220.0f, 40}}, 0.2f, -1, 0.0025, true, 0},
        {"run exactly max_run_seconds", {{220.0f, 40}, {110.0f, 1}, {220.0f, 40}}, 0.2f, -1, 0.15, true, 0},
        {"no neighbour within reach", {{110.0f, 10}}, 0.2f, -1, 0.0025, true, 0},
        {"not an octave below", {{220.0f, 40}, {150.0f, 10}, {220.0f, 40}}, 0.2f, -1, 0.0025, true, 0},
        {"up candidates too weak", {{220.0f, 40}, {110.0f, 10}, {220.0f, 40}}, 0.6f, -1, 0.0025, true, 0},
        {"up candidates in exactly half the frames", {{220.0f, 40}, {110.0f, 10}, {220.0f, 40}}, 0.2f, 5, 0.0025, true, 1},
        {"up candidates in fewer than half", {{220.0f, 40}, {110.0f, 10}, {220.0f, 40}}, 0.2f, 4, 0.0025, true, 0},
    };
    for (const auto& k : cases) {
        auto f = runs(k.spec, k.spec.size() == 3 ? 1 : 0, k.up_score, k.up_frames);
        OctaveContextConfig c;
        c.enabled = k.enabled;
        c.neighbor_gap_seconds = 1e9;
        EXPECT_EQ(za::octave_context::fix_octave_dips(f.f0, CandidateLists::from(f.lists), c,
                                                      k.frame_seconds, rate),
                  k.lifted)
            << k.what;
    }
}

TEST(OctaveDips, MedianOfAnEvenRunIsTheUpperMiddleValue) {
    // Four frames, two at 110 Hz (exactly an octave below the 220 Hz neighbours) and two 80
    // cents off, beyond the 50-cent tolerance. Only the upper middle of the sorted run decides;
    // the lower middle or the mean would decide the other way in one of the two rows.
    struct Case { const char* what; float off_hz; std::size_t lifted; };
    const Case cases[] = {
        {"upper middle 80 cents high: kept", 110.0f * std::exp2(80.0f / 1200.0f), 0},
        {"upper middle on the octave: lifted", 110.0f * std::exp2(-80.0f / 1200.0f), 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        auto f = runs({{220.0f, 40}, {110.0f, 4}, {220.0f, 40}}, 1, 0.2f);
        for (std::size_t i : {41u, 43u}) f.f0[i] = row.off_hz;
        for (std::size_t i = 41; i < 45; ++i)
            f.lists[i] = {{static_cast<float>(rate / f.f0[i]), 0.05f},
                          {static_cast<float>(rate / (2.0 * f.f0[i] * 1.002)), 0.2f}};
        OctaveContextConfig c;
        EXPECT_EQ(za::octave_context::fix_octave_dips(f.f0, CandidateLists::from(f.lists), c, 0.0025, rate), row.lifted);
    }
}

TEST(OctaveDips, JudgesAgainstTheLowerNeighbourAndDoublesFramesWithoutCandidate) {
    // Neighbours 1150 and 1260 cents above: the lower (1150) is within 50 cents of 1200.
    const float base = 110.0f;
    const float below = base * std::exp2(1150.0f / 1200.0f);
    const float above = base * std::exp2(1260.0f / 1200.0f);
    auto f = runs({{below, 40}, {base, 6}, {above, 40}}, 1, 0.2f, 3);
    OctaveContextConfig c;
    c.min_up_share = 0.5;
    EXPECT_EQ(za::octave_context::fix_octave_dips(f.f0, CandidateLists::from(f.lists), c, 0.0025, rate), 1u);
    // Frames 3 to 5 of the run had no up candidate: exactly twice their f0.
    EXPECT_EQ(f.f0[41 + 4], 2.0f * base);
    // The first-on-ties rule picks the nearest to 2 * f0.
    const std::vector<Candidate> list{{static_cast<float>(rate / 230.0), 0.1f},
                                      {static_cast<float>(rate / 221.0), 0.4f}};
    const auto up = za::octave_context::up_candidate(list, c, rate, 110.0);
    ASSERT_TRUE(up);
    EXPECT_NEAR(up->first, 221.0, 1e-3);
    EXPECT_NEAR(up->second, 0.4, 1e-6);
}

TEST(OctaveCheck, ShiftedRateAndRatio) {
    const auto s = za::octave_regions::shift_for(48000, 4.0);
    EXPECT_EQ(s.rate, 60476u);
    EXPECT_DOUBLE_EQ(s.ratio, 60476.0 / 48000.0);
}

TEST(OctaveCheck, SecondPassWinsOnlyWhenItDisagreesAndIsMoreConfident) {
    const double ratio = 1.25;
    za::PriorTrack first{{100.0f, 100.0f, 100.0f, 100.0f}, {0.4f, 0.4f, 0.4f, 0.4f}};
    std::vector<za::octave_regions::Upshifted> up{
        std::pair{250.0f, 0.9f},   // 200 Hz, an octave away, more confident: taken
        std::pair{130.0f, 0.9f},   // 104 Hz, within 600 cents: kept
        std::pair{250.0f, 0.3f},   // less confident: kept
        std::pair{0.0f, 0.9f},     // no pitch: kept
    };
    const auto out = za::octave_regions::apply_octave_check(first, up, ratio, 600.0f);
    EXPECT_FLOAT_EQ(out.pitch[0], 200.0f);
    EXPECT_FLOAT_EQ(out.confidence[0], 0.9f);
    for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(out.pitch[i], 100.0f) << i;
    // Without any upshifted frames the first pass comes back unchanged.
    EXPECT_EQ(za::octave_regions::apply_octave_check(first, {}, ratio, 600.0f), first);
}

TEST(OctaveCheck, UpshiftedFramesPickTheSecondPassFrameAtTheSameTime) {
    za::PriorTrack second{{1.0f, 2.0f, 3.0f}, {0.1f, 0.2f, 0.3f}};
    const auto up = za::octave_regions::upshifted_frames(second, 5, 1.25);
    // i / 1.25 rounded: 0, 1 (0.8), 2 (1.6), 2 (2.4), 3 (3.2: beyond the pass).
    ASSERT_EQ(up.size(), 5u);
    EXPECT_EQ(up[1]->first, 2.0f);
    EXPECT_EQ(up[3]->first, 3.0f);
    EXPECT_FALSE(up[4].has_value());
}

TEST(OctaveCheck, DoubtfulFramesCloseTogetherFormOneRegion) {
    za::PriorTrack pass;
    for (int i = 0; i < 200; ++i) {
        pass.pitch.push_back(200.0f);
        pass.confidence.push_back(i == 50 || i == 51 || i == 95 ? 0.3f : 0.9f);
    }
    za::NeuralConfig neural;
    CandidateLists none = CandidateLists::from({});
    const za::YinInput yin{none, 120};
    const auto regions = za::octave_regions::octave_regions(pass, yin, 48000, neural);
    ASSERT_EQ(regions.size(), 1u);  // 60 + 40 >= 87: merged
    EXPECT_EQ(regions[0], (za::octave_regions::OctaveRegion{42, 104}));
    neural.octave_region_merge_frames = 10;
    EXPECT_EQ(za::octave_regions::octave_regions(pass, yin, 48000, neural).size(), 2u);
    EXPECT_DOUBLE_EQ(za::octave_regions::covered_share(regions, 200), 62.0 / 200.0);
}
