// Spectral envelopes: the per-frame estimators, the envelope lookup and the multi-frame
// note envelopes.
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_math/fft.h"
#include "zandrel_vocrest_render/harmonic/envelope.h"
#include "zandrel_vocrest_render/harmonic/envelope_multiframe.h"

namespace h = zandrel_vocrest_render::harmonic;
namespace env = zandrel_vocrest_render::harmonic::envelope;
namespace mf = zandrel_vocrest_render::harmonic::envelope_multiframe;

namespace {

// Builds a frame whose harmonics are exact multiples of `f0`: {1.0, 0.1} at 200 Hz gives 200 and
// 400 Hz at 0 and −20 dB. Amplitudes must be above zero, since the logarithm of 0 is −infinity.
// The count is read before `amps` is moved from, and the envelope starts as a copy of the levels.
h::HarmonicFrame frame_with(std::vector<double> amps, double f0 = 200.0, double centre = 0.0) {
    h::HarmonicFrame f;
    const std::size_t n = amps.size();
    f.amps = std::move(amps);
    f.f0 = f0;
    f.centre = centre;
    f.masked.assign(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        f.freqs.push_back(f0 * static_cast<double>(k + 1));
        f.phases.push_back(0.0);
        f.level_db.push_back(20.0 * std::log10(f.amps[k]));
    }
    f.envelope_db = f.level_db;
    f.top = n;
    return f;
}

}  // namespace

TEST(EnvelopeTest, ThreePointAveragesNeighbours) {
    h::HarmonicConfig cfg;
    const h::HarmonicFrame f = frame_with({1.0, 0.1, 0.01});   // 0, −20, −40 dB
    cfg.envelope = h::envelope_estimator::ThreePoint{0.0};
    const auto unchanged = env::estimate(f, cfg, 48000.0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(unchanged[i], f.level_db[i], 1e-12);
    cfg.envelope = h::envelope_estimator::ThreePoint{1.0};
    const auto averaged = env::estimate(f, cfg, 48000.0);
    // The end harmonics have one neighbour each, so they average in pairs: (0 − 20) / 2 = −10 and
    // (−20 − 40) / 2 = −30. The middle one lies on a straight line between its neighbours and
    // stays at −20.
    EXPECT_NEAR(averaged[0], -10.0, 1e-12);
    EXPECT_NEAR(averaged[1], -20.0, 1e-12);
    EXPECT_NEAR(averaged[2], -30.0, 1e-12);
    // A lone harmonic has no neighbour to average with, so its own level, about −6.02 dB, must
    // come back.
    for (const h::EnvelopeEstimator& e :
         {h::EnvelopeEstimator{h::envelope_estimator::ThreePoint{1.0}},
          h::EnvelopeEstimator{h::envelope_estimator::MultiFrameTrue{}}}) {
        cfg.envelope = e;
        EXPECT_NEAR(env::estimate(frame_with({0.5}), cfg, 48000.0)[0], 20.0 * std::log10(0.5), 1e-12);
    }
}

TEST(EnvelopeTest, CepstralEstimatorsFollowASmoothSpectrum) {
    // Levels falling 6 dB per harmonic are already smooth: both cepstral estimators stay close.
    std::vector<double> amps;
    for (int k = 0; k < 30; ++k) amps.push_back(std::pow(10.0, -0.3 * k));
    const h::HarmonicFrame f = frame_with(amps);
    h::HarmonicConfig cfg;
    for (const h::EnvelopeEstimator& e :
         {h::EnvelopeEstimator{h::envelope_estimator::Cepstral{1.0, 3, 12}},
          h::EnvelopeEstimator{h::envelope_estimator::TrueEnvelope{1.0, 12}}}) {
        cfg.envelope = e;
        const auto levels = env::estimate(f, cfg, 48000.0);
        ASSERT_EQ(levels.size(), amps.size());
        // The two harmonics at each end are left out, which checks 2 to 27 of 0 to 29. The 3 dB
        // tolerance is half the step between harmonics, so a curve displaced by a whole harmonic
        // fails.
        for (std::size_t k = 2; k + 2 < levels.size(); ++k) EXPECT_NEAR(levels[k], f.level_db[k], 3.0) << k;
    }
}

TEST(EnvelopeTest, LifterAndTrueEnvelopeLimits) {
    // A 64-point real transform has 64 / 2 + 1 = 33 bins, hence the grid's length.
    zandrel_vocrest_math::fft::RealFft fft(64);
    std::vector<double> grid(33);
    for (std::size_t b = 0; b < grid.size(); ++b) grid[b] = std::sin(0.7 * static_cast<double>(b)) * 10.0;
    // Order 32 is the highest a 64-point cepstrum holds, so without a taper nothing is removed and
    // the grid returns, up to rounding in the transforms.
    const auto kept = env::lifter(grid, 32, fft, env::Taper::none);
    for (std::size_t b = 0; b < grid.size(); ++b) EXPECT_NEAR(kept[b], grid[b], 1e-4);
    // A tolerance that the first pass meets returns the first tapered lifter output.
    const auto first = env::lifter(grid, 4, fft, env::Taper::hamming);
    EXPECT_EQ(env::true_envelope(grid, 4, 20, 1e9, fft), first);
    // Otherwise the curve rides on top of the grid within the tolerance.
    const auto upper = env::true_envelope(grid, 4, 200, 0.1, fft);
    // The bound is one-sided: the curve may lie well above the grid's dips but must not fall more
    // than 0.5 below a peak.
    for (std::size_t b = 0; b < grid.size(); ++b) EXPECT_LE(grid[b] - upper[b], 0.5);
}

TEST(EnvelopeTest, LevelAtExtendsWithSlopes) {
    h::HarmonicFrame f = frame_with({1.0, 0.5, 0.25});
    // Values unlike the frame's levels (0, −6 and −12 dB) show that the lookup reads
    // `envelope_db`.
    f.envelope_db = {-1.0, -2.0, -3.0};
    // The slopes are in dB per octave beyond the outer harmonics: 100 Hz is an octave below 200,
    // so −1 − 6 = −7, and 1200 Hz is an octave above 600, so −3 − 12 = −15. Between harmonics the
    // reading is linear in Hz: 300 Hz is midway, giving −1.5.
    EXPECT_NEAR(env::level_at(f, 100.0, 6.0, 12.0), -7.0, 1e-12);
    EXPECT_NEAR(env::level_at(f, 1200.0, 6.0, 12.0), -15.0, 1e-12);
    EXPECT_NEAR(env::level_at(f, 300.0, 6.0, 12.0), -1.5, 1e-12);
    f.envelope_db.clear();
    EXPECT_EQ(env::level_at(f, 300.0, 0.0, 0.0), -300.0);
}

TEST(MultiFrameEnvelopeTest, RangesBreakAtGapsAndPitchSteps) {
    h::HarmonicConfig cfg;
    // The second frame follows one period (240 samples) later at the same pitch and joins the
    // first. The third is 41 cents higher, which is enough to break the range, and the fourth
    // comes 4520 samples later. Ranges are half-open: {0, 2} holds frames 0 and 1.
    std::vector<h::HarmonicFrame> frames = {frame_with({1.0}, 200.0, 0.0), frame_with({1.0}, 200.0, 240.0),
                                            frame_with({1.0}, 200.0 * std::exp2(41.0 / 1200.0), 480.0),
                                            frame_with({1.0}, 200.0, 5000.0)};
    const auto ranges = mf::note_ranges(frames, cfg, 48000.0);
    EXPECT_EQ(ranges, (std::vector<mf::NoteRange>{{0, 2}, {2, 3}, {3, 4}}));
}

TEST(MultiFrameEnvelopeTest, SplatFillsTheGridFromItsPoints) {
    const std::vector<mf::SplatPoint> points = {{100.0, -10.0, 1.0, 0}, {300.0, -30.0, 1.0, 0}};
    const std::vector<double> offsets = {0.0};
    // The 11 cells are 50 Hz apart, so cells 2 and 6 fall on the points at 100 and 300 Hz. Cell 4,
    // at 200 Hz, is halfway and gets −20; cells outside the points hold the nearest level. Without
    // points the whole grid is −200.
    const auto grid = mf::splat_target(points, offsets, 50.0, 11);
    EXPECT_NEAR(grid[0], -10.0, 1e-12);
    EXPECT_NEAR(grid[2], -10.0, 1e-12);
    EXPECT_NEAR(grid[4], -20.0, 1e-12);
    EXPECT_NEAR(grid[6], -30.0, 1e-12);
    EXPECT_NEAR(grid[10], -30.0, 1e-12);
    EXPECT_EQ(mf::splat_target({}, offsets, 50.0, 3), (std::vector<double>{-200.0, -200.0, -200.0}));
}

TEST(MultiFrameEnvelopeTest, FramesReadTheBlendOfTheirKnotsAndReLevelMaskedHarmonics) {
    h::HarmonicConfig cfg;
    cfg.envelope = h::envelope_estimator::MultiFrameTrue{1.0, 0.0, 11};
    cfg.multi_frame_hop_s = 0.01;   // knots every 480 samples
    std::vector<h::HarmonicFrame> frames;
    // Centres run 0, 240, ... 960 against knots every 480 samples, so frame 0 sits on a knot
    // (weight 0) and frame 1 halfway to the next (weight 0.5).
    for (int i = 0; i < 5; ++i) frames.push_back(frame_with({1.0, 0.5, 0.25, 0.125}, 200.0, 240.0 * i));
    frames[2].masked[1] = true;
    frames[2].amps[1] = 1e-6;
    mf::apply(frames, cfg, 48000.0);
    for (const auto& f : frames) ASSERT_TRUE(f.note_envelope);
    EXPECT_EQ(frames[0].note_envelope->weight, 0.0);
    EXPECT_NEAR(frames[1].note_envelope->weight, 0.5, 1e-12);
    // The masked harmonic returns close to its neighbours' envelope instead of staying at −120 dB.
    EXPECT_GT(20.0 * std::log10(frames[2].amps[1]), -20.0);
    // One frame: a single knot read with weight 0.
    std::vector<h::HarmonicFrame> single = {frame_with({1.0, 0.5})};
    mf::apply(single, cfg, 48000.0);
    ASSERT_TRUE(single[0].note_envelope);
    EXPECT_EQ(single[0].note_envelope->from, single[0].note_envelope->to);
    EXPECT_EQ(single[0].note_envelope->weight, 0.0);
    // Lists that do not line up hand nothing over.
    std::vector<h::HarmonicFrame> other = {frame_with({1.0, 0.5}, 201.0)};
    // `single` already carries a note envelope, so the refusal comes from the mismatch alone: 201
    // Hz against 200 Hz.
    EXPECT_FALSE(mf::transfer(other, single));
    EXPECT_FALSE(other[0].note_envelope);
}
