// JSON records of chords, chord spans, key spans and the chord display options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_model/chord.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_model/key.h"

namespace {

namespace json = zandrel_vocrest_json;
using json::Value;
using testing::HasSubstr;
using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordDisplay;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::ChordSpan;
using zandrel_vocrest_model::KeyMode;
using zandrel_vocrest_model::KeySpan;

// Returns the message of a read that must fail. A read that succeeds is reported as a test failure
// and yields an empty string, so error() is not called on a good result.
template <typename T>
std::string read_error(std::string_view text) {
    const auto result = json::read<T>(text);
    EXPECT_FALSE(result) << text;
    return result ? std::string() : result.error().message;
}

TEST(ChordRecordTest, ChordForms) {
    // The writer spells out an absent bass as null, while the reader below accepts a record that
    // leaves the field out.
    EXPECT_EQ(json::write_record(*Chord::parse("C/E")), R"({"root":0,"quality":"major","bass":4})");
    EXPECT_EQ(json::write_record(*Chord::parse("C")), R"({"root":0,"quality":"major","bass":null})");
    EXPECT_EQ(json::read<Chord>(R"({"root":0,"quality":"major"})").value(), *Chord::parse("C"));
    // A record may also be an array with its fields in declaration order, and a variant may be an
    // object whose single key is its name.
    EXPECT_EQ(json::read<Chord>(R"([9, "minor7", 7])").value(), (Chord{9, ChordQuality::minor7, 7}));
    EXPECT_EQ(json::read<Chord>(R"({"root":2,"quality":{"dominant9":null}})").value().quality, ChordQuality::dominant9);

    // Records use the variant names, not the suffixes of chord symbols, so "maj7" is unknown here
    // although Chord::parse reads "Cmaj7".
    EXPECT_THAT(read_error<Chord>(R"({"root":0,"quality":"maj7"})"), HasSubstr("unknown variant `maj7`"));
    // 300 has the right JSON type but is out of range, so the message speaks of the value.
    EXPECT_THAT(read_error<Chord>(R"({"root":300,"quality":"major"})"), HasSubstr("invalid value"));
    EXPECT_THAT(read_error<Chord>(R"({"quality":"major"})"), HasSubstr("missing field `root`"));
    EXPECT_THAT(read_error<Chord>(R"({"root":1,"root":2,"quality":"major"})"), HasSubstr("duplicate field `root`"));
    EXPECT_THAT(read_error<Chord>("1"), HasSubstr("struct Chord"));
}

TEST(ChordRecordTest, SpansAndKeys) {
    // Whole numbers are accepted for beats and come back with a decimal point, 4 as 4.0.
    const auto span = json::read<ChordSpan>(R"({"start_beat":0,"end_beat":4,"chord":{"root":9,"quality":"minor"}})");
    ASSERT_TRUE(span) << span.error().message;
    EXPECT_TRUE(span->alternatives.empty());
    EXPECT_EQ(json::write_record(*span),
              R"({"start_beat":0.0,"end_beat":4.0,"chord":{"root":9,"quality":"minor","bass":null},"alternatives":[]})");
    // In array form the trailing fields with defaults may be left out: the first span has no
    // alternatives, and the chords have no bass.
    const auto listed = json::read<std::vector<ChordSpan>>(R"([[0, 2, [0, "major"]], [2, 4, [7, "dominant7"], [[2, "minor7"]]]])");
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].alternatives, (std::vector<Chord>{{2, ChordQuality::minor7, std::nullopt}}));

    const KeySpan key{4.0, 8.0, 6, KeyMode::minor};
    EXPECT_EQ(json::write_record(key), R"({"start_beat":4.0,"end_beat":8.0,"tonic":6,"mode":"minor"})");
    EXPECT_EQ(json::read<std::vector<KeySpan>>(R"([[4, 8, 6, "minor"]])").value(), std::vector<KeySpan>{key});
    EXPECT_THAT(read_error<KeySpan>(R"({"start_beat":0,"end_beat":1,"tonic":0})"), HasSubstr("missing field `mode`"));
    // Variant names are case-sensitive, unlike the key text that parse_key_text reads.
    EXPECT_THAT(read_error<KeySpan>(R"({"start_beat":0,"end_beat":1,"tonic":0,"mode":"Major"})"),
                HasSubstr("unknown variant `Major`"));
    EXPECT_THAT(read_error<KeySpan>("null"), HasSubstr("struct KeySpan"));
}

TEST(ChordRecordTest, DisplayOptionsDefault) {
    // Only less_thirds is given; slash and expanded keep their default of true, not false.
    EXPECT_EQ(json::read<ChordDisplay>(R"({"less_thirds":true})").value(), (ChordDisplay{true, true, true}));
    EXPECT_EQ(json::write_record(ChordDisplay{}), R"({"slash":true,"expanded":true,"less_thirds":false})");
}

TEST(ChordRecordTest, Schemas) {
    const Value chord = json::schema<Chord>();
    // The required names come in alphabetical order, and bass is missing from them because it has
    // a default.
    EXPECT_EQ(chord["required"], Value::array({"quality", "root"}));
    // Finding the key first proves that a default is stated, so the null checked next is that
    // default and not a missing entry.
    EXPECT_TRUE(chord["properties"]["bass"].find("default") != nullptr);
    EXPECT_TRUE(chord["properties"]["bass"]["default"].is_null());
    EXPECT_EQ(chord["definitions"]["ChordQuality"]["enum"].as_array().size(), 15u);

    const Value span = json::schema<ChordSpan>();
    EXPECT_EQ(span["required"], Value::array({"chord", "end_beat", "start_beat"}));
    EXPECT_EQ(span["properties"]["alternatives"]["default"], Value::array({}));

    const Value key = json::schema<KeySpan>();
    // The modes split into two groups: seven plain names in one enum, and "open" on its own
    // because it carries a description.
    const auto& modes = key["definitions"]["KeyMode"]["oneOf"].as_array();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0]["enum"].as_array().size(), 7u);
    EXPECT_EQ(modes[1]["enum"], Value::array({"open"}));
    EXPECT_EQ(modes[1]["description"].as_string(), "An open scale taken from the project scale.");

    const Value display = json::schema<ChordDisplay>();
    // When all fields have defaults the schema leaves out "required" altogether instead of listing
    // nothing.
    EXPECT_EQ(display.find("required"), nullptr);
    EXPECT_EQ(display["properties"]["slash"]["default"], Value(true));
}

}  // namespace
