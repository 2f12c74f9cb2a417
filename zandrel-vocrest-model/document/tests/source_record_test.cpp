/*
 * Fixes the JSON forms of sources, sample spans, beats, tracks and clips, together with the exact
 * text of read errors. Records are read from short literals, as objects or as plain arrays in
 * field order, and compared with expected values. Others are written back and compared with the
 * output of the general record writer. The tests separate three cases that are easy to confuse: a
 * key left out, a key given as null, and a key the record does not know.
 */
#include <string>

#include <gtest/gtest.h>

#include "zandrel_vocrest_testing/record_errors.h"

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_model/track.h"

namespace zandrel_vocrest_model {
namespace {

namespace json = zandrel_vocrest_json;

using zandrel_vocrest_testing::read_error;

// Left without its closing brace so that a test can append further keys before closing it. It
// holds nine of the fifteen keys; the other six may be left out.
const std::string minimal_source =
    R"({"id": 3, "name": "vocal", "path": "/a.wav", "sha256": "ab", "sample_rate": 48000, "channels": 2,
        "length": -5, "notes": [], "algorithm": "melodic")";

TEST(SourceJsonTest, MinimalSourceReadsDefaultsAndWritesAllFifteenKeys) {
    const auto source = json::read<Source>(minimal_source + "}");
    ASSERT_TRUE(source) << source.error().message;
    // A negative length is accepted as it stands: reading checks the type, not whether the value
    // makes sense.
    EXPECT_EQ(source->length, -5);
    EXPECT_TRUE(source->potential_notes.empty());
    EXPECT_EQ(source->sound, SoundEditorSettings{});
    EXPECT_FALSE(source->transfer_host_start || source->file_tempo || source->traced_shift);
    json::TextWriter writer(json::Style::pretty);
    write_source(writer, *source);
    const std::string text = writer.take();
    // The handwritten entry point and the general one must give the same text, or a source would
    // be saved differently depending on the caller.
    EXPECT_EQ(text, json::write_record(*source, json::Style::pretty));
    const auto value = json::parse(text);
    ASSERT_TRUE(value);
    // Optional values that are unset are still written, as null, so a source has the same set of
    // keys whether or not they hold anything.
    EXPECT_EQ(value->size(), 15u);
    EXPECT_TRUE((*value)["traced_shift"].is_null());
    EXPECT_TRUE((*value)["file_tempo"].is_null());
    EXPECT_TRUE((*value)["transfer_host_start"].is_null());
}

TEST(SourceJsonTest, ReadErrors) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // A wrong value is reported as soon as it is met: `{"id": -1}` fails on the id although every
    // other required key is absent too. Missing keys are looked for afterwards, in field order, so
    // `path` is named before `notes`. Key names are case-sensitive. An array that is too short
    // gives its length, while one that is too long fails at the surplus element as trailing
    // characters.
    const Case cases[] = {
        {"null potential notes", minimal_source + R"(, "potential_notes": null})",
         "invalid type: null, expected a sequence"},
        {"null sound", minimal_source + R"(, "sound": null})",
         "invalid type: null, expected struct SoundEditorSettings"},
        {"negative id", R"({"id": -1})", "invalid value: integer `-1`, expected u32"},
        {"too many channels", R"({"id": 1, "name": "", "path": "", "sha256": "", "sample_rate": 1, "channels": 65536})",
         "invalid value: integer `65536`, expected u16"},
        {"path before notes", R"({"id": 1, "name": "", "sha256": "", "sample_rate": 1, "channels": 1, "length": 0})",
         "missing field `path`"},
        {"array of fourteen", R"([1, "", "", "", 1, 1, 0, [], [], {}, [], null, null, null])",
         "invalid length 14, expected struct Source with 15 elements"},
        {"sha256 spelled otherwise",
         R"({"id": 1, "name": "", "path": "", "SHA256": "", "sample_rate": 1, "channels": 1, "length": 0, "notes": [],
             "algorithm": "melodic"})",
         "missing field `sha256`"},
        {"traced point too short", minimal_source + R"(, "traced_shift": {"points": [[1.5]], "spans": []}})",
         "invalid length 1, expected an array of length 2"},
        {"traced point too long", minimal_source + R"(, "traced_shift": {"points": [[1.5, 20.0, 3.0]], "spans": []}})",
         "trailing characters"},
        {"traced spans missing", minimal_source + R"(, "traced_shift": {"points": []}})", "missing field `spans`"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_error<Source>(row.text), row.expected);
    }
    // These three keys accept null as unset, unlike `potential_notes` and `sound` above, which may
    // be left out but not be null.
    const auto nulls = json::read<Source>(minimal_source +
                                          R"(, "transfer_host_start": null, "file_tempo": null, "traced_shift": null})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->traced_shift);
}

TEST(SpanJsonTest, Forms) {
    // The unknown key is skipped, and an end before the start is kept: order is not checked on
    // reading.
    EXPECT_EQ(json::read<SampleSpan>(R"({"start": 100, "end": 40, "x": 1})").value(), (SampleSpan{100, 40}));
    EXPECT_EQ(json::read<SampleSpan>("[7, 9]").value(), (SampleSpan{7, 9}));
    EXPECT_EQ(read_error<SampleSpan>("[7]"), "invalid length 1, expected struct SampleSpan with 2 elements");
    EXPECT_EQ(read_error<SampleSpan>("[7, 9, 11]"), "trailing characters");
    EXPECT_EQ(read_error<SampleSpan>(R"({"start": 10})"), "missing field `end`");
}

TEST(BeatsJsonTest, TrackerKeysAreLeftOutWhenEmpty) {
    const auto beats = json::read<Beats>(R"({"beats": [], "downbeats": [], "confidence": 0.5})");
    ASSERT_TRUE(beats);
    EXPECT_TRUE(beats->tracker.empty() && beats->tracker_note.empty());
    // Unlike the unset values of a source, empty tracker texts leave no key behind at all.
    EXPECT_EQ(json::write_record(*beats), R"({"beats":[],"downbeats":[],"confidence":0.5})");
    // Beat positions are whole numbers; a fraction is refused, not rounded.
    EXPECT_EQ(read_error<Beats>(R"({"beats": [1.5], "downbeats": [], "confidence": 0.5})"),
              "invalid type: floating point `1.5`, expected i64");
    const auto cell = json::read<BeatsCell>("null");
    ASSERT_TRUE(cell);
    // Null is a state of its own for a cell: nothing is there and nothing is being waited for.
    EXPECT_FALSE(cell->is_pending());
    EXPECT_FALSE(cell->is_some());
}

TEST(TrackJsonTest, DefaultsFormsAndErrors) {
    const auto track = json::read<Track>(R"({"id": 1, "name": "Lead", "clips": [], "colour": "red"})");
    ASSERT_TRUE(track);
    EXPECT_TRUE(track->editable);
    // The array form may stop after the three required fields, and the rest take their defaults.
    // Two elements are too few, as the table below shows.
    EXPECT_EQ(json::read<Track>(R"([1, "Lead", []])").value(), *track);
    EXPECT_EQ(json::read<Track>(R"({"id": 1, "name": "Lead", "clips": [], "editable": false})")->editable, false);
    EXPECT_EQ(json::read<Track>(R"({"id": 1, "name": "x", "clips": [], "gain_db": 3})")->gain_db, 3.0f);
    const auto clip = json::read<Clip>("[3, 48000, 0, 96000]");
    ASSERT_TRUE(clip);
    EXPECT_EQ(*clip, (Clip{3, 48000, 0, 96000}));
    struct Case {
        const char* text;
        const char* expected;
    };
    // Errors inside a clip come through with the clip's own message. A position of 1.5 is reported
    // before the missing offset and length, and a repeated key is refused, so the last value does
    // not silently win. `gain_db` may be left out, yet null is an error.
    const Case cases[] = {
        {R"({"id": 1})", "missing field `name`"},
        {R"([1, "Lead"])", "invalid length 2, expected struct Track with 10 elements"},
        {R"({"id": 1, "name": "", "clips": [], "pan": 1, "pan": 2})", "duplicate field `pan`"},
        {R"({"id": 1, "name": "", "clips": [{"source": 1, "position": 0, "offset": 0}]})", "missing field `length`"},
        {R"({"id": 1, "name": "", "clips": [{"source": 1, "position": 1.5}]})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"id": 1, "name": "", "clips": [[1, 2, 3]]})", "invalid length 3, expected struct Clip with 4 elements"},
        {R"({"id": 1, "name": "", "clips": [], "gain_db": null})", "invalid type: null, expected f32"},
        {"null", "invalid type: null, expected struct Track"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(read_error<Track>(row.text), row.expected);
    }
    json::TextWriter writer(json::Style::pretty);
    write_track(writer, *track);
    EXPECT_EQ(writer.take(), json::write_record(*track, json::Style::pretty));
    const json::Value schema = json::schema<Track>();
    // The schema lists required keys alphabetically, not in field order.
    EXPECT_EQ(schema["required"], json::Value::array({"clips", "id", "name"}));
    EXPECT_EQ(schema["properties"]["editable"]["default"], json::Value(true));
}

}  // namespace
}  // namespace zandrel_vocrest_model
