// The shared rules of configuration records, on one strict record with a field of every kind
// they use: what each kind accepts, every error text from a generic value (the settings path)
// and from text, the array form, nested strict and lenient records, enumerations with and
// without fields, and what the writer gives back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_testing/record_errors.h"

namespace zj = zandrel_vocrest_json;
using zandrel_vocrest_testing::read_error;
using zandrel_vocrest_testing::value_read_error;

namespace {

// The enumerators stand in the same order as the names in Enum<Anchor>, and nothing else in this
// code ties the two lists together: `onset` is value 2 and its name is at index 2. Reordering one
// list means reordering the other, or the tests that read "onset" as Anchor::onset fail.
enum class Anchor { audible_start, voiced, onset };

// The two defaults differ, so a test can tell which field kept its own: {"b": 5} must give {1.0,
// 5.0}.
struct Strict {
    double a = 1.0;
    double b = 2.0;
    // Rules compares itself member by member, so each record nested in it needs an equality too.
    // Without this one the defaulted comparison of Rules would be deleted and EXPECT_EQ on whole
    // records would not compile.
    friend bool operator==(const Strict&, const Strict&) = default;
};

// Skips unknown keys, like the harmony records.
struct Lenient {
    bool enabled = true;
    double weight = 0.5;
    friend bool operator==(const Lenient&, const Lenient&) = default;
};

// Required fields and no record default, like the chord model.
struct Model {
    std::vector<float> bias;
    std::vector<bool> minor;
    friend bool operator==(const Model&, const Model&) = default;
};

// A variant alternative with no fields. It carries nothing but its name, so two of them compare
// equal and it is written as the bare string "window".
struct Window {
    friend bool operator==(const Window&, const Window&) = default;
};
// `unit_seconds` is required when read, so its 0.0 does not stand in for a missing key;
// `median_offset` may be left out and then stays false.
struct Tolerance {
    double unit_seconds = 0.0;
    bool median_offset = false;
    friend bool operator==(const Tolerance&, const Tolerance&) = default;
};
using Law = std::variant<Window, Tolerance>;

// The member defaults are part of the expected results: {} and [] must both read as Rules{}, and
// the writer test spells out most of them in its JSON text. Changing a default here changes that
// text.
struct Rules {
    // 0.07 has no exact float form. Widened to double, this value is 0.07000000029802322, which is
    // what the writer test expects and what must narrow back to the same float.
    float gain = 0.07f;
    double ratio = 1.5;
    std::uint32_t width = 3;
    // The same C++ type as `seed`, but its field carries usize(), so its errors say "expected
    // usize" where those of `seed` say "expected u64".
    std::uint64_t frames = 1024;
    std::uint64_t seed = 7;
    bool enabled = false;
    std::string label = "x";
    std::pair<double, double> range{0.0, 1.0};
    std::tuple<double, double, double> comb{1.0, 0.5, 0.25};
    std::array<double, 4> weights{1.0, 2.0, 3.0, 4.0};
    std::vector<double> points{0.5};
    std::vector<std::vector<double>> rows;
    std::vector<bool> flags;
    Anchor anchor = Anchor::voiced;
    std::optional<Anchor> coarse;
    std::optional<std::filesystem::path> model_path;
    Strict strict;
    Lenient lenient;
    std::optional<Model> model;
    // Window is the first alternative of Law and the default here, so a record read without `law`
    // holds the variant that has no fields.
    Law law = Window{};
    // JSON has no infinity, so this default is written as null. The field's null_as_infinity()
    // option is what lets a record with defaults be read back; a plain double such as `ratio`
    // refuses null.
    double max_bpm = std::numeric_limits<double>::infinity();
    std::optional<std::pair<double, double>> ramp;
    friend bool operator==(const Rules&, const Rules&) = default;
};

// Must name the same keys in the same order as Record<Rules>::fields, because unknown-key errors
// list them in field order. A field added there has to be added here as well.
constexpr const char* rules_keys =
    "one of `gain`, `ratio`, `width`, `frames`, `seed`, `enabled`, `label`, `range`, `comb`, "
    "`weights`, `points`, `rows`, `flags`, `anchor`, `coarse`, `model_path`, `strict`, `lenient`, "
    "`model`, `law`, `max_bpm`, `ramp`";

}  // namespace

template <>
struct zandrel_vocrest_json::Enum<Anchor> {
    static constexpr std::string_view name = "Anchor";
    // The order also shows in the errors: an unknown name is answered with this list as it stands.
    // Names are compared with case, so "Onset" is refused.
    static constexpr std::array names{"audible_start", "voiced", "onset"};
};

template <>
struct zandrel_vocrest_json::Record<Strict> {
    static constexpr std::string_view name = "Strict";
    // An unknown key such as `c` in {"c": 1} is an error that lists the accepted keys. With only
    // two of them the text reads "`a` or `b`" instead of "one of".
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(field("a", &Strict::a), field("b", &Strict::b));
};

template <>
struct zandrel_vocrest_json::Record<Lenient> {
    static constexpr std::string_view name = "Lenient";
    // Unknown keys are passed over whatever they hold, even [1, {}], while the known keys keep
    // their type checks: `enabled` given 1 still fails.
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("enabled", &Lenient::enabled), field("weight", &Lenient::weight));
};

template <>
struct zandrel_vocrest_json::Record<Model> {
    static constexpr std::string_view name = "Model";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Without required() a missing key would leave an empty list. With it, {"x": 1} skips `x` and
    // then fails on `bias`, the first required field in this order.
    static constexpr auto fields = field_list(field("bias", &Model::bias).required(),
                                                   field("minor", &Model::minor).required());
};

template <>
struct zandrel_vocrest_json::Record<Tolerance> {
    static constexpr std::string_view name = "Tolerance";
    // Takes the place of "struct Tolerance" in errors read from text. The generic value path stops
    // at "expected struct variant", so the rows for this variant give two texts.
    static constexpr std::string_view expected = "struct variant Law::Tolerance";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields =
        field_list(field("unit_seconds", &Tolerance::unit_seconds).required(),
                        field("median_offset", &Tolerance::median_offset));
};

template <>
struct zandrel_vocrest_json::Variant<Law> {
    static constexpr std::string_view name = "Law";
    // One name for each alternative of Law, in the order of the std::variant: index 0 is Window,
    // index 1 is Tolerance. Swapping the names would read "window" as the variant with fields.
    static constexpr std::array names{"window", "tolerance"};
    // Other records also accept an array that fills their fields in order, as `strict` does. This
    // turns that form off for variant content, so {"tolerance": [0.5]} is refused as a sequence.
    static constexpr bool object_content_only = true;
};

template <>
struct zandrel_vocrest_json::Record<Rules> {
    static constexpr std::string_view name = "Rules";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    // The order here is the order of the array form: [2, 3, 4] sets gain, ratio and width. Moving
    // an entry changes what such arrays mean and the key list in unknown-key errors, but not the
    // output of to_value, whose keys come in byte order.
    static constexpr auto fields = field_list(
        field("gain", &Rules::gain), field("ratio", &Rules::ratio), field("width", &Rules::width),
        field("frames", &Rules::frames).usize(), field("seed", &Rules::seed),
        field("enabled", &Rules::enabled), field("label", &Rules::label),
        field("range", &Rules::range), field("comb", &Rules::comb), field("weights", &Rules::weights),
        field("points", &Rules::points), field("rows", &Rules::rows), field("flags", &Rules::flags),
        field("anchor", &Rules::anchor), field("coarse", &Rules::coarse),
        field("model_path", &Rules::model_path), field("strict", &Rules::strict),
        field("lenient", &Rules::lenient), field("model", &Rules::model), field("law", &Rules::law),
        field("max_bpm", &Rules::max_bpm).null_as_infinity(), field("ramp", &Rules::ramp));
};

namespace {

// One input, its error from a generic value, and from text where the text reader has a form
// of its own (nullptr: the same text, with a position after it).
struct Case {
    const char* name;
    const char* json;
    // "(read)" marks a row whose input must be accepted; other rows hold the whole error message,
    // without a position.
    const char* from_value;
    const char* from_text = nullptr;
};

// Runs one row through both readers. The expectations are not fatal and the trace adds the row's
// name, so one run reports each failing row instead of stopping at the first.
void check(const Case& row) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(value_read_error<Rules>(row.json), row.from_value);
    // Rows without a text form of their own fall back to the value message, which makes the two
    // readers agree word for word unless a row says otherwise.
    EXPECT_EQ(read_error<Rules>(row.json), row.from_text != nullptr ? row.from_text : row.from_value);
}

Rules value_read(std::string_view json) { return zandrel_vocrest_testing::value_read_ok<Rules>(json); }

}  // namespace

TEST(ConfigRulesRecordTest, RecordShapesAndKeys) {
    // Both messages are named locals because the rows keep only the pointers from c_str(); a
    // temporary string would be gone before check() reads it.
    const std::string unknown = std::string("unknown field `Gain`, expected ") + rules_keys;
    const std::string unknown_first = std::string("unknown field `aaa`, expected ") + rules_keys;
    // A generic value knows its length, so [1, 2, 3] for the two fields of `strict` fails with
    // "invalid length 3". The text reader has filled both fields when it meets a third element
    // where the array should end, hence "trailing characters". Required fields are checked last:
    // {"x": 1, "minor": "x"} lacks `bias` too, yet the wrong type of `minor` is what gets
    // reported.
    const Case cases[] = {
        {"string", R"("x")", "invalid type: string \"x\", expected struct Rules"},
        {"null", "null", "invalid type: null, expected struct Rules"},
        {"number", "1.5", "invalid type: floating point `1.5`, expected struct Rules"},
        {"key compared with case", R"({"Gain": 1})", unknown.c_str()},
        // A value visits its keys in byte order, text in the order written.
        {"first key in byte order decides", R"({"ratio": "x", "aaa": 1})", unknown_first.c_str(),
         "invalid type: string \"x\", expected f64"},
        {"too many elements", R"({"strict": [1, 2, 3]})", "invalid length 3, expected fewer elements in array",
         "trailing characters"},
        {"element error ends the array form", R"([1, 2, "x"])",
         "invalid type: string \"x\", expected u32"},
        {"nested strict record passes its error up", R"({"strict": {"c": 1}})",
         "unknown field `c`, expected `a` or `b`"},
        {"nested record of the wrong kind", R"({"strict": 3})",
         "invalid type: integer `3`, expected struct Strict"},
        {"nested record refuses null", R"({"strict": null})",
         "invalid type: null, expected struct Strict"},
        {"lenient record skips unknown keys", R"({"lenient": {"zzz": [1, {}], "weight": 2}})", "(read)"},
        {"lenient record still checks its own keys", R"({"lenient": {"zzz": 1, "enabled": 1}})",
         "invalid type: integer `1`, expected a boolean"},
        {"required fields after all keys", R"({"model": {"x": 1, "minor": "x"}})",
         "invalid type: string \"x\", expected a sequence"},
        {"first missing required field", R"({"model": {"x": 1}})", "missing field `bias`"},
        {"short array with required fields", R"({"model": [[1]]})",
         "invalid length 1, expected struct Model with 2 elements"},
        {"optional record takes null", R"({"model": null})", "(read)"},
    };
    for (const Case& row : cases) check(row);

    // Empty forms give the record's defaults; a short array sets the leading keys.
    EXPECT_EQ(value_read("{}"), Rules{});
    // An empty array is a short array that sets nothing. It is accepted because Rules has no
    // required field; Model refuses [[1]] since `minor` would stay unset.
    EXPECT_EQ(value_read("[]"), Rules{});
    // The elements go to gain, ratio and width in field order. The integers 2 and 3 are accepted
    // by the floating point fields and become 2.0f and 3.0.
    const Rules three = value_read("[2, 3, 4]");
    EXPECT_EQ(std::make_tuple(three.gain, three.ratio, three.width), std::make_tuple(2.0f, 3.0, 4u));
    // `frames` is the fourth field, the first one that the three elements do not reach, so it
    // keeps 1024.
    EXPECT_EQ(three.frames, Rules{}.frames);
    // Keys inside a nested object that are left out take the nested record's own defaults.
    EXPECT_EQ(value_read(R"({"strict": {"b": 5}})").strict, (Strict{1.0, 5.0}));
    // The order of the keys in the text makes no difference.
    EXPECT_EQ(value_read(R"({"width": 9, "gain": 2})"), value_read(R"({"gain": 2, "width": 9})"));
    // A key repeated in settings text keeps its last value.
    EXPECT_EQ(value_read(R"({"ratio": 1, "ratio": 2.5})").ratio, 2.5);
}

TEST(ConfigRulesRecordTest, NumbersByKind) {
    // "invalid type" means the wrong kind of value and "invalid value" the right kind out of
    // range. So 6.0 is a type error for a u32 although it is whole, and 1e3 is a float to the
    // reader, shown as 1000.0. 4294967296 is 2^32, one above the largest u32, and 1e39 lies beyond
    // the largest float, about 3.4e38.
    const Case cases[] = {
        {"null for f32", R"({"gain": null})", "invalid type: null, expected f32"},
        {"string for f64", R"({"ratio": "1"})", "invalid type: string \"1\", expected f64"},
        {"bool for f64", R"({"ratio": true})", "invalid type: boolean `true`, expected f64"},
        // Kept apart from the rule that narrows such a value to an infinity: the field could
        // not write it back (null), so the read refuses it.
        {"beyond the f32 range", R"({"gain": 1e39})", "invalid value: floating point `1e39`, expected f32"},
        {"u32 above its range", R"({"width": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {"largest integer for u32", R"({"width": 18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected u32"},
        {"negative u32", R"({"width": -1})", "invalid value: integer `-1`, expected u32"},
        {"whole float for u32", R"({"width": 6.0})", "invalid type: floating point `6.0`, expected u32"},
        {"exponent for a count", R"({"frames": 1e3})",
         "invalid type: floating point `1000.0`, expected usize"},
        {"fraction for a count", R"({"frames": 2.5})", "invalid type: floating point `2.5`, expected usize"},
        {"negative count", R"({"frames": -9223372036854775808})",
         "invalid value: integer `-9223372036854775808`, expected usize"},
        {"u64 names its width", R"({"seed": -1})", "invalid value: integer `-1`, expected u64"},
        {"null for a count", R"({"frames": null})", "invalid type: null, expected usize"},
        {"null for an infinite float reads infinity", R"({"max_bpm": null})", "(read)"},
    };
    for (const Case& row : cases) check(row);

    // The accepted side of the limits above: 4294967295 is 2^32 - 1 and 18446744073709551615 is
    // 2^64 - 1. 16777217 is 2^24 + 1, the first whole number a float cannot hold; it lies halfway
    // between 16777216 and 16777218 and goes to the even one.
    const Rules read = value_read(
        R"({"gain": 16777217, "ratio": -3, "width": 4294967295, "frames": 18446744073709551615,
            "max_bpm": 200})");
    EXPECT_EQ(read.gain, 16777216.0f);   // an integer rounds to the nearest float
    EXPECT_EQ(read.ratio, -3.0);
    EXPECT_EQ(read.width, 4294967295u);
    // An exact match shows that the count does not pass through a double, which would round 2^64 -
    // 1 up to 2^64.
    EXPECT_EQ(read.frames, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(read.max_bpm, 200.0);
    // A double narrows to the nearest float, ties to even: 1 + 2^-24 lies halfway.
    EXPECT_EQ(value_read(R"({"gain": 1.0000000596046448})").gain, 1.0f);
    // This is the text the writer gives for 0.07f, so reading it must return exactly that float
    // for a round trip to compare equal.
    EXPECT_EQ(value_read(R"({"gain": 0.07000000029802322})").gain, 0.07f);
    EXPECT_TRUE(std::isinf(value_read(R"({"max_bpm": null})").max_bpm));
}

TEST(ConfigRulesRecordTest, OtherKinds) {
    // A list that is too short names the size it should have, while one that is too long says
    // "expected fewer elements in array", or "trailing characters" from text. Pairs and triples
    // are called tuples, std::array an array of its length. A string quoted in an error is escaped
    // again after decoding, so its quote, backslash and line feed show as escapes. An optional
    // field accepts null but otherwise gives the errors of its inner type.
    const Case cases[] = {
        {"integer for a bool", R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
        {"escaped string for a bool", R"({"enabled": "a\"b\\\n"})",
         "invalid type: string \"a\\\"b\\\\\\n\", expected a boolean"},
        {"null for a bool", R"({"enabled": null})", "invalid type: null, expected a boolean"},
        {"number for a string", R"({"label": 1})", "invalid type: integer `1`, expected a string"},
        {"null for a string", R"({"label": null})", "invalid type: null, expected a string"},
        {"pair from an object", R"({"range": {}})", "invalid type: map, expected a tuple of size 2"},
        {"pair of one", R"({"range": [1]})", "invalid length 1, expected a tuple of size 2"},
        {"pair of three", R"({"range": [1, 2, 3]})", "invalid length 3, expected fewer elements in array",
         "trailing characters"},
        {"null in a pair", R"({"range": [1, null]})", "invalid type: null, expected f64"},
        {"null for a pair", R"({"range": null})", "invalid type: null, expected a tuple of size 2"},
        {"triple of two", R"({"comb": [1, 2]})", "invalid length 2, expected a tuple of size 3"},
        {"fixed array of three", R"({"weights": [1, 2, 3]})",
         "invalid length 3, expected an array of length 4"},
        {"fixed array of five", R"({"weights": [1, 2, 3, 4, 5]})",
         "invalid length 5, expected fewer elements in array", "trailing characters"},
        {"fixed array from a number", R"({"weights": 1})",
         "invalid type: integer `1`, expected an array of length 4"},
        {"list from an object", R"({"points": {}})", "invalid type: map, expected a sequence"},
        {"null for a list", R"({"points": null})", "invalid type: null, expected a sequence"},
        {"element of a list", R"({"points": [1, "2"]})", "invalid type: string \"2\", expected f64"},
        {"inner list of lists", R"({"rows": [[1], 2]})", "invalid type: integer `2`, expected a sequence"},
        {"element of a list of lists", R"({"rows": [[1], [true]]})",
         "invalid type: boolean `true`, expected f64"},
        {"list of booleans", R"({"flags": [true, 0]})", "invalid type: integer `0`, expected a boolean"},
        {"path from a number", R"({"model_path": 1})", "invalid type: integer `1`, expected path string"},
        {"optional path takes null", R"({"model_path": null})", "(read)"},
        {"optional pair keeps the pair texts", R"({"ramp": [75]})",
         "invalid length 1, expected a tuple of size 2"},
    };
    for (const Case& row : cases) check(row);

    const Rules read = value_read(
        R"({"comb": [3, 2, 1], "rows": [[1, 2], []], "model_path": "m.onnx", "ramp": [75, 110]})");
    EXPECT_EQ(read.comb, std::make_tuple(3.0, 2.0, 1.0));
    EXPECT_EQ(read.rows, (std::vector<std::vector<double>>{{1.0, 2.0}, {}}));
    // Comparing the optional with a plain path also checks that it is set, since an empty optional
    // is unequal to every path. The same holds for `ramp` below.
    EXPECT_EQ(read.model_path, std::filesystem::path("m.onnx"));
    EXPECT_EQ(read.ramp, std::make_pair(75.0, 110.0));
}

TEST(ConfigRulesRecordTest, Enumerations) {
    // An enumeration is a string or an object with exactly one key. From text, the other shapes of
    // `anchor` share the message "expected value", while a generic value names what it found. The
    // content of a variant without fields must be null, so {"onset": 1} fails with "expected
    // unit", and a variant with fields cannot be named by a bare string.
    const Case cases[] = {
        {"number", R"({"anchor": 3})", "invalid type: integer `3`, expected string or map", "expected value"},
        {"null", R"({"anchor": null})", "invalid type: null, expected string or map", "expected value"},
        {"array", R"({"anchor": []})", "invalid type: sequence, expected string or map", "expected value"},
        {"empty object", R"({"anchor": {}})", "invalid value: map, expected map with a single key",
         "expected value"},
        {"object with two keys", R"({"anchor": {"onset": null, "voiced": null}})",
         "invalid value: map, expected map with a single key", "expected value"},
        {"unknown name", R"({"anchor": "Onset"})",
         "unknown variant `Onset`, expected one of `audible_start`, `voiced`, `onset`"},
        {"unknown single key", R"({"anchor": {"vowel": null}})",
         "unknown variant `vowel`, expected one of `audible_start`, `voiced`, `onset`"},
        {"content for a variant without fields", R"({"anchor": {"onset": 1}})",
         "invalid type: integer `1`, expected unit"},
        {"optional enumeration takes null", R"({"coarse": null})", "(read)"},
        {"optional enumeration keeps the inner texts", R"({"coarse": "x"})",
         "unknown variant `x`, expected one of `audible_start`, `voiced`, `onset`"},
        {"variant with fields named bare", R"({"law": "tolerance"})",
         "invalid type: unit variant, expected struct variant"},
        {"variant with fields given a number", R"({"law": {"tolerance": 1}})",
         "invalid type: integer `1`, expected struct variant",
         "invalid type: integer `1`, expected struct variant Law::Tolerance"},
        {"variant with fields given null", R"({"law": {"tolerance": null}})",
         "invalid type: null, expected struct variant",
         "invalid type: null, expected struct variant Law::Tolerance"},
        // The fields of a variant come as an object only.
        {"variant with fields given an array", R"({"law": {"tolerance": [0.5]}})",
         "invalid type: sequence, expected struct variant",
         "invalid type: sequence, expected struct variant Law::Tolerance"},
        {"missing field of a variant", R"({"law": {"tolerance": {"median_offset": true}}})",
         "missing field `unit_seconds`"},
        {"unknown key inside a variant is skipped", R"({"law": {"tolerance": {"unit_seconds": 1, "x": 2}}})",
         "(read)"},
        {"unknown variant with fields", R"({"law": {"linear": {}}})",
         "unknown variant `linear`, expected `window` or `tolerance`"},
    };
    for (const Case& row : cases) check(row);

    EXPECT_EQ(value_read(R"({"anchor": "onset"})").anchor, Anchor::onset);
    // The object form with null content means the same as the bare string "onset" above.
    EXPECT_EQ(value_read(R"({"anchor": {"onset": null}})").anchor, Anchor::onset);
    EXPECT_EQ(value_read(R"({"law": {"window": null}})").law, Law(Window{}));
    // Equality on the variant compares the alternative as well as its fields. The missing
    // `median_offset` takes its default, false.
    EXPECT_EQ(value_read(R"({"law": {"tolerance": {"unit_seconds": 0.1}}})").law, Law(Tolerance{0.1, false}));
}

TEST(ConfigRulesRecordTest, WriterGivesEveryKeyInByteOrder) {
    Rules rules;
    // Law and model are moved off their defaults so that the text holds a variant with fields and
    // a filled optional record; `coarse`, `model_path` and `ramp` stay empty and must appear as
    // null, not be left out.
    rules.law = Tolerance{0.25, true};
    rules.model = Model{{0.5f}, {true}};
    const zj::Value written = zj::to_value(rules);
    EXPECT_EQ(zj::write(written),
              R"({"anchor":"voiced","coarse":null,"comb":[1.0,0.5,0.25],"enabled":false,)"
              R"("flags":[],"frames":1024,"gain":0.07000000029802322,"label":"x",)"
              R"("law":{"tolerance":{"median_offset":true,"unit_seconds":0.25}},)"
              R"("lenient":{"enabled":true,"weight":0.5},"max_bpm":null,)"
              R"("model":{"bias":[0.5],"minor":[true]},"model_path":null,"points":[0.5],)"
              R"("ramp":null,"range":[0.0,1.0],"ratio":1.5,"rows":[],"seed":7,)"
              R"("strict":{"a":1.0,"b":2.0},"weights":[1.0,2.0,3.0,4.0],"width":3})");
    // Integers keep their kind, so they read back into integer fields.
    EXPECT_TRUE(written["width"].is_u64());
    // The field is a 32-bit float, but a generic value holds it as a double.
    EXPECT_TRUE(written["gain"].is_f64());
    // A variant without fields is written as its bare name, while the tolerance above becomes an
    // object with a single key.
    EXPECT_EQ(zj::write(zj::to_value(Rules{}.law)), R"("window")");

    // Written and read back: the same record, the same text.
    auto back = zj::from_value<Rules>(written);
    // Fatal, because the lines below dereference `back`, which holds no record after a failed
    // read.
    ASSERT_TRUE(back) << back.error().message;
    // Whole records can be compared here because no field is NaN, which is unequal to itself; the
    // infinite `max_bpm` does equal itself.
    EXPECT_EQ(*back, rules);
    EXPECT_EQ(zj::write(zj::to_value(*back)), zj::write(written));

    // A NaN in a float field is written as null, which the field refuses.
    Rules nan = rules;
    nan.gain = std::numeric_limits<float>::quiet_NaN();
    // `ratio` has no null_as_infinity(), so its infinity also becomes null but cannot be read
    // back, unlike that of `max_bpm`.
    nan.ratio = std::numeric_limits<double>::infinity();
    const zj::Value with_nan = zj::to_value(nan);
    EXPECT_TRUE(with_nan["gain"].is_null());
    EXPECT_TRUE(with_nan["ratio"].is_null());
    auto refused = zj::from_value<Rules>(with_nan);
    ASSERT_FALSE(refused);
    // Both nulls would be refused, but keys are visited in byte order and "gain" comes before
    // "ratio", so the message names f32 and not f64.
    EXPECT_EQ(refused.error().message, "invalid type: null, expected f32");
}
