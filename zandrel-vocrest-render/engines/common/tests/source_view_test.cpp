// The source view: periods with the look-ahead to the centred frame, and what counts as
// unvoiced (excluded spans, outside the track, NaN, below the lowest f0).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "zandrel_vocrest_render/source_view.h"

namespace zp = zandrel_vocrest_render::psola;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::SampleSpan;

namespace {
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

Frames frames_with(std::vector<float> f0) {
    Frames f;
    f.hop = 100;
    f.sample_rate = 48000;
    f.f0_hz = std::move(f0);
    return f;
}
}  // namespace

TEST(SourceViewTest, PeriodAtReadsTheFrameCentredOnThePeriod) {
    // Frames are centred on i x hop; P0 = 240 at 200 Hz: the period starting at `pos` is
    // centred 120 samples later, 1.2 frames.
    std::vector<float> f0(20, 200.0f);
    f0[1] = 240.0f;        // the look-ahead frame of position 0
    f0[8] = 240.0f;        // position 800's own frame
    f0[9] = nan_f;         // the look-ahead frame of position 800 is unvoiced
    f0[13] = 45.0f;        // the look-ahead frame of position 1200 lies below min_f0
    const Frames frames = frames_with(f0);
    const std::vector<SampleSpan> excluded{{500, 600}};
    const zp::SourceView view(frames, excluded);
    struct Case {
        const char* name;
        double pos;
        std::optional<double> period;
    };
    const Case cases[] = {
        {"look-ahead frame used", 0.0, 200.0},
        {"inside an excluded span", 550.0, std::nullopt},
        {"at a span's end", 600.0, 240.0},
        {"look-ahead unvoiced keeps own f0", 800.0, 200.0},
        {"look-ahead below min_f0", 1200.0, std::nullopt},
        {"before the first frame", -60.0, std::nullopt},
        {"beyond the last frame", 1960.0, std::nullopt},
        {"look-ahead beyond the track", 1849.0, 240.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.period_at(c.pos, 50.0f), c.period);
    }
}

TEST(SourceViewTest, LongPeriodsLookHalfAPeriodAheadAndZeroF0IsUnvoiced) {
    // 40 Hz: P0 = 1200, so position 0 reads frame 6, not frame 3.
    std::vector<float> f0(12, 40.0f);
    f0[3] = 100.0f;
    f0[6] = 50.0f;
    f0[5] = 0.0f;
    const Frames frames = frames_with(f0);
    const zp::SourceView view(frames, {});
    EXPECT_EQ(view.period_at(0.0, 30.0f), 960.0);
    EXPECT_EQ(view.period_at(500.0, 0.0f), std::nullopt);
    EXPECT_EQ(view.period_at(0.0, nan_f), 960.0);
}

TEST(SourceViewTest, DistanceToExcludedSpans) {
    const Frames frames = frames_with({200.0f});
    const std::vector<SampleSpan> excluded{{900, 1000}, {100, 200}, {150, 400}};
    const zp::SourceView view(frames, excluded);
    EXPECT_EQ(view.distance_to_excluded(50.0), 50.0);
    EXPECT_EQ(view.distance_to_excluded(300.0), 0.0);
    EXPECT_EQ(view.distance_to_excluded(400.0), 0.0);   // at an end
    EXPECT_EQ(view.distance_to_excluded(450.0), 50.0);
    EXPECT_EQ(view.distance_to_excluded(800.0), 100.0);
    EXPECT_EQ(view.distance_to_excluded(1500.0), 500.0);
    EXPECT_TRUE(std::isinf(zp::SourceView(frames, {}).distance_to_excluded(5.0)));
    EXPECT_EQ(view.excluded().size(), 3u);
    EXPECT_EQ(view.excluded()[0].start, 900);
}
