/*
 * Checks how a traced pitch shift enters the render: its time spans become sample regions, its
 * points become per-frame pitch and formant curves, and a source that carries one goes through
 * both the plain and the cached render. The last test ties these together by requiring equal
 * output from the two routes, with the cached one starting over even when it is handed a cache.
 */
#include "zandrel_vocrest_render/traced.h"

#include <gtest/gtest.h>

#include <memory>

#include "render_fixture.h"
#include "zandrel_vocrest_render/incremental.h"
#include "zandrel_vocrest_render/regions.h"

namespace {

using namespace zandrel_vocrest_render;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_model::TracedShift;

// At 48 kHz the touching spans 0.5–0.6 s and 0.6–0.7 s join into 24000–33600, and the span at 5 s
// drops out because it lies beyond the 48000 samples. Without a trace the regions come back
// untouched, negative start and overlap included.
TEST(TracedTest, RegionsGainTheTracedSpansClampedAndMerged) {
    TracedShift traced;
    traced.spans = {{0.5, 0.6}, {0.6, 0.7}, {5.0, 6.0}};
    const std::vector<SampleSpan> regions{{-100, 1000}, {900, 2000}};
    EXPECT_EQ(traced::with_traced_regions(regions, &traced, 48000, 48000),
              (std::vector<SampleSpan>{{0, 2000}, {24000, 33600}}));
    EXPECT_EQ(traced::with_traced_regions(regions, nullptr, 48000, 48000), regions);
}

TEST(TracedTest, CurvesFollowTheTracedShift) {
    TracedShift traced;
    traced.points = {{0.0, 100.0}, {1.0, 300.0}};
    zandrel_vocrest_model::Frames frames;
    frames.hop = 480;
    zandrel_vocrest_model::AlgorithmParams params;
    // One frame long: two values, for that frame and the next.
    const ShiftCurves one = traced::traced_curves(traced, 4800, 4800, frames, params, 25.0f, 48000);
    EXPECT_EQ(one.start_frame, 10u);
    ASSERT_EQ(one.pitch.size(), 2u);
    // Frame 10 lies at 10 × 480 / 48000 = 0.1 s, where the line from 100 to 300 cents gives 120.
    // The next frame, at 0.11 s, gives 122.
    EXPECT_FLOAT_EQ(one.pitch[0], 120.0f);
    EXPECT_FLOAT_EQ(one.pitch[1], 122.0f);
    EXPECT_EQ(one.formant[0], 25.0f);  // full correction: only the offset
    params.formant_correction_up_pct = 0.0f;
    // With no correction the formant follows the pitch: 120 cents of shift plus the offset of 25.
    EXPECT_FLOAT_EQ(traced::traced_curves(traced, 4800, 4800, frames, params, 25.0f, 48000).formant[0], 145.0f);
}

TEST(TracedTest, ASourceWithATracedShiftRendersItsSpansOnTheFullPath) {
    auto s = render_fixture::make_source(1.0, {{0.1, 0.5}});
    TracedShift traced;
    traced.points = {{0.0, 200.0}};
    traced.spans = {{0.2, 0.3}};
    render_fixture::MarkEngines engines;
    auto input = s.input();
    // The input holds a plain pointer, so `traced` has to stay alive through every render below.
    input.traced_shift = &traced;
    // No note is edited, so the one region comes from the trace: 0.2 s to 0.3 s at 48 kHz.
    EXPECT_EQ(render_regions(input, RenderConfig::defaults()), (std::vector<SampleSpan>{{9600, 14400}}));
    const auto audio = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(s.audio);
    const auto frames = std::make_shared<const zandrel_vocrest_model::Frames>(s.frames);
    const incremental::CachedInput cached{input, audio, frames};
    const auto first = incremental::render_source_cached(cached, RenderConfig::defaults(), 2.0, nullptr, engines);
    const auto again = incremental::render_source_cached(cached, RenderConfig::defaults(), 2.0, &first.cache, engines);
    EXPECT_TRUE(again.stats.from_scratch);
    EXPECT_EQ(*again.cache.processed, render_source(input, RenderConfig::defaults(), engines).channels);
}

}  // namespace
