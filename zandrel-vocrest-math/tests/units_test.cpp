/*
 * Pins down the conversions between decibels and gain, notes and frequencies, and notes and their
 * names. The number tests mix ordinary values with the edges where a logarithm has no finite
 * answer. The name tests run tables of cases in each direction, then join both directions in a
 * round trip over 601 notes.
 */
#include "zandrel_vocrest_math/units.h"
#include "zandrel_vocrest_math/numeric.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace zandrel_vocrest_math::units {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
using zandrel_vocrest_math::numeric::nan_f;

TEST(UnitsTest, LevelConversionsAndTheirGuards) {
    EXPECT_EQ(db_to_gain(-200.0f), 0.0f);
    EXPECT_EQ(db_to_gain(-inf), 0.0f);
    // The cut to exact silence lies at -200 dB. Just above it the formula still holds: 10^(-199.9
    // / 20) is about 1.0116e-10, hence a tolerance far smaller than that value.
    EXPECT_GT(db_to_gain(-199.9f), 0.0f);
    EXPECT_NEAR(db_to_gain(-199.9f), 1.0116e-10f, 1e-13f);
    EXPECT_EQ(db_to_gain(0.0f), 1.0f);
    EXPECT_NEAR(db_to_gain(-6.0206f), 0.5f, 1e-5f);
    // NaN has to come out as NaN, not as silence. It equals nothing, itself included, so isnan is
    // the check.
    EXPECT_TRUE(std::isnan(db_to_gain(nan_f)));

    EXPECT_EQ(gain_to_db(0.0f), -inf);
    EXPECT_EQ(gain_to_db(-1.0f), -inf);
    EXPECT_EQ(gain_to_db(1.0f), 0.0f);
    EXPECT_EQ(gain_to_db(inf), inf);
    EXPECT_NEAR(gain_to_db(2.0f), 6.0206f, 1e-4f);
    EXPECT_TRUE(std::isnan(gain_to_db(nan_f)));
}

TEST(UnitsTest, PitchConversions) {
    EXPECT_DOUBLE_EQ(midi_to_hz(69.0, 440.0), 440.0);
    EXPECT_DOUBLE_EQ(midi_to_hz(81.0, 440.0), 880.0);
    EXPECT_NEAR(midi_to_hz(60.0, 440.0), 261.6255653005986, 1e-9);
    // The second argument is the frequency of note 69: 12 * log2(440 / 432) is about 0.318, so 440
    // Hz lies that far above it.
    EXPECT_NEAR(hz_to_midi(440.0, 432.0), 69.3176, 1e-4);
    EXPECT_NEAR(hz_to_midi(midi_to_hz(61.37, 442.0), 442.0), 61.37, 1e-12);
    EXPECT_EQ(hz_to_midi(0.0, 440.0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(hz_to_midi(-1.0, 440.0)));
    EXPECT_DOUBLE_EQ(cents_to_ratio(1200.0), 2.0);
    EXPECT_NEAR(ratio_to_cents(1.5), 701.955, 1e-3);
    EXPECT_TRUE(std::isnan(ratio_to_cents(-2.0)));
}

struct NameCase {
    const char* name;
    std::int32_t note;
    const char* text;
};

// The octave is the note divided by 12, rounded down, minus 1. Rounding down matters below zero:
// -13 / 12 gives -2, so the octave is -3, where truncation would give -2.
constexpr NameCase name_cases[] = {
    {"middle c", 60, "C4"},   {"a4", 69, "A4"},       {"sharp", 61, "C#4"},
    {"lowest octave", 0, "C-1"}, {"below zero", -1, "B-2"}, {"midi top", 127, "G9"},
    {"two octaves below", -13, "B-3"}, {"b below c0", 11, "B-1"}, {"c0", 12, "C0"},
};

TEST(UnitsTest, MidiName) {
    for (const auto& row : name_cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(midi_name(row.note), row.text);
    }
}

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<std::int32_t> expected;
};

// An accidental shifts the note after the octave is applied, so it may cross into the next octave:
// "B#3" is 59 + 1 = 60 and "Cb4" is 60 - 1 = 59. Some literals are split because a hex escape
// would otherwise swallow the following "a4" or "4" as more hex digits.
const ParseCase parse_cases[] = {
    {"plain", "C4", 60},
    {"lower case with spaces", " a4 ", 69},
    {"tab and newline", "\ta4\n", 69},
    {"non-ascii spaces", "\xC2\xA0" "a4" "\xE3\x80\x80", 69},
    {"lower sharp", "c#4", 61},
    {"lower g", "g4", 67},
    {"lower g flat", "gb4", 66},
    {"lower g sharp negative octave", "g#-1", 8},
    {"flat", "Bb3", 58},
    {"lower b flat", "bb4", 70},
    {"b sharp", "B#3", 60},
    {"c flat", "Cb4", 59},
    {"e sharp", "E#4", 65},
    {"negative octave", "C-1", 0},
    {"plus sign", "C+4", 60},
    {"leading zero", "C04", 60},
    {"top", "G9", 127},
    {"beyond midi", "C100", 1212},
    {"flat negative", "Cb-1", -1},
    {"empty", "", std::nullopt},
    {"white space only", " \t ", std::nullopt},
    {"letter alone", "C", std::nullopt},
    {"sharp without octave", "C#", std::nullopt},
    {"flat without octave", "Cb", std::nullopt},
    {"not a letter", "H4", std::nullopt},
    {"double sharp", "C##4", std::nullopt},
    {"double flat", "Cbb4", std::nullopt},
    {"upper-case flat", "CB4", std::nullopt},
    {"unicode sharp", "C\xE2\x99\xAF" "4", std::nullopt},
    {"inner space", "C 4", std::nullopt},
    {"trailing garbage", "C4x", std::nullopt},
    {"plus alone", "C+", std::nullopt},
    {"minus alone", "C-", std::nullopt},
    {"two signs", "C-+1", std::nullopt},
    {"octave beyond 32 bits", "C2147483648", std::nullopt},
    {"octave far beyond", "C99999999999999999999", std::nullopt},
    {"octave at 32-bit bottom", "C-2147483648", 12},
};

TEST(UnitsTest, ParseMidiName) {
    for (const auto& row : parse_cases) {
        SCOPED_TRACE(row.name);
        // A refused name must give an empty optional, which differs from note 0, the valid answer
        // for "C-1".
        EXPECT_EQ(parse_midi_name(row.text), row.expected);
    }
}

TEST(UnitsTest, ParsingANameGivesTheNoteBack) {
    for (std::int32_t note = -300; note <= 300; ++note) {
        ASSERT_EQ(parse_midi_name(midi_name(note)), note) << midi_name(note);
    }
}

}  // namespace
}  // namespace zandrel_vocrest_math::units
