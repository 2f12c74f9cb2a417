// Pitch marks: the three placements on steady tones and unvoiced stretches, the epoch search,
// the matched lag search's fallbacks, similarity scores, and walks that always move on.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "zandrel_vocrest_math/resample.h"

#include "zandrel_vocrest_render/pitch_marks.h"

namespace zp = zandrel_vocrest_render::psola;
using zandrel_vocrest_model::Frames;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The same f0 in every frame; passing NaN gives a track that is unvoiced throughout. With a hop of
// 256, 200 frames span 51200 samples, enough to cover the 48000-sample tones used below.
Frames steady(float f0, std::size_t frames) {
    Frames f;
    f.hop = 256;
    f.sample_rate = 48000;
    f.f0_hz.assign(frames, f0);
    return f;
}

// A fundamental with a weaker, phase-shifted second harmonic. The rate 48000 is written out here
// and has to agree with the sample_rate that steady() sets, or the periods expected below no
// longer fit the tone.
std::vector<float> tone(double f0, std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        s[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f0 * t) +
                                  0.25 * std::sin(4 * std::numbers::pi * f0 * t + 0.3));
    }
    return s;
}

}  // namespace

TEST(PitchMarksTest, SteppedMarksFollowThePeriodAndTheUnvoicedStep) {
    const Frames voiced = steady(100.0f, 100);
    const zp::SourceView voiced_view(voiced, {});
    const auto marks = zp::analysis_marks(voiced_view, zp::PsolaConfig{}, 1000.0, 5000.0);
    // The period is 48000 / 100 = 480 samples, so the ninth mark stands at 1000 + 8 × 480 = 4840
    // and a tenth at 5320 would pass the end.
    ASSERT_EQ(marks.size(), 9u);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].position, 1000.0 + 480.0 * static_cast<double>(i));
        EXPECT_TRUE(marks[i].voiced);
    }
    const Frames silent = steady(nan_f, 100);
    const zp::SourceView silent_view(silent, {});
    const auto grid = zp::analysis_marks(silent_view, zp::PsolaConfig{}, 0.0, 1000.0);
    // Without a period the step is the default unvoiced hop, 240 samples or 5 ms: marks at 0, 240,
    // 480, 720 and 960. The hop also stands in as the period of each unvoiced mark.
    ASSERT_EQ(grid.size(), 5u);
    EXPECT_EQ(grid[1].position, 240.0);
    EXPECT_EQ(grid[1].period, 240.0);
    EXPECT_FALSE(grid[1].voiced);
    EXPECT_TRUE(zp::analysis_marks(voiced_view, zp::PsolaConfig{}, 10.0, 10.0).empty());
}

TEST(PitchMarksTest, SettingsThatWouldStallTheWalkStillMoveOn) {
    const Frames silent = steady(nan_f, 100);
    const zp::SourceView silent_view(silent, {});
    zp::PsolaConfig zero_hop;
    zero_hop.unvoiced_hop_seconds = 0.0;
    const auto grid = zp::analysis_marks(silent_view, zero_hop, 0.0, 100.0);
    // A hop of zero is raised to one sample, which gives 100 marks over 100 samples.
    EXPECT_EQ(grid.size(), 100u);
    const auto s = tone(200.0, 48000);
    const Frames voiced = steady(200.0f, 200);
    const zp::SourceView view(voiced, {});
    // A share of 1 or more makes the search as wide as the step itself, so it could settle on the
    // mark it came from or an earlier one.
    for (double share : {1.0, 1.5, 3.0}) {
        SCOPED_TRACE(share);
        zp::PsolaConfig wide = zp::PsolaConfig::render_defaults();
        wide.match_search_share = share;
        wide.epoch_search_share = share;
        for (auto placement : {zp::MarkPlacement::matched, zp::MarkPlacement::epoch}) {
            wide.marks = placement;
            const auto marks = zp::place_marks(view, s, wide, 1000.0, 20000.0);
            ASSERT_FALSE(marks.empty());
            // Strictly greater, because a walk that repeats a position would never reach its end.
            for (std::size_t i = 1; i < marks.size(); ++i) ASSERT_GT(marks[i].position, marks[i - 1].position);
        }
    }
}

TEST(PitchMarksTest, MatchedMarksStepByTheBestLag) {
    // The tracker says 200 Hz while the tone is at 196 Hz: matching finds the true period.
    const auto s = tone(196.0, 48000);
    const Frames frames = steady(200.0f, 200);
    const zp::SourceView view(frames, {});
    zp::PsolaConfig config = zp::PsolaConfig::render_defaults();
    const auto marks = zp::matched_marks(view, s, config, 2000.0, 20000.0);
    ASSERT_GT(marks.size(), 10u);
    // The true period is 48000 / 196, about 244.9 samples, against the tracker's 240, so the
    // tolerance of 0.2 cannot be met by following the tracker.
    for (std::size_t i = 1; i < marks.size(); ++i)
        EXPECT_NEAR(marks[i].position - marks[i - 1].position, 48000.0 / 196.0, 0.2);
    // No interior in the lag range, or no accepted peak: one period.
    config.match_search_share = 0.001;
    // A share of 0.001 of 240 samples leaves about a quarter of a sample on each side, too little
    // for a peak with neighbours.
    const auto narrow = zp::matched_marks(view, s, config, 2000.0, 3000.0);
    ASSERT_GE(narrow.size(), 2u);
    EXPECT_EQ(narrow[1].position - narrow[0].position, 240.0);
    config.match_search_share = 0.2;
    // A normalised correlation cannot exceed 1, so a threshold of 1.5 turns every peak down and
    // the step falls back to the tracker's 240 samples.
    config.match_min_correlation = 1.5;
    const auto rejected = zp::matched_marks(view, s, config, 2000.0, 3000.0);
    EXPECT_EQ(rejected[1].position - rejected[0].position, 240.0);
}

TEST(PitchMarksTest, EpochSearchRejectsEdgesAndShortWindows) {
    zp::EpochSignal signal;
    signal.offset = 100;
    signal.samples = {5, 4, 3, 2, 1, 0, 1, 2, 3, 4};
    // Positions are absolute: the lowest value has index 5, and adding the offset 100 gives 105.
    EXPECT_EQ(zp::epoch_in(signal, 101.0, 109.0), 105.0);
    EXPECT_EQ(zp::epoch_in(signal, 100.0, 104.0), std::nullopt);  // the minimum lies on the edge
    EXPECT_EQ(zp::epoch_in(signal, 103.0, 104.0), std::nullopt);  // two samples or less
    // With the minimum gone, the value 1 stands at both 104 and 106, and the earlier one is taken.
    signal.samples[5] = nan_f;
    EXPECT_EQ(zp::epoch_in(signal, 101.0, 109.0), 104.0);         // NaN never wins
    // The window from 20 to 30 lies wholly past the ten samples, so there is nothing to filter or
    // search.
    const auto empty = zp::epoch_signal(std::vector<float>(10, 1.0f), 20.0, 30.0, 48000.0, 1000.0);
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(zp::epoch_in(empty, 20.0, 30.0), std::nullopt);
}

TEST(PitchMarksTest, EpochMarksSitOnTheMinimaOnePeriodApart) {
    const auto s = tone(200.0, 48000);
    const Frames frames = steady(200.0f, 200);
    const zp::SourceView view(frames, {});
    zp::PsolaConfig config;
    config.marks = zp::MarkPlacement::epoch;
    const auto marks = zp::epoch_marks(view, s, config, 2000.0, 10000.0);
    ASSERT_GT(marks.size(), 5u);
    // The first step is left out, since it leads from wherever the walk began and need not be a
    // whole period.
    for (std::size_t i = 2; i < marks.size(); ++i)
        EXPECT_NEAR(marks[i].position - marks[i - 1].position, 240.0, 1.0);
}

TEST(PitchMarksTest, SimilarityOfCandidateMarks) {
    const auto s = tone(200.0, 4800);
    // Each mark is position, period and voiced flag. Seen from the first, the others lie one
    // period on, two periods on but unvoiced, and one and a half periods on.
    const std::vector<zp::PitchMark> marks{{240, 240, true}, {480, 240, true}, {720, 240, false}, {600, 240, true}};
    EXPECT_NEAR(zp::similar_mark(marks, s, 0, 0), 1.0, 1e-6);  // scores the next mark instead
    EXPECT_EQ(zp::similar_mark(marks, s, 0, 2), -std::numeric_limits<double>::infinity());
    EXPECT_LT(zp::similar_mark(marks, s, 0, 3), 0.0);          // half a period off
    // The last mark has no next one to score in its place, so the result is minus infinity, which
    // no real score can lose to.
    EXPECT_EQ(zp::similar_mark(marks, s, 3, 3), -std::numeric_limits<double>::infinity());
    // A segment that starts before the first sample scores 0 and is not read.
    EXPECT_EQ(zp::segment_correlation(s, -1, 10, 100), 0.0);
}

TEST(PitchMarksTest, SumsOfSeveralLagsHaveEachLagsBitsAtEveryVectorWidth) {
    namespace zm = zandrel_vocrest_math::resample;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> x(1100), y(1100);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = unit(random);
        // The rare values a million times larger make the rounding depend on the order of
        // additions, so a loop that groups its terms differently shows up in the last bits.
        y[i] = unit(random) * (i % 97 == 0 ? 1e6f : 1.0f);
    }
    // The portable loops run first and the widest limit comes last, so the tests that follow are
    // not held to the portable width.
    for (const zm::VectorWidth width : {zm::VectorWidth::portable, zm::VectorWidth::avx512}) {
        zm::limit_vector_width(width);
        // The lengths include zero, values just below, at and above four, and long runs with a
        // remainder. The longest read ends at 2 + 8 + 1001 = 1011, inside the 1100 values.
        for (const std::int64_t n : {0, 1, 3, 4, 5, 17, 64, 1001}) {
            for (std::size_t lags = 1; lags <= 9; ++lags) {
                SCOPED_TRACE(testing::Message() << "n " << n << ", lags " << lags);
                std::vector<double> sums(lags);
                zp::dot_sums(x.data(), y.data() + 2, n, sums);
                // LagDots takes the greatest lag and not the number of lags, hence the minus one.
                zp::LagDots dots(x.data(), y.data() + 2, n, static_cast<std::int64_t>(lags) - 1);
                for (std::size_t l = 0; l < lags; ++l) {
                    const double one = zp::dot_sum(x.data(), y.data() + 2 + l, n);
                    // Comparing bits is stricter than comparing doubles, which would let 0.0 pass
                    // for -0.0.
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(sums[l]), std::bit_cast<std::uint64_t>(one)) << l;
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(dots.at(static_cast<std::int64_t>(l))), std::bit_cast<std::uint64_t>(one)) << l;
                }
            }
        }
    }
}
