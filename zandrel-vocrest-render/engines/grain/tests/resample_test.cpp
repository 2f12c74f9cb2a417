// The resample-and-stretch engine: bypasses, warped copies, pitch shifts and time stretches
// with the base settings and those of rule set 7, sibilant handling, the quiet bypass and the
// guards against settings without a finite margin or step.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <limits>
#include <numbers>
#include <vector>

#include "grain_fixtures.h"
#include "zandrel_vocrest_render/resample.h"
#include "zandrel_vocrest_render/stretch.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace zr = zandrel_vocrest_render::resample;
namespace zp = zandrel_vocrest_render::psola;
namespace fx = grain_fixtures;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_render::timemap::TimeMap;

namespace {

struct Source {
    std::vector<float> samples;
    zandrel_vocrest_model::Frames frames;
    std::vector<SampleSpan> excluded;
    zp::SourceView view;

    Source(std::vector<float> s, double f0, std::vector<SampleSpan> spans = {})
        : samples(std::move(s)), frames(fx::frames_of(samples.size(), f0)), excluded(std::move(spans)),
          view(frames, excluded) {}

    std::vector<float> render(const TimeMap& map, float cents, std::int64_t start, std::uint64_t length,
                              const zr::ResampleConfig& config = {},
                              const zp::PsolaConfig& psola = zp::PsolaConfig::render_defaults()) const {
        return zr::render(samples, view, map, fx::flat_curves(cents), {}, start, length, psola, config);
    }
};

/// A map that plays source [a, b) over output [a, a + factor (b - a)).
TimeMap stretch_map(double a, double b, double factor) {
    return TimeMap{{{a, a}, {b, a + factor * (b - a)}}};
}

std::vector<float> slice(const std::vector<float>& s, std::size_t from, std::size_t n) {
    return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(from),
                              s.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace

TEST(ResampleTest, SmallOrNoShiftWithAnIdentityMapIsTheSourceBitForBit) {
    const Source tone(fx::tone(200.0, fx::rate), 200.0);
    for (float cents : {0.0f, 1.0f, -1.6f}) {
        SCOPED_TRACE(cents);
        EXPECT_EQ(tone.render(TimeMap{}, cents, 9600, 19200), slice(tone.samples, 9600, 19200));
    }
    const auto shifted = tone.render(TimeMap{}, 2.0f, 9600, 19200);
    EXPECT_NE(shifted, slice(tone.samples, 9600, 19200));
    const double level = zandrel_vocrest_testing::test_signals::rms(shifted, 0, shifted.size());
    const double source_level = zandrel_vocrest_testing::test_signals::rms(tone.samples, 9600, 28800);
    EXPECT_NEAR(20.0 * std::log10(level / source_level), 0.0, 0.5);
    EXPECT_TRUE(tone.render(TimeMap{}, 200.0f, 9600, 0).empty());
}

TEST(ResampleTest, RenderEqualsRenderContentOverTheSameSamples) {
    const Source tone(fx::tone(180.0, fx::rate), 180.0);
    const zr::ResampleConfig config;
    const auto psola = zp::PsolaConfig::render_defaults();
    const auto curves = fx::flat_curves(200.0f);
    const auto whole = zr::render(tone.samples, tone.view, TimeMap{}, curves, {}, 20000, 4800, psola, config);
    const std::span<const float> part = std::span<const float>(tone.samples).subspan(5000);
    const auto windowed = zr::render_content(zr::ContentRequest{tone.samples, zr::SampleWindow{part, 5000}, tone.view,
                                                                TimeMap{}, curves, {}, 20000, 4800, psola, config});
    EXPECT_EQ(windowed, whole);
}

TEST(ResampleTest, DelayedMapOverUnvoicedSoundIsTheDelayedSource) {
    const Source noise(zandrel_vocrest_testing::test_signals::noise(fx::rate, 11),
                       std::numeric_limits<double>::quiet_NaN());
    const TimeMap delay{{{0.0, 100.0}}};
    const auto out = noise.render(delay, 0.0f, 10000, 9600);
    EXPECT_LT(fx::error_db(out, slice(noise.samples, 9900, 9600), 0, out.size()), -60.0);
}

TEST(ResampleTest, PitchShiftsAndStretchesKeepTheirTargets) {
    struct Case {
        const char* name;
        bool rules7;
        float cents;
        double factor;
    };
    const Case cases[] = {
        {"base up 200", false, 200.0f, 1.0},   {"rules 7 up 200", true, 200.0f, 1.0},
        {"base down 500", false, -500.0f, 1.0}, {"rules 7 up 1200", true, 1200.0f, 1.0},
        {"base stretch 1.5", false, 0.0f, 1.5}, {"rules 7 stretch 1.5", true, 0.0f, 1.5},
        {"rules 7 squeeze 0.7 and up 300", true, 300.0f, 0.7},
    };
    const Source tone(fx::tone(200.0, 2 * fx::rate), 200.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zr::ResampleConfig config = c.rules7 ? fx::rules7_resample() : zr::ResampleConfig{};
        const TimeMap map = c.factor == 1.0 ? TimeMap{} : stretch_map(9600.0, 57600.0, c.factor);
        const auto length = static_cast<std::uint64_t>(48000.0 * c.factor);
        const auto out = tone.render(map, c.cents, 9600, length, config);
        ASSERT_EQ(out.size(), length);
        const double f = fx::probe_f0(out, 4800, static_cast<std::size_t>(length) - 4800);
        EXPECT_NEAR(fx::cents_between(f, 200.0), c.cents, 3.0);
        // The level holds: no dropouts from missing grains.
        const double level = zandrel_vocrest_testing::test_signals::rms(out, 4800, static_cast<std::size_t>(length) - 4800);
        const double source_level = zandrel_vocrest_testing::test_signals::rms(tone.samples, 9600, 57600);
        EXPECT_NEAR(20.0 * std::log10(level / source_level), 0.0, 1.5);
    }
}

TEST(ResampleTest, SibilantSpansCopyTheSourceAndFadeTheShiftOut) {
    const std::vector<SampleSpan> spans{{24000, 28800}, {30000, 32000}};
    const Source tone(fx::tone(200.0, fx::rate), 200.0, spans);
    const auto out = tone.render(TimeMap{}, 200.0f, 19200, 14400);
    // 0.002 s = 96 samples of fade at each edge; inside that the output is the source.
    for (const SampleSpan& s : spans)
        for (auto k = static_cast<std::size_t>(s.start + 96 - 19200); k < static_cast<std::size_t>(s.end - 96 - 19200); ++k)
            ASSERT_EQ(out[k], tone.samples[k + 19200]) << k;
    EXPECT_NE(out[29400 - 19200], tone.samples[29400]);   // between them the shift holds
    const zr::Axes axes = zr::intermediate_axis(tone.view, TimeMap{}, fx::flat_curves(1200.0f), 19200, 14400, 0,
                                                zr::ResampleConfig{});
    EXPECT_DOUBLE_EQ(axes.ratio[24000 - 19200 + 100], 1.0);
    EXPECT_NEAR(axes.ratio[24000 - 19200 - 240], std::sqrt(2.0), 1e-12);   // half the cents
    EXPECT_DOUBLE_EQ(axes.ratio[24000 - 19200 - 480], 2.0);                // the full shift
}

TEST(ResampleTest, QuietBypassOnlyWhenSwitchedOnAndWeaklyPeriodic) {
    const Source noise(zandrel_vocrest_testing::test_signals::noise(fx::rate, 5),
                       std::numeric_limits<double>::quiet_NaN());
    const Source tone(fx::tone(200.0, fx::rate), 200.0);
    const auto psola = zp::PsolaConfig::render_defaults();
    zr::ResampleConfig quiet;
    quiet.quiet_bypass = true;
    const auto curves = fx::flat_curves(5.0f);
    EXPECT_FALSE(zr::quiet_bypassed(noise.samples, noise.view, TimeMap{}, curves, 9600, 9600, psola, zr::ResampleConfig{}));
    EXPECT_TRUE(zr::quiet_bypassed(noise.samples, noise.view, TimeMap{}, curves, 9600, 9600, psola, quiet));
    EXPECT_EQ(noise.render(TimeMap{}, 5.0f, 9600, 9600, quiet), slice(noise.samples, 9600, 9600));
    // Strongly periodic, or shifted by 10 cents or more: not quiet.
    EXPECT_FALSE(zr::quiet_bypassed(tone.samples, tone.view, TimeMap{}, curves, 9600, 9600, psola, quiet));
    EXPECT_FALSE(zr::quiet_bypassed(noise.samples, noise.view, TimeMap{}, fx::flat_curves(10.0f), 9600, 9600, psola, quiet));
    // The time map may move the region by up to 1 ms (48 samples): 24 still bypasses, 96 does not.
    EXPECT_TRUE(zr::quiet_bypassed(noise.samples, noise.view, TimeMap{{{0.0, 24.0}}}, curves, 9600, 9600, psola, quiet));
    EXPECT_FALSE(zr::quiet_bypassed(noise.samples, noise.view, TimeMap{{{0.0, 96.0}}}, curves, 9600, 9600, psola, quiet));
}

TEST(ResampleTest, SettingsWithoutAFiniteMarginOrStepStillRender) {
    const Source tone(fx::tone(200.0, fx::rate), 200.0);
    const TimeMap delay{{{0.0, 50.0}}};
    zp::PsolaConfig psola = zp::PsolaConfig::render_defaults();
    psola.min_f0 = 0.0f;
    EXPECT_EQ(tone.render(delay, 200.0f, 9600, 4800, zr::ResampleConfig{}, psola), slice(tone.samples, 9550, 4800));
    psola.min_f0 = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(tone.render(delay, 200.0f, 9600, 4800, zr::ResampleConfig{}, psola), slice(tone.samples, 9550, 4800));
    // Zero grain and mark steps and a search share beyond one still finish.
    const Source noise(zandrel_vocrest_testing::test_signals::noise(fx::rate / 4, 2),
                       std::numeric_limits<double>::quiet_NaN());
    zr::ResampleConfig degenerate = fx::rules7_resample();
    degenerate.unvoiced_grain_seconds = 0.0;
    degenerate.unvoiced_mark_seconds = 0.0;
    EXPECT_EQ(noise.render(stretch_map(0.0, 12000.0, 1.3), 100.0f, 2000, 4000, degenerate).size(), 4000u);
    zp::PsolaConfig wide = zp::PsolaConfig::render_defaults();
    wide.match_search_share = 1.5;
    EXPECT_EQ(tone.render(TimeMap{}, 100.0f, 9600, 4800, zr::ResampleConfig{}, wide).size(), 4800u);
}

TEST(StretchTest, CycleCorrelationOfIdenticalNegatedAndSilentCycles) {
    std::vector<float> s(1000, 0.0f);
    for (std::size_t i = 0; i < 100; ++i) {
        const float v = std::sin(0.0628f * static_cast<float>(i));
        s[i] = v;         // cycle at 0
        s[100 + i] = v;   // the same cycle at 100
        s[200 + i] = -v;  // negated at 200
    }
    const std::vector<zp::PitchMark> marks{{0, 100, true}, {100, 100, true}, {200, 100, true},
                                           {400, 100, true}, {500, 100, true}, {600, 100, false}};
    const auto corr = zr::cycle_correlation(s, marks);
    ASSERT_EQ(corr.size(), marks.size());
    EXPECT_NEAR(corr[0], 1.0, 1e-12);
    EXPECT_NEAR(corr[1], -1.0, 1e-12);
    EXPECT_EQ(corr[3], 0.0);  // silence
    EXPECT_EQ(corr[4], 0.0);  // next mark unvoiced
    EXPECT_EQ(corr[5], 0.0);  // last
}

TEST(StretchTest, InterpAxisInterpolatesAndExtendsWithSlopeOne) {
    const std::vector<double> from{0.0, 10.0, 10.0, 20.0};
    const std::vector<double> to{100.0, 120.0, 130.0, 140.0};
    EXPECT_DOUBLE_EQ(zr::interp_axis(5.0, from, to), 110.0);
    EXPECT_DOUBLE_EQ(zr::interp_axis(-3.0, from, to), 97.0);
    EXPECT_DOUBLE_EQ(zr::interp_axis(25.0, from, to), 145.0);
    EXPECT_DOUBLE_EQ(zr::interp_axis(15.0, from, to), 135.0);
    EXPECT_DOUBLE_EQ(zr::interp_axis(7.0, {}, {}), 7.0);
}

TEST(StretchTest, LagScoreAndLoudnessHelpers) {
    const std::vector<float> s = zandrel_vocrest_testing::test_signals::noise(2000, 9);
    const zr::SincKernel kernel(32, 4096, 9.0);
    zr::ResampleConfig config;
    const zr::StretchPlan plan{zr::SampleWindow{s, 0}, {}, {}, {}, {}, {}, kernel, config, {}, 240.0, 48000.0, 3};
    zr::Stretched empty;
    empty.origin = 0;
    empty.sum.assign(1000, 0.0);
    empty.weight.assign(1000, 0.0);
    EXPECT_EQ(zr::unvoiced_lag_score(plan.window, 500, 100, 400, empty, 250.0), 0.0);
    EXPECT_EQ(zr::best_unvoiced_lag(500.0, 250.0, plan, 100, 400, 48, empty), 0);
    // Switched off by default, and never between equal positions.
    EXPECT_FALSE(zr::window_louder(100.0, 900.0, 100.0, plan));
    config.hold_release_louder_db = 3.0;
    EXPECT_FALSE(zr::window_louder(500.2, 499.8, 100.0, plan));
    std::vector<float> loud_quiet(4000, 0.01f);
    for (std::size_t i = 0; i < 2000; ++i) loud_quiet[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    const zr::StretchPlan level_plan{zr::SampleWindow{loud_quiet, 0}, {}, {}, {}, {}, {}, kernel, config, {}, 240.0, 48000.0, 3};
    EXPECT_TRUE(zr::window_louder(800.0, 3200.0, 200.0, level_plan));
    EXPECT_FALSE(zr::window_louder(3200.0, 800.0, 200.0, level_plan));
}

TEST(StretchTest, LagScoresReadTogetherEqualTheOneAtATimeScores) {
    const std::vector<float> s = zandrel_vocrest_testing::test_signals::noise(2000, 5);
    const zr::SampleWindow window{s, 100};
    zr::Stretched st;
    st.origin = 50;
    for (std::size_t i = 0; i < 900; ++i) {
        st.sum.push_back(std::sin(0.01 * static_cast<double>(i)) * (i % 7 == 0 ? 0.0 : 1.0));
        st.weight.push_back(i % 7 == 0 ? 0.0 : 0.5 + 0.001 * static_cast<double>(i));
    }
    // Lags whose grains run off both ends of the window, and a signal held only in part.
    for (const std::int64_t held : {900, 400}) {
        st.weight.resize(static_cast<std::size_t>(held));
        for (const std::int64_t k : {-300, 60, 700, 1900}) {
            SCOPED_TRACE(testing::Message() << "held " << held << ", k " << k);
            std::vector<double> scores(11);
            zr::unvoiced_lag_scores(window, k, scores, 80, 820, st, 330.4);
            for (std::size_t j = 0; j < scores.size(); ++j)
                EXPECT_EQ(scores[j], zr::unvoiced_lag_score(window, k + static_cast<std::int64_t>(j), 80, 820, st, 330.4)) << j;
            if (k == 700) EXPECT_NE(scores[5], 0.0);
        }
    }
}

TEST(StretchTest, RunEdgeExtensionAddsCorrelatedCyclesUpToTheLimit) {
    const std::vector<float> s = fx::tone(200.0, 9600);
    zr::ResampleConfig config = fx::rules7_resample();
    const zp::PitchMark edge{4800.0, 240.0, true};
    const auto forward = zr::extend_from(+1, 9600.0, s, edge, config);
    ASSERT_EQ(forward.size(), 8u);  // run_edge_extend_max_periods
    for (std::size_t i = 0; i < forward.size(); ++i) EXPECT_NEAR(forward[i].position, 4800.0 + 240.0 * (i + 1), 1e-9);
    const auto limited = zr::extend_from(-1, 4000.0, s, edge, config);
    EXPECT_EQ(limited.size(), 1u);  // 4560; at 4320 less than two periods of room remain
    config.run_edge_extend_min_correlation = 1.01;
    EXPECT_TRUE(zr::extend_from(+1, 9600.0, s, edge, config).empty());
}

TEST(ResampleTest, APlayersStreamKeepsEnoughBehindItsWalkFarBelowTheSourcesPitch) {
    // Shifted down, each period the walk writes is longer than the source's, yet the walk still
    // reaches back only a little way: four octaves down a low voice, the player's stream (a
    // quarter second kept behind the walk) streams as at the source's pitch and hands on what
    // the whole render holds.
    constexpr std::size_t second = fx::rate;
    std::vector<float> s(3 * second, 0.0f);
    const auto t = fx::tone(90.0, 2 * second);
    std::copy(t.begin(), t.end(), s.begin() + static_cast<std::ptrdiff_t>(second / 2));
    zandrel_vocrest_model::Frames frames = fx::frames_of(s.size(), 0.0);
    frames.f0_hz.assign(s.size() / fx::hop + 1, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = second / 2 / fx::hop + 1; i < 5 * second / 2 / fx::hop; ++i) frames.f0_hz[i] = 90.0f;
    const zp::SourceView view(frames, {});
    const TimeMap map{{{0.0, 0.0}, {3.0 * second, 3.0 * second}}};
    for (const float cents : {0.0f, -2400.0f, -4800.0f}) {
        SCOPED_TRACE(cents);
        zandrel_vocrest_render::pitch::ShiftCurves curves;
        curves.pitch.assign(frames.f0_hz.size(), cents);
        curves.formant.assign(frames.f0_hz.size(), 0.0f);
        const zr::ContentRequest request{s, zr::SampleWindow{s, 0}, view, map, curves, {}, 0,
                                         3 * second, zp::PsolaConfig::render_defaults(), zr::ResampleConfig{}};
        bool streamed = false;
        const std::vector<float> whole = zr::render_content_held(request, zr::Streaming{0, 2.0}, &streamed);
        const std::vector<float> held = zr::render_content_held(request, zr::Streaming::played(), &streamed);
        EXPECT_TRUE(streamed);
        EXPECT_EQ(held, whole);
    }
}

TEST(ResampleTest, ALongRegionStreamedIsTheWholeRegionsRender) {
    // Four seconds of notes at three pitches with noise and silence between them, a sibilant in
    // the noise, a shift that changes from note to note and a time map stretching the middle.
    constexpr std::size_t second = fx::rate;
    std::vector<float> s(4 * second, 0.0f);
    std::vector<float> f0(s.size() / fx::hop + 1, std::numeric_limits<float>::quiet_NaN());
    const auto noise = zandrel_vocrest_testing::test_signals::noise(s.size(), 3);
    auto note = [&](double hz, std::size_t from, std::size_t to) {
        const auto t = fx::tone(hz, to - from);
        std::copy(t.begin(), t.end(), s.begin() + static_cast<std::ptrdiff_t>(from));
        for (std::size_t i = from / fx::hop + 1; i < to / fx::hop; ++i) f0[i] = static_cast<float>(hz);
    };
    const std::size_t gap = 3 * second / 2;
    note(200.0, second / 2, gap);
    for (std::size_t i = gap; i < gap + second / 3; ++i) s[i] = 0.3f * noise[i];
    note(150.0, gap + second / 3, 27 * second / 10);
    note(260.0, 29 * second / 10, 4 * second);
    const std::vector<SampleSpan> sibilant{{gap + second / 20, gap + second / 4}};
    zandrel_vocrest_model::Frames frames = fx::frames_of(s.size(), 0.0);
    frames.f0_hz = f0;
    const zp::SourceView view(frames, sibilant);
    zandrel_vocrest_render::pitch::ShiftCurves curves;
    for (std::size_t i = 0; i < f0.size(); ++i) {
        const float cents = i * fx::hop < gap ? 40.0f : (i * fx::hop < 28 * second / 10 ? -30.0f : 120.0f);
        curves.pitch.push_back(cents);
        curves.formant.push_back(0.0f);
    }
    const TimeMap map{{{0.0, 0.0}, {1.8 * second, 1.8 * second}, {2.5 * second, 2.7 * second}}};
    const auto psola = zp::PsolaConfig::render_defaults();
    struct Region {
        bool rules7;
        std::int64_t start;
        std::uint64_t length;
    };
    // The last regions read past the end of the source: rule set 7 continues it mirrored.
    bool resumed = false;  // some render went on from a checkpoint past the start
    for (const Region& r : {Region{false, 4000, 3 * second}, Region{true, 4000, 3 * second},
                            Region{false, second, 3 * second + 15000}, Region{true, second, 3 * second + 15000}}) {
        SCOPED_TRACE(testing::Message() << (r.rules7 ? "rules 7 from " : "base from ") << r.start);
        const zr::ResampleConfig config = r.rules7 ? fx::rules7_resample() : zr::ResampleConfig{};
        const zr::ContentRequest request{s, zr::SampleWindow{s, 0}, view, map, curves, {}, r.start,
                                         r.length, psola, config};
        bool streamed = true;
        const std::vector<float> whole = zr::render_content_held(request, zr::Streaming{0, 2.0}, &streamed);
        EXPECT_FALSE(streamed);
        ASSERT_EQ(whole.size(), r.length);
        struct Case {
            zr::Streaming streaming;
            bool streams;
            bool reaches_back_late = false;  // after parts were handed on
        };
        // Blocks of every size cut the axes, the signal and the read-out elsewhere, and the walk
        // turns to the source's continuation at other places; a walk kept too short a way
        // behind it reaches back past what it handed on and renders whole (the last one only
        // after it has handed parts on, which then stand, the rest following from the whole).
        for (const Case& c : {Case{{4096, 0.05}, true}, Case{{10007, 0.3}, true}, Case{{32768, 1.2}, true},
                              Case{{32768, 2.0}, true}, Case{zr::Streaming::played(), true}, Case{{4096, 0.0}, false}, Case{{4096, 0.006}, false, true}}) {
            SCOPED_TRACE(c.streaming.axis_block);
            EXPECT_EQ(zr::render_content_held(request, c.streaming, &streamed), whole);
            EXPECT_EQ(streamed, c.streams);
            // Handed on part by part as each is final, in order and without gaps.
            std::vector<float> joined;
            std::size_t parts = 0;
            zr::render_content_parts(request, [&](std::uint64_t k0, std::span<const float> part) {
                EXPECT_EQ(k0, joined.size());
                joined.insert(joined.end(), part.begin(), part.end());
                ++parts;
            }, c.streaming);
            EXPECT_EQ(joined, whole);
            if (c.streams || c.reaches_back_late) {
                EXPECT_GT(parts, 2u);
            }
            // A caller that needs only the first samples (near the start, or half-way in) has
            // the walk end soon after them, its axes scanned and marks found only that far:
            // what it hands on is the whole render's, and it stops short of the end.
            for (const std::uint64_t needed : {std::uint64_t{20000}, r.length / 2}) {
                SCOPED_TRACE(testing::Message() << "needed " << needed);
                zr::ContentRequest first_part = request;
                first_part.needed = needed;
                std::vector<float> handed;
                zr::render_content_parts(first_part, [&](std::uint64_t k0, std::span<const float> part) {
                    EXPECT_EQ(k0, handed.size());
                    handed.insert(handed.end(), part.begin(), part.end());
                }, c.streaming);
                ASSERT_GE(handed.size(), needed);
                EXPECT_TRUE(std::equal(handed.begin(), handed.end(), whole.begin()));
                if (c.streams && needed == 20000) EXPECT_LT(handed.size(), whole.size());
            }
            if (!c.streams) continue;
            // A render that keeps checkpoints hands on the same; a later one goes on from the
            // latest at or before the first sample it needs (none before the first checkpoint),
            // the whole region or a window of it, and hands on the whole render's from there.
            zr::StreamCheckpoints kept;
            kept.every_seconds = 0.25;
            zr::Streaming keeping = c.streaming;
            keeping.checkpoints = &kept;
            std::vector<float> first;
            zr::render_content_parts(request, [&](std::uint64_t, std::span<const float> part) {
                first.insert(first.end(), part.begin(), part.end());
            }, keeping);
            EXPECT_EQ(first, whole);
            // Every checkpoint's own position, and before and after them all.
            std::vector<std::uint64_t> froms{1000, 4 * r.length / 5};
            for (const auto& k : kept.kept)
                if (zr::checkpoint_next(*k) > 1000) froms.push_back(zr::checkpoint_next(*k));
            resumed = resumed || froms.size() > 2;
            for (const std::uint64_t from : froms) {
                for (const std::uint64_t needed : {r.length, std::min(r.length, from + 20000)}) {
                    SCOPED_TRACE(testing::Message() << "from " << from << " needed " << needed);
                    std::uint64_t latest = 0;
                    for (const auto& k : kept.kept)
                        if (zr::checkpoint_next(*k) <= from) latest = std::max(latest, zr::checkpoint_next(*k));
                    zr::ContentRequest window = request;
                    window.needed = needed;
                    keeping.from = from;
                    std::vector<float> handed;
                    std::uint64_t start = r.length;
                    zr::render_content_parts(window, [&](std::uint64_t k0, std::span<const float> part) {
                        if (handed.empty()) start = k0;
                        EXPECT_EQ(k0, start + handed.size());
                        handed.insert(handed.end(), part.begin(), part.end());
                    }, keeping);
                    EXPECT_EQ(start, latest);
                    ASSERT_GE(start + handed.size(), needed);
                    EXPECT_TRUE(std::equal(handed.begin(), handed.end(), whole.begin() + static_cast<std::ptrdiff_t>(start)));
                }
            }
        }
    }
    EXPECT_TRUE(resumed);
}

TEST(ResampleTest, AWindowResumedDeepInALongRegionFindsItsMarksNearItsCheckpoint) {
    // Noise, then short notes to eight seconds, each ringing on unvoiced for a while (which the
    // edges of a run may be extended into) before noise, under a shift that changes from note to
    // note and a time map stretching the middle: many voiced runs, so that a checkpoint deep in
    // the region has its mark search start well after the region's. The first notes start late
    // enough that the checkpoints of the first runs are kept before the unvoiced lead is read
    // out.
    constexpr std::size_t second = fx::rate;
    std::vector<float> s(8 * second, 0.0f);
    std::vector<float> f0(s.size() / fx::hop + 1, std::numeric_limits<float>::quiet_NaN());
    const auto noise = zandrel_vocrest_testing::test_signals::noise(s.size(), 7);
    zandrel_vocrest_render::pitch::ShiftCurves curves;
    curves.pitch.assign(f0.size(), 0.0f);
    curves.formant.assign(f0.size(), 0.0f);
    std::size_t runs = 0;
    for (std::size_t i = 0; i < 3 * second / 2; ++i) s[i] = 0.2f * noise[i];
    for (std::size_t from = 3 * second / 2, k = 0; from + second / 2 < s.size(); from += 45 * second / 100, ++k) {
        const double hz = 130.0 + 23.0 * static_cast<double>(k % 6);
        const std::size_t voiced = 3 * second / 10, ring = second / 25;
        const auto t = fx::tone(hz, voiced + ring);
        for (std::size_t i = 0; i < t.size(); ++i) s[from + i] = i < voiced ? t[i] : 0.5f * t[i];
        for (std::size_t i = from + voiced + ring; i < from + 45 * second / 100; ++i) s[i] = 0.2f * noise[i];
        for (std::size_t i = from / fx::hop + 1; i < (from + voiced) / fx::hop; ++i) f0[i] = static_cast<float>(hz);
        for (std::size_t i = from / fx::hop; i < (from + 45 * second / 100) / fx::hop; ++i)
            curves.pitch[i] = k % 3 == 0 ? 70.0f : (k % 3 == 1 ? -40.0f : 150.0f);
        ++runs;
    }
    ASSERT_GT(runs, 12u);
    zandrel_vocrest_model::Frames frames = fx::frames_of(s.size(), 0.0);
    frames.f0_hz = f0;
    const zp::SourceView view(frames, {});
    const TimeMap map{{{0.0, 0.0}, {3.0 * second, 3.0 * second}, {5.0 * second, 5.6 * second}}};
    const auto psola = zp::PsolaConfig::render_defaults();
    const std::uint64_t length = 8 * second + 30000;
    zr::ResampleConfig lead;
    lead.copy_unvoiced_lead = true;
    for (const auto& [name, config] : {std::pair{"base", zr::ResampleConfig{}}, std::pair{"rules 7", fx::rules7_resample()},
                                       std::pair{"unvoiced lead", lead}}) {
        SCOPED_TRACE(name);
        const zr::ContentRequest request{s, zr::SampleWindow{s, 0}, view, map, curves, {}, 2000, length, psola, config};
        const std::vector<float> whole = zr::render_content_held(request, zr::Streaming{0, 2.0});
        ASSERT_EQ(whole.size(), length);
        // What a render resumed at `from` (the latest checkpoint at or before it) hands on of a
        // window ending 20,000 samples later: the whole render's from the checkpoint on.
        const auto window_from = [&](zr::StreamCheckpoints& kept, std::uint64_t from) {
            zr::ContentRequest window = request;
            window.needed = std::min(length, from + 20000);
            std::uint64_t latest = 0;
            for (const auto& k : kept.kept)
                if (zr::checkpoint_next(*k) <= from) latest = std::max(latest, zr::checkpoint_next(*k));
            zr::Streaming streaming{32768, 2.0, &kept, from};
            std::vector<float> handed;
            std::uint64_t start = length;
            zr::render_content_parts(window, [&](std::uint64_t k0, std::span<const float> part) {
                if (handed.empty()) start = k0;
                handed.insert(handed.end(), part.begin(), part.end());
            }, streaming);
            EXPECT_EQ(start, latest);
            ASSERT_GE(start + handed.size(), window.needed);
            EXPECT_TRUE(std::equal(handed.begin(), handed.end(), whole.begin() + static_cast<std::ptrdiff_t>(start)));
        };
        // From the checkpoints of the whole render: those near the start search from the
        // region's start, the later ones from near themselves.
        zr::StreamCheckpoints kept{{}, 0.25};
        window_from(kept, length);
        std::size_t near = 0, far = 0;
        for (const auto& k : kept.kept) {
            const double marks_from = zr::checkpoint_marks_from(*k);
            if (std::isnan(marks_from)) {
                ++far;
            } else {
                EXPECT_GT(marks_from, 0.5 * second);
                ++near;
            }
        }
        EXPECT_GT(far, 0u);
        EXPECT_GT(near, 8u);
        for (const auto& k : kept.kept) {
            SCOPED_TRACE(testing::Message() << "at " << zr::checkpoint_next(*k));
            window_from(kept, zr::checkpoint_next(*k));
        }
        window_from(kept, 4 * length / 5);
        // Window after window as a player asks for them, each going on from the checkpoints the
        // ones before it kept (made by renders that were themselves resumed, near their own),
        // their walks ending short of the region's end until the last ones: some end within
        // the last blocks of the axes, whose scan then meets the region's end mid-walk.
        zr::StreamCheckpoints played{{}, 0.25};
        for (std::uint64_t from = 0; from < length; from += second) {
            SCOPED_TRACE(testing::Message() << "played from " << from);
            window_from(played, from);
        }
        EXPECT_GT(played.kept.size(), 8u);
        // A store that keeps all only within a second of its last walk: played through, it
        // holds one checkpoint in each span twice as far back as the last, and windows anywhere
        // still go on from the latest it holds before them, with the whole render's samples.
        zr::StreamCheckpoints thinned{{}, 0.25, 1.0};
        for (std::uint64_t from = 0; from < length; from += second / 2) window_from(thinned, from);
        std::size_t dense = 0;
        std::map<int, std::size_t> spans;
        const std::uint64_t last = zr::checkpoint_next(*thinned.kept.back());
        for (const auto& k : thinned.kept) {
            const double behind = static_cast<double>(last - zr::checkpoint_next(*k)) / second;
            if (behind < 1.0) ++dense;
            else ++spans[static_cast<int>(std::floor(std::log2(behind)))];
        }
        EXPECT_GE(dense, 2u);
        EXPECT_GE(spans.size(), 2u);
        for (const auto& [span, count] : spans) EXPECT_EQ(count, 1u) << "span " << span;
        EXPECT_LT(thinned.kept.size(), played.kept.size());
        for (const std::uint64_t from : {std::uint64_t{1000}, length / 5, length / 2, 4 * length / 5}) {
            SCOPED_TRACE(testing::Message() << "thinned, from " << from);
            window_from(thinned, from);
        }
    }
}

TEST(ResampleTest, AnOnsetIsReadOnceWhereTheMapPutsIt) {
    // A track that claims 200 Hz over sound with no period: quiet noise with a click every
    // 60 ms. Cycle by cycle, the walk reads up to 0.6 periods ahead or behind before it repeats
    // or leaves out a cycle, so a click comes early, or twice; moved to each onset, it comes
    // once and in its place.
    constexpr double f0 = 200.0;
    constexpr double period = fx::rate / f0;
    const std::size_t n = fx::rate;
    constexpr std::size_t start = 2400;
    const auto noise = zandrel_vocrest_testing::test_signals::noise(n, 5);
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = 0.01f * noise[i];
    std::vector<std::size_t> clicks;
    for (std::size_t c = 6000; c + 6000 < n; c += 2900) {
        clicks.push_back(c);
        for (std::size_t i = 0; i < 12; ++i)
            s[c + i] = static_cast<float>(0.8 * std::sin(std::numbers::pi * static_cast<double>(i) / 12.0));
    }
    const Source clicked(s, f0);
    const zr::ResampleConfig base = fx::rules7_resample();
    zr::ResampleConfig resync = base;
    resync.onset_resync_db = 6.0;
    // The clicks heard more than once or more than a fifth of a period from their place (a
    // click the walk reads from a quieter cycle nearby is not heard at all).
    auto misplaced = [&](const std::vector<float>& out) {
        std::vector<std::size_t> loud;  // the output's loud moments, a third of a period apart
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (!(std::fabs(out[k]) > 0.2f)) continue;
            if (loud.empty() || static_cast<double>(k - loud.back()) > period / 3.0) loud.push_back(k);
        }
        std::size_t wrong = 0;
        for (const std::size_t c : clicks) {
            std::size_t near = 0;
            bool in_place = false;
            for (const std::size_t k : loud) {
                const double off = static_cast<double>(k + start) - static_cast<double>(c);
                if (std::fabs(off) >= 3.0 * period) continue;
                ++near;
                in_place = std::fabs(off) <= period / 5.0;
            }
            if (near > 1 || (near == 1 && !in_place)) ++wrong;
        }
        return wrong;
    };
    for (const float cents : {200.0f, -300.0f}) {
        SCOPED_TRACE(cents);
        EXPECT_GT(misplaced(clicked.render(TimeMap{}, cents, start, n - 2 * start, base)), 0u);
        EXPECT_EQ(misplaced(clicked.render(TimeMap{}, cents, start, n - 2 * start, resync)), 0u);
    }

    // A weak tone under loud noise is still shifted; a steady tone has no onset past its start
    // and renders sample for sample as before.
    std::vector<float> weak = fx::tone(f0, n, 8, 0.2);
    for (std::size_t i = 0; i < n; ++i) weak[i] += 0.3f * noise[i];
    const auto shifted = Source(weak, f0).render(TimeMap{}, 200.0f, start, n - 2 * start, resync);
    EXPECT_NEAR(fx::cents_between(fx::probe_f0(shifted, 4800, shifted.size() - 4800), f0), 200.0, 10.0);
    const Source tone(fx::tone(f0, n), f0);
    EXPECT_EQ(tone.render(TimeMap{}, 200.0f, 9600, 19200, resync), tone.render(TimeMap{}, 200.0f, 9600, 19200, base));
}

TEST(ResampleTest, CheckpointsKeptAcrossAnEditAreOnlyThoseBeforeItAndWindowsAreTheEditedRenders) {
    // Seven seconds of half-second notes at three pitches with noise between them, every note
    // shifted, and a map with an anchor every second. The checkpoints kept by a render of one
    // set of inputs serve a render of edited inputs only where their state read nothing the
    // edit changed: every window is then a whole render of the edited inputs, bit for bit.
    constexpr std::size_t second = fx::rate;
    std::vector<float> s(7 * second + second / 2, 0.0f);
    std::vector<float> f0(s.size() / fx::hop + 1, std::numeric_limits<float>::quiet_NaN());
    const auto noise = zandrel_vocrest_testing::test_signals::noise(s.size(), 11);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.05f * noise[i];
    const double pitches[] = {180.0, 220.0, 160.0};
    for (std::size_t n = 0; (n + 1) * (second / 2 + second / 20) < s.size(); ++n) {
        const std::size_t from = n * (second / 2 + second / 20), to = from + second / 2;
        const auto t = fx::tone(pitches[n % 3], to - from);
        std::copy(t.begin(), t.end(), s.begin() + static_cast<std::ptrdiff_t>(from));
        for (std::size_t i = from / fx::hop + 1; i < to / fx::hop; ++i) f0[i] = static_cast<float>(pitches[n % 3]);
    }
    zandrel_vocrest_model::Frames frames = fx::frames_of(s.size(), 0.0);
    frames.f0_hz = f0;
    const zp::SourceView view(frames, {});
    const auto psola = zp::PsolaConfig::render_defaults();
    const zr::ResampleConfig base;
    zr::ResampleConfig other = base;
    other.sibilant_ramp_seconds *= 2.0;
    // Cents per frame: `cents` everywhere, `edit` over source seconds [a, b).
    auto curves = [&](float cents, double a = 0.0, double b = 0.0, float edit = 0.0f) {
        zandrel_vocrest_render::pitch::ShiftCurves c;
        for (std::size_t i = 0; i < f0.size(); ++i) {
            const double t = static_cast<double>(i * fx::hop) / second;
            c.pitch.push_back(t >= a && t < b ? edit : cents);
            c.formant.push_back(0.0f);
        }
        return c;
    };
    // Identity anchors every second; from second `from` on, `later` seconds later.
    auto map = [&](std::size_t from = 100, double later = 0.0) {
        TimeMap m;
        for (std::size_t k = 0; k <= 8; ++k)
            m.anchors.push_back({static_cast<double>(k * second), static_cast<double>(k * second) + (k >= from ? later * second : 0.0)});
        return m;
    };
    constexpr std::int64_t start = 4000;
    constexpr std::uint64_t length = 7 * second;
    const zr::Streaming streaming{4096, 0.3};
    // Into `store`, the checkpoints of a render of `was` that needed most of the region, as a
    // player's windows do.
    auto keep_from = [&](const zr::ContentRequest& was, zr::StreamCheckpoints& store) {
        zr::Streaming keeping = streaming;
        keeping.checkpoints = &store;
        zr::ContentRequest most = was;
        most.needed = 4 * second;
        zr::render_content_parts(most, [](std::uint64_t, std::span<const float>) {}, keeping);
    };
    // The window of `now` from output sample `from` on, rendered with `store`: what was handed
    // on, in order and without gaps, from its first sample.
    struct Handed {
        std::uint64_t first = 0;
        std::vector<float> samples;
    };
    auto window_from = [&](const zr::ContentRequest& now, zr::StreamCheckpoints& store, std::uint64_t from) {
        zr::Streaming keeping = streaming;
        keeping.checkpoints = &store;
        keeping.from = from;
        zr::ContentRequest window = now;
        window.needed = from + 20000;
        Handed handed;
        zr::render_content_parts(window, [&](std::uint64_t k0, std::span<const float> part) {
            if (handed.samples.empty()) handed.first = k0;
            EXPECT_EQ(k0, handed.first + handed.samples.size());
            handed.samples.insert(handed.samples.end(), part.begin(), part.end());
        }, keeping);
        EXPECT_GE(handed.first + handed.samples.size(), window.needed);
        return handed;
    };
    auto is_whole = [](const Handed& handed, const std::vector<float>& whole) {
        return std::equal(handed.samples.begin(), handed.samples.end(),
                          whole.begin() + static_cast<std::ptrdiff_t>(handed.first));
    };
    struct Row {
        const char* what;
        zandrel_vocrest_render::pitch::ShiftCurves was, now;
        TimeMap was_map, now_map;
        std::uint64_t now_length;
        const zr::ResampleConfig& config;
        double edit_seconds;    // output seconds from which the edit changes anything; < 0: all
        std::size_t resumes;    // of the four windows, at least
    };
    const std::vector<Row> rows{
        {"a note shifted again before the first checkpoint", curves(150.0f), curves(150.0f, 0.2, 0.4, 300.0f),
         map(), map(), length, base, 0.2, 0},
        {"a note shifted again between checkpoints", curves(150.0f), curves(150.0f, 2.6, 3.1, 300.0f), map(), map(),
         length, base, 2.6, 2},
        {"a note shifted again after the last checkpoint", curves(150.0f), curves(150.0f, 6.0, 6.5, -200.0f), map(),
         map(), length, base, 6.0, 4},
        // The stretched signal of the edited render reaches further than the one kept for.
        {"the last note an octave up", curves(150.0f), curves(150.0f, 6.0, 8.0, 1200.0f), map(), map(), length, base,
         6.0, 4},
        {"the timing from the fourth second on", curves(150.0f), curves(150.0f), map(), map(4, 0.1),
         length + second / 10, base, 3.0, 2},
        {"the timing from the first second on", curves(150.0f), curves(150.0f), map(), map(1, 0.1),
         length + second / 10, base, 0.0, 0},
        {"a setting", curves(150.0f), curves(150.0f), map(), map(), length, other, 0.0, 0},
        // Where only late notes were shifted, the first pass scanned the axes that far, but a
        // checkpoint keeps the scan only as far as its reads needed it.
        {"a shift before the first pass had scanned to", curves(0.0f, 5.0, 8.0, 150.0f),
         curves(0.0f, 3.0, 3.5, 100.0f), map(), map(), length, base, 3.0, 2},
        // Taking the only shift back leaves the region bypassed (one cent is too little to
        // render), which the walks kept before the edit never learnt: nothing goes on from them.
        {"the only shift taken back", curves(1.0f, 6.0, 8.0, 150.0f), curves(1.0f), map(), map(), length, base, 6.0,
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const zr::ContentRequest was{s, zr::SampleWindow{s, 0}, view, row.was_map, row.was, {}, start, length, psola, base};
        const zr::ContentRequest now{s,     zr::SampleWindow{s, 0}, view, row.now_map, row.now, {}, start, row.now_length,
                                     psola, row.config};
        const std::vector<float> whole = zr::render_content_held(now, zr::Streaming{0, streaming.keep_seconds});
        zr::StreamCheckpoints kept;
        kept.every_seconds = 0.5;
        keep_from(was, kept);
        ASSERT_GT(kept.kept.size(), 5u);
        const double edit = row.edit_seconds * second;
        std::size_t resumed = 0;
        for (const double at : {0.9, row.edit_seconds - 1.2, row.edit_seconds + 0.2, 5.5}) {
            if (at < 0.0) continue;
            SCOPED_TRACE(testing::Message() << "window at " << at << " s");
            zr::StreamCheckpoints store = kept;
            const Handed handed = window_from(now, store, static_cast<std::uint64_t>(std::min(at, 6.5) * second));
            EXPECT_TRUE(is_whole(handed, whole));
            // Never from a checkpoint past the edit.
            if (handed.first > 0) {
                EXPECT_LT(static_cast<double>(handed.first + start), edit);
                ++resumed;
            }
        }
        if (row.resumes == 0) {
            EXPECT_EQ(resumed, 0u);
        } else {
            EXPECT_GE(resumed, row.resumes);
        }
    }

    // The same samples elsewhere (a copy made anew): nothing goes on from the checkpoints,
    // unless the caller says they are the samples they were kept over.
    const std::vector<float> copy = s;
    const zr::ContentRequest moved{copy, zr::SampleWindow{copy, 0}, view, map(), curves(150.0f), {}, start, length, psola, base};
    const zr::ContentRequest before{s, zr::SampleWindow{s, 0}, view, map(), curves(150.0f), {}, start, length, psola, base};
    zr::StreamCheckpoints kept;
    kept.every_seconds = 0.5;
    keep_from(before, kept);
    const std::vector<float> whole = zr::render_content_held(moved, zr::Streaming{0, streaming.keep_seconds});
    for (const bool vouched : {false, true}) {
        SCOPED_TRACE(vouched);
        zr::StreamCheckpoints store = kept;
        if (vouched) zr::same_samples_at(store, copy);
        const Handed handed = window_from(moved, store, 3 * second);
        EXPECT_EQ(handed.first > 0, vouched);
        EXPECT_TRUE(is_whole(handed, whole));
    }

    // A checkpoint knows the shift and the map only through the axes it scanned: an edit of the
    // sixth note's shift alone keeps those just before the note, where one of its pitch track
    // as well (which moves the marks, found from the frames about them) lets go a second more.
    for (const bool track_too : {false, true}) {
        SCOPED_TRACE(track_too ? "shift and pitch track" : "shift alone");
        const double at = 5 * (0.5 + 0.05);
        zandrel_vocrest_model::Frames edited = frames;
        if (track_too)
            for (std::size_t i = static_cast<std::size_t>(at * second) / fx::hop; i < edited.f0_hz.size(); ++i)
                edited.f0_hz[i] *= 1.01f;
        const zp::SourceView edited_view(edited, {});
        zr::StreamCheckpoints store;
        store.every_seconds = 0.25;
        keep_from(before, store);
        const zr::ContentRequest now{s,      zr::SampleWindow{s, 0}, edited_view, map(), curves(150.0f, at, at + 0.5, 300.0f),
                                     {},     start,
                                     length, psola,
                                     base};
        const std::vector<float> whole = zr::render_content_held(now, zr::Streaming{0, streaming.keep_seconds});
        const Handed handed = window_from(now, store, static_cast<std::uint64_t>(at * second) - start);
        EXPECT_TRUE(is_whole(handed, whole));
        const double resumed_at = static_cast<double>(handed.first + start) / second;
        if (track_too) {
            EXPECT_LT(resumed_at, at - 1.5);
        } else {
            EXPECT_GT(resumed_at, at - 1.2);
            EXPECT_LT(resumed_at, at);
        }
    }
}
