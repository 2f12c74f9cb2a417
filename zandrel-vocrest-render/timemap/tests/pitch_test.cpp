#include "zandrel_vocrest_render/pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "zandrel_vocrest_render/timemap.h"

namespace {

using zandrel_vocrest_model::AlgorithmParams;
using zandrel_vocrest_model::Frames;
using zandrel_vocrest_model::Note;
using namespace zandrel_vocrest_render::pitch;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// 256-sample frames at 48000 Hz, a steady 200 Hz pitch.
Frames steady_frames(std::size_t count) {
    Frames frames;
    frames.hop = 256;
    frames.sample_rate = 48000;
    frames.f0_hz.assign(count, 200.0f);
    frames.rms.assign(count, 0.5f);
    return frames;
}

// A note over frames [first, first + count) with a flat curve at its centre.
Note note_over(std::int64_t first, std::int64_t count, float offset_cents = 0.0f) {
    Note note;
    note.span = {first * 256, (first + count) * 256};
    note.analysed.centre_cents = 6900.0f;
    note.analysed.frame_start = static_cast<std::uint64_t>(first);
    note.analysed.curve = std::vector<float>(static_cast<std::size_t>(count), 0.0f);
    note.analysed.drift = std::vector<float>(static_cast<std::size_t>(count), 0.0f);
    note.edits.pitch_offset_cents = offset_cents;
    return note;
}

ShiftCurves curves_of(std::vector<const Note*> notes, const Note* lead, const Frames& frames,
                      const PitchConfig& config = {}, AlgorithmParams params = {}) {
    return shift_curves(notes, lead, frames, params, 0.0f, config);
}

TEST(ShiftCurvesTest, UneditedNoteIsZeroEverywhere) {
    const Frames frames = steady_frames(200);
    const Note note = note_over(10, 100);
    const ShiftCurves curves = curves_of({&note}, nullptr, frames);
    EXPECT_EQ(curves.start_frame, 10u);
    ASSERT_EQ(curves.pitch.size(), 102u);
    for (float v : curves.pitch) EXPECT_EQ(v, 0.0f);
    for (float v : curves.formant) EXPECT_EQ(v, 0.0f);
}

TEST(ShiftCurvesTest, ModulationAndDriftScaling) {
    Note note = note_over(0, 50);
    std::vector<float> curve(50), drift(50, 30.0f);
    for (std::size_t i = 0; i < 50; ++i) curve[i] = 30.0f + 40.0f * std::sin(0.5f * static_cast<float>(i));
    note.analysed.curve = curve;
    note.analysed.drift = drift;
    note.edits.pitch_offset_cents = 10.0f;
    struct Case { const char* name; float modulation; float drift; };
    for (const Case c : {Case{"vibrato removed", 0.0f, 100.0f}, Case{"flat at centre", 0.0f, 0.0f},
                         Case{"doubled vibrato", 200.0f, 100.0f}}) {
        SCOPED_TRACE(c.name);
        note.edits.pitch_curve_scale = {c.modulation, c.drift};
        for (std::size_t i = 0; i < 50; ++i) {
            const float output = curve[i] + note_shift(note, static_cast<double>(i), 0.0);
            const float expected =
                10.0f + drift[i] * c.drift / 100.0f + (curve[i] - drift[i]) * c.modulation / 100.0f;
            EXPECT_NEAR(output, expected, 1e-3f) << "frame " << i;
        }
    }
}

TEST(ShiftCurvesTest, ForcedPitchIsFlatWhereVoiced) {
    Note note = note_over(0, 10);
    note.analysed.curve = std::vector<float>{10, 20, -30, nan_f, nan_f, nan_f, 5, 0, 0, 0};
    note.edits.assignment.forced_pitch_cents = 7000.0f;
    note.edits.pitch_offset_cents = 20.0f;
    for (double i : {0.0, 1.0, 2.0, 6.0}) {
        SCOPED_TRACE(i);
        const float c = note.analysed.curve[static_cast<std::size_t>(i)];
        EXPECT_NEAR(6900.0f + c + note_shift(note, i, 0.0), 7020.0f, 1e-3f);
    }
    // Both neighbours unvoiced: only the offset (and the unscaled drift) remain.
    EXPECT_EQ(note_shift(note, 4.0, 0.0), 20.0f);
}

TEST(ShiftCurvesTest, FixedTransitionSpansTwentySixFramesAroundTheBoundary) {
    const Frames frames = steady_frames(300);
    const Note a = note_over(0, 100, -200.0f);
    const Note b = note_over(100, 100, 200.0f);
    const ShiftCurves curves = curves_of({&a, &b}, nullptr, frames);
    // T = 26 frames, half 13, centre round(-1.875) = -2 frames before the boundary at 100.
    EXPECT_EQ(curves.pitch[84], -200.0f);
    EXPECT_EQ(curves.pitch[85], -200.0f);
    EXPECT_NEAR(curves.pitch[98], 0.0f, 1e-3f);
    EXPECT_EQ(curves.pitch[111], 200.0f);
    EXPECT_EQ(curves.pitch[112], 200.0f);
    for (std::size_t k = 86; k < 111; ++k) EXPECT_LT(curves.pitch[k - 1], curves.pitch[k]) << k;
}

TEST(ShiftCurvesTest, AOneNoteEditSoundsAtItsPitchFromItsFirstFrameToItsLast) {
    // An edited note between two unedited ones it touches, and one 0.1 s after an unedited note.
    const Frames frames = steady_frames(400);
    const Note a = note_over(0, 100), b = note_over(100, 60, 200.0f), c = note_over(160, 100);
    const ShiftCurves touching = curves_of({&a, &b, &c}, nullptr, frames);
    for (std::size_t k = 100; k < 160; ++k) EXPECT_EQ(touching.pitch[k], 200.0f) << k;
    // The ramps lie in the unedited notes, within what is rendered with the edited one: the
    // last 0.08 s of the note before (15 frames) and the first 0.06 s of the note after.
    EXPECT_EQ(touching.pitch[84], 0.0f);
    for (std::size_t k = 86; k < 100; ++k) EXPECT_LT(touching.pitch[k - 1], touching.pitch[k]) << k;
    for (std::size_t k = 160; k < 171; ++k) EXPECT_GT(touching.pitch[k - 1], touching.pitch[k]) << k;
    EXPECT_EQ(touching.pitch[172], 0.0f);
    const Note d = note_over(119, 60, 200.0f);
    // The unedited note before the gap as the note before the list, or inside the list.
    const ShiftCurves after_gap = curves_of({&d}, &a, frames);
    for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(after_gap.pitch[k], 200.0f) << k;
    const ShiftCurves both_listed = curves_of({&a, &d}, nullptr, frames);
    for (std::size_t k = 119; k < 179; ++k) EXPECT_EQ(both_listed.pitch[k], 200.0f) << k;
}

TEST(ShiftCurvesTest, SourceGlideWithoutAnatomyFallsBackToFixed) {
    const Frames frames = steady_frames(300);
    const Note a = note_over(0, 100, 0.0f);
    const Note b = note_over(100, 100, 200.0f);
    PitchConfig glide;
    glide.transition = TransitionKind::source_glide;
    EXPECT_EQ(curves_of({&a, &b}, nullptr, frames, glide).pitch, curves_of({&a, &b}, nullptr, frames).pitch);
}

TEST(ShiftCurvesTest, StartGlideAfterAGapStartsHalfWayFromThePreviousNote) {
    const Frames frames = steady_frames(400);
    const Note lead = note_over(0, 100, 100.0f);
    const Note note = note_over(156, 100, 0.0f);  // about 0.3 s later
    const ShiftCurves curves = curves_of({&note}, &lead, frames);
    EXPECT_NEAR(curves.pitch[0], 50.0f, 1e-4f);
    // n = trunc(0.22 s x 187.5 frames per second) = 41 frames to reach the note's own curve.
    EXPECT_GT(curves.pitch[20], 0.0f);
    EXPECT_LT(curves.pitch[20], 50.0f);
    EXPECT_NEAR(curves.pitch[41], 0.0f, 1e-6f);
    // A gap longer than the limit gives no glide.
    const Note far = note_over(300, 50, 0.0f);
    for (float v : curves_of({&far}, &lead, frames).pitch) EXPECT_EQ(v, 0.0f);
}

TEST(ShiftCurvesTest, FormantFollowsThePitchByTheCorrection) {
    const Frames frames = steady_frames(100);
    Note note = note_over(0, 50, 300.0f);
    note.edits.formant_cents = -50.0f;
    AlgorithmParams params;
    struct Case { const char* name; float correction; float expected; };
    for (const Case c : {Case{"full correction keeps formants", 100.0f, -50.0f},
                         Case{"no correction follows the pitch", 0.0f, 250.0f},
                         Case{"half", 50.0f, 100.0f}}) {
        SCOPED_TRACE(c.name);
        params.formant_correction_up_pct = c.correction;
        const ShiftCurves curves = curves_of({&note}, nullptr, frames, {}, params);
        EXPECT_NEAR(curves.formant[10], c.expected, 1e-3f);
    }
}

TEST(ShiftCurvesTest, PitchAtHoldsTheEndValues) {
    const Frames frames = steady_frames(10);
    ShiftCurves curves;
    curves.start_frame = 2;
    curves.pitch = {10.0f, 20.0f, 40.0f};
    curves.formant = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(curves.pitch_at(frames, 0.0), 10.0f);
    EXPECT_EQ(curves.pitch_at(frames, 256.0 * 2.5), 15.0f);
    EXPECT_EQ(curves.pitch_at(frames, 1e9), 40.0f);
    EXPECT_EQ(curves.formant_at(frames, 256.0 * 3), 2.0f);
    EXPECT_EQ(ShiftCurves{}.pitch_at(frames, 100.0), 0.0f);
}

TEST(ShiftCurvesTest, DriftSmoothingWithAHugeWindowStaysBounded) {
    const Frames frames = steady_frames(200);
    Note note = note_over(0, 150);
    std::vector<float> drift(150);
    for (std::size_t i = 0; i < 150; ++i) drift[i] = static_cast<float>(i);
    note.analysed.drift = drift;
    note.analysed.curve = drift;
    note.edits.pitch_curve_scale.drift_pct = 0.0f;
    PitchConfig config;
    config.stamp_lead = false;
    config.drift_smooth_periods = 1e300;
    const ShiftCurves curves = curves_of({&note}, nullptr, frames, config);
    // Window over the whole note (frames 0 to 150, the last reading the curve's end): the drift
    // change of every frame becomes the note's mean change.
    const float mean = -(149.0f * 150.0f / 2.0f + 149.0f) / 151.0f;
    for (std::size_t k = 0; k <= 150; ++k) EXPECT_NEAR(curves.pitch[k], mean, 1e-3f) << k;
}

}  // namespace

namespace {

TEST(ShiftCurvesTest, ANoteFarBeyondTheAnalysisDoesNotGrowTheLists) {
    const Frames frames = steady_frames(100);
    Note note = note_over(10, 50, 100.0f);
    note.span.end = std::int64_t{1} << 60;
    const Note* notes[] = {&note};
    const ShiftCurves curves = shift_curves(notes, nullptr, frames, {}, 0.0f, {});
    EXPECT_LE(curves.pitch.size(), 100u);
    EXPECT_EQ(curves.pitch.back(), 100.0f);
}

TEST(ShiftCurvesTest, ALongRegionsRampsAndBoundsAreThoseOfTheSameNotesInAShortOne) {
    // A region long enough to be worked out side by side (its notes followed by one far later)
    // holds, over the same notes, the very values of the short region they make alone: with
    // ramps that lie apart (drawn side by side) and with ramps that reach one another (drawn in
    // turn, each from the values the one before left).
    const Frames frames = steady_frames(30000);
    PitchConfig config;
    config.start_glide_max_gap_seconds = 0.0;
    struct Case {
        const char* what;
        std::int64_t frames_each;
    };
    for (const Case c : {Case{"ramps apart", 50}, Case{"ramps reaching one another", 9}}) {
        SCOPED_TRACE(c.what);
        std::vector<Note> notes;
        for (std::int64_t i = 0; i < 200; ++i) {
            Note note = note_over(i * c.frames_each, c.frames_each, 40.0f * static_cast<float>(i % 9) - 160.0f);
            if (i % 17 == 5) note.edits.pitch_offset_cents = 1e35f;   // held to the bound
            if (i % 11 == 2) note.edits.formant_cents = 30.0f;
            notes.push_back(note);
        }
        std::vector<const Note*> near;
        for (const Note& note : notes) near.push_back(&note);
        const Note far = note_over(29000, 50, 100.0f);
        std::vector<const Note*> with_far = near;
        with_far.push_back(&far);
        const ShiftCurves short_region = curves_of(near, nullptr, frames, config);
        const ShiftCurves long_region = curves_of(with_far, nullptr, frames, config);
        ASSERT_LT(short_region.pitch.size(), std::size_t{1} << 14);
        ASSERT_GE(long_region.pitch.size(), std::size_t{1} << 14);
        ASSERT_EQ(short_region.start_frame, long_region.start_frame);
        for (std::size_t k = 0; k < short_region.pitch.size(); ++k) {
            ASSERT_EQ(long_region.pitch[k], short_region.pitch[k]) << "frame " << k;
            ASSERT_EQ(long_region.formant[k], short_region.formant[k]) << "frame " << k;
        }
        // The ramps are there: the curve moves between the notes' own values.
        std::size_t between = 0;
        for (float v : short_region.pitch)
            if (std::fmod(std::fabs(v), 40.0f) > 0.5f && std::fabs(v) < 1000.0f) ++between;
        EXPECT_GT(between, 100u);
    }
}

}  // namespace

// Whatever a stored project holds, the engines see shifts within the editable bound: beyond it
// their cost grows with the ratio, and far beyond it their buffers overflow.
TEST(ShiftCurvesTest, ShiftsFarOutAreHeldToTheBound) {
    const Frames frames = steady_frames(100);
    constexpr float bound = zandrel_vocrest_model::max_pitch_shift_cents;
    struct Case {
        const char* name;
        float offset;
        float modulation;
        std::optional<float> forced;
        float expected;
    };
    const Case cases[] = {
        {"offset far up", 1e35f, 100.0f, std::nullopt, bound},
        {"offset far down", -1e35f, 100.0f, std::nullopt, -bound},
        {"a thousand semitones", 100000.0f, 100.0f, std::nullopt, bound},
        {"forced pitch far up", 0.0f, 100.0f, 1e30f, bound},
        {"within the bound stays", 3000.0f, 100.0f, std::nullopt, 3000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Note note = note_over(10, 50, c.offset);
        note.edits.assignment.forced_pitch_cents = c.forced;
        const ShiftCurves curves = curves_of({&note}, nullptr, frames);
        for (std::size_t i = 1; i + 1 < curves.pitch.size(); ++i) {
            ASSERT_EQ(curves.pitch[i], c.expected) << "frame " << i;
            ASSERT_LE(std::fabs(curves.formant[i]), bound) << "frame " << i;
        }
        EXPECT_LE(std::fabs(zandrel_vocrest_render::timemap::shift_cents(note)), bound);
    }
    // A huge modulation scale of a moving curve is held the same way.
    Note wide = note_over(10, 50);
    for (std::size_t i = 0; i < 50; ++i) wide.analysed.curve[i] = static_cast<float>(i % 7) - 3.0f;
    wide.edits.pitch_curve_scale.modulation_pct = 1e30f;
    const ShiftCurves curves = curves_of({&wide}, nullptr, frames);
    for (float v : curves.pitch) ASSERT_LE(std::fabs(v), bound);
}

TEST(ShiftCurvesTest, ALongRegionsFramesAreEachNotesOwnAndALaterNoteOverwritesAnEarlierOne) {
    // Over a long region the notes' shifts are worked out side by side: every frame must be the
    // one its note gives alone, and where two notes overlap, the later one's.
    const Frames frames = steady_frames(30000);
    PitchConfig config;
    config.start_glide_max_gap_seconds = 0.0;
    config.drift_smooth_periods = 4.0;
    std::vector<Note> notes;
    for (std::int64_t i = 0; i < 500; ++i) {
        const std::int64_t first = i * 52 - (i % 7 == 3 ? 10 : 0);  // every seventh reaches back into the one before
        Note note = note_over(first, 50, 10.0f * static_cast<float>(i % 13) - 60.0f);
        for (std::size_t k = 0; k < 50; ++k) {
            note.analysed.drift[k] = 20.0f * std::sin(0.3f * static_cast<float>(k + static_cast<std::size_t>(i)));
            note.analysed.curve[k] = note.analysed.drift[k] + 5.0f * std::cos(0.7f * static_cast<float>(k));
        }
        note.edits.pitch_curve_scale.drift_pct = i % 2 == 0 ? 50.0f : 100.0f;
        note.edits.pitch_curve_scale.modulation_pct = 80.0f;
        notes.push_back(note);
    }
    std::vector<const Note*> all;
    for (const Note& note : notes) all.push_back(&note);
    const ShiftCurves curves = curves_of(all, nullptr, frames, config);
    ASSERT_GE(curves.pitch.size(), std::size_t{1} << 14);   // long enough to be worked out side by side
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        const ShiftCurves alone = curves_of({&notes[i]}, nullptr, frames, config);
        const auto first = static_cast<std::size_t>(notes[i].span.start / 256);
        // The frames a later note overwrites are its own, not this one's.
        const std::size_t end = i + 1 < notes.size() ? std::min<std::size_t>(first + 51, static_cast<std::size_t>(notes[i + 1].span.start / 256))
                                                     : first + 51;
        for (std::size_t k = first; k < end; ++k) {
            ASSERT_EQ(curves.pitch[k - curves.start_frame], alone.pitch[k - alone.start_frame]) << "frame " << k;
            ASSERT_EQ(curves.formant[k - curves.start_frame], alone.formant[k - alone.start_frame]) << "frame " << k;
        }
    }
}
