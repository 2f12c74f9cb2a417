#include <gtest/gtest.h>

#include "render_fixture.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_render/render.h"

namespace {

using namespace zandrel_vocrest_render;
using render_fixture::make_source;
using zandrel_vocrest_model::AudioBuffer;

// A stereo source whose notes render with each of the three engines and PSOLA correction.
AudioBuffer render_with_threads(std::size_t threads) {
    EXPECT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
    auto s = make_source(1.5, {{0.05, 0.40}, {0.45, 0.80}, {0.90, 1.40}}, 2);
    s.notes[0].edits.pitch_offset_cents = 250.0f;   // harmonic
    s.notes[1].edits.pitch_offset_cents = 40.0f;    // resample
    s.notes[2].edits.pitch_offset_cents = -300.0f;  // PSOLA, with the large-shift rule
    s.notes[2].edits.time.end_delta = 2400;
    RenderConfig config = RenderConfig::defaults();
    config.regions.psola_from_cents = 280.0;
    config.psola_correction = true;
    config.repair.f0_repair = true;
    config.repair.level_match = true;
    return render_source(s.input(), config);
}

TEST(RenderDeterminismTest, OutputDoesNotDependOnThePoolThreadCount) {
    const AudioBuffer one = render_with_threads(1);
    ASSERT_EQ(one.channels.size(), 2u);
    EXPECT_NE(one.channels[0], make_source(1.5, {{0.05, 0.40}}, 2).audio.channels[0]);
    for (std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(render_with_threads(threads), one);  // bit for bit
    }
    zandrel_vocrest_math::pool::use_threads(0);
}

// Every note of a long take edited: the regions merge into one unit of one region, so all the
// parallel work is inside the engine (blocks of the synthesis, pieces of the residual; with
// small shifts only, the resample engine's streamed blocks and read-out).
AudioBuffer render_every_note_edited(std::size_t threads, float even_cents, float odd_cents) {
    EXPECT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
    std::vector<std::pair<double, double>> spans;
    for (double t = 0.1; t + 0.45 < 3.0; t += 0.6) spans.emplace_back(t, t + 0.45);
    auto s = make_source(3.0, spans, 2);
    for (std::size_t i = 0; i < s.notes.size(); ++i)
        s.notes[i].edits.pitch_offset_cents = i % 2 == 0 ? even_cents : odd_cents;
    return render_source(s.input(), RenderConfig::defaults());
}

TEST(RenderDeterminismTest, EveryNoteEditedRendersTheSameOnAnyThreadCount) {
    for (const auto [even, odd] : {std::pair{200.0f, 40.0f}, std::pair{40.0f, -30.0f}}) {
        SCOPED_TRACE(testing::Message() << even << " and " << odd << " cents");
        const AudioBuffer one = render_every_note_edited(1, even, odd);
        ASSERT_EQ(one.channels.size(), 2u);
        for (std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(render_every_note_edited(threads, even, odd), one);  // bit for bit
        }
    }
    zandrel_vocrest_math::pool::use_threads(0);
}

}  // namespace
