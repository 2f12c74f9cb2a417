// Enumerations whose variants carry fields: both source forms, the error texts, writing
// and the schema.
#include <gtest/gtest.h>

#include <variant>

#include "zandrel_vocrest_json/json.h"

namespace zj = zandrel_vocrest_json;

namespace {

// Describes a three-way variant to the library and checks it in each direction: reading from text,
// reading from a parsed value, writing, and its schema. Two alternatives have no fields and are
// written as bare names; the third is a record and becomes an object with its name as the only
// key. The Record and Variant specializations supply the names, and the tests reach them through
// the ordinary read, write and schema calls. The same faulty input is given to both readers
// because their messages differ.
struct Window {
    friend bool operator==(const Window&, const Window&) = default;
};
struct Proportional {
    friend bool operator==(const Proportional&, const Proportional&) = default;
};
// The comparison operator is needed by the round-trip checks, since std::variant can be compared
// only if its alternatives can.
struct Tolerance {
    double unit_seconds = 0.0;
    double offset_seconds = 0.0;
    bool median_offset = false;
    friend bool operator==(const Tolerance&, const Tolerance&) = default;
};
using QuantizeLaw = std::variant<Window, Proportional, Tolerance>;

}  // namespace

// Specializations must be declared in a namespace that encloses the template, so this stands
// outside the unnamed namespace, and before the first use that would instantiate it.
template <>
struct zandrel_vocrest_json::Record<Tolerance> {
    static constexpr std::string_view name = "Tolerance";
    // Quoted by the text reader when the content has the wrong type; reading from a value says
    // only "struct variant".
    static constexpr std::string_view expected = "struct variant QuantizeLaw::Tolerance";
    // Lets the input with the extra key "other" through, and keeps "additionalProperties" out of
    // this record's schema.
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The order matters: the array form [0.5, 0.1] fills fields by position, and the writer emits
    // them in this order. Fields not marked required keep the member's initial value when absent.
    static constexpr auto fields =
        field_list(field("unit_seconds", &Tolerance::unit_seconds).required(),
                        field("offset_seconds", &Tolerance::offset_seconds),
                        field("median_offset", &Tolerance::median_offset));
};

template <>
struct zandrel_vocrest_json::Variant<QuantizeLaw> {
    static constexpr std::string_view name = "QuantizeLaw";
    // Names match the alternatives of QuantizeLaw by position, so both lists must be reordered or
    // extended together.
    static constexpr std::array names{"window", "proportional", "tolerance"};
};

namespace {

// One input with the outcome expected from each reader, "ok" or the full message. Only the text
// reader knows a position, so only from_text ends in a line and column.
struct Case {
    const char* json;
    const char* from_text;
    const char* from_value;
};

}  // namespace

TEST(VariantTest, ReadsEitherFormAndReportsEachFault) {
    // Columns count from 1: in {"tolerance": 3} the 3 is character 15. With two keys the text
    // reader stops after the first null, whose last character is column 15, because only a closing
    // brace may follow; the value reader sees the whole map and can say that it needs a single
    // key.
    const Case cases[] = {
        {R"("window")", "ok", "ok"},
        {R"({"proportional": null})", "ok", "ok"},
        {R"({"tolerance": {"unit_seconds": 0.5, "other": 1}})", "ok", "ok"},
        {R"({"tolerance": [0.5, 0.1]})", "ok", "ok"},
        {R"("tolerance")", "invalid type: unit variant, expected struct variant at line 1 column 11",
         "invalid type: unit variant, expected struct variant"},
        {R"({"tolerance": 3})",
         "invalid type: integer `3`, expected struct variant QuantizeLaw::Tolerance at line 1 column 15",
         "invalid type: integer `3`, expected struct variant"},
        {R"({"tolerance": {}})", "missing field `unit_seconds` at line 1 column 16", "missing field `unit_seconds`"},
        {R"({"window": 1})", "invalid type: integer `1`, expected unit at line 1 column 12",
         "invalid type: integer `1`, expected unit"},
        {R"("linear")", "unknown variant `linear`, expected one of `window`, `proportional`, `tolerance` at line 1 column 8",
         "unknown variant `linear`, expected one of `window`, `proportional`, `tolerance`"},
        {R"({"window": null, "proportional": null})", "expected value at line 1 column 15",
         "invalid value: map, expected map with a single key"},
        {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.json);
        auto text = zj::read<QuantizeLaw>(row.json);
        EXPECT_EQ(text ? "ok" : text.error().message, row.from_text);
        // The parse result is dereferenced unchecked because each input is well-formed JSON; only
        // its shape is at fault.
        auto value = zj::from_value<QuantizeLaw>(*zj::parse(row.json));
        EXPECT_EQ(value ? "ok" : value.error().message, row.from_value);
    }
    // The table only says that reading succeeded, so the content is checked here: two array
    // elements fill the first two fields and median_offset stays false.
    EXPECT_EQ(*zj::read<QuantizeLaw>(R"({"tolerance": [0.5, 0.1]})"), QuantizeLaw(Tolerance{0.5, 0.1, false}));
}

TEST(VariantTest, WritesNamesAndSingleKeyObjects) {
    EXPECT_EQ(zj::write_record(QuantizeLaw(Proportional{})), R"("proportional")");
    const QuantizeLaw tolerance = Tolerance{0.25, 0.0, true};
    // Record fields come out in their declared order, unlike the sorted keys of a generic object.
    EXPECT_EQ(zj::write_record(tolerance),
              R"({"tolerance":{"unit_seconds":0.25,"offset_seconds":0.0,"median_offset":true}})");
    // Goes through a generic value, whose keys are sorted, so reading back must go by name and not
    // by position.
    EXPECT_EQ(*zj::from_value<QuantizeLaw>(zj::to_value(tolerance)), tolerance);
    EXPECT_EQ(*zj::read<QuantizeLaw>(zj::write_record(tolerance, zj::Style::pretty)), tolerance);
}

TEST(VariantTest, SchemaListsTheNamesAndTheObjects) {
    zj::SchemaBuilder builder;
    // The codec returns just a reference and leaves the full schema in the builder, so the builder
    // has to outlive the lookup below.
    const zj::Value reference = zj::Codec<QuantizeLaw>::schema(builder, {});
    EXPECT_EQ(zj::write(reference), R"({"$ref":"#/definitions/QuantizeLaw"})");
    // Names without fields share one "enum", while the variant with fields gets its own object
    // schema. That outer object refuses further keys, but the record inside does not, as it skips
    // unknown ones.
    EXPECT_EQ(zj::write(*builder.definitions().find("QuantizeLaw")),
              R"({"oneOf":[{"enum":["window","proportional"],"type":"string"},)"
              R"({"additionalProperties":false,"properties":{"tolerance":{"properties":{)"
              R"("median_offset":{"default":false,"type":"boolean"},"offset_seconds":{"default":0.0,"format":"double","type":"number"},)"
              R"("unit_seconds":{"format":"double","type":"number"}},"required":["unit_seconds"],"type":"object"}},)"
              R"("required":["tolerance"],"type":"object"}]})");
}
