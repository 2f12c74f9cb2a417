// JSON forms of the segmentation settings and their nested records, and of the potential-note
// settings: defaults of absent keys (the segmentation's own versus a nested record's), the
// error texts, and round trips.
#include <gtest/gtest.h>

#include "zandrel_vocrest_analysis/assign.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_json/json.h"

namespace json = zandrel_vocrest_json;
namespace seg = zandrel_vocrest_analysis::segment;
using zandrel_vocrest_analysis::assign::AssignConfig;
using zandrel_vocrest_analysis::drift::DriftConfig;
using zandrel_vocrest_analysis::drift::DriftKind;
using zandrel_vocrest_analysis::onset_place::OnsetConfig;

namespace {

// T appears only in the return type and must be named by the caller. A failed conversion is handed
// back in the Result, so tests can examine either the record or its error.
template <typename T>
json::Result<T> read(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return json::from_value<T>(*value);
}

// A text that reads without error yields "(read)", so a case that wrongly succeeds shows up as a
// plain mismatch of strings.
template <typename T>
std::string error_of(std::string_view text) {
    const auto r = read<T>(text);
    return r ? std::string("(read)") : r.error().message;
}

}  // namespace

// Two sets of defaults are in play. A key left out keeps what SegmentConfig sets for it, while a
// nested object that is present, even an empty one, starts from the nested type. Writing "centre":
// {} therefore changes the settings.
TEST(SegmentConfigRecord, AbsentKeysTakeTheSegmentationDefaultsAndPresentRecordsTheirOwn) {
    const auto empty = read<seg::SegmentConfig>("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, seg::SegmentConfig{});
    EXPECT_EQ(empty->centre.statistic, seg::CentreStatistic::tail_hann_median);
    EXPECT_EQ(seg::boundary_settings(empty->boundary).scorer, "sequence_v3");
    EXPECT_FLOAT_EQ(seg::boundary_settings(empty->boundary).threshold, 0.4f);
    EXPECT_DOUBLE_EQ(seg::boundary_settings(empty->boundary).min_gap_seconds, 0.06);
    // An empty array behaves like an empty object: every position is absent.
    EXPECT_EQ(*read<seg::SegmentConfig>("[]"), seg::SegmentConfig{});

    // A present nested object starts from that record's own defaults.
    const auto nested = read<seg::SegmentConfig>(R"({"centre": {}, "boundary": {}})");
    ASSERT_TRUE(nested);
    // The same field was tail_hann_median above, where the key was absent. The boundary scorer and
    // threshold switch likewise, from sequence_v3 at 0.4 to trees at 0.55.
    EXPECT_EQ(nested->centre.statistic, seg::CentreStatistic::raised_cosine_mean);
    EXPECT_EQ(nested->centre.histogram, zandrel_vocrest_analysis::centre::HistogramPeakConfig{});
    EXPECT_EQ(seg::boundary_settings(nested->boundary).scorer, "trees");
    EXPECT_FLOAT_EQ(seg::boundary_settings(nested->boundary).threshold, 0.55f);

    const auto lanes = read<seg::SegmentConfig>(R"({"boundaries": "lanes", "drift": {"kind": "laplace"}})");
    ASSERT_TRUE(lanes);
    seg::SegmentConfig expected;
    expected.boundaries = seg::BoundaryMode::lanes;
    expected.drift.kind = DriftKind::laplace;
    // Comparing whole records also shows that the drift defaults of the segmentation agree with
    // those of DriftConfig in everything but the kind set here.
    EXPECT_EQ(*lanes, expected);

    // The array form: ("events", {}, 30) reads the boundary record from an empty object.
    const auto array = read<seg::SegmentConfig>(R"(["events", {}, 30])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->boundaries, seg::BoundaryMode::events);
    EXPECT_EQ(seg::boundary_settings(array->boundary).scorer, "trees");
    // Array elements go by position in key order, so 30 lands in the third field. An integer is
    // accepted for a floating-point field, and later fields such as join_gap_seconds keep their
    // defaults.
    EXPECT_DOUBLE_EQ(array->soft_jump_cents, 30.0);
    EXPECT_EQ(array->join_gap_seconds, 0.25);
}

// The texts are compared in full, so a change of wording breaks this test even when the same
// inputs are still refused.
TEST(SegmentConfigRecord, ErrorTexts) {
    const auto keys = json::record_keys<seg::SegmentConfig>();
    // The count and the two end keys guard the field list. Inserting or moving a field also shifts
    // the positions that the array form relies on.
    ASSERT_EQ(keys.size(), 52u);
    EXPECT_EQ(keys.front(), "boundaries");
    EXPECT_EQ(keys.back(), "absorb_cents");
    struct Case {
        const char* text;
        const char* message;
    };
    // Variant names are case-sensitive. Two choices are joined with "or", while three or more are
    // listed after "expected one of". A boolean field takes neither 0 nor 1, null does not count
    // as an absent key, and an array longer than its record is an error.
    const Case cases[] = {
        {R"({"boundaries": "Lanes"})", "unknown variant `Lanes`, expected one of `lanes`, `events`, `scored`"},
        {R"({"sibilants": "rules"})", "unknown variant `rules`, expected `rule` or `learned`"},
        {R"({"store_anatomy": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"join_silence_db": null})", "invalid type: null, expected f32"},
        {R"(7)", "invalid type: integer `7`, expected struct SegmentConfig"},
        {R"({"drift": {"kind": "Laplace"}})",
         "unknown variant `Laplace`, expected one of `butterworth`, `smoother`, `stable_only`, `stable_butterworth`, `laplace`, `slope_gate`"},
        {R"({"centre": {"statistic": "median"}})",
         "unknown variant `median`, expected one of `raised_cosine_mean`, `tail_hann_median`, `slide_aware`, `histogram_peak`"},
        {R"({"onsets": {"place_onsets": 0}})", "invalid type: integer `0`, expected a boolean"},
        {R"({"anatomy": [1, 2, 3, 4, 5, 6]})", "invalid length 6, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of<seg::SegmentConfig>(c.text), c.message);
    }
    // Unknown keys are refused, not ignored, so a shortened name cannot silently leave
    // soft_jump_cents at its default. Only the start of the message is matched, as it goes on to
    // list the keys.
    EXPECT_NE(error_of<seg::SegmentConfig>(R"({"soft_jump": 1})").find("unknown field `soft_jump`, expected one of `boundaries`, `boundary`, "),
              std::string::npos);
}

// The drift kind and the centre statistic are set away from their defaults, so a writer that
// dropped either would be caught by the final comparison. The value 0.3f has no exact binary form,
// so equality also requires floats to survive the trip unchanged.
TEST(SegmentConfigRecord, WrittenRecordsReadBackEqual) {
    seg::SegmentConfig config;
    config.sibilant_high_ratio = 0.3f;
    config.onsets.voiced_share = 0.3f;
    config.drift.kind = DriftKind::slope_gate;
    config.centre.statistic = seg::CentreStatistic::histogram_peak;
    config.store_anatomy = true;
    const auto value = json::to_value(config);
    ASSERT_TRUE(value.is_object());
    // Every field is written, whether or not it differs from its default, which makes the size
    // equal the key count checked above.
    EXPECT_EQ(value.as_object().size(), 52u);
    // Nested records are written in full as well: only the kind was changed, yet the slope limit
    // appears with its default.
    EXPECT_EQ(value.as_object().find("drift")->as_object().find("slope_gate_cents_per_second")->as_f64(), 1e9);
    const auto back = json::from_value<seg::SegmentConfig>(value);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, config);
}

// The spelling of the number counts, not just its value: 2048.0 is refused although it is whole. A
// negative integer has the right type but a value out of range, so its message says "invalid
// value" instead of "invalid type".
TEST(AssignConfigRecord, CountsAreNonNegativeIntegers) {
    EXPECT_EQ(read<AssignConfig>(R"({"window": 2048})")->window, 2048u);
    EXPECT_EQ(error_of<AssignConfig>(R"({"window": 2048.0})"), "invalid type: floating point `2048.0`, expected usize");
    EXPECT_EQ(error_of<AssignConfig>(R"({"window": -1})"), "invalid value: integer `-1`, expected usize");
    EXPECT_EQ(error_of<AssignConfig>(R"({"harmonics": "8"})"), "invalid type: string \"8\", expected usize");
    // A one-element array sets the first field, tail_hold_db, and leaves the rest at their
    // defaults.
    EXPECT_FLOAT_EQ(read<AssignConfig>("[2.5]")->tail_hold_db, 2.5f);
    EXPECT_EQ(*read<AssignConfig>("{}"), AssignConfig{});
    EXPECT_EQ(error_of<AssignConfig>("[1,2,3,4,5,6,7,8,9,10,11]"), "invalid length 11, expected fewer elements in array");
    EXPECT_EQ(*json::from_value<AssignConfig>(json::to_value(AssignConfig{})), AssignConfig{});
    // Two elements fill place_onsets and place_ends in that order; step_min_cents, not reached by
    // the array, stays at 50.
    const auto onsets = read<OnsetConfig>(R"([false, false])");
    ASSERT_TRUE(onsets);
    EXPECT_FALSE(onsets->place_onsets);
    EXPECT_FALSE(onsets->place_ends);
    EXPECT_EQ(onsets->step_min_cents, 50.0);
    EXPECT_EQ(read<DriftConfig>("{}")->kind, DriftKind::butterworth);
}
