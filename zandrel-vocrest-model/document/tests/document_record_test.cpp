/*
 * Checks the document's JSON form from both ends and the finiteness checks that guard a save.
 * Sample documents are built, written and then read back or searched as text; spoiled copies have
 * to fail with the exact message that names the field. The streaming writer, the record
 * description and the reader have to agree on names, order and left-out members, so a new or
 * renamed field usually needs changes in several tests here. The last test replaces numbers at
 * random to show that an accepted text can be written and read again.
 */
#include "zandrel_vocrest_model/document_json.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>
#include <utility>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_model/document_check.h"
#include "zandrel_vocrest_testing/record_errors.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_model {
namespace {

namespace json = zandrel_vocrest_json;

using zandrel_vocrest_math::numeric::nan_f;

// The keys of the outermost object of a pretty-printed text, in written order.
std::vector<std::string> top_level_keys(std::string_view text) {
    std::vector<std::string> keys;
    std::size_t pos = 0;
    // In the pretty style an outermost key follows a line break and exactly two spaces, while
    // deeper keys are indented further and do not match. The step of 4 passes the line break, both
    // spaces and the opening quote.
    while ((pos = text.find("\n  \"", pos)) != std::string_view::npos) {
        pos += 4;
        keys.emplace_back(text.substr(pos, text.find('"', pos) - pos));
    }
    return keys;
}

std::string written(const Document& document) {
    auto text = write_document(document);
    // An ASSERT cannot be used in a function that returns a value, so a failed write is recorded
    // here and an empty string goes back to the caller.
    EXPECT_TRUE(text) << (text ? "" : text.error().message);
    return text ? *text : std::string();
}

Note sample_note(std::uint64_t id) {
    Note note;
    note.id = id;
    note.span = {1000, 2000};
    note.analysed.centre_cents = 6000.0f;
    // The NaN entries are deliberate: the documents built from this note also show that the writer
    // accepts them in these lists.
    note.analysed.curve = {600.0f, nan_f, 610.5f};
    note.analysed.drift = {nan_f};
    return note;
}

Document sample_document() {
    Document doc = Document::make(48000);
    Source source;
    source.id = 1;
    source.name = "vocal";
    source.path = "/audio/vocal.wav";
    source.sha256 = std::string(64, 'a');
    source.sample_rate = 48000;
    source.channels = 1;
    source.length = 96000;
    source.notes = std::vector<Note>{sample_note(1)};
    doc.sources.push_back(source);
    Track track;
    track.id = 1;
    track.name = "Track 1";
    track.clips = {{1, -1200, 0, 96000}};
    doc.tracks.push_back(track);
    return doc;
}

TEST(DocumentWriterTest, NewDocumentMembersAndLeaveOuts) {
    const std::string text = written(Document::make(44100));
    // These are 21 of the record's 23 members. host_context and applied_macros are missing because
    // a new document has nothing set in them.
    EXPECT_EQ(top_level_keys(text),
              (std::vector<std::string>{"schema_version", "rules", "sample_rate", "tracks", "sources", "tempo",
                                        "time_signatures", "chords", "keys", "scale", "reference_pitch",
                                        "reference_source", "prefs", "selection", "last_selection", "locators",
                                        "assignment_mode", "compare", "next_note_id", "next_source_id",
                                        "next_track_id"}));
    // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
    // that the text starts with this prefix.
    EXPECT_EQ(text.rfind("{\n  \"schema_version\": 2,\n  \"rules\": 7,\n  \"sample_rate\": 44100,\n  \"tracks\": [],\n"
                         "  \"sources\": [],\n",
                         0),
              0u);
    EXPECT_NE(text.find("\"reference_pitch\": 440.0"), std::string::npos);
    EXPECT_NE(text.find("\"locators\": null"), std::string::npos);
    EXPECT_EQ(text.find("editing_mix"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    const auto value = json::parse(text);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["prefs"].size(), 11u);
    EXPECT_EQ((*value)["prefs"]["pitch_naming"], json::Value("offset"));
}

TEST(DocumentWriterTest, ConditionalMembers) {
    Document doc = Document::make(48000);
    // 6 is also what the reader takes when the key is absent, so the writer can leave it out
    // without loss. Document::make sets 7, which is written.
    doc.rules = 6;
    doc.host_context.keys = true;
    doc.applied_macros.level = AppliedLevel{20.0, 10.0};
    // Negative zero counts as zero and is left out like the default, so the test for writing it
    // has to compare by value and not by bits.
    doc.prefs.editing_mix = -0.0f;
    const std::string text = written(doc);
    const auto value = json::parse(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("rules"), nullptr);
    // One set flag is enough to write the whole object, with the other three as false.
    // applied_macros differs: only the macro that was applied appears in it.
    EXPECT_EQ((*value)["host_context"],
              json::Value::object({{"tempo", false}, {"meter", false}, {"chords", false}, {"keys", true}}));
    EXPECT_EQ((*value)["applied_macros"].size(), 1u);
    EXPECT_NE((*value)["applied_macros"].find("level"), nullptr);
    EXPECT_EQ((*value)["prefs"].find("editing_mix"), nullptr);
    doc.prefs.editing_mix = 0.25f;
    EXPECT_NE(written(doc).find("\"editing_mix\": 0.25"), std::string::npos);
}

TEST(DocumentWriterTest, SourcesNotesAndClips) {
    const std::string text = written(sample_document());
    const auto value = json::parse(text);
    ASSERT_TRUE(value);
    const json::Value& source = (*value)["sources"].at(0);
    EXPECT_EQ(source["file_tempo"], json::Value());
    EXPECT_EQ(source["traced_shift"], json::Value());
    EXPECT_EQ(source["algorithm"], json::Value("melodic"));
    // The member counts here and below are fixed on purpose, so adding a field to the sound or the
    // edits means raising the number as well.
    EXPECT_EQ(source["sound"].size(), 20u);
    const json::Value& analysed = source["notes"].at(0)["analysed"];
    EXPECT_EQ(analysed["curve"], json::Value::array({600.0, nullptr, 610.5}));
    // Null and absent are different things in this record: start_point and tail are written as
    // null when unset, while onset, offset and anatomy are left out. contains tells the two cases
    // apart.
    EXPECT_TRUE(analysed.contains("start_point") && analysed["start_point"].is_null());
    EXPECT_TRUE(analysed.contains("tail") && analysed["tail"].is_null());
    EXPECT_FALSE(analysed.contains("onset") || analysed.contains("offset") || analysed.contains("anatomy"));
    const json::Value& edits = source["notes"].at(0)["edits"];
    EXPECT_EQ(edits.size(), 15u);
    EXPECT_TRUE(edits["fade_in"].is_null());
    EXPECT_EQ(edits["assignment"].size(), 5u);
    EXPECT_EQ(edits["pitch_curve_scale"], json::Value::object({{"modulation_pct", 100.0}, {"drift_pct", 100.0}}));
    // The raw text is searched because it shows how a number is spelled: a position is a signed
    // integer without a decimal point, a percentage keeps its ".0".
    EXPECT_NE(text.find("\"position\": -1200"), std::string::npos);
    EXPECT_NE(text.find("\"modulation_pct\": 100.0,\n"), std::string::npos);
}

TEST(DocumentWriterTest, NonFiniteNumbersFailTheWriteNamingTheField) {
    struct Case {
        const char* name;
        void (*spoil)(Document&);
        const char* message;
    };
    // Indexes in the messages count from zero. The traced point {0.5, NaN} is the first point and
    // NaN its second value, hence points[0][1].
    const Case cases[] = {
        {"track gain", [](Document& d) { d.tracks.mut(0).gain_db = nan_f; }, "non-finite number in tracks[0].gain_db"},
        {"note edit",
         [](Document& d) { d.sources[0].notes.mut(0).edits.gain_db = std::numeric_limits<float>::infinity(); },
         "non-finite number in sources[0].notes[0].edits.gain_db"},
        {"note centre", [](Document& d) { d.sources[0].notes.mut(0).analysed.centre_cents = nan_f; },
         "non-finite number in sources[0].notes[0].analysed.centre_cents"},
        {"sound list", [](Document& d) { d.sources[0].sound.eq_db[4] = nan_f; },
         "non-finite number in sources[0].sound.eq_db[4]"},
        {"traced point",
         [](Document& d) { d.sources[0].traced_shift = TracedShift{{{0.5, std::nan("")}}, {}}; },
         "non-finite number in sources[0].traced_shift.points[0][1]"},
        {"reference pitch", [](Document& d) { d.reference_pitch = std::nan(""); },
         "non-finite number in reference_pitch"},
        {"editing mix", [](Document& d) { d.prefs.editing_mix = nan_f; }, "non-finite number in prefs.editing_mix"},
        {"tempo", [](Document& d) { d.tempo.bpm = std::nan(""); }, "non-finite number in tempo.bpm"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row spoils a fresh document, so the field named in the message can only come from
        // that row.
        Document doc = sample_document();
        row.spoil(doc);
        const auto text = write_document(doc);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message, row.message);
    }
    // NaN inside the curves is the one accepted case: it is written as null.
    EXPECT_TRUE(write_document(sample_document()));
}

TEST(DocumentWriterTest, TextThatIsNotUtf8FailsTheWriteNamingTheField) {
    // The reader refuses such text, so writing it would make a project that never opens again.
    struct Case {
        const char* name;
        void (*spoil)(Document&);
        const char* message;
    };
    // Each row breaks the encoding in another way: a byte that never occurs in UTF-8, a lead byte
    // without its continuation, an encoded surrogate, an overlong form, a character cut short by
    // the end of the string, and a continuation byte without a lead.
    const Case cases[] = {
        {"track name", [](Document& d) { d.tracks.mut(0).name = "take \xff"; }, "text that is not utf-8 in tracks[0].name"},
        {"source path", [](Document& d) { d.sources[0].path = "/audio/caf\xe9.wav"; },
         "text that is not utf-8 in sources[0].path"},
        {"surrogate in a source name", [](Document& d) { d.sources[0].name = "\xed\xa0\x80"; },
         "text that is not utf-8 in sources[0].name"},
        {"overlong form in a step name", [](Document& d) { d.scale.steps[2].name = "\xc0\xaf"; },
         "text that is not utf-8 in scale.steps[2].name"},
        {"transfer path cut inside a character",
         [](Document& d) { d.prefs.transfer_path = std::string("/takes/\xe2\x82"); },
         "text that is not utf-8 in prefs.transfer_path"},
        {"quantize reference",
         [](Document& d) { d.applied_macros.quantize_time = AppliedQuantizeTime{"1/8\x80", 50.0}; },
         "text that is not utf-8 in applied_macros.quantize_time.reference"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Document doc = sample_document();
        row.spoil(doc);
        const auto text = write_document(doc);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message, row.message);
    }
    Document doc = sample_document();
    doc.tracks.mut(0).name = "Stimme \xc3\xa9 \xf0\x9f\x8e\xb5";   // well-formed two- and four-byte characters
    const auto back = read_document(written(doc));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->tracks[0].name, doc.tracks[0].name);
}

using zandrel_vocrest_testing::read_error;

// Gives values to members that the sample document leaves empty or at their defaults, so that the
// round trip also covers the optional and conditional parts of the record.
Document rich_document() {
    Document doc = sample_document();
    Source& source = doc.sources[0];
    source.potential_notes = std::vector<Note>{sample_note(5)};
    source.replace_ranges = {{0, 10}};
    source.transfer_host_start = -48000;
    source.traced_shift = TracedShift{{{0.0, 10.0}, {1.5, -20.0}}, {{0.25, 1.0}}};
    source.file_tempo = FileTempo::create(TempoMap::constant(48000, 96.0));
    source.file_tempo->free = {{std::nullopt, 4.0}};
    source.algorithm = Algorithm::poly_decay;
    source.sound.harmonics_db[3] = -6.5f;
    doc.tracks.mut(0).gain_db = -1.5f;
    doc.time_signatures.set(4, 3, 4);
    KeySpan key;
    key.end_beat = 16.0;
    key.tonic = 9;
    doc.keys = {key};
    ChordSpan chord;
    chord.end_beat = 4.0;
    chord.alternatives = {Chord{}};
    doc.chords = {chord};
    doc.host_context.tempo = true;
    doc.reference_pitch = 442.5;
    doc.reference_source = ReferenceSource::typed;
    doc.prefs.time_grid = TimeGrid::note(8, true);
    doc.prefs.default_algorithm = Algorithm::melodic;
    doc.prefs.transfer_path = "/tmp/takes";
    doc.prefs.editing_mix = 0.5f;
    doc.selection = {1, 5};
    doc.last_selection = {1};
    doc.locators = SampleSpan{100, 200};
    doc.assignment_mode = true;
    doc.applied_macros.correct_pitch = AppliedCorrectPitch{80.0, 50.0, true};
    doc.applied_macros.quantize_time = AppliedQuantizeTime{"1/8T", 60.0};
    // Each next id is one above the highest in use: the notes have ids 1 and 5, so 6 follows, and
    // the single source and single track give 2.
    doc.next_note_id = 6;
    doc.next_source_id = 2;
    doc.next_track_id = 2;
    return doc;
}

TEST(DocumentJsonTest, RoundTripThroughTheRecordLayer) {
    for (const Document& doc : {Document::make(44100), rich_document()}) {
        const std::string text = written(doc);
        // The streaming writer and the record description produce the same text.
        EXPECT_EQ(text, json::write_record(doc, json::Style::pretty));
        const auto back = read_document(text);
        ASSERT_TRUE(back) << back.error().message;
        // Comparing texts covers the whole document, curves included, since NaN is null in both.
        // It would miss a member that the writer drops, because both texts would lack it; the
        // field comparisons with the original below catch that.
        EXPECT_EQ(written(*back), text);
        ASSERT_EQ(back->sources.size(), doc.sources.size());
        if (!doc.sources.empty()) {
            // NaN in the curve is not equal to itself; compare the rest of the document.
            EXPECT_EQ(back->sources[0].traced_shift, doc.sources[0].traced_shift);
            EXPECT_EQ(back->sources[0].file_tempo, doc.sources[0].file_tempo);
            EXPECT_TRUE(std::isnan(back->sources[0].notes[0].analysed.curve[1]));
        }
        EXPECT_EQ(back->prefs, doc.prefs);
        EXPECT_EQ(back->applied_macros, doc.applied_macros);
        EXPECT_EQ(back->tracks, doc.tracks);
        EXPECT_EQ(back->keys, doc.keys);
        EXPECT_EQ(back->chords, doc.chords);
        EXPECT_EQ(back->time_signatures, doc.time_signatures);
        EXPECT_EQ(back->tempo, doc.tempo);
        EXPECT_EQ(back->locators, doc.locators);
    }
}

TEST(DocumentJsonTest, AbsentKeysTakeTheirDefaults) {
    Document doc = Document::make(48000);
    // Besides leaving keys out, this text uses forms that the writer does not produce: an integer
    // for reference_pitch, an unknown key, a null macro, a partial host_context and a variant
    // spelled as an object with a null value. The reader has to accept them all, and the text
    // written afterwards has to be in the usual form.
    const std::string minimal = R"({"schema_version": 2, "sample_rate": 48000, "tracks": [], "sources": [],
        "tempo": )" + json::write_record(doc.tempo) + R"(, "scale": )" + json::write_record(doc.scale) +
                                R"(, "reference_pitch": 440, "next_note_id": 1, "next_source_id": 1,
        "next_track_id": 1, "view": {"zoom": 3}, "applied_macros": {"level": null},
        "host_context": {"tempo": false}, "locators": null, "reference_source": {"typed": null}})";
    const auto read = read_document(minimal);
    ASSERT_TRUE(read) << read.error().message;
    // The defaults for absent keys are not those of a new document. Document::make gives rules 7
    // and the offset pitch naming, while a text without these keys reads as rules 6 and floor.
    EXPECT_EQ(read->rules, 6u);
    EXPECT_EQ(read->prefs.pitch_naming, PitchNaming::floor);
    EXPECT_EQ(read->time_signatures, TimeSignatureMap{});
    EXPECT_EQ(read->reference_source, ReferenceSource::typed);
    EXPECT_TRUE(read->applied_macros.is_empty());
    EXPECT_FALSE(read->locators);
    const std::string text = written(*read);
    EXPECT_EQ(text.find("\"rules\""), std::string::npos);
    EXPECT_EQ(text.find("\"view\""), std::string::npos);
    EXPECT_EQ(text.find("\"applied_macros\""), std::string::npos);
    EXPECT_EQ(text.find("\"host_context\""), std::string::npos);
    EXPECT_NE(text.find("\"reference_source\": \"typed\""), std::string::npos);
    EXPECT_NE(text.find("\"chords\": []"), std::string::npos);
    EXPECT_NE(text.find("\"selection\": []"), std::string::npos);
    EXPECT_NE(text.find("\"locators\": null"), std::string::npos);
}

TEST(DocumentJsonTest, ReadErrors) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // An error met while the members are being read comes before any missing field: {"selection":
    // [-1]} also lacks schema_version, yet is refused for the -1. Missing fields are looked for
    // afterwards in declaration order, so the first row reports sample_rate although tracks and
    // others are absent too.
    const Case cases[] = {
        {"declaration order decides", R"({"schema_version": 2})", "missing field `sample_rate`"},
        {"duplicate tracks", R"({"tracks": [], "tracks": []})", "duplicate field `tracks`"},
        {"negative selection", R"({"selection": [-1]})", "invalid value: integer `-1`, expected u64"},
        {"fractional selection", R"({"selection": [1.0]})", "invalid type: floating point `1.0`, expected u64"},
        {"reference source is lower case", R"({"reference_source": "Typed"})",
         "unknown variant `Typed`, expected one of `concert`, `default`, `detected`, `typed`"},
        {"null prefs", R"({"prefs": null})", "invalid type: null, expected struct DocumentPrefs"},
        {"tracks as object", R"({"schema_version": 2, "sample_rate": 1, "tracks": {}})",
         "invalid type: map, expected a sequence"},
        {"sources as object", R"({"schema_version": 2, "sample_rate": 1, "tracks": [], "sources": {}})",
         "invalid type: map, expected a sequence"},
        {"macro values incomplete", R"({"applied_macros": {"correct_pitch": {"intensity_pct": 1}}})",
         "missing field `drift_pct`"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_error<Document>(row.text), row.expected);
    }
    // The array form needs all 23 values: the last one is required.
    json::Value as_array = json::Value::array();
    const json::Value object = *json::parse(written(Document::make(48000)));
    // The array form has no names, so the values have to be pushed in declaration order.
    // host_context and applied_macros are filled in by hand because the written text of a new
    // document leaves them out. That makes 9 + 1 + 9 + 1 + 2 = 22 values, one short of the full
    // record.
    for (const char* key : {"schema_version", "rules", "sample_rate", "tracks", "sources", "tempo",
                            "time_signatures", "chords", "keys"})
        as_array.push_back(object[key]);
    as_array.push_back(json::Value::object());   // host_context
    for (const char* key : {"scale", "reference_pitch", "reference_source", "prefs", "selection", "last_selection",
                            "locators", "assignment_mode", "compare"})
        as_array.push_back(object[key]);
    as_array.push_back(json::Value::object());   // applied_macros
    as_array.push_back(object["next_note_id"]);
    as_array.push_back(object["next_source_id"]);
    EXPECT_EQ(read_error<Document>(json::write(as_array)),
              "invalid length 22, expected struct Document with 23 elements");
    as_array.push_back(object["next_track_id"]);
    const auto from_array = read_document(json::write(as_array));
    ASSERT_TRUE(from_array) << from_array.error().message;
    EXPECT_EQ(from_array->rules, 7u);
    // Errors carry the place where the reader stood.
    const auto placed = read_document("{\n  \"schema_version\": -2\n}");
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().message.find(" at line 2 column "), std::string::npos);
}

TEST(DocumentJsonTest, SavedNanCurvesOpenAgain) {
    // The one place a non-finite value is written on purpose: null in a curve reads back as NaN.
    Document doc = sample_document();
    // Infinity and NaN are both written as null, so infinity does not survive a save: it comes
    // back as NaN, and only the finite 1.0f keeps its value.
    doc.sources[0].notes.mut(0).analysed.curve = {std::numeric_limits<float>::infinity(), nan_f, 1.0f};
    const auto back = read_document(written(doc));
    ASSERT_TRUE(back) << back.error().message;
    const auto& curve = back->sources[0].notes[0].analysed.curve;
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_TRUE(std::isnan(curve[0]) && std::isnan(curve[1]));
    EXPECT_EQ(curve[2], 1.0f);
}

TEST(DocumentJsonTest, NumbersBeyondAFloatFieldFailTheReadAtTheirPlace) {
    Document doc = sample_document();
    doc.tracks.mut(0).gain_db = -1.5f;
    std::string text = written(doc);
    const std::string plain = "\"gain_db\": -1.5";
    // Tracks are written before sources, so the first match is the track's gain and not a note's.
    const auto at = text.find(plain);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, plain.size(), "\"gain_db\": -1e39");
    const auto back = read_document(text);
    ASSERT_FALSE(back);
    // The place depends on the pretty layout: column 22 is the last character of -1e39, after 6
    // spaces of indent and the 11 characters of the key, colon and space. A member written before
    // gain_db moves the line number.
    EXPECT_EQ(back.error().message, "invalid value: floating point `-1e39`, expected f32 at line 17 column 22");

    // A curve, whose null reads as NaN, refuses it as well: it would be written back as null.
    Document curved = sample_document();
    curved.sources[0].notes.mut(0).analysed.curve = {1.0f, 2.75f};
    std::string curve_text = written(curved);
    // The search starts at the curve's key, so an equal number earlier in the text cannot be hit
    // by mistake.
    const auto value_at = curve_text.find("2.75", curve_text.find("\"curve\""));
    ASSERT_NE(value_at, std::string::npos);
    curve_text.replace(value_at, 4, "1e39");
    const auto curve_back = read_document(curve_text);
    ASSERT_FALSE(curve_back);
    EXPECT_EQ(curve_back.error().message.rfind("invalid value: floating point `1e39`, expected f32 at line ", 0), 0u)
        << curve_back.error().message;
}

TEST(DocumentCheckTest, AnalysisMetadataMustBeFinite) {
    Analysis analysis;
    analysis.frames.f0_hz = {nan_f};   // binary frame lists may hold NaN
    EXPECT_TRUE(check_finite(analysis));
    analysis.events = {{10, 0.5f}, {20, nan_f}};
    auto checked = check_finite(analysis);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "non-finite number in events[1].strength");
    // With the events gone, the beats are the only non-finite part left, so the next message has
    // to come from them.
    analysis.events.clear();
    Beats beats;
    beats.confidence = nan_f;
    analysis.beats = BeatsCell::ready(beats);
    checked = check_finite(analysis);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "non-finite number in beats.confidence");
    EXPECT_EQ(require_finite(-6.0, "gain_db").value(), -6.0);
    EXPECT_EQ(require_finite(-std::numeric_limits<double>::infinity(), "gain_db").error().message,
              "non-finite number in gain_db");
}

// A change is refused at the first note in the list's order that cannot be saved, whether its
// notes are checked one after another (few) or side by side (a detection's many).
TEST(DocumentCheckTest, AChangeIsRefusedAtItsFirstUnsavableNote) {
    for (const std::size_t count : {std::size_t{4}, std::size_t{300}}) {
        SCOPED_TRACE(count);
        Document before = sample_document();
        Document after = before;
        std::vector<Note> notes{sample_note(1)};
        for (std::size_t id = 2; id <= count; ++id) notes.push_back(sample_note(id));
        // Two notes are spoiled, and only the earlier may be reported. With 4 notes these are
        // indexes 2 and 3, and the message names note 3; with 300 they are 150 and 299, and it
        // names note 151. A parallel check that reported whichever failure it found first could
        // name the last one.
        notes[count / 2].edits.pitch_offset_cents = std::numeric_limits<float>::infinity();
        notes[count - 1].edits.pitch_offset_cents = nan_f;
        after.sources[0].notes = notes;
        auto checked = check_change_savable(after, before);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message,
                  "note " + std::to_string(count / 2 + 1) + ": non-finite number in edits.pitch_offset_cents");
        // Once both values are finite the same change has to pass, which shows that nothing else
        // in the added notes caused the refusal.
        notes[count / 2].edits.pitch_offset_cents = 0.0f;
        notes[count - 1].edits.pitch_offset_cents = 0.0f;
        after.sources[0].notes = notes;
        EXPECT_TRUE(check_change_savable(after, before));
    }
}

// A track is checked when it changed, and its refusal names it as the whole record's writer
// does; a track that held a refusal already and was left alone fails nothing.
TEST(DocumentCheckTest, AChangedTrackIsCheckedUnderItsPlaceInTheRecord) {
    Document before = sample_document();
    before.tracks.push_back(Track{.id = 7, .name = "second"});
    Document after = before;
    after.tracks.mut(1).gain_db = std::numeric_limits<float>::infinity();
    auto checked = check_change_savable(after, before);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "non-finite number in tracks[1].gain_db");
    // The same words as a save of the whole document.
    zandrel_vocrest_json::TextWriter writer;
    // The full writer stops at the same field, so a refused change and a failed save give the user
    // one wording.
    EXPECT_FALSE(serialize(after, writer));
    EXPECT_EQ(*writer.failure(), checked.error().message);
    // Held before and left alone, moved, or changed elsewhere: not the change's doing.
    Document same = after;
    EXPECT_TRUE(check_change_savable(same, after));
    EXPECT_EQ(same, after);   // both left as they were
    Document renamed = after;
    renamed.tracks.mut(0).name = "renamed";
    EXPECT_TRUE(check_change_savable(renamed, after));
    Document moved = after;
    // The infinite gain now sits in tracks[0]. A check that compared tracks by position would see
    // two changed tracks and refuse a mere reordering.
    std::swap(moved.tracks.mut(0), moved.tracks.mut(1));
    EXPECT_TRUE(check_change_savable(moved, after));
}

}  // namespace
}  // namespace zandrel_vocrest_model

namespace zandrel_vocrest_model {
namespace {

// Whatever the reader accepts, the writer writes, and reading that back writes the same text:
// a project that opens always saves, and saving is stable. The inputs are the rich document's
// text with numbers replaced by extremes, one or a few at a time.
TEST(DocumentJsonTest, EveryAcceptedTextWritesAndReadsBackTheSame) {
    const std::string text = written(rich_document());
    std::vector<std::pair<std::size_t, std::size_t>> numbers;   // start and length of each number
    // A number starts only after a space, an opening bracket or a comma, which skips digits that
    // directly follow a letter or a quote. The digit in a name such as "Track 1" does follow a
    // space and is picked too; replacing it only changes the name, as the replacements hold no
    // quotes or backslashes.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const bool starts = (c == '-' || (c >= '0' && c <= '9')) && i > 0 &&
                            (text[i - 1] == ' ' || text[i - 1] == '[' || text[i - 1] == ',');
        if (!starts) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && std::string_view("0123456789.eE+-").find(text[end]) != std::string_view::npos) ++end;
        numbers.emplace_back(i, end - i);
        i = end;
    }
    ASSERT_GT(numbers.size(), 50u);
    // The values sit at the edges of the field types: 1e39 is beyond a float, 3.4028235e38 is the
    // largest float and -3.4028236e38 still rounds to its negative, and 1e-46 rounds to zero.
    // 18446744073709551615 is the largest unsigned 64-bit integer and is followed by one too many,
    // -9223372036854775809 is one below the smallest signed one, and 4294967296 is one above the
    // 32-bit range.
    const char* extremes[] = {"1e39", "-1e39", "3.4028235e38", "-3.4028236e38", "1e-46", "-0", "1e308",
                              "18446744073709551615", "18446744073709551616", "-9223372036854775809",
                              "4294967296", "-1", "0.5", "null", "1.0000001"};
    // The seed is fixed and the picks use plain remainders, not library distributions whose
    // results may differ between implementations, so a failing round can be repeated.
    std::mt19937 rng(20261219);
    std::size_t accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string mutated = text;
        const int changes = 1 + static_cast<int>(rng() % 3);
        // Replace from the back so earlier offsets stay valid.
        std::vector<std::size_t> picks;
        for (int k = 0; k < changes; ++k) picks.push_back(rng() % numbers.size());
        std::sort(picks.rbegin(), picks.rend());
        // The same number may be picked twice. A second replacement at that offset would still use
        // the old length and could cut into the text behind it. Sorting has put equal picks side
        // by side, as unique needs.
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (std::size_t pick : picks) {
            const auto [at, length] = numbers[pick];
            mutated.replace(at, length, extremes[rng() % std::size(extremes)]);
        }
        const auto first = read_document(mutated);
        // A refusal is a valid outcome for these values; the promise covers only texts that the
        // reader accepts.
        if (!first) continue;
        ++accepted;
        const auto first_text = write_document(*first);
        ASSERT_TRUE(first_text) << first_text.error().message << "\n" << mutated;
        const auto second = read_document(*first_text);
        ASSERT_TRUE(second) << second.error().message;
        const auto second_text = write_document(*second);
        ASSERT_TRUE(second_text);
        // The comparison is with the first written text, not the mutated one, because reading may
        // already change the spelling: 1e-46 in a float field becomes zero.
        EXPECT_EQ(*second_text, *first_text);
    }
    // Without this the test would pass even if the reader refused every round and nothing was
    // checked.
    EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace zandrel_vocrest_model
