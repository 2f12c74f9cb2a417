/*
 * Checks that algorithm names parse from loosely written text, that enum values map to their JSON
 * and debug spellings, and that parameter records compare by float value. Parsing is driven by one
 * table, where std::nullopt marks a text that has to be refused.
 */
#include "zandrel_vocrest_model/algorithm.h"

#include <limits>

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<Algorithm> expected;
};

const ParseCase parse_cases[] = {
    {"capitals and a space", "Percussive Pitched", Algorithm::percussive_pitched},
    {"hyphen", "percussive-pitched", Algorithm::percussive_pitched},
    {"capitals with underscore", "PERCUSSIVE_PITCHED", Algorithm::percussive_pitched},
    {"long polyphonic decay", "Polyphonic Decay", Algorithm::poly_decay},
    {"short decay with hyphen", "poly-decay", Algorithm::poly_decay},
    {"long sustain with space", "polyphonic sustain", Algorithm::poly_sustain},
    {"leading space", " melodic", std::nullopt},
    {"trailing tab", "melodic\t", std::nullopt},
    {"automatic is the callers' word", "automatic", std::nullopt},
    {"two spaces", "poly  sustain", std::nullopt},
    {"empty", "", std::nullopt},
};

TEST(AlgorithmTest, ParseIsLenientAboutCaseSpacesAndHyphensOnly) {
    for (const auto& row : parse_cases) {
        SCOPED_TRACE(row.name);
        // Both sides are optionals, so a refused text has to give an empty result and not some
        // default: "poly-decay" parses, while "poly  sustain" with two spaces does not.
        EXPECT_EQ(parse_algorithm(row.text), row.expected);
    }
}

TEST(AlgorithmTest, NamesFollowDeclarationOrder) {
    EXPECT_EQ(json_name(Algorithm::percussive_pitched), "percussive_pitched");
    EXPECT_EQ(debug_name(Algorithm::poly_sustain), "PolySustain");
    EXPECT_EQ(json_name(RenderEngine::automatic), "auto");
    EXPECT_EQ(debug_name(PlaybackType::tonal_high), "TonalHigh");
}

TEST(AlgorithmParamsTest, EqualityComparesFloatsByValue) {
    AlgorithmParams a, b;
    EXPECT_EQ(a, b);
    a.formant_character_pct = -0.0f;
    EXPECT_EQ(a, b);
    // NaN is unequal to itself, so the same NaN in both records still makes them differ; -0.0f
    // above equals the default zero although its bits differ.
    a.synth_volume_db = b.synth_volume_db = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zandrel_vocrest_model
