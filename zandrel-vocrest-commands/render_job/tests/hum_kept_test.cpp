// A voice over a steady 50 Hz mains hum, detected and edited as a user does it and rendered by
// each engine with the session's settings: the hum is no voice, and the render keeps it at its
// recorded level inside the edited notes as it does beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_render/render.h"

namespace {

namespace za = zandrel_vocrest_analysis;
using zandrel_vocrest_model::RenderEngine;

constexpr std::uint32_t rate = 48000;
constexpr double hum_hz = 50.0;

const auto& rules_7() {
    static const auto settings = zandrel_vocrest_commands::tuning_settings::Settings::for_rules(7);
    return settings;
}

struct Sung {
    double start, end, hz;
};
constexpr Sung sung[] = {{0.2, 0.8, 200.0}, {0.95, 1.55, 220.0}, {1.7, 2.3, 247.0}, {2.45, 3.05, 262.0}};

// Four notes of a voice of eight harmonics, 30 dB over a 50 Hz hum that runs throughout.
std::vector<float> take() {
    std::vector<float> x(static_cast<std::size_t>(3.3 * rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.02 * std::sin(2.0 * std::numbers::pi * hum_hz * t);
        for (const Sung& s : sung) {
            if (t < s.start || t >= s.end) continue;
            const double fade = std::min({1.0, (t - s.start) / 0.03, (s.end - t) / 0.03});
            for (int h = 1; h <= 8; ++h) v += 0.25 * fade * std::pow(0.7, h - 1) * std::sin(2.0 * std::numbers::pi * s.hz * h * t);
        }
        x[i] = static_cast<float>(v);
    }
    return x;
}

// The level at `hz` of samples [from, to), through a Hann window.
double level_db(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
    double re = 0.0, im = 0.0, sum = 0.0;
    const double n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const double k = static_cast<double>(i - from);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / (n - 1.0));
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(phase);
        im += w * x[i] * std::sin(phase);
        sum += w;
    }
    return 20.0 * std::log10(2.0 * std::hypot(re, im) / sum + 1e-12);
}

}  // namespace

TEST(HumKept, TheHumKeepsItsLevelInsideAndBesideEditedNotes) {
    const std::vector<float> samples = take();
    std::uint64_t next_id = 1;
    za::ProgressFn go_on = za::progress::never_cancels();
    za::DetectionRequest request;
    request.samples = samples;
    request.sample_rate = rate;
    request.config = &rules_7().detect;
    auto detection = za::detect(request, next_id, go_on).value();
    ASSERT_EQ(detection.notes.size(), 4u);
    const auto audio = zandrel_vocrest_model::AudioBuffer::mono(rate, samples);
    const zandrel_vocrest_model::SoundEditorSettings sound;
    struct Case {
        RenderEngine engine;
        float cents;
    };
    for (const Case c : {Case{RenderEngine::automatic, 200.0f}, Case{RenderEngine::automatic, -1200.0f},
                         Case{RenderEngine::psola, 300.0f}, Case{RenderEngine::harmonic, -200.0f},
                         Case{RenderEngine::resample, 200.0f}}) {
        SCOPED_TRACE(::testing::Message() << "engine " << static_cast<int>(c.engine) << ", " << c.cents << " cents");
        // The second and third notes edited, the first and last left as they are.
        auto notes = detection.notes;
        notes[1].edits.pitch_offset_cents = c.cents;
        notes[2].edits.pitch_offset_cents = c.cents;
        auto params = detection.analysis.params;
        params.engine = c.engine;
        const zandrel_vocrest_render::SourceInput input{notes, nullptr, audio, detection.analysis.frames, params, sound};
        const auto rendered = zandrel_vocrest_render::render_source(input, rules_7().render);
        ASSERT_FALSE(rendered.channels.empty());
        const std::vector<float> output = rendered.channels[0].to_vector();
        ASSERT_GE(output.size(), samples.size());
        for (std::size_t k = 0; k < 4; ++k) {
            const auto from = static_cast<std::size_t>((sung[k].start + 0.05) * rate);
            const auto to = static_cast<std::size_t>((sung[k].end - 0.05) * rate);
            const double change = level_db(output, from, to, hum_hz) - level_db(samples, from, to, hum_hz);
            std::printf("  engine %d, %+5.0f c, note %zu: hum %+.2f dB\n", static_cast<int>(c.engine), c.cents, k + 1, change);
            EXPECT_LT(std::fabs(change), 1.0) << "note " << k + 1;
        }
    }
}
