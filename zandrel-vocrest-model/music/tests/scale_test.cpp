/*
 * Exercises the scale type itself: building it from semitones or cents, rotating, naming its
 * steps, and turning degrees into pitches and back. Pitches are absolute cents, with 6000 as the
 * start of period 5 for a scale on tonic 0, while steps are relative to the tonic. The later cases
 * build on this: stretch is added to the pitches, snapping measures against the stretched result,
 * and bad input such as NaN, an empty step list or a tiny period must still end in a defined
 * answer.
 */
#include "zandrel_vocrest_model/scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "zandrel_vocrest_model/scale_library.h"

namespace {

using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::DegreePitch;
using zandrel_vocrest_model::Scale;
using zandrel_vocrest_model::ScaleStep;
using zandrel_vocrest_model::StretchPoint;
namespace scale = zandrel_vocrest_model::scale;

// Builds a seven-step major scale. The row is relative to the tonic, so the steps are the same for
// each tonic and only the pitches move.
Scale major_on(std::uint8_t tonic) {
    const std::vector<std::int32_t> row{0, 2, 4, 5, 7, 9, 11};
    return Scale::from_semitones("Major", tonic, row);
}

std::vector<double> cents_of(const Scale& s) {
    std::vector<double> out;
    for (const ScaleStep& step : s.steps) out.push_back(step.cents);
    return out;
}

TEST(ScaleTest, ChromaticIsTheDefault) {
    const Scale chromatic = scale::chromatic_et();
    // A default-constructed Scale is the twelve-tone chromatic one; cases below that start from a
    // bare Scale depend on it.
    EXPECT_EQ(chromatic, Scale());
    EXPECT_EQ(chromatic.name, "Chromatic");
    ASSERT_EQ(chromatic.steps.size(), 12u);
    EXPECT_EQ(chromatic.steps[11], (ScaleStep{1100.0, DegreeKind::primary, ""}));
    EXPECT_TRUE(chromatic.is_plain_chromatic());
}

TEST(ScaleTest, PlainChromaticTolerances) {
    struct Row {
        const char* name;
        std::function<void(Scale&)> change;
        bool plain;
    };
    // A tonic, step names or a curve that is zero throughout do not alter the set of pitches, so
    // the scale stays plain. A deviation of 0.02 cents is already too much, whether in tonic
    // offset, period, step or stretch. The NaN row guards against a tolerance test that lets NaN
    // through because comparisons with it are false.
    const Row rows[] = {
        {"tonic 7", [](Scale& s) { s.tonic = 7; }, true},
        {"named steps", [](Scale& s) { s.apply_name_preset("roman"); }, true},
        {"flat curve", [](Scale& s) { s.stretch_curve = {{6000, 0}, {7200, 0}}; }, true},
        {"detuned tonic", [](Scale& s) { s.tonic_offset_cents = 0.02; }, false},
        {"wide period", [](Scale& s) { s.period_cents = 1200.02; }, false},
        {"one step off", [](Scale& s) { s.steps[1].cents = 100.02; }, false},
        {"11 steps", [](Scale& s) { s.steps.pop_back(); }, false},
        {"13 steps", [](Scale& s) { s.steps.push_back({1150, DegreeKind::primary, ""}); }, false},
        {"non cyclic", [](Scale& s) { s.non_cyclic = true; }, false},
        {"stretched", [](Scale& s) { s.stretch_cents_per_octave = 0.02; }, false},
        {"curve handle", [](Scale& s) { s.stretch_curve = {{6000, 0.5}}; }, false},
        {"nan period", [](Scale& s) { s.period_cents = std::nan(""); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh scale for each row, so one row's change cannot leak into the next.
        Scale s;
        row.change(s);
        EXPECT_EQ(s.is_plain_chromatic(), row.plain);
    }
}

TEST(ScaleTest, FromCentsKeepsOrderAndDuplicates) {
    // Unsorted and repeated on purpose: from_cents must neither sort nor merge, unlike the cyclic
    // generator.
    const std::vector<double> cents{0, 700, 700, 200};
    const Scale s = Scale::from_cents("X", 3, cents);
    EXPECT_EQ(cents_of(s), cents);
    EXPECT_EQ(s.tonic, 3);
    EXPECT_EQ(s.period_cents, 1200.0);
}

TEST(ScaleTest, RotateToDegree) {
    Scale major = major_on(0);
    // Degree 5 sits at 900 cents, so the tonic becomes 9. Steps are measured from there, and those
    // before it move up one period: 0 becomes 1200 - 900 = 300.
    ASSERT_TRUE(major.rotate_to_degree(5));
    EXPECT_EQ(major.tonic, 9);
    EXPECT_EQ(major.tonic_offset_cents, 0.0);
    EXPECT_EQ(cents_of(major), (std::vector<double>{0, 200, 300, 500, 700, 800, 1000}));

    const std::vector<double> just_third{0, 386.314};
    Scale just = Scale::from_cents("J", 0, just_third);
    // The tonic is a whole semitone, so 386.314 splits into semitone 4 and an offset of 386.314 -
    // 400 = -13.686.
    ASSERT_TRUE(just.rotate_to_degree(1));
    EXPECT_EQ(just.tonic, 4);
    EXPECT_NEAR(just.tonic_offset_cents, -13.686, 1e-9);

    const std::vector<double> below{0, 100};
    Scale low = Scale::from_cents("L", 0, below);
    // -170 + 100 = -70 is nearest to semitone -1, which wraps to 11 and leaves an offset of +30.
    low.tonic_offset_cents = -170.0;  // the new tonic lies 70 cents below C
    ASSERT_TRUE(low.rotate_to_degree(1));
    EXPECT_EQ(low.tonic, 11);
    EXPECT_NEAR(low.tonic_offset_cents, 30.0, 1e-9);
}

TEST(ScaleTest, RotateRefusalsAndFullCircle) {
    Scale major = major_on(2);
    const Scale original = major;
    // Rotating to degree 0 succeeds without changing anything; an index past the last degree is
    // refused, and the scale must be left untouched.
    EXPECT_TRUE(major.rotate_to_degree(0));
    EXPECT_FALSE(major.rotate_to_degree(7));
    EXPECT_EQ(major, original);
    Scale listed = original;
    // A non-cyclic scale has no repeats to wrap its earlier steps into, so it refuses to rotate.
    listed.non_cyclic = true;
    EXPECT_FALSE(listed.rotate_to_degree(1));

    // One rotation plus six more make seven, once round the scale. Steps are compared with a
    // tolerance because each turn subtracts and adds doubles.
    ASSERT_TRUE(major.rotate_to_degree(1));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(major.rotate_to_degree(1));
    EXPECT_EQ(major.tonic, original.tonic);
    EXPECT_NEAR(major.tonic_offset_cents, 0.0, 1e-9);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(major.steps[i].cents, original.steps[i].cents, 1e-9);
}

TEST(ScaleTest, NamePresets) {
    Scale edo53 = scale::library_scale("53 EDO (Turkish commas)").value();
    // The roman preset has twelve numerals; later steps get their plain number, counted from one.
    edo53.apply_name_preset("roman");
    EXPECT_EQ(edo53.steps[0].name, "I");
    EXPECT_EQ(edo53.steps[11].name, "XII");
    EXPECT_EQ(edo53.steps[12].name, "13");

    const std::vector<std::int32_t> pentatonic_row{0, 2, 4, 7, 9};
    Scale pentatonic = Scale::from_semitones("P", 0, pentatonic_row);
    // The solfege names are not used for five steps, so the names become numbers.
    pentatonic.apply_name_preset("solfege");
    EXPECT_EQ(pentatonic.steps[4].name, "5");

    Scale major = major_on(0);
    // Preset names are case sensitive. An unknown one does not fail but numbers the steps.
    major.apply_name_preset("Solfege");
    EXPECT_EQ(major.steps[6].name, "7");
    major.apply_name_preset("solfege");
    EXPECT_EQ(major.steps[4].name, "Sol");
    major.apply_name_preset("indian");
    EXPECT_EQ(major.steps[5].name, "Dha");
    EXPECT_EQ(major.steps[5].kind, DegreeKind::primary);
}

TEST(ScaleTest, PitchClasses) {
    const Scale major = major_on(11);
    // The result is sorted by pitch class and does not start at the tonic: 11 + 2 = 13 wraps to 1
    // and comes first.
    EXPECT_EQ(scale::pitch_classes_of(major.steps, 11), (std::vector<std::uint8_t>{1, 3, 4, 6, 8, 10, 11}));

    // Half a cent short of the octave still rounds to 1200, which wraps to class 0.
    const std::vector<ScaleStep> near_octave{{1199.5, DegreeKind::primary, ""}};
    EXPECT_EQ(scale::pitch_classes_of(near_octave, 0), (std::vector<std::uint8_t>{0}));
    // One step between two semitones voids the whole answer, unless it is marked non_scale and so
    // skipped.
    std::vector<ScaleStep> quarter{{0, DegreeKind::primary, ""}, {50, DegreeKind::primary, ""}};
    EXPECT_FALSE(scale::pitch_classes_of(quarter, 0).has_value());
    quarter[1].kind = DegreeKind::non_scale;
    EXPECT_EQ(scale::pitch_classes_of(quarter, 0), (std::vector<std::uint8_t>{0}));
    const std::vector<ScaleStep> below{{-100, DegreeKind::primary, ""}};
    EXPECT_EQ(scale::pitch_classes_of(below, 0), (std::vector<std::uint8_t>{11}));
    const std::vector<ScaleStep> nan_step{{std::nan(""), DegreeKind::primary, ""}};
    EXPECT_FALSE(scale::pitch_classes_of(nan_step, 0).has_value());
}

// ---- pitches, stretch and snapping ------------------------------------------

TEST(ScalePitchTest, StretchPerOctaveAndCurve) {
    Scale s;
    s.tonic = 5;  // the pivot does not follow the tonic
    // Stretch grows linearly from the pivot at 6000: one octave up adds 12, two add 24, one down
    // takes 12 away.
    s.stretch_cents_per_octave = 12.0;
    EXPECT_EQ(s.stretch_at(7200), 12.0);
    EXPECT_EQ(s.stretch_at(4800), -12.0);
    EXPECT_EQ(s.stretch_at(6000), 0.0);
    EXPECT_EQ(s.stretch_at(8400), 24.0);

    // Once a curve is set it replaces the per-octave value, still 12 here, rather than adding to
    // it. Between points it is linear, so halfway from 0 to 4 gives 2, and beyond either end it
    // holds the end value.
    s.stretch_curve = {{6000, 0}, {7200, 4}};
    EXPECT_EQ(s.stretch_at(6600), 2.0);
    EXPECT_EQ(s.stretch_at(3000), 0.0);
    EXPECT_EQ(s.stretch_at(9000), 4.0);
    EXPECT_EQ(s.stretch_at(std::nan("")), 0.0);
    // A single point acts as a constant at any pitch, and an empty curve gives 0.
    s.stretch_curve = {{6000, 5}};
    EXPECT_EQ(s.stretch_at(100), 5.0);
    EXPECT_EQ(scale::curve_value({}, 100.0), 0.0);
}

TEST(ScalePitchTest, DegreePitchUsesAtLeastOneCentPeriod) {
    // Period 5 starts at 5 * 1200 = 6000, and degree 9 adds 900. A degree index past the last step
    // returns NaN.
    EXPECT_EQ(scale::chromatic_et().degree_pitch(9, 5), 6900.0);
    EXPECT_TRUE(std::isnan(scale::chromatic_et().degree_pitch(12, 0)));

    Scale zero_period = major_on(0);
    zero_period.period_cents = 0.0;
    // With the period raised to one cent, period 3 lies at 3 * 1 = 3 cents.
    EXPECT_EQ(zero_period.degree_pitch(0, 3), 3.0);
    EXPECT_EQ(zero_period.snap(6950, std::nullopt), 6900.0);  // snapping takes the octave instead
    EXPECT_EQ(zero_period.degree_pitches(6000, 7200).size(), 8u);
}

TEST(ScalePitchTest, DegreePitchesOfARange) {
    // Both ends of the range are included: seven degrees plus the next C at 7200 make eight.
    const auto pitches = major_on(0).degree_pitches(6000, 7200);
    ASSERT_EQ(pitches.size(), 8u);
    EXPECT_EQ(pitches.front(), (DegreePitch{0, 6000.0, 5, DegreeKind::primary}));
    EXPECT_EQ(pitches[6], (DegreePitch{6, 7100.0, 5, DegreeKind::primary}));
    EXPECT_EQ(pitches.back(), (DegreePitch{0, 7200.0, 6, DegreeKind::primary}));

    EXPECT_TRUE(major_on(0).degree_pitches(7200, 6000).empty());
    EXPECT_EQ(major_on(0).degree_pitches(6400, 6400).size(), 1u);

    Scale listed = major_on(0);
    listed.non_cyclic = true;
    // A non-cyclic scale lists its steps once, in period 0, however wide the range is.
    const auto once = listed.degree_pitches(-1e6, 1e6);
    ASSERT_EQ(once.size(), 7u);
    for (const DegreePitch& d : once) EXPECT_EQ(d.period, 0);

    const auto nan_range = major_on(0).degree_pitches(std::nan(""), std::nan(""));
    EXPECT_TRUE(nan_range.empty());
}

TEST(ScalePitchTest, TinyOrHugeRangesCannotRunAway) {
    Scale tiny = major_on(0);
    tiny.period_cents = 1e-9;
    const auto fine = tiny.degree_pitches(0, 1200);
    // At a period of one cent, each of the seven degrees can land on the 1201 whole cents from 0
    // to 1200.
    EXPECT_LE(fine.size(), 1201u * 7u);  // listed with a period of one cent
    EXPECT_FALSE(fine.empty());

    const auto wide = major_on(0).degree_pitches(-1e300, 1e300);
    // A huge range has to stop at a cap of 2^18 = 262144 entries instead of using up memory.
    EXPECT_LE(wide.size(), std::size_t{1} << 18);
}

TEST(ScalePitchTest, SnapToTheMajorScale) {
    const Scale major = major_on(0);
    EXPECT_EQ(major.snap(6950, std::nullopt), 6900.0);
    EXPECT_EQ(major.snap(6450, std::nullopt), 6400.0);  // equally near E and F: the first wins
    EXPECT_EQ(major.snap(7150, std::nullopt), 7100.0);
    EXPECT_TRUE(std::isnan(major.snap(std::nan(""), std::nullopt)));

    Scale listed = major;
    listed.non_cyclic = true;
    // Without repeats the highest target is B at 1100, so even a pitch of 8430 falls back to it.
    EXPECT_EQ(listed.snap(8400 + 30, std::nullopt), 1100.0);
}

TEST(ScalePitchTest, SnapFollowsTheDirectionOfTheLine) {
    const Scale melodic = scale::library_scale("Melodic Minor").value();
    // The optional flag is the direction of the line: true for rising, false for falling, empty
    // for unknown. 6880 is 20 cents from the ascending sixth at 6900, but a falling line must skip
    // that step and takes 6800.
    EXPECT_EQ(melodic.snap(6880, std::nullopt), 6900.0);
    EXPECT_EQ(melodic.snap(6880, true), 6900.0);
    EXPECT_EQ(melodic.snap(6880, false), 6800.0);

    Scale none = major_on(0);
    // With no step allowed as a target, or no steps at all, the pitch comes back unchanged.
    for (ScaleStep& step : none.steps) step.kind = DegreeKind::non_scale;
    EXPECT_EQ(none.snap(6123.0, std::nullopt), 6123.0);
    none.steps.clear();
    EXPECT_EQ(none.snap(6123.0, std::nullopt), 6123.0);
}

TEST(ScalePitchTest, SnapMeasuresToStretchedPitches) {
    Scale s = major_on(0);
    s.stretch_cents_per_octave = 30.0;
    // Degree 0 of period 7 sits at 8400 + 60: a pitch at 8440 is nearer it than to B (8300 + 57.5).
    EXPECT_EQ(s.snap(8440, std::nullopt), 8460.0);
}

TEST(ScalePitchTest, DegreeOfMatchesWithinOneCent) {
    const Scale chromatic = scale::chromatic_et();
    // The limit is exclusive: 0.5 cents off matches, exactly one cent off does not.
    EXPECT_EQ(chromatic.degree_of(6900.5), (std::pair<std::size_t, std::int64_t>{9, 5}));
    EXPECT_FALSE(chromatic.degree_of(6901.0).has_value());

    const std::vector<double> two{500, 1199.5};
    const Scale s = Scale::from_cents("T", 0, two);
    // Matching wraps over the period boundary: 6000.2 is 0.7 cents from the last step at 5999.5.
    // The period reported is the one the input lies in.
    EXPECT_EQ(s.degree_of(6000.2), (std::pair<std::size_t, std::int64_t>{1, 5}));
    EXPECT_FALSE(Scale::from_cents("E", 0, {}).degree_of(0.0).has_value());
}

TEST(ScalePitchTest, IntervalDisplay) {
    struct Row {
        const char* unit;
        double cents;
        const char* text;
    };
    // Hertz depends on the reference pitch of 440: 100 cents above it is 440 * 2^(1/12) - 440 =
    // 26.16. A comma is 1/53 octave. An unknown unit, including one in the wrong case, falls back
    // to cents.
    const Row rows[] = {
        {"cents", 386.314, "386.3 ct"}, {"commas", 1200.0, "53.00 commas"}, {"hertz", 100.0, "26.16 Hz"},
        {"hertz", -1200.0, "-220.00 Hz"}, {"", 50.0, "50.0 ct"},           {"HERTZ", 100.0, "100.0 ct"},
    };
    for (const Row& row : rows) EXPECT_EQ(scale::interval_display(row.unit, row.cents, 440.0), row.text) << row.unit;
}

TEST(ScalePitchTest, NearestRatio) {
    struct Row {
        double cents;
        std::uint32_t numerator;
        std::uint32_t denominator;
        double error;
        double tolerance;
    };
    // The error is the ratio minus the input: 34/27 is 399.09 cents, so 400 gives -0.91. The limit
    // of 32 applies to the denominator, which is why 33/32 and 34/27 are allowed.
    const Row rows[] = {
        {701.955, 3, 2, 0.0, 1e-6},  {386.314, 5, 4, 0.0, 1e-3}, {400.0, 34, 27, -0.91, 0.01},
        {100.0, 18, 17, -1.05, 0.01}, {50.0, 33, 32, 3.27, 0.01}, {0.0, 1, 1, 0.0, 1e-12},
        {2400.0, 4, 1, 0.0, 1e-9},   {-701.955, 2, 3, 0.0, 1e-6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cents);
        const auto match = scale::nearest_ratio(row.cents, 32, 5.0);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->numerator, row.numerator);
        EXPECT_EQ(match->denominator, row.denominator);
        EXPECT_NEAR(match->error_cents, row.error, row.tolerance);
    }
    // The match found for 50 above is 3.27 cents off, outside a tolerance of 2. A zero denominator
    // limit or a negative tolerance gives no match even for 0 cents, which 1/1 hits exactly.
    EXPECT_FALSE(scale::nearest_ratio(50, 32, 2).has_value());
    EXPECT_FALSE(scale::nearest_ratio(0, 0, 5).has_value());
    EXPECT_FALSE(scale::nearest_ratio(0, 32, -1).has_value());
}

TEST(ScalePitchTest, StretchConfigDefaults) {
    const zandrel_vocrest_model::StretchConfig config;
    // Checked first, since front() and back() need a curve with points in it.
    ASSERT_EQ(config.standard_curve.size(), 8u);
    EXPECT_EQ(config.standard_curve.front(), (StretchPoint{2100, -30}));
    EXPECT_EQ(config.standard_curve.back(), (StretchPoint{10800, 60}));
    EXPECT_EQ(config.max_pitch_cents, 12700.0);
    EXPECT_EQ(config.min_spacing_cents, 50.0);
}

}  // namespace
