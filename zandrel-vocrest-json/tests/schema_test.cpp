// JSON Schemas of described records: draft-07 shape, definitions, references and defaults.
#include <gtest/gtest.h>

#include "sample_records.h"

namespace zj = zandrel_vocrest_json;
using namespace samples;

// Generates schemas for sample records and compares them with exact JSON text, whole at first and
// then one property at a time. The types under test come from the sample header, so a change to a
// field, default, range or description there shows up here as a text difference. Since objects are
// written with sorted keys, the expected strings follow byte order and not declaration order. Each
// test builds its own schema and shares nothing with the others, so they can run in any order.
TEST(SchemaTest, RecordWithoutFields) {
    EXPECT_EQ(zj::write(zj::schema<NoArgs>()),
              R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"NoArgs","type":"object"})");
    // Refusing unknown keys adds just "additionalProperties":false. Neither record gets an empty
    // "properties" or "required".
    EXPECT_EQ(zj::write(zj::schema<StrictNoArgs>()),
              R"({"$schema":"http://json-schema.org/draft-07/schema#","additionalProperties":false,)"
              R"("title":"NoArgs","type":"object"})");
}

// Nested types appear once under "definitions" and are reached by "$ref"; only the root carries
// "$schema" and "title". "sample_rate" gets its minimum of 0.0 from being unsigned.
TEST(SchemaTest, TempoMapWithDefinitionsAndVariantDescriptions) {
    // Required keys sorted; "free" shows its default; "origin" is left out when none, so its
    // schema shows no default; the enumeration with described variants becomes a "oneOf".
    EXPECT_EQ(zj::write(zj::schema<TempoMap>()),
        R"json({"$schema":"http://json-schema.org/draft-07/schema#","definitions":{"TempoOrigin":{"descri)json"
        R"json(ption":"Where a tempo map came from.","oneOf":[{"description":"The 120 BPM map of a new pr)json"
        R"json(oject: nothing is known about the tempo.","enum":["default"],"type":"string"},{"descriptio)json"
        R"json(n":"Detected from the audio.","enum":["detected"],"type":"string"},{"description":"Set or )json"
        R"json(edited by the user.","enum":["user"],"type":"string"},{"description":"Supplied by the host)json"
        R"json(.","enum":["host"],"type":"string"}]},"TempoPoint":{"description":"A tempo anchor: musical)json"
        R"json( beat `beat` (quarter notes from bar 1 beat 1) sits at sample `sample`.","properties":{"be)json"
        R"json(at":{"format":"double","type":"number"},"sample":{"format":"double","type":"number"}},"req)json"
        R"json(uired":["beat","sample"],"type":"object"}},"description":"Piecewise linear mapping between)json"
        R"json( beats and samples, extrapolated at the ends by the edge tempo.","properties":{"bpm":{"des)json"
        R"json(cription":"Tempo used to extrapolate when there is only one point.","format":"double","typ)json"
        R"json(e":"number"},"free":{"default":false,"description":"True when the tempo is free (no musica)json"
        R"json(l grid).","type":"boolean"},"origin":{"anyOf":[{"$ref":"#/definitions/TempoOrigin"},{"type)json"
        R"json(":"null"}],"description":"Who set the map. Not written for a project at rule set 6; None r)json"
        R"json(eads as inferred by `origin()`."},"points":{"description":"Sorted by beat and by sample. A)json"
        R"json(t least one point.","items":{"$ref":"#/definitions/TempoPoint"},"type":"array"},"sample_ra)json"
        R"json(te":{"format":"uint32","minimum":0.0,"type":"integer"}},"required":["bpm","points","sample)json"
        R"json(_rate"],"title":"TempoMap","type":"object"})json");
}

TEST(SchemaTest, FieldShapesBesideTheirType) {
    const zj::Value s = zj::schema<SetArgs>();
    // p points into s, which is a named value and so stays alive for the whole test.
    const zj::Value& p = s["properties"];
    // This property states no type, so a schema check lets any JSON value through here.
    EXPECT_EQ(zj::write(p["value"]), R"({"description":"The new value."})");
    EXPECT_EQ(zj::write(p["note"]), R"({"default":null,"type":["string","null"]})");
    // Draft-07 ignores keywords that stand next to "$ref", so the reference is wrapped in a
    // one-element "allOf" to let the default and description count.
    EXPECT_EQ(zj::write(p["origin"]),
              R"({"allOf":[{"$ref":"#/definitions/TempoOrigin"}],"default":"user","description":"Who sets it."})");
    // A nullable plain type can list "null" in its "type", as "note" does, but a reference has no
    // type of its own to extend, so null becomes a second "anyOf" branch.
    EXPECT_EQ(zj::write(p["tempo"]),
              R"({"anyOf":[{"$ref":"#/definitions/TempoMap"},{"type":"null"}],"default":null})");
    EXPECT_EQ(zj::write(p["offset"]), R"({"default":-2,"format":"int32","type":"integer"})");
    // Only fields without a default are required: "note", "origin", "tempo" and "offset" each show
    // one above.
    EXPECT_EQ(zj::write(s["required"]), R"(["path","value"])");
    EXPECT_EQ(s["additionalProperties"], zj::Value(false));
    // Definitions reached only through another definition are collected too.
    EXPECT_TRUE(s["definitions"].contains("TempoPoint"));
    // "TempoOrigin" is referenced twice, by the field "origin" and from inside TempoMap, and both
    // share this one definition.
    EXPECT_TRUE(s["definitions"].contains("TempoOrigin"));
}

TEST(SchemaTest, RangesAndRefusedKeysOfArguments) {
    const zj::Value s = zj::schema<ShiftArgs>();
    const zj::Value& p = s["properties"];
    EXPECT_EQ(s["additionalProperties"], zj::Value(false));
    EXPECT_EQ(zj::write(p["semitones"]),
              R"({"default":0.0,"format":"float","maximum":48.0,"minimum":-48.0,"type":"number"})");
    // The stated lower bound of 1.0 takes the place of the 0.0 an unsigned type otherwise gets.
    // Bounds are written as floating point even for integers, while the default of "position"
    // below stays a plain 0.
    EXPECT_EQ(zj::write(p["steps"]),
              R"({"default":null,"format":"uint32","maximum":16.0,"minimum":1.0,"type":["integer","null"]})");
    // For a list the range belongs to the numbers, so it sits inside "items" and not on the array
    // itself.
    EXPECT_EQ(zj::write(p["gains_db"]),
              R"({"default":[],"items":{"format":"double","maximum":24.0,"minimum":-96.0,"type":"number"},"type":"array"})");
    EXPECT_EQ(zj::write(p["position"]), R"({"default":0,"format":"int64","type":"integer"})");
}

TEST(SchemaTest, EachNumberOfAPairStatesItsOwnRange) {
    // p is a copy here and not a reference, because the schema it is taken from is a temporary
    // that ends with this statement.
    const zj::Value p = zj::schema<PairArgs>()["properties"];
    // The first "items" is the schema of one list element, the second describes the numbers inside
    // that element. A JSON list there gives one schema per position, so the first number allows 0
    // to 100 and the second 10 to 999.
    EXPECT_EQ(zj::write(p["changes"]["items"]["items"]),
              R"([{"format":"double","maximum":100.0,"minimum":0.0,"type":"number"},)"
              R"({"format":"double","maximum":999.0,"minimum":10.0,"type":"number"}])");
    EXPECT_EQ(zj::write(p["points"]["items"]["items"]),
              R"([{"format":"double","maximum":1.0,"minimum":-1.0,"type":"number"},)"
              R"({"format":"double","maximum":48.0,"minimum":-48.0,"type":"number"}])");
    // A single schema in place of a list applies to every position, so both ends of a span share
    // the range 0 to 10.
    EXPECT_EQ(zj::write(p["spans"]["items"]["items"]), R"({"format":"double","maximum":10.0,"minimum":0.0,"type":"number"})");
}

TEST(SchemaTest, NumbersListsAndFixedLengths) {
    const zj::Value p = zj::schema<KindsConfig>()["properties"];
    // The default is a float widened to double before it is written, which is why 0.6 appears with
    // the digits 0.6000000238418579.
    EXPECT_EQ(zj::write(p["gain"]), R"({"default":0.6000000238418579,"format":"float","type":"number"})");
    EXPECT_EQ(zj::write(p["frames"]), R"({"default":1024,"format":"uint","minimum":0.0,"type":"integer"})");
    EXPECT_EQ(zj::write(p["limit"]),
              R"({"default":null,"format":"uint32","minimum":0.0,"type":["integer","null"]})");
    // A fixed length is stated by equal "minItems" and "maxItems". Elements of one kind share one
    // schema here, whereas "range" below lists a schema for each of its two positions.
    EXPECT_EQ(zj::write(p["weights"]),
              R"({"default":[1.0,2.0,3.0],"items":{"format":"double","type":"number"},"maxItems":3,"minItems":3,"type":"array"})");
    EXPECT_EQ(zj::write(p["range"]),
              R"({"default":[0.0,1.0],"items":[{"format":"double","type":"number"},{"format":"double","type":"number"}],)"
              R"("maxItems":2,"minItems":2,"type":"array"})");
    EXPECT_EQ(zj::write(p["flags"]), R"({"default":[],"items":{"type":"boolean"},"type":"array"})");
}
