/*
 * Pins down the JSON form of `MacroConfig` from both sides: which texts read into which values,
 * the exact message of each refused text, and what is written back. The reading tests pass literal
 * JSON through `value_read_ok` or `value_read_error`, while the last one goes through `to_value`
 * and `from_value` without any text to parse. The expectations rest on the `Record`, `Enum` and
 * `Variant` descriptions in the header, so renaming or reordering a field there changes results
 * here. The tests share no state and can run in any order.
 */
#include "zandrel_vocrest_commands/macro_config.h"

#include <gtest/gtest.h>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_testing/record_errors.h"

namespace {

namespace json = zandrel_vocrest_json;
using namespace zandrel_vocrest_commands::tuning_settings;
using zandrel_vocrest_testing::value_read_error;
using zandrel_vocrest_testing::value_read_ok;

TEST(MacroConfigTest, AbsentKeysTakeTheDefaultsAndSinglesReadIntegers) {
    EXPECT_EQ(value_read_ok<MacroConfig>("{}"), MacroConfig{});
    EXPECT_EQ(value_read_ok<MacroConfig>("[]"), MacroConfig{});
    // The JSON integer 3 has to land in a `float` field. Comparing the whole record also shows
    // that the other 23 fields kept their defaults.
    const MacroConfig dead_zone = value_read_ok<MacroConfig>(R"({"level_dead_zone_db": 3})");
    MacroConfig expected;
    expected.level_dead_zone_db = 3.0f;
    EXPECT_EQ(dead_zone, expected);
    // An array fills the fields in the order of the record's field list: 0.5 goes to the first,
    // 0.25 to the second, and the third keeps its default 0.004. Inserting a field at the front of
    // that list would shift positional input.
    const MacroConfig positional = value_read_ok<MacroConfig>("[0.5, 0.25]");
    EXPECT_EQ(positional.quantize_coarse_share, 0.5);
    EXPECT_EQ(positional.quantize_window_share, 0.25);
    EXPECT_EQ(positional.quantize_point_lead_seconds, 0.004);
}

TEST(MacroConfigTest, EnumerationsReadTheirForms) {
    // `extra` passes because the tolerance record skips unknown members, although `MacroConfig`
    // itself refuses them. A variant without fields may be a bare string or a one-key object
    // holding null, as `quantize_anchor` shows.
    const MacroConfig laws = value_read_ok<MacroConfig>(
        R"({"quantize_percent_law": {"tolerance": {"unit_seconds": 0.05, "extra": 1}},
            "quantize_coarse_anchor": null, "quantize_anchor": {"onset": null}, "rhythm_anchor": "vowel",
            "pitch_percent_law": "tolerance", "quantize_stretch_limits": [0.5, 2],
            "level_percent_points": [[50, 1.0]]})");
    // Stops the test here on a wrong alternative, since `std::get` below would throw.
    ASSERT_TRUE(std::holds_alternative<quantize_law::Tolerance>(laws.quantize_percent_law));
    EXPECT_EQ(std::get<quantize_law::Tolerance>(laws.quantize_percent_law),
              (quantize_law::Tolerance{0.05, 0.0, false}));
    // Null empties an optional anchor, whereas the plain `quantize_anchor` refuses null.
    EXPECT_FALSE(laws.quantize_coarse_anchor.has_value());
    EXPECT_EQ(laws.quantize_anchor, QuantizeAnchor::onset);
    EXPECT_EQ(laws.rhythm_anchor, QuantizeAnchor::vowel);
    EXPECT_EQ(laws.pitch_percent_law, PercentLaw::tolerance);
    EXPECT_EQ(laws.quantize_stretch_limits, (std::pair<double, double>{0.5, 2.0}));
    EXPECT_EQ(laws.level_percent_points, (std::vector<std::pair<double, double>>{{50.0, 1.0}}));
    EXPECT_EQ(value_read_ok<MacroConfig>(R"({"quantize_percent_law": {"window": null}})"),
              value_read_ok<MacroConfig>(R"({"quantize_percent_law": "window"})"));
}

TEST(MacroConfigTest, RefusedValuesNameTheFault) {
    // Messages are compared in full, so the unknown-key row depends on the names and order of all
    // 24 fields. In the last row the first 24 elements suit their positions, which leaves the
    // 25th, the 5, as the only reason to refuse.
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"unknown key lists every key", R"({"Quantize_anchor": "onset"})",
         "unknown field `Quantize_anchor`, expected one of `quantize_coarse_share`, `quantize_window_share`, "
         "`quantize_point_lead_seconds`, `time_handle_lead_seconds`, `auto_triplet_margin`, "
         "`time_handle_min_next_seconds`, `floor_tolerance_cents`, `short_quiet_seconds`, `short_quiet_db`, "
         "`level_unvoiced_share`, `pitch_percent_law`, `recenter_below_pct`, `quantize_anchor`, "
         "`quantize_coarse_anchor`, `quantize_percent_law`, `quantize_stretch_limits`, `level_law`, "
         "`level_measure`, `level_raise_slope`, `level_lower_slope`, `level_dead_zone_db`, "
         "`level_percent_points`, `quantize_rhythm`, `rhythm_anchor`"},
        {"not a record", "5", "invalid type: integer `5`, expected struct MacroConfig"},
        {"null anchor", R"({"quantize_anchor": null})", "invalid type: null, expected string or map"},
        {"capital variant", R"({"quantize_anchor": "Vowel"})",
         "unknown variant `Vowel`, expected one of `audible_start`, `voiced`, `onset`, `vowel`"},
        {"unit variant with content", R"({"quantize_anchor": {"onset": 1}})",
         "invalid type: integer `1`, expected unit"},
        {"two-name enumeration", R"({"pitch_percent_law": "linear"})",
         "unknown variant `linear`, expected `proportional` or `tolerance`"},
        {"level law", R"({"level_law": "mean"})",
         "unknown variant `mean`, expected one of `linear_mean`, `median_level`, `log_blend`"},
        {"tolerance without fields", R"({"quantize_percent_law": "tolerance"})",
         "invalid type: unit variant, expected struct variant"},
        {"tolerance without unit", R"({"quantize_percent_law": {"tolerance": {"offset_seconds": 0.1}}})",
         "missing field `unit_seconds`"},
        {"tolerance fields by position", R"({"quantize_percent_law": {"tolerance": [0.1]}})",
         "invalid type: sequence, expected struct variant"},
        {"enumeration with two keys", R"({"level_measure": {"peak": null, "energy": null}})",
         "invalid value: map, expected map with a single key"},
        {"short pair", R"({"quantize_stretch_limits": [0.5]})", "invalid length 1, expected a tuple of size 2"},
        {"long pair", R"({"quantize_stretch_limits": [0.5, 2.0, 3.0]})",
         "invalid length 3, expected fewer elements in array"},
        {"switch given a number", R"({"quantize_rhythm": 1})", "invalid type: integer `1`, expected a boolean"},
        {"too many elements", "[1,1,1,1,1,1,1,1,1,1,\"proportional\",1,\"onset\",null,\"window\",null,"
                              "\"log_blend\",\"peak\",1,1,1,[],true,\"onset\",5]",
         "invalid length 25, expected fewer elements in array"},
    };
    for (const auto& row : cases) {
        // Adds the row's name to a failure; as `EXPECT_EQ` does not stop the loop, the remaining
        // rows still run.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(value_read_error<MacroConfig>(row.text), row.expected);
    }
}

TEST(MacroConfigTest, WritesEveryKeyAndReadsItsOwnWriting) {
    const json::Value defaults = json::to_value(MacroConfig{});
    // Empty optionals are written as null instead of being left out, so the count stays at 24.
    EXPECT_EQ(defaults.as_object().size(), 24u);
    EXPECT_TRUE(defaults["quantize_stretch_limits"].is_null());
    EXPECT_TRUE(defaults["quantize_coarse_anchor"].is_null());
    EXPECT_EQ(json::write(defaults["level_percent_points"]), "[]");
    EXPECT_EQ(defaults["quantize_percent_law"].as_string(), "window");
    EXPECT_EQ(defaults["rhythm_anchor"].as_string(), "onset");

    // The fields set here differ from their defaults; one lost in writing would read back as its
    // default and break the final comparison.
    MacroConfig changed;
    changed.quantize_percent_law = quantize_law::Tolerance{0.125, 0.0, true};
    changed.quantize_coarse_anchor = QuantizeAnchor::vowel;
    changed.quantize_stretch_limits = std::pair{0.5, 2.0};
    changed.level_percent_points = {{50.0, 1.0}, {100.0, 1.5}};
    // 0.07 has no exact binary form, so this checks that a `float` comes back as the identical
    // `float`.
    changed.short_quiet_db = 0.07f;
    const json::Value written = json::to_value(changed);
    // Members come out in alphabetical order, not declaration order, and `offset_seconds` is
    // written even at its default.
    EXPECT_EQ(json::write(written["quantize_percent_law"]),
              R"({"tolerance":{"median_offset":true,"offset_seconds":0.0,"unit_seconds":0.125}})");
    auto back = json::from_value<MacroConfig>(written);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, changed);
}

}  // namespace
