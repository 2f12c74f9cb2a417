// Partial reshaping: skipped frames leave the output alone, gains keep the measured level and
// their limit, and the tail synthesis adds only what its frames describe.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "grain_fixtures.h"
#include "zandrel_vocrest_render/partials.h"
#include "zandrel_vocrest_render/psola.h"

namespace zpa = zandrel_vocrest_render::partials;
namespace zp = zandrel_vocrest_render::psola;
namespace fx = grain_fixtures;
using zandrel_vocrest_render::timemap::TimeMap;

// Checks partial reshaping from its parts to the whole: reshape on a plain tone, the gain
// calculation and the tail synthesis on hand-made lists, then reshape on real grain output. Both
// reshape and synthesise_tail change the buffer they are given, so each check compares it with a
// copy or with known zeros.
TEST(PartialsTest, FramesWithoutShiftOrPitchAreLeftBitForBit) {
    const auto source = fx::tone(200.0, fx::rate);
    const auto voiced = fx::frames_of(source.size(), 200.0);
    const auto unvoiced = fx::frames_of(source.size(), std::numeric_limits<double>::quiet_NaN());
    // Starts at source sample 9600, the same offset that is passed to reshape, so the buffer lines
    // up with the source and its frames.
    const std::vector<float> original(source.begin() + 9600, source.begin() + 28800);
    struct Case {
        const char* name;
        const zandrel_vocrest_model::Frames* frames;
        float cents;
        zpa::PartialRule rule;
    };
    // Each row has one reason to be skipped: the NaN track carries a full 300 cents, so only its
    // missing pitch can stop it.
    const Case cases[] = {
        {"no shift", &voiced, 0.0f, zpa::PartialRule::fine_structure},
        {"unvoiced frames", &unvoiced, 300.0f, zpa::PartialRule::fine_structure},
        {"3 cents under grains", &voiced, 3.0f, zpa::PartialRule::grains},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out = original;
        zpa::PartialConfig config;
        config.rule = c.rule;
        zpa::reshape(out, source, 9600, *c.frames, TimeMap{}, fx::flat_curves(c.cents), config);
        EXPECT_EQ(out, original);
    }
    // Under the fine-structure rule 3 cents is reshaped (toward the source's own levels).
    std::vector<float> out = original;
    // The same 3 cents were skipped under the grains rule, so the rule decides here and not the
    // shift alone.
    zpa::reshape(out, source, 9600, voiced, TimeMap{}, fx::flat_curves(3.0f), zpa::PartialConfig{});
    EXPECT_NE(out, original);
}

TEST(PartialsTest, GainsKeepTheMeasuredSumAndTheirLimit) {
    const zpa::PartialConfig config;
    // Targets are in dB, so -6.02 is an amplitude of 0.5; nullopt marks a partial without a
    // target.
    const std::vector<std::optional<float>> targets{0.0f, -6.0205999f, std::nullopt};
    const std::vector<float> measured{0.5f, 0.5f, 0.1f};
    const auto gains = zpa::gains_toward(targets, measured, config);
    ASSERT_TRUE(gains);
    // Targets 1 and 0.5 rescaled to the measured sum 1: 2/3 and 1/3.
    EXPECT_NEAR((*gains)[0], 20.0 * std::log10((2.0 / 3.0) / 0.5), 1e-4);
    // About +2.5 dB for the first partial and -3.5 dB for the second.
    EXPECT_NEAR((*gains)[1], 20.0 * std::log10((1.0 / 3.0) / 0.5), 1e-4);
    // A partial without a target keeps its level, and its 0.1 stays out of the measured sum.
    EXPECT_EQ((*gains)[2], 0.0f);
    // -80 dB is an amplitude of 0.0001, which against 0.5 would need a cut of about 74 dB; the
    // gain stops at -12.
    const std::vector<std::optional<float>> steep{0.0f, -80.0f};
    const auto limited = zpa::gains_toward(steep, std::vector<float>{0.5f, 0.5f}, config);
    ASSERT_TRUE(limited);
    EXPECT_FLOAT_EQ((*limited)[1], -12.0f);
    // No result comes back when no partial has a target, or when the measured level is zero and
    // leaves nothing to scale to.
    EXPECT_FALSE(zpa::gains_toward(std::vector<std::optional<float>>{std::nullopt}, measured, config));
    EXPECT_FALSE(zpa::gains_toward(std::vector<std::optional<float>>{0.0f}, std::vector<float>{0.0f}, config));
}

TEST(PartialsTest, TailSynthesisAddsOnlyBetweenFramesInsideTheBuffer) {
    std::vector<float> out(1000, 0.0f);
    // A single frame has no neighbour to span to, so nothing is added.
    const std::vector<zpa::TailFrame> single{{{0.0f, 0.1f}, 100, 200.0f}};
    zpa::synthesise_tail(single, out, 48000.0, 256.0);
    EXPECT_EQ(out, std::vector<float>(1000, 0.0f));
    // Amplitude lists of different lengths: the missing amplitude counts as 0.
    const std::vector<zpa::TailFrame> pair{{{0.0f, 0.1f}, -128, 200.0f}, {{0.0f, 0.1f, 0.05f}, 128, 200.0f}};
    // A hop of 0 (a frame list made with a window of under four samples) adds nothing and ends.
    zpa::synthesise_tail(pair, out, 48000.0, 0.0);
    EXPECT_EQ(out, std::vector<float>(1000, 0.0f));
    // The frames lie one hop apart, from -128 to 128, so only the second half of the span falls
    // inside the buffer.
    zpa::synthesise_tail(pair, out, 48000.0, 256.0);
    for (std::size_t i = 128; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    double peak = 0.0;
    for (std::size_t i = 0; i < 128; ++i) peak = std::max(peak, std::abs(static_cast<double>(out[i])));
    EXPECT_GT(peak, 0.05);
    // The largest amplitudes add up to 0.1 + 0.05 = 0.15, which leaves room below 0.2.
    EXPECT_LT(peak, 0.2);
}

TEST(PartialsTest, OctaveDownWithFormantsKeptCutsAndAddsATail) {
    const auto source = fx::tone(300.0, fx::rate, 12);
    const auto frames = fx::frames_of(source.size(), 300.0);
    const zp::SourceView view(frames, {});
    // -1200 cents halves the pitch from 300 to 150 Hz, while the formant curve stays at 0.
    const auto curves = fx::flat_curves(-1200.0f, 0.0f);
    std::vector<float> out =
        zp::render(source, view, TimeMap{}, curves, 9600, 19200, zp::PsolaConfig::render_defaults(), zp::GrainStyle{});
    const std::vector<float> before = out;
    zpa::reshape(out, source, 9600, frames, TimeMap{}, curves, zpa::PartialConfig{});
    EXPECT_NE(out, before);
    double e_before = 0.0, e_after = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Checked before summing, because one NaN would spoil the whole energy total.
        ASSERT_TRUE(std::isfinite(out[i]));
        e_before += static_cast<double>(before[i]) * before[i];
        e_after += static_cast<double>(out[i]) * out[i];
    }
    // 6 dB either way lets the energy change by a factor of about four.
    EXPECT_NEAR(10.0 * std::log10(e_after / e_before), 0.0, 6.0);
}
