/*
 * Pins the JSON form of notes, note edits and lists of notes: which texts are accepted, the exact
 * message for those refused, the defaults filled in and the text written. Reading goes from a raw
 * string to a typed record, or through read_error to a message. Writing has two routes, a
 * TextWriter filled by the write functions and json::write_record, and both must give the same
 * text. The long list test also changes the thread count of the pool, which the list writer must
 * not let show in its output, and sets it to 0 at the end.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zandrel_vocrest_testing/record_errors.h"

#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_math/pool.h"
#include "zandrel_vocrest_model/document_json.h"
#include "zandrel_vocrest_model/note_list.h"

namespace zandrel_vocrest_model {
namespace {

namespace json = zandrel_vocrest_json;

using zandrel_vocrest_testing::read_error;

// Leaves out start_point, tail, onset, offset and anatomy, so a reader has to supply them as
// empty. The null inside curve reads as NaN, a gap between two values. 12.5 and 13.0 are exact in
// binary, so tests may compare them and their text directly.
const char* const minimal_analysis =
    R"({"centre_cents": 6000, "frame_start": 3, "curve": [12.5, null, 13.0], "drift": [], "energy": 0.5,
        "peak": 0.9, "plausibility": 1, "sibilants": []})";

// Splices `analysed` in as raw JSON, unquoted and unchecked, which lets a test put a faulty
// analysis inside an otherwise complete note. `extra` lands after the last member, so when it is
// not empty it has to begin with a comma.
std::string note_text(std::string_view analysed, std::string_view extra = "") {
    return std::string(R"({"id": 7, "kind": "active", "span": {"start": 1000, "end": 2000}, "analysed": )") +
           std::string(analysed) +
           R"(, "edits": {}, "separation_before": "soft", "began_soft": true, "revision": 2)" + std::string(extra) +
           "}";
}

TEST(NoteJsonTest, ReadsAMinimalNoteAndWritesItBack) {
    // The unknown key `colour` holds an array with an object in it: the reader has to skip a whole
    // nested value, not just one token, and still find the end of the note.
    const auto note = json::read<Note>(note_text(minimal_analysis, R"(, "colour": [1, {"x": null}])"));
    ASSERT_TRUE(note) << note.error().message;
    EXPECT_EQ(note->id, 7u);
    EXPECT_EQ(note->separation_before, Separation::soft);
    ASSERT_EQ(note->analysed.curve.size(), 3u);
    // NaN compares unequal to itself, so the gap can be recognised through isnan but not through
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(note->analysed.curve[1]));
    EXPECT_EQ(note->analysed.curve[2], 13.0f);
    EXPECT_FALSE(note->analysed.start_point || note->analysed.tail || note->analysed.onset);
    EXPECT_EQ(note->edits, NoteEdits{});

    // The streaming writer and the record layer agree on the text of a note.
    json::TextWriter writer(json::Style::pretty);
    write_note(writer, *note);
    const std::string text = writer.take();
    EXPECT_EQ(text, json::write_record(*note, json::Style::pretty));
    // The gap goes out as null because JSON has no NaN, and 13.0 keeps its fraction. The elements
    // are indented by six spaces since the list sits inside `analysed`, which sits inside the
    // note, at two spaces a level.
    EXPECT_NE(text.find("\"curve\": [\n      12.5,\n      null,\n      13.0\n    ]"), std::string::npos);
    // Empty optionals are written in two ways: start_point and tail stay as null, while onset and
    // anatomy lose their key altogether. The quotes in the searched text make it match a whole
    // key.
    EXPECT_NE(text.find("\"start_point\": null"), std::string::npos);
    EXPECT_NE(text.find("\"tail\": null"), std::string::npos);
    EXPECT_EQ(text.find("\"onset\""), std::string::npos);
    EXPECT_EQ(text.find("\"anatomy\""), std::string::npos);
    const auto again = json::read<Note>(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->analysed.curve.size(), 3u);
    // A second trip must change nothing, gap included; the unknown key was already dropped by the
    // first write.
    EXPECT_EQ(json::write_record(*again, json::Style::pretty), text);
}

// Fills in all five optional parts of the analysis, so one that the writer or reader lost would
// make the notes differ. Keep NaN out of the edits here: edits compare by plain float equality,
// and a NaN would fail the last check even after a perfect trip.
TEST(NoteJsonTest, FullNoteRoundTrips) {
    Note note;
    note.id = 99;
    note.kind = NoteKind::silent;
    // Sample positions are signed, so a span may start before zero.
    note.span = {-5, 300};
    note.analysed.curve = {6000.25f, 6001.5f};
    note.analysed.drift = {6000.0f, 6000.0f};
    note.analysed.sibilants = {{10, 20}};
    note.analysed.start_point = 4;
    note.analysed.tail = 280;
    note.analysed.onset = 1;
    note.analysed.offset = 299;
    note.analysed.anatomy = Anatomy{{0, 1}, {{1, 2}}, {2, 3}};
    note.edits.pitch_transition = TransitionShape{40.0f};
    // 0.2 has no exact binary form. The text must carry enough digits to give back the very same
    // float, as the comparison allows no tolerance.
    note.edits.fade_out = Fade{0.2f, -1.0f};
    note.edits.time.handles = {{100, -20}};
    note.edits.assignment.activated = false;
    note.edits.assignment.sibilant_ranges = std::vector<SampleSpan>{{1, 2}};
    note.edits.assignment.starting_point = -3;
    note.revision = 12;
    const std::string text = json::write_record(note, json::Style::pretty);
    const auto back = json::read<Note>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, note);
}

// One row of a table of refused texts. `text` owns its string because some rows are put together
// at run time, and `expected` is the complete message, not a part of it.
struct ErrorCase {
    const char* name;
    std::string text;
    const char* expected;
};

// Several rows have more than one fault, which pins the one that is reported. A bad value is met
// while the keys are read, so it wins over missing fields: the analysis with a null centre lacks
// its other fields too, yet the message is about the null. Among missing fields the first in the
// record's order is named, so `id` comes before `kind`.
TEST(NoteJsonTest, ReadErrors) {
    // Differs from the minimal analysis in its curve: null is accepted as an element of the list
    // but not in place of the list.
    const std::string curve_null = R"({"centre_cents": 6000, "frame_start": 3, "curve": null, "drift": [],
        "energy": 0.5, "peak": 0.9, "plausibility": 1, "sibilants": []})";
    const ErrorCase cases[] = {
        {"centre null", note_text(R"({"centre_cents": null})"), "invalid type: null, expected f32"},
        {"curve null", note_text(curve_null), "invalid type: null, expected a sequence"},
        {"missing revision", R"({"id": 1, "kind": "active", "span": [0, 1], "analysed": )" +
                                 std::string(minimal_analysis) +
                                 R"(, "edits": {}, "separation_before": "none", "began_soft": false})",
         "missing field `revision`"},
        {"missing id and kind first names id", R"({"span": [0, 1]})", "missing field `id`"},
        {"unknown kind", R"({"id": 1, "kind": "Active"})",
         "unknown variant `Active`, expected one of `active`, `potential`, `silent`"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_error<Note>(row.text), row.expected);
    }
}

// A record may also be given as an array, its fields by position. That form is stricter than the
// object form: start_point and tail, the ninth and tenth, may be missing as keys but need a place
// here, if only null. Nine elements are therefore refused and ten are enough, with onset, offset
// and anatomy left empty.
TEST(NoteJsonTest, AnalysisForms) {
    EXPECT_EQ(read_error<NoteAnalysis>("[6000, 0, [], [], 1, 1, 1, [], null]"),
              "invalid length 9, expected struct NoteAnalysis with 13 elements");
    const auto ten = json::read<NoteAnalysis>("[6000, 0, [], [], 1, 1, 1, [], null, null]");
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_FALSE(ten->onset || ten->offset || ten->anatomy);
    EXPECT_EQ(read_error<Anatomy>(R"({"way_in": {"start": 0, "end": 4}, "way_out": {"start": 4, "end": 6}})"),
              "missing field `stable`");
    // Frame positions are unsigned, unlike the sample positions of a note's span.
    EXPECT_EQ(read_error<FrameSpan>(R"({"start": -1, "end": 2})"), "invalid value: integer `-1`, expected u64");
    // A variant without data may be written as an object with null as its body. "(read)" is what
    // read_error answers when the text was accepted.
    EXPECT_EQ(read_error<NoteKind>(R"({"silent": null})"), "(read)");
}

// The edits as a whole may be empty, but the scale, handle and fade records inside them have
// required fields. An absent gain takes its default, whereas an explicit null is an error because
// the gain is not optional.
TEST(NoteEditsJsonTest, ReadingAndDefaults) {
    const ErrorCase cases[] = {
        {"gain null", R"({"gain_db": null})", "invalid type: null, expected f32"},
        {"curve scale needs both", R"({"pitch_curve_scale": {"modulation_pct": 50}})", "missing field `drift_pct`"},
        {"handle needs delta", R"({"time": {"handles": [{"position": 48000}]}})", "missing field `delta`"},
        {"fade needs length first", R"({"fade_in": {}})", "missing field `length`"},
        {"fade needs curve", R"({"fade_in": {"length": 0.5}})", "missing field `curve`"},
        {"short fade array", R"({"fade_in": [0.25]})", "invalid length 1, expected struct Fade with 2 elements"},
        {"duplicate steepness", R"({"pitch_transition": {"steepness_pct": 1, "steepness_pct": 2}})",
         "duplicate field `steepness_pct`"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_error<NoteEdits>(row.text), row.expected);
    }
    // Mixes the accepted forms in one text: null for an empty optional, an array for a fade, an
    // unknown key inside a nested record. `time` accepts the one-element array [5] because its
    // remaining fields have defaults, while the fade array [0.25] above is refused for its missing
    // second element.
    const auto edits = json::read<NoteEdits>(
        R"({"pitch_transition": null, "fade_in": [0.25, -1], "formant_transition": {"steepness_pct": 40, "x": 1},
            "assignment": {"activated": null, "energy_share_pct": 80}, "time": [5]})");
    ASSERT_TRUE(edits) << edits.error().message;
    EXPECT_FALSE(edits->pitch_transition);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(edits->fade_in, (Fade{0.25f, -1.0f}));
    EXPECT_EQ(edits->formant_transition, TransitionShape{40.0f});
    // Tests that the optional is empty; one holding the value false would fail here.
    EXPECT_FALSE(edits->assignment.activated);
    EXPECT_EQ(edits->assignment.energy_share_pct, 80.0f);
    EXPECT_EQ(edits->time.start_delta, 5);
    EXPECT_EQ(json::read<NoteEdits>("{}").value(), NoteEdits{});
}

// Default edits leave nothing out, and the empty assignment fields appear as null. A field added
// to the edits changes the count of 15 and has to be reflected here.
TEST(NoteEditsJsonTest, DefaultEditsWriteEveryKey) {
    const json::Value value = json::to_value(NoteEdits{});
    EXPECT_EQ(value.size(), 15u);
    EXPECT_EQ(value["time"], json::Value::object({{"start_delta", 0},
                                                  {"end_delta", 0},
                                                  {"handles", json::Value::array()},
                                                  {"attack_speed_pct", 0.0},
                                                  {"manual", false}}));
    EXPECT_EQ(value["assignment"], json::Value::object({{"activated", nullptr},
                                                        {"forced_pitch_cents", nullptr},
                                                        {"sibilant_ranges", nullptr},
                                                        {"energy_share_pct", nullptr},
                                                        {"starting_point", nullptr}}));
    json::TextWriter writer(json::Style::pretty);
    write_note_edits(writer, NoteEdits{});
    EXPECT_EQ(writer.take(), json::write_record(NoteEdits{}, json::Style::pretty));
}

TEST(NoteListJsonTest, ListsReadAsSequences) {
    EXPECT_EQ(read_error<NoteList>("null"), "invalid type: null, expected a sequence");
    const auto empty = json::read<NoteList>("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    json::TextWriter writer(json::Style::pretty);
    writer.begin_object();
    // The empty braces make an empty span. The key is still written, with its brackets on one line
    // even in the pretty style.
    ASSERT_TRUE(serialize_notes_field(writer, "notes", {}));
    writer.end_object();
    EXPECT_EQ(writer.take(), "{\n  \"notes\": []\n}");
}

// JSON has no infinity, so the write is refused through the returned result, with a path to the
// number. The valid note in front makes the bad one index 1, which shows that the path counts from
// zero.
TEST(NoteListJsonTest, NonFiniteNoteFieldsRefuseToWrite) {
    Note note;
    note.edits.fade_in = Fade{std::numeric_limits<float>::infinity(), 0.0f};
    std::vector<Note> notes{Note{}, note};
    json::TextWriter writer(json::Style::pretty);
    writer.begin_object();
    const auto written = serialize_notes_field(writer, "notes", notes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "non-finite number in notes[1].edits.fade_in.length");
}

// The reference text comes from a single writer that goes through the notes in order. The list
// function must then give the same text with 1 and with 8 threads, and name the same note when it
// refuses.
TEST(NoteListJsonTest, ALongListIsWrittenAsOneWriterWouldOnAnyPool) {
    // More notes than one run of the pool's tasks takes, every 97th with a long curve (runs
    // end by curve values too) starting with a denormal value (it keeps its digits only in the
    // exact floating-point mode, which pool tasks leave).
    std::vector<Note> notes(1300);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        notes[i].id = i + 1;
        notes[i].analysed.centre_cents = 6000.0f + static_cast<float>(i) * 0.25f;
        // Picks indices 0, 97 and so on up to 1261, which is 14 notes with 42,000 curve values
        // between them.
        if (i % 97 == 0) {
            const float tiny = std::numeric_limits<float>::denorm_min() * static_cast<float>(i + 1);
            notes[i].analysed.energy = tiny;
            std::vector<float> curve(3000, 1.0f);
            curve[0] = tiny;
            notes[i].analysed.curve = std::move(curve);
        }
    }
    auto one_writer = [](std::span<const Note> list) {
        json::TextWriter writer(json::Style::pretty);
        writer.begin_object();
        writer.key("notes");
        writer.begin_array();
        for (const Note& note : list) write_note(writer, note);
        writer.end_array();
        writer.end_object();
        return writer;
    };
    const std::string expected = one_writer(notes).take();
    // Where two texts first differ (npos when equal): a diff of two texts of a megabyte would
    // take gigabytes to print.
    auto first_difference = [&](const std::string& text) {
        const auto differ = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
        return differ.first == text.end() && differ.second == expected.end()
                   ? std::string::npos
                   : static_cast<std::size_t>(differ.first - text.begin());
    };
    // Note 0 alone supplies this exponent, since note 97 already holds 98 times the smallest
    // float, about 1.4e-43. If it were lost here, the comparisons below would prove nothing about
    // denormals.
    ASSERT_NE(expected.find("e-45"), std::string::npos);   // the denormal written, not 0

    Note refused;
    refused.edits.fade_in = Fade{std::numeric_limits<float>::infinity(), 0.0f};
    std::vector<Note> with_refusals = notes;
    // Two bad notes far apart: with 8 threads the one at 1200 may be met first, but the error must
    // still name 700, the first in list order.
    with_refusals[700] = refused;
    with_refusals[1200] = refused;
    for (std::size_t threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(threads));
        json::TextWriter writer(json::Style::pretty);
        writer.begin_object();
        ASSERT_TRUE(serialize_notes_field(writer, "notes", notes));
        writer.end_object();
        EXPECT_EQ(first_difference(writer.take()), std::string::npos);

        // A separate writer takes the refused list; its object is left open and its text is not
        // taken.
        json::TextWriter refusing(json::Style::pretty);
        refusing.begin_object();
        const auto written = serialize_notes_field(refusing, "notes", with_refusals);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, "non-finite number in notes[700].edits.fade_in.length");
    }
    // The thread count outlives the loop, so the 8 of the last pass must not carry over into other
    // tests.
    ASSERT_TRUE(zandrel_vocrest_math::pool::use_threads(0));
}

TEST(NoteJsonTest, EnumerationSchemas) {
    // Held by value because the schema it is taken from is a temporary that ends with this
    // statement; `separation` below may then refer into it.
    const json::Value definitions = json::schema<Note>()["definitions"];
    EXPECT_EQ(definitions["NoteKind"]["enum"], json::Value::array({"active", "potential", "silent"}));
    const json::Value& separation = definitions["Separation"];
    EXPECT_EQ(separation["description"], json::Value("The separation before a note."));
    // Stops the test unless there are three variants, since the next check indexes the third.
    // Separation describes its variants one by one, where NoteKind is a plain list of names.
    ASSERT_EQ(separation["oneOf"].size(), 3u);
    EXPECT_EQ(separation["oneOf"].at(2)["description"],
              json::Value("A hard separation: the two notes are rendered independently."));
    const json::Value fade_in = json::schema<NoteEdits>()["properties"]["fade_in"];
    EXPECT_TRUE(fade_in["default"].is_null());
    EXPECT_EQ(fade_in["anyOf"].at(0)["$ref"], json::Value("#/definitions/Fade"));
}

}  // namespace
}  // namespace zandrel_vocrest_model
