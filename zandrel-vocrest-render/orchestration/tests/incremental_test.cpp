/*
 * Checks that a render which reuses an earlier cache gives exactly the samples of a full render,
 * and that its stats tell how much work was done. Each test renders once without a cache, or
 * starts a chain that way, then changes notes or config and passes the cache on. MarkEngines
 * stands in for the real engines on both sides of a comparison, so any difference comes from the
 * caching path. The last test covers the note helpers and the channel copy.
 */
#include "zandrel_vocrest_render/incremental.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "render_fixture.h"
#include "zandrel_vocrest_render/regions.h"

namespace {

using namespace zandrel_vocrest_render;
using namespace zandrel_vocrest_render::incremental;
using render_fixture::make_source;
using render_fixture::MarkEngines;
using zandrel_vocrest_model::SampleSpan;

// A source with six notes whose audio and frames are shared, as the ARA document state holds them.
struct Cached {
    // The gaps matter to the tests: 30 ms after note 0 and 20 ms after note 2 are narrow enough
    // for extended regions to overlap, while the wider ones keep notes 0 and 5 in units of their
    // own.
    render_fixture::Source source = make_source(4.0, {{0.10, 0.50}, {0.53, 0.90}, {1.30, 1.70}, {1.72, 2.10},
                                                      {2.60, 3.00}, {3.20, 3.80}});
    // Initialised from a copy of source.audio, so source must be declared first. A later change to
    // source.audio does not reach this buffer until a new one is made.
    zandrel_vocrest_model::SharedAudioBuffer audio = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(source.audio);
    std::shared_ptr<const zandrel_vocrest_model::Frames> frames =
        std::make_shared<const zandrel_vocrest_model::Frames>(source.frames);

    // Built from the current notes at each call, so a test can edit source.notes and call again
    // while the audio and frames stay the same shared objects.
    CachedInput input() const {
        return {SourceInput{source.notes, nullptr, *audio, *frames, source.params, source.sound,
                            source.formant_cents, false, false},
                audio, frames};
    }
    // The reference for the comparisons: the same input rendered whole, with no cache involved.
    Channels full(const RenderConfig& config, const Engines& engines) const {
        return render_source(input().source, config, engines).channels;
    }
    // A 50 Hz mains hum under the whole source, which the engines hear the source without.
    void add_hum() {
        for (auto& channel : source.audio.channels)
            for (std::size_t i = 0; i < channel.size(); ++i)
                channel[i] += 0.02f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 50.0 * static_cast<double>(i) /
                                                                  render_fixture::rate));
        // The shared buffer is const, so the hum goes into source.audio and a new buffer replaces
        // the old one. Inputs made before this still refer to the recording without hum.
        audio = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(source.audio);
    }
};

TEST(IncrementalTest, NothingChangedReturnsTheSameOutputWithEmptyStats) {
    Cached c;
    c.source.notes[1].edits.pitch_offset_cents = 200.0f;
    const RenderConfig config = RenderConfig::defaults();
    MarkEngines engines;
    const CachedRender first = render_source_cached(c.input(), config, 2.0, nullptr, engines);
    EXPECT_TRUE(first.stats.from_scratch);
    EXPECT_EQ(first.stats.rendered, 1u);
    EXPECT_EQ(*first.cache.processed, c.full(config, engines));
    const CachedRender again = render_source_cached(c.input(), config, 2.0, &first.cache, engines);
    EXPECT_EQ(again.stats, RenderStats{});
    // Compares the pointers, not the samples: an unchanged input must hand back the very same
    // buffer.
    EXPECT_EQ(again.cache.processed, first.cache.processed);
}

TEST(IncrementalTest, OneNoteEditRendersOnlyItsUnit) {
    Cached c;
    c.source.notes[0].edits.pitch_offset_cents = 200.0f;
    c.source.notes[5].edits.pitch_offset_cents = 200.0f;
    const RenderConfig config = RenderConfig::defaults();
    MarkEngines engines;
    const CachedRender first = render_source_cached(c.input(), config, 0.5, nullptr, engines);
    c.source.notes[5].edits.pitch_offset_cents = 300.0f;
    const CachedRender second = render_source_cached(c.input(), config, 0.5, &first.cache, engines);
    EXPECT_FALSE(second.stats.from_scratch);
    // Notes 0 and 5 form two units. Changing note 5 renders its unit again and takes that of note
    // 0 from the cache.
    EXPECT_EQ(second.stats.rendered, 1u);
    EXPECT_EQ(second.stats.reused, 1u);
    ASSERT_EQ(second.stats.changed.size(), 1u);
    // Note 5 starts at 3.2 s, but its region may begin earlier; 3.0 s, sample 144000, is where
    // note 4 ends, and the change must not reach back before it.
    EXPECT_GE(second.stats.changed[0].start, static_cast<std::int64_t>(3.0 * 48000));
    EXPECT_EQ(*second.cache.processed, c.full(config, engines));
    // Turning the edit back restores the region from the recording.
    c.source.notes[5].edits.pitch_offset_cents = 0.0f;
    // Starts from the second cache, in which note 5 is still shifted, so the old result has to be
    // removed without any engine running.
    const CachedRender third = render_source_cached(c.input(), config, 0.5, &second.cache, engines);
    EXPECT_EQ(third.stats.rendered, 0u);
    EXPECT_EQ(*third.cache.processed, c.full(config, engines));
}

TEST(IncrementalTest, ConfigTimingAndTracedChangesRenderFromScratch) {
    Cached c;
    c.source.notes[0].edits.pitch_offset_cents = 200.0f;
    RenderConfig config = RenderConfig::defaults();
    MarkEngines engines;
    const CachedRender first = render_source_cached(c.input(), config, 2.0, nullptr, engines);
    // No note has a level edit, yet a changed gain setting is enough to make the cache unusable.
    config.gain.edge_seconds = 0.003;
    EXPECT_TRUE(render_source_cached(c.input(), config, 2.0, &first.cache, engines).stats.from_scratch);
    // Back to the config of the first cache, so that the timing edit is the one difference left.
    config = RenderConfig::defaults();
    c.source.notes[5].edits.time.end_delta = 4800;  // the output grows: full path
    const CachedRender timed = render_source_cached(c.input(), config, 2.0, &first.cache, engines);
    EXPECT_TRUE(timed.stats.from_scratch);
    ASSERT_EQ(timed.stats.changed.size(), 1u);
    // The whole output counts as changed, including the added tail: 192000 + 4800 = 196800
    // samples.
    EXPECT_EQ(timed.stats.changed[0], (SampleSpan{0, 4 * 48000 + 4800}));
    EXPECT_EQ(*timed.cache.processed, c.full(config, engines));
}

// The property: after any sequence of edits, the incremental output equals a full render.
// The harmonic engine's edge extension makes neighbouring regions overlap (glides are off so
// that nearby edited notes keep regions of their own), and level matching is on.
TEST(IncrementalTest, IncrementalOutputEqualsFullOutputOverRandomEdits) {
    RenderConfig config = RenderConfig::defaults();
    config.pitch.start_glide_max_gap_seconds = 0.0;
    config.pitch.transition_all_separations = false;
    config.regions.join_extend_seconds = 0.05;
    config.repair.level_match = true;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Cached c;
        // Seeds 3 and 4 add hum, and odd seeds move the cache while even ones lend it, so the four
        // seeds cover all four combinations.
        if (seed > 2) c.add_hum();
        // Tight gaps between notes 0-1 and 2-3 (30 and 20 ms): extended edges overlap there.
        MarkEngines engines;
        std::optional<RenderCache> cache;
        // Guards the setup: without overlapping regions the equality below would hold without
        // testing the hard case.
        bool saw_overlap = false;
        for (int step = 0; step < 25; ++step) {
            auto& note = c.source.notes[rng() % c.source.notes.size()];
            switch (rng() % 5) {
                // Draws -300 to 300 cents in steps of 100, where 0 undoes the edit. The cast to
                // int comes before the subtraction because the generator's values are unsigned and
                // would wrap below zero.
                case 0: note.edits.pitch_offset_cents = static_cast<float>(static_cast<int>(rng() % 7) - 3) * 100.0f; break;
                case 1: note.edits.pitch_offset_cents = static_cast<float>(rng() % 60); break;
                case 2: note.edits.formant_cents = static_cast<float>(rng() % 3) * 20.0f; break;
                case 3: note.edits.gain_db = static_cast<float>(rng() % 3) - 1.0f; break;
                default: note.edits = {}; break;
            }
            // Rises even when the draw leaves the edits as they were, so some steps change nothing
            // but the revision.
            ++note.revision;
            const auto regions = region_engines(c.input().source, config);
            for (std::size_t i = 1; i < regions.size(); ++i)
                if (regions[i].region.start < regions[i - 1].region.end) saw_overlap = true;
            // Odd seeds hand the previous cache over, so that its buffers are taken.
            CachedRender next = cache && seed % 2 == 1
                                    ? render_source_cached(c.input(), config, 0.05, std::move(*cache), engines)
                                    : render_source_cached(c.input(), config, 0.05, cache ? &*cache : nullptr, engines);
            // Stops at the first step that differs, since later steps build on its cache.
            ASSERT_EQ(*next.cache.processed, c.full(config, engines)) << "step " << step;
            // Needed before the next step: with odd seeds the old cache has been moved from.
            cache = std::move(next.cache);
        }
        EXPECT_TRUE(saw_overlap);
    }
}

TEST(IncrementalTest, ContextNotesAndSameNotes) {
    Cached c;
    const auto notes = context_notes(c.source.notes, {static_cast<std::int64_t>(1.3 * 48000), static_cast<std::int64_t>(1.7 * 48000)},
                                     {static_cast<std::int64_t>(1.25 * 48000), static_cast<std::int64_t>(1.75 * 48000)});
    // Note 2 fills the first span, and the wider second span, up to 1.75 s, also reaches note 3 at
    // 1.72 s. The note before them comes last, so the list is not in time order. The pointers
    // refer into the caller's vector, which must not reallocate while they are in use.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], &c.source.notes[2]);
    EXPECT_EQ(notes[1], &c.source.notes[3]);
    EXPECT_EQ(notes[2], &c.source.notes[1]);  // the note before the region
    auto other = c.source.notes;
    EXPECT_TRUE(same_notes(c.source.notes, other));
    other[3].analysed.energy = 9.0f;  // analysis is not compared
    EXPECT_TRUE(same_notes(c.source.notes, other));
    other[3].revision = 4;
    EXPECT_FALSE(same_notes(c.source.notes, other));
    const Channels channels{{1.0f, 2.0f}, {3.0f}};
    // The channels differ in length, 2 and 1, so the copy has to size each one by itself.
    EXPECT_EQ(copy_channels(channels), channels);
}

}  // namespace
