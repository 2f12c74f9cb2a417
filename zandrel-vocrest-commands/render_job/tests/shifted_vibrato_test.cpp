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

namespace {

namespace za = zandrel_vocrest_analysis;
using zandrel_vocrest_model::RenderEngine;

constexpr std::uint32_t rate = 48000;

// 4 s at 220 Hz with eleven harmonics and a vibrato of ±50 cents at 5.5 Hz.
std::vector<float> vibrato_tone() {
    std::vector<float> out(4 * rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = 220.0 * std::exp2(50.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
        phase += 2.0 * std::numbers::pi * hz / rate;
        double v = 0.0;
        for (int h = 1; h <= 11; ++h) v += std::pow(0.7, h - 1) * std::sin(phase * h);
        const double fade = std::min({1.0, t / 0.05, (4.0 - t) / 0.05});
        out[i] = static_cast<float>(0.25 * fade * v);
    }
    return out;
}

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

struct Fit {
    double shift_ms = 0.0;       // where the output's contour lies best on the input's (+: ahead)
    double median_cents = 0.0;   // at no shift
    double far_share = 0.0;      // frames more than 50 cents off, at no shift
};

Fit fit(const std::vector<float>& input, const std::vector<float>& output, double ratio) {
    constexpr std::size_t step = 24;  // samples per frame at 0.5 ms
    auto errors = [&](long shift) {
        std::vector<double> e;
        const std::size_t n = std::min(input.size(), output.size());
        for (std::size_t i = 400; i + 400 < n; ++i) {
            const long j = static_cast<long>(i) - shift;
            if (!(input[i] > 0.0f) || !(output[static_cast<std::size_t>(j)] > 0.0f)) continue;
            e.push_back(std::fabs(1200.0 * std::log2(output[static_cast<std::size_t>(j)] / (input[i] * ratio))));
        }
        return e;
    };
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 1e9;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    Fit out;
    double best = 1e9;
    for (long shift = -60; shift <= 60; ++shift) {
        const double m = median(errors(shift));
        if (m < best) {
            best = m;
            out.shift_ms = static_cast<double>(shift) * 1000.0 * step / rate;
        }
    }
    const auto at_zero = errors(0);
    out.median_cents = median(at_zero);
    out.far_share = static_cast<double>(std::count_if(at_zero.begin(), at_zero.end(), [](double c) { return c > 50.0; })) /
                    static_cast<double>(std::max<std::size_t>(at_zero.size(), 1));
    return out;
}

const auto& rules_7() {
    static const auto settings = zandrel_vocrest_commands::tuning_settings::Settings::for_rules(7);
    return settings;
}

// The notes of `samples` as the rules-7 settings detect them.
za::Detection detected(const std::vector<float>& samples) {
    std::uint64_t next_id = 1;
    za::ProgressFn go_on = za::progress::never_cancels();
    za::DetectionRequest request;
    request.samples = samples;
    request.sample_rate = rate;
    request.config = &rules_7().detect;
    return za::detect(request, next_id, go_on).value();
}

// The first channel of `samples` rendered with the (edited) detection by `engine`.
std::vector<float> rendered(const std::vector<float>& samples, const za::Detection& detection, RenderEngine engine) {
    const auto audio = zandrel_vocrest_model::AudioBuffer::mono(rate, samples);
    auto params = detection.analysis.params;
    params.engine = engine;
    const zandrel_vocrest_model::SoundEditorSettings sound;
    const zandrel_vocrest_render::SourceInput input{detection.notes, nullptr, audio, detection.analysis.frames,
                                                    params, sound};
    auto out = zandrel_vocrest_render::render_source(input, rules_7().render);
    return out.channels.empty() ? std::vector<float>{} : std::move(out.channels[0]);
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
        const Fit f = fit(input_contour, contour(output), ratio);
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
    expect_shift_in_place(vibrato_tone(), {RenderEngine::psola, RenderEngine::harmonic, RenderEngine::resample}, 5.0);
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
    const auto samples = vibrato_tone();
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
