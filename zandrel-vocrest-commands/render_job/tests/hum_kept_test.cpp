// A voice over a steady 50 Hz mains hum, detected and edited as a user does it and rendered by
// each engine with the session's settings: the hum is no voice, and the render keeps it at its
// recorded level inside the edited notes as it does beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "session_detection.h"

namespace {

namespace test_signals = zandrel_vocrest_testing::test_signals;
using zandrel_vocrest_model::RenderEngine;

constexpr std::uint32_t rate = 48000;
constexpr double hum_hz = 50.0;

using session_detection::rules_7;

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

}  // namespace

TEST(HumKept, TheHumKeepsItsLevelInsideAndBesideEditedNotes) {
    const std::vector<float> samples = take();
    const auto detection = session_detection::detected(samples, rate);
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
            const double change = test_signals::level_at_db(output, from, to, hum_hz, rate) -
                                  test_signals::level_at_db(samples, from, to, hum_hz, rate);
            std::printf("  engine %d, %+5.0f c, note %zu: hum %+.2f dB\n", static_cast<int>(c.engine), c.cents, k + 1, change);
            EXPECT_LT(std::fabs(change), 1.0) << "note " << k + 1;
        }
    }
}
