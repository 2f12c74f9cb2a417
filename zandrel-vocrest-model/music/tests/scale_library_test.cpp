/*
 * Checks the built-in scale table and the functions around it: lookup by name, category, related
 * scales and the generators for equal, meantone and cyclic tunings. Most cases fetch a scale by
 * name, unwrap it with value(), and compare its steps with numbers worked out from the interval
 * that builds the tuning. Step positions are in cents above the tonic, and the last step stays
 * below the period. The cases share no state, so they can run in any order.
 */
#include "zandrel_vocrest_model/scale_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zandrel_vocrest_math/units.h"

namespace {

using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::Scale;
namespace scale = zandrel_vocrest_model::scale;
using Hits = std::vector<std::pair<std::string, std::uint8_t>>;

TEST(ScaleLibraryTest, EntriesAndOrder) {
    const std::vector<Scale> lib = scale::library();
    // ASSERT rather than EXPECT, because the fixed indexes below would read past the end of a
    // shorter table. Adding or moving an entry means updating this count and the positions 3 and
    // 20.
    ASSERT_EQ(lib.size(), 35u);
    EXPECT_EQ(lib.front().name, "Major");
    EXPECT_EQ(lib[20].name, "Chromatic");
    EXPECT_EQ(lib.back().name, "Bohlen Pierce");
    for (const Scale& s : lib) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.tonic, 0);
        // Guards the steps[0] read on the next line; each library scale has to start on its own
        // tonic at 0 cents.
        ASSERT_FALSE(s.steps.empty());
        EXPECT_EQ(s.steps[0].cents, 0.0);
        EXPECT_FALSE(s.non_cyclic);
        if (s.name != "Bohlen Pierce") {
            EXPECT_EQ(s.period_cents, 1200.0);
        }
    }

    // Nine steps instead of seven: five shared degrees, then the sixth and the seventh each listed
    // twice, once for falling lines and once for rising ones.
    const Scale& melodic = lib[3];
    ASSERT_EQ(melodic.steps.size(), 9u);
    const std::vector<DegreeKind> kinds{DegreeKind::primary,   DegreeKind::primary,    DegreeKind::primary,
                                        DegreeKind::primary,   DegreeKind::primary,    DegreeKind::descending,
                                        DegreeKind::ascending, DegreeKind::descending, DegreeKind::ascending};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(melodic.steps[i].kind, kinds[i]) << i;

    const Scale edo53 = scale::library_scale("53 EDO (Turkish commas)").value();
    ASSERT_EQ(edo53.steps.size(), 53u);
    EXPECT_DOUBLE_EQ(edo53.steps[1].cents, 1200.0 / 53.0);

    const Scale bp = scale::library_scale("Bohlen Pierce").value();
    EXPECT_EQ(bp.steps.size(), 13u);
    // The period here is the ratio 3:1, about 1901.955 cents, not the octave. Split into 13 equal
    // steps this gives 1901.955 / 13 = 146.304 for the first step.
    EXPECT_EQ(bp.period_cents, zandrel_vocrest_math::units::ratio_to_cents(3.0));
    EXPECT_NEAR(bp.steps[1].cents, 146.304, 1e-3);
}

TEST(ScaleLibraryTest, TemperamentsFromTheFifths) {
    const Scale pythagorean = scale::library_scale("Pythagorean").value();
    // Each value is a number of 701.955 cent fifths folded into one octave. Step 1 is seven fifths
    // up, 4913.685 - 4800 = 113.685, and step 3 is three fifths down, 2400 - 2105.865 = 294.135.
    // The chain therefore runs from three fifths down to eight up.
    const double expected[] = {0, 113.685, 203.910, 294.135, 407.820, 498.045, 611.730, 701.955, 815.640, 905.865, 996.090};
    for (std::size_t i = 0; i < 11; ++i) EXPECT_NEAR(pythagorean.steps[i].cents, expected[i], 1e-3) << i;
    EXPECT_NEAR(1200.0 - pythagorean.steps[11].cents, 90.225, 1e-3);

    const Scale quarter = scale::library_scale("Quarter Comma Meantone").value();
    // The same chain with the fifth narrowed to 696.578, so that four fifths give the pure third:
    // 2786.314 - 2400 = 386.314.
    const double quarter_expected[] = {0, 76.049, 193.157, 310.265, 386.314, 503.422, 579.471, 696.578, 772.627, 889.735};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(quarter.steps[i].cents, quarter_expected[i], 1e-3) << i;
    EXPECT_NEAR(1200.0 - quarter.steps[10].cents, 193.157, 1e-3);
    EXPECT_NEAR(1200.0 - quarter.steps[11].cents, 117.108, 1e-3);

    // A NaN or infinite argument gives an empty result instead of a scale full of NaN steps.
    EXPECT_FALSE(scale::meantone(std::nan("")));
    EXPECT_FALSE(scale::meantone(std::numeric_limits<double>::infinity()));
}

TEST(ScaleLibraryTest, LookupAndCategory) {
    // Lookup ignores case but does not trim, so the trailing space in "Major " makes it miss.
    EXPECT_TRUE(scale::library_scale("major").has_value());
    EXPECT_TRUE(scale::library_scale("MAJOR").has_value());
    EXPECT_FALSE(scale::library_scale("Major ").has_value());

    struct Row {
        const char* name;
        const char* category;
    };
    // Unlike the lookup, categories are case sensitive: "major" does not match "Major" and lands
    // in the historical group, which also takes the empty name. A name such as "My 22 EDO" still
    // reaches the equal divisions.
    const Row rows[] = {
        {"Major", "Major, minor and church modes"}, {"major", "Historical temperaments"},
        {"Blues", "Pentatonic and blues"},          {"Whole Tone", "Symmetric"},
        {"Bhairav", "World"},                       {"My 22 EDO", "Equal divisions"},
        {"Bohlen Pierce", "Equal divisions"},       {"Chromatic", "Historical temperaments"},
        {"", "Historical temperaments"},            {"Young", "Historical temperaments"},
    };
    for (const Row& row : rows) EXPECT_EQ(scale::scale_category(row.name), row.category) << row.name;
}

TEST(ScaleLibraryTest, RelatedScales) {
    // Each hit pairs a scale name with the pitch class it must start on to use the same notes: C
    // major equals natural minor on 9 (A). The list is not sorted by tonic, as 9 comes before 2.
    EXPECT_EQ(scale::related_scales(scale::library_scale("Major").value()),
              (Hits{{"Natural Minor", 9}, {"Dorian", 2}, {"Phrygian", 4}, {"Lydian", 5}, {"Mixolydian", 7}, {"Locrian", 11}}));
    // A symmetric scale is related to itself at each shift that maps it onto its own notes; the
    // unshifted copy at 0 is left out.
    EXPECT_EQ(scale::related_scales(scale::library_scale("Whole Tone").value()),
              (Hits{{"Whole Tone", 2}, {"Whole Tone", 4}, {"Whole Tone", 6}, {"Whole Tone", 8}, {"Whole Tone", 10}}));
    EXPECT_EQ(scale::related_scales(scale::library_scale("Diminished (half whole)").value()),
              (Hits{{"Diminished (half whole)", 3}, {"Diminished (half whole)", 6}, {"Diminished (half whole)", 9}}));
    // A differently named scale with the same notes on the same tonic does count, hence Bhairav at
    // 0.
    EXPECT_EQ(scale::related_scales(scale::library_scale("Double Harmonic").value()),
              (Hits{{"Hungarian Minor", 5}, {"Bhairav", 0}}));

    // Leaving out the scale itself depends on its name too: once renamed, the library's Major
    // shows up as a hit at 0.
    Scale renamed = scale::library_scale("Major").value();
    renamed.name = "Ionian";
    const Hits hits = scale::related_scales(renamed);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front(), (std::pair<std::string, std::uint8_t>{"Major", 0}));

    EXPECT_TRUE(scale::related_scales(scale::library_scale("Melodic Minor").value()).empty());
    EXPECT_TRUE(scale::related_scales(scale::chromatic_et()).empty());
    Scale off = scale::library_scale("Major").value();
    // Moves the third from 400 to 430 cents, off the semitone grid, so no pitch classes can be
    // compared.
    off.steps[2].cents += 30.0;
    EXPECT_TRUE(scale::related_scales(off).empty());
}

TEST(ScaleLibraryTest, GeneratedTunings) {
    const Scale quarter_tones = scale::equal_division("Q", 0, 24, 1200.0);
    ASSERT_EQ(quarter_tones.steps.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(quarter_tones.steps[i].cents, 50.0 * static_cast<double>(i));

    std::vector<double> semitones;
    for (int i = 0; i < 12; ++i) semitones.push_back(100.0 * i);
    auto cents_of = [](const Scale& s) {
        std::vector<double> out;
        for (const auto& step : s.steps) out.push_back(step.cents);
        return out;
    };
    auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        // The size check comes first to keep b[i] in range, and it also makes a surplus or missing
        // step fail.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-9) return false;
        return true;
    };
    // Stacked fifths of 700 fold to 0, 700, 200, 900 and so on, then come back sorted. Asking for
    // 24 only repeats the first 12, and the repeats must be merged. A falling fifth reaches the
    // same notes in another order.
    EXPECT_TRUE(near(cents_of(scale::cyclic_scale("C", 0, 12, 700.0, 1200.0).value()), semitones));
    EXPECT_TRUE(near(cents_of(scale::cyclic_scale("C", 0, 24, 700.0, 1200.0).value()), semitones));
    EXPECT_TRUE(near(cents_of(scale::cyclic_scale("C", 0, 12, -700.0, 1200.0).value()), semitones));

    const auto pythagorean = cents_of(scale::cyclic_scale("P", 0, 7, 701.955, 1200.0).value());
    // Zero to six fifths, sorted after folding; five of them give 3509.775 - 2400 = 1109.775,
    // written here as 1200 - 90.225.
    const std::vector<double> expected{0, 203.91, 407.82, 611.73, 701.955, 905.865, 1200.0 - 90.225};
    ASSERT_EQ(pythagorean.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(pythagorean[i], expected[i], 1e-9) << i;

    const double inf = std::numeric_limits<double>::infinity();
    // A generator that is not finite, or a period of zero or NaN, leaves nothing to fold by and
    // must be refused.
    EXPECT_FALSE(scale::cyclic_scale("X", 0, 12, std::nan(""), 1200.0));
    EXPECT_FALSE(scale::cyclic_scale("X", 0, 12, inf, 1200.0));
    EXPECT_FALSE(scale::cyclic_scale("X", 0, 12, 700.0, 0.0));
    EXPECT_FALSE(scale::cyclic_scale("X", 0, 12, 700.0, std::nan("")));
}

}  // namespace
