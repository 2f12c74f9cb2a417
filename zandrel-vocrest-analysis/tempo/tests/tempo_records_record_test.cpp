// JSON form of the onset, tempo and rhythm settings: defaults, both read forms, the error
// texts of the strict records and round trips through text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_analysis/tempo.h"
#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_testing/record_errors.h"

namespace za = zandrel_vocrest_analysis;
namespace json = zandrel_vocrest_json;

namespace {

// Pins how the tempo, onset and rhythm settings are read from and written to JSON. The helpers
// read a text either as a value that must succeed or as an error message, and a round trip joins
// writing and reading. The tests compare whole records with default ones, so a member that loses
// its default or its place is noticed. Error texts and key counts are compared literally, so
// adding, renaming or reordering a member means adapting the expectations here.
template <typename T>
std::string value_error(std::string_view text) { return zandrel_vocrest_testing::value_read_error<T>(text); }

template <typename T>
T value_ok(std::string_view text) { return zandrel_vocrest_testing::value_read_ok<T>(text); }

// Written as a generic value (keys in byte order), printed and read back.
template <typename T>
T round_trip(const T& record) {
    // Going through printed text, not just the generic value, also covers how numbers are printed
    // and parsed again.
    const std::string text = json::write(json::to_value(record));
    return value_ok<T>(text);
}

}  // namespace

TEST(TempoConfigRecord, EmptyObjectGivesTheWholeDefaultTreeAndWritesEveryKey) {
    const auto c = value_ok<za::tempo::TempoConfig>("{}");
    EXPECT_EQ(c, za::tempo::TempoConfig{});
    // JSON has no infinity, so the unlimited tempo is written as null, as checked below, and null
    // is read back as infinity. The round trip at the end depends on both directions agreeing.
    EXPECT_TRUE(std::isinf(c.neural.max_bpm));
    EXPECT_FALSE(c.neural.model_path.has_value());
    EXPECT_EQ(c.selection_weights.size(), 13u);

    const json::Value written = json::to_value(c);
    // Stops the test here if the value is not an object, because the next line dereferences the
    // pointer.
    ASSERT_NE(written.if_object(), nullptr);
    // Counts the top-level keys, nested records counting as one each, so a member left out when
    // writing shows up even if it has its default value.
    EXPECT_EQ(written.if_object()->size(), 24u);
    const json::Value* neural = written.find("neural");
    ASSERT_NE(neural, nullptr);
    EXPECT_TRUE(neural->find("max_bpm")->is_null());
    EXPECT_TRUE(neural->find("model_path")->is_null());
    EXPECT_EQ(written.find("downbeat")->if_object()->size(), 7u);
    EXPECT_EQ(round_trip(c), c);
}

TEST(TempoConfigRecord, NestedRecordsKeepTheirOwnDefaults) {
    // Only one member of the nested record is named; its siblings must keep the defaults of their
    // own record. The integer 0 is accepted for a floating-point member.
    const auto c = value_ok<za::tempo::TempoConfig>(R"({"downbeat": {"start_bonus": 0}})");
    za::tempo::TempoConfig expected;
    expected.downbeat.start_bonus = 0.0;
    EXPECT_EQ(c, expected);
    const auto r = value_ok<za::tempo::TempoConfig>(R"({"neural": {"refine": {"enabled": false}}})");
    za::tempo::TempoConfig expected_refine;
    expected_refine.neural.refine.enabled = false;
    EXPECT_EQ(r, expected_refine);
    EXPECT_EQ(value_ok<za::tempo::TempoConfig>(R"({"neural": {"max_bpm": 180}})").neural.max_bpm, 180.0);
    // Null means unlimited for this member only: the max_bpm at the top level and the one in level
    // reject it in the error cases below.
    EXPECT_TRUE(std::isinf(value_ok<za::tempo::TempoConfig>(R"({"neural": {"max_bpm": null}})").neural.max_bpm));
    // This list may have any length, here one less than the default 13, whereas comb_weights
    // insists on three entries.
    EXPECT_EQ(value_ok<za::tempo::TempoConfig>(R"({"selection_weights": [1,2,3,4,5,6,7,8,9,10,11,12]})")
                  .selection_weights.size(),
              12u);
    // A given list replaces the default one, so an empty list really ends up empty.
    EXPECT_TRUE(value_ok<za::tempo::TempoConfig>(R"({"level": {"thin_factors": []}})").level.thin_factors.empty());
    EXPECT_EQ(value_ok<za::tempo::TempoConfig>(R"({"neural": {"model_path": "/tmp/x.onnx"}})").neural.model_path,
              std::filesystem::path("/tmp/x.onnx"));
    EXPECT_EQ(value_ok<za::tempo::TempoConfig>(R"({"beats_per_bar": 3})").beats_per_bar, 3u);
    EXPECT_EQ(value_ok<za::tempo::TempoConfig>(R"({"features": {"min_hz": 30}})").features.min_hz, 30.0);
}

TEST(TempoConfigRecord, ErrorTexts) {
    struct Case { const char* text; const char* message; };
    // The cases cover wrong lengths, wrong number kinds, null where it has no meaning, unknown
    // names and wrong containers. A whole number written as 3.0 is still refused for a count, and
    // a negative integer is reported as a bad value, not a bad type. Unknown names list the
    // accepted ones in member order.
    const Case cases[] = {
        {R"({"comb_weights": [2, 1]})", "invalid length 2, expected an array of length 3"},
        {R"({"comb_weights": [1, 1, 1, 1]})", "invalid length 4, expected fewer elements in array"},
        {R"({"comb_weights": 1})", "invalid type: integer `1`, expected an array of length 3"},
        {R"({"variant_ratios": 1})", "invalid type: integer `1`, expected a sequence"},
        {R"({"beats_per_bar": 3.0})", "invalid type: floating point `3.0`, expected usize"},
        {R"({"beats_per_bar": -3})", "invalid value: integer `-3`, expected usize"},
        {R"({"features": {"bands": 40.0}})", "invalid type: floating point `40.0`, expected usize"},
        {R"({"neural": {"peak_radius": -1}})", "invalid value: integer `-1`, expected usize"},
        {R"({"max_bpm": null})", "invalid type: null, expected f64"},
        {R"({"level": {"max_bpm": null}})", "invalid type: null, expected f64"},
        {R"({"neural": {"model_path": 3}})", "invalid type: integer `3`, expected path string"},
        {R"({"level": {"max_bpms": 1}})",
         "unknown field `max_bpms`, expected one of `enabled`, `min_bpm`, `max_bpm`, `center_bpm`, `thin_factors`"},
        {R"({"neural": {"refine": {"x": 1}}})",
         "unknown field `x`, expected one of `enabled`, `min_beats`, `constant_residual_seconds`, "
         "`snap_window_seconds`, `snap_min_strength`, `spread_window_seconds`, `min_peak_share`"},
        {R"(7)", "invalid type: integer `7`, expected struct TempoConfig"},
        {R"({"downbeat": 7})", "invalid type: integer `7`, expected struct DownbeatConfig"},
        {R"({"features": "x"})", "invalid type: string \"x\", expected struct BeatFeatureConfig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The whole message is compared, so even a change of quotes or punctuation fails.
        EXPECT_EQ(value_error<za::tempo::TempoConfig>(c.text), c.message);
    }
}

TEST(TempoConfigRecord, ArrayFormTakesMembersInOrder) {
    // A shorter array fills the leading members and leaves the rest at their defaults, which the
    // third check shows.
    const auto c = value_ok<za::tempo::TempoConfig>("[60, 200]");
    EXPECT_EQ(c.min_bpm, 60.0);
    EXPECT_EQ(c.max_bpm, 200.0);
    EXPECT_EQ(c.prior_bpm, 120.0);
    // The first 24 elements are valid for the 24 members, with empty objects standing for default
    // nested records. Only the surplus 25th can therefore cause the error.
    const std::string long_array =
        "[50,220,120,1,1000,10000,0.02,4,4,0.25,[1,0.5,0.25],3,0.025,100,0.3,0.04,0.02,[],0.97,[],{},{},{},{},1]";
    EXPECT_EQ(value_error<za::tempo::TempoConfig>(long_array), "invalid length 25, expected fewer elements in array");
}

TEST(OnsetConfigRecord, ThirtyTwoBitMembersWriteTheirExactValues) {
    const za::onset::OnsetConfig c;
    const std::string text = json::write(json::to_value(c));
    // The 32-bit value nearest to 1.2 is printed with the digits of its exact widening to 64 bits.
    // Printing 1.2 would hide that the member holds a slightly different number.
    EXPECT_NE(text.find("1.2000000476837158"), std::string::npos) << text;
    EXPECT_NE(text.find("0.05999999865889549"), std::string::npos) << text;
    EXPECT_EQ(round_trip(c), c);
    const auto a = value_ok<za::onset::OnsetConfig>("[0.2]");
    // Comparing with the 64-bit literal 0.2 holds only because this member is not narrowed to 32
    // bits.
    EXPECT_EQ(a.median_seconds, 0.2);
    EXPECT_EQ(a.k_at_0, 4.0f);
    EXPECT_EQ(value_error<za::onset::OnsetConfig>("[1,1,1,1,1,1]"), "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(value_error<za::onset::OnsetConfig>("true"), "invalid type: boolean `true`, expected struct OnsetConfig");
}

TEST(RhythmConfigRecord, DefaultsKindsAndErrors) {
    EXPECT_EQ(value_ok<za::rhythm::RhythmConfig>("{}"), za::rhythm::RhythmConfig{});
    // An empty array is the positional form with no member given, so it equals the empty object.
    EXPECT_EQ(value_ok<za::rhythm::RhythmConfig>("[]"), za::rhythm::RhythmConfig{});
    const za::rhythm::RhythmConfig defaults;
    const json::Value written = json::to_value(defaults);
    EXPECT_EQ(written.if_object()->size(), 63u);
    EXPECT_EQ(round_trip(defaults), defaults);
    // 4294967295 is 2^32 - 1, the largest value the member can hold; one more is the first error
    // case below.
    EXPECT_EQ(value_ok<za::rhythm::RhythmConfig>(R"({"grid_denominator": 4294967295})").grid_denominator, 4294967295u);
    EXPECT_EQ(value_ok<za::rhythm::RhythmConfig>(R"({"min_bpm": 40})").min_bpm, 40.0);

    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {R"({"grid_denominator": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"block_events": 256.0})", "invalid type: floating point `256.0`, expected usize"},
        {R"({"min_bpm": null})", "invalid type: null, expected f64"},
        {R"({"agree_fallback": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"("x")", "invalid type: string \"x\", expected struct RhythmConfig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value_error<za::rhythm::RhythmConfig>(c.text), c.message);
    }
    const std::string unknown = value_error<za::rhythm::RhythmConfig>(R"({"tempo": 1})");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 on success, npos otherwise. The full list of 63 names is not repeated here.
    EXPECT_EQ(unknown.rfind("unknown field `tempo`, expected one of `min_interval_seconds`, `accent_level`, ", 0), 0u)
        << unknown;
    // A second sample from the list, which also fixes that these two names stand next to each
    // other in this order.
    EXPECT_NE(unknown.find("`mix_tracker_frame_median_floor`, `mix_tracker_min_beat_confidence`"), std::string::npos);
}
