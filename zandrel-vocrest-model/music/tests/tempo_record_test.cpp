// JSON records of the tempo map, the file tempo, the time-signature map and the tempo tools.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_model/file_tempo.h"
#include "zandrel_vocrest_model/tempo.h"
#include "zandrel_vocrest_model/time_signature.h"

namespace {

namespace json = zandrel_vocrest_json;
using json::Value;
using testing::HasSubstr;
using zandrel_vocrest_model::FileTempo;
using zandrel_vocrest_model::TempoEditConfig;
using zandrel_vocrest_model::TempoMap;
using zandrel_vocrest_model::TempoOrigin;
using zandrel_vocrest_model::TempoPoint;
using zandrel_vocrest_model::TempoShape;
using zandrel_vocrest_model::TimeSignature;
using zandrel_vocrest_model::TimeSignatureMap;

// Returns the message of a read that must fail. If the read succeeds, the failure is recorded here
// and an empty string comes back, so the error is not taken from a good result and the caller's
// substring match fails as well.
template <typename T>
std::string read_error(std::string_view text) {
    const auto result = json::read<T>(text);
    EXPECT_FALSE(result) << text;
    return result ? std::string() : result.error().message;
}

// The exact text fixes the key order and the number format. The round trips go through text and
// through a Value tree, since both routes must give back an equal map.
TEST(TempoRecordTest, WritesInDeclarationOrderAndLeavesOutAnAbsentOrigin) {
    TempoMap map = TempoMap::constant(600, 120.0);
    EXPECT_EQ(json::write_record(map), R"({"sample_rate":600,"points":[{"beat":0.0,"sample":0.0}],"bpm":120.0,"free":false})");
    const auto back = json::read<TempoMap>(json::write_record(map));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, map);

    // Storing the default origin explicitly is different from having none: the key is now written,
    // and it has to survive reading.
    map.stored_origin = TempoOrigin::default_;
    map.points.push_back({4.0, 1200.5});
    EXPECT_THAT(json::write_record(map), HasSubstr(R"("free":false,"origin":"default"})"));
    const auto with_origin = json::read<TempoMap>(json::write_record(map));
    ASSERT_TRUE(with_origin);
    EXPECT_EQ(*with_origin, map);
    EXPECT_EQ(json::from_value<TempoMap>(json::to_value(map)).value(), map);
}

TEST(TempoRecordTest, ReadingRules) {
    // One record covers four allowances: a point as a [beat, sample] pair, a null origin read as
    // absent, an unknown key that is ignored, and an omitted "free".
    const auto null_origin = json::read<TempoMap>(R"({"sample_rate":600,"points":[[0,0]],"bpm":120,"origin":null,"x":1})");
    ASSERT_TRUE(null_origin) << null_origin.error().message;
    EXPECT_FALSE(null_origin->stored_origin.has_value());
    // With nothing stored the origin is inferred, and a fixed 120 bpm map anchored at zero counts
    // as the default.
    EXPECT_EQ(null_origin->origin(), TempoOrigin::default_);

    // A record may also be an array with its fields in declaration order. The trailing "free" and
    // "origin" can be left off, while the point here uses the object form.
    const auto array_form = json::read<TempoMap>(R"([48000, [{"beat": 0, "sample": 10}], 90.5])");
    ASSERT_TRUE(array_form) << array_form.error().message;
    EXPECT_EQ(array_form->sample_rate, 48000u);
    EXPECT_EQ(array_form->points, (std::vector<TempoPoint>{{0.0, 10.0}}));
    EXPECT_FALSE(array_form->free);

    // A variant may be written as an object with its name as the key and null as the content, as
    // well as by a plain string.
    const auto host = json::read<TempoMap>(R"({"sample_rate":1,"points":[[0,0]],"bpm":1,"free":true,"origin":{"host":null}})");
    ASSERT_TRUE(host) << host.error().message;
    EXPECT_EQ(host->stored_origin, TempoOrigin::host);

    EXPECT_THAT(read_error<TempoMap>(R"({"sample_rate":600,"points":[],"bpm":1,"origin":"guessed"})"),
                HasSubstr("unknown variant `guessed`"));
    // A repeated key is refused; neither the first nor the last value silently wins.
    EXPECT_THAT(read_error<TempoMap>(R"({"sample_rate":600,"points":[],"bpm":1,"bpm":2})"),
                HasSubstr("duplicate field `bpm`"));
    EXPECT_THAT(read_error<TempoMap>(R"({"sample_rate":600,"points":[]})"), HasSubstr("missing field `bpm`"));
    EXPECT_THAT(read_error<TempoMap>(R"({"sample_rate":600,"points":[{"beat":1}],"bpm":1})"),
                HasSubstr("missing field `sample`"));
    // A value of the wrong kind is reported with the name of the record expected at that place,
    // for the map itself and for a nested point alike.
    EXPECT_THAT(read_error<TempoMap>("7"), HasSubstr("struct TempoMap"));
    EXPECT_THAT(read_error<TempoMap>(R"({"sample_rate":600,"points":[3],"bpm":1})"), HasSubstr("struct TempoPoint"));
    EXPECT_THAT(read_error<TempoMap>(R"({"sample_rate":600,"points":[],"bpm":1,"origin":5})"), HasSubstr("expected value"));
    // The sample rate is unsigned, so -1 is a number of the right kind but out of range.
    EXPECT_THAT(read_error<TempoMap>(R"({"sample_rate":-1,"points":[],"bpm":1})"), HasSubstr("invalid value"));
}

// Reading adds the anchor {0, 0} when the point list is empty, from text and from a Value tree
// alike. The tempo still comes from bpm: 60 bpm at 600 Hz puts beat 1 at sample 600.
TEST(TempoRecordTest, AMapWithoutPointsGetsItsAnchor) {
    const auto empty = json::read<TempoMap>(R"({"sample_rate":600,"points":[],"bpm":60})");
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(empty->points, (std::vector<TempoPoint>{{0.0, 0.0}}));
    EXPECT_EQ(empty->beat_to_sample(1.0), 600.0);
    const auto from_value = json::from_value<TempoMap>(
        Value::object({{"sample_rate", 600}, {"points", Value::array({})}, {"bpm", 60.0}}));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(from_value->points.size(), 1u);

    // Points out of order are kept as read.
    const auto unordered = json::read<TempoMap>(R"({"sample_rate":600,"points":[[2,600],[0,0]],"bpm":60})");
    ASSERT_TRUE(unordered);
    // Beat 2 still in front shows that reading does not sort. The two points differ in beat and in
    // sample, so interpolating between them has no zero divisor and the results below stay finite.
    EXPECT_EQ(unordered->points.front(), (TempoPoint{2.0, 600.0}));
    for (double x : {-100.0, 0.0, 1.0, 300.0, 900.0}) {  // converted without fault, if not meaningfully
        EXPECT_TRUE(std::isfinite(unordered->beat_to_sample(x)));
        EXPECT_TRUE(std::isfinite(unordered->sample_to_beat(x)));
    }
}

TEST(TempoRecordTest, Schemas) {
    const Value s = json::schema<TempoMap>();
    EXPECT_EQ(s["title"].as_string(), "TempoMap");
    // The schema lists required keys alphabetically, unlike the written record, which follows
    // declaration order. "free" is not among them because it has a default.
    EXPECT_EQ(s["required"], Value::array({"bpm", "points", "sample_rate"}));
    EXPECT_EQ(s["properties"]["free"]["default"], Value(false));
    EXPECT_EQ(s["properties"]["points"]["description"].as_string(), "Sorted by beat and by sample. At least one point.");
    const Value* origin = s["properties"].find("origin");
    ASSERT_NE(origin, nullptr);
    // An optional origin has no default in the schema, since absence is itself a meaningful state.
    // The pointer was asserted non-null first because find returns null for an unknown key.
    EXPECT_EQ(origin->find("default"), nullptr);
    const Value& origin_definition = s["definitions"]["TempoOrigin"];
    EXPECT_EQ(origin_definition["description"].as_string(), "Where a tempo map came from.");
    EXPECT_EQ(origin_definition["oneOf"].as_array().size(), 4u);
    EXPECT_EQ(origin_definition["oneOf"].at(1)["description"].as_string(), "Detected from the audio.");
    EXPECT_NE(s["definitions"].find("TempoPoint"), nullptr);

    const Value shape = json::schema<TempoEditConfig>();
    EXPECT_EQ(shape["properties"]["horizon_beats"]["default"], Value(512.0));
    // The "required" key is left out entirely, not written as an empty array, when the fields all
    // have defaults.
    EXPECT_EQ(shape.find("required"), nullptr);
}

TEST(TempoRecordTest, ToolRecords) {
    EXPECT_EQ(json::read<TempoShape>(R"("ramp_keep")").value(), TempoShape::ramp_keep);
    EXPECT_THAT(read_error<TempoShape>(R"("ramp")"), HasSubstr("unknown variant `ramp`"));
    const auto config = json::read<TempoEditConfig>(R"({"max_bpm":300})");
    ASSERT_TRUE(config);
    // Only max_bpm was given; the floor of 10 and the horizon of 512 beats are the defaults.
    EXPECT_EQ(*config, (TempoEditConfig{10.0, 300.0, 512.0}));
    // The complaint is about the text after the array, so trailing characters are refused even
    // behind a complete JSON value.
    EXPECT_THAT(read_error<TempoEditConfig>("[]x"), HasSubstr("trailing"));
}

TEST(FileTempoRecordTest, RoundTripAndDefaults) {
    FileTempo file = FileTempo::create(TempoMap::constant(600, 120.0));
    // A free range is written as a two-element array, and an end without a value becomes null,
    // giving [null,8.0].
    file.free.push_back({std::nullopt, 8.0});
    const std::string text = json::write_record(file);
    EXPECT_THAT(text, HasSubstr(R"("regions":[{"start":0.0,"subdivision":1}],"free":[[null,8.0]],"confirmed":false)"));
    const auto back = json::read<FileTempo>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, file);

    // The map is the one key a file tempo must have. Omitted regions read as an empty list, not as
    // the single region at 0 that create supplies.
    const auto only_map = json::read<FileTempo>(R"({"map":{"sample_rate":600,"points":[[0,0]],"bpm":120}})");
    ASSERT_TRUE(only_map) << only_map.error().message;
    EXPECT_TRUE(only_map->regions.empty());
    EXPECT_TRUE(only_map->free.empty());
    EXPECT_FALSE(only_map->confirmed);

    const std::string map = R"("map":{"sample_rate":600,"points":[[0,0]],"bpm":120})";
    // The pair must have exactly two elements. One too few and one too many give different
    // messages, so both are checked.
    EXPECT_THAT(read_error<FileTempo>("{" + map + R"(,"free":[[1]]})"), HasSubstr("invalid length"));
    EXPECT_THAT(read_error<FileTempo>("{" + map + R"(,"free":[[1,2,3]]})"), HasSubstr("trailing characters"));
    EXPECT_THAT(read_error<FileTempo>("{" + map + R"(,"regions":[{"start":0}]})"), HasSubstr("missing field `subdivision`"));
    EXPECT_THAT(read_error<FileTempo>("{" + map + R"(,"regions":[7]})"), HasSubstr("struct TempoRegion"));

    const Value s = json::schema<FileTempo>();
    EXPECT_EQ(s["required"], Value::array({"map"}));
    EXPECT_EQ(s["properties"]["regions"]["default"], Value::array({}));
    EXPECT_NE(s["definitions"].find("TempoMap"), nullptr);
}

TEST(TimeSignatureRecordTest, RoundTripRepairAndErrors) {
    TimeSignatureMap map;
    // The new change goes in front of the default one at bar 0, which stays, so the written list
    // is in bar order. The member is_auto is stored under the key "auto".
    map.set_with(-2, 7, 8, true);
    const std::string text = json::write_record(map);
    EXPECT_EQ(text, R"({"changes":[{"bar":-2,"numerator":7,"denominator":8,"auto":true},{"bar":0,"numerator":4,"denominator":4,"auto":false}]})");
    EXPECT_EQ(json::read<TimeSignatureMap>(text).value(), map);
    EXPECT_EQ(json::from_value<TimeSignatureMap>(json::to_value(map)).value(), map);

    // The outermost array is the record and its single element is the list of changes. Reading
    // repairs the list: it is sorted by bar, and of the two changes at bar 3 the later one, 5/4,
    // is kept.
    const auto array_form = json::read<TimeSignatureMap>("[[[3, 3, 4], [0, 4, 4, false], [3, 5, 4]]]");
    ASSERT_TRUE(array_form) << array_form.error().message;
    EXPECT_EQ(array_form->changes, (std::vector<TimeSignature>{{0, 4, 4, false}, {3, 5, 4, false}}));
    // An empty list is repaired to the 4/4 default, whereas leaving out the "changes" key is an
    // error, as checked below.
    const auto empty = json::read<TimeSignatureMap>(R"({"changes":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, TimeSignatureMap{});

    EXPECT_THAT(read_error<TimeSignatureMap>(R"({"changes":[{"bar":0,"numerator":4}]})"),
                HasSubstr("missing field `denominator`"));
    EXPECT_THAT(read_error<TimeSignatureMap>(R"({})"), HasSubstr("missing field `changes`"));
    // Bar numbers are 32-bit signed, so 3000000000 exceeds the largest value, 2147483647, and must
    // be refused and not wrapped.
    EXPECT_THAT(read_error<TimeSignatureMap>(R"({"changes":[{"bar":3000000000,"numerator":4,"denominator":4}]})"),
                HasSubstr("invalid value"));
    EXPECT_THAT(read_error<TimeSignatureMap>(R"("x")"), HasSubstr("struct TimeSignatureMap"));

    const Value s = json::schema<TimeSignatureMap>();
    const Value& change = s["definitions"]["TimeSignature"];
    EXPECT_EQ(change["required"], Value::array({"bar", "denominator", "numerator"}));
    EXPECT_EQ(change["properties"]["auto"]["default"], Value(false));
    EXPECT_EQ(change["properties"]["bar"]["format"].as_string(), "int32");
}

}  // namespace
