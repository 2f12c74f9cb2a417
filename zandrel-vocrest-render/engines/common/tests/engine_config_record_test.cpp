// JSON form of the engines' settings records: defaults from empty objects and arrays, the
// render defaults of PSOLA, exact error texts, the array form and round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_render/partial_config.h"
#include "zandrel_vocrest_render/psola_config.h"
#include "zandrel_vocrest_render/psola_correction_config.h"
#include "zandrel_vocrest_render/resample_config.h"

namespace json = zandrel_vocrest_json;
namespace zp = zandrel_vocrest_render::psola;
namespace zr = zandrel_vocrest_render::resample;
using zandrel_vocrest_render::partials::PartialConfig;
using zandrel_vocrest_render::psola_correction::PsolaCorrectionConfig;

namespace {

// The text must be well-formed JSON: EXPECT_TRUE records a parse failure but does not return, and
// the next line dereferences the parsed value. Conversion errors are handed back in the result, so
// a caller can check either the record or the message.
template <typename T>
json::Result<T> read(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return json::from_value<T>(*v);
}

// Gives the text "(read)" when the conversion succeeds, so a case that expects an error fails with
// a readable mismatch instead of asking a good result for its error.
template <typename T>
std::string error_of(std::string_view text) {
    auto r = read<T>(text);
    return r ? std::string("(read)") : r.error().message;
}

// Goes through a json::Value, not through text. The key count is checked apart from equality,
// since a field that is neither written nor compared would otherwise pass unnoticed; adding a
// field to a record means raising the count its caller passes. The ASSERT lines leave only this
// helper, and the calling test goes on to its next record.
template <typename T>
void expect_round_trip(const T& record, std::size_t keys) {
    const json::Value v = json::to_value(record);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v.as_object().size(), keys);
    auto back = json::from_value<T>(v);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, record);
}

}  // namespace

TEST(EngineConfigRecord, EmptyObjectsAndArraysGiveTheRecordDefaults) {
    // An object without keys and an array without elements take the two input forms separately,
    // and both must leave each field at its default.
    EXPECT_EQ(*read<zp::PsolaConfig>("{}"), zp::PsolaConfig{});
    EXPECT_EQ(*read<zp::PsolaConfig>("[]"), zp::PsolaConfig{});
    // The record defaults and the render defaults differ on purpose: empty JSON gives stepped
    // marks without period interpolation, while render_defaults() gives matched marks with it.
    // Swapping one for the other changes what a stored "{}" means.
    EXPECT_EQ(zp::PsolaConfig{}.marks, zp::MarkPlacement::stepped);
    EXPECT_FALSE(zp::PsolaConfig{}.interpolate_period);
    const zp::PsolaConfig render = zp::PsolaConfig::render_defaults();
    EXPECT_EQ(render.marks, zp::MarkPlacement::matched);
    EXPECT_TRUE(render.interpolate_period);
    EXPECT_EQ(*read<PsolaCorrectionConfig>("{}"), PsolaCorrectionConfig{});
    EXPECT_EQ(*read<zr::ResampleConfig>("{}"), zr::ResampleConfig{});
    EXPECT_EQ(*read<PartialConfig>("{}"), PartialConfig{});
    const zr::ResampleConfig r;
    EXPECT_EQ(r.hold_keep_align_min_correlation, 2.0);
    EXPECT_TRUE(r.jump_keep_waiting_length && r.jump_best_multiple && r.hold_schedule_bias);
}

TEST(EngineConfigRecord, ReadsSingleKeysAndTheArrayForm) {
    const auto epoch = read<zp::PsolaConfig>(R"({"marks": "epoch"})");
    ASSERT_TRUE(epoch);
    // Comparing the whole record with a default one changed in a single field also shows that
    // reading one key leaves the others alone.
    zp::PsolaConfig expected;
    expected.marks = zp::MarkPlacement::epoch;
    EXPECT_EQ(*epoch, expected);
    // An integer literal is accepted for a floating-point field; the reverse is refused, as the
    // float cases in ErrorTexts show.
    EXPECT_EQ(read<zp::PsolaConfig>(R"({"min_f0": 60})")->min_f0, 60.0f);
    // Array elements fill the fields in declaration order and may stop early: 0.01 goes to the
    // first field, 70 to the second, and the third, crisp_hop_share, keeps its default 0.5.
    // Reordering the fields therefore changes the meaning of existing arrays.
    const auto pair = read<zp::PsolaConfig>("[0.01, 70]");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->unvoiced_hop_seconds, 0.01);
    EXPECT_EQ(pair->min_f0, 70.0f);
    EXPECT_EQ(pair->crisp_hop_share, 0.5);
    EXPECT_EQ(read<zr::ResampleConfig>(R"({"sinc_half_width": 16})")->sinc_half_width, 16u);
    EXPECT_EQ(read<zr::ResampleConfig>(R"({"bypass_cents": 2})")->bypass_cents, 2.0);
    // Reading checks the type and not the range, so a negative value comes through unchanged.
    EXPECT_EQ(read<zr::ResampleConfig>(R"({"bypass_cents": -3})")->bypass_cents, -3.0);
    // The seventh element lands in sinc_half_width, the seventh key in the list of ErrorTexts, and
    // the eighth field, sinc_kaiser_beta, stays at 9.0.
    const auto seven = read<zr::ResampleConfig>("[1, 2, 3, 4, 5, 6, 7]");
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->sinc_half_width, 7u);
    EXPECT_EQ(seven->sinc_kaiser_beta, 9.0);
    // A bare string is enough to choose the alternative held by the rule variant; the fields
    // beside it keep their defaults.
    const auto rule = read<PsolaCorrectionConfig>(R"({"rule": "envelope"})");
    ASSERT_TRUE(rule);
    EXPECT_TRUE(std::holds_alternative<zandrel_vocrest_render::harmonic::amplitude_rule::Envelope>(rule->rule));
    EXPECT_EQ(rule->taps_at_44k, 512u);
    EXPECT_EQ(read<PsolaCorrectionConfig>(R"({"taps_at_44k": 0})")->taps_at_44k, 0u);
}

TEST(EngineConfigRecord, ErrorTexts) {
    struct Case {
        const char* name;
        std::string message;
        std::string expected;
    };
    // The message lists the keys in declaration order, so a field that is added, renamed or moved
    // in ResampleConfig has to change here too, along with the counts 60 and 61 used further down.
    const std::string resample_keys =
        "one of `bypass_cents`, `event_search_periods`, `event_min_correlation`, `max_drift_periods`, "
        "`unvoiced_grain_seconds`, `unvoiced_search_seconds`, `sinc_half_width`, `sinc_kaiser_beta`, "
        "`sinc_table_size`, `sibilant_ramp_seconds`, `sibilant_copy_fade_seconds`, `unvoiced_mark_seconds`, "
        "`curve_stamp_lead`, `defer_weak_events`, `copy_unvoiced_lead`, `copy_unvoiced_lead_fade_seconds`, "
        "`quiet_bypass`, `quiet_bypass_cents`, `quiet_bypass_periodicity`, `quiet_bypass_max_warp_seconds`, "
        "`taper_unvoiced`, `unvoiced_taper_periods`, `run_edge_copy_periods`, `land_on_voiced_mark`, "
        "`run_edge_extend_min_correlation`, `run_edge_extend_max_periods`, `run_edge_extend_search_share`, "
        "`run_edge_extend_min_room_periods`, `run_edge_extend_keep_origin`, `unvoiced_wide_search_seconds`, "
        "`unvoiced_wide_min_correlation`, `unvoiced_wide_max_period_seconds`, `unvoiced_hold`, "
        "`hold_max_drift_periods`, `hold_keep_min_correlation`, `hold_keep_moves`, "
        "`hold_keep_align_min_correlation`, `hold_origin_bias_whole_periods`, `hold_keep_move_margin_periods`, "
        "`hold_keep_move_margin_opposite_only`, `hold_start_max_cycles`, `run_edge_extend_origin_as_bias`, "
        "`jump_period_max_multiple`, `jump_period_search_share`, `jump_period_min_gain`, "
        "`jump_keep_waiting_length`, `jump_best_multiple`, `event_threshold_periods`, `hold_schedule_bias`, "
        "`extend_source_end_seconds`, `hold_release_louder_db`, `hold_release_ahead_only`, "
        "`hold_release_local`, `hold_release_local_voiced`, `hold_release_local_voiced_align`, "
        "`hold_release_local_voiced_max_cycle_seconds`, `hold_release_window_min_seconds`, "
        "`hold_release_local_voiced_whole_periods`, `onset_resync_db`, `onset_resync_max_correlation`";
    // The messages are computed while this array is built, before the loop sets its trace.
    // Integers pass for the first twelve resample fields, so the array case fails only at the
    // thirteenth, the switch curve_stamp_lead. In the byte-order case both keys are faulty, and
    // "bypass_cents" is reported because y sorts before z. Three or more variants are listed after
    // "one of", two are joined by "or".
    const Case cases[] = {
        {"capitalised marks", error_of<zp::PsolaConfig>(R"({"marks": "Matched"})"),
         "unknown variant `Matched`, expected one of `stepped`, `epoch`, `matched`"},
        {"float count", error_of<zp::PsolaConfig>(R"({"similar_skip_reach": 1.5})"),
         "invalid type: floating point `1.5`, expected usize"},
        {"negative count", error_of<zp::PsolaConfig>(R"({"similar_skip_reach": -1})"),
         "invalid value: integer `-1`, expected usize"},
        {"null float", error_of<zp::PsolaConfig>(R"({"min_f0": null})"), "invalid type: null, expected f32"},
        {"down grain variant", error_of<zp::PsolaConfig>(R"({"down_grain": "input"})"),
         "unknown variant `input`, expected one of `input_period`, `output_period`, `capped`"},
        {"sixth element", error_of<zp::PsolaConfig>("[0.005, 50, 0.5, 2, 0.5, 3]"),
         "invalid type: integer `3`, expected string or map"},
        {"not a record", error_of<zp::PsolaConfig>("true"), "invalid type: boolean `true`, expected struct PsolaConfig"},
        {"correction not a record", error_of<PsolaCorrectionConfig>("3"),
         "invalid type: integer `3`, expected struct PsolaCorrectionConfig"},
        {"unknown resample key", error_of<zr::ResampleConfig>(R"({"Bypass_cents": 1})"),
         "unknown field `Bypass_cents`, expected " + resample_keys},
        {"first faulty key in byte order", error_of<zr::ResampleConfig>(R"({"bypass_cents": "1", "bz": 2})"),
         "invalid type: string \"1\", expected f64"},
        {"float half width", error_of<zr::ResampleConfig>(R"({"sinc_half_width": 16.0})"),
         "invalid type: floating point `16.0`, expected usize"},
        {"negative half width", error_of<zr::ResampleConfig>(R"({"sinc_half_width": -16})"),
         "invalid value: integer `-16`, expected usize"},
        {"number switch", error_of<zr::ResampleConfig>(R"({"quiet_bypass": 1})"),
         "invalid type: integer `1`, expected a boolean"},
        {"thirteenth element", error_of<zr::ResampleConfig>("[1,2,3,4,5,6,7,8,9,10,11,12,13]"),
         "invalid type: integer `13`, expected a boolean"},
        {"partial rule", error_of<PartialConfig>(R"({"rule": "grain"})"),
         "unknown variant `grain`, expected `grains` or `fine_structure`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message, c.expected);
    }
    // The 60 defaults in declaration order, then one element too many.
    const json::Value defaults = json::to_value(zr::ResampleConfig{});
    json::Array elements;
    // Looking each default up by key puts the values in declaration order, which the positional
    // array form needs; the order inside the JSON object does not matter here.
    for (std::string_view key : json::record_keys<zr::ResampleConfig>()) elements.push_back(*defaults.find(key));
    ASSERT_TRUE(json::from_value<zr::ResampleConfig>(json::Value(elements)));
    // All 60 fields are already filled, so the error names the array's length, 61, and not the
    // type of the extra element.
    elements.push_back(json::Value(1.0));
    auto too_long = json::from_value<zr::ResampleConfig>(json::Value(elements));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message, "invalid length 61, expected fewer elements in array");
}

TEST(EngineConfigRecord, WritingAndReadingBackGivesTheSameRecord) {
    zp::PsolaConfig psola = zp::PsolaConfig::render_defaults();
    // 0.07 has no exact binary form, so the exact comparison holds only if the float comes back
    // from its JSON number unrounded.
    psola.min_f0 = 0.07f;
    psola.down_grain = zp::DownGrain::capped;
    psola.similar_skip_max_cycles = 5;
    expect_round_trip(psola, 20);
    PsolaCorrectionConfig correction;
    // This alternative carries two numbers of its own, so the round trip has to keep both the
    // choice of rule and its values.
    correction.rule = zandrel_vocrest_render::harmonic::amplitude_rule::ByShift{10.0, 40.0};
    expect_round_trip(correction, 8);
    zr::ResampleConfig resample;
    // The changed fields differ from the defaults, so a reader that dropped a key and fell back to
    // its default would be caught by the comparison.
    resample.jump_period_max_multiple = 5;
    resample.unvoiced_hold = true;
    expect_round_trip(resample, 60);
    PartialConfig partial;
    partial.rule = zandrel_vocrest_render::partials::PartialRule::grains;
    partial.tail_partials = 3;
    expect_round_trip(partial, 22);
}
