/*
 * Renders a synthetic 200 Hz tone with pitch edits and measures the result by autocorrelation, so
 * the engines are judged by the sound they give. One test also checks which engine is chosen for a
 * region, the other that a shift reaches frames without a detected period.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render_fixture.h"
#include "zandrel_vocrest_render/regions.h"
#include "zandrel_vocrest_render/render.h"

namespace {

using namespace zandrel_vocrest_render;

// The pitch of 100 ms of a signal from the best autocorrelation lag (whole samples: about 8
// cents of resolution near 220 Hz).
double pitch_hz(std::span<const float> x, std::size_t from) {
    // Starts below the lowest possible correlation, -1, so the first valid lag is taken. Silence
    // gives NaN, which never wins, and leaves lag 1. Lags 100 to 399 cover about 120 to 480 Hz,
    // and x must hold at least from + 5199 samples.
    double best = -2.0;
    int best_lag = 1;
    for (int lag = 100; lag < 400; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = from; i < from + 4800; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        // Dividing by both energies makes the peak independent of level, so a gain change does not
        // move the measured pitch.
        const double c = xy / std::sqrt(xx * yy);
        if (c > best) {
            best = c;
            best_lag = lag;
        }
    }
    return 48000.0 / best_lag;
}

TEST(ResynthesisEnginesTest, EveryEngineRendersTheEditedPitch) {
    struct Case { RenderEngine engine; float cents; RenderEngine chosen; };
    const Case cases[] = {
        {RenderEngine::automatic, 40.0f, RenderEngine::resample},
        {RenderEngine::automatic, 200.0f, RenderEngine::harmonic},
        {RenderEngine::psola, -300.0f, RenderEngine::psola},
        {RenderEngine::harmonic, -300.0f, RenderEngine::harmonic},
        {RenderEngine::resample, 200.0f, RenderEngine::resample},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.engine) << " " << c.cents);
        auto s = render_fixture::make_source(1.0, {{0.1, 0.8}});
        s.notes[0].edits.pitch_offset_cents = c.cents;
        s.params.engine = c.engine;
        const RenderConfig config = RenderConfig::defaults();
        const auto chosen = region_engines(s.input(), config);
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0].engine, c.chosen);
        const auto out = render_source(s.input(), config);
        // An edit of 200 cents gives 224.5 Hz, whose nearest whole lag is 214, read as 198.5
        // cents; the tolerance of 12 covers this rounding.
        const double cents = 1200.0 * std::log2(pitch_hz(out.channels[0], 20000) / 200.0);
        EXPECT_NEAR(cents, c.cents, 12.0);
    }
}

TEST(ResynthesisEnginesTest, AShiftedNoteMovesTheFramesTheTrackerCallsUnvoiced) {
    // The tone sounds on through 0.35-0.5 s, where the track has no period: the harmonic
    // engine has no frames there, and the note's shift must still reach those frames.
    for (const RenderEngine engine : {RenderEngine::automatic, RenderEngine::harmonic}) {
        SCOPED_TRACE(static_cast<int>(engine));
        auto s = render_fixture::make_source(1.0, {{0.1, 0.8}});
        for (std::size_t f = 0; f < s.frames.f0_hz.size(); ++f) {
            const double t = static_cast<double>(f * render_fixture::hop) / render_fixture::rate;
            if (t >= 0.35 && t < 0.5) s.frames.f0_hz[f] = std::nanf("");
        }
        s.notes[0].edits.pitch_offset_cents = 200.0f;
        s.params.engine = engine;
        const auto out = render_source(s.input(), RenderConfig::defaults());
        // The correlated blocks, 17280 to 22079 and 19200 to 23999, lie inside the unvoiced
        // stretch of samples 16800 to 24000. The check at 10000 below covers the voiced part
        // before it.
        for (const std::size_t from : {std::size_t{17280}, std::size_t{19200}}) {
            const double cents = 1200.0 * std::log2(pitch_hz(out.channels[0], from) / 200.0);
            EXPECT_NEAR(cents, 200.0, 12.0) << from;
        }
        EXPECT_NEAR(1200.0 * std::log2(pitch_hz(out.channels[0], 10000) / 200.0), 200.0, 12.0);
    }
}

}  // namespace
