// The period-synchronous stretch on its own: an identity walk gives the source back, and
// doubling the duration of a steady tone keeps every cycle whole, with the base settings and
// with those of rule set 7 (hold, releases, run-edge extension, multi-cycle events).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grain_fixtures.h"
#include "zandrel_vocrest_render/stretch.h"

namespace zr = zandrel_vocrest_render::resample;
namespace zp = zandrel_vocrest_render::psola;
namespace fx = grain_fixtures;

namespace {

struct Walked {
    std::vector<double> signal;  // normalised, element 0 at stretched position `origin`
    std::int64_t origin = 0;
};

/// Stretches `samples` so that output sample j (from `first`) reads source `first + j / factor`.
Walked walk(const std::vector<float>& samples, double factor, const zr::ResampleConfig& config,
            std::span<const zandrel_vocrest_model::SampleSpan> protected_spans = {}) {
    const auto frames = fx::frames_of(samples.size(), 200.0);
    const zp::SourceView view(frames, {});
    const auto marks = zp::matched_marks(view, samples, zp::PsolaConfig::render_defaults(), 0.0,
                                         static_cast<double>(samples.size()));
    const auto corr = zr::cycle_correlation(samples, marks);
    const double first = 4800.0;
    const auto count = static_cast<std::size_t>((static_cast<double>(samples.size()) - 2 * first) * factor);
    std::vector<double> source_pos(count), intermediate(count);
    for (std::size_t j = 0; j < count; ++j) {
        source_pos[j] = first + static_cast<double>(j) / factor;
        intermediate[j] = first + static_cast<double>(j);
    }
    const zr::SincKernel kernel = zr::SincKernel::of(config);
    const zr::StretchPlan plan{zr::SampleWindow{samples, 0}, marks, corr, source_pos, intermediate, protected_spans,
                               kernel, config, {}, config.unvoiced_grain_seconds * fx::rate, fx::rate,
                               static_cast<std::int64_t>(std::ceil(config.event_search_periods))};
    zr::Stretched st = zr::stretch(intermediate.front(), intermediate.back(), plan);
    Walked w;
    w.origin = st.origin;
    w.signal.resize(st.sum.size());
    for (std::size_t k = 0; k < st.sum.size(); ++k)
        w.signal[k] = st.weight[k] > 1e-6 ? st.sum[k] / st.weight[k] : 0.0;
    return w;
}

double correlation_at(const std::vector<double>& s, std::size_t from, std::size_t to, std::size_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i + lag < to; ++i) {
        xy += s[i] * s[i + lag];
        xx += s[i] * s[i];
        yy += s[i + lag] * s[i + lag];
    }
    return xy / std::sqrt(xx * yy);
}

}  // namespace

TEST(StretchWalkTest, IdentityWalkGivesTheSourceBack) {
    const auto tone = fx::tone(200.0, fx::rate / 2);
    for (bool rules7 : {false, true}) {
        SCOPED_TRACE(rules7 ? "rule set 7" : "base");
        const Walked w = walk(tone, 1.0, rules7 ? fx::rules7_resample() : zr::ResampleConfig{});
        double e = 0, p = 0;
        for (std::size_t x = 6000; x < 18000; ++x) {
            const double d = w.signal[static_cast<std::size_t>(static_cast<std::int64_t>(x) - w.origin)] - tone[x];
            e += d * d;
            p += static_cast<double>(tone[x]) * tone[x];
        }
        EXPECT_LT(10.0 * std::log10(e / p), -40.0);
    }
}

TEST(StretchWalkTest, DoublingASteadyToneKeepsEveryCycleWhole) {
    const auto tone = fx::tone(200.0, fx::rate / 2);
    const double level = std::sqrt([&] {
        double p = 0;
        for (std::size_t x = 6000; x < 18000; ++x) p += static_cast<double>(tone[x]) * tone[x];
        return p / 12000.0;
    }());
    for (bool rules7 : {false, true}) {
        SCOPED_TRACE(rules7 ? "rule set 7" : "base");
        const Walked w = walk(tone, 2.0, rules7 ? fx::rules7_resample() : zr::ResampleConfig{});
        ASSERT_GT(w.signal.size(), 28000u);
        EXPECT_GT(correlation_at(w.signal, 2000, 26000, 240), 0.98);
        double p = 0;
        for (std::size_t k = 2000; k < 26000; ++k) p += w.signal[k] * w.signal[k];
        EXPECT_NEAR(20.0 * std::log10(std::sqrt(p / 24000.0) / level), 0.0, 1.0);
    }
}

TEST(StretchWalkTest, ProtectedSpanHoldsOffEveryEvent) {
    // Doubling with the whole source protected: no cycle is repeated, so the voiced copy runs
    // through the source at its own rate, while the unprotected walk repeats cycles. The tone
    // swells, so repeated cycles show as a lower level than the source has at that position.
    auto tone = fx::tone(200.0, fx::rate / 2);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] *= static_cast<float>(0.2 + static_cast<double>(i) / 30000.0);
    const std::vector<zandrel_vocrest_model::SampleSpan> everything{{0, 48000}};
    auto error_to_source = [&](const Walked& w) {
        double e = 0, p = 0;
        for (std::size_t k = 2000; k < 14000; ++k) {
            const double d = w.signal[k] - tone[static_cast<std::size_t>(static_cast<std::int64_t>(k) + w.origin)];
            e += d * d;
            p += static_cast<double>(tone[static_cast<std::size_t>(static_cast<std::int64_t>(k) + w.origin)]) *
                 tone[static_cast<std::size_t>(static_cast<std::int64_t>(k) + w.origin)];
        }
        return 10.0 * std::log10(e / p);
    };
    EXPECT_LT(error_to_source(walk(tone, 2.0, zr::ResampleConfig{}, everything)), -40.0);
    EXPECT_GT(error_to_source(walk(tone, 2.0, zr::ResampleConfig{})), -20.0);
}
