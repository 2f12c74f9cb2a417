// A sung tone with vibrato and a run of short spoken-like syllables, detected and shifted up
// by 200 cents as a user does it, rendered by each engine the automatic choice can pick: the
// output's pitch contour, read by our own tracker, must lie on the input's contour times the
// shift ratio without a time offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/frames.h"
#include "zandrel_vocrest_analysis/pitch_track.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "session_detection.h"

namespace {

namespace za = zandrel_vocrest_analysis;
namespace test_signals = zandrel_vocrest_testing::test_signals;
using zandrel_vocrest_model::RenderEngine;

constexpr std::uint32_t rate = 48000;

// Our tracker's classic path at a 0.5 ms hop: fine enough to see a time offset under 1 ms.
std::vector<float> contour(const std::vector<float>& samples) {
    za::DetectConfig config;
    config.tracker = za::Tracker::yin_viterbi;
    config.frames.hop_seconds = 0.0005;
    const za::pitch_track::TrackRequest request{.samples = samples, .sample_rate = rate, .config = &config};
    return za::pitch_track::track_frames(request, za::frames::analyse_frames(samples, rate, config.frames))
        .value()
        .frames.f0_hz;
}

using session_detection::rules_7;

za::Detection detected(const std::vector<float>& samples) { return session_detection::detected(samples, rate); }

// The first channel of `samples` rendered with the (edited) detection by `engine`.
std::vector<float> rendered(const std::vector<float>& samples, const za::Detection& detection, RenderEngine engine) {
    const auto audio = zandrel_vocrest_model::AudioBuffer::mono(rate, samples);
    auto params = detection.analysis.params;
    params.engine = engine;
    const zandrel_vocrest_model::SoundEditorSettings sound;
    const zandrel_vocrest_render::SourceInput input{detection.notes, nullptr, audio, detection.analysis.frames,
                                                    params, sound};
    auto out = zandrel_vocrest_render::render_source(input, rules_7().render);
    return out.channels.empty() ? std::vector<float>{} : out.channels[0].to_vector();
}

// Raises every detected note of `samples` by 200 cents and checks, for each engine, that the
// rendered contour lies on the input's without a time offset.
void expect_shift_in_place(const std::vector<float>& samples, std::initializer_list<RenderEngine> engines,
                           double max_median_cents) {
    auto detection = detected(samples);
    ASSERT_FALSE(detection.notes.empty());
    for (auto& note : detection.notes) note.edits.pitch_offset_cents = 200.0f;
    const auto input_contour = contour(samples);
    const double ratio = std::exp2(200.0 / 1200.0);
    for (RenderEngine engine : engines) {
        SCOPED_TRACE(::testing::Message() << "engine " << static_cast<int>(engine));
        const auto output = rendered(samples, detection, engine);
        ASSERT_FALSE(output.empty());
        const auto output_contour = contour(output);
        // Frames 0.5 ms apart; 200 ms at each end left out.
        const auto f = test_signals::fit_contours({.input = input_contour,
                                                   .output = output_contour,
                                                   .ratio = ratio,
                                                   .frame_seconds = 0.0005,
                                                   .max_shift_frames = 60,
                                                   .edge_frames = 400});
        std::printf("  %zu notes, engine %d: contour %+.1f ms, median %.2f cents, %.2f %% beyond 50 cents\n",
                    detection.notes.size(), static_cast<int>(engine), f.shift_ms, f.median_cents,
                    100.0 * f.far_share);
        EXPECT_LE(std::fabs(f.shift_ms), 1.0);
        EXPECT_LT(f.median_cents, max_median_cents);
        EXPECT_LT(f.far_share, 0.02);
    }
}

}  // namespace

TEST(ShiftedVibrato, OutputContourLiesOnTheInputsWithoutTimeOffset) {
    expect_shift_in_place(test_signals::vibrato_tone(rate),
                          {RenderEngine::psola, RenderEngine::harmonic, RenderEngine::resample}, 5.0);
}

TEST(ShiftedVibrato, ShortGlidingSyllablesKeepTheirTiming) {
    // Syllables of 0.16 to 0.3 s falling or rising like speech, short notes: a pitch edit alone
    // must not play their starts at the period ratio. The engines a 200-cent shift is given to
    // (the resample engine takes small shifts only).
    namespace test_signals = zandrel_vocrest_testing::test_signals;
    std::mt19937 rng(3);
    test_signals::Signal s;
    s.rate = rate;
    test_signals::append_phrase(s, {.seconds = 0.0, .gap_seconds = 0.15}, rng);
    const double hz[][2] = {{180, 140}, {150, 175}, {200, 150}, {130, 125}, {170, 210}, {160, 120}};
    for (int k = 0; k < 6; ++k)
        test_signals::append_phrase(s, {.seconds = 0.16 + 0.028 * k, .start_hz = hz[k][0], .end_hz = hz[k][1],
                                        .harmonics = 11, .breath_seconds = 0.03, .gap_seconds = 0.09}, rng);
    test_signals::add_noise(s, 40.0, rng);
    expect_shift_in_place(s.samples, {RenderEngine::psola, RenderEngine::harmonic}, 8.0);
}

TEST(ShiftedVibrato, AFlattenedVibratoLiesFlat) {
    // Modulation scaled to 0: each engine must cancel the vibrato where it is, not a few
    // milliseconds away (which leaves part of it in).
    const auto samples = test_signals::vibrato_tone(rate);
    auto detection = detected(samples);
    for (auto& note : detection.notes) note.edits.pitch_curve_scale.modulation_pct = 0.0f;
    for (RenderEngine engine : {RenderEngine::psola, RenderEngine::harmonic, RenderEngine::resample}) {
        SCOPED_TRACE(::testing::Message() << "engine " << static_cast<int>(engine));
        const auto output = rendered(samples, detection, engine);
        ASSERT_FALSE(output.empty());
        const auto out = contour(output);
        std::vector<double> e;  // cents from 220 Hz, the fades left out
        for (std::size_t i = 800; i + 800 < out.size(); ++i)
            if (out[i] > 0.0f) e.push_back(std::fabs(1200.0 * std::log2(out[i] / 220.0)));
        ASSERT_GT(e.size(), out.size() / 2);
        std::sort(e.begin(), e.end());
        const double median = e[e.size() / 2], p90 = e[e.size() * 9 / 10];
        std::printf("  engine %d: flattened vibrato, median %.2f cents, 90th percentile %.2f\n",
                    static_cast<int>(engine), median, p90);
        EXPECT_LT(median, 3.0);
        EXPECT_LT(p90, 4.5);
    }
}
