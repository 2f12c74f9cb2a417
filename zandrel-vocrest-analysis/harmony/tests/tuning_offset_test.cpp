// The tuning offset: its estimators on sharp and split notes, the note and confidence
// thresholds, the fold and the sign decision near half a semitone.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "zandrel_vocrest_analysis/tuning_offset.h"

namespace {

namespace to = zandrel_vocrest_analysis::tuning_offset;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;

Frames frames_for(std::size_t count) {
    Frames f;
    f.sample_rate = 48000;
    f.hop = 480;
    f.rms.assign(count, 0.5f);
    return f;
}

// One note a second; each note's curve holds five frames around its centre.
std::vector<Note> notes_at(const std::vector<double>& centres) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        Note n;
        n.span = {static_cast<std::int64_t>(i) * 48000, static_cast<std::int64_t>(i) * 48000 + 24000};
        n.analysed.centre_cents = static_cast<float>(centres[i]);
        n.analysed.energy = 1.0f;
        n.analysed.plausibility = 1.0f;
        n.analysed.frame_start = i * 100;
        n.analysed.curve = std::vector<float>{-2.0f, -1.0f, 0.0f, 1.0f, 2.0f};
        notes.push_back(n);
    }
    return notes;
}

TEST(TuningOffsetTest, EveryEstimatorFindsNotesThirtyCentsSharp) {
    std::vector<double> centres;
    for (int i = 0; i < 12; ++i) centres.push_back((60 + (i * 7) % 12) * 100.0 + 30.0);
    const auto notes = notes_at(centres);
    const Frames frames = frames_for(2000);
    for (auto estimator : {to::TuningEstimator::circular_mean, to::TuningEstimator::frame_circular_mean,
                           to::TuningEstimator::center_histogram, to::TuningEstimator::class_peaks}) {
        SCOPED_TRACE(static_cast<int>(estimator));
        to::TuningOffsetConfig config;
        config.estimator = estimator;
        const auto found = to::tuning_offset(frames, notes, config, 0.0);
        EXPECT_NEAR(found.offset_cents, 30.0, 1.0);
        EXPECT_NEAR(found.confidence, 1.0, 1e-9);
        EXPECT_EQ(found.notes, 12u);
    }
    // Scale fit over a major scale's degrees.
    std::vector<double> scale;
    for (int step : {0, 2, 4, 5, 7, 9, 11, 12}) scale.push_back((60 + step) * 100.0 + 30.0);
    to::TuningOffsetConfig config;
    config.estimator = to::TuningEstimator::scale_fit;
    config.min_notes = 1;
    // With a 25-cent window the very first candidate, -50, already covers every point (as C sharp
    // major); the first best wins and folds to +50, whose sign the notes cannot tell apart.
    EXPECT_EQ(to::tuning_offset(frames, notes_at(scale), config, 0.0).offset_cents, 50.0);
    // A narrow window leaves only offsets near +30.
    config.scale_window_cents = 3.0;
    EXPECT_NEAR(to::tuning_offset(frames, notes_at(scale), config, 0.0).offset_cents, 27.0, 1e-9);
}

TEST(TuningOffsetTest, ThresholdsLeaveTheOffsetAtZeroButReportTheMeasures) {
    const Frames frames = frames_for(100);
    std::vector<double> split;
    for (int i = 0; i < 10; ++i) split.push_back(6000.0 + (i % 2 == 0 ? 25.0 : -25.0));
    const auto spread = to::tuning_offset(frames, notes_at(split), {}, 0.0);
    EXPECT_EQ(spread.offset_cents, 0.0);
    EXPECT_LT(spread.confidence, 0.2);
    EXPECT_EQ(spread.notes, 10u);
    const auto few = to::tuning_offset(frames, notes_at({6030.0, 6230.0}), {}, 0.0);
    EXPECT_EQ(few.offset_cents, 0.0);
    EXPECT_EQ(few.notes, 2u);
    EXPECT_NEAR(few.confidence, 1.0, 1e-9);
    to::TuningOffsetConfig none;
    none.estimator = to::TuningEstimator::none;
    std::vector<double> sharp(10, 6030.0);
    EXPECT_EQ(to::tuning_offset(frames, notes_at(sharp), none, 0.0).offset_cents, 0.0);
    // Implausible notes and non-finite centres do not count.
    auto notes = notes_at(sharp);
    notes[0].analysed.plausibility = 0.0f;
    notes[1].analysed.centre_cents = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(to::tuning_offset(frames, notes, {}, 0.0).notes, 8u);
    EXPECT_EQ(to::tuning_offset(frames, {}, {}, 0.0), to::TuningOffset{});
}

TEST(TuningOffsetTest, FoldAndTheSignNearHalfASemitone) {
    EXPECT_EQ(to::fold(-50.0), 50.0);
    EXPECT_EQ(to::fold(150.0), 50.0);
    EXPECT_DOUBLE_EQ(to::fold(-130.0), -30.0);
    EXPECT_DOUBLE_EQ(to::fold(49.0), 49.0);
    // Notes at +49 cents: the circular mean lies within the wrap margin of 50, and the notes
    // decide the sign, which keeps its own sign because +49 fits them better than -49.
    const Frames frames = frames_for(100);
    std::vector<double> centres(10, 6049.0);
    EXPECT_NEAR(to::tuning_offset(frames, notes_at(centres), {}, 0.0).offset_cents, 49.0, 1e-6);
    std::vector<double> flat(10, 6051.0);   // -49 cents above 61
    EXPECT_NEAR(to::tuning_offset(frames, notes_at(flat), {}, 0.0).offset_cents, -49.0, 1e-6);
    // The shift is added to every pitch.
    std::vector<double> sharp(10, 6010.0);
    EXPECT_NEAR(to::tuning_offset(frames, notes_at(sharp), {}, 15.0).offset_cents, 25.0, 1e-6);
}

TEST(TuningOffsetTest, AnOffsetIsAdoptedOnlyWhenTheNotesShareIt) {
    // Student's t of the mean deviation: 1 to 5 cents sharp give t = 4.243 with 4 degrees of
    // freedom, a two-sided chance of 0.013236.
    std::vector<to::PitchPoint> points;
    for (double d : {1.0, 2.0, 3.0, 4.0, 5.0}) points.push_back({6000.0 + d, 1.0});
    EXPECT_NEAR(to::chance_unshared(points), 0.0132356, 1e-6);
    // Deviations are folded onto (-50, 50], and weights count as the effective number of points:
    // one heavy point among light ones leaves too few for a verdict.
    for (auto& p : points) p.pitch -= 1200.0;
    EXPECT_NEAR(to::chance_unshared(points), 0.0132356, 1e-6);
    points[0].weight = 1e6;
    EXPECT_EQ(to::chance_unshared(points), 1.0);
    EXPECT_EQ(to::chance_unshared({}), 1.0);

    const Frames frames = frames_for(2000);
    // Notes each 40 cents off 440 Hz, sharp and flat by turns: their circular mean lies at half a
    // semitone with a confidence of 0.81, but they share no offset.
    const auto apart = to::tuning_offset(frames, notes_at({6240, 6460, 6640, 6760, 6940, 7160, 7340, 7460}), {}, 0.0);
    EXPECT_NEAR(apart.confidence, 0.81, 0.01);
    EXPECT_EQ(apart.offset_cents, 0.0);

    // Over many takes: notes sung at 440 Hz each 15 to 40 cents off, sharp or flat at random,
    // adopt an offset at about the configured rate, for few notes and many; notes sung
    // together 30 cents flat (within 8 cents) adopt it every time.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> detune(15.0, 40.0), spread(-8.0, 8.0);
    std::bernoulli_distribution sharp(0.5);
    std::uniform_int_distribution<int> semitone(55, 79);
    for (std::size_t count : {8u, 13u, 40u}) {
        SCOPED_TRACE(count);
        constexpr int takes = 2000;
        int adopted = 0, shared = 0;
        for (int take = 0; take < takes; ++take) {
            std::vector<double> independent, together;
            for (std::size_t i = 0; i < count; ++i) {
                independent.push_back(semitone(rng) * 100.0 + (sharp(rng) ? 1.0 : -1.0) * detune(rng));
                together.push_back(semitone(rng) * 100.0 - 30.0 + spread(rng));
            }
            if (to::tuning_offset(frames, notes_at(independent), {}, 0.0).offset_cents != 0.0) ++adopted;
            if (std::fabs(to::tuning_offset(frames, notes_at(together), {}, 0.0).offset_cents + 30.0) <= 8.0) ++shared;
        }
        EXPECT_LE(adopted, takes * 2 / 100) << adopted;
        EXPECT_EQ(shared, takes);
    }
}

TEST(TuningOffsetTest, FramePointsFollowTheCurveAndTheLevels) {
    std::vector<float> levels(102, 0.25f);
    auto notes = notes_at({6000.0, 6100.0});
    notes[1].analysed.curve.edit()[1] = std::numeric_limits<float>::quiet_NaN();
    const auto points = to::frame_points(levels, notes, 1.0);
    ASSERT_EQ(points.size(), 9u);
    EXPECT_DOUBLE_EQ(points[0].pitch, 5999.0);
    EXPECT_DOUBLE_EQ(points[0].weight, 0.25);
    EXPECT_DOUBLE_EQ(points[5].pitch, 6099.0);
    EXPECT_DOUBLE_EQ(points[6].weight, 0.0);   // frame 102 lies past the levels
}

}  // namespace
