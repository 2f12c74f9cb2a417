// Records described once: reading from text and from values (every error text), the
// array form, enumerations, writing in both key orders, field options, and schemas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sample_records.h"

namespace zj = zandrel_vocrest_json;
using namespace samples;

namespace {

// Reads a record straight from text and reduces the result to one string, so a table row can hold
// success and failure alike. Success gives "ok" and says nothing about the fields read; a failure
// gives the reader's message, which ends in the line and column.
template <typename T>
std::string text_outcome(std::string_view text) {
    auto read = zj::read<T>(text);
    return read ? "ok" : read.error().message;
}

// Takes the longer way to the same record: text to a generic value, then value to record. The
// "unparsable: " prefix keeps a syntax error apart from a refusal by the record. For `{"bpm":1.}`
// parsing already fails, so the outcome has the prefix and still a position; messages from
// `from_value` have none, because a value does not remember where it stood in the text.
template <typename T>
std::string value_outcome(std::string_view text) {
    auto parsed = zj::parse(text);
    if (!parsed) return "unparsable: " + parsed.error().message;
    auto read = zj::from_value<T>(*parsed);
    return read ? "ok" : read.error().message;
}

// One input, the outcome when read from text (with position) and from a value.
struct Case {
    // Goes to SCOPED_TRACE, which is how a failing row is told apart from the others that run
    // through the same two comparisons.
    const char* name;
    // The table only borrows this pointer. A row built from a `std::string` needs that string to
    // outlive the loop over the table.
    const char* json;
    const char* from_text;
    const char* from_value;
};

// Holds the keys TempoMap requires, without braces, in exactly 41 characters. Expected columns
// depend on that length: with the opening brace in front, appended text starts at column 43.
// Changing a number here to one with more digits shifts the columns of the rows built on it.
constexpr const char* tempo_keys = R"("sample_rate":48000,"points":[],"bpm":120)";

// Pastes `extra` directly behind the last required key, so it must bring its own leading comma.
std::string tempo_with(std::string_view extra) {
    return std::string("{") + tempo_keys + std::string(extra) + "}";
}

}  // namespace

TEST(RecordTest, DocumentRecordErrorTexts) {
    // Named locals rather than temporaries, because the rows below keep `c_str()` pointers into
    // them until the loop has finished.
    const std::string origin_two = tempo_with(R"(,"origin":{"user":null,"host":null})");
    const std::string origin_unit = tempo_with(R"(,"origin":{"user":1})");
    // The column can be worked out from `tempo_keys`: the added comma is column 43, `"origin"`
    // takes 44 to 51, the colon is 52, and the 3 stands at 53, the position the row expects.
    const std::string origin_number = tempo_with(R"(,"origin":3)");
    const std::string origin_unknown = tempo_with(R"(,"origin":"auto")");
    // The repeated key spans columns 44 to 48, and the text reader refuses it there, before it
    // looks at the second number.
    const std::string duplicate = tempo_with(R"(,"bpm":1)");
    // Where a row has several faults, the one met first is reported. `{"sample_rate":-1}` also
    // lacks `points` and `bpm`, but the bad number turns up while members are read, whereas a
    // missing key is known only at the closing brace: `{"sample_rate":48000,"bpm":120}` fails at
    // column 31, its last character. For a long array the text reader stops at the surplus
    // element, column 27, while the value reader can state the whole length, 6.
    const Case cases[] = {
        {"missing required key", R"({"sample_rate":48000,"bpm":120})",
         "missing field `points` at line 1 column 31", "missing field `points`"},
        {"key differing by case is unknown and skipped", R"({"Sample_rate":1,"points":[],"bpm":1})",
         "missing field `sample_rate` at line 1 column 37", "missing field `sample_rate`"},
        // A value has each key once, so only text can repeat one.
        {"duplicate key", duplicate.c_str(), "duplicate field `bpm` at line 1 column 48", "ok"},
        {"short array", "[48000]",
         "invalid length 1, expected struct TempoMap with 5 elements at line 1 column 7",
         "invalid length 1, expected struct TempoMap with 5 elements"},
        {"long array", R"([48000,[],120,true,"user",1])", "trailing characters at line 1 column 27",
         "invalid length 6, expected fewer elements in array"},
        {"string for a record", R"("x")",
         "invalid type: string \"x\", expected struct TempoMap at line 1 column 3",
         "invalid type: string \"x\", expected struct TempoMap"},
        {"null for a record", "null", "invalid type: null, expected struct TempoMap at line 1 column 4",
         "invalid type: null, expected struct TempoMap"},
        {"nested record error passes up", R"({"sample_rate":48000,"points":[{"beat":1}],"bpm":120})",
         "missing field `sample` at line 1 column 41", "missing field `sample`"},
        {"unknown variant", origin_unknown.c_str(),
         "unknown variant `auto`, expected one of `default`, `detected`, `user`, `host` at line 1 column 58",
         "unknown variant `auto`, expected one of `default`, `detected`, `user`, `host`"},
        {"variant object with a second key", origin_two.c_str(), "expected value at line 1 column 64",
         "invalid value: map, expected map with a single key"},
        {"variant object with content", origin_unit.c_str(),
         "invalid type: integer `1`, expected unit at line 1 column 61",
         "invalid type: integer `1`, expected unit"},
        {"variant from a number", origin_number.c_str(), "expected value at line 1 column 53",
         "invalid type: integer `3`, expected string or map"},
        {"negative unsigned", R"({"sample_rate":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17",
         "invalid value: integer `-1`, expected u32"},
        {"unsigned too large", R"({"sample_rate":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 25",
         "invalid value: integer `4294967296`, expected u32"},
        {"fraction for unsigned", R"({"sample_rate":2.5})",
         "invalid type: floating point `2.5`, expected u32 at line 1 column 18",
         "invalid type: floating point `2.5`, expected u32"},
        {"whole float for unsigned", R"({"sample_rate":6.0})",
         "invalid type: floating point `6.0`, expected u32 at line 1 column 18",
         "invalid type: floating point `6.0`, expected u32"},
        {"null for a float", R"({"bpm":null})", "invalid type: null, expected f64 at line 1 column 11",
         "invalid type: null, expected f64"},
        {"object for a list", R"({"points":{}})", "invalid type: map, expected a sequence at line 1 column 10",
         "invalid type: map, expected a sequence"},
        {"syntax error inside", R"({"bpm":1.})", "invalid number at line 1 column 10",
         "unparsable: invalid number at line 1 column 10"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The left side is a `std::string`, so the comparison is by content although the row holds
        // plain pointers.
        EXPECT_EQ(text_outcome<TempoMap>(row.json), row.from_text);
        EXPECT_EQ(value_outcome<TempoMap>(row.json), row.from_value);
    }
}

// These records refuse unknown keys. A key is refused as soon as it has been read: `"onset"` ends
// at column 23, and the 0.2 after it plays no part. The message lists the accepted keys in the
// order the record describes them.
TEST(RecordTest, ConfigurationRecordErrorTexts) {
    const Case cases[] = {
        {"unknown key lists the keys", R"({"frames": 0.1, "onset": 0.2})",
         "unknown field `onset`, expected one of `frames`, `track`, `onsets`, `notes`, `finish`, "
         "`potential` at line 1 column 23",
         "unknown field `onset`, expected one of `frames`, `track`, `onsets`, `notes`, `finish`, `potential`"},
        {"too many elements", "[1,2,3,4,5,6,7]", "trailing characters at line 1 column 14",
         "invalid length 7, expected fewer elements in array"},
        {"null for f32", R"({"frames":null})", "invalid type: null, expected f32 at line 1 column 14",
         "invalid type: null, expected f32"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text_outcome<ProgressShares>(row.json), row.from_text);
        EXPECT_EQ(value_outcome<ProgressShares>(row.json), row.from_value);
    }

    // Both readers stop at their first failure but can meet the keys in different orders: text is
    // read as written, so `gain` fails there, while the value reader reaches `aaa` first. The rows
    // for `frames` expect the word usize although the member is a 64-bit integer, because its
    // field is marked `.usize()`. `limit` accepts null; for other content it gives the messages of
    // the u32 inside it.
    const Case kinds[] = {
        // In a value the keys come in byte order, so `aaa` is met before `gain`.
        {"first failing key in byte order", R"({"gain":"x","aaa":1})",
         "invalid type: string \"x\", expected f32 at line 1 column 11",
         "unknown field `aaa`, expected one of `gain`, `ratio`, `count`, `frames`, `enabled`, "
         "`label`, `range`, `weights`, `flags`, `limit`, `origin`"},
        {"fraction for a count", R"({"frames":2.5})",
         "invalid type: floating point `2.5`, expected usize at line 1 column 13",
         "invalid type: floating point `2.5`, expected usize"},
        {"negative count", R"({"frames":-1})", "invalid value: integer `-1`, expected usize at line 1 column 12",
         "invalid value: integer `-1`, expected usize"},
        {"integer for a bool", R"({"enabled":1})", "invalid type: integer `1`, expected a boolean at line 1 column 12",
         "invalid type: integer `1`, expected a boolean"},
        {"string for a bool", R"({"enabled":"true"})",
         "invalid type: string \"true\", expected a boolean at line 1 column 17",
         "invalid type: string \"true\", expected a boolean"},
        {"pair too short", R"({"range":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 12",
         "invalid length 1, expected a tuple of size 2"},
        {"pair empty", R"({"range":[]})", "invalid length 0, expected a tuple of size 2 at line 1 column 11",
         "invalid length 0, expected a tuple of size 2"},
        {"pair too long", R"({"range":[1,2,3]})", "trailing characters at line 1 column 15",
         "invalid length 3, expected fewer elements in array"},
        {"pair element not a number", R"({"range":[1,"a"]})",
         "invalid type: string \"a\", expected f64 at line 1 column 15",
         "invalid type: string \"a\", expected f64"},
        {"fixed array too short", R"({"weights":[1,2]})",
         "invalid length 2, expected an array of length 3 at line 1 column 16",
         "invalid length 2, expected an array of length 3"},
        {"bool list element", R"({"flags":[true,1]})", "invalid type: integer `1`, expected a boolean at line 1 column 16",
         "invalid type: integer `1`, expected a boolean"},
        {"enumeration from a number", R"({"origin":3})", "expected value at line 1 column 11",
         "invalid type: integer `3`, expected string or map"},
        {"enumeration from an empty object", R"({"origin":{}})", "expected value at line 1 column 12",
         "invalid value: map, expected map with a single key"},
        {"optional takes null", R"({"limit":null})", "ok", "ok"},
        {"optional keeps the inner texts", R"({"limit":-3})",
         "invalid value: integer `-3`, expected u32 at line 1 column 11",
         "invalid value: integer `-3`, expected u32"},
    };
    for (const auto& row : kinds) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text_outcome<KindsConfig>(row.json), row.from_text);
        EXPECT_EQ(value_outcome<KindsConfig>(row.json), row.from_value);
    }
}

// The order of the described fields is behaviour, not layout: it fixes the positions of the array
// form, the key lists in error texts and the order in which `write_record` writes. `origin` is
// listed even though writing leaves it out when it is unset.
TEST(RecordTest, KeyListInDeclarationOrder) {
    EXPECT_EQ(zj::record_keys<TempoMap>(),
              (std::vector<std::string_view>{"sample_rate", "points", "bpm", "free", "origin"}));
    EXPECT_TRUE(zj::record_keys<NoArgs>().empty());
}

// Works because ProgressShares has no required field: an absent key or array slot falls back to
// the record's default. A record with required keys refuses the same shapes.
TEST(RecordTest, EmptyObjectAndEmptyArrayGiveTheDefaults) {
    for (const char* json : {"{}", "[]"}) {
        SCOPED_TRACE(json);
        auto text = zj::read<ProgressShares>(json);
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(*text, ProgressShares{});
        auto value = zj::from_value<ProgressShares>(*zj::parse(json));
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ(*value, ProgressShares{});
    }
    // A short array sets the leading keys and defaults the rest.
    auto three = zj::read<ProgressShares>("[0.1, 0.2, 0.3]");
    // Asserted rather than expected, since the lines below dereference the result.
    ASSERT_TRUE(three);
    // The third element lands in the third described field. `notes` is the fourth, gets no element
    // and keeps its default of 0.38. The comparisons are exact, so the number must be read as the
    // nearest float.
    EXPECT_EQ(three->onsets, 0.3f);
    EXPECT_EQ(three->notes, 0.38f);
    // Required keys: the short array names the record and its key count.
    EXPECT_EQ(text_outcome<ChordModel>("[[]]"),
              "invalid length 1, expected struct ChordModel with 3 elements at line 1 column 4");
}

// The limit is that of the field's own type. 1e38 is below the largest float, about 3.4e38, and is
// taken; 1e39 is above it and is refused, although a double holds it easily. A whole number such
// as 3 is accepted for a float field, while the reverse, 6.0 for an unsigned field, is not.
TEST(RecordTest, FloatFieldsTakeNumbersAtTheirWidthAndRefuseWhatTheyCannotWriteBack) {
    auto shares = zj::read<ProgressShares>(R"({"frames": 3, "track": 1e38, "notes": 0.1})");
    ASSERT_TRUE(shares) << shares.error().message;
    EXPECT_EQ(shares->frames, 3.0f);
    EXPECT_EQ(shares->track, 1e38f);
    EXPECT_EQ(shares->notes, 0.1f);
    // Beyond the float range the value would be an infinity, written as null, which the
    // field does not read: refused in both readers.
    EXPECT_EQ(text_outcome<ProgressShares>(R"({"track": 1e39})"),
              "invalid value: floating point `1e39`, expected f32 at line 1 column 14");
    // Parsing succeeds here, since the generic value can carry -1e39; the refusal comes from the
    // conversion to the field, which is why the message has neither the "unparsable: " prefix nor
    // a position.
    EXPECT_EQ(value_outcome<ProgressShares>(R"({"onsets": -1e39})"),
              "invalid value: floating point `-1e39`, expected f32");
}

// A variant without content can be spelt as its name or as an object with that name as its single
// key and null as the content. Both readers accept both spellings, and spaces around the tokens
// make no difference.
TEST(RecordTest, EnumerationsReadFromNameOrUnitObject) {
    for (const char* json : {R"("user")", R"({"user": null})", R"( { "user" : null } )"}) {
        SCOPED_TRACE(json);
        auto text = zj::read<TempoOrigin>(json);
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(*text, TempoOrigin::user);
        // The parse result is dereferenced without a check, so the literals in this list have to
        // be valid JSON.
        auto value = zj::from_value<TempoOrigin>(*zj::parse(json));
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ(*value, TempoOrigin::user);
    }
    // Writing gives the plain string, not the object form. The text comes from the described
    // names, so the enumerator `default_map` is written as "default".
    EXPECT_EQ(zj::write(zj::to_value(TempoOrigin::default_map)), R"("default")");
}

// Covers what `from_args` adds to `from_value`: null stands for an empty argument list, whereas
// `from_value` refuses null for a record. The expected messages use the described name of a
// record, so SetArgs and SettingsSet both appear as `struct Set`.
TEST(RecordTest, ArgumentRecordShapes) {
    // Arguments: null, {} and [] decode alike for a record whose fields all have defaults.
    for (const char* json : {"null", "{}", "[]"}) {
        SCOPED_TRACE(json);
        EXPECT_TRUE(zj::from_args<ProgressShares>(*zj::parse(json)));
        EXPECT_TRUE(zj::from_args<NoArgs>(*zj::parse(json)));
    }
    EXPECT_EQ(value_outcome<NoArgs>("[1]"), "invalid length 1, expected fewer elements in array");
    // The same input gives two outcomes because strictness belongs to the record's description:
    // NoArgs skips the unknown key, StrictNoArgs refuses it. With no keys to list, the message
    // says so instead.
    EXPECT_EQ(value_outcome<NoArgs>(R"({"a":1})"), "ok");
    EXPECT_EQ(value_outcome<StrictNoArgs>(R"({"a":1})"), "unknown field `a`, there are no fields");
    EXPECT_EQ(value_outcome<NoArgs>("true"), "invalid type: boolean `true`, expected struct NoArgs");
    EXPECT_EQ(value_outcome<SetArgs>(R"("x")"), "invalid type: string \"x\", expected struct Set");
    // The settings command's record: array form by position, a short array names the record.
    auto by_position = zj::from_args<SettingsSet>(*zj::parse(R"(["detect.segment.boundary.threshold", 0.5])"));
    auto by_name = zj::from_args<SettingsSet>(
        *zj::parse(R"({"value": 0.5, "path": "detect.segment.boundary.threshold"})"));
    // Both results are checked before either is dereferenced. The object names its keys in the
    // reverse of the described order and must still fill the same fields as the array, which goes
    // by position alone.
    ASSERT_TRUE(by_position && by_name);
    EXPECT_EQ(by_position->path, by_name->path);
    EXPECT_EQ(by_position->value, by_name->value);
    EXPECT_EQ(value_outcome<SettingsSet>(R"(["detect.segment.boundary.threshold"])"),
              "invalid length 1, expected struct Set with 2 elements");
    EXPECT_EQ(value_outcome<SettingsSet>(R"({"value": 1})"), "missing field `path`");
    // `value` is missing as well, but the unknown key is met before the reader can conclude that.
    // With exactly two keys the message joins them with "or" instead of "expected one of".
    EXPECT_EQ(value_outcome<SettingsSet>(R"({"path": "p", "valeu": 1})"),
              "unknown field `valeu`, expected `path` or `value`");
    // Array form by position; a second key name reads the same field.
    auto set = zj::from_args<SetArgs>(*zj::parse(R"(["detect.segment.boundary.threshold", 0.5])"));
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(set->path, "detect.segment.boundary.threshold");
    EXPECT_EQ(set->value, zj::Value(0.5));
    auto shifted = zj::from_args<SetArgs>(*zj::parse(R"({"path":"p","value":1,"shift":7})"));
    ASSERT_TRUE(shifted);
    // `shift` is described as an alias of `offset`. The 7 shows that the alias was read, as an
    // unset `offset` would be -2.
    EXPECT_EQ(shifted->offset, 7);
    // A value's keys come in byte order: the second name met is the one named.
    EXPECT_EQ(value_outcome<SetArgs>(R"({"path":"p","value":1,"offset":1,"shift":7})"),
              "duplicate field `shift`");
    // The message names the key as it was spelt, not the field's main name. In this text `shift`
    // comes first, so `offset`, ending at column 40, is the repeat; in the value above, `offset`
    // sorts before `shift` and the roles are swapped.
    EXPECT_EQ(text_outcome<SetArgs>(R"({"path":"p","value":1,"shift":7,"offset":1})"),
              "duplicate field `offset` at line 1 column 40");
    // The count in the message covers all described fields, optional ones included: six, although
    // only `path` and `value` are required.
    EXPECT_EQ(value_outcome<SetArgs>(R"(["p"])"), "invalid length 1, expected struct Set with 6 elements");
}

// Both bounds belong to the range, as the first row shows with -48, 16, 24 and -96. The check
// applies to the content: null passes for an optional, and one bad element refuses a whole list. A
// near key is suggested for a missing letter, two swapped letters or the start of exactly one key;
// otherwise the message lists the keys.
TEST(RecordTest, RangesAndMisspeltKeysOfArguments) {
    const Case cases[] = {
        {"inside, bounds included", R"({"semitones":-48,"steps":16,"gains_db":[24,-96]})", "ok", "ok"},
        {"above", R"({"semitones":1000})", "`semitones` out of range -48 to 48: 1000 at line 1 column 17",
         "`semitones` out of range -48 to 48: 1000"},
        {"below, fraction", R"({"semitones":-48.5})", "`semitones` out of range -48 to 48: -48.5 at line 1 column 18",
         "`semitones` out of range -48 to 48: -48.5"},
        {"far beyond a float", R"({"semitones":1e35})", "`semitones` out of range -48 to 48: 1e35 at line 1 column 17",
         "`semitones` out of range -48 to 48: 1e35"},
        {"optional integer", R"({"steps":0})", "`steps` out of range 1 to 16: 0 at line 1 column 10",
         "`steps` out of range 1 to 16: 0"},
        {"null optional", R"({"steps":null})", "ok", "ok"},
        {"one element of a list", R"({"gains_db":[0,30]})", "`gains_db` out of range -96 to 24: 30 at line 1 column 18",
         "`gains_db` out of range -96 to 24: 30"},
        {"array form", R"([100])", "`semitones` out of range -48 to 48: 100 at line 1 column 4",
         "`semitones` out of range -48 to 48: 100"},
        {"misspelt key", R"({"semitone":1})", "unknown field `semitone`, did you mean `semitones`? at line 1 column 11",
         "unknown field `semitone`, did you mean `semitones`?"},
        {"swapped letters", R"({"psoition":1})", "unknown field `psoition`, did you mean `position`? at line 1 column 11",
         "unknown field `psoition`, did you mean `position`?"},
        {"start of a key", R"({"gains":[1]})", "unknown field `gains`, did you mean `gains_db`? at line 1 column 8",
         "unknown field `gains`, did you mean `gains_db`?"},
        // The start of two keys is a guess between them: none is made.
        {"start of two keys", R"({"pos":1})",
         "unknown field `pos`, expected one of `semitones`, `steps`, `gains_db`, `position`, `position_end` at line 1 "
         "column 6",
         "unknown field `pos`, expected one of `semitones`, `steps`, `gains_db`, `position`, `position_end`"},
        {"nothing near", R"({"bogus":3})",
         "unknown field `bogus`, expected one of `semitones`, `steps`, `gains_db`, `position`, `position_end` at line 1 "
         "column 8",
         "unknown field `bogus`, expected one of `semitones`, `steps`, `gains_db`, `position`, `position_end`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_outcome<ShiftArgs>(c.json), c.from_text);
        EXPECT_EQ(value_outcome<ShiftArgs>(c.json), c.from_value);
    }
}

// A position in a pair has its own bounds. In `changes` the first number may be 0 to 100 and the
// second 10 to 999, so 101 is refused in first place although it would be fine in second. The
// message gives the range that was broken but not which place in the pair broke it.
TEST(RecordTest, EachNumberOfAPairIsHeldToItsOwnRange) {
    const Case cases[] = {
        {"bounds included", R"({"changes":[[0,10],[100,999]],"points":[[-1,48],[1,-48]]})", "ok", "ok"},
        {"second of a pair above", R"({"changes":[[0,10],[50,1000]]})",
         "`changes` out of range 10 to 999: 1000 at line 1 column 29", "`changes` out of range 10 to 999: 1000"},
        {"second of a pair below", R"({"changes":[[0,9.5]]})", "`changes` out of range 10 to 999: 9.5 at line 1 column 20",
         "`changes` out of range 10 to 999: 9.5"},
        {"first of a pair", R"({"changes":[[101,120]]})", "`changes` out of range 0 to 100: 101 at line 1 column 22",
         "`changes` out of range 0 to 100: 101"},
        {"second of an array pair", R"({"points":[[0,48.5]]})", "`points` out of range -48 to 48: 48.5 at line 1 column 20",
         "`points` out of range -48 to 48: 48.5"},
        {"first of an array pair", R"({"points":[[-2,0]]})", "`points` out of range -1 to 1: -2 at line 1 column 18",
         "`points` out of range -1 to 1: -2"},
        // A stored pair outside its held range is read as it is.
        {"held", R"({"spans":[[-5,50]]})", "ok", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_outcome<PairArgs>(c.json), c.from_text);
        EXPECT_EQ(value_outcome<PairArgs>(c.json), c.from_value);
    }
    // Filled in memory, so no reader has looked at these numbers. The question about the range has
    // to come before `hold_ranges`, which overwrites the numbers it corrects.
    PairArgs stored;
    stored.spans = {{-5.0, 50.0}, {2.0, 3.0}};
    // Only the first number outside is reported: -5 at `[0][0]`, although the 50 next to it is
    // outside as well. The fallback "inside" makes a failure readable if nothing is found.
    EXPECT_EQ(zj::outside_held_range(stored, "").value_or("inside"), "`spans[0][0]` out of range 0 to 10: -5");
    std::vector<std::string> held;
    // Changes the record in place, moving a number outside to the nearer bound: -5 becomes 0 and
    // 50 becomes 10. The pair 2 and 3 lies inside 0 to 10, so it stays as it is and adds no note.
    zj::hold_ranges(stored, "", held);
    EXPECT_EQ(stored.spans, (std::vector<std::array<double, 2>>{{0.0, 10.0}, {2.0, 3.0}}));
    EXPECT_EQ(held, (std::vector<std::string>{"`spans[0][0]` held to 0: -5", "`spans[0][1]` held to 10: 50"}));
}

// `write_record` follows the description, whereas `to_value` yields an object whose keys are in
// byte order, so `sample_rate` moves from first to last.
TEST(RecordTest, FilesWriteInDeclarationOrderValuesInByteOrder) {
    TempoMap map;
    map.points = {{0.0, 0.0}, {4.0, 96000.5}};
    // `origin` is unset and left out entirely, while `free` is written although it still has its
    // default: omission has to be asked for with `skip_if_none`. Whole floats keep their ".0", so
    // 120 is written as 120.0.
    EXPECT_EQ(zj::write_record(map),
              R"({"sample_rate":48000,"points":[{"beat":0.0,"sample":0.0},{"beat":4.0,"sample":96000.5}],"bpm":120.0,"free":false})");
    map.origin = TempoOrigin::host;
    EXPECT_EQ(zj::write_record(map, zj::Style::pretty),
              "{\n"
              "  \"sample_rate\": 48000,\n"
              "  \"points\": [\n"
              "    {\n"
              "      \"beat\": 0.0,\n"
              "      \"sample\": 0.0\n"
              "    },\n"
              "    {\n"
              "      \"beat\": 4.0,\n"
              "      \"sample\": 96000.5\n"
              "    }\n"
              "  ],\n"
              "  \"bpm\": 120.0,\n"
              "  \"free\": false,\n"
              "  \"origin\": \"host\"\n"
              "}");
    EXPECT_EQ(zj::write(zj::to_value(map)),
              R"({"bpm":120.0,"free":false,"origin":"host","points":[{"beat":0.0,"sample":0.0},{"beat":4.0,"sample":96000.5}],"sample_rate":48000})");
    // Closes the circle through the pretty form, so line breaks and indentation must not affect
    // reading. The comparison is memberwise and exact.
    auto back = zj::read<TempoMap>(zj::write_record(map, zj::Style::pretty));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, map);
}

// The same float has two spellings. `write_record` knows the field is a float and writes the short
// 0.07; a value stores a double, and the nearest float to 0.07, once widened, needs the digits
// 0.07000000029802322.
TEST(RecordTest, FloatsWriteAtTheirWidthInTextAndWidenedInValues) {
    ProgressShares shares;
    EXPECT_EQ(zj::write_record(shares),
              R"({"frames":0.07,"track":0.25,"onsets":0.3,"notes":0.38,"finish":0.42,"potential":0.5})");
    const zj::Value v = zj::to_value(shares);
    EXPECT_EQ(zj::write(v["frames"]), "0.07000000029802322");
    // Both forms read back to the same record.
    EXPECT_EQ(*zj::from_value<ProgressShares>(v), shares);
    // The long digits are rounded to a float again on reading, which gives the same bits, so text
    // made from a value is as good a source as text from the record itself.
    EXPECT_EQ(*zj::read<ProgressShares>(zj::write(v)), shares);
    EXPECT_EQ(*zj::read<ProgressShares>(zj::write_record(shares)), shares);
}

// JSON has no spelling for NaN, so null is written in both forms. The field is not optional and
// refuses null, which makes this a one-way trip: the writing succeeds and the error appears only
// on reading.
TEST(RecordTest, NonFiniteFloatWritesNullThatDoesNotReadBack) {
    ProgressShares shares;
    shares.track = std::numeric_limits<float>::quiet_NaN();
    const zj::Value v = zj::to_value(shares);
    EXPECT_TRUE(v["track"].is_null());
    EXPECT_EQ(zj::from_value<ProgressShares>(v).error().message, "invalid type: null, expected f32");
    const std::string text = zj::write_record(shares);
    // `frames` is read without trouble first; the null of `track` takes columns 24 to 27, and the
    // position is that of its last character.
    EXPECT_EQ(zj::read<ProgressShares>(text).error().message,
              "invalid type: null, expected f32 at line 1 column 27");
}

TEST(RecordTest, KindsRoundTripThroughBothForms) {
    KindsConfig config;
    config.gain = 0.6f;
    // The largest 64-bit unsigned number. A double is exact for whole numbers only up to 2^53, so
    // this survives only if both forms carry integers as integers.
    config.frames = 18446744073709551615u;
    config.range = {-1.5, 2.0};
    config.flags = {true, false};
    config.limit = 9;
    config.origin = TempoOrigin::host;
    // The tab and the quotes must be escaped in the text and restored on reading.
    config.label = "tab\there \"quoted\"";
    EXPECT_EQ(zj::write(zj::to_value(config)["gain"]), "0.6000000238418579");
    auto from_value = zj::from_value<KindsConfig>(zj::to_value(config));
    ASSERT_TRUE(from_value) << from_value.error().message;
    EXPECT_EQ(*from_value, config);
    auto from_text = zj::read<KindsConfig>(zj::write_record(config, zj::Style::pretty));
    ASSERT_TRUE(from_text) << from_text.error().message;
    EXPECT_EQ(*from_text, config);
}

// A map differs from a record in two ways. A repeated key is not refused, the later number wins,
// so `b` ends as 3. An empty array is not an empty map, although for a record with defaults `[]`
// and `{}` are alike.
TEST(RecordTest, MapsOfTextKeys) {
    using Map = std::map<std::string, std::uint32_t>;
    auto text = zj::read<Map>(R"({"b": 2, "a": 1, "b": 3})");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, (Map{{"a", 1}, {"b", 3}}));
    // The keys come out sorted because `std::map` keeps them so; the order in the source text is
    // lost.
    EXPECT_EQ(zj::write_record(*text), R"({"a":1,"b":3})");
    EXPECT_EQ(zj::read<Map>(R"({"a": -1})").error().message,
              "invalid value: integer `-1`, expected u32 at line 1 column 8");
    EXPECT_EQ(zj::from_value<Map>(zj::Value::array()).error().message,
              "invalid type: sequence, expected a map");
    EXPECT_EQ(*zj::from_value<Map>(zj::to_value(*text)), *text);
}
