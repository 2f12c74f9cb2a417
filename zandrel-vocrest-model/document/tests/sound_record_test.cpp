/*
 * Pins how sound editor settings are read, migrated and written. Reading keeps what the text
 * holds, including old versions and short lists, and a separate call to upgrade brings the
 * settings to the current version and full lengths. Code that relies on those lengths must
 * therefore upgrade first. The remaining tests fix the error messages, the older key names, the
 * keys written and the schema.
 */
#include <string>

#include <gtest/gtest.h>

#include "zandrel_vocrest_testing/record_errors.h"

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/sound.h"

namespace zandrel_vocrest_model {
namespace {

namespace json = zandrel_vocrest_json;

using zandrel_vocrest_testing::read_error;

TEST(SoundJsonTest, AbsentVersionReadsAsZeroAndUpgradeMigrates) {
    auto settings = json::read<SoundEditorSettings>("{}");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->version, 0u);
    // Settings built in code start at version 2, so the version is the one field to change before
    // they match what an empty object gives.
    SoundEditorSettings expected;
    expected.version = 0;
    EXPECT_EQ(*settings, expected);
    // Takes the settings from version 0 to 2; the three percentages are those that old settings
    // must end up with.
    settings->upgrade();
    EXPECT_EQ(settings->version, 2u);
    EXPECT_EQ(settings->emphasis_pct, -100.0f);
    EXPECT_EQ(settings->magnitudes_pct, 100.0f);
    EXPECT_EQ(settings->phases_pct, 100.0f);

    const auto current = json::read<SoundEditorSettings>(R"({"version": 2})");
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, SoundEditorSettings{});
    // An empty array acts like an empty object: the version is absent and reads as 0. In [2, true]
    // the first place is the version and the second the bypass.
    const auto empty_array = json::read<SoundEditorSettings>("[]");
    ASSERT_TRUE(empty_array);
    EXPECT_EQ(empty_array->version, 0u);
    const auto short_array = json::read<SoundEditorSettings>("[2, true]");
    ASSERT_TRUE(short_array);
    EXPECT_TRUE(short_array->bypass);
    EXPECT_EQ(short_array->version, 2u);
}

// lo_db and hi_db are accepted as other names for below_db and above_db, and they share one slot
// with them. Giving both names is therefore a duplicate, not a matter of the last one winning.
TEST(SoundJsonTest, OlderKeyNamesAreReadButNeverWritten) {
    const auto settings = json::read<SoundEditorSettings>(R"({"version": 2, "lo_db": -6, "hi_db": 3})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->below_db, -6.0f);
    EXPECT_EQ(settings->above_db, 3.0f);
    const std::string text = json::write_record(*settings, json::Style::compact);
    EXPECT_EQ(text.find("lo_db"), std::string::npos);
    EXPECT_NE(text.find("\"below_db\":-6.0"), std::string::npos);
    // A field met twice, under either name, is refused naming the key as written the second time.
    struct Case { const char* text; const char* expected; };
    const Case duplicates[] = {
        {R"({"lo_db": -6, "below_db": -3})", "duplicate field `below_db`"},
        {R"({"below_db": -3, "lo_db": -6})", "duplicate field `lo_db`"},
        {R"({"lo_db": 1, "lo_db": 2})", "duplicate field `lo_db`"},
        {R"({"hi_db": 1, "above_db": 2})", "duplicate field `above_db`"},
    };
    for (const auto& row : duplicates) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(read_error<SoundEditorSettings>(row.text), row.expected);
    }
}

TEST(SoundJsonTest, ListsKeepTheirLengthUntilUpgrade) {
    auto settings = json::read<SoundEditorSettings>(R"({"version": 2, "harmonics_db": [1, 2, 3], "eq_db": [1, 1, 1]})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->harmonics_db.size(), 3u);
    // Pads the lists with zeros to 64 and 85 entries. The values read keep their places, so index
    // 2 still holds the third one and index 3 is the first zero.
    settings->upgrade();
    ASSERT_EQ(settings->harmonics_db.size(), 64u);
    EXPECT_EQ(settings->harmonics_db[2], 3.0f);
    EXPECT_EQ(settings->harmonics_db[3], 0.0f);
    ASSERT_EQ(settings->eq_db.size(), 85u);
    EXPECT_EQ(settings->eq_db[2], 1.0f);   // version 2: padded, not resampled
    EXPECT_EQ(settings->eq_db[3], 0.0f);
}

TEST(SoundJsonTest, ErrorsAndEnvelopes) {
    EXPECT_EQ(read_error<SoundEditorSettings>("null"), "invalid type: null, expected struct SoundEditorSettings");
    EXPECT_EQ(read_error<SoundEditorSettings>(R"({"gain_db": null})"), "invalid type: null, expected f32");
    EXPECT_EQ(read_error<SoundEditorSettings>(R"({"spectrum_env": null})"),
              "invalid type: null, expected struct SynthEnvelope");
    // A nested envelope fills in its own defaults: with `enabled` alone given, the rise still ends
    // at 0.5. Null is refused for it, while an empty object is fine.
    const auto settings = json::read<SoundEditorSettings>(R"({"spectrum_env": {}, "formant_env": {"enabled": false}})");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->spectrum_env, SynthEnvelope{});
    EXPECT_EQ(settings->formant_env, (SynthEnvelope{false, 0.0f, 0.0f, 0.5f}));
    // An envelope has four fields, so the fifth element is refused as text left over and not as a
    // wrong length.
    EXPECT_EQ(read_error<SynthEnvelope>("[true, 0, 0, 0.5, 1]"), "trailing characters");
}

TEST(SoundJsonTest, WrittenRecordHasEveryKeyInOrder) {
    const json::Value value = json::to_value(SoundEditorSettings{});
    EXPECT_EQ(value.size(), 20u);
    EXPECT_EQ(value["macros"].size(), 5u);
    EXPECT_EQ(value["spectrum_env"], json::Value::object({{"enabled", true},
                                                          {"start_level_pct", 0.0},
                                                          {"rise_start_s", 0.0},
                                                          {"rise_end_s", 0.5}}));
    // Comparing the texts also covers the order of the keys, in which both ways of writing must
    // agree.
    json::TextWriter writer(json::Style::pretty);
    write_sound(writer, SoundEditorSettings{});
    EXPECT_EQ(writer.take(), json::write_record(SoundEditorSettings{}, json::Style::pretty));
}

TEST(SoundJsonTest, SchemaSharesTheEnvelopeDefinition) {
    const json::Value schema = json::schema<SoundEditorSettings>();
    EXPECT_EQ(schema["title"], json::Value("SoundEditorSettings"));
    const json::Value& definitions = schema["definitions"];
    ASSERT_NE(definitions.find("SynthEnvelope"), nullptr);
    ASSERT_NE(definitions.find("HarmonicMacros"), nullptr);
    const json::Value& spectrum = schema["properties"]["spectrum_env"];
    EXPECT_EQ(spectrum["default"], json::Value::object({{"enabled", true},
                                                        {"rise_end_s", 0.5},
                                                        {"rise_start_s", 0.0},
                                                        {"start_level_pct", 0.0}}));
    // The schema gives 0, the version that an absent key reads as, and not the 2 that settings
    // built in code start with.
    EXPECT_EQ(schema["properties"]["version"]["default"], json::Value(0));
    EXPECT_EQ(schema.find("required"), nullptr);
}

}  // namespace
}  // namespace zandrel_vocrest_model
