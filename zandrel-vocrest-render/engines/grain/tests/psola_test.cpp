// The PSOLA engine on harmonic tones and noise: identity, pitch shifts, unvoiced overlap-add,
// grain styles and the guards against settings without a finite margin or step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "grain_fixtures.h"
#include "zandrel_vocrest_render/psola.h"
#include "zandrel_vocrest_testing/test_signals.h"

namespace zp = zandrel_vocrest_render::psola;
namespace fx = grain_fixtures;
using zandrel_vocrest_render::timemap::TimeMap;

namespace {

// One second of a 200 Hz tone; the region is the middle 0.8 s.
struct Tone {
    std::vector<float> samples = fx::tone(200.0, fx::rate);
    zandrel_vocrest_model::Frames frames = fx::frames_of(fx::rate, 200.0);
    // Built from frames, so frames has to stay declared above it: members are initialised in
    // declaration order.
    zp::SourceView view{frames, {}};
    static constexpr std::int64_t start = 4800;
    // 4800 + 38400 = 43200 of 48000 samples, which leaves 0.1 s of tone on both sides for grains
    // that reach past the region.
    static constexpr std::uint64_t length = 38400;

    std::vector<float> render(float cents, zp::PsolaConfig config = zp::PsolaConfig::render_defaults(),
                              zp::GrainStyle style = {}) const {
        // The empty map is the identity, so output sample k belongs to source sample start + k and
        // an unshifted render can be compared with that slice.
        return zp::render(samples, view, TimeMap{}, fx::flat_curves(cents), start, length, config, style);
    }
};

}  // namespace

TEST(PsolaTest, IdentityReproducesASteadyTone) {
    const Tone tone;
    const std::vector<float> out = tone.render(0.0f);
    // Has to stop the test on a mismatch: the comparison below runs to out.size(), and a longer
    // output would run past the reference.
    ASSERT_EQ(out.size(), Tone::length);
    const std::vector<float> reference(tone.samples.begin() + Tone::start,
                                       tone.samples.begin() + Tone::start + Tone::length);
    EXPECT_LT(fx::error_db(out, reference, 0, out.size()), -40.0);
}

TEST(PsolaTest, ShiftsLandOnTheTargetPitchForEveryPlacement) {
    struct Case {
        const char* name;
        zp::MarkPlacement marks;
        float cents;
        double tolerance_cents;
    };
    // The octave and the downward shift are tried with matched marks only; all three placements
    // share the 200 cent case.
    const Case cases[] = {
        {"matched up an octave", zp::MarkPlacement::matched, 1200.0f, 3.0},
        {"matched up 200 cents", zp::MarkPlacement::matched, 200.0f, 3.0},
        {"matched down 300 cents", zp::MarkPlacement::matched, -300.0f, 3.0},
        {"stepped up 200 cents", zp::MarkPlacement::stepped, 200.0f, 3.0},
        {"epoch up 200 cents", zp::MarkPlacement::epoch, 200.0f, 3.0},
    };
    const Tone tone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zp::PsolaConfig config = zp::PsolaConfig::render_defaults();
        config.marks = c.marks;
        const std::vector<float> out = tone.render(c.cents, config);
        // Probing starts 4000 samples in and stops short of the end, which keeps the region's
        // edges out of the estimate.
        const double f = fx::probe_f0(out, 4000, 34000);
        // Up 200 cents from 200 Hz is 200 * 2^(200/1200) = 224.5 Hz, where 3 cents is about 0.4
        // Hz; down 300 cents is 168.2 Hz.
        EXPECT_NEAR(fx::cents_between(f, 200.0), c.cents, c.tolerance_cents);
    }
}

TEST(PsolaTest, UnvoicedSpanIsAPlainOverlapAddWithUnitGain) {
    const std::vector<float> noise = zandrel_vocrest_testing::test_signals::noise(fx::rate, 7);
    // A NaN f0 marks a frame as unvoiced, so there is no period to place grains by.
    const auto frames = fx::frames_of(noise.size(), std::numeric_limits<double>::quiet_NaN());
    const zp::SourceView view(frames, {});
    const auto out = zp::render(noise, view, TimeMap{}, fx::flat_curves(0.0f), 4800, 9600,
                                zp::PsolaConfig::render_defaults(), zp::GrainStyle{});
    const std::vector<float> reference(noise.begin() + 4800, noise.begin() + 4800 + 9600);
    // Noise does not repeat, so a grain read from the wrong place or a gain ripple shows up at
    // once; -100 dB is an amplitude ratio of 1e-5.
    EXPECT_LT(fx::error_db(out, reference, 0, out.size()), -100.0);
}

TEST(PsolaTest, NoFiniteMarginOrStepStillRenders) {
    const Tone tone;
    const auto dry = zp::dry_render(tone.samples, TimeMap{}, Tone::start, Tone::length);
    // The period 1 / min_f0 is infinite for 0, NaN for NaN and negative for -5.
    for (float min_f0 : {0.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f}) {
        SCOPED_TRACE(min_f0);
        zp::PsolaConfig config = zp::PsolaConfig::render_defaults();
        config.min_f0 = min_f0;
        // The 200 cents are dropped altogether, not reduced. Vector equality is exact, and a NaN
        // sample would fail it too, as NaN never equals itself.
        EXPECT_EQ(tone.render(200.0f, config), dry);
    }
    // A tiny lowest f0 keeps a bounded margin.
    zp::PsolaConfig tiny = zp::PsolaConfig::render_defaults();
    // 48000 / 1e-30 is 4.8e34 samples: finite, but far beyond what a 64-bit integer holds, so a
    // finiteness check alone would not catch it.
    tiny.min_f0 = 1e-30f;
    EXPECT_EQ(tone.render(200.0f, tiny).size(), Tone::length);
    // A zero unvoiced hop still moves the walk on by a sample at a time.
    const std::vector<float> noise = zandrel_vocrest_testing::test_signals::noise(4800, 3);
    const auto frames = fx::frames_of(noise.size(), std::numeric_limits<double>::quiet_NaN());
    const zp::SourceView view(frames, {});
    zp::GrainStyle style;
    // A walk that added this hop unchanged would never advance, so a regression here shows as a
    // hang, not as a failed expectation.
    style.hop_seconds = 0.0;
    const auto out = zp::render(noise, view, TimeMap{}, fx::flat_curves(0.0f), 0, 2000,
                                zp::PsolaConfig::render_defaults(), style);
    EXPECT_EQ(out.size(), 2000u);
}

TEST(PsolaTest, GrainStyleFollowsPlaybackTypeAndCharacter) {
    using zandrel_vocrest_model::Character;
    using zandrel_vocrest_model::PlaybackType;
    struct Case {
        const char* name;
        PlaybackType type;
        Character character;
        zp::GrainStyle expected;
    };
    // Character matters for the complex type: crisp halves 0.005 to 0.0025 there, while tonal
    // stays at 0.005 even when crisp.
    const Case cases[] = {
        {"tonal", PlaybackType::tonal, Character::crisp, {0.005, 1.0, false}},
        {"tonal high", PlaybackType::tonal_high, Character::smooth, {0.005, 2.0, false}},
        {"complex smooth", PlaybackType::complex, Character::smooth, {0.005, 1.0, true}},
        {"complex crisp", PlaybackType::complex, Character::crisp, {0.0025, 1.0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zandrel_vocrest_model::AlgorithmParams params;
        params.playback_type = c.type;
        params.character = c.character;
        // Compared with the plain default config, not render_defaults() as in the rendering tests.
        EXPECT_EQ(zp::grain_style(params, zp::PsolaConfig{}), c.expected);
    }
}

TEST(PsolaTest, TonalHighStyleKeepsThePitchAndLevel) {
    const Tone tone;
    zp::GrainStyle style;
    // A 200 Hz period is 240 samples, so 2.0 periods are 480.
    style.half_periods = 2.0;
    const auto out = tone.render(0.0f, zp::PsolaConfig::render_defaults(), style);
    const std::vector<float> reference(tone.samples.begin() + Tone::start,
                                       tone.samples.begin() + Tone::start + Tone::length);
    EXPECT_LT(fx::error_db(out, reference, 0, out.size()), -30.0);
}

TEST(PsolaTest, AddGrainWritesOnlyInsideTheBuffer) {
    const std::vector<float> source(1000, 1.0f);
    std::vector<float> out(100, 0.0f);
    // The buffer starts at output sample 1000, so a centre at 1010 lands on index 10. With a
    // half-width of 40 the grain spans indexes -30 to 50, and the part below 0 has to be cut off.
    zp::add_grain(source, zp::Grain{500.0, 40.0, 1.0}, 1000, nullptr, out, 1010.0, 1.0f);
    EXPECT_NEAR(out[10], 1.0f, 1e-6);   // the grain centre
    EXPECT_EQ(out[60], 0.0f);           // beyond its half-width
    std::vector<float> before(50, 0.0f);
    // Now the buffer covers 2000 to 2049 while the grain ends near 1050, so nothing may be
    // written.
    zp::add_grain(source, zp::Grain{500.0, 40.0, 1.0}, 2000, nullptr, before, 1010.0, 1.0f);
    EXPECT_EQ(before, std::vector<float>(50, 0.0f));
}
