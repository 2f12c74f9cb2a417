#include "zandrel_vocrest_render/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>

#include "render_fixture.h"
#include "source_plan.h"

namespace {

using namespace zandrel_vocrest_render;
using render_fixture::make_source;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::PlaybackType;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_model::Separation;

constexpr std::int64_t ms(double milliseconds) { return static_cast<std::int64_t>(milliseconds * 48.0); }

std::vector<SampleSpan> dirty_of(const render_fixture::Source& s, const pitch::PitchConfig& pitch = {}) {
    return dirty_regions(s.notes, TimeMap{}, static_cast<std::int64_t>(s.audio.frames()), 48000, s.formant_cents, pitch);
}

TEST(DirtyRegionsTest, OnlyRenderEditedNotesAreDirty) {
    auto s = make_source(2.0, {{0.1, 0.4}, {0.5, 0.8}, {1.5, 1.8}});
    EXPECT_TRUE(dirty_of(s).empty());
    s.notes[0].edits.gain_db = 6.0f;
    s.notes[0].edits.muted = true;
    EXPECT_TRUE(dirty_of(s).empty());
    s.formant_cents = 50.0f;  // a track formant makes every active note dirty
    s.notes[2].kind = NoteKind::potential;
    pitch::PitchConfig no_glides;
    no_glides.start_glide_max_gap_seconds = 0.0;
    const auto with_track = dirty_of(s, no_glides);
    ASSERT_EQ(with_track.size(), 2u);
    EXPECT_EQ(with_track[0], (SampleSpan{ms(100), ms(400)}));
    EXPECT_EQ(with_track[1], (SampleSpan{ms(500), ms(800)}));
}

TEST(DirtyRegionsTest, FarApartEditsStayApartAndGlidesReachTheNextNote) {
    auto s = make_source(3.0, {{0.1, 0.4}, {0.6, 0.9}, {2.0, 2.5}});
    s.notes[0].edits.pitch_offset_cents = 100.0f;
    s.notes[2].edits.pitch_offset_cents = 100.0f;
    const auto regions = dirty_of(s);
    ASSERT_EQ(regions.size(), 2u);
    // The note 0.2 s after the edited one starts with a glide: the gap and 0.22 s of it are dirty.
    EXPECT_EQ(regions[0], (SampleSpan{ms(100), ms(820)}));
    EXPECT_EQ(regions[1], (SampleSpan{ms(2000), ms(2500)}));
}

TEST(DirtyRegionsTest, TransitionsReachIntoTouchingUneditedNotes) {
    auto s = make_source(2.0, {{0.1, 0.5}, {0.5, 0.9}, {0.9, 1.3}});
    s.notes[1].edits.pitch_offset_cents = 100.0f;
    // Default fixed transition, 0.14 s centred at -0.01 s: 0.08 s before, 0.06 s after.
    auto regions = dirty_of(s);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (SampleSpan{ms(500) - ms(80), ms(900) + ms(60)}));
    pitch::PitchConfig centred;
    centred.transition_seconds = 0.2;
    centred.transition_centre_seconds = 0.0;
    regions = dirty_of(s, centred);
    EXPECT_EQ(regions[0], (SampleSpan{ms(400), ms(1000)}));
}

TEST(DirtyRegionsTest, TouchingEditedNotesBecomeOneRegion) {
    auto s = make_source(2.0, {{0.1, 0.5}, {0.5, 0.9}});
    s.notes[0].edits.formant_cents = 30.0f;
    s.notes[1].edits.time.attack_speed_pct = 20.0f;
    EXPECT_EQ(dirty_of(s), (std::vector<SampleSpan>{{ms(100), ms(900)}}));
}

TEST(DirtyRegionsTest, NeighboursAndWholeNotesInAnyListOrder) {
    // The touching neighbours of an edited note, and the note after a short gap, in any list
    // order; of two notes starting together after the gap, the first listed is the one after.
    // A region takes the notes reaching into it in their order as it grows (without glides):
    // a note listed before the one that grows the region into it is not taken.
    struct Row {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        std::size_t edited;
        SampleSpan expected;
        bool glides = true;
    };
    const std::vector<Row> rows{
        {"touching, in order", {{0.1, 0.5}, {0.5, 0.9}, {0.9, 1.3}}, 1, {ms(500) - ms(80), ms(900) + ms(60)}},
        {"touching, out of order", {{0.9, 1.3}, {0.1, 0.5}, {0.5, 0.9}}, 2, {ms(500) - ms(80), ms(900) + ms(60)}},
        {"after a gap, the short one first", {{0.1, 0.4}, {0.6, 0.65}, {0.6, 1.0}}, 0, {ms(100), ms(650)}},
        {"after a gap, the long one first", {{0.6, 1.0}, {0.1, 0.4}, {0.6, 0.65}}, 1, {ms(100), ms(820)}},
        {"grown into a note listed before", {{0.5, 0.7}, {0.3, 0.55}, {0.1, 0.4}}, 2, {ms(100), ms(550)}, false},
        {"grown into a note listed after", {{0.3, 0.55}, {0.5, 0.7}, {0.1, 0.4}}, 2, {ms(100), ms(700)}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = make_source(2.0, row.spans);
        s.notes[row.edited].edits.pitch_offset_cents = 100.0f;
        pitch::PitchConfig pitch;
        if (!row.glides) pitch.start_glide_max_gap_seconds = 0.0;
        EXPECT_EQ(dirty_of(s, pitch), (std::vector<SampleSpan>{row.expected}));
    }
}

TEST(DirtyRegionsTest, EachNoteIsAskedAboutItsEditsAFewTimesWhateverTheTakesLength) {
    // Every window a player renders plans its regions over the whole take: asking every pair
    // of an edited and another note whether their edits change the sound grows with the square
    // of the take. Notes 0.3 s long with 0.1 s rests, every fourth one shifted.
    for (const std::size_t count : {std::size_t{8}, std::size_t{40}, std::size_t{320}}) {
        std::vector<std::pair<double, double>> spans;
        for (std::size_t i = 0; i < count; ++i) spans.emplace_back(0.1 + 0.4 * static_cast<double>(i), 0.4 + 0.4 * static_cast<double>(i));
        auto s = make_source(0.4 * static_cast<double>(count) + 0.2, spans);
        for (std::size_t i = 0; i < count; i += 4) s.notes[i].edits.pitch_offset_cents = 200.0f;
        const std::uint64_t before = zandrel_vocrest_model::note_edit_checks();
        const auto dirty = dirty_of(s);
        const std::uint64_t dirty_checks = zandrel_vocrest_model::note_edit_checks() - before;
        EXPECT_EQ(dirty.size(), (count + 3) / 4) << count << " notes";
        EXPECT_LE(dirty_checks, 2 * count) << count << " notes";
        const std::uint64_t planned_from = zandrel_vocrest_model::note_edit_checks();
        EXPECT_EQ(render_regions(s.input(), RenderConfig::defaults()).size(), (count + 3) / 4);
        EXPECT_LE(zandrel_vocrest_model::note_edit_checks() - planned_from, 4 * count) << count << " notes";
    }
}

TEST(JoinRegionsTest, HarmonicEdgesMoveOutIntoUnvoicedMaterialOnly) {
    auto s = make_source(2.0, {{0.2, 0.6}, {1.2, 1.5}});
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    RenderConfig config = RenderConfig::defaults();
    config.pitch.start_glide_max_gap_seconds = 0.0;
    const psola::SourceView view(s.frames, {});
    const auto input = s.input();
    const std::int64_t length = static_cast<std::int64_t>(s.audio.frames());
    const auto harmonic = join_regions(input, view, TimeMap{}, length, config, true);
    ASSERT_EQ(harmonic.size(), 1u);
    EXPECT_EQ(harmonic[0], (SampleSpan{ms(200) - ms(20), ms(600) + ms(20)}));
    EXPECT_EQ(join_regions(input, view, TimeMap{}, length, config, false)[0], (SampleSpan{ms(200), ms(600)}));
}

TEST(JoinRegionsTest, SplitsInLongQuietUnvoicedStretches) {
    // Two edited notes joined by the glide reach across a 0.3 s unvoiced gap.
    auto s = make_source(2.0, {{0.1, 0.5}, {0.8, 1.2}});
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    s.notes[1].edits.pitch_offset_cents = 300.0f;
    RenderConfig config = RenderConfig::defaults();
    const psola::SourceView view(s.frames, {});
    const auto input = s.input();
    const std::int64_t length = static_cast<std::int64_t>(s.audio.frames());
    ASSERT_EQ(join_regions(input, view, TimeMap{}, length, config, false).size(), 1u);
    config.regions.split_at_unvoiced_seconds = 0.1;
    auto pieces = join_regions(input, view, TimeMap{}, length, config, false);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_GT(pieces[0].end, ms(500));
    EXPECT_LT(pieces[0].end, ms(800));
    EXPECT_EQ(pieces[0].end, pieces[1].start);
    // The gap is some 48 dB below the tone: a 6 dB drop stands, a 70 dB one does not.
    config.regions.split_min_drop_db = 6.0;
    EXPECT_EQ(join_regions(input, view, TimeMap{}, length, config, false).size(), 2u);
    config.regions.split_min_drop_db = 70.0;
    EXPECT_EQ(join_regions(input, view, TimeMap{}, length, config, false).size(), 1u);
    // Both pieces choose the same engine: with engine changes only, the region stays whole.
    config.regions.split_min_drop_db = 0.0;
    config.regions.split_engine_change_only = true;
    EXPECT_EQ(join_regions(input, view, TimeMap{}, length, config, false).size(), 1u);
    s.notes[0].edits.pitch_offset_cents = 20.0f;  // small shift: resample, then harmonic
    EXPECT_EQ(join_regions(s.input(), view, TimeMap{}, length, config, false).size(), 2u);
    // A source that sets its engine renders every piece with it: the pieces join again, and no
    // choice (whose curves would span each piece) is made to find that out.
    for (const auto engine : {zandrel_vocrest_model::RenderEngine::harmonic, zandrel_vocrest_model::RenderEngine::resample}) {
        s.params.engine = engine;
        const std::uint64_t before = region_choices_made();
        const auto joined = join_regions(s.input(), view, TimeMap{}, length, config, false);
        EXPECT_EQ(region_choices_made() - before, 0u);
        ASSERT_EQ(joined.size(), 1u);
        config.regions.split_engine_change_only = false;
        const auto cut = join_regions(s.input(), view, TimeMap{}, length, config, false);
        config.regions.split_engine_change_only = true;
        ASSERT_EQ(cut.size(), 2u);
        EXPECT_EQ(joined[0], SampleSpan::make(cut[0].start, cut[1].end));
    }
    s.params.engine = zandrel_vocrest_model::RenderEngine::automatic;
    // A stretch shorter than the limit is not cut.
    config.regions.split_at_unvoiced_seconds = 0.5;
    EXPECT_EQ(join_regions(s.input(), view, TimeMap{}, length, config, false).size(), 1u);
}

TEST(JoinRegionsTest, KeptCutsAreReadOnlyWhileWhatTheyWereFoundFromIsTheSame) {
    // A player keeps the cuts each window's plan found. Kept cuts planted where no search would
    // put them show when they are read: with nothing changed, or an edit that leaves the region
    // as it was, they are; after any change a search reads, the region is searched again and
    // cut as a plan without kept cuts cuts it.
    auto s = make_source(2.0, {{0.1, 0.5}, {0.8, 1.2}});
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    s.notes[1].edits.pitch_offset_cents = 300.0f;
    RenderConfig defaults = RenderConfig::defaults();
    defaults.regions.split_at_unvoiced_seconds = 0.1;
    const std::int64_t length = static_cast<std::int64_t>(s.audio.frames());
    struct Case {
        const char* change;
        std::function<void(render_fixture::Source&, RenderConfig&, std::vector<SampleSpan>&)> apply;
        bool kept_read;
    };
    const Case cases[] = {
        {"nothing", [](auto&, auto&, auto&) {}, true},
        {"a pitch edit inside the region", [](auto& x, auto&, auto&) { x.notes[1].edits.pitch_offset_cents = 120.0f; }, true},
        {"the pitch track", [](auto& x, auto&, auto&) { x.frames.f0_hz[ms(650) / 256] = 180.0f; }, false},
        {"a spot left out", [](auto&, auto&, auto& excluded) { excluded.push_back({ms(300), ms(320)}); }, false},
        {"the lowest pitch", [](auto&, auto& c, auto&) { c.psola.min_f0 = 60.0f; }, false},
        {"the shortest stretch cut", [](auto&, auto& c, auto&) { c.regions.split_at_unvoiced_seconds = 0.15; }, false},
        {"the drop a cut needs", [](auto&, auto& c, auto&) { c.regions.split_min_drop_db = 6.0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        auto x = s;
        RenderConfig config = defaults;
        std::vector<SampleSpan> excluded;
        std::shared_ptr<detail::KeptCuts> kept;
        {
            const psola::SourceView view(x.frames, excluded);
            const auto first = join_regions(x.input(), view, TimeMap{}, length, config, false, &kept);
            ASSERT_EQ(first.size(), 2u);
            ASSERT_EQ(kept->found.size(), 1u);
            kept->found.begin()->second = {ms(200)};  // a cut no search makes
        }
        c.apply(x, config, excluded);
        const psola::SourceView view(x.frames, excluded);
        const auto fresh = join_regions(x.input(), view, TimeMap{}, length, config, false);
        const auto got = join_regions(x.input(), view, TimeMap{}, length, config, false, &kept);
        if (c.kept_read) {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].end, ms(200));
        } else {
            EXPECT_EQ(got, fresh);
            // Found again, they are kept in turn.
            EXPECT_EQ(join_regions(x.input(), view, TimeMap{}, length, config, false, &kept), fresh);
        }
    }
}

ShiftCurves flat(float pitch, float formant, std::size_t n = 10) {
    ShiftCurves c;
    c.pitch.assign(n, pitch);
    c.formant.assign(n, formant);
    return c;
}

TEST(RegionEngineTest, Rules) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    struct Case {
        const char* name;
        RenderEngine source_engine;
        PlaybackType playback;
        RenderEngine tonal;
        float pitch;
        float formant;
        RenderEngine expected;
    };
    const RenderEngine a = RenderEngine::automatic, p = RenderEngine::psola, h = RenderEngine::harmonic,
                       r = RenderEngine::resample;
    const PlaybackType tonal = PlaybackType::tonal, complex = PlaybackType::complex;
    const Case cases[] = {
        {"explicit engine wins", h, tonal, h, 1.0f, 0.0f, h},
        {"explicit resample for a large shift", r, tonal, h, 900.0f, 0.0f, r},
        {"tiny shift bypasses to psola", a, tonal, h, 1.0f, 0.0f, p},
        {"small shift resamples", a, tonal, h, 50.0f, 0.0f, r},
        {"large shift harmonic", a, tonal, h, 200.0f, 0.0f, h},
        {"auto tonal engine means psola", a, tonal, a, 200.0f, 0.0f, p},
        {"complex material psola", a, complex, h, 200.0f, 0.0f, p},
        {"small formant edit is not lost to resample", a, tonal, h, 50.0f, 30.0f, h},
        {"formant-only edit under the limit", a, tonal, h, 0.0f, 30.0f, h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.params.engine = c.source_engine;
        s.params.playback_type = c.playback;
        RenderConfig config = RenderConfig::defaults();
        config.tonal_engine = c.tonal;
        EXPECT_EQ(region_engine(s.input(), flat(c.pitch, c.formant), 0, 24000, config), c.expected);
    }
}

TEST(RegionEngineTest, AllNanCurvesAndQuantilesAndLargeShiftRule) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    RenderConfig config = RenderConfig::defaults();
    EXPECT_EQ(region_engine(s.input(), flat(std::nanf(""), std::nanf("")), 0, 24000, config), RenderEngine::psola);
    // pitch_share 0.5 of 10, 20, 30, 40 is 20: under 75 cents.
    ShiftCurves quartet;
    quartet.pitch = {10.0f, 20.0f, 30.0f, 400.0f};
    quartet.formant.assign(4, 0.0f);
    EXPECT_EQ(region_engine(s.input(), quartet, 0, 24000, config), RenderEngine::harmonic);
    config.small_shift.pitch_share = 0.5;
    EXPECT_EQ(region_engine(s.input(), quartet, 0, 24000, config), RenderEngine::resample);
    config.small_shift.engine.reset();
    config.regions.psola_from_cents = 300.0;
    EXPECT_EQ(region_engine(s.input(), quartet, 0, 24000, config), RenderEngine::psola);
    config.regions.psola_from_cents = 0.0;
    EXPECT_EQ(region_engine(s.input(), flat(1.0f, 0.0f), 0, 24000, config), RenderEngine::harmonic);
}

TEST(RegionEngineTest, SingleVoiceRuleForComplexMaterial) {
    auto s = make_source(2.0, {{0.1, 0.53}, {0.5, 0.9}});
    s.params.playback_type = PlaybackType::complex;
    RenderConfig config = RenderConfig::defaults();
    config.small_shift.engine.reset();
    config.regions.single_voice_engine = true;
    // 30 ms of overlap is more than one voice.
    EXPECT_EQ(region_engine(s.input(), flat(200.0f, 0.0f), 0, 96000, config), RenderEngine::psola);
    s.notes[0].span.end = ms(520);  // 20 ms: still one voice
    EXPECT_EQ(region_engine(s.input(), flat(200.0f, 0.0f), 0, 96000, config), RenderEngine::harmonic);
}

TEST(RegionChoiceTest, IsMadeOnceForTheSameRegionAndAgainAfterAnyChangeItReads) {
    // A kept choice answers only for what it was made from: an edit of a note inside the region,
    // of its neighbour before it, a touching note's separation, the pitch track or the settings
    // makes it again (and keeps that one); an edit elsewhere, or none, finds the kept one.
    auto s = make_source(3.0, {{0.1, 0.5}, {0.6, 1.1}, {1.1, 1.6}, {1.7, 2.3}, {2.5, 2.9}});
    s.notes[2].edits.pitch_offset_cents = 250.0f;
    const RenderConfig defaults = RenderConfig::defaults();
    const std::int64_t start = ms(1100), end = ms(1600);
    struct Case {
        const char* change;
        std::function<void(render_fixture::Source&, RenderConfig&)> apply;
        bool made_again;
    };
    const Case cases[] = {
        {"nothing", [](auto&, auto&) {}, false},
        {"a note far after", [](auto& x, auto&) { x.notes[4].edits.pitch_offset_cents = 90.0f; }, false},
        {"the note's pitch", [](auto& x, auto&) { x.notes[2].edits.pitch_offset_cents = 30.0f; }, true},
        {"the note before", [](auto& x, auto&) { x.notes[1].edits.pitch_offset_cents = 40.0f; }, true},
        {"the touching note's separation", [](auto& x, auto&) { x.notes[1].separation_before = Separation::soft; }, true},
        {"the pitch track", [](auto& x, auto&) { x.frames.f0_hz[ms(1300) / 256] = 210.0f; }, true},
        {"the settings", [](auto&, auto& c) { c.small_shift.pitch_share = 0.25; }, true},
        {"the source's engine", [](auto& x, auto&) { x.params.engine = zandrel_vocrest_model::RenderEngine::resample; }, true},
    };
    // With the notes met one by one, and looked up in an index of them.
    for (const bool indexed : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.change) + (indexed ? ", indexed" : ""));
            auto changed = s;
            RenderConfig config = defaults;
            const RegionChoice first = choose_region(changed.input(), start, end, config);
            c.apply(changed, config);
            const NoteIndex index(changed.notes);
            const NoteIndex* by = indexed ? &index : nullptr;
            const std::uint64_t before = region_choices_made();
            const RegionChoice got = choose_region(changed.input(), start, end, config, by);
            EXPECT_EQ(region_choices_made() - before, c.made_again ? 1u : 0u);
            if (!c.made_again) EXPECT_TRUE(got.engine == first.engine && got.curves == first.curves);
            // Made again, it is kept in turn.
            (void)choose_region(changed.input(), start, end, config, by);
            EXPECT_EQ(region_choices_made() - before, c.made_again ? 1u : 0u);
        }
}

TEST(RegionChoiceTest, EveryChoiceOfALongTakesRegionsIsKeptForTheNextWindow) {
    // A player's window plans every region of the take: 700 regions' choices are all found
    // kept the second time round.
    std::vector<std::pair<double, double>> spans;
    for (int i = 0; i < 700; ++i) spans.emplace_back(0.05 + 0.1 * i, 0.12 + 0.1 * i);
    auto s = make_source(70.5, spans);
    for (auto& note : s.notes) note.edits.pitch_offset_cents = 150.0f;
    const RenderConfig config = RenderConfig::defaults();
    for (const auto& note : s.notes) (void)choose_region(s.input(), note.span.start, note.span.end, config);
    const std::uint64_t before = region_choices_made();
    for (const auto& note : s.notes) (void)choose_region(s.input(), note.span.start, note.span.end, config);
    EXPECT_EQ(region_choices_made() - before, 0u);
}

TEST(NoteIndexTest, LooksUpTheNotesThatMeetingEveryNoteFinds) {
    // Overlapping, nested, touching, repeated, reversed and empty notes in any order: the notes
    // reaching into a span (or touching it) and the one before them are those the notes met one
    // by one give, in note order.
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto at = [&](int most) { return static_cast<std::int64_t>(random() % static_cast<unsigned>(most)); };
        std::vector<zandrel_vocrest_model::Note> notes(80);
        for (std::size_t k = 0; k < notes.size(); ++k) {
            const std::int64_t start = at(3000);
            notes[k].span = k % 13 == 0   ? SampleSpan{start + at(90), start}
                            : k % 11 == 0 ? notes[static_cast<std::size_t>(at(static_cast<int>(k)))].span
                                          : SampleSpan{start, start + (k % 7 == 0 ? 0 : k % 5 == 0 ? at(900) : at(90))};
        }
        const NoteIndex index(notes);
        for (int q = 0; q < 300; ++q) {
            const std::int64_t start = at(3100) - 50, end = start + (q % 10 == 0 ? 0 : at(400));
            const RegionNotes met = region_notes(notes, start, end);
            const RegionNotes looked = region_notes(index, start, end);
            EXPECT_EQ(looked.notes, met.notes) << start << " " << end;
            EXPECT_EQ(looked.previous, met.previous) << start << " " << end;
            std::vector<const zandrel_vocrest_model::Note*> touching;
            for (const auto& note : notes)
                if (note.span.start <= end && start <= note.span.end) touching.push_back(&note);
            EXPECT_EQ(index.reaching(start, end, true), touching) << start << " " << end;
        }
    }
}

TEST(RegionUnitsTest, GroupsAreThoseOfEveryPairOfRegionsAndEveryNote) {
    // The groups as asking every pair of regions and every region of each note gives them, on
    // lists of overlapping, touching, nested and empty regions in any order, with notes reversed
    // and empty among them.
    const auto every_pair = [](const std::vector<SampleSpan>& regions, const std::vector<zandrel_vocrest_model::Note>& notes) {
        const std::size_t n = regions.size();
        std::vector<std::size_t> parent(n);
        std::iota(parent.begin(), parent.end(), std::size_t{0});
        std::function<std::size_t(std::size_t)> find = [&](std::size_t i) { return parent[i] == i ? i : find(parent[i]); };
        auto unite = [&](std::size_t a, std::size_t b) {
            a = find(a);
            b = find(b);
            if (a != b) parent[std::max(a, b)] = std::min(a, b);
        };
        const auto meet = [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.end && b.start < a.end; };
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (meet(regions[i], regions[j])) unite(i, j);
        for (const auto& note : notes) {
            std::optional<std::size_t> first;
            for (std::size_t i = 0; i < n; ++i)
                if (meet(note.span, regions[i])) {
                    if (first) unite(*first, i);
                    else first = i;
                }
        }
        std::vector<std::vector<std::size_t>> units;
        std::vector<std::size_t> unit_of(n, n);
        for (std::size_t i = 0; i < n; ++i) {
            if (unit_of[find(i)] == n) {
                unit_of[find(i)] = units.size();
                units.emplace_back();
            }
            units[unit_of[find(i)]].push_back(i);
        }
        return units;
    };
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto at = [&](int most) { return static_cast<std::int64_t>(random() % static_cast<unsigned>(most)); };
        std::vector<SampleSpan> regions;
        for (int i = 0; i < 60; ++i) {
            const std::int64_t start = at(2000);
            // Mostly short, some long, some empty; a few repeated.
            const std::int64_t length = i % 9 == 0 ? 0 : i % 7 == 0 ? at(600) : at(60);
            regions.push_back(i % 11 == 10 ? regions[static_cast<std::size_t>(at(i))] : SampleSpan{start, start + length});
        }
        std::vector<zandrel_vocrest_model::Note> notes(40);
        for (std::size_t k = 0; k < notes.size(); ++k) {
            const std::int64_t start = at(2000);
            notes[k].span = k % 8 == 0 ? SampleSpan{start + at(80), start} : SampleSpan{start, start + (k % 5 == 0 ? 0 : at(120))};
        }
        EXPECT_EQ(detail::region_units(regions, notes), every_pair(regions, notes));
        // Without notes, and with the regions in start order as planning makes them.
        EXPECT_EQ(detail::region_units(regions, {}), every_pair(regions, {}));
        std::sort(regions.begin(), regions.end(), [](const SampleSpan& a, const SampleSpan& b) { return a.start < b.start; });
        EXPECT_EQ(detail::region_units(regions, notes), every_pair(regions, notes));
    }
}

TEST(RegionCurvesTest, SoftSeparationFromAnUneditedNeighbourRampsIn) {
    auto s = make_source(2.0, {{0.1, 0.5}, {0.5, 0.9}});
    s.notes[1].separation_before = Separation::soft;
    s.notes[1].edits.pitch_offset_cents = 200.0f;
    RenderConfig config = RenderConfig::defaults();
    config.pitch.transition_all_separations = false;
    config.pitch.transition_seconds = 0.0;
    const auto notes = region_notes(s.notes, ms(500), ms(900));
    ASSERT_EQ(notes.notes.size(), 1u);
    EXPECT_EQ(notes.previous, &s.notes[0]);
    const ShiftCurves ramped =
        region_curves(s.input(), ms(500), ms(900), notes.notes, notes.previous, s.params, config.pitch, config);
    EXPECT_EQ(ramped.pitch[0], 0.0f);
    EXPECT_GT(ramped.pitch[3], 0.0f);
    EXPECT_LT(ramped.pitch[3], 200.0f);
    EXPECT_EQ(ramped.pitch[10], 200.0f);
    s.notes[0].edits.pitch_offset_cents = 5.0f;  // an edited neighbour: no ramp
    const ShiftCurves plain =
        region_curves(s.input(), ms(500), ms(900), notes.notes, notes.previous, s.params, config.pitch, config);
    EXPECT_EQ(plain.pitch[0], 200.0f);
}

TEST(RegionQueriesTest, UneditedInputsHaveNoRegions) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    const RenderConfig config = RenderConfig::defaults();
    EXPECT_TRUE(region_engines(s.input(true), config).empty());
    EXPECT_TRUE(render_regions(s.input(true), config).empty());
    const auto engines = region_engines(s.input(), config);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0].engine, RenderEngine::harmonic);
    EXPECT_EQ(render_regions(s.input(), config).size(), 1u);
}

TEST(QuietBypassTest, ListsShiftedNotesOfQuietResampleRegionsOnly) {
    auto s = make_source(3.0, {{0.1, 0.5}, {0.5, 0.9}, {2.0, 2.4}});
    s.notes[0].edits.pitch_offset_cents = 40.0f;  // resample region with note 1
    s.notes[1].edits.pitch_curve_scale.modulation_pct = 50.0f;
    s.notes[2].edits.pitch_offset_cents = 400.0f;  // harmonic region
    RenderConfig config = RenderConfig::defaults();
    render_fixture::MarkEngines engines;
    engines.quiet = true;
    EXPECT_TRUE(quiet_bypassed_notes(s.input(), config, engines).empty());  // switched off
    config.resample.quiet_bypass = true;
    EXPECT_EQ(quiet_bypassed_notes(s.input(), config, engines), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(engines.quiet_calls, 1);
    EXPECT_TRUE(quiet_bypassed_notes(s.input(true), config, engines).empty());
    engines.quiet = false;
    EXPECT_TRUE(quiet_bypassed_notes(s.input(), config, engines).empty());
}

// Records the pitch track and curves that the quiet test and the resample engine are given.
class TrackEngines : public render_fixture::MarkEngines {
public:
    mutable std::vector<float> quiet_track, render_track, quiet_curve, render_curve;
    bool quiet_bypassed(const QuietRequest& r) const override {
        quiet_track = r.view.frames().f0_hz;
        quiet_curve = r.curves.pitch;
        return true;
    }
    std::vector<float> resample(const resample::ContentRequest& r) const override {
        render_track = r.view.frames().f0_hz;
        render_curve = r.curves.pitch;
        return MarkEngines::resample(r);
    }
};

TEST(QuietBypassTest, SharesTheRendersPitchTrackAndCurves) {
    auto s = make_source(1.0, {{0.1, 0.6}});
    s.notes[0].edits.pitch_offset_cents = 40.0f;
    for (std::size_t f = 40; f < 44; ++f) s.frames.f0_hz[f] = 400.0f;  // a tracker octave error
    RenderConfig config = RenderConfig::defaults();
    config.resample.quiet_bypass = true;
    config.repair.f0_repair = true;
    TrackEngines engines;
    EXPECT_EQ(quiet_bypassed_notes(s.input(), config, engines), (std::vector<std::uint64_t>{1}));
    render_source(s.input(), config, engines);
    ASSERT_FALSE(engines.render_track.empty());
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_TRUE(std::equal(engines.quiet_track.begin(), engines.quiet_track.end(), engines.render_track.begin(),
                           engines.render_track.end(), same));
    EXPECT_EQ(engines.quiet_track[41], 200.0f);  // the repaired track, not the stored one
    EXPECT_EQ(engines.quiet_curve, engines.render_curve);
}

}  // namespace
