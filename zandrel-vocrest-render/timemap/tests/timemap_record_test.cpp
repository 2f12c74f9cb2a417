/*
 * Reads and writes two settings records as JSON and compares the outcome exactly. Accepted texts
 * go through json::read and are checked field by field or as a whole record, while refused ones go
 * through read_error, which parses first and converts second so that the conversion's own message
 * can be compared. Every expected text is matched in full, so rewording a message or renaming a
 * listed key breaks a case here.
 */
#include <gtest/gtest.h>

#include <string>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_render/pitch.h"
#include "zandrel_vocrest_render/timemap.h"

namespace {

namespace json = zandrel_vocrest_json;
using zandrel_vocrest_render::pitch::PitchConfig;
using zandrel_vocrest_render::pitch::TransitionKind;
using zandrel_vocrest_render::timemap::TimeMapConfig;

// Settings are read from generic values: the error of reading `text`, parsed first.
template <typename T>
std::string read_error(std::string_view text) {
    const auto value = json::parse(text);
    // The two bracketed results match no expected message, so a case whose text fails to parse, or
    // is accepted, fails and shows which of the two happened.
    if (!value) return "(not json)";
    const auto read = json::from_value<T>(*value);
    return read ? "(read)" : read.error().message;
}

TEST(TimeMapConfigRecordTest, AbsentKeysKeepTheirDefaults) {
    EXPECT_EQ(*json::read<TimeMapConfig>("{}"), TimeMapConfig{});
    // The integer 1 is accepted for a floating-point setting and arrives as 1.0.
    const auto one = json::read<TimeMapConfig>(R"({"protected_seconds": 1})");
    ASSERT_TRUE(one);
    TimeMapConfig expected;
    expected.protected_seconds = 1.0;
    EXPECT_EQ(*one, expected);
    // An empty list counts as a given value, unlike null, which the error cases refuse for the
    // same key.
    const auto empty_table = json::read<TimeMapConfig>(R"({"attack_end_shift": []})");
    ASSERT_TRUE(empty_table);
    EXPECT_TRUE(empty_table->attack_end_shift.empty());
}

TEST(TimeMapConfigRecordTest, ErrorTexts) {
    struct Case { const char* name; const char* text; std::string error; };
    // The unknown-key message lists all 21 keys in order, so adding a key to the record changes
    // this text as well as the count in the next test.
    const Case cases[] = {
        {"null table", R"({"attack_end_shift": null})", "invalid type: null, expected a sequence"},
        {"triple row", R"({"attack_end_shift": [[0, 0, 0]]})", "invalid length 3, expected fewer elements in array"},
        {"number for a switch", R"({"protect_shifted_starts": 0})", "invalid type: integer `0`, expected a boolean"},
        {"unknown key", R"({"protect": 1})",
         "unknown field `protect`, expected one of `protected_seconds`, `transient_seconds`, `min_warp`, "
         "`attack_seconds`, `attack_anchor_seconds`, `sibilant_start_seconds`, `attack_rise_factor`, "
         "`attack_peak_db`, `attack_min_seconds`, `attack_tonal_rise_seconds`, `attack_slow_output_seconds`, "
         "`attack_slow_output_seconds_at_60`, `attack_fast_seconds`, `attack_fast_seconds_at_60`, "
         "`attack_hold_seconds`, `attack_hold_seconds_at_60`, `attack_hold_max_fraction`, `attack_end_shift`, "
         "`protect_after_start_point_seconds`, `protect_max_note_share`, `protect_shifted_starts`"},
        {"not a record", R"("x")", "invalid type: string \"x\", expected struct TimeMapConfig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error<TimeMapConfig>(c.text), c.error);
    }
}

TEST(TimeMapConfigRecordTest, WritesEveryKeyAndReadsItBack) {
    TimeMapConfig config;
    // Both values differ from the defaults, so losing either key on the way out or back fails the
    // final comparison.
    config.attack_end_shift.push_back({90.0, 0.1});
    config.protect_shifted_starts = false;
    const auto value = json::to_value(config);
    // This counts the keys the record declares, not those present in `value`.
    EXPECT_EQ(json::record_keys<TimeMapConfig>().size(), 21u);
    EXPECT_EQ(*json::from_value<TimeMapConfig>(value), config);
}

TEST(PitchConfigRecordTest, ReadsAndRefuses) {
    const auto glide = json::read<PitchConfig>(R"({"transition": "source_glide", "start_glide_fraction": 0.1})");
    ASSERT_TRUE(glide);
    EXPECT_EQ(glide->transition, TransitionKind::source_glide);
    // The comparison is exact and in float: 0.1 as a double would not equal 0.1f.
    EXPECT_EQ(glide->start_glide_fraction, 0.1f);
    EXPECT_EQ(glide->stamp_lead, true);
    struct Case { const char* name; const char* text; std::string error; };
    const Case cases[] = {
        {"switch as number", R"({"stamp_lead": 0})", "invalid type: integer `0`, expected a boolean"},
        {"unknown kind", R"({"transition": "cubic"})", "unknown variant `cubic`, expected `fixed` or `source_glide`"},
        {"too long", "[0,0,true,0,0,0,0,0,true,\"fixed\",0,0,0,1]", "invalid length 14, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error<PitchConfig>(c.text), c.error);
    }
    // An array fills the fields by position, here the first three, and the rest keep their
    // defaults, such as 0.5 for max_transition_seconds.
    const auto short_array = json::read<PitchConfig>("[0.2, 0.01, false]");
    ASSERT_TRUE(short_array);
    EXPECT_EQ(short_array->transition_seconds, 0.2);
    EXPECT_EQ(short_array->transition_all_separations, false);
    EXPECT_EQ(short_array->max_transition_seconds, 0.5);
}

}  // namespace
