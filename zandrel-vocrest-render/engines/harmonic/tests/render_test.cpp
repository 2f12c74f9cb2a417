// The harmonic engine entry with its residual carry and run choice, on vocal-like tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <thread>

#include "harmonic_fixture.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_render/harmonic/analysis.h"
#include "zandrel_vocrest_render/harmonic/note_envelope.h"
#include "zandrel_vocrest_render/harmonic/render.h"
#include "zandrel_vocrest_render/harmonic/residual.h"
#include "zandrel_vocrest_render/harmonic/residual_notch.h"
#include "zandrel_vocrest_render/harmonic/residual_with_pitch.h"
#include "zandrel_vocrest_render/harmonic/run_choice.h"
#include "zandrel_vocrest_render/harmonic/synth.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace fx = harmonic_fixture;
using zandrel_vocrest_render::psola::PsolaConfig;
using zandrel_vocrest_render::psola::SourceView;
using zandrel_vocrest_render::resample::ContentRequest;
using zandrel_vocrest_render::resample::RenderContentFn;
using zandrel_vocrest_render::timemap::TimeMap;

namespace {

// One second of a 200 Hz vowel with its track, and what a region render borrows.
struct Scene {
    std::vector<float> x = fx::vowel(200.0, 48000);
    zandrel_vocrest_model::Frames info = fx::frames_for(48000, 200.0);
    SourceView view{info, {}};
    TimeMap time_map;
    PsolaConfig psola;
    int resample_calls = 0;
    RenderContentFn stand_in = [this](const ContentRequest& r) {
        ++resample_calls;
        return fx::read_through_map(r);
    };

    std::vector<float> render(const h::HarmonicConfig& cfg, float cents, std::int64_t start = 0,
                              std::uint64_t length = 48000) {
        const auto curves = fx::curves_for(info, cents);
        return h::render({x, view, time_map, curves, start, length, psola, cfg, stand_in});
    }
};

double cents_off(double hz, double target_hz) { return 1200.0 * std::log2(hz / target_hz); }

}  // namespace

TEST(HarmonicRenderTest, ShiftUpTwoHundredCentsLandsOnTarget) {
    for (const h::HarmonicConfig& cfg : {h::HarmonicConfig{}, h::note_envelope::render_harmonic_config()}) {
        Scene scene;
        const auto y = scene.render(cfg, 200.0f);
        ASSERT_EQ(y.size(), 48000u);
        const double f0 = fx::fundamental(y, 12000, 36000, 224.49);
        EXPECT_LT(std::fabs(cents_off(f0, 224.4924)), 3.0) << f0;
        EXPECT_EQ(scene.resample_calls, 0);   // every frame is fully shifted
    }
}

TEST(HarmonicRenderTest, PiecesOfParallelWorkDoNotChangeTheRender) {
    // Work splits by frames and blocks only, so the piece length (like the thread count)
    // never changes a sample.
    h::HarmonicConfig cfg = h::note_envelope::render_harmonic_config();
    Scene scene;
    cfg.parallel_min_blocks = 1;
    const auto fine = scene.render(cfg, 200.0f, 5000, 20000);
    cfg.parallel_min_blocks = 1u << 30;
    EXPECT_EQ(fine, scene.render(cfg, 200.0f, 5000, 20000));
}

TEST(HarmonicRenderTest, UnshiftedRenderReproducesTheSource) {
    h::HarmonicConfig cfg;
    Scene scene;
    const auto y = scene.render(cfg, 0.0f);
    std::vector<float> error(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) error[i] = y[i] - scene.x[i];
    EXPECT_LT(20.0 * std::log10(fx::rms(error, 4800, 43200) / fx::rms(scene.x, 4800, 43200)), -30.0);
}

TEST(HarmonicRenderTest, FormantsStayPutUnderPitchShift) {
    // The shifted tone's harmonics follow the source's formant envelope, not the old harmonics.
    h::HarmonicConfig cfg;
    cfg.residual = false;
    Scene scene;
    const auto y = scene.render(cfg, 300.0f);
    const auto shifted_info = fx::frames_for(48000, 200.0 * std::exp2(0.25));
    const SourceView shifted_view(shifted_info, {});
    const auto frames = h::analysis::analyse({y, shifted_view, scene.psola, h::HarmonicConfig{}, 12000.0, 36000.0});
    ASSERT_FALSE(frames.empty());
    const h::HarmonicFrame& f = frames[frames.size() / 2];
    double distance = 0.0;
    int count = 0;
    for (std::size_t k = 0; k < f.amps.size() && f.freqs[k] < 3500.0; ++k) {
        distance += std::fabs(f.level_db[k] - 20.0 * std::log10(0.15 * fx::formant_gain(f.freqs[k])));
        ++count;
    }
    EXPECT_LT(distance / count, 3.0);
}

TEST(HarmonicRenderTest, ResidualOffGivesTheShiftedSynthesisAlone) {
    h::HarmonicConfig cfg;
    cfg.residual = false;
    Scene scene;
    const auto y = scene.render(cfg, 150.0f, 20000, 4000);
    const auto curves = fx::curves_for(scene.info, 150.0f);
    const h::HarmonicRequest request{scene.x, scene.view, scene.time_map, curves, 20000, 4000, scene.psola, cfg, scene.stand_in};
    const double margin = 2.0 * cfg.residual_grain_seconds * fx::rate + 4.0 * fx::rate / cfg.min_f0;
    const auto frames = h::region_frames(request, 20000.0 - margin, 24000.0 + margin);
    h::synth::Target target;
    target.curves = &curves;
    target.frames_info = &scene.info;
    target.time_map = &scene.time_map;
    EXPECT_EQ(y, h::synth::render({fx::rate, frames, target, 20000, 4000, cfg}));
}

TEST(HarmonicRenderTest, SmallShiftsHandTheResidualToTheResampleEngine) {
    h::HarmonicConfig cfg;
    cfg.small_shift_ramp = true;
    Scene scene;
    const auto y = scene.render(cfg, 20.0f, 10000, 9600);
    EXPECT_EQ(scene.resample_calls, 1);
    ASSERT_EQ(y.size(), 9600u);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
}

TEST(HarmonicRenderTest, EdgeCasesOfTheSpan) {
    h::HarmonicConfig cfg;
    Scene scene;
    EXPECT_TRUE(scene.render(cfg, 200.0f, 0, 0).empty());
    const auto at_start = scene.render(cfg, 200.0f, 0, 2000);
    ASSERT_EQ(at_start.size(), 2000u);
    const auto beyond = scene.render(cfg, 200.0f, 60000, 1000);
    EXPECT_EQ(beyond, std::vector<float>(1000, 0.0f));
}

TEST(HarmonicRenderTest, OffPitchFramesAreMarkedOrDropped) {
    Scene scene;
    for (std::size_t i = 80; i < 100; ++i) scene.info.f0_hz[i] = 400.0f;   // an octave error
    h::HarmonicConfig cfg;
    cfg.neighbor_interp.fitted_beyond_cents = 600.0;
    const auto curves = fx::curves_for(scene.info, 200.0f);
    const h::HarmonicRequest request{scene.x, scene.view, scene.time_map, curves, 0, 48000, scene.psola, cfg, scene.stand_in};
    const auto marked = h::region_frames(request, 0.0, 48000.0);
    const auto outliers = std::count_if(marked.begin(), marked.end(), [](const auto& f) { return f.f0_outlier; });
    EXPECT_GT(outliers, 0);
    for (const auto& f : marked) EXPECT_EQ(f.f0_outlier, f.f0 > 300.0);
    cfg.neighbor_interp.drop_off_pitch = true;
    const auto kept = h::region_frames(request, 0.0, 48000.0);
    EXPECT_EQ(kept.size() + static_cast<std::size_t>(outliers), marked.size());
    cfg.neighbor_interp.fitted_beyond_cents = 0.0;
    for (const auto& f : h::region_frames(request, 0.0, 48000.0)) EXPECT_FALSE(f.f0_outlier);
}

TEST(HarmonicRenderTest, OffPitchFramesAreMeasuredFromTheNoteTheyLieIn) {
    // Frames 80 to 100 read 400 Hz among 200 Hz ones: a note of their own sung there (a leap),
    // an octave error inside a 200 Hz note, or frames between notes measured from the notes on
    // either side of them.
    Scene scene;
    for (std::size_t i = 80; i < 100; ++i) scene.info.f0_hz[i] = 400.0f;
    h::HarmonicConfig cfg;
    cfg.neighbor_interp.fitted_beyond_cents = 600.0;
    const auto curves = fx::curves_for(scene.info, 200.0f);
    const double a = 80.0 * fx::hop, b = 100.0 * fx::hop;
    struct Case {
        const char* name;
        std::vector<h::PitchReference> notes;
        bool high_off;   // the 400 Hz frames are off pitch
        bool low_off;    // the 200 Hz frames before them are
    };
    const Case cases[] = {
        {"a high note between low ones", {{0.0, a, 200.0}, {a, b, 400.0}, {b, 48000.0, 200.0}}, false, false},
        {"an octave error inside a note", {{0.0, 48000.0, 200.0}}, true, false},
        {"overlapping notes, one at each pitch", {{0.0, 48000.0, 200.0}, {a - 500.0, b + 500.0, 400.0}}, false, false},
        {"between two low notes", {{0.0, a, 200.0}, {b, 48000.0, 200.0}}, true, false},
        {"between a low note and a high one", {{0.0, a, 200.0}, {b, 48000.0, 400.0}}, false, false},
        {"between a high note and a low one", {{0.0, a, 400.0}, {b, 48000.0, 200.0}}, false, true},
        {"no notes: the region's median", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const h::HarmonicRequest request{scene.x,     scene.view, scene.time_map, curves,  0,      48000,
                                         scene.psola, cfg,        scene.stand_in, nullptr, c.notes};
        std::size_t high = 0;
        for (const auto& f : h::region_frames(request, 0.0, 48000.0)) {
            // Frames within a hop of a step may read either pitch: they are left out.
            if (std::fabs(f.centre - a) < fx::hop || std::fabs(f.centre - b) < fx::hop) continue;
            if (f.f0 > 300.0) ++high;
            if (f.f0 > 300.0 || f.centre < a) {
                EXPECT_EQ(f.f0_outlier, f.f0 > 300.0 ? c.high_off : c.low_off) << f.centre << " " << f.f0;
            }
        }
        EXPECT_GT(high, 0u);
    }
}

TEST(ResidualTest, NotchesPassUnshiftedAudioAndShapeShiftedAudio) {
    Scene scene;
    const auto flat = fx::curves_for(scene.info, 0.0f);
    const h::residual::ResidualSignal residual{scene.x, 0};
    h::residual_notch::ResidualConfig rc;
    EXPECT_EQ(h::residual_notch::notch_harmonics(residual, scene.view, scene.psola, flat, rc), scene.x);
    const auto same = h::residual::notch(residual, scene.view, scene.psola, flat, h::HarmonicConfig{});
    for (std::size_t i = 0; i < same.size(); ++i) ASSERT_NEAR(same[i], scene.x[i], 1e-5);
    // With a shift the harmonics of the tone are notched away almost completely.
    const auto shifted = fx::curves_for(scene.info, 100.0f);
    const auto notched = h::residual_notch::notch_harmonics(residual, scene.view, scene.psola, shifted, rc);
    EXPECT_LT(fx::rms(notched, 9600, 38400), 0.2 * fx::rms(scene.x, 9600, 38400));
    EXPECT_NEAR(h::residual_notch::notch_gain(3.0, 18.0, 0.15), std::pow(10.0, -18.0 / 20.0), 1e-12);
    EXPECT_EQ(h::residual_notch::notch_gain(0.4, 18.0, 0.15), 1.0);
    EXPECT_EQ(h::residual_notch::notch_gain(3.2, 18.0, 0.15), 1.0);
    // Half the full-depth shift gives half the depth in dB.
    rc.harmonic_notch_db = 40.0;
    const auto half = h::residual_notch::notch_harmonics(residual, scene.view, scene.psola, fx::curves_for(scene.info, 5.0f), rc);
    rc.harmonic_notch_db = 20.0;
    const auto full = h::residual_notch::notch_harmonics(residual, scene.view, scene.psola, fx::curves_for(scene.info, 10.0f), rc);
    for (std::size_t i = 9600; i < 38400; i += 97) ASSERT_NEAR(half[i], full[i], 1e-4);
}

// Where the detection calls the first periods of a run unvoiced, the synthesis still fades in
// over them from the run's first measured frame; the residual there is notched at that frame's
// pitch, so it no longer carries the voice at its old pitch into the shifted output.
TEST(ResidualTest, NotchReachesARunsFadeInBeforeItsFirstVoicedFrame) {
    constexpr std::size_t first = 24000;
    const std::vector<float> x = fx::vowel(200.0, 48000);
    const zandrel_vocrest_model::Frames info = fx::frames_for(48000, 200.0, first);
    const SourceView view{info, {}};
    const PsolaConfig psola;
    const auto curves = fx::curves_for(info, 200.0f);
    const h::residual::ResidualSignal residual{x, 0};
    const h::residual_notch::ResidualConfig rc;
    h::HarmonicFrame run_start;
    run_start.centre = static_cast<double>(first);
    run_start.f0 = 200.0;
    const std::vector<h::HarmonicFrame> frames{run_start};
    const auto plain = h::residual_notch::notch_harmonics(residual, view, psola, curves, rc);
    const auto reached = h::residual_notch::notch_harmonics(residual, view, psola, curves, rc, frames, 4.0);
    const double source = fx::rms(x, first - 900, first - 300);
    EXPECT_GT(fx::rms(plain, first - 900, first - 300), 0.8 * source);
    EXPECT_LT(fx::rms(reached, first - 900, first - 300), 0.55 * source);
    // Far from any measured frame the unvoiced stretch passes as it did.
    for (std::size_t i = 2400; i < 12000; i += 53) ASSERT_EQ(reached[i], plain[i]);
    // The voiced part is notched the same either way.
    EXPECT_NEAR(fx::rms(reached, 36000, 44000), fx::rms(plain, 36000, 44000), 1e-6);
}

// Under a steady shifted voice the residual's remnant of the voice at its old pitch pulls the
// output's pitch back; there it is held a further 12 dB down, but not near a run's start or end,
// where the harmonic part models the voice least, nor in a quiet stretch of the run.
TEST(ResidualTest, ASteadyShiftedVoiceLeavesLessOfItselfInTheResidual) {
    const std::vector<float> x = fx::vowel(200.0, 48000);
    const zandrel_vocrest_model::Frames info = fx::frames_for(48000, 200.0);
    const SourceView view{info, {}};
    const PsolaConfig psola;
    const auto curves = fx::curves_for(info, 200.0f);
    const h::residual::ResidualSignal residual{x, 0};
    const h::residual_notch::ResidualConfig rc;
    // A run of frames a period apart from 0.2 to 0.8 s, 30 dB quieter from 0.6 s on.
    std::vector<h::HarmonicFrame> frames;
    for (double c = 9600.0; c <= 38400.0; c += 240.0) {
        h::HarmonicFrame f;
        f.centre = c;
        f.f0 = 200.0;
        f.amps.assign(10, c < 28800.0 ? 0.1 : 0.1 * std::pow(10.0, -30.0 / 20.0));
        frames.push_back(f);
    }
    const auto plain = h::residual_notch::notch_harmonics(residual, view, psola, curves, rc);
    const auto held = h::residual_notch::notch_harmonics(residual, view, psola, curves, rc, frames, 0.0);
    const double keep = std::pow(10.0, -12.0 / 20.0);
    EXPECT_NEAR(fx::rms(held, 14400, 24000), keep * fx::rms(plain, 14400, 24000), 1e-3 * fx::rms(plain, 14400, 24000));
    // The run's first stretch and its quiet end keep their residual.
    for (std::size_t i = 9600; i < 9900; i += 7) ASSERT_EQ(held[i], plain[i]) << i;
    for (std::size_t i = 30000; i < 38000; i += 7) ASSERT_EQ(held[i], plain[i]) << i;
    // Unshifted, the residual passes whole whatever the frames.
    const auto flat = fx::curves_for(info, 0.0f);
    EXPECT_EQ(h::residual_notch::notch_harmonics(residual, view, psola, flat, rc, frames, 0.0), x);
}

// Below 75 Hz a run's first and last frames pass the test of the run reaching 20 ms on both
// sides (1.5 periods are longer than that), and the hold must not start or end on them: outside a
// run the residual is whole, so a hold there steps it by three quarters in one sample, a click
// across the whole band of a residual that has nothing above 8 kHz. Runs at 60 Hz (both ends
// under test) and at 100 Hz (ends already ramped) over the same vowel.
TEST(ResidualTest, TheSteadyVoiceHoldRampsInAndOutWithoutAStepAtARunsEnds) {
    for (const double f0 : {60.0, 100.0}) {
        SCOPED_TRACE(f0);
        const std::vector<float> x = fx::vowel(f0, 48000);
        const zandrel_vocrest_model::Frames info = fx::frames_for(48000, f0);
        const SourceView view{info, {}};
        const PsolaConfig psola;
        const auto curves = fx::curves_for(info, 200.0f);
        const h::residual::ResidualSignal residual{x, 0};
        const h::residual_notch::ResidualConfig rc;
        const double period = fx::rate / f0;
        std::vector<h::HarmonicFrame> frames;
        for (double c = 9600.0; c <= 38400.0; c += period) {
            h::HarmonicFrame f;
            f.centre = c;
            f.f0 = f0;
            f.amps.assign(10, 0.1);
            frames.push_back(f);
        }
        const auto plain = h::residual_notch::notch_harmonics(residual, view, psola, curves, rc);
        const auto held = h::residual_notch::notch_harmonics(residual, view, psola, curves, rc, frames, 0.0);
        // The hold is there: the middle of the run is 12 dB down.
        const double keep = std::pow(10.0, -12.0 / 20.0);
        EXPECT_NEAR(fx::rms(held, 19200, 28800), keep * fx::rms(plain, 19200, 28800), 0.01 * fx::rms(plain, 19200, 28800));
        // Around each end of the run nothing reaches above the vowel's band.
        for (const std::size_t end : {std::size_t{9600}, static_cast<std::size_t>(frames.back().centre)}) {
            SCOPED_TRACE(end);
            const std::vector<float> around(held.begin() + static_cast<std::ptrdiff_t>(end - 2400),
                                            held.begin() + static_cast<std::ptrdiff_t>(end + 2400));
            EXPECT_LT(fx::loudest_share_above_db(around, 12000.0), -85.0);
        }
    }
}

TEST(ResidualTest, CarryReproducesTheResidualOnAnIdentityMap) {
    Scene scene;
    const auto flat = fx::curves_for(scene.info, 0.0f);
    const std::vector<float> noise = zandrel_vocrest_testing::test_signals::noise(20000, 3);
    const auto carried = h::residual::carry({{noise, 1000}, scene.time_map, flat, scene.info, 5000, 8000, h::HarmonicConfig{}});
    ASSERT_EQ(carried.size(), 8000u);
    for (std::size_t i = 0; i < carried.size(); ++i) ASSERT_NEAR(carried[i], noise[4000 + i], 1e-5) << i;
}

// Long signals are filtered and carried in pieces side by side: a sample on either side of a
// piece edge must still get every frame and grain that covers it, exactly once.
TEST(ResidualTest, LongResidualsPassUnchangedAcrossPieceEdges) {
    constexpr std::size_t n = 300000;   // several pieces of every stage
    const std::vector<float> noise = zandrel_vocrest_testing::test_signals::noise(n, 11);
    const auto info = fx::frames_for(n, 200.0);
    const SourceView view{info, {}};
    const TimeMap identity;
    // A formant shift too small to change any frame still runs the warp's transforms.
    const auto tiny_formant = fx::curves_for(info, 0.0f, 1e-7f);
    const h::HarmonicConfig cfg;
    const auto carried = h::residual::carry({{noise, 0}, identity, tiny_formant, info, 0, n, cfg});
    ASSERT_EQ(carried.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(carried[i], noise[i], 1e-5) << i;
    const auto flat = fx::curves_for(info, 0.0f);
    const auto notched = h::residual::notch({noise, 0}, view, PsolaConfig{}, flat, cfg);
    ASSERT_EQ(notched.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(notched[i], noise[i], 1e-5) << i;
}

TEST(ResidualTest, WeightsAtEdgesAndInUnvoicedStretches) {
    Scene scene;
    for (std::size_t i = 150; i < scene.info.f0_hz.size(); ++i) scene.info.f0_hz[i] = std::numeric_limits<float>::quiet_NaN();
    h::HarmonicConfig cfg;
    cfg.residual_carried_at_edges = true;
    const auto curves = fx::curves_for(scene.info, 20.0f);
    const auto frames = h::analysis::analyse({scene.x, scene.view, scene.psola, cfg, 10000.0, 30000.0});
    ASSERT_FALSE(frames.empty());
    const auto w = h::residual_with_pitch({frames, scene.time_map, curves, scene.view, scene.psola, cfg, 0, 48000});
    EXPECT_EQ(w[5000], 1.0);     // before the first frame
    EXPECT_EQ(w[20000], 0.0);    // inside, shifted by less than the ramp start
    EXPECT_EQ(w[45000], 1.0);    // unvoiced
}

TEST(RunChoiceTest, ReplacesOnlyRunsThatLostPeriodicity) {
    Scene scene;
    h::HarmonicConfig cfg;
    const auto curves = fx::curves_for(scene.info, 0.0f);
    const auto analysed = h::analysis::analyse({scene.x, scene.view, scene.psola, cfg, 0.0, 48000.0});
    std::vector<h::run_choice::ChoiceFrame> frames(analysed.size());
    std::transform(analysed.begin(), analysed.end(), frames.begin(), h::run_choice::ChoiceFrame::of);
    std::vector<float> out = zandrel_vocrest_testing::test_signals::noise(9600, 5);
    const std::vector<float> garbage = out;
    const h::run_choice::RunChoiceRequest request{scene.x, frames, scene.view, scene.time_map, curves, 19200, scene.psola, cfg, scene.stand_in};
    // Shift weight 1 everywhere (no ramp): every voiced run is kept harmonic.
    h::run_choice::apply(request, out);
    EXPECT_EQ(out, garbage);
    EXPECT_EQ(scene.resample_calls, 0);
    for (auto& f : frames) f.shift_weight = 0.0;
    h::run_choice::apply(request, out);
    EXPECT_EQ(scene.resample_calls, 1);
    for (std::size_t i = 1000; i < 8600; i += 101) ASSERT_FLOAT_EQ(out[i], scene.x[19200 + i]);
}

namespace {

// Some four seconds of sung notes, half a second each at changing pitch, with short breathy gaps
// between them, and a pitch track to match.
struct Phrase {
    std::vector<float> x;
    zandrel_vocrest_model::Frames info;
    Phrase() {
        const std::size_t note = 24000, gap = 5760;
        const double pitches[] = {200.0, 225.0, 250.0, 210.0, 190.0, 240.0, 215.0};
        info.hop = fx::hop;
        info.sample_rate = 48000;
        std::uint32_t noise = 5;
        for (std::size_t n = 0; x.size() < 170000; ++n) {
            const double f0 = pitches[n % std::size(pitches)];
            const std::vector<float> tone = fx::vowel(f0, note, static_cast<unsigned>(n));
            const std::size_t from = x.size();
            x.insert(x.end(), tone.begin(), tone.end());
            for (std::size_t k = 0; k < gap; ++k) {
                noise = noise * 1664525u + 1013904223u;
                x.push_back((static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.01f);
            }
            while (info.f0_hz.size() * fx::hop < x.size()) {
                const std::size_t s = info.f0_hz.size() * fx::hop;
                info.f0_hz.push_back(s >= from + 512 && s + 512 < from + note ? static_cast<float>(f0)
                                                                              : std::numeric_limits<float>::quiet_NaN());
            }
        }
    }
};

// The harmonic settings a session renders with: reference phase from f0, off-pitch frames
// dropped, the run choice on.
h::HarmonicConfig session_config() {
    h::HarmonicConfig cfg = h::note_envelope::render_harmonic_config();
    cfg.run_choice = true;
    cfg.reference_from_f0 = true;
    cfg.edge_fade_periods = 2.0;
    cfg.residual_edge_fade_seconds = 0.005;
    cfg.masked_cap_measured = true;
    cfg.amplitude_rule = h::amplitude_rule::NeighborInterp{};
    cfg.neighbor_interp.fitted_beyond_cents = 1800.0;
    cfg.neighbor_interp.drop_off_pitch = true;
    return cfg;
}

// The phrase as a region render borrows it, unstretched.
struct PhraseRegion {
    Phrase phrase;
    SourceView view{phrase.info, {}};
    TimeMap same;
    PsolaConfig psola;
    std::uint64_t all = phrase.x.size();
};

// A stand-in content render that hands the read-through render on in parts of 700 samples.
void hand_on_in_parts(const ContentRequest& r, const zandrel_vocrest_render::resample::PartSink& sink) {
    const std::vector<float> q = fx::read_through_map(r);
    for (std::size_t k = 0; k < q.size(); k += 700)
        sink(k, std::span<const float>(q).subspan(k, std::min<std::size_t>(700, q.size() - k)));
}

// Every sample of `got` is `expected`'s, bit for bit.
void expect_same_bits(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i])) << "sample " << i;
}

}  // namespace

TEST(HarmonicRenderTest, ALongRegionRendersTheSameInPieces) {
    // A long region is rendered in pieces so that its buffers stay small; every sample must be
    // the one the whole region gives, for any piece length, whatever the settings in use.
    const Phrase phrase;
    const SourceView view{phrase.info, {}};
    const TimeMap same;
    // Slower by a fifth over the first half, then at the source's pace, a little later.
    const double half = static_cast<double>(phrase.x.size()) / 2.0;
    const double late = 1000.0;
    const TimeMap stretched{{{0.0, late}, {half, late + 1.2 * half}, {2.0 * half, late + 0.2 * half + 2.0 * half}}};
    const PsolaConfig psola;
    int resample_calls = 0;
    const RenderContentFn stand_in = [&](const ContentRequest& r) {
        ++resample_calls;
        return fx::read_through_map(r);
    };
    struct Case {
        const char* name;
        h::HarmonicConfig cfg;
        float pitch_cents;
        float formant_cents;
        std::int64_t start;
        std::uint64_t length;
        const TimeMap* time_map;
    };
    const std::uint64_t all = phrase.x.size();
    const Case cases[] = {
        {"render defaults", h::note_envelope::render_harmonic_config(), 200.0f, 0.0f, 0, all, &same},
        {"session settings", session_config(), 200.0f, 0.0f, 0, all, &same},
        {"formants moved", session_config(), -300.0f, 150.0f, 0, all, &same},
        {"inside the source", session_config(), 200.0f, 0.0f, 7000, all - 20000, &same},
        {"stretched in time", session_config(), 200.0f, 0.0f, 0, all + static_cast<std::uint64_t>(0.2 * half), &stretched},
        {"small shift (renders whole)", session_config(), 40.0f, 0.0f, 0, all, &same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto curves = fx::curves_for(phrase.info, c.pitch_cents, c.formant_cents);
        const h::HarmonicRequest request{phrase.x, view, *c.time_map, curves, c.start, c.length, psola, c.cfg, stand_in};
        const std::vector<float> whole = h::render_in_pieces(request, 0.0);
        ASSERT_EQ(whole.size(), c.length);
        EXPECT_EQ(h::piece_count(request, 0.0), 1u);
        for (const double seconds : {0.9, 1.4}) {
            SCOPED_TRACE(seconds);
            EXPECT_GE(h::piece_count(request, seconds), 2u);
            const std::vector<float> pieces = h::render_in_pieces(request, seconds);
            ASSERT_EQ(pieces.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(pieces[i]), std::bit_cast<std::uint32_t>(whole[i])) << "sample " << i;
        }
    }
}

TEST(HarmonicRenderTest, ARegionRenderedWholeRendersItsPeriodlessStretchesBesideTheHarmonicOutput) {
    // The resample rendering the shifted stretches without a period take reads only the source,
    // so it need not wait for the harmonic output: here the resampled residual, which renders
    // with the synthesis, holds until that rendering has begun (a render taking the stretches
    // last never lets it). The samples are those of a render that hands nothing on in parts.
    const PhraseRegion region;
    const Phrase& phrase = region.phrase;
    const auto curves = fx::curves_for(phrase.info, 40.0f);
    const h::HarmonicConfig cfg = session_config();
    std::atomic<bool> begun = false;
    std::atomic<int> residual_renders = 0, waited_out = 0;
    const RenderContentFn residual_waits = [&](const ContentRequest& r) {
        if (r.window.samples.data() != phrase.x.data()) {
            ++residual_renders;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!begun.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            if (!begun.load()) ++waited_out;
        }
        return fx::read_through_map(r);
    };
    const zandrel_vocrest_render::resample::RenderContentPartsFn in_parts =
        [&](const ContentRequest& r, const zandrel_vocrest_render::resample::PartSink& sink) {
            begun = true;
            hand_on_in_parts(r, sink);
        };
    const h::HarmonicRequest request{phrase.x, region.view, region.same, curves, 0, region.all, region.psola,
                                     cfg,      residual_waits, &in_parts};
    const std::vector<float> got = h::render_in_pieces(request, 0.0);   // the region whole
    EXPECT_TRUE(begun.load());
    EXPECT_GT(residual_renders.load(), 0);
    EXPECT_EQ(waited_out.load(), 0);

    const RenderContentFn plain = [](const ContentRequest& r) { return fx::read_through_map(r); };
    expect_same_bits(got, h::render_in_pieces({phrase.x, region.view, region.same, curves, 0, region.all,
                                               region.psola, cfg, plain},
                                              0.0));
}

TEST(HarmonicRenderTest, StretchesHandedToTheResampleRenderComeInPartsWithTheSameSamples) {
    // The breathy gaps between the notes have no period, so a shifted phrase hands them to the
    // resample rendering across the whole region; taken part by part, its samples and the
    // fades' weights must be those of the whole render, and no whole-region render is made.
    const PhraseRegion region;
    const Phrase& phrase = region.phrase;
    const SourceView& view = region.view;
    const TimeMap& same = region.same;
    const PsolaConfig& psola = region.psola;
    const std::uint64_t all = region.all;
    std::size_t region_renders = 0;
    const RenderContentFn whole_render = [&](const ContentRequest& r) {
        if (r.length >= all) ++region_renders;
        return fx::read_through_map(r);
    };
    std::size_t parted = 0;
    const zandrel_vocrest_render::resample::RenderContentPartsFn in_parts = [&](const ContentRequest& r, const zandrel_vocrest_render::resample::PartSink& sink) {
        ++parted;
        hand_on_in_parts(r, sink);
    };
    for (const float cents : {200.0f, -300.0f}) {
        SCOPED_TRACE(cents);
        const auto curves = fx::curves_for(phrase.info, cents);
        const h::HarmonicConfig cfg = session_config();
        const h::HarmonicRequest held{phrase.x, view, same, curves, 0, all, psola, cfg, whole_render};
        const std::vector<float> expected = h::render_in_pieces(held, 0.9);
        ASSERT_GT(region_renders, 0u);
        region_renders = 0;
        parted = 0;
        const h::HarmonicRequest streamed{phrase.x, view, same, curves, 0, all, psola, cfg, whole_render, &in_parts};
        const std::vector<float> got = h::render_in_pieces(streamed, 0.9);
        EXPECT_EQ(region_renders, 0u);
        EXPECT_GT(parted, 0u);
        expect_same_bits(got, expected);
    }
}

namespace {

// A voice rising out of silence the way speech does (40 dB over its first 16 ms) at 200 Hz,
// then gliding fast (up to 212 Hz and down to 170 Hz within 12 ms) while it grows louder, then
// held; its frame track carries the exact pitch at every frame.
struct GlidingOnset {
    static constexpr std::size_t onset = 4800, length = 24000;
    std::vector<float> x = std::vector<float>(length, 0.0f);
    zandrel_vocrest_model::Frames info;

    static double f0_at(double t) {  // t: seconds after the onset
        if (t < 0.010) return 200.0;
        if (t < 0.014) return 200.0 + 12.0 * (t - 0.010) / 0.004;
        if (t < 0.022) return 212.0 - 42.0 * (t - 0.014) / 0.008;
        return 170.0;
    }
    GlidingOnset() {
        double phase = 0.0;
        for (std::size_t i = onset; i < length; ++i) {
            const double t = static_cast<double>(i - onset) / fx::rate;
            const double level = std::pow(10.0, std::min(-2.0 + 2.5 * (t * 1000.0 - 16.0), 0.0) / 20.0);
            phase += 2.0 * std::numbers::pi * f0_at(t) / fx::rate;
            double v = 0.0;
            for (int k = 1; k <= 12; ++k) v += 0.15 * fx::formant_gain(k * 200.0) * std::sin(k * phase + 0.7 * k);
            x[i] = static_cast<float>(level * v);
        }
        info = fx::frames_for(length, 200.0, onset);
        for (std::size_t k = 0; k < info.f0_hz.size(); ++k)
            if (k * fx::hop >= onset) info.f0_hz[k] = static_cast<float>(f0_at(static_cast<double>(k * fx::hop - onset) / fx::rate));
    }
};

// The local pitch (Hz) at `centre`: the lag of best normalised correlation between the 8 ms
// before and after half a lag, searched over 150-300 Hz (a whole-sample lag, parabola refined).
double local_pitch(const std::vector<float>& y, std::size_t centre) {
    constexpr std::size_t half = 192;
    auto correlation = [&](std::size_t lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = centre - half - lag / 2; i < centre + half - lag / 2; ++i) {
            xy += static_cast<double>(y[i]) * y[i + lag];
            xx += static_cast<double>(y[i]) * y[i];
            yy += static_cast<double>(y[i + lag]) * y[i + lag];
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::size_t best = 160;
    for (std::size_t lag = 160; lag <= 320; ++lag)
        if (correlation(lag) > correlation(best)) best = lag;
    const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
    const double d = a - 2.0 * b + c;
    return fx::rate / (static_cast<double>(best) + (d < 0.0 ? 0.5 * (a - c) / d : 0.0));
}

// The onset rendered +200 cents by the harmonic engine's render defaults.
std::vector<float> render_gliding_onset(const GlidingOnset& voice) {
    const SourceView view{voice.info, {}};
    const TimeMap time_map;
    const PsolaConfig psola;
    const RenderContentFn stand_in = [](const ContentRequest& r) { return fx::read_through_map(r); };
    const auto curves = fx::curves_for(voice.info, 200.0f);
    return h::render({voice.x, view, time_map, curves, 0, GlidingOnset::length, psola,
                      h::note_envelope::render_harmonic_config(), stand_in});
}

}  // namespace

TEST(HarmonicRenderTest, FirstPeriodsOfAGlidingOnsetAreShifted) {
    const GlidingOnset voice;
    const auto y = render_gliding_onset(voice);
    ASSERT_EQ(y.size(), GlidingOnset::length);
    // 6 and 8 ms in (the level still 27 and 22 dB under its hold), measured over 8 ms: the
    // shifted source pitch within 30 cents. The whole window read the louder gliding periods
    // there and left 48 and 65 cents.
    for (double ms : {6.0, 8.0}) {
        const std::size_t centre = GlidingOnset::onset + static_cast<std::size_t>(ms * 48.0);
        const double f0 = local_pitch(y, centre);
        EXPECT_LT(std::fabs(cents_off(f0, 224.4924)), 30.0) << ms << " ms after the onset: " << f0 << " Hz";
    }
    // Held at 170 Hz afterwards.
    EXPECT_LT(std::fabs(cents_off(local_pitch(y, GlidingOnset::onset + 1440), 170.0 * 1.122462)), 10.0);
}

TEST(HarmonicRenderTest, FirstPeriodsOfAnOnsetKeepTheSourceLevel) {
    const GlidingOnset voice;
    const auto y = render_gliding_onset(voice);
    ASSERT_EQ(y.size(), GlidingOnset::length);
    auto level = [](const std::vector<float>& s, std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + 240; ++i) sum += static_cast<double>(s[i]) * s[i];
        return 10.0 * std::log10(std::max(sum / 240.0, 1e-30));
    };
    // Over 5 ms (about a period) centred 2 to 10 ms into the rise (the level climbing 2.5 dB a
    // millisecond): the output at most a few dB above the source, and on average within 3 dB.
    // The first marks' amplitudes read the louder periods after them and left the output 4 to
    // 9 dB above the source there (5.7 on average).
    double sum = 0.0;
    int count = 0;
    for (std::size_t ms = 2; ms <= 10; ms += 2) {
        const std::size_t from = GlidingOnset::onset + ms * 48 - 120;
        const double excess = level(y, from) - level(voice.x, from);
        EXPECT_LT(excess, 5.0) << ms << " ms after the onset";
        sum += excess;
        ++count;
    }
    EXPECT_LT(sum / count, 3.0);
}

TEST(HarmonicRenderTest, ARunsFirstPeriodsFollowTheSourceWhereTheTrackLagsItsGlide) {
    // A voice starting at 215 Hz (rising 30 dB over its first 10 ms) and gliding down to 185 Hz
    // between 8 and 24 ms; its track reads 185 Hz over the first 12 ms, a semitone and more under
    // the source, as a tracker whose windows are longer than the glide reads such an onset.
    constexpr std::size_t onset = 4800, length = 24000;
    auto f0_at = [](double ms) { return ms < 8.0 ? 215.0 : ms < 24.0 ? 215.0 - 30.0 * (ms - 8.0) / 16.0 : 185.0; };
    std::vector<float> x(length, 0.0f);
    double phase = 0.0;
    for (std::size_t i = onset; i < length; ++i) {
        const double ms = static_cast<double>(i - onset) / 48.0;
        phase += 2.0 * std::numbers::pi * f0_at(ms) / fx::rate;
        const double level = std::pow(10.0, std::min(-30.0 + 3.0 * ms, 0.0) / 20.0);
        double v = 0.0;
        for (int k = 1; k <= 12; ++k) v += 0.15 * fx::formant_gain(k * 200.0) * std::sin(k * phase + 0.7 * k);
        x[i] = static_cast<float>(level * v);
    }
    zandrel_vocrest_model::Frames info = fx::frames_for(length, 185.0, onset);
    for (std::size_t k = 0; k < info.f0_hz.size(); ++k)
        if (k * fx::hop >= onset + 576) info.f0_hz[k] = static_cast<float>(f0_at(static_cast<double>(k * fx::hop - onset) / 48.0));
    const SourceView view{info, {}};
    const TimeMap time_map;
    const PsolaConfig psola;
    const RenderContentFn stand_in = [](const ContentRequest& r) { return fx::read_through_map(r); };
    const auto y = h::render({x, view, time_map, fx::curves_for(info, 200.0f), 0, length, psola,
                              h::note_envelope::render_harmonic_config(), stand_in});
    ASSERT_EQ(y.size(), length);
    // 6 to 14 ms in, over 8 ms: the source's own pitch there times the ratio within 30 cents. The
    // periods measured and synthesised at the tracked pitch left the output near 185 Hz times the
    // ratio there.
    for (double ms : {6.0, 8.0, 10.0, 12.0, 14.0}) {
        const std::size_t centre = onset + static_cast<std::size_t>(ms * 48.0);
        const double target = local_pitch(x, centre) * 1.122462;
        const double f0 = local_pitch(y, centre);
        EXPECT_LT(std::fabs(cents_off(f0, target)), 30.0) << ms << " ms after the onset: " << f0 << " Hz for " << target;
    }
}

TEST(HarmonicRenderTest, AShiftFollowsTheVoicesOwnPitchWhereTheTrackWandersOffIt) {
    // A 200 Hz vowel with a slow 20-cent vibrato whose track reads up to 40 cents off it, now
    // sharp and now flat, as a tracker's estimate wanders on recorded speech. With the phase
    // track built on the tracked pitch, the output must still lie on the voice's own pitch
    // times the ratio: the harmonics' measured phases say how far the track is off.
    constexpr std::size_t length = 48000;
    auto cents_at = [](double t) { return 20.0 * std::sin(2.0 * std::numbers::pi * 3.0 * t); };
    std::vector<float> x(length);
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        phase += 2.0 * std::numbers::pi * 200.0 * std::exp2(cents_at(static_cast<double>(i) / fx::rate) / 1200.0) / fx::rate;
        double v = 0.0;
        for (int k = 1; k <= 12; ++k) v += 0.15 * fx::formant_gain(k * 200.0) * std::sin(k * phase + 0.7 * k);
        x[i] = static_cast<float>(v);
    }
    zandrel_vocrest_model::Frames info = fx::frames_for(length, 200.0);
    for (std::size_t k = 0; k < info.f0_hz.size(); ++k) {
        const double t = static_cast<double>(k * fx::hop) / fx::rate;
        const double off = 40.0 * std::sin(2.0 * std::numbers::pi * 1.3 * t + 0.4);
        info.f0_hz[k] = static_cast<float>(200.0 * std::exp2((cents_at(t) + off) / 1200.0));
    }
    const SourceView view{info, {}};
    const TimeMap time_map;
    const PsolaConfig psola;
    const RenderContentFn stand_in = [](const ContentRequest& r) { return fx::read_through_map(r); };
    h::HarmonicConfig cfg = h::note_envelope::render_harmonic_config();
    cfg.reference_from_f0 = true;
    const auto y = h::render({x, view, time_map, fx::curves_for(info, 200.0f), 0, length, psola, cfg, stand_in});
    ASSERT_EQ(y.size(), length);
    // Every 10 ms of the middle 0.8 s, over 8 ms: the output's pitch against the source's times
    // the ratio. On the tracked pitch alone the output lay an eighth of the track's error off
    // (3 cents in the median, up to 7).
    std::vector<double> errors;
    for (std::size_t centre = 4800; centre + 4800 <= length; centre += 480)
        errors.push_back(std::fabs(cents_off(local_pitch(y, centre), local_pitch(x, centre) * 1.122462)));
    zandrel_vocrest_math::numeric::sort_total(std::span<double>(errors));
    const double median = errors[errors.size() / 2], worst = errors.back();
    EXPECT_LT(median, 1.0);
    EXPECT_LT(worst, 3.5);
}
