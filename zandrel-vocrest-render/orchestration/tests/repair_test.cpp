/*
 * Exercises three corrections with synthetic input whose right answer is known beforehand:
 * matching an output's level to its source, repairing F0 tracks, and folding F0 down to a longer
 * period. The level tests scale a constant signal and look at single samples after an in-place
 * correction. The F0 tests build tracks of 240-sample frames and get back an optional, which is
 * expected to be empty when no frame was changed. Note and sibilant spans are given in samples, so
 * frame indexes are multiplied by 240 to place them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "zandrel_vocrest_render/f0_repair.h"
#include "zandrel_vocrest_render/period_fold.h"
#include "zandrel_vocrest_render/repair.h"

namespace {

using namespace zandrel_vocrest_render;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;

// Marks a frame without pitch. NaN compares unequal even to itself, so results have to be tested
// with std::isnan rather than EXPECT_EQ.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// ---- level matching -----------------------------------------------------------

struct LevelCase {
    // A constant signal makes any sample a direct reading of the gain applied at that position.
    AudioBuffer source = AudioBuffer::mono(48000, std::vector<float>(48000, 0.5f));
    std::vector<Note> notes;
    LevelCase() {
        Note note;
        note.span = {12000, 36000};
        note.edits.pitch_offset_cents = 100.0f;
        notes.push_back(note);
    }
    // The output is the source times one gain, so the level difference is the same everywhere: 0.8
    // gives 0.4 against 0.5, and a full correction multiplies by 1.25.
    AudioBuffer matched(float output_gain, repair::RepairConfig config = {}) const {
        AudioBuffer out = AudioBuffer::mono(48000, std::vector<float>(48000, 0.5f * output_gain));
        repair::match_levels(out, source, notes, TimeMap{}, config);
        return out;
    }
};

TEST(LevelMatchTest, CorrectsDifferencesBetweenTheLimitsWithRamps) {
    LevelCase c;
    const float gain = 0.8f;  // -1.9 dB
    const AudioBuffer out = c.matched(gain);
    // Sample 24000 is the middle of the note, 12000 samples from either edge and so well clear of
    // the 960-sample ramps.
    EXPECT_FLOAT_EQ(out.channels[0][24000], 0.5f);
    EXPECT_FLOAT_EQ(out.channels[0][12000], 0.5f * gain);       // ramp starts at the note edge
    EXPECT_GT(out.channels[0][12480], 0.5f * gain);             // half way up the 960-sample ramp
    EXPECT_LT(out.channels[0][12480], 0.5f);
    EXPECT_FLOAT_EQ(out.channels[0][11999], 0.5f * gain);       // outside the note
    struct Case { const char* name; float db; bool corrected; };
    // With the -1.9 dB case above, these values bracket the default limits: the lower lies between
    // 0.19 and 0.25 dB, the upper between 1.9 and 12 dB.
    for (const Case k : {Case{"below the lower limit", -0.19f, false}, Case{"just above it", -0.25f, true},
                         Case{"above the upper limit", -12.0f, false}}) {
        SCOPED_TRACE(k.name);
        const float g = std::pow(10.0f, k.db / 20.0f);
        // Exact comparison works here because an untouched sample still holds the very product
        // 0.5f * g that matched() stored.
        EXPECT_EQ(c.matched(g).channels[0][24000] != 0.5f * g, k.corrected);
    }
}

TEST(LevelMatchTest, LevelEditedAndInactiveNotesAreLeftAlone) {
    LevelCase c;
    c.notes[0].edits.gain_db = 1.0f;
    EXPECT_FLOAT_EQ(c.matched(0.8f).channels[0][24000], 0.4f);
    // Each condition is undone before the next is set, so that only one reason at a time can keep
    // the note from being corrected.
    c.notes[0].edits.gain_db = 0.0f;
    c.notes[0].edits.assignment.activated = false;
    EXPECT_FLOAT_EQ(c.matched(0.8f).channels[0][24000], 0.4f);
    c.notes[0].edits.assignment.activated = true;
    c.notes[0].span = {60000, 70000};  // wholly outside the output
    EXPECT_FLOAT_EQ(c.matched(0.8f).channels[0][24000], 0.4f);
}

// ---- F0 repair -----------------------------------------------------------------

// 5 ms frames at 48000 Hz (U = 6, M = 20, G = 3 frames with the defaults).
Frames frames_of(std::vector<float> f0) {
    Frames frames;
    frames.hop = 240;
    frames.sample_rate = 48000;
    frames.f0_hz = std::move(f0);
    return frames;
}

// The run occupies frames before to before + run - 1, with steady 200 Hz on both sides as the
// reference.
std::vector<float> with_run(std::size_t before, std::size_t run, float value, std::size_t after) {
    std::vector<float> f0(before, 200.0f);
    f0.insert(f0.end(), run, value);
    f0.insert(f0.end(), after, 200.0f);
    return f0;
}

std::optional<Frames> repair_whole(const Frames& frames, std::vector<SampleSpan> sibilants = {}) {
    repair::RepairConfig config;
    config.f0_repair = true;
    // One note spans the whole track, 240 samples per frame, so note edges cannot be what limits a
    // repair.
    const std::vector<SampleSpan> notes{{0, static_cast<std::int64_t>(frames.f0_hz.size() * 240)}};
    return f0_repair::repaired(frames, notes, sibilants, config);
}

TEST(F0RepairTest, HarmonicJumpIsFoldedBack) {
    // 400 Hz is exactly an octave above its neighbours; multiplying by 0.5 gives 200 without
    // rounding, hence the exact comparison.
    const auto repaired = repair_whole(frames_of(with_run(40, 4, 400.0f, 40)));
    ASSERT_TRUE(repaired.has_value());
    for (float v : repaired->f0_hz) EXPECT_EQ(v, 200.0f);
}

TEST(F0RepairTest, ShortMisfitRunsAreReplacedLongOnesStay) {
    // 400 cents up is about 252 Hz. Halving gives 126, so no octave shift brings it near 200 and
    // the run has to be replaced instead.
    const float off = 200.0f * std::exp2(400.0f / 1200.0f);
    // Ten frames last 50 ms and are kept as real pitch; the five below last 25 ms and are
    // replaced.
    EXPECT_FALSE(repair_whole(frames_of(with_run(40, 10, off, 40))).has_value());
    const auto repaired = repair_whole(frames_of(with_run(40, 5, off, 40)));
    ASSERT_TRUE(repaired.has_value());
    for (float v : repaired->f0_hz) EXPECT_NEAR(v, 200.0f, 1e-3f);
}

TEST(F0RepairTest, ShortGapsAreBridgedUnlessASibilantLiesThere) {
    const Frames frames = frames_of(with_run(40, 2, nan_f, 40));
    const auto bridged = repair_whole(frames);
    ASSERT_TRUE(bridged.has_value());
    EXPECT_NEAR(bridged->f0_hz[40], 200.0f, 1e-3f);
    EXPECT_NEAR(bridged->f0_hz[41], 200.0f, 1e-3f);
    // The sibilant covers samples 9610 to 9840, inside the gap that starts at 9600. It covers only
    // part of the two frames, yet the whole gap must stay open.
    EXPECT_FALSE(repair_whole(frames, {{40 * 240 + 10, 41 * 240}}).has_value());
}

TEST(F0RepairTest, SwitchedOffOrTinySpansChangeNothing) {
    // The same track is repaired in HarmonicJumpIsFoldedBack, so an empty result here comes from
    // the switch or the span, not from the data.
    const Frames frames = frames_of(with_run(40, 4, 400.0f, 40));
    repair::RepairConfig config;
    const std::vector<SampleSpan> whole{{0, 84 * 240}};
    EXPECT_FALSE(f0_repair::repaired(frames, whole, {}, config).has_value());
    config.f0_repair = true;
    // The note holds just frames 40 and 41, both at 400 Hz.
    const std::vector<SampleSpan> two_frames{{40 * 240, 42 * 240}};
    EXPECT_FALSE(f0_repair::repaired(frames, two_frames, {}, config).has_value());
}

TEST(F0RepairTest, RatiosAndGeometricInterpolation) {
    EXPECT_EQ(f0_repair::fitting_ratio(400.0f, 200.0f, 100.0f), 0.5f);
    EXPECT_EQ(f0_repair::fitting_ratio(100.0f, 300.0f, 100.0f), 3.0f);
    // 250 Hz is about 386 cents from 200, while halving and doubling give 125 and 500, so nothing
    // fits.
    EXPECT_FALSE(f0_repair::fitting_ratio(250.0f, 200.0f, 100.0f).has_value());
    // Halfway is the geometric mean, sqrt(100 * 400) = 200; linear interpolation would give 250.
    EXPECT_NEAR(f0_repair::log_interp(100.0f, 400.0f, 0.5f), 200.0f, 1e-3f);
}

// ---- period folding ------------------------------------------------------------

TEST(PeriodFoldTest, FoldsWhereTheSignalRepeatsAtTwiceTheTrackedPeriod) {
    // 100 Hz and 200 Hz at equal strength, tracked at 200 Hz.
    std::vector<float> audio(48000);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        // After 240 samples the 100 Hz part is inverted, so the sum repeats only after 480, twice
        // the period of the tracked 200 Hz.
        audio[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * t) +
                                      0.5 * std::sin(2.0 * std::numbers::pi * 200.0 * t));
    }
    Frames frames = frames_of(std::vector<float>(200, nan_f));
    // Frames 50 to 89 carry pitch; the rest stay NaN, which lets frame 10 show that folding does
    // not invent pitch.
    for (std::size_t f = 50; f < 90; ++f) frames.f0_hz[f] = 200.0f;
    repair::RepairConfig config;
    config.f0_period_fold = true;
    const std::vector<SampleSpan> notes{{0, 48000}};
    const auto folded = period_fold::folded(frames, audio, notes, config);
    ASSERT_TRUE(folded.has_value());
    EXPECT_EQ(folded->f0_hz[60], 100.0f);
    EXPECT_TRUE(std::isnan(folded->f0_hz[10]));
    // A multiple of 1 allows only the tracked period itself, leaving nothing to fold to.
    config.f0_period_fold_max_multiple = 1;
    EXPECT_FALSE(period_fold::folded(frames, audio, notes, config).has_value());
    // A run of 5 frames is shorter than the 6 that folding needs.
    config.f0_period_fold_max_multiple = 4;
    Frames short_run = frames_of(std::vector<float>(200, nan_f));
    for (std::size_t f = 50; f < 55; ++f) short_run.f0_hz[f] = 200.0f;
    EXPECT_FALSE(period_fold::folded(short_run, audio, notes, config).has_value());
    // Absurd settings still end: the lags stop at the signal's edge.
    config.f0_period_fold_max_multiple = std::numeric_limits<std::uint64_t>::max();
    // Such a period is far beyond any integer sample index, so the search has to be bounded by the
    // signal length; the fold at 480 samples must still be found.
    config.f0_period_fold_max_period_seconds = 1e300;
    EXPECT_TRUE(period_fold::folded(frames, audio, notes, config).has_value());
}

}  // namespace
