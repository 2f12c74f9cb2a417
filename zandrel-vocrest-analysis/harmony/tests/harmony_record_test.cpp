// The harmony settings records: lenient keys, defaults of absent keys and nested records,
// value kinds, the optional chord model and round trips.
#include <gtest/gtest.h>

#include "zandrel_vocrest_analysis/harmony.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_testing/record_errors.h"

namespace {

namespace zh = zandrel_vocrest_analysis::harmony;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_testing::value_read_error;
using zandrel_vocrest_testing::value_read_ok;
using zh::HarmonyConfig;

// The expected side is a whole HarmonyConfig, so a default that the reader loses or alters in one
// field fails the comparison, not just the key named in the text.
TEST(HarmonyRecordTest, AbsentAndUnknownKeysKeepTheDefaults) {
    EXPECT_EQ(value_read_ok<HarmonyConfig>("{}"), HarmonyConfig::defaults());
    HarmonyConfig expected;
    expected.key_window_beats = 8.0;
    // The integer 8 is accepted for a floating-point field, and the unknown key's value is an
    // object holding an array, so skipping it has to consume the nested value whole.
    EXPECT_EQ(value_read_ok<HarmonyConfig>(R"({"key_window_beats": 8, "not_a_key": {"x": [1, "y"]}})"), expected);
    // Nested records skip unknown keys too, and an empty chroma is the chroma defaults.
    const auto nested = value_read_ok<HarmonyConfig>(
        R"({"chroma": {"bogus": 1}, "one_voice": {"bogus": 1}, "key_table": {"weight": 0.5, "bogus": 1}})");
    EXPECT_EQ(nested.chroma, HarmonyConfig::defaults().chroma);
    EXPECT_EQ(nested.key_table.weight, 0.5);
    // Giving only weight must leave the default table at full length, since chord_key_score
    // returns 0 for a table of the wrong length.
    EXPECT_EQ(nested.key_table.log_prob.size(), 576u);
    // The array form fills fields in declaration order.
    const auto positional = value_read_ok<HarmonyConfig>("[2.0, 0.5, 4]");
    // Here 2.0, 0.5 and 4 land in the first three declared fields and the rest keep their
    // defaults, so reordering the struct's fields changes what an array means.
    EXPECT_EQ(positional.step_beats, 2.0);
    EXPECT_EQ(positional.chord_change_penalty, 0.5);
    EXPECT_EQ(positional.alternatives, 4u);
    EXPECT_EQ(positional.key_window_beats, 16.0);
}

TEST(HarmonyRecordTest, RefusedValuesNameTheirFault) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"float count", R"({"alternatives": 2.0})", "invalid type: floating point `2.0`, expected usize"},
        {"negative count", R"({"alternatives": -1})", "invalid value: integer `-1`, expected usize"},
        {"integer for a bool", R"({"one_voice": {"enabled": 1}})", "invalid type: integer `1`, expected a boolean"},
        {"unknown profile", R"({"key_profile": "Temperley"})",
         "unknown variant `Temperley`, expected `krumhansl` or `temperley`"},
        {"unknown quality", R"({"audio_qualities": ["major", "power"]})", "unknown variant `power`"},
        {"empty chord model", R"({"chord_model": {}})", "missing field `weights`"},
        {"short chord model array", R"({"chord_model": [[[1.0]]]})",
         "invalid length 1, expected struct ChordModel with 3 elements"},
        {"null in the key table", R"({"key_table": {"log_prob": [0.0, null]}})", "invalid type: null, expected f64"},
        {"float harmonics", R"({"chroma": {"harmonics": 6.0}})", "invalid type: floating point `6.0`, expected usize"},
        {"not an object", "5", "invalid type: integer `5`, expected struct HarmonyConfig"},
        {"path not a string", R"({"features_path": 3})", "invalid type: integer `3`, expected a string"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string error = value_read_error<HarmonyConfig>(row.text);
        // A substring match leaves room for text around the fault, as in the `power` row, which
        // leaves out the list of accepted names.
        EXPECT_NE(error.find(row.expected), std::string::npos) << error;
    }
}

TEST(HarmonyRecordTest, WritesEveryKeyAndReadsItsOwnWritingBack) {
    HarmonyConfig config;
    config.snap_min_confidence = 0.3f;
    // An empty list has to come back empty; reading it as an absent key would restore the default
    // qualities and fail the comparison below.
    config.audio_qualities = {};
    config.chord_model = zandrel_vocrest_analysis::chord_logistic::ChordModel{{{1.5f, -2.0f}}, {0.25f}, {true}};
    config.key_profile = zh::KeyProfile::temperley;
    config.features_path = "features.json";
    const json::Value written = json::to_value(config);
    // Counts top-level keys only, a nested record being one, so a new setting in HarmonyConfig
    // changes this number.
    EXPECT_EQ(written.as_object().size(), 33u);
    // The float 0.3f is widened to double exactly, which shows its rounding error; narrowing it on
    // reading gives the same float back.
    EXPECT_EQ(written["snap_min_confidence"].as_f64(), 0.30000001192092896);
    EXPECT_EQ(written["key_profile"].as_string(), "temperley");
    auto back = json::from_value<HarmonyConfig>(written);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, config);

    const json::Value defaults = json::to_value(HarmonyConfig::defaults());
    // An absent model is written as an explicit null, which keeps the key present, and null reads
    // back as no model, whereas an empty object is refused for its missing weights.
    EXPECT_TRUE(defaults["chord_model"].is_null());
    EXPECT_EQ(json::from_value<HarmonyConfig>(defaults).value(), HarmonyConfig::defaults());
    EXPECT_FALSE(value_read_ok<HarmonyConfig>(R"({"chord_model": null})").chord_model.has_value());
}

TEST(HarmonyRecordTest, OneVoiceReplacesTheThreeWeightsOnlyWhenEnabled) {
    const HarmonyConfig base;
    const HarmonyConfig one = base.for_one_voice();
    EXPECT_EQ(one.chord_model_weight, 0.0);
    EXPECT_EQ(one.template_weight, 1.0);
    EXPECT_EQ(one.key_prior_weight, 0.1);
    HarmonyConfig expected = base;
    expected.chord_model_weight = 0.0;
    expected.template_weight = 1.0;
    expected.key_prior_weight = 0.1;
    // Comparing whole records shows that nothing besides the three weights changes, including the
    // one_voice record itself.
    EXPECT_EQ(one, expected);
    HarmonyConfig off = base;
    off.one_voice.enabled = false;
    EXPECT_EQ(off.for_one_voice(), off);
}

}  // namespace
