/*
 * Pins down how JSON settings layers become one effective settings value and how that value is
 * written as text and hashed. Layers start as parsed text, single values at dotted paths, or files
 * named by arguments and an environment variable. They are then laid over the defaults of a
 * numbered rule set, with most refusals compared as error text. The hash tests fix the canonical
 * text itself, since a changed digit or key order would give equal settings another hash. Tests
 * that write files share a fixture with its own scratch folder, and the one that sets the
 * environment variable clears it again.
 */
#include "zandrel_vocrest_commands/tuning_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace zandrel_vocrest_commands;
using namespace zandrel_vocrest_commands::tuning_settings;
namespace json = zandrel_vocrest_json;

// Dereferences the parse result unchecked, so the text passed in must be well-formed JSON.
Value parse(std::string_view text) { return *json::parse(text); }

// Applies one layer to rule set 7 and gives back the error text. An accepted layer gives "ok", so
// a row that expects a refusal fails with a readable message instead of reading an error that is
// not there.
std::string effective_error(std::string_view layer) {
    const Value value = parse(layer);
    auto result = Settings::effective(7, std::span<const Value>(&value, 1));
    return result ? std::string("ok") : result.error().text();
}

struct FloatCase {
    const char* name;
    double value;
    const char* hash_form;
};

// The rows sit on both sides of each switch between plain and exponent form: 1e15 is written out,
// 1e16 is not, and 0.00001 is plain where 0.000001 is not. Whole numbers keep ".0", which tells
// the float 100.0 from the integer 100. Negative zero keeps its sign, so it hashes differently
// from zero. 0.07f is not exactly 0.07, and widening it to double exposes the difference in the
// digits.
constexpr FloatCase float_cases[] = {
    {"1e16 is scientific", 1e16, "1e+16"},
    {"2.5e20", 2.5e20, "2.5e+20"},
    {"1e15 is the last plain power", 1e15, "1000000000000000.0"},
    {"0.00001 is plain", 0.00001, "0.00001"},
    {"0.000001 is scientific", 0.000001, "1e-6"},
    {"1.5e-7", 1.5e-7, "1.5e-7"},
    {"zero", 0.0, "0.0"},
    {"negative zero", -0.0, "-0.0"},
    {"fraction", 12.5, "12.5"},
    {"whole number", 100.0, "100.0"},
    {"negative", -3.25, "-3.25"},
    {"widened float keeps its exact digits", static_cast<double>(0.07f), "0.07000000029802322"},
};

TEST(SettingsHashTest, FloatsTakeTheHashTextForm) {
    for (const auto& row : float_cases) {
        // Adds the row's name to the failure output, as the loop would otherwise not show which
        // row broke.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hash_text(Value(row.value)), row.hash_form);
    }
    // The file writer keeps its own shorter exponent form.
    EXPECT_EQ(json::format_f64(1e16), "1e16");
}

TEST(SettingsHashTest, TextIsCompactWithKeysInByteOrderAndLowerCaseEscapes) {
    const Value value = Value::object({{"b", Value::array({1, -2, true, nullptr})}, {"a", "x\"\\\n\x1f"}});
    EXPECT_EQ(hash_text(value), R"({"a":"x\"\\\n\u001f","b":[1,-2,true,null]})");
}

TEST(SettingsHashTest, HashIsSixteenLowerCaseHexDigitsOfTheSha256) {
    // SHA-256 of "null" begins 74234e98afe7498f.
    EXPECT_EQ(hash_json(Value()), "74234e98afe7498f");
    // Only the shape of the defaults' hash is checked, not its digits, so a changed default does
    // not break this test.
    const std::string hash = Settings::defaults().hash();
    EXPECT_EQ(hash.size(), 16u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SettingsHashTest, SameSettingsThroughLayersHashAlikeAndDetectHashIgnoresOtherSections) {
    const Settings base = Settings::for_rules(7);
    // An empty section is a layer that sets nothing. It must leave the hash as it was, or merely
    // naming a section would look like a change.
    const Value empty_detect = parse(R"({"detect": {}})");
    auto through_layer = Settings::effective(7, std::span<const Value>(&empty_detect, 1));
    ASSERT_TRUE(through_layer);
    EXPECT_EQ(through_layer->hash(), base.hash());

    // A harmony key moves the full hash but must leave the detect hash alone, so the two hashes
    // can tell a detection change from any other.
    const Value harmony = parse(R"({"harmony": {"key_window_beats": 8}})");
    auto changed = Settings::effective(7, std::span<const Value>(&harmony, 1));
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->hash(), base.hash());
    EXPECT_EQ(changed->detect_hash(), base.detect_hash());
}

TEST(SettingsTest, EffectiveWithoutLayersIsTheCodeDefaultsUnchanged) {
    // An empty span of layers is valid input and not an error.
    auto effective = Settings::effective(7, {});
    ASSERT_TRUE(effective);
    EXPECT_EQ(*effective, Settings::for_rules(7));
}

TEST(SettingsTest, LaterLayerWinsAndIntegersReadAsFloats) {
    // Both layers set the same key, 40 and then 1, so the result shows the order of precedence.
    // The JSON integer 1 must arrive as the float 1.0.
    const Value layers[] = {parse(R"({"detect": {"naming": {"band_low_cents": 40}}})"),
                            parse(R"({"detect": {"naming": {"band_low_cents": 1}}})")};
    auto effective = Settings::effective(7, layers);
    ASSERT_TRUE(effective);
    EXPECT_EQ(effective->detect.naming.band_low_cents, 1.0);
}

TEST(SettingsTest, RefusedLayersNameTheFault) {
    // The expected text is matched as a substring, so a row may hold only a fragment or the start
    // of a longer field list. The macros row stops after one field name, although a later test
    // sets another. In the byte order row both sections are wrong: "detect" sorts before "macros",
    // so its unknown key is the one reported even though macros is written first.
    struct Case {
        const char* name;
        const char* layer;
        const char* expected;
    } cases[] = {
        {"unknown section", R"({"sound": {}})",
         "invalid arguments: settings: unknown field `sound`, expected one of `detect`, `macros`, `render`, `harmony`"},
        {"null for a float", R"({"detect": {"naming": {"band_low_cents": null}}})",
         "invalid arguments: settings: invalid type: null, expected f64"},
        {"string for a float", R"({"detect": {"naming": {"band_low_cents": "x"}}})",
         "invalid arguments: settings: invalid type: string \"x\", expected f64"},
        {"section replaced by a number", R"({"detect": 5})",
         "invalid arguments: settings: invalid type: integer `5`, expected struct DetectConfig"},
        {"render section replaced by a number", R"({"render": 5})",
         "invalid arguments: settings: invalid type: integer `5`, expected struct RenderConfig"},
        {"first section in byte order reports", R"({"macros": 1, "detect": {"naming": {"bogus": 1}}})", "bogus"},
        {"macros section is its strict record", R"({"macros": {"Level_law": "log_blend"}})",
         "invalid arguments: settings: unknown field `Level_law`, expected one of `quantize_coarse_share`"},
        {"unknown key in the boundary settings", R"({"detect": {"segment": {"boundary": {"bogus": 1}}}})",
         "invalid arguments: settings: unknown field `bogus`, expected one of `scorer`, `seq`"},
        {"wrong type in the sibilant settings", R"({"detect": {"segment": {"sibilant": {"threshold": "high"}}}})",
         "invalid arguments: settings: invalid type: string \"high\", expected f32"},
        {"macros section replaced by a number", R"({"macros": 5})",
         "invalid arguments: settings: invalid type: integer `5`, expected struct MacroConfig"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // An accepted layer yields "ok", which contains none of the expected texts, so it fails
        // here too. The full message is printed beside the failure.
        EXPECT_NE(effective_error(row.layer).find(row.expected), std::string::npos) << effective_error(row.layer);
    }
}

TEST(SettingsTest, MacroAndRenderSectionsAreTheirRecords) {
    // Sets one key in each of two sections, so the checks below can read the values back through
    // the struct, the written JSON or both.
    const Value layer = parse(R"({"macros": {"rhythm_anchor": "vowel"}, "render": {"psola_correction": true}})");
    auto effective = Settings::effective(7, std::span<const Value>(&layer, 1));
    ASSERT_TRUE(effective) << effective.error().text();
    const Value written = effective->to_json();
    EXPECT_EQ(written["macros"]["rhythm_anchor"].as_string(), "vowel");
    EXPECT_TRUE(effective->render.psola_correction);
    EXPECT_TRUE(written["render"]["psola_correction"].as_bool());
    // The layer never mentions harmony, yet the written form includes it: the output covers more
    // than what the layers set.
    EXPECT_TRUE(written["harmony"].is_object());
    EXPECT_EQ(effective->render.editing_mix, 0.0f);
    // Older rule sets start the render section from the render defaults; its record refuses
    // unknown keys.
    EXPECT_EQ(Settings::for_rules(6).render, zandrel_vocrest_render::RenderConfig::defaults());
    // The unknown key holds an object, and the whole layer is still refused.
    const Value unknown = parse(R"({"render": {"pitch": {"x": 1.5}}})");
    EXPECT_FALSE(Settings::effective(7, std::span<const Value>(&unknown, 1)));
}

TEST(SettingsTest, HarmonySectionIsItsLenientRecord) {
    // Mixes known keys with a misspelt one. Unlike the strict sections, harmony accepts this
    // layer, applies the known keys and drops the unknown one, so it must not turn up in the
    // written JSON.
    const Value layer = parse(R"({"harmony": {"key_window_beats": 8, "misspelt": 1, "one_voice": {"enabled": false}}})");
    auto effective = Settings::effective(7, std::span<const Value>(&layer, 1));
    ASSERT_TRUE(effective) << effective.error().text();
    EXPECT_EQ(effective->harmony.key_window_beats, 8.0);
    EXPECT_FALSE(effective->harmony.one_voice.enabled);
    // A key the layer leaves out keeps its default even when its neighbours change.
    EXPECT_EQ(effective->harmony.chroma, zandrel_vocrest_analysis::harmony::HarmonyConfig::defaults().chroma);
    const Value written = effective->to_json();
    EXPECT_EQ(written["harmony"]["key_window_beats"].as_f64(), 8.0);
    EXPECT_TRUE(written["harmony"]["chord_model"].is_null());
    EXPECT_EQ(written["harmony"].as_object().find("misspelt"), nullptr);
    // Leniency covers unknown keys only. A wrong type is still refused, both for the whole section
    // and for a fraction such as 2.5 where a whole number is needed.
    EXPECT_NE(effective_error(R"({"harmony": 5})").find("invalid type: integer `5`, expected struct HarmonyConfig"),
              std::string::npos);
    EXPECT_NE(effective_error(R"({"harmony": {"alternatives": 2.5}})").find("expected usize"), std::string::npos);
}

struct LayerCase {
    const char* name;
    const char* path;
    const char* expected;   // JSON, or the error text
};

TEST(SettingsJsonTest, LayerAtSkipsEmptyPiecesAndRefusesEmptyPaths) {
    // Empty pieces between dots are dropped, so ".detect..segment." is the same path as
    // "detect.segment". With "..." no piece is left, which gives the same error as an empty path.
    const LayerCase cases[] = {
        {"plain", "detect.segment.boundary.threshold", R"({"detect":{"segment":{"boundary":{"threshold":0.5}}}})"},
        {"doubled, leading and trailing dots", ".detect..segment.", R"({"detect":{"segment":0.5}})"},
        {"empty", "", "invalid arguments: settings: an empty path"},
        {"only dots", "...", "invalid arguments: settings: an empty path"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto layer = layer_at(row.path, Value(0.5));
        // One column serves both outcomes: the layer's text on success, the error text otherwise.
        EXPECT_EQ(layer ? hash_text(*layer) : layer.error().text(), row.expected);
    }
}

TEST(SettingsJsonTest, MergeReplacesWholeValuesBelowObjects) {
    Value base = parse(R"({"a": {"x": 1, "y": [1, 2]}, "b": 2})");
    // Objects merge key by key, so x survives. The array [1,2] is replaced whole by [3], and null
    // is stored as a value rather than removing the key.
    merge_json(base, parse(R"({"a": {"y": [3], "z": null}, "c": {"d": 1}})"));
    EXPECT_EQ(hash_text(base), R"({"a":{"x":1,"y":[3],"z":null},"b":2,"c":{"d":1}})");
    // A number over an object replaces it entirely; x, y and z are gone afterwards.
    merge_json(base, parse(R"({"a": 7})"));
    EXPECT_EQ(hash_text(base["a"]), "7");
}

TEST(SettingsJsonTest, DiffReportsOnlyChangedLeaves) {
    // The diff holds the current side's values where they differ from the base. A key found only
    // in the base is not reported, so {} against {"a": 1} gives nothing, while {} against 3
    // differs in kind and is reported whole. Arrays count as one leaf, and the integer 1 differs
    // from the float 1.0.
    struct Case {
        const char* name;
        const char* current;
        const char* base;
        const char* diff;   // "absent" when none
    } cases[] = {
        {"equal objects", R"({"a": {"b": 1}})", R"({"a": {"b": 1}})", "absent"},
        {"object against empty object", R"({"a": 1})", "{}", R"({"a":1})"},
        {"empty object against object", "{}", R"({"a": 1})", "absent"},
        {"empty object against a number", "{}", "3", "{}"},
        {"nested leaf", R"({"a": {"b": 1, "c": 2}})", R"({"a": {"b": 1, "c": 3}})", R"({"a":{"c":2}})"},
        {"arrays whole", "[1, 2, 3]", "[1, 0, 3]", "[1,2,3]"},
        {"integer against float", "1", "1.0", "1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto diff = diff_json(parse(row.current), parse(row.base));
        // The unquoted word cannot be confused with a real diff, since a JSON string would be
        // written with quotes.
        EXPECT_EQ(diff ? hash_text(*diff) : std::string("absent"), row.diff);
    }
}

// GoogleTest builds a new fixture object for every test, so no test sees files left by another.
class SettingsFileTest : public ::testing::Test {
protected:
    // One scratch folder per test for the settings files it writes.
    std::filesystem::path folder = zandrel_vocrest_testing::fresh_folder("zv-settings");
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const char* name, std::string_view text) {
        const auto path = folder / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path) << text;
        return path.string();
    }
};

TEST_F(SettingsFileTest, ReadLayerErrorsNameTheFile) {
    const std::string missing = (folder / "missing.json").string();
    auto absent = read_layer(missing);
    ASSERT_FALSE(absent);
    // A file that cannot be opened is a failure of the command, while one with bad content counts
    // as invalid arguments. Only the second kind carries the "invalid arguments: " prefix.
    EXPECT_EQ(absent.error().kind, CmdError::Kind::failed);
    EXPECT_EQ(absent.error().text(), "settings file " + missing + ": No such file or directory");

    const std::string broken = write("broken.json", "{\"detect\": ");
    auto not_json = read_layer(broken);
    ASSERT_FALSE(not_json);
    EXPECT_EQ(not_json.error().kind, CmdError::Kind::invalid_args);
    EXPECT_NE(not_json.error().text().find("settings file " + broken + ": "), std::string::npos);
    // The column number is left out on purpose of the match, so the test does not depend on where
    // exactly the parser gives up.
    EXPECT_NE(not_json.error().text().find(" at line 1 column"), std::string::npos);

    const std::string list = write("list.json", "[1, 2]");
    auto array = read_layer(list);
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error().text(), "invalid arguments: settings file " + list + ": the file must hold a JSON object");

    // Refused before reading: a device never ends, a huge file is not read into memory.
    EXPECT_EQ(read_layer("/dev/zero").error().text(), "settings file /dev/zero: not a regular file");
    const std::string huge = write("huge.json", "{}");
    // Extends the file to 5 MiB (5 << 20 = 5242880 bytes), just past the 4 MiB limit, without
    // writing that much text.
    std::filesystem::resize_file(huge, std::uint64_t{5} << 20);
    EXPECT_EQ(read_layer(huge).error().text(), "settings file " + huge + ": larger than the limit of 4 MiB");
}

TEST_F(SettingsFileTest, LayersFromArgsTakeTheValueAfterEachSettingsFlag) {
    const std::string path = write("layer.json", R"({"detect": {"naming": {"band_low_cents": 41}}})");
    ::unsetenv("ZANDREL_VOCREST_SETTINGS");
    // The environment variable is cleared first because it is read as well; an inherited value
    // could add a layer or an error of its own.
    auto layers = layers_from_args(std::vector<std::string>{"--settings", path});
    ASSERT_TRUE(layers);
    ASSERT_EQ(layers->size(), 1u);
    EXPECT_EQ((*layers)[0]["detect"]["naming"]["band_low_cents"].as_u64(), 41u);

    // A flag with nothing after it adds no layer and is no error, and a path without a flag before
    // it is ignored.
    auto reversed = layers_from_args(std::vector<std::string>{path, "--settings"});
    ASSERT_TRUE(reversed);
    EXPECT_TRUE(reversed->empty());

    ::setenv("ZANDREL_VOCREST_SETTINGS", "", 1);
    // A variable that is set but empty counts as not set, rather than as a file with an empty
    // name.
    auto empty_env = layers_from_args(std::vector<std::string>{});
    ASSERT_TRUE(empty_env);
    EXPECT_TRUE(empty_env->empty());

    const std::string bad = write("bad.json", R"({"detect": {"bogus": 1}})");
    ::setenv("ZANDREL_VOCREST_SETTINGS", bad.c_str(), 1);
    // The file given by the flag is valid, so the refusal can only come from the one in the
    // environment. One bad layer refuses the whole call.
    auto refused = layers_from_args(std::vector<std::string>{"--settings", path});
    ::unsetenv("ZANDREL_VOCREST_SETTINGS");
    // The variable is already cleared here, because a failed assertion returns at once and would
    // leave it set for later tests.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "invalid arguments: settings file " + bad +
                                          ": unknown field `bogus`, expected one of `beats_beside_notes`, `frames`, "
                                          "`track`, `segment`, `onset`, `tempo`, `auto`, `tracker`, `neural`, "
                                          "`assign`, `naming`, `tuning`, `rhythm`, `rhythm_for_melodic`, "
                                          "`tempo_on_import`, `progress`");
}

}  // namespace
