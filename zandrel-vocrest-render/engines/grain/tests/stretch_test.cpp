// The period-synchronous stretch on its own: an identity walk gives the source back, and
// doubling the duration of a steady tone keeps every cycle whole, with the base settings and
// with those of rule set 7 (hold, releases, run-edge extension, multi-cycle events).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

/// Hands `use` the plan that stretches `samples` (with pitch track `frames`) so that output
/// sample j (from `first`) reads source `first + j / factor`, and the stretched span's ends.
template <typename Use>
void with_plan(const std::vector<float>& samples, const zandrel_vocrest_model::Frames& frames, double factor,
               const zr::ResampleConfig& config, std::span<const zandrel_vocrest_model::SampleSpan> protected_spans,
               Use&& use) {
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
    use(plan, intermediate.front(), intermediate.back());
}

/// Stretches `samples` so that output sample j (from `first`) reads source `first + j / factor`.
Walked walk(const std::vector<float>& samples, double factor, const zr::ResampleConfig& config,
            std::span<const zandrel_vocrest_model::SampleSpan> protected_spans = {}) {
    Walked w;
    with_plan(samples, fx::frames_of(samples.size(), 200.0), factor, config, protected_spans,
              [&](const zr::StretchPlan& plan, double u_first, double u_last) {
                  zr::Stretched st = zr::stretch(u_first, u_last, plan);
                  w.origin = st.origin;
                  w.signal.resize(st.sum.size());
                  for (std::size_t k = 0; k < st.sum.size(); ++k)
                      w.signal[k] = st.weight[k] > 1e-6 ? st.sum[k] / st.weight[k] : 0.0;
              });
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
    const Walked protected_walk = walk(tone, 2.0, zr::ResampleConfig{}, everything);
    EXPECT_LT(error_to_source(protected_walk), -40.0);
    EXPECT_GT(error_to_source(walk(tone, 2.0, zr::ResampleConfig{})), -20.0);
    // The same positions protected by spans in any order, nested in one another or touching:
    // the same walk. One span covering a part only is another walk.
    using Spans = std::vector<zandrel_vocrest_model::SampleSpan>;
    for (const Spans& spans : {Spans{{0, 48000}, {1000, 2000}}, Spans{{20000, 21000}, {0, 48000}, {5000, 5000}, {3000, 9000}},
                               Spans{{30000, 31000}, {40000, 41000}, {0, 48000}}, Spans{{24000, 48000}, {0, 24000}}}) {
        SCOPED_TRACE(spans.size());
        EXPECT_EQ(walk(tone, 2.0, zr::ResampleConfig{}, spans).signal, protected_walk.signal);
    }
    EXPECT_NE(walk(tone, 2.0, zr::ResampleConfig{}, Spans{{0, 3000}, {1000, 2000}}).signal, protected_walk.signal);
}

namespace {

/// A walk handed on through a sink: its normalised signal from the first index handed on,
/// and the checkpoints it handed.
struct Handed {
    std::vector<double> signal;
    std::int64_t from = -1;
    std::vector<zr::WalkCheckpoint> checkpoints;
};

/// Stretches a tone whose pitch track is broken by unvoiced gaps (so that the walk goes through
/// several voiced runs) by `factor`, handing it on; resumed from `resume` when given. Every
/// other gap holds quiet noise, the others the tone itself, which unvoiced grains hold through.
Handed walk_handed(double factor, const zr::ResampleConfig& config, const zr::WalkCheckpoint* resume) {
    static const std::vector<float> samples = [] {
        auto s = fx::tone(180.0, 3 * fx::rate);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::size_t t = i % 24000;
            if (t >= 16000 && t < 20000 && (i / 24000) % 2 == 0) {
                noise = noise * 1664525u + 1013904223u;
                s[i] = 0.01f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
            }
        }
        return s;
    }();
    auto frames = fx::frames_of(samples.size(), 180.0);
    for (std::size_t f = 0; f < frames.f0_hz.size(); ++f) {
        const std::size_t t = (f * frames.hop) % 24000;
        if (t >= 16000 && t < 20000) frames.f0_hz[f] = std::numeric_limits<float>::quiet_NaN();
    }
    Handed h;
    zr::StretchSink sink;
    sink.keep = 2000;
    sink.step = 700;
    sink.take = [&](zr::Stretched& st, std::int64_t end) {
        if (h.from < 0) h.from = st.base;
        for (std::int64_t i = 0; i < end - st.base; ++i) {
            const auto k = static_cast<std::size_t>(i);
            h.signal.push_back(st.weight[k] > 1e-6 ? (st.sum[k] + st.correction[k]) / st.weight[k] : 0.0);
        }
        const auto gone = static_cast<std::ptrdiff_t>(end - st.base);
        st.sum.erase(st.sum.begin(), st.sum.begin() + gone);
        st.weight.erase(st.weight.begin(), st.weight.begin() + gone);
        st.correction.erase(st.correction.begin(), st.correction.begin() + gone);
        st.base = end;
    };
    sink.checkpoint = [&](const zr::WalkCheckpoint& at) { h.checkpoints.push_back(at); };
    sink.checkpoint_every = 10000.0;
    with_plan(samples, frames, factor, config, {}, [&](const zr::StretchPlan& plan, double u_first, double u_last) {
        EXPECT_FALSE(zr::stretch(u_first, u_last, plan, &sink, resume).lost);
    });
    return h;
}

}  // namespace

TEST(StretchWalkTest, WalkResumedFromACheckpointGoesOnBitForBit) {
    // The first checkpoint stands before any run, the later ones after runs, unvoiced
    // stretches and held grains; resumed from each, the walk hands on what the whole walk did.
    for (bool rules7 : {false, true})
        for (double factor : {1.0, 1.6}) {
            SCOPED_TRACE(testing::Message() << (rules7 ? "rule set 7" : "base") << " ×" << factor);
            const zr::ResampleConfig config = rules7 ? fx::rules7_resample() : zr::ResampleConfig{};
            const Handed whole = walk_handed(factor, config, nullptr);
            ASSERT_GE(whole.checkpoints.size(), 4u);
            for (std::size_t c : {std::size_t{1}, whole.checkpoints.size() / 2, whole.checkpoints.size() - 1}) {
                SCOPED_TRACE(c);
                const zr::WalkCheckpoint& at = whole.checkpoints[c];
                const Handed resumed = walk_handed(factor, config, &at);
                ASSERT_EQ(resumed.from, at.held.base);
                const auto skip = static_cast<std::size_t>(resumed.from - whole.from);
                ASSERT_EQ(resumed.signal.size() + skip, whole.signal.size());
                std::size_t differing = 0;
                for (std::size_t k = 0; k < resumed.signal.size(); ++k)
                    if (resumed.signal[k] != whole.signal[skip + k]) ++differing;
                EXPECT_EQ(differing, 0u);
                // It hands on the whole walk's later checkpoints as well.
                std::vector<std::size_t> later, again;
                for (std::size_t i = c + 1; i < whole.checkpoints.size(); ++i) later.push_back(whole.checkpoints[i].mark);
                for (const zr::WalkCheckpoint& r : resumed.checkpoints) again.push_back(r.mark);
                EXPECT_EQ(again, later);
            }
        }
}
