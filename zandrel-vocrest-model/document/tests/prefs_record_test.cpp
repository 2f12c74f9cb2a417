/*
 * Pins the JSON form of the document preferences, the applied macros and the algorithm parameters,
 * along with parts of their schemas. Texts are read into records and compared with values built in
 * code, and refused texts are compared by their full message. The preferences go back out through
 * written_prefs, which also checks that the two ways of writing agree. Absent keys take defaults
 * in the outer records, while some of the records nested in them insist on their fields.
 */
#include <string>

#include <gtest/gtest.h>

#include "zandrel_vocrest_testing/record_errors.h"

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/macros.h"
#include "zandrel_vocrest_model/prefs.h"

namespace zandrel_vocrest_model {
namespace {

namespace json = zandrel_vocrest_json;

using zandrel_vocrest_testing::read_error;

// Compares the streaming writer with the record layer on each call, so the tests that use it check
// both. It uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
std::string written_prefs(const DocumentPrefs& prefs) {
    json::TextWriter writer(json::Style::compact);
    write_prefs(writer, prefs);
    std::string text = writer.take();
    EXPECT_EQ(text, json::write_record(prefs, json::Style::compact));
    return text;
}

// The record has twelve fields but eleven keys appear, because editing_mix is left out at its
// default of zero. The literal also fixes the order of the keys.
TEST(PrefsJsonTest, EmptyObjectReadsTheDefaultsAndWritesElevenKeys) {
    const auto prefs = json::read<DocumentPrefs>("{}");
    ASSERT_TRUE(prefs);
    EXPECT_EQ(*prefs, DocumentPrefs{});
    EXPECT_EQ(written_prefs(*prefs),
              R"({"pitch_snap":"chromatic","time_grid":"auto","default_algorithm":null,"monitor_when_editing":true,)"
              R"("show_replace_ranges":true,"undo_levels":100,"pitch_naming":"floor","seed":24301,)"
              R"("transfer_path":null,"scale_locked":false,"notes_reflect":"none"})");
}

TEST(PrefsJsonTest, EditingMixIsLeftOutOnlyWhenZero) {
    // Negative zero compares equal to zero, so it is left out as well and its sign is lost on
    // writing.
    for (const char* text : {R"({"editing_mix": 0})", R"({"editing_mix": -0.0})"}) {
        SCOPED_TRACE(text);
        const auto prefs = json::read<DocumentPrefs>(text);
        ASSERT_TRUE(prefs);
        EXPECT_EQ(written_prefs(*prefs).find("editing_mix"), std::string::npos);
    }
    // notes_reflect is free text, so an unknown word is kept as it is, while the unknown key
    // `zoom` is dropped.
    const auto prefs = json::read<DocumentPrefs>(R"({"editing_mix": -0.5, "notes_reflect": "anything", "zoom": 3})");
    ASSERT_TRUE(prefs);
    // The closing brace in the searched text shows that editing_mix, when written, is the last
    // key.
    EXPECT_NE(written_prefs(*prefs).find(R"("notes_reflect":"anything","editing_mix":-0.5})"), std::string::npos);
}

// A grid that carries data is an object with one key, its body given by field names or by
// position: [8, false] means division 8 without triplet. A grid without data may be a bare name or
// a key with null.
TEST(PrefsJsonTest, TimeGridForms) {
    struct Case {
        const char* text;
        TimeGrid expected;
    };
    const Case cases[] = {
        {R"({"time_grid": {"seconds": {"seconds": 0.25}}})", TimeGrid::every_seconds(0.25)},
        {R"({"time_grid": {"note": {"division": 8, "triplet": true}}})", TimeGrid::note(8, true)},
        {R"({"time_grid": {"note": [8, false]}})", TimeGrid::note(8, false)},
        {R"({"time_grid": {"bar": null}})", TimeGrid::bar()},
        {R"({"time_grid": "off"})", TimeGrid::off()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        const auto prefs = json::read<DocumentPrefs>(row.text);
        ASSERT_TRUE(prefs) << prefs.error().message;
        EXPECT_EQ(prefs->time_grid, row.expected);
        // The text written need not have the form that was read, so the value is compared after
        // the trip instead of the text.
        const auto back = json::read<DocumentPrefs>(written_prefs(*prefs));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->time_grid, row.expected);
    }
    DocumentPrefs prefs;
    prefs.time_grid = TimeGrid::note(8, true);
    // Writing uses one form for each kind of grid: named fields for a grid with data and a bare
    // string for one without, even though reading accepts more.
    EXPECT_NE(written_prefs(prefs).find(R"("time_grid":{"note":{"division":8,"triplet":true}})"), std::string::npos);
    prefs.time_grid = TimeGrid::bar();
    EXPECT_NE(written_prefs(prefs).find(R"("time_grid":"bar")"), std::string::npos);
}

TEST(PrefsJsonTest, ReadErrors) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // `seconds` needs a body, so the bare name is refused. The grid object must hold exactly one
    // key, and a second one fails whether it repeats the first or names another grid. Names match
    // by exact case, and the integer fields take neither a negative number nor a fraction.
    const Case cases[] = {
        {"bare data variant", R"({"time_grid": "seconds"})",
         "invalid type: unit variant, expected struct variant TimeGrid::Seconds"},
        {"note without triplet", R"({"time_grid": {"note": {"division": 8}}})", "missing field `triplet`"},
        {"unknown grid", R"({"time_grid": "beats"})",
         "unknown variant `beats`, expected one of `off`, `seconds`, `bar`, `note`, `auto`"},
        {"grid as number", R"({"time_grid": 3})", "expected value"},
        {"repeated key inside a grid body", R"({"time_grid": {"seconds": {"seconds": 0.5, "seconds": 1}}})",
         "duplicate field `seconds`"},
        {"grid variant given twice", R"({"time_grid": {"note": [8, false], "note": [4, true]}})", "expected value"},
        {"grid variant followed by another key", R"({"time_grid": {"bar": null, "off": null}})", "expected value"},
        {"naming is case sensitive", R"({"pitch_naming": "Nearest"})",
         "unknown variant `Nearest`, expected one of `floor`, `nearest`, `offset`"},
        {"negative undo levels", R"({"undo_levels": -1})", "invalid value: integer `-1`, expected usize"},
        {"fractional seed", R"({"seed": 1.5})", "invalid type: floating point `1.5`, expected u64"},
        {"null prefs", "null", "invalid type: null, expected struct DocumentPrefs"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_error<DocumentPrefs>(row.text), row.expected);
    }
    const auto with_algorithm = json::read<DocumentPrefs>(R"({"default_algorithm": "poly_decay"})");
    ASSERT_TRUE(with_algorithm);
    EXPECT_EQ(with_algorithm->default_algorithm, Algorithm::poly_decay);
    EXPECT_EQ(read_error<Algorithm>(R"("Melodic")"),
              "unknown variant `Melodic`, expected one of `universal`, `percussive`, `percussive_pitched`, "
              "`melodic`, `poly_sustain`, `poly_decay`");
    // The body null is accepted for a variant without data, so there is no error and read_error
    // answers "(read)".
    EXPECT_EQ(read_error<Algorithm>(R"({"melodic": null})"), "(read)");
}

// Macros that were not applied leave no key behind, where the preferences would write null.
// Reading treats an explicit null like an absent key. A macro that is present has to be complete:
// correct_pitch with its intensity alone is refused.
TEST(AppliedMacrosJsonTest, PresentMembersOnly) {
    AppliedMacros macros;
    macros.level = AppliedLevel{30.0, 20.0};
    EXPECT_FALSE(macros.is_empty());
    EXPECT_EQ(json::write_record(macros, json::Style::compact),
              R"({"level":{"raise_quiet_pct":30.0,"lower_loud_pct":20.0}})");
    for (const char* text : {"{}", R"({"level": null})"}) {
        const auto read = json::read<AppliedMacros>(text);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->is_empty());
    }
    EXPECT_EQ(read_error<AppliedMacros>(R"({"correct_pitch": {"intensity_pct": 80}})"), "missing field `drift_pct`");
}

TEST(AlgorithmParamsJsonTest, DefaultsForms) {
    const auto empty = json::read<AlgorithmParams>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, AlgorithmParams{});
    // 150 passes through unchanged: neither reading nor writing limits it to 100.
    const auto engine = json::read<AlgorithmParams>(R"({"engine": "psola", "transients_pct": 150})");
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->engine, RenderEngine::psola);
    EXPECT_EQ(engine->transients_pct, 150.0f);
    EXPECT_NE(json::write_record(*engine).find(R"("transients_pct":150.0)"), std::string::npos);
    const auto preview = json::read<AlgorithmParams>(R"({"preview": {"synth": null}})");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->preview, PreviewMode::synth);
    // By position the third element is the character. Three elements are enough, and the fields
    // after them keep their defaults, such as 1000 for formant_center_hz.
    const auto three = json::read<AlgorithmParams>(R"(["complex", "harmonic", "crisp"])");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->character, Character::crisp);
    EXPECT_EQ(three->formant_center_hz, 1000.0f);
    EXPECT_EQ(read_error<AlgorithmParams>(R"({"engine": "Auto"})"),
              "unknown variant `Auto`, expected one of `auto`, `psola`, `harmonic`, `resample`");
    EXPECT_EQ(read_error<AlgorithmParams>("null"), "invalid type: null, expected struct AlgorithmParams");
    // Counts the keys of a default record, so adding a field means changing this number.
    EXPECT_EQ(json::to_value(AlgorithmParams{}).size(), 14u);
}

TEST(PrefsJsonTest, Schemas) {
    const json::Value prefs = json::schema<DocumentPrefs>();
    // Twelve against the eleven keys written by default: the schema also lists editing_mix, but
    // without a default entry, as the check with find shows.
    EXPECT_EQ(prefs["properties"].size(), 12u);
    EXPECT_EQ(prefs["properties"]["seed"]["default"], json::Value(24301));
    EXPECT_EQ(prefs["properties"]["editing_mix"].find("default"), nullptr);
    EXPECT_NE(prefs["definitions"].find("TimeGrid"), nullptr);
    const json::Value edits = json::schema<NoteEdits>();
    // With nothing required, an empty object is valid by the schema, which matches how the reader
    // treats the edits.
    EXPECT_EQ(edits.find("required"), nullptr);
    EXPECT_EQ(edits["properties"]["pitch_curve_scale"]["default"],
              json::Value::object({{"drift_pct", 100.0}, {"modulation_pct", 100.0}}));
    EXPECT_TRUE(edits["properties"]["fade_in"]["default"].is_null());
    EXPECT_NE(edits["definitions"].find("Fade"), nullptr);
}

}  // namespace
}  // namespace zandrel_vocrest_model
