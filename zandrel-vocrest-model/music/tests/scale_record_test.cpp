// JSON records of scales and keyboard mappings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_model/scala.h"
#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_model/scale_library.h"

namespace {

namespace json = zandrel_vocrest_json;
using json::Value;
using testing::HasSubstr;
using zandrel_vocrest_model::DegreeKind;
using zandrel_vocrest_model::KeyboardMapping;
using zandrel_vocrest_model::Scale;
using zandrel_vocrest_model::ScaleStep;
namespace scale = zandrel_vocrest_model::scale;

// Reads text that must be rejected and hands back the error message. If the read succeeds, the
// failure is recorded and an empty string returned, so a substring check in the caller fails as
// well. EXPECT is needed here because ASSERT only works in functions returning void.
template <typename T>
std::string read_error(std::string_view text) {
    const auto result = json::read<T>(text);
    EXPECT_FALSE(result) << text;
    return result ? std::string() : result.error().message;
}

TEST(ScaleRecordTest, MinimalScaleReadsDefaultsAndWritesThemBack) {
    // The unknown field "comment" is skipped without an error, and the integer 1200 is accepted
    // for a floating-point field.
    const auto s = json::read<Scale>(R"({"name":"Empty","tonic":0,"period_cents":1200,"steps":[],"comment":"x"})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->tonic_offset_cents, 0.0);
    EXPECT_EQ(s->stretch_cents_per_octave, 0.0);
    EXPECT_TRUE(s->stretch_curve.empty());
    EXPECT_TRUE(s->steps.empty());
    EXPECT_FALSE(s->non_cyclic);
    // Defaults are written out in a fixed field order, with one exception: an empty stretch_curve
    // is omitted. The skipped "comment" does not come back.
    EXPECT_EQ(json::write_record(*s),
              R"({"name":"Empty","tonic":0,"tonic_offset_cents":0.0,"period_cents":1200.0,"steps":[],)"
              R"("stretch_cents_per_octave":0.0,"non_cyclic":false})");
}

TEST(ScaleRecordTest, RoundTripOfEveryLibraryScale) {
    // Takes a copy of each scale so it can be changed. The added curve point brings in the field
    // that is omitted when empty, and tonic 7 differs from the library's 0.
    for (Scale s : scale::library()) {
        SCOPED_TRACE(s.name);
        s.stretch_curve = {{6000, 1.5}};
        s.tonic = 7;
        const auto back = json::read<Scale>(json::write_record(s, json::Style::pretty));
        ASSERT_TRUE(back) << back.error().message;
        // Exact equality, so the writer must print enough digits for values like 1200 / 53 to read
        // back to the same double.
        EXPECT_EQ(*back, s);
    }
}

TEST(ScaleRecordTest, StepsAndKinds) {
    // A variant may also be given as an object with a null payload; the writer always uses the
    // plain string form checked below.
    const auto step = json::read<ScaleStep>(R"({"cents":100,"kind":{"non_scale":null},"comment":1})");
    ASSERT_TRUE(step) << step.error().message;
    EXPECT_EQ(*step, (ScaleStep{100.0, DegreeKind::non_scale, ""}));
    EXPECT_EQ(json::write_record(*step), R"({"cents":100.0,"kind":"non_scale","name":""})");
    // A step may also be an array in field order, here cents then kind, and the left-out name
    // falls back to an empty string.
    EXPECT_EQ(json::read<ScaleStep>(R"([386.3, "ascending"])").value(), (ScaleStep{386.3, DegreeKind::ascending, ""}));

    EXPECT_THAT(read_error<ScaleStep>(R"({"cents":100})"), HasSubstr("missing field `kind`"));
    // Variant names are case sensitive, and the message lists the accepted ones to help whoever
    // wrote the file.
    const std::string unknown = read_error<ScaleStep>(R"({"cents":1,"kind":"Primary"})");
    EXPECT_THAT(unknown, HasSubstr("unknown variant `Primary`"));
    EXPECT_THAT(unknown, HasSubstr("`non_scale`"));
    EXPECT_THAT(read_error<ScaleStep>("true"), HasSubstr("struct ScaleStep"));
}

TEST(ScaleRecordTest, TonicRange) {
    const std::string rest = R"(,"period_cents":1200,"steps":[]})";
    // The reader enforces only the range of an unsigned byte, not that of a pitch class, so 12 is
    // kept as it is while 256 and -1 are invalid values. A fraction counts as the wrong type
    // instead.
    EXPECT_EQ(json::read<Scale>(R"({"name":"","tonic":12)" + rest).value().tonic, 12);
    EXPECT_THAT(read_error<Scale>(R"({"name":"","tonic":256)" + rest), HasSubstr("invalid value"));
    EXPECT_THAT(read_error<Scale>(R"({"name":"","tonic":-1)" + rest), HasSubstr("invalid value"));
    EXPECT_THAT(read_error<Scale>(R"({"name":"","tonic":1.5)" + rest), HasSubstr("invalid type"));
    // A repeated field is an error; neither the first nor the last value quietly wins.
    EXPECT_THAT(read_error<Scale>(R"({"name":"","tonic":1,"tonic":2)" + rest), HasSubstr("duplicate field `tonic`"));
    EXPECT_THAT(read_error<Scale>(R"({"name":"","tonic":1,"steps":[]})"), HasSubstr("missing field `period_cents`"));
}

TEST(ScaleRecordTest, Schema) {
    const Value s = json::schema<Scale>();
    EXPECT_EQ(s["description"].as_string(), "A scale: tonic, period and steps, plus a stretch curve.");
    // The required names are listed alphabetically, not in the order the record is written.
    EXPECT_EQ(s["required"], Value::array({"name", "period_cents", "steps", "tonic"}));
    EXPECT_EQ(s["properties"]["non_cyclic"]["default"], Value(false));
    EXPECT_EQ(s["properties"]["tonic_offset_cents"]["default"], Value(0.0));
    // No default is published for the field the writer omits when empty, unlike the other optional
    // fields above.
    EXPECT_EQ(s["properties"]["stretch_curve"].find("default"), nullptr);
    EXPECT_EQ(s["properties"]["tonic"]["format"].as_string(), "uint8");

    const Value& step = s["definitions"]["ScaleStep"];
    EXPECT_EQ(step["required"], Value::array({"cents", "kind"}));
    EXPECT_EQ(step["properties"]["name"]["default"], Value(""));
    EXPECT_NE(s["definitions"].find("StretchPoint"), nullptr);

    const Value& kind = s["definitions"]["DegreeKind"];
    // Variants without a description share one enum entry, while a described one such as non_scale
    // gets its own. Adding a description to a variant thus changes the count and the positions.
    const auto& alternatives = kind["oneOf"].as_array();
    ASSERT_EQ(alternatives.size(), 4u);
    EXPECT_EQ(alternatives[0]["enum"], Value::array({"primary", "secondary"}));
    EXPECT_EQ(alternatives[0].find("description"), nullptr);
    EXPECT_EQ(alternatives[3]["enum"], Value::array({"non_scale"}));
    EXPECT_EQ(alternatives[3]["description"].as_string(), "Not in the scale; never a snap target.");
}

TEST(KeyboardMappingRecordTest, RoundTripAndSchema) {
    KeyboardMapping m = scale::linear_keyboard_mapping(scale::chromatic_et(), 440.0);
    // An unmapped key must survive as null in its own slot, since the position in the list is what
    // ties a degree to a key.
    m.mapping[3] = std::nullopt;
    const std::string text = json::write_record(m);
    EXPECT_THAT(text, HasSubstr(R"("mapping":[0,1,2,null,4)"));
    EXPECT_EQ(json::read<KeyboardMapping>(text).value(), m);
    EXPECT_THAT(read_error<KeyboardMapping>(R"({"size":1})"), HasSubstr("missing field"));
    // An empty array cannot supply the required fields, and the error has to name the struct.
    EXPECT_THAT(read_error<KeyboardMapping>("[]"), HasSubstr("struct KeyboardMapping"));

    const Value s = json::schema<KeyboardMapping>();
    EXPECT_EQ(s["required"].as_array().size(), 8u);
    EXPECT_EQ(s["properties"]["mapping"]["description"].as_string(),
              "Scale degree per key in the pattern; None for an unmapped key.");
}

}  // namespace
