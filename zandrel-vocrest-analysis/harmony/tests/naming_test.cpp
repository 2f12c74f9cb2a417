// Phrase naming: the nearest semitone, the scale rule inside the ambiguity band, and the
// scale fitted to a phrase with its tie rule.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_analysis/naming.h"

namespace {

namespace nm = zandrel_vocrest_analysis::naming;

nm::ScaleSet major_on(int tonic) {
    nm::ScaleSet s{};
    for (int step : {0, 2, 4, 5, 7, 9, 11}) s[static_cast<std::size_t>((tonic + step) % 12)] = true;
    return s;
}

TEST(NamingTest, NamesInsideTheBandPreferTheNeighbourInTheScale) {
    const nm::NamingConfig config;
    const auto c_major = std::optional<nm::ScaleSet>(major_on(0));
    struct Case {
        const char* name;
        double centre;
        double offset;
        std::optional<nm::ScaleSet> scale;
        std::int32_t expected;
    } cases[] = {
        {"half way goes up without a scale", 6050.0, 0.0, std::nullopt, 61},
        {"C below C sharp", 6054.0, 0.0, c_major, 60},
        {"D above C sharp", 6146.0, 0.0, c_major, 62},
        {"E and F both in the scale: nearest", 6450.0, 0.0, c_major, 65},
        {"outside the band: nearest", 6444.0, 0.0, c_major, 64},
        {"the offset is removed first", 6084.0, 30.0, c_major, 60},
        {"below MIDI note 0", -30.0, 0.0, std::nullopt, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nm::note_name(row.scale, config, row.centre, row.offset), row.expected);
    }
}

TEST(NamingTest, PhraseScaleNeedsEnoughClassesAndKeepsTheEarliestOfEqualCosts) {
    nm::NamingConfig config;
    const std::vector<nm::PhraseNote> three{{6000.0, 1.0}, {6200.0, 1.0}, {6400.0, 1.0}};
    EXPECT_FALSE(nm::phrase_scale(three, config, 0.0));
    EXPECT_EQ(nm::phrase_names(three, std::nullopt, config, 0.0), (std::vector<std::int32_t>{60, 62, 64}));
    // G A B C D on the grid fit both C major and G major exactly: the lower tonic wins.
    const std::vector<nm::PhraseNote> five{{6700.0, 1.0}, {6900.0, 1.0}, {7100.0, 1.0}, {7200.0, 1.0}, {7400.0, 1.0}};
    EXPECT_EQ(nm::phrase_scale(five, config, 0.0), major_on(0));
    // With F sharp only G major fits; a near-half-way F# then names G's neighbour in the scale.
    std::vector<nm::PhraseNote> g_phrase = five;
    g_phrase.push_back({6600.0, 1.0});
    EXPECT_EQ(nm::phrase_scale(g_phrase, config, 0.0), major_on(7));
    g_phrase.push_back({6548.0, 1.0});   // between F and F#: F# belongs to G major
    EXPECT_EQ(nm::phrase_names(g_phrase, std::nullopt, config, 0.0).back(), 66);
    // No notes and no minimum: the first candidate.
    config.min_pitch_classes = 0;
    EXPECT_EQ(nm::phrase_scale({}, config, 0.0), major_on(0));
    // Harmonic minor candidates come after the major ones.
    config.harmonic_minor = true;
    const std::vector<nm::PhraseNote> a_harmonic{{5700.0, 1.0}, {5900.0, 1.0}, {6000.0, 1.0}, {6200.0, 1.0},
                                                 {6400.0, 1.0}, {6500.0, 1.0}, {6800.0, 1.0}};
    nm::ScaleSet expected{};
    for (int pc : {9, 11, 0, 2, 4, 5, 8}) expected[static_cast<std::size_t>(pc)] = true;
    EXPECT_EQ(nm::phrase_scale(a_harmonic, config, 0.0), expected);
}

}  // namespace
