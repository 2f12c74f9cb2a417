/*
 * Covers two ways of listening that differ from the normal render: the preview modes, which
 * replace the whole output, and the monitor, which renders a short window of one note. Preview
 * tests compare the result with the recording or with levels at chosen samples. Monitor tests
 * check the window's bounds, then record what the PSOLA engine receives.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render_fixture.h"
#include "zandrel_vocrest_render/monitor.h"
#include "zandrel_vocrest_render/preview.h"

namespace {

using namespace zandrel_vocrest_render;
using render_fixture::make_source;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::PreviewMode;

TEST(PreviewTest, OffPlaysTheRecording) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    s.notes[0].edits.pitch_offset_cents = 300.0f;
    // With no preview mode set there is no preview at all, and render_source then returns the
    // recording despite the 300 cent edit.
    EXPECT_FALSE(preview::render(s.input(true, true), RenderConfig::defaults()).has_value());
    EXPECT_EQ(render_source(s.input(true, true), RenderConfig::defaults()), s.audio);
}

TEST(PreviewTest, SynthFallsBackToTheCentreAndIsSilentPastTheLevels) {
    auto s = make_source(1.0, {{0.1, 0.5}}, 2);
    s.params.preview = PreviewMode::synth;
    // An unvoiced stretch inside the note still sounds, at the note's centre pitch.
    for (std::size_t f = 30; f < 60; ++f) s.frames.f0_hz[f] = std::nanf("");
    const auto shown = preview::render(s.input(true, true), RenderConfig::defaults());
    ASSERT_TRUE(shown.has_value());
    ASSERT_EQ(shown->channels.size(), 2u);
    EXPECT_EQ(shown->channels[0], shown->channels[1]);
    double energy = 0.0;
    // At 256 samples a frame this is 7680 to 15359, the unvoiced stretch, well inside the note's
    // 4800 to 24000.
    for (std::size_t i = 30 * 256; i < 60 * 256; ++i) energy += shown->channels[0][i] * shown->channels[0][i];
    EXPECT_GT(energy, 1.0);
    // Sample 2000 lies before the note's start at 4800, where no tone may sound.
    EXPECT_EQ(shown->channels[0][2000], 0.0f);
    // Ten levels reach sample 2560, while sample 12000 belongs to frame 46.
    s.frames.rms.resize(10);  // beyond the level list the tone is silent
    EXPECT_EQ(preview::render(s.input(true, true), RenderConfig::defaults())->channels[0][12000], 0.0f);
    RenderConfig none = RenderConfig::defaults();
    // Zero harmonics still gives a preview, one of silence, instead of none.
    none.preview.synth_harmonics = 0;
    const auto silent = preview::render(s.input(true, true), none);
    for (float v : silent->channels[0]) ASSERT_EQ(v, 0.0f);
}

TEST(PreviewTest, TempoPreviewMovesNotesLater) {
    auto s = make_source(2.0, {{1.0, 1.4}});
    s.params.preview = PreviewMode::tempo;
    const auto shown = preview::render(s.input(true, true), RenderConfig::defaults());
    ASSERT_TRUE(shown.has_value());
    // Every note moves by 25 % of its position: the one at 1 s (to 1.4 s) plays from 1.25 s
    // (to 1.75 s), and the output grows by its end's move.
    EXPECT_EQ(shown->frames(), static_cast<std::size_t>(96000 + 16800));
    // Level of 10 ms (480 samples) of the first channel. The probe at 1.2 s must be quiet although
    // the note sounded there in the recording, and those at 1.27 and 1.7 s lie just inside the
    // moved note.
    auto rms = [&](double from_seconds) {
        double sum = 0.0;
        const std::size_t from = static_cast<std::size_t>(from_seconds * 48000);
        for (std::size_t i = from; i < from + 480; ++i) sum += shown->channels[0][i] * shown->channels[0][i];
        return std::sqrt(sum / 480.0);
    };
    EXPECT_LT(rms(1.2), 0.01);
    EXPECT_GT(rms(1.27), 0.1);
    EXPECT_GT(rms(1.7), 0.1);
}

TEST(PreviewTest, SibilanceKeepsOrRemovesTheSibilants) {
    auto s = make_source(1.0, {{0.1, 0.5}});
    s.notes[0].analysed.sibilants = {{9600, 12000}};
    s.params.preview = PreviewMode::sibilance;
    struct Case { float pct; float tone_factor; float sibilant_factor; };
    for (const Case c : {Case{100.0f, 0.0f, 1.0f}, Case{-100.0f, 1.0f, 0.0f}}) {
        SCOPED_TRACE(c.pct);
        s.params.preview_sibilance_pct = c.pct;
        const auto shown = preview::render(s.input(true, true), RenderConfig::defaults());
        ASSERT_TRUE(shown.has_value());
        // Sample 20000 is in the tone and 10800 in the middle of the sibilant. With factors of 1
        // and 0 the exact comparison demands an untouched sample or plain silence.
        EXPECT_EQ(shown->channels[0][20000], s.audio.channels[0][20000] * c.tone_factor);
        EXPECT_EQ(shown->channels[0][10800], s.audio.channels[0][10800] * c.sibilant_factor);
    }
}

TEST(MonitorTest, WindowIsCentredInTheNote) {
    Note note;
    note.span = {1000, 2000};
    // The centre is 1500, and half of 400 on either side gives 1300 to 1700. A longer window is
    // cut to the note.
    EXPECT_EQ(monitor::window_of(note, 400), (zandrel_vocrest_model::SampleSpan{1300, 1700}));
    EXPECT_EQ(monitor::window_of(note, 4000), (zandrel_vocrest_model::SampleSpan{1000, 2000}));
    note.span = {500, 501};
    EXPECT_EQ(monitor::window_of(note, 4000), (zandrel_vocrest_model::SampleSpan{500, 501}));
    note.span = {500, 500};
    // An empty note still gives a window of one sample.
    EXPECT_EQ(monitor::window_of(note, 4000), (zandrel_vocrest_model::SampleSpan{500, 501}));
}

// Shows the curves and the time map that PSOLA was given.
class ShownEngines : public render_fixture::MarkEngines {
public:
    // Mutable because psola is a const override; both fields hold the values of the latest call,
    // so read them before rendering again.
    mutable std::vector<float> pitch;
    mutable double forward_of_end = 0.0;
    std::vector<float> psola(const PsolaRequest& r) const override {
        pitch = r.curves.pitch;
        // 24000 is the unedited end of the note at 0.5 s, which comes back unchanged only if the
        // map leaves that point in place.
        forward_of_end = r.time_map.forward(24000.0);
        return std::vector<float>(r.length, 0.1f);
    }
};

TEST(MonitorTest, RendersAtTheEditedPitchIgnoringTiming) {
    auto s = make_source(1.0, {{0.1, 0.5}}, 2);
    Note note = s.notes[0];
    // Edits a copy, so the source passed in keeps its own note without the timing change.
    note.edits.time.end_delta = 9000;
    ShownEngines engines;
    const auto window = monitor::render_note_window(s.input(), note, 10000, 10500, RenderConfig::defaults(), 0.0f, engines);
    ASSERT_EQ(window.size(), 2u);
    EXPECT_EQ(window[0].size(), 500u);
    // The note has no pitch edit and the extra shift is 0, so the curve must be flat.
    for (float v : engines.pitch) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(engines.forward_of_end, 24000.0);  // timing edits are not applied
    monitor::render_note_window(s.input(), note, 10000, 10500, RenderConfig::defaults(), 150.0f, engines);
    // The 150 cents passed in show up in the curve although the note itself is unshifted.
    EXPECT_EQ(engines.pitch[20], 150.0f);
    // An end before the start gives channels without samples.
    EXPECT_TRUE(monitor::render_note_window(s.input(), note, 500, 400, RenderConfig::defaults(), 0.0f, engines)[0].empty());
}

}  // namespace
