// The note measures and the shared helpers: Hz to cents, means and floors, the drift filters,
// the anatomy and the pitch centre statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "zandrel_vocrest_analysis/anatomy.h"
#include "zandrel_vocrest_analysis/centre.h"
#include "zandrel_vocrest_analysis/drift.h"
#include "zandrel_vocrest_analysis/segment.h"

namespace za = zandrel_vocrest_analysis;
namespace seg = za::segment;
using zandrel_vocrest_model::Anatomy;
using zandrel_vocrest_model::FrameSpan;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// Matches the hop of 0.0025 s that the anatomy and centre tests pass, so one cent per frame is 400
// cents per second.
constexpr double rate = 400.0;   // frames per second at the default 2.5 ms hop

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

}  // namespace

// Pins the conventions the other measures rest on: the reference pitch sits at 6900 cents, so 880
// Hz against 440 Hz is 6900 + 1200 = 8100, and NaN stands for a frame without pitch.
TEST(SegmentHelpersTest, ConversionsMeansAndFloors) {
    EXPECT_TRUE(std::isnan(seg::hz_to_cents(0.0f, 440.0)));
    EXPECT_TRUE(std::isnan(seg::hz_to_cents(-1.0f, 440.0)));
    EXPECT_TRUE(std::isnan(seg::hz_to_cents(nan_f, 440.0)));
    EXPECT_FLOAT_EQ(seg::hz_to_cents(880.0f, 440.0), 8100.0f);
    EXPECT_FLOAT_EQ(seg::hz_to_cents(220.0f, 440.0), 5700.0f);
    const std::vector<float> cents{nan_f, nan_f, 100.0f, 200.0f};
    // A range holding only NaN has no mean. In the next check the end of 99 is cut to the four
    // frames present and the NaN at index 1 is left out, giving (100 + 200) / 2 = 150.
    EXPECT_TRUE(std::isnan(seg::mean_cents(cents, 0, 2)));
    EXPECT_DOUBLE_EQ(seg::mean_cents(cents, 1, 99), 150.0);
    // The second argument is a radius, and the window shrinks at the ends instead of padding: the
    // first value is (1 + 2) / 2 = 1.5 and the last (3 + 4) / 2 = 3.5. A radius of 0 returns the
    // input.
    EXPECT_EQ(seg::moving_average(std::vector<double>{1, 2, 3, 4}, 1), (std::vector<double>{1.5, 2, 3, 3.5}));
    EXPECT_EQ(seg::moving_average(std::vector<double>{1, 5}, 0), (std::vector<double>{1, 5}));
    EXPECT_FLOAT_EQ(seg::silence_floor({}, 50.0f), 1e-6f);
    // NaN levels are passed over when finding the loudest, so the floor lies 20 dB under 1.0,
    // which is 0.1.
    EXPECT_NEAR(seg::silence_floor(std::vector<float>{1.0f, nan_f}, 20.0f), 0.1f, 1e-7);
}

// Covers how each filter treats a constant curve with a gap at frame 50. The gap must come back as
// NaN, yet must not spread into the frames around it.
TEST(DriftTest, FiltersKeepConstantsAndGaps) {
    za::drift::DriftConfig config;
    EXPECT_EQ(za::drift::drift(std::vector<float>{7.0f}, rate, config), std::vector<float>{7.0f});
    auto curve = constant(200, 30.0f);
    curve[50] = nan_f;
    for (auto kind : {za::drift::DriftKind::butterworth, za::drift::DriftKind::stable_butterworth}) {
        config.kind = kind;
        // The whole curve is given as one stable run, so that the kind that depends on stable runs
        // has something to follow.
        const auto out = za::drift::drift_of_kind(curve, rate, config, std::vector<FrameSpan>{{0, 200}});
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_TRUE(std::isnan(out[50]));
        EXPECT_NEAR(out[100], 30.0f, 1e-3f);
    }
    config.kind = za::drift::DriftKind::laplace;
    const auto flat = za::drift::drift_of_kind(curve, rate, config, {});
    // Unlike the Butterworth kinds, which return the constant 30, this kind gives 0 for a flat
    // offset.
    EXPECT_NEAR(flat[100], 0.0f, 1e-6f);
    config.kind = za::drift::DriftKind::stable_only;
    const auto no_runs = za::drift::drift_of_kind(curve, rate, config, {});
    // With no stable run there is no drift to follow: pitched frames get 0, while the gap still
    // gets NaN.
    EXPECT_EQ(no_runs[10], 0.0f);
    EXPECT_TRUE(std::isnan(no_runs[50]));
    EXPECT_EQ(za::drift::fill_gaps(constant(3, nan_f)), std::nullopt);
    // Gaps inside are interpolated, (1 + 3) / 2 = 2, and those at either end repeat the nearest
    // measured value. With nothing measured there is nothing to extend, hence the nullopt above.
    EXPECT_EQ(*za::drift::fill_gaps(std::vector<float>{nan_f, 1.0f, nan_f, 3.0f, nan_f}),
              (std::vector<double>{1, 1, 2, 3, 3}));
}

TEST(DriftTest, TaperAndSlopeGate) {
    // Three frames and a long taper: only the end frames fade, to one half.
    EXPECT_EQ(za::drift::tapered(constant(3, 2.0f), rate, 10.0), (std::vector<float>{1.0f, 2.0f, 1.0f}));
    std::vector<float> curve(300);
    // The steepest slope is about 40 * 0.05 + 0.1 = 2.1 cents per frame, or 840 cents per second.
    // That is far under the default slope limit of 1e9, so the gate stays open and the result must
    // equal the plain laplace drift exactly.
    for (std::size_t i = 0; i < curve.size(); ++i) curve[i] = 40.0f * std::sin(0.05f * i) + 0.1f * i;
    za::drift::DriftConfig config;
    config.kind = za::drift::DriftKind::laplace;
    const auto laplace = za::drift::drift_of_kind(curve, rate, config, {});
    config.kind = za::drift::DriftKind::slope_gate;
    EXPECT_EQ(za::drift::drift_of_kind(curve, rate, config, {}), laplace);
    // Ten frames, a stable run over frames 2 to 7 and a ramp of two frames. Outside the run the
    // gate is 0, at frame 4 the ramp is complete, and frame 2 lies a quarter of the way up the
    // raised cosine, at about 0.146.
    const auto gate = za::drift::stable_gate(10, std::vector<FrameSpan>{{2, 8}}, 2);
    EXPECT_EQ(gate[0], 0.0f);
    EXPECT_EQ(gate[4], 1.0f);
    EXPECT_NEAR(gate[2], 0.5 - 0.5 * std::cos(std::numbers::pi * 0.25), 1e-6);
}

TEST(DriftTest, UntrustedFramesCarryTheBridgedDrift) {
    std::vector<float> curve = constant(200, 0.0f);
    for (std::size_t i = 90; i < 110; ++i) curve[i] = 1200.0f;   // an octave jump of the tracker
    za::drift::DriftConfig config;
    config.trust_cents = 400.0;
    const auto out = za::drift::note_drift(curve, rate, config, Anatomy{});
    for (std::size_t i = 90; i < 110; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-3f) << i;
    // The counter-check: with a trust limit of 0 the same jump does leak into the drift, which
    // shows that the limit above is what held it at 0.
    config.trust_cents = 0.0;
    EXPECT_GT(za::drift::note_drift(curve, rate, config, Anatomy{})[100], 100.0f);
}

TEST(AnatomyTest, StableRunsWayInAndWayOut) {
    const za::anatomy::AnatomyConfig config;
    // A steady glide faster than the flat limit has no stable run: the loudest third stands in.
    std::vector<float> glide(100), levels(100, 0.1f);
    for (std::size_t i = 0; i < glide.size(); ++i) glide[i] = 6000.0f + 2.0f * i;   // 800 cents per second
    for (std::size_t i = 60; i < 100; ++i) levels[i] = 1.0f;
    const auto fallback = za::anatomy::note_anatomy(glide, levels, 0.0025, config);
    ASSERT_EQ(fallback.stable.size(), 1u);
    EXPECT_EQ(fallback.stable[0].end - fallback.stable[0].start, 33u);
    EXPECT_GE(fallback.stable[0].start, 60u);

    // Rising, held, rising, held: two stable runs; the way in ends at the first.
    std::vector<float> steps(800);
    // The rises climb 8 cents per frame, or 3200 cents per second, and 50 frames of that reach
    // exactly the next held level, so the curve has no jumps.
    for (std::size_t i = 0; i < steps.size(); ++i)
        steps[i] = i < 50 ? 6000.0f + 8.0f * i : i < 350 ? 6400.0f : i < 400 ? 6400.0f + 8.0f * (i - 350) : 6800.0f;
    const auto two = za::anatomy::note_anatomy(steps, constant(800, 1.0f), 0.0025, config);
    ASSERT_GE(two.stable.size(), 2u);
    EXPECT_EQ(two.way_in.start, 0u);
    EXPECT_EQ(two.way_in.end, two.stable.front().start);
    EXPECT_EQ(two.way_out.start, two.stable.back().end);
    EXPECT_EQ(two.way_out.end, 800u);

    const auto single = za::anatomy::note_anatomy(std::vector<float>{nan_f, 6000.0f, nan_f}, constant(3, 1.0f), 0.0025, config);
    // One pitched frame is enough for a stable run. Both ways are then empty spans touching that
    // run, and do not reach out over the NaN frames on either side.
    EXPECT_EQ(single.stable, (std::vector<FrameSpan>{{1, 2}}));
    EXPECT_EQ(single.way_in, (FrameSpan{1, 1}));
    EXPECT_EQ(single.way_out, (FrameSpan{2, 2}));
    EXPECT_EQ(za::anatomy::note_anatomy(constant(5, nan_f), constant(5, 1.0f), 0.0025, config), Anatomy{});
}

TEST(CentreTest, Statistics) {
    seg::CentreConfig config;
    // All levels 0: the plain mean; fewer than 8 frames: a flat window.
    EXPECT_FLOAT_EQ(seg::weighted_centre(std::vector<float>{100, 200, 600}, constant(3, 0.0f), config), 300.0f);
    // Weighted by level: (100 + 200 + 2 * 600) / 4 = 375.
    EXPECT_FLOAT_EQ(seg::weighted_centre(std::vector<float>{100, 200, 600}, std::vector<float>{1, 1, 2}, config), 375.0f);
    const auto silent = constant(20, nan_f);
    // Whichever statistic is chosen, a note without a pitched frame must give NaN rather than a
    // number, since callers test the centre with isfinite.
    for (auto statistic : {seg::CentreStatistic::raised_cosine_mean, seg::CentreStatistic::tail_hann_median,
                           seg::CentreStatistic::slide_aware, seg::CentreStatistic::histogram_peak}) {
        config.statistic = statistic;
        EXPECT_TRUE(std::isnan(za::centre::centre_of_note({silent, constant(20, 1.0f), {}, 0.0025}, Anatomy{}, config)));
    }
    // A quiet tail at another pitch does not pull the tail-trimmed median.
    std::vector<float> cents = constant(100, 6000.0f), levels = constant(100, 1.0f);
    // The last 40 of 100 frames sit 200 cents lower at a hundredth of the level, which is 40 dB
    // down.
    for (std::size_t i = 60; i < 100; ++i) {
        cents[i] = 5800.0f;
        levels[i] = 0.01f;
    }
    config.statistic = seg::CentreStatistic::tail_hann_median;
    EXPECT_FLOAT_EQ(seg::weighted_centre(cents, levels, config), 6000.0f);
    // A steady note: the histogram peak lies within half a cent.
    const auto peak = za::centre::histogram_peak({constant(200, 6123.4f), constant(200, 0.5f), {}, 0.0025}, {});
    ASSERT_TRUE(peak);
    EXPECT_NEAR(*peak, 6123.4f, 0.5f);
    // A slide: the louder (on a tie the later) stable run gives the centre.
    std::vector<float> slide(40);
    // Both runs are equally long and equally loud, so the tie rule decides. A plain mean would
    // give 6200, a pitch the note never holds.
    for (std::size_t i = 0; i < 40; ++i) slide[i] = i < 20 ? 6000.0f : 6400.0f;
    Anatomy anatomy;
    anatomy.stable = {{0, 20}, {20, 40}};
    config.statistic = seg::CentreStatistic::slide_aware;
    EXPECT_FLOAT_EQ(za::centre::centre_of_note({slide, constant(40, 1.0f), {}, 0.0025}, anatomy, config), 6400.0f);
}
