/*
 * Checks how a rendered region is joined to the audio around it: the fade at each edge, the
 * samples written into the output, the threads used for its channels and the two-band path for
 * complex material. MarkEngines stands in for the real engines and leaves a computable mark, so
 * expected samples can be worked out from the source and the chosen curves. Each rendering test
 * shifts the note's pitch first, since the size of the shift also steers which engine is called.
 * Outputs prefilled with 9.0 show which samples were left untouched.
 */
#include "zandrel_vocrest_render/region_render.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "render_fixture.h"
#include "zandrel_vocrest_render/regions.h"

namespace {

using namespace zandrel_vocrest_render;
using render_fixture::make_source;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::PlaybackType;

// The note covers samples 4800 to 24000 at 48 kHz, so position 2000 is an edge outside it and
// 12000 one inside. The base length is 0.003 * 48000 = 144 samples; a region of 4 samples cuts
// that to 2.
TEST(JoinFadeTest, LengthsAndEdges) {
    const auto s = make_source(1.0, {{0.1, 0.5}});
    const psola::SourceView view(s.frames, {});
    RenderConfig config = RenderConfig::defaults();
    // Base: 3 ms, never more than half the region.
    EXPECT_EQ(join_fade(2000.0, s.audio, view, true, 48000, config, false), (EdgeFade{0, 144}));
    EXPECT_EQ(join_fade(2000.0, s.audio, view, true, 4, config, false), (EdgeFade{0, 2}));
    config.regions.crossfade_seconds = 0.0;
    EXPECT_EQ(join_fade(2000.0, s.audio, view, true, 48000, config, false), (EdgeFade{0, 0}));
    config.regions.crossfade_seconds = 0.003;
    config.regions.no_fade_at_file_edges = true;
    // Position 0 loses its fade only with the flag set to true; the same position with false keeps
    // its 144 samples.
    EXPECT_EQ(join_fade(0.0, s.audio, view, true, 48000, config, false), (EdgeFade{0, 0}));
    EXPECT_EQ(join_fade(0.0, s.audio, view, false, 48000, config, false), (EdgeFade{0, 144}));
    // Voiced edges of other engines, in periods (240 samples at 200 Hz).
    config.regions.voiced_crossfade_periods = 2.0;
    // Two periods of 240 samples give 480, well under half of this region. Position 2000 has no
    // voiced period to count in and stays at 144.
    EXPECT_EQ(join_fade(12000.0, s.audio, view, true, 48000, config, false), (EdgeFade{0, 480}));
    EXPECT_EQ(join_fade(2000.0, s.audio, view, true, 48000, config, false), (EdgeFade{0, 144}));
}

TEST(JoinFadeTest, HarmonicVoicedEdgeStartsAtTheEpoch) {
    const auto s = make_source(1.0, {{0.1, 0.5}});
    const psola::SourceView view(s.frames, {});
    const RenderConfig config = RenderConfig::defaults();
    const EdgeFade voiced = join_fade(12000.0, s.audio, view, true, 48000, config, true);
    // The offset stays below one period of 240 samples, while the fade itself lasts at least one
    // period.
    EXPECT_LT(voiced.offset, 240u);
    EXPECT_GE(voiced.length, 240u);
    EXPECT_EQ(join_fade(2000.0, s.audio, view, true, 48000, config, true), (EdgeFade{0, 144}));
    // Never beyond half the region minus the offset.
    const EdgeFade short_region = join_fade(12000.0, s.audio, view, true, 300, config, true);
    // Half of 300 samples is 150, and the offset has to fit into it along with the length.
    EXPECT_LE(short_region.offset + short_region.length, 150u);
}

TEST(RegionRenderTest, WithoutFadesTheRegionReplacesTheOutput) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    RenderConfig config = RenderConfig::defaults();
    // Both crossfade settings must be zero for the exact comparison below, as a fade would alter
    // samples near the edges.
    config.regions.crossfade_seconds = 0.0;
    config.regions.crossfade_periods = 0.0;
    const psola::SourceView view(s.frames, {});
    std::vector<zandrel_vocrest_model::ChannelSamples> output(1, zandrel_vocrest_model::ChannelSamples(48000, 9.0f));
    render_fixture::MarkEngines engines;
    render_region(s.input(), view, view, TimeMap{}, 4800, 24000, output, config, nullptr, engines);
    const auto expected = render_fixture::MarkEngines::marked(
        std::vector<float>(s.audio.channels[0].begin() + 4800, s.audio.channels[0].begin() + 24000), 0.7f,
        choose_region(s.input(), 4800, 24000, config).curves);
    // The region is half-open: 4800 is its first sample and 23999 its last, so both samples
    // checked here must keep the prefill.
    EXPECT_EQ(output[0][4799], 9.0f);
    EXPECT_EQ(output[0][24000], 9.0f);
    for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(output[0][4800 + k], expected[k]) << k;
}

TEST(RegionRenderTest, PlacementIsClippedToTheOutput) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    const RenderConfig config = RenderConfig::defaults();
    const psola::SourceView view(s.frames, {});
    const TimeMap early{{{4800.0, 2000.0}}};  // moves everything 2800 samples earlier
    // The shift puts the region at -2800 to 21200, so it sticks out at both ends of these 3000
    // samples. Output sample 0 comes from source sample 2800, and both the first and the last
    // output sample must be written.
    std::vector<zandrel_vocrest_model::ChannelSamples> output(1, zandrel_vocrest_model::ChannelSamples(3000, 9.0f));
    render_fixture::MarkEngines engines;
    render_region(s.input(), view, view, early, 0, 24000, output, config, nullptr, engines);
    EXPECT_EQ(engines.harmonic_calls, 1);
    EXPECT_NE(output[0][0], 9.0f);
    EXPECT_NE(output[0][2999], 9.0f);
}

TEST(RegionRenderTest, ARegionRenderedIntoTheOutputFadesAsOneCopiedIn) {
    // A harmonic or resample region inside the output is rendered straight into it and faded
    // there; one reaching past the output's end is rendered apart and copied in. Both give the
    // same samples.
    struct Case {
        float cents;
        RenderEngine engine;
        float factor;   // the engine's mark
    };
    for (const Case& c : {Case{300.0f, RenderEngine::harmonic, 0.7f}, Case{40.0f, RenderEngine::resample, 0.9f}}) {
        SCOPED_TRACE(c.cents);
        auto s = make_source(1.0, {{0.1, 0.5}});
        s.notes[0].edits.pitch_offset_cents = c.cents;
        const RenderConfig config = RenderConfig::defaults();
        const RegionChoice choice = choose_region(s.input(), 4800, 24000, config);
        // Stops the case if the shift no longer selects the engine whose mark is expected below.
        ASSERT_EQ(choice.engine, c.engine);
        const psola::SourceView view(s.frames, {});
        render_fixture::MarkEngines engines;
        std::vector<zandrel_vocrest_model::ChannelSamples> inside(1, zandrel_vocrest_model::ChannelSamples(48000, 9.0f));
        // Ten samples short of the region's end at 24000, which forces the path that renders apart
        // and copies in.
        std::vector<zandrel_vocrest_model::ChannelSamples> past(1, zandrel_vocrest_model::ChannelSamples(23990, 9.0f));
        render_region(s.input(), view, view, TimeMap{}, 4800, 24000, inside, config, nullptr, engines);
        render_region(s.input(), view, view, TimeMap{}, 4800, 24000, past, config, nullptr, engines);
        EXPECT_EQ(c.engine == RenderEngine::harmonic ? engines.harmonic_calls : engines.resample_calls, 2);
        EXPECT_EQ(inside[0][4799], 9.0f);
        EXPECT_EQ(inside[0][24000], 9.0f);
        for (std::size_t k = 0; k < past[0].size(); ++k) ASSERT_EQ(inside[0][k], past[0][k]) << k;
        // Some samples lie inside a fade (neither dry nor the render itself): the in-place fade ran.
        const auto rendered = render_fixture::MarkEngines::marked(
            std::vector<float>(s.audio.channels[0].begin() + 4800, s.audio.channels[0].begin() + 24000), c.factor,
            choice.curves);
        // Comparing the two outputs alone would also pass if neither had been faded, so samples
        // that match neither the source nor the plain render are counted.
        std::size_t faded = 0;
        for (std::size_t k = 0; k < rendered.size(); ++k)
            faded += inside[0][4800 + k] != rendered[k] && inside[0][4800 + k] != s.audio.channels[0][4800 + k];
        EXPECT_GT(faded, 10u);
    }
}

// Records on which threads the channels were rendered.
class ThreadEngines : public render_fixture::MarkEngines {
public:
    mutable std::mutex mutex;
    mutable std::set<std::thread::id> threads;
    std::vector<float> harmonic(const HarmonicRequest& r) const override {
        // The lock is held through the base call too, so calls from several channel threads run
        // one at a time and the call counting stays consistent.
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        return MarkEngines::harmonic(r);
    }
};

TEST(RegionRenderTest, ExtraChannelsRenderOnThreadsOfTheirOwn) {
    for (std::size_t channels : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(channels);
        auto s = make_source(1.0, {{0.1, 0.5}}, channels);
        s.notes[0].edits.pitch_offset_cents = 300.0f;
        ThreadEngines engines;
        const AudioBuffer out = render_source(s.input(), RenderConfig::defaults(), engines);
        // A set of thread ids as large as the channel count means no two channels shared a thread.
        // With the caller's id among them, one channel runs on the calling thread and a single
        // channel needs no other.
        EXPECT_EQ(engines.threads.size(), channels);
        EXPECT_TRUE(engines.threads.count(std::this_thread::get_id()));
        EXPECT_EQ(out.channels.size(), channels);
    }
}

// PSOLA requests, with the formant curves each band was given.
class BandEngines : public render_fixture::MarkEngines {
public:
    mutable std::mutex mutex;
    mutable std::vector<float> band_formants;
    std::vector<float> psola(const PsolaRequest& r) const override {
        {
            std::lock_guard lock(mutex);
            // Takes the middle of the curve, away from the region's edges. Values are stored in
            // call order, so the checks on them rely on the low band being requested first.
            band_formants.push_back(r.curves.formant[r.curves.formant.size() / 2]);
        }
        return std::vector<float>(r.length, 0.25f);
    }
};

TEST(RegionRenderTest, ComplexMaterialRendersTwoBandsAndSumsThem) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    s.params.playback_type = PlaybackType::complex;
    // With a 300 cent shift, 50 percent correction leaves 300 * 0.5 = 150 cents of formant shift,
    // the value expected of the high band.
    s.params.formant_correction_up_pct = 50.0f;
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    BandEngines engines;
    RenderConfig config = RenderConfig::defaults();
    config.regions.crossfade_seconds = 0.0;
    const AudioBuffer out = render_source(s.input(), config, engines);
    ASSERT_EQ(engines.band_formants.size(), 2u);
    EXPECT_EQ(engines.band_formants[0], 300.0f);  // low band: no formant correction
    EXPECT_EQ(engines.band_formants[1], 150.0f);  // high band: the full curves
    // Each band returns a constant 0.25, so the sum in the middle of the region is exactly 0.5.
    EXPECT_EQ(out.channels[0][12000], 0.5f);
    // Complex material gets no bands when the last argument is 0, and tonal material gets none
    // even with 3.
    EXPECT_FALSE(formant_bands(s.audio, s.params, 0).has_value());
    s.params.playback_type = PlaybackType::tonal;
    EXPECT_FALSE(formant_bands(s.audio, s.params, 3).has_value());
}

}  // namespace
