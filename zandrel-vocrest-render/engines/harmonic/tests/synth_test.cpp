// Oscillator-bank synthesis: resynthesis at the source pitch, block alignment and phase
// continuity, run-edge fades and the degenerate inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "harmonic_fixture.h"
#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_render/harmonic/analysis.h"
#include "zandrel_vocrest_render/harmonic/synth.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace synth = zandrel_vocrest_render::harmonic::synth;
namespace fx = harmonic_fixture;
using zandrel_vocrest_render::psola::PsolaConfig;
using zandrel_vocrest_render::psola::SourceView;

namespace {

h::HarmonicFrame sine_frame(double centre, double f0, double amplitude, double phase = 0.0) {
    h::HarmonicFrame f;
    f.centre = centre;
    f.f0 = f0;
    f.freqs = {f0};
    f.amps = {amplitude};
    f.phases = {phase};
    f.masked = {false};
    f.level_db = {20.0 * std::log10(amplitude)};
    f.envelope_db = f.level_db;
    f.top = 1;
    return f;
}

// A frame of harmonics of `f0` up to `top_hz`, at the fixture's formant levels, with phases
// that differ from harmonic to harmonic and from `seed` to `seed`.
h::HarmonicFrame tone_frame(double centre, double f0, double top_hz, double seed) {
    h::HarmonicFrame f;
    f.centre = centre;
    f.f0 = f0;
    for (int k = 1; k * f0 <= top_hz; ++k) {
        const double a = 0.15 * fx::formant_gain(k * f0);
        f.freqs.push_back(k * f0);
        f.amps.push_back(a);
        f.phases.push_back(std::fmod(seed * 2.3 + k * k * 0.7, 2.0 * std::numbers::pi));
        f.masked.push_back(false);
        f.level_db.push_back(20.0 * std::log10(a));
    }
    f.envelope_db = f.level_db;
    f.top = f.amps.size();
    return f;
}

struct Analysed {
    std::vector<float> x;
    zandrel_vocrest_model::Frames info;
    std::vector<h::HarmonicFrame> frames;
};

Analysed analysed_vowel(const h::HarmonicConfig& cfg) {
    Analysed a;
    a.x = fx::vowel(200.0, 48000);
    a.info = fx::frames_for(a.x.size(), 200.0);
    const SourceView view(a.info, {});
    a.frames = h::analysis::analyse({a.x, view, PsolaConfig{}, cfg, 0.0, 48000.0});
    return a;
}

}  // namespace

TEST(SynthTest, ResynthesisAtTheSourcePitchLeavesASmallResidual) {
    h::HarmonicConfig cfg;
    cfg.band_limit_db = 0.0;
    const Analysed a = analysed_vowel(cfg);
    const synth::Target own;
    const auto y = synth::render({fx::rate, a.frames, own, 0, a.x.size(), cfg});
    ASSERT_EQ(y.size(), a.x.size());
    std::vector<float> residual(a.x.size());
    for (std::size_t i = 0; i < a.x.size(); ++i) residual[i] = a.x[i] - y[i];
    const double ratio_db = 20.0 * std::log10(fx::rms(residual, 4800, 43200) / fx::rms(a.x, 4800, 43200));
    EXPECT_LT(ratio_db, -30.0);
}

TEST(SynthTest, BlocksAreAlignedToAbsolutePositions) {
    h::HarmonicConfig cfg;
    const Analysed a = analysed_vowel(cfg);
    // Unshifted and unstretched the phase offset stays 0, so any region equals the same
    // positions of a longer render.
    const auto flat = fx::curves_for(a.info, 0.0f);
    synth::Target target;
    target.curves = &flat;
    target.frames_info = &a.info;
    const auto whole = synth::render({fx::rate, a.frames, target, 0, 40000, cfg});
    for (std::int64_t from : {std::int64_t{12345}, std::int64_t{24990}, std::int64_t{-5}}) {
        SCOPED_TRACE(from);
        const auto part = synth::render({fx::rate, a.frames, target, from, 3000, cfg});
        // Blocks cut by the region's edges are shorter; every whole block is the same.
        const std::int64_t first = (from + 63) / 64 * 64;
        const std::int64_t last = (from + 3000) / 64 * 64;
        for (std::int64_t at = std::max<std::int64_t>(first, 0); at < last; ++at)
            ASSERT_NEAR(part[static_cast<std::size_t>(at - from)], whole[static_cast<std::size_t>(at)], 1e-6) << at;
    }
}

TEST(SynthTest, ShiftedStretchedRenderIsContinuousAndIndependentOfItsLength) {
    h::HarmonicConfig cfg;
    const Analysed a = analysed_vowel(cfg);
    const auto curves = fx::curves_for(a.info, 200.0f);
    zandrel_vocrest_render::timemap::TimeMap stretch;
    stretch.anchors = {{10000.0, 10000.0}, {20000.0, 25000.0}, {30000.0, 32000.0}};
    synth::Target target;
    target.curves = &curves;
    target.frames_info = &a.info;
    target.time_map = &stretch;
    const auto whole = synth::render({fx::rate, a.frames, target, 0, 40000, cfg});
    const auto prefix = synth::render({fx::rate, a.frames, target, 0, 23456, cfg});
    for (std::size_t i = 0; i < prefix.size() / 64 * 64; ++i) ASSERT_EQ(prefix[i], whole[i]) << i;
    // Across the slope changes the output has no clicks: no sample-to-sample step far beyond
    // what the shifted tone makes where the map has slope 1.
    double largest = 0.0;
    for (std::size_t i = 5000; i + 1 < 35000; ++i) largest = std::max(largest, std::fabs(double(whole[i + 1]) - whole[i]));
    double typical = 0.0;
    for (std::size_t i = 5000; i + 1 < 9000; ++i) typical = std::max(typical, std::fabs(double(whole[i + 1]) - whole[i]));
    EXPECT_LT(largest, 1.5 * typical);
}

TEST(SynthTest, PiecesOfParallelWorkDoNotChangeTheResult) {
    h::HarmonicConfig cfg;
    const Analysed a = analysed_vowel(cfg);
    const auto curves = fx::curves_for(a.info, 200.0f);
    synth::Target target;
    target.curves = &curves;
    target.frames_info = &a.info;
    cfg.parallel_min_blocks = 1;
    const auto fine = synth::render({fx::rate, a.frames, target, 0, 48000, cfg});
    cfg.parallel_min_blocks = 1u << 30;
    const auto whole = synth::render({fx::rate, a.frames, target, 0, 48000, cfg});
    EXPECT_EQ(fine, whole);
}

TEST(SynthTest, ChunksOfBlocksDoNotChangeTheResult) {
    // A tone held over more than one chunk of blocks; a render that starts 1500 blocks later
    // cuts its chunks elsewhere, and every sample must still be the same.
    // With phase landing every block record is made at once; unshifted, landing moves nothing.
    std::vector<h::HarmonicFrame> frames;
    for (double centre = 120.0; centre < 300000.0; centre += 240.0) frames.push_back(sine_frame(centre, 200.0, 0.3));
    const auto info = fx::frames_for(300000, 200.0);
    const auto flat = fx::curves_for(info, 0.0f);
    for (const double land_periods : {0.0, 2.0}) {
        SCOPED_TRACE(land_periods);
        h::HarmonicConfig cfg;
        cfg.phase_land_periods = land_periods;
        synth::Target target;
        target.curves = &flat;
        target.frames_info = &info;
        const auto whole = synth::render({fx::rate, frames, target, 0, 300000, cfg});
        const auto part = synth::render({fx::rate, frames, target, 64 * 1500, 200000, cfg});
        ASSERT_EQ(part.size(), 200000u);
        EXPECT_GT(fx::rms(part, 0, part.size()), 0.1);
        for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], whole[64 * 1500 + i]) << i;
    }
}

TEST(SynthTest, AnIsolatedFrameFadesInAndOutOverItsEdgePeriods) {
    h::HarmonicConfig cfg;
    cfg.max_harmonic_hz = 150.0;   // the fundamental alone, no tail above it
    const std::vector<h::HarmonicFrame> frames = {sine_frame(10000.0, 100.0, 0.5)};
    const synth::Target own;
    const auto y = synth::render({fx::rate, frames, own, 0, 20000, cfg});
    // 4 periods of 100 Hz at 48 kHz: 1920 samples on each side.
    // Block amplitudes ramp between block edges, so silence begins one block further out.
    EXPECT_EQ(y[10000 - 1920 - 64], 0.0f);
    EXPECT_EQ(y[10000 + 1920 + 64], 0.0f);
    EXPECT_NE(y[10000 - 1800], 0.0f);
    EXPECT_NE(y[10000 + 1800], 0.0f);
    EXPECT_NEAR(y[10000], 0.5f, 1e-3);   // phase 0 at the centre, full gain
}

TEST(SynthTest, RunsStartingEndingOrMeetingInsideABlockAddNothingAboveTheirHarmonics) {
    // A tone whose harmonics end at 4 kHz, shifted by 200 cents: nothing of it belongs above
    // 4.5 kHz. Its runs start, end and give way to one another inside blocks (gaps too wide to
    // link, of several lengths, off the block grid), where a phase drawn through the edges of two
    // runs, or through one edge standing in for a missing one, sweeps the harmonics far above
    // their frequency (-25 to -45 dB of the tone above 6 kHz); the fades' straight pieces
    // between block edges alone leave less than -60 dB there.
    std::vector<h::HarmonicFrame> frames;
    double centre = 4830.0;
    int seed = 0;
    for (const double gap : {600.0, 430.0, 2900.0, 370.0, 1000.0}) {
        for (int i = 0; i < 30; ++i, centre += 240.0) frames.push_back(tone_frame(centre, 200.0, 4000.0, seed));
        centre += gap - 240.0;
        ++seed;
    }
    const std::size_t length = static_cast<std::size_t>(centre) + 4800;
    const auto info = fx::frames_for(length, 200.0);
    for (const float cents : {0.0f, 200.0f}) {
        SCOPED_TRACE(cents);
        const auto curves = fx::curves_for(info, cents);
        synth::Target target;
        target.curves = &curves;
        target.frames_info = &info;
        for (const double fade : {4.0, 2.0, 0.5}) {
            SCOPED_TRACE(fade);
            h::HarmonicConfig cfg;
            cfg.max_harmonic_hz = 5000.0;
            cfg.edge_fade_periods = fade;
            const auto y = synth::render({fx::rate, frames, target, 0, length, cfg});
            EXPECT_LT(fx::loudest_share_above_db(y, 6000.0), -55.0);
        }
    }
}

TEST(SynthTest, AHarmonicCrossingTheLimitBetweenFramesRendersWithoutAStep) {
    // A glide, falling and rising, whose harmonics reach past the limit: between two frames a
    // harmonic that only the lower frame holds under the limit is heard at the blend of the two.
    // Every block holding such a blend must render it, or it stops at one block edge and starts
    // at the next: a step, broadband far above the limit.
    for (const double step_hz : {-0.25, 0.25}) {
        SCOPED_TRACE(step_hz);
        std::vector<h::HarmonicFrame> frames;
        double f0 = step_hz < 0.0 ? 230.0 : 170.0;
        for (double centre = 2400.0; centre < 40000.0; centre += fx::rate / f0, f0 += step_hz)
            frames.push_back(tone_frame(centre, f0, 12000.0, 1.0));
        for (auto& f : frames)
            for (double& a : f.amps) a = 0.01;   // the harmonics near the limit as loud as the rest
        for (auto& f : frames) f.level_db.assign(f.amps.size(), -40.0), f.envelope_db = f.level_db;
        h::HarmonicConfig cfg;
        cfg.max_harmonic_hz = 6000.0;
        const synth::Target own;
        const auto y = synth::render({fx::rate, frames, own, 0, 42000, cfg});
        EXPECT_LT(fx::loudest_share_above_db(std::vector<float>(y.begin() + 4800, y.begin() + 36000), 9000.0), -70.0);
    }
}

TEST(SynthTest, DegenerateInputsGiveSilence) {
    h::HarmonicConfig cfg;
    const synth::Target own;
    EXPECT_EQ(synth::render({fx::rate, {}, own, 0, 100, cfg}), std::vector<float>(100, 0.0f));
    const std::vector<h::HarmonicFrame> frames = {sine_frame(1000.0, 200.0, 0.5), sine_frame(1240.0, 200.0, 0.5)};
    EXPECT_TRUE(synth::render({fx::rate, frames, own, 0, 0, cfg}).empty());
    // No harmonic fits below the limit: silence, not NaN.
    cfg.max_harmonic_hz = 0.0;
    const auto silent = synth::render({fx::rate, frames, own, 0, 2000, cfg});
    for (float v : silent) ASSERT_EQ(v, 0.0f);
    // A block length of 1 behaves as 2: the same samples as block 2.
    cfg = {};
    cfg.block = 1;
    const auto one = synth::render({fx::rate, frames, own, -5, 2000, cfg});
    cfg.block = 2;
    EXPECT_EQ(one, synth::render({fx::rate, frames, own, -5, 2000, cfg}));
}

TEST(SynthTest, OscillatorBankMatchesTheClosedForm) {
    std::vector<double> out(64, 0.0);
    synth::oscillator_bank(out, 0.3, 0.05, 1e-4, 0.5, -0.001);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double d = static_cast<double>(i);
        EXPECT_NEAR(out[i], std::cos(0.3 + 0.05 * d + 0.5e-4 * d * d) * (0.5 - 0.001 * d), 1e-12);
    }
}
