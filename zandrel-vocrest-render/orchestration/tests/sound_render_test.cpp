/*
 * Checks that sound-editor settings reach the rendered audio by each render route: a whole
 * document, a single source, and the cached incremental render. The first test compares a shaped
 * render with a plain one by level and by harmonic means. The other two demand that the
 * incremental result equals the single-source render exactly, first without an earlier cache and
 * then with one. The tests depend on repeatable output, since sample buffers are compared for
 * equality and not within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "render_fixture.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/document.h"
#include "zandrel_vocrest_render/incremental.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_render/sound_spectra.h"

namespace {

using namespace zandrel_vocrest_render;
using render_fixture::make_source;
using zandrel_vocrest_model::AudioBuffer;

// Root mean square over the half-open range from `from` to `to`. The caller must keep `to` above
// `from` and within the span, since neither the division nor the indexing is guarded. Summing in
// double keeps rounding small over thousands of squares.
double rms(std::span<const float> samples, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// A document with one analysed source on one track, rendered whole.
AudioBuffer render_with(const zandrel_vocrest_model::SoundEditorSettings& sound, const RenderConfig& config) {
    const auto made = make_source(1.0, {{0.1, 0.45}, {0.5, 0.9}});
    zandrel_vocrest_model::Document document;
    document.sample_rate = 48000;
    zandrel_vocrest_model::Source source;
    source.id = 1;
    source.notes = made.notes;
    source.sound = sound;
    auto analysis = std::make_shared<zandrel_vocrest_model::Analysis>();
    analysis->frames = made.frames;
    source.analysis = analysis;
    document.sources.push_back(source);
    zandrel_vocrest_model::Track track;
    // The leading 1 matches `source.id`, which ties the clip to the source added above.
    track.clips.push_back(zandrel_vocrest_model::Clip{1, 0, 0, 48000});
    document.tracks.push_back(track);
    const auto audio = std::make_shared<const AudioBuffer>(made.audio);
    // The lookup ignores the id it is given, which is enough for a document with one source. It
    // captures `audio` by reference, so it must not outlive this function.
    const SourceAudio lookup = [&](std::uint32_t) { return audio; };
    return render_document(document, lookup, std::nullopt, 1, config);
}

TEST(SoundRenderTest, ADocumentWithSoundEditsRendersThem) {
    const RenderConfig config = RenderConfig::defaults();
    const AudioBuffer plain = render_with({}, config);
    zandrel_vocrest_model::SoundEditorSettings quieter;
    quieter.gain_db = -6.0f;
    // Index 1 is the second harmonic, as the bars count from 0.
    quieter.harmonics_db[1] = -12.0f;
    const AudioBuffer shaped = render_with(quieter, config);
    ASSERT_EQ(shaped.frames(), plain.frames());
    EXPECT_NE(shaped.channels, plain.channels);
    // The gain lowers the level (the bar's level compensation gives a little of it back) and
    // the bar cuts the second harmonic against the first.
    const double change = 20.0 * std::log10(rms(shaped.channels[0], 6000, 20000) / rms(plain.channels[0], 6000, 20000));
    // The samples 6000 to 20000 are 0.125 s to about 0.417 s at 48 kHz, inside the first note (0.1
    // s to 0.45 s), so silence around the notes does not dilute the level.
    EXPECT_NEAR(change, -5.0, 1.0);
    const auto made = make_source(1.0, {{0.1, 0.45}, {0.5, 0.9}});
    const auto spectrum = [&](const AudioBuffer& audio) {
        return sound::source_spectra(audio, made.frames, made.notes, {}, config.sound).harmonic_means;
    };
    const auto before = spectrum(plain), after = spectrum(shaped);
    // Taking harmonic 2 relative to harmonic 1 cancels the output gain, which moves both alike.
    // The expected cut is less than 12 dB because a share of 0.15, the default `bar_leak`, passes
    // unchanged: 0.251 × 0.85 + 0.15 is about 0.364, or roughly -8.8 dB.
    EXPECT_NEAR((after[1] - after[0]) - (before[1] - before[0]), 20.0 * std::log10(std::pow(10.0, -0.6) * 0.85 + 0.15), 0.5);
    // With the settings bypassed the render is the plain one again, bit for bit.
    quieter.bypass = true;
    // The gain and the bar are still set here, so equality shows that bypass overrides them.
    EXPECT_EQ(render_with(quieter, config).channels, plain.channels);
}

TEST(SoundRenderTest, AZeroWindowFromASettingsLayerEnds) {
    // Zero is the edge case for both lengths: the window falls back to an FFT size of 1 and the
    // dynamics block to one sample, so the loops over frames and blocks still advance.
    const auto layer = zandrel_vocrest_json::parse(R"({"sound": {"window_seconds": 0, "dynamics_frame_seconds": 0}})");
    ASSERT_TRUE(layer);
    const auto config = zandrel_vocrest_json::from_value<RenderConfig>(*layer);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->sound.window_seconds, 0.0);
    auto source = make_source(0.5, {{0.1, 0.4}});
    source.sound.harmonics_db[0] = -6.0f;
    // A non-zero percentage is needed to get past the early return of the dynamics stage and reach
    // its block length.
    source.sound.dynamics_pct = 30.0f;
    source.notes[0].edits.pitch_offset_cents = 100.0f;
    const AudioBuffer out = render_source(source.input(), *config);
    ASSERT_EQ(out.frames(), source.audio.frames());
    for (float v : out.channels[0]) ASSERT_TRUE(std::isfinite(v));
    // The incremental render shapes the same way.
    const auto audio = std::make_shared<const AudioBuffer>(source.audio);
    const auto frames = std::make_shared<const zandrel_vocrest_model::Frames>(source.frames);
    const incremental::CachedInput cached{source.input(), audio, frames};
    // The null pointer means that there is no earlier cache to reuse.
    const auto rendered = incremental::render_source_cached(cached, *config, 0.5, nullptr);
    EXPECT_EQ(*rendered.cache.processed, out.channels);
}

TEST(SoundRenderTest, TheIncrementalRenderShapesAsThePlainOne) {
    auto source = make_source(1.0, {{0.1, 0.45}, {0.5, 0.9}});
    source.sound.harmonics_db[0] = 4.0f;
    source.sound.macros.tonality_pct = 20.0f;
    // Together with the harmonic bar and the macro, this makes both the spectral pass and a
    // time-domain stage take part in the comparison.
    source.sound.amplitude_env.start_level_pct = -40.0f;
    source.notes[1].edits.pitch_offset_cents = 200.0f;
    const RenderConfig config = RenderConfig::defaults();
    const auto audio = std::make_shared<const AudioBuffer>(source.audio);
    const auto frames = std::make_shared<const zandrel_vocrest_model::Frames>(source.frames);
    const incremental::CachedInput cached{source.input(), audio, frames};
    const auto first = incremental::render_source_cached(cached, config, 0.5, nullptr);
    const AudioBuffer plain = render_source(source.input(), config);
    EXPECT_EQ(*first.cache.processed, plain.channels);
    source.notes[0].edits.pitch_offset_cents = -100.0f;
    // The edit comes with a new revision of the note, while `audio` and `frames` stay the same
    // shared objects, so the notes are the only input that differs from the first render.
    ++source.notes[0].revision;
    const incremental::CachedInput again{source.input(), audio, frames};
    const auto second = incremental::render_source_cached(again, config, 0.5, &first.cache);
    // The reference is rendered afresh from the edited notes, so stale material carried over from
    // `first.cache` would show up as a difference.
    EXPECT_EQ(*second.cache.processed, render_source(source.input(), config).channels);
}

}  // namespace
