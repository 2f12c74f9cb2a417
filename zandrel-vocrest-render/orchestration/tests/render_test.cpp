#include "zandrel_vocrest_render/render.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <cstdint>
#include <memory>

#include "render_fixture.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_render/regions.h"

namespace {

using namespace zandrel_vocrest_render;
using render_fixture::make_source;
using render_fixture::MarkEngines;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Clip;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_model::SharedAudioBuffer;
using zandrel_vocrest_model::Track;

// A document with one mono source of constant 0.5 placed on each given track at position 0.
struct Mix {
    Document document;
    SharedAudioBuffer audio = std::make_shared<const AudioBuffer>(AudioBuffer::mono(48000, std::vector<float>(100, 0.5f)));
    SourceAudio lookup = [this](std::uint32_t id) { return id == 1 ? audio : nullptr; };

    explicit Mix(std::vector<Track> tracks) {
        document.sample_rate = 48000;
        zandrel_vocrest_model::Source source;
        source.id = 1;
        document.sources.push_back(source);
        document.tracks = std::move(tracks);
    }
    static Track track(std::int64_t position = 0) {
        Track t;
        t.clips.push_back(Clip{1, position, 0, 100});
        return t;
    }
};

TEST(RenderDocumentTest, SpansAndChannels) {
    Mix mix({Mix::track()});
    const RenderConfig config = RenderConfig::defaults();
    EXPECT_EQ(render_document(mix.document, mix.lookup, SampleSpan{50, 10}, 2, config).frames(), 0u);
    const AudioBuffer one = render_document(mix.document, mix.lookup, std::nullopt, 0, config);
    EXPECT_EQ(one.channels.size(), 1u);
    EXPECT_EQ(one.frames(), 100u);
    EXPECT_EQ(one.channels[0][99], 0.5f);
    // A clip before the span start contributes only what falls inside.
    Mix late({Mix::track(-40)});
    const AudioBuffer cut = render_document(late.document, late.lookup, SampleSpan{0, 100}, 1, config);
    EXPECT_EQ(cut.channels[0][59], 0.5f);
    EXPECT_EQ(cut.channels[0][60], 0.0f);
}

TEST(RenderDocumentTest, SoloMuteAndEditingMix) {
    Track solo = Mix::track(), plain = Mix::track(), muted_solo = Mix::track();
    solo.solo = true;
    muted_solo.solo = true;
    muted_solo.muted = true;
    Mix mix({solo, plain, muted_solo});
    RenderConfig config = RenderConfig::defaults();
    EXPECT_EQ(render_document(mix.document, mix.lookup, std::nullopt, 1, config).channels[0][0], 0.5f);

    Track reference = Mix::track();
    reference.editable = false;
    Mix reference_mix({Mix::track(), reference});
    struct Case { float editing_mix; float expected; };
    for (const Case c : {Case{-1.0f, 0.5f}, Case{0.0f, 1.0f}, Case{1.0f, 1.5f}}) {
        SCOPED_TRACE(c.editing_mix);
        config.editing_mix = c.editing_mix;
        EXPECT_FLOAT_EQ(render_document(reference_mix.document, reference_mix.lookup, std::nullopt, 1, config).channels[0][0],
                        c.expected);
    }
    EXPECT_EQ(reference_gain(std::nanf("")), 0.0f);
    EXPECT_EQ(reference_gain(5.0f), 2.0f);
}

TEST(RenderDocumentTest, PanOfAMonoSourceOnAStereoOutput) {
    struct Case { float pan; float left; float right; };
    for (const Case c : {Case{-1.0f, 0.5f, 0.0f}, Case{0.0f, 0.5f, 0.5f}, Case{0.5f, 0.25f, 0.5f}}) {
        SCOPED_TRACE(c.pan);
        Track t = Mix::track();
        t.pan = c.pan;
        Mix mix({t});
        const AudioBuffer out = render_document(mix.document, mix.lookup, std::nullopt, 2, RenderConfig::defaults());
        EXPECT_FLOAT_EQ(out.channels[0][10], c.left);
        EXPECT_FLOAT_EQ(out.channels[1][10], c.right);
    }
}

TEST(RenderDocumentTest, MissingSourceOrAudioIsSkipped) {
    Track t = Mix::track();
    t.clips.push_back(Clip{7, 0, 0, 100});
    Mix mix({t});
    mix.lookup = [](std::uint32_t) { return SharedAudioBuffer(); };
    EXPECT_EQ(render_document(mix.document, mix.lookup, std::nullopt, 1, RenderConfig::defaults()).channels[0][5], 0.0f);
}

TEST(RenderSourceTest, NoRenderEditIsTheSourceBitForBit) {
    auto source = make_source(1.0, {{0.1, 0.4}, {0.5, 0.9}}, 2);
    source.notes[0].edits.gain_db = 0.0f;
    source.notes[1].edits.sibilant_balance_pct = 0.0f;
    MarkEngines engines;
    const AudioBuffer out = render_source(source.input(), RenderConfig::defaults(), engines);
    EXPECT_EQ(out, source.audio);
    EXPECT_EQ(engines.psola_calls + engines.harmonic_calls + engines.resample_calls, 0);
    // Unedited (compare) plays the recording, even with edits.
    source.notes[0].edits.pitch_offset_cents = 300.0f;
    EXPECT_EQ(render_source(source.input(true), RenderConfig::defaults(), engines), source.audio);
}

TEST(RenderSourceTest, OnlyTheEditedRegionIsRewritten) {
    auto source = make_source(1.0, {{0.1, 0.4}, {0.6, 0.9}});
    source.notes[1].edits.pitch_offset_cents = 300.0f;
    MarkEngines engines;
    const AudioBuffer out = render_source(source.input(), RenderConfig::defaults(), engines);
    EXPECT_EQ(engines.harmonic_calls, 1);
    ASSERT_EQ(out.frames(), source.audio.frames());
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.55 * 48000); ++i)
        ASSERT_EQ(out.channels[0][i], source.audio.channels[0][i]) << i;
    EXPECT_NE(out.channels[0][static_cast<std::size_t>(0.75 * 48000)], source.audio.channels[0][static_cast<std::size_t>(0.75 * 48000)]);
}

TEST(RenderSourceTest, AShorterTimeMapSilencesTheTail) {
    auto source = make_source(1.0, {{0.1, 0.5}});
    source.notes[0].edits.time.end_delta = -1000;
    const AudioBuffer out = render_source(source.input(), RenderConfig::defaults());
    ASSERT_EQ(out.frames(), 48000u);
    for (std::size_t i = 48000 - 1000; i < 48000; ++i) ASSERT_EQ(out.channels[0][i], 0.0f) << i;
    EXPECT_NE(out.channels[0][48000 - 1001], 0.0f);
}

TEST(RenderSourceTest, ALaterStartSilencesTheLead) {
    auto source = make_source(1.0, {{0.0, 0.5}});
    source.notes[0].edits.time.start_delta = 500;
    source.notes[0].edits.time.end_delta = 500;
    const AudioBuffer out = render_source(source.input(), RenderConfig::defaults());
    EXPECT_EQ(out.frames(), 48500u);
}

TEST(RenderSourceTest, LongerOutputKeepsTheSourceFramesAtLeast) {
    const std::vector<float> samples{1.0f, 2.0f};
    EXPECT_EQ(extend(samples, 4), (std::vector<float>{1.0f, 2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(extend(samples, 1), samples);
}

// A 48 kHz document holding the made source as source 1 (its notes and analysis frames), with
// no tracks yet.
Document document_with_source(const render_fixture::Source& made) {
    Document document;
    document.sample_rate = 48000;
    zandrel_vocrest_model::Source source;
    source.id = 1;
    source.notes = made.notes;
    auto analysis = std::make_shared<zandrel_vocrest_model::Analysis>();
    analysis->frames = made.frames;
    source.analysis = analysis;
    document.sources.push_back(source);
    return document;
}

TEST(RenderDocumentTest, ASourceWithAnalysisIsRenderedWithItsEdits) {
    auto made = make_source(0.5, {{0.1, 0.4}});
    made.notes[0].edits.gain_db = -200.0f;  // silent
    Document document = document_with_source(made);
    Track track;
    track.clips.push_back(Clip{1, 0, 0, 24000});
    document.tracks.push_back(track);
    const auto audio = std::make_shared<const AudioBuffer>(made.audio);
    const SourceAudio lookup = [&](std::uint32_t) { return audio; };
    const RenderConfig config = RenderConfig::defaults();
    EXPECT_EQ(render_document(document, lookup, std::nullopt, 1, config).channels[0][12000], 0.0f);
    document.compare = true;
    EXPECT_EQ(render_document(document, lookup, std::nullopt, 1, config).channels[0][12000], made.audio.channels[0][12000]);
}

TEST(RenderDocumentTest, TheFirstClipMixesBitForBitAsIntoSilence) {
    // The render of the first clip may become the mix itself; every sample must still be what
    // mixing it into a silent buffer gives (negative zero turns positive, gain and pan applied).
    auto made = make_source(0.5, {{0.1, 0.4}}, 2);
    made.audio.channels[0][3] = -0.0f;
    made.audio.channels[1][7] = -0.0f;
    made.audio.channels[1][9] = 0.3f;
    const auto audio = std::make_shared<const AudioBuffer>(made.audio);
    const SourceAudio lookup = [&](std::uint32_t) { return audio; };
    const std::int64_t length = static_cast<std::int64_t>(made.audio.frames());
    struct Case { std::size_t channels; float pan; float gain_db; std::int64_t position; std::int64_t clip; };
    for (const Case c : {Case{2, 0.3f, -6.0f, 0, length}, Case{2, -1.0f, 0.0f, 0, length}, Case{1, 0.0f, 3.0f, 0, length},
                         Case{2, 0.0f, 0.0f, 10, length - 10}, Case{2, 0.0f, 0.0f, 0, length / 2}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, pan " << c.pan << ", at " << c.position);
        Document document = document_with_source(made);
        Track track;
        track.pan = c.pan;
        track.gain_db = c.gain_db;
        track.clips.push_back(Clip{1, c.position, 0, c.clip});
        document.tracks.push_back(track);
        const AudioBuffer out = render_document(document, lookup, SampleSpan{0, length}, c.channels, RenderConfig::defaults());
        AudioBuffer expected = AudioBuffer::silent(48000, c.channels, static_cast<std::size_t>(length));
        mix_into(expected, made.audio, c.position, 0, c.clip, zandrel_vocrest_math::units::db_to_gain(c.gain_db), c.pan);
        ASSERT_EQ(out.channels.size(), expected.channels.size());
        EXPECT_EQ(out.sample_rate, 48000u);
        for (std::size_t ch = 0; ch < out.channels.size(); ++ch) {
            ASSERT_EQ(out.channels[ch].size(), expected.channels[ch].size());
            for (std::size_t i = 0; i < out.channels[ch].size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out.channels[ch][i]), std::bit_cast<std::uint32_t>(expected.channels[ch][i]))
                    << "channel " << ch << " sample " << i;
        }
    }
}

// The windows a windowed render hands on, appended, with a check that they come in order and
// without gaps.
struct Collected {
    AudioBuffer whole;
    std::size_t windows = 0;
    WindowSink sink() {
        return [this](AudioBuffer& window, std::int64_t start, std::int64_t total) {
            EXPECT_EQ(start, static_cast<std::int64_t>(whole.frames()));
            if (windows++ == 0) {
                whole.sample_rate = window.sample_rate;
                whole.channels.resize(window.channels.size());
            }
            for (std::size_t c = 0; c < window.channels.size(); ++c)
                whole.channels[c].insert(whole.channels[c].end(), window.channels[c].begin(), window.channels[c].end());
            EXPECT_LE(static_cast<std::int64_t>(whole.frames()), total);
        };
    }
};

bool same_bits(const AudioBuffer& a, const AudioBuffer& b) {
    if (a.channels.size() != b.channels.size() || a.sample_rate != b.sample_rate) return false;
    for (std::size_t c = 0; c < a.channels.size(); ++c) {
        if (a.channels[c].size() != b.channels[c].size()) return false;
        for (std::size_t i = 0; i < a.channels[c].size(); ++i)
            if (std::bit_cast<std::uint32_t>(a.channels[c][i]) != std::bit_cast<std::uint32_t>(b.channels[c][i]))
                return false;
    }
    return true;
}

TEST(RenderSourceTest, WindowsCutAnywhereGiveTheWholeRender) {
    // Pitch edits on separate notes (each its own group of regions), a stretched note, level
    // edits and fades (the gain curve), level matching, two channels: window lengths that fall
    // inside notes and regions must move the cut, never change a sample.
    auto source = make_source(3.0, {{0.1, 0.5}, {0.6, 1.1}, {1.2, 1.6}, {1.7, 2.3}, {2.4, 2.9}}, 2);
    source.notes[0].edits.pitch_offset_cents = 200.0f;
    source.notes[1].edits.gain_db = -6.0f;
    source.notes[1].edits.fade_in = zandrel_vocrest_model::Fade{0.3f, 0.5f};
    source.notes[2].edits.pitch_offset_cents = -150.0f;
    source.notes[2].edits.time.end_delta = 4000;
    source.notes[3].edits.muted = true;
    source.notes[4].edits.pitch_offset_cents = 80.0f;
    source.notes[4].edits.fade_out = zandrel_vocrest_model::Fade{0.5f, -0.5f};
    RenderConfig config = RenderConfig::defaults();
    config.repair.level_match = true;
    config.repair.level_match_max_db = 60.0;
    MarkEngines engines;
    const AudioBuffer whole = render_source(source.input(), config, engines);
    for (const std::int64_t window : {std::int64_t{1}, std::int64_t{777}, std::int64_t{12345}, std::int64_t{30001},
                                      std::int64_t{200000}}) {
        SCOPED_TRACE(window);
        Collected collected;
        ASSERT_TRUE(render_source_windows(source.input(), config, engines, collected.sink(), window));
        EXPECT_GT(collected.windows, window < 30000 ? 4u : window < 100000 ? 1u : 0u);
        EXPECT_TRUE(same_bits(collected.whole, whole));
    }
}

TEST(RenderSourceTest, ARegionHandedOnInPartsIsCutIntoWindows) {
    // Every note of a mono take shifted: one long resample region that the engine hands on in
    // parts. Windows are cut inside it (between level-matched notes, never inside one), its
    // edge fades fall in the first and last window, and the gain curve and level matching run
    // per window: every sample is the whole render's, with the mark engines in parts of any
    // length and with the resample engine itself.
    auto source = make_source(3.0, {{0.05, 0.7}, {0.72, 1.4}, {1.42, 2.1}, {2.12, 2.95}});
    for (auto& note : source.notes) note.edits.pitch_offset_cents = 150.0f;
    source.notes[1].edits.gain_db = -4.0f;
    source.notes[2].edits.fade_in = zandrel_vocrest_model::Fade{0.2f, 0.5f};
    source.params.engine = zandrel_vocrest_model::RenderEngine::resample;
    RenderConfig config = RenderConfig::defaults();
    config.repair.level_match = true;
    config.repair.level_match_max_db = 60.0;
    const auto regions = render_regions(source.input(), config);
    ASSERT_EQ(regions.size(), 1u);
    ASSERT_GT(regions[0].length(), 2 * 48000);
    MarkEngines marks;
    const AudioBuffer whole = render_source(source.input(), config, marks);
    for (const std::size_t part : {std::size_t{0}, std::size_t{1}, std::size_t{4099}, std::size_t{30000}}) {
        for (const std::int64_t window : {std::int64_t{1}, std::int64_t{20000}, std::int64_t{50000}}) {
            SCOPED_TRACE(testing::Message() << "part " << part << ", window " << window);
            marks.part_length = part;
            Collected collected;
            ASSERT_TRUE(render_source_windows(source.input(), config, marks, collected.sink(), window));
            EXPECT_GT(collected.windows, 2u);
            EXPECT_TRUE(same_bits(collected.whole, whole));
        }
    }
    const AudioBuffer rendered = render_source(source.input(), config);
    Collected collected;
    ASSERT_TRUE(render_source_windows(source.input(), config, default_engines(), collected.sink(), 24000));
    EXPECT_GT(collected.windows, 2u);
    EXPECT_TRUE(same_bits(collected.whole, rendered));
}

/// A 10 s mono take whose every note is shifted with the resample engine: one streamed region
/// over the take.
auto one_resample_region_take() {
    std::vector<std::pair<double, double>> spans;
    for (double t = 0.05; t + 0.7 < 10.0; t += 0.72) spans.emplace_back(t, t + 0.7);
    auto source = make_source(10.0, spans);
    for (auto& note : source.notes) note.edits.pitch_offset_cents = 150.0f;
    source.params.engine = zandrel_vocrest_model::RenderEngine::resample;
    return source;
}

/// The resynthesis engines, noting how far a region handed on in parts was rendered.
class ReachEngines : public Engines {
public:
    mutable std::uint64_t reach = 0;
    const Engines& real = default_engines();
    std::vector<float> psola(const PsolaRequest& r) const override { return real.psola(r); }
    void reshape_partials(const ReshapeRequest& r) const override { real.reshape_partials(r); }
    std::vector<float> psola_correct(const CorrectionRequest& r) const override { return real.psola_correct(r); }
    std::vector<float> harmonic(const HarmonicRequest& r) const override { return real.harmonic(r); }
    std::vector<float> resample(const resample::ContentRequest& r) const override { return real.resample(r); }
    void resample_parts(const resample::ContentRequest& r, const resample::PartSink& sink) const override {
        real.resample_parts(r, [&](std::uint64_t k0, std::span<const float> part) {
            reach = std::max<std::uint64_t>(reach, k0 + part.size());
            sink(k0, part);
        });
    }
    bool quiet_bypassed(const QuietRequest& r) const override { return real.quiet_bypassed(r); }
};

TEST(RenderSourceTest, ASpanInsideALongResampleRegionIsTheWholeRendersAndWalksNoFurtherThanItNeeds) {
    // Every note of a 10 s mono take shifted with the resample engine: one region over the take,
    // streamed. A span near its start, deep inside it and at its end gives the whole render's
    // samples; the walk ends a little past the span (it keeps two seconds behind), so a span
    // well before the end leaves the rest of the region unrendered.
    auto source = one_resample_region_take();
    const RenderConfig config = RenderConfig::defaults();
    const auto regions = render_regions(source.input(), config);
    ASSERT_EQ(regions.size(), 1u);
    const AudioBuffer whole = render_source(source.input(), config);
    const auto total = static_cast<std::int64_t>(whole.frames());
    for (const SampleSpan span : {SampleSpan{24000, 48000}, SampleSpan{288000, 312000}, SampleSpan{total - 24000, total}}) {
        SCOPED_TRACE(testing::Message() << "span " << span.start << ".." << span.end);
        ReachEngines engines;
        AudioBuffer got = AudioBuffer::silent(48000, 1, static_cast<std::size_t>(span.length()));
        ASSERT_TRUE(render_source_windows(
            source.input(), config, engines,
            [&](AudioBuffer& window, std::int64_t start, std::int64_t) {
                for (std::int64_t i = std::max(start, span.start);
                     i < std::min(start + static_cast<std::int64_t>(window.frames()), span.end); ++i)
                    got.channels[0][static_cast<std::size_t>(i - span.start)] = window.channels[0][static_cast<std::size_t>(i - start)];
            },
            24000, span));
        AudioBuffer expected = AudioBuffer::silent(48000, 1, static_cast<std::size_t>(span.length()));
        std::copy_n(whole.channels[0].begin() + span.start, span.length(), expected.channels[0].begin());
        EXPECT_TRUE(same_bits(got, expected));
        if (span.end + 3 * 48000 < total) EXPECT_LT(engines.reach, static_cast<std::uint64_t>(span.end + 3 * 48000));
    }
}

TEST(RenderSourceTest, AStreamedRegionsNewChoiceIsKeptForTheWindowsThatFollow) {
    // One streamed region over a 10 s take: after each edit of a note the first window makes
    // the region's choice again (kept beside its render), and the next window finds it kept.
    auto source = one_resample_region_take();
    const RenderConfig config = RenderConfig::defaults();
    for (const float cents : {170.0f, 190.0f}) {
        SCOPED_TRACE(cents);
        source.notes[5].edits.pitch_offset_cents = cents;
        ++source.notes[5].revision;
        std::uint64_t before = region_choices_made();
        ASSERT_TRUE(render_source_windows(source.input(), config, default_engines(),
                                          [](AudioBuffer&, std::int64_t, std::int64_t) {}, 24000,
                                          SampleSpan{216000, 240000}));
        EXPECT_GE(region_choices_made() - before, 1u);
        before = region_choices_made();
        ASSERT_TRUE(render_source_windows(source.input(), config, default_engines(),
                                          [](AudioBuffer&, std::int64_t, std::int64_t) {}, 24000,
                                          SampleSpan{240000, 264000}));
        EXPECT_EQ(region_choices_made() - before, 0u);
    }
}

TEST(RenderSourceTest, CheckpointsOfRegionsThePlanNoLongerHoldsAreLetGo) {
    // One streamed region over a 10 s take: a store kept under another region start (one an
    // edit ended) goes, the region's own store stays and is used.
    auto source = one_resample_region_take();
    const RenderConfig config = RenderConfig::defaults();
    const auto regions = render_regions(source.input(), config);
    ASSERT_EQ(regions.size(), 1u);
    SourceCheckpoints checkpoints;
    for (const SampleSpan span : {SampleSpan{216000, 240000}, SampleSpan{384000, 408000}}) {
        ASSERT_TRUE(render_source_windows(source.input(), config, default_engines(),
                                          [](AudioBuffer&, std::int64_t, std::int64_t) {}, 24000, span, &checkpoints));
        ASSERT_EQ(checkpoints.regions.size(), 1u);
        // The same store under a start no region has.
        checkpoints.regions[regions[0].start + 1] = checkpoints.regions.begin()->second;
    }
    checkpoints.regions.erase(regions[0].start + 1);
    EXPECT_EQ(checkpoints.regions.begin()->first, regions[0].start);
    EXPECT_EQ(checkpoints.resumed, 1u);
}

TEST(RenderSourceTest, ARegionThatHoldsAWindowLongerIsStillPassedOnAWindowAtATime) {
    // Every note of a take shifted with the harmonic engine: one region over the whole take,
    // which the windows may not cut, so it is made in one long window (in a file mapping, even
    // when every marked channel maps). It still reaches the sink a window at a time, from the
    // heap, and every sample is the whole render's.
    struct MappingThreshold {
        std::size_t saved = zandrel_vocrest_model::ChannelSamples::mapping_threshold();
        MappingThreshold() { zandrel_vocrest_model::ChannelSamples::set_mapping_threshold(0); }
        ~MappingThreshold() { zandrel_vocrest_model::ChannelSamples::set_mapping_threshold(saved); }
    } mapped_when_marked;
    auto source = make_source(3.0, {{0.05, 0.7}, {0.72, 1.4}, {1.42, 2.1}, {2.12, 2.95}});
    for (auto& note : source.notes) note.edits.pitch_offset_cents = 200.0f;
    source.params.engine = zandrel_vocrest_model::RenderEngine::harmonic;
    const RenderConfig config = RenderConfig::defaults();
    const auto regions = render_regions(source.input(), config);
    ASSERT_EQ(regions.size(), 1u);
    MarkEngines marks;
    const AudioBuffer whole = render_source(source.input(), config, marks);
    // Rows on both sides: windows shorter than the region (one not dividing it), and one that
    // holds the whole take.
    for (const std::int64_t window : {std::int64_t{20000}, std::int64_t{48000}, std::int64_t{1'000'000}}) {
        SCOPED_TRACE(window);
        Collected collected;
        std::size_t largest = 0, mapped = 0;
        const WindowSink collect = collected.sink();
        ASSERT_TRUE(render_source_windows(source.input(), config, marks,
                                          [&](AudioBuffer& part, std::int64_t start, std::int64_t total) {
                                              largest = std::max(largest, part.frames());
                                              for (const auto& channel : part.channels)
                                                  mapped += channel.is_mapped() ? 1 : 0;
                                              collect(part, start, total);
                                          },
                                          window));
        EXPECT_EQ(largest, std::min<std::size_t>(static_cast<std::size_t>(window), whole.frames()));
        EXPECT_EQ(mapped, 0u);
        EXPECT_GT(collected.windows, window < regions[0].length() ? 2u : 0u);
        EXPECT_TRUE(same_bits(collected.whole, whole));
    }
}

TEST(RenderDocumentTest, AMixOfSeveralClipsIsPassedWindowByWindow) {
    // Two clips, one placed far out: the mix comes a window at a time (never the whole output
    // at once) and the windows join into the whole mix.
    Mix mix({Mix::track(0), Mix::track(1'000'000)});
    const RenderConfig config = RenderConfig::defaults();
    Collected collected;
    std::size_t largest = 0;
    WindowSink collect = collected.sink();
    ASSERT_TRUE(render_document_windows(mix.document, mix.lookup, std::nullopt, 1, config, default_engines(),
                                        [&](AudioBuffer& window, std::int64_t start, std::int64_t total) {
                                            largest = std::max(largest, window.frames());
                                            collect(window, start, total);
                                        },
                                        48000));
    EXPECT_EQ(largest, 48000u);
    EXPECT_EQ(collected.windows, 21u);
    ASSERT_EQ(collected.whole.frames(), 1'000'100u);
    EXPECT_EQ(collected.whole.channels[0][99], 0.5f);
    EXPECT_EQ(collected.whole.channels[0][100], 0.0f);
    EXPECT_EQ(collected.whole.channels[0][999'999], 0.0f);
    EXPECT_EQ(collected.whole.channels[0][1'000'000], 0.5f);
    EXPECT_TRUE(same_bits(collected.whole, render_document(mix.document, mix.lookup, std::nullopt, 1, config)));
}

TEST(RenderSourceTest, AStageThatLeavesSamplesNotFiniteFailsTheRenderNamingIt) {
    // Stored values the reading would hold, given straight to the renderer: the first stage
    // whose output is not finite fails the render and no window is passed after it.
    struct Case {
        const char* name;
        float engine_scale;
        float note_gain_db;
        float sound_gain_db;
        const char* stage;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"plain", 1.0f, 0.0f, 0.0f, nullptr},
        {"an engine's NaN", nan, 0.0f, 0.0f, "resynthesis"},
        {"a note gain of 3.4e38 dB", 1.0f, 3.4e38f, 0.0f, "note gain"},
        {"a sound gain of 3.4e38 dB", 1.0f, 0.0f, 3.4e38f, "sound editor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = make_source(1.0, {{0.1, 0.4}, {0.6, 0.9}});
        source.notes[1].edits.pitch_offset_cents = 300.0f;
        source.notes[0].edits.gain_db = c.note_gain_db;
        source.sound.gain_db = c.sound_gain_db;
        MarkEngines engines;
        engines.scale = c.engine_scale;
        Collected collected;
        auto rendered = render_source_windows(source.input(), RenderConfig::defaults(), engines, collected.sink(), 4800);
        if (c.stage == nullptr) {
            EXPECT_TRUE(rendered);
            EXPECT_EQ(collected.whole.frames(), source.audio.frames());
            continue;
        }
        ASSERT_FALSE(rendered);
        EXPECT_EQ(rendered.error().message, "render: the " + std::string(c.stage) + " gave samples that are not finite");
        for (const auto& channel : collected.whole.channels)
            for (const float sample : channel) ASSERT_TRUE(std::isfinite(sample));
    }
}

TEST(RenderDocumentTest, AStreamedClipMixesAsTheWholeRender) {
    // One clip streamed window by window: cut short by the clip, or padded with silence where
    // the document runs past the render, panned onto two channels or not.
    auto made = make_source(1.0, {{0.1, 0.4}, {0.5, 0.9}});
    made.notes[0].edits.pitch_offset_cents = 200.0f;
    made.notes[1].edits.gain_db = -3.0f;
    const auto audio = std::make_shared<const AudioBuffer>(made.audio);
    const SourceAudio lookup = [&](std::uint32_t) { return audio; };
    const RenderConfig config = RenderConfig::defaults();
    MarkEngines engines;
    const AudioBuffer rendered = render_source(made.input(), config, engines);
    const std::int64_t length = static_cast<std::int64_t>(rendered.frames());
    for (const std::int64_t span_end : {length / 2 + 3, length, length + 5000}) {
        SCOPED_TRACE(span_end);
        Document document = document_with_source(made);
        Track track;
        track.gain_db = -2.0f;
        track.clips.push_back(Clip{1, 0, 0, span_end});
        document.tracks.push_back(track);
        AudioBuffer expected = AudioBuffer::silent(48000, 1, static_cast<std::size_t>(span_end));
        mix_into(expected, rendered, 0, 0, span_end, zandrel_vocrest_math::units::db_to_gain(-2.0f), 0.0f);
        Collected collected;
        render_document_windows(document, lookup, SampleSpan::make(0, span_end), 1, config, engines, collected.sink(),
                                5000);
        EXPECT_GT(collected.windows, span_end >= length ? 2u : 0u);
        EXPECT_TRUE(same_bits(collected.whole, expected));
    }
}

}  // namespace

namespace {

int engine_calls(const MarkEngines& engines) {
    return engines.psola_calls.load() + engines.harmonic_calls.load() + engines.resample_calls.load();
}

TEST(RenderDocumentTest, AKeptHumIsHeardOnlyWithTheAudioItWasFoundIn) {
    // A hum planted in a keeper's planning (the take holds none) changes what the engines hear:
    // it is read where the keeper was bound to the very audio rendered, in a span of the take
    // and in the whole of it, and never for other audio, even of the same samples.
    auto made = make_source(2.0, {{0.1, 0.5}, {0.6, 1.1}});
    made.notes[0].edits.pitch_offset_cents = 200.0f;
    const auto audio = std::make_shared<const AudioBuffer>(made.audio);
    const auto copy = std::make_shared<const AudioBuffer>(made.audio);
    Document document = document_with_source(made);
    Track track;
    track.clips.push_back(Clip{1, 0, 0, 96000});
    document.tracks.push_back(track);
    const RenderConfig config = RenderConfig::defaults();
    zandrel_vocrest_math::hum::Hum planted;
    planted.hz = planted.highest_hz = 50.0;
    planted.lines_hz = {50.0, 100.0, 150.0};
    planted.amplitude = 0.01;
    for (const SampleSpan span : {SampleSpan{0, 96000}, SampleSpan{4800, 60000}})
        for (const bool same_audio : {true, false}) {
            SCOPED_TRACE(testing::Message() << "span from " << span.start << (same_audio ? ", the bound audio" : ", a copy"));
            const auto& rendered = same_audio ? audio : copy;
            const SourceAudio lookup = [&](std::uint32_t) { return rendered; };
            Collected plain;
            ASSERT_TRUE(render_document_windows(document, lookup, span, 1, config, default_engines(), plain.sink()));
            DocumentCheckpoints kept;
            auto& planning = kept.of(document.tracks[0], 1)->planning;
            planning.bind(audio);
            planning.hum = planted;
            Collected heard;
            ASSERT_TRUE(render_document_windows(document, lookup, span, 1, config, default_engines(), heard.sink(), 0, &kept));
            EXPECT_EQ(same_bits(heard.whole, plain.whole), !same_audio);
            // The keeper is bound to the audio rendered: a copy's own hum (none) is looked for.
            EXPECT_EQ(planning.audio.lock(), rendered);
            ASSERT_TRUE(planning.hum.has_value());
            EXPECT_EQ(planning.hum->has_value(), same_audio);
        }
}

TEST(RenderDocumentTest, ASpanRendersOnlyTheWindowsItReachesWithTheWholeRendersSamples) {
    // A take of edited notes placed as one clip from 0 (the streamed path) and as two clips of
    // one source, the second a stretch from inside it placed later (the mixed path): a span's
    // render equals that span of the whole render bit for bit, wherever it lies, and a short
    // span runs fewer engine calls than the whole.
    auto made = make_source(3.0, {{0.1, 0.5}, {0.6, 1.1}, {1.2, 1.6}, {1.7, 2.3}, {2.4, 2.9}});
    made.notes[0].edits.pitch_offset_cents = 200.0f;
    made.notes[1].edits.gain_db = -6.0f;
    made.notes[2].edits.pitch_offset_cents = -150.0f;
    made.notes[3].edits.pitch_offset_cents = 120.0f;
    made.notes[4].edits.pitch_offset_cents = 80.0f;
    const auto audio = std::make_shared<const AudioBuffer>(made.audio);
    const SourceAudio lookup = [&](std::uint32_t) { return audio; };
    RenderConfig config = RenderConfig::defaults();
    config.repair.level_match = true;
    config.repair.level_match_max_db = 60.0;
    const std::vector<std::vector<Clip>> layouts = {
        {Clip{1, 0, 0, 144000}},
        {Clip{1, 0, 0, 144000}, Clip{1, 150000, 50000, 60000}},
    };
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        Document document = document_with_source(made);
        Track track;
        track.gain_db = -2.0f;
        track.clips = layouts[l];
        document.tracks.push_back(track);
        MarkEngines whole_engines;
        const AudioBuffer whole = render_document(document, lookup, std::nullopt, 2, config, whole_engines);
        const auto total = static_cast<std::int64_t>(whole.frames());
        for (const SampleSpan span : {SampleSpan{0, 20000}, SampleSpan{70000, 80000}, SampleSpan{100000, 175000},
                                      SampleSpan{total - 3000, total + 2000}}) {
            SCOPED_TRACE(testing::Message() << "layout " << l << ", span " << span.start << ".." << span.end);
            MarkEngines engines;
            Collected collected;
            ASSERT_TRUE(render_document_windows(document, lookup, span, 2, config, engines, collected.sink(), 4800));
            AudioBuffer expected = AudioBuffer::silent(48000, 2, static_cast<std::size_t>(span.length()));
            for (std::size_t c = 0; c < 2; ++c)
                for (std::int64_t i = span.start; i < std::min(span.end, total); ++i)
                    expected.channels[c][static_cast<std::size_t>(i - span.start)] = whole.channels[c][static_cast<std::size_t>(i)];
            EXPECT_TRUE(same_bits(collected.whole, expected));
            if (span.length() <= 20000) {
                EXPECT_LT(engine_calls(engines), engine_calls(whole_engines));
            }
        }
    }
}

}  // namespace
