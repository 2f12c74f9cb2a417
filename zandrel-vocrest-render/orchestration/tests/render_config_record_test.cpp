/*
 * Checks how the render configuration is read from JSON, written back, turned into text and used
 * to choose an engine. The reading tests go through two helpers: one parses and converts the text,
 * the other reduces the outcome to a message, so a table of cases can compare plain strings.
 * Expected records start from RenderConfig::defaults() or from a section's own defaults, and the
 * tests share no state. Exact messages and key counts are pinned, so adding, renaming or moving a
 * field means updating them here.
 */
#include "zandrel_vocrest_render/render_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zandrel_vocrest_json/json.h"

namespace {

namespace json = zandrel_vocrest_json;
using namespace zandrel_vocrest_render;

// A syntax error and a value of the wrong shape both come back as the error of the one Result, so
// callers need not know which step failed.
template <typename T>
json::Result<T> read_value(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return zandrel_vocrest_math::fail(value.error());
    return json::from_value<T>(*value);
}

template <typename T>
std::string read_error(std::string_view text) {
    const auto read = read_value<T>(text);
    // The marker matches none of the expected messages, so a text that is accepted where an error
    // was due shows up as a mismatch.
    return read ? "(read)" : read.error().message;
}

TEST(RenderConfigRecordTest, DefaultsDifferFromTheBaseInFourPoints) {
    const RenderConfig defaults = RenderConfig::defaults();
    RenderConfig base = RenderConfig::measurement_base();
    EXPECT_NE(base, defaults);
    EXPECT_NE(base.harmonic, defaults.harmonic);
    EXPECT_TRUE(defaults.harmonic.small_shift_ramp);
    // The harmonic section is taken over whole, so the final equality does not tell which of its
    // fields differ. The remaining differences are set one by one, and the equality then shows
    // there are no others.
    base.harmonic = defaults.harmonic;
    base.psola.marks = psola::MarkPlacement::matched;
    base.psola.interpolate_period = true;
    base.tonal_engine = RenderEngine::harmonic;
    base.small_shift.engine = RenderEngine::resample;
    EXPECT_EQ(base, defaults);
}

TEST(RenderConfigRecordTest, AbsentSectionsComeFromTheRenderDefaults) {
    EXPECT_EQ(*read_value<RenderConfig>("{}"), RenderConfig::defaults());
    const auto one = read_value<RenderConfig>(R"({"regions": {"crossfade_seconds": 0.01}})");
    ASSERT_TRUE(one);
    RenderConfig expected = RenderConfig::defaults();
    expected.regions.crossfade_seconds = 0.01;
    EXPECT_EQ(*one, expected);
    // A present section reads its absent keys from its own record's defaults.
    const auto small = read_value<RenderConfig>(R"({"small_shift": {}, "psola": {}})");
    ASSERT_TRUE(small);
    // Naming a section without keys is not the same as leaving it out: the render defaults set
    // this engine to resample, while the section's own defaults leave it unset.
    EXPECT_FALSE(small->small_shift.engine.has_value());
    EXPECT_EQ(small->psola, psola::PsolaConfig{});
    // Null is accepted here because the engine is optional; for `tonal_engine` it is an error. The
    // integer 50 is accepted for a floating point field.
    const auto fifty = read_value<RenderConfig>(R"({"small_shift": {"engine": null, "cents": 50}})");
    EXPECT_FALSE(fifty->small_shift.engine.has_value());
    EXPECT_EQ(fifty->small_shift.cents, 50.0);
    EXPECT_EQ(read_value<RenderConfig>(R"({"tonal_engine": "auto"})")->tonal_engine, RenderEngine::automatic);
    EXPECT_EQ(read_value<RenderConfig>(R"({"preview": {"synth_harmonics": 8}})")->preview.synth_harmonics, 8u);
    // An array is read by position: the first element is `timemap`, the second `pitch`, and the 13
    // sections after them keep the render defaults.
    const auto pair = read_value<RenderConfig>(R"([{"protected_seconds": 1}, {"stamp_lead": false}])");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->timemap.protected_seconds, 1.0);
    EXPECT_FALSE(pair->pitch.stamp_lead);
    EXPECT_EQ(pair->tonal_engine, RenderEngine::harmonic);
}

TEST(RenderConfigRecordTest, ErrorTexts) {
    struct Case { const char* name; std::string error; std::string actual; };
    // The reads run while the table is built; the loop only compares. In the too long case the
    // elements follow the key order, so `false` stands fourth for `psola_correction` and "auto"
    // seventh for `tonal_engine`; the 16th element is one more than the 15 keys. Counts are judged
    // by how the number is written, so 4.0 is refused although it is whole.
    const Case cases[] = {
        {"editing mix is no key",
         "unknown field `editing_mix`, expected one of `timemap`, `pitch`, `psola`, `psola_correction`, "
         "`psola_correction_cfg`, `harmonic`, `tonal_engine`, `small_shift`, `resample`, `repair`, `partials`, "
         "`gain`, `regions`, `sound`, `preview`",
         read_error<RenderConfig>(R"({"editing_mix": 0.5})")},
        {"switch as number", "invalid type: integer `1`, expected a boolean",
         read_error<RenderConfig>(R"({"psola_correction": 1})")},
        {"null engine", "invalid type: null, expected string or map", read_error<RenderConfig>(R"({"tonal_engine": null})")},
        {"fractional count", "invalid type: floating point `8.5`, expected usize",
         read_error<RenderConfig>(R"({"preview": {"synth_harmonics": 8.5}})")},
        {"negative count", "invalid value: integer `-1`, expected usize",
         read_error<RenderConfig>(R"({"preview": {"synth_harmonics": -1}})")},
        {"too long", "invalid length 16, expected fewer elements in array",
         read_error<RenderConfig>("[{},{},{},false,{},{},\"auto\",{},{},{},{},{},{},{},{},1]")},
        {"not a record", "invalid type: string \"x\", expected struct RenderConfig", read_error<RenderConfig>(R"("x")")},
        {"repair count", "invalid type: floating point `4.0`, expected usize",
         read_error<repair::RepairConfig>(R"({"f0_period_fold_max_multiple": 4.0})")},
        {"region switch", "invalid type: integer `1`, expected a boolean",
         read_error<RegionConfig>(R"({"no_fade_at_file_edges": 1})")},
        {"gain switch", "invalid type: string \"true\", expected a boolean",
         read_error<gain::GainConfig>(R"({"pause_return": "true"})")},
        {"profile missing slope", "missing field `slope_db_per_partial`",
         read_error<sound::SoundConfig>(R"({"tail_harmonic_edit": {"start_db": [1, 2, 3, 4]}})")},
        {"profile short levels", "invalid length 3, expected an array of length 4",
         read_error<sound::TailProfile>(R"({"start_db": [1, 2, 3], "slope_db_per_partial": 1})")},
        {"profile short array", "invalid length 1, expected struct TailProfile with 2 elements",
         read_error<sound::TailProfile>("[[1, 2, 3, 4]]")},
        {"count as float", "invalid type: floating point `12.5`, expected usize",
         read_error<sound::SoundConfig>(R"({"tail_partials": 12.5})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.error);
    }
    const auto keys = json::record_keys<sound::SoundConfig>();
    // A wrong size stops the test here, before front() and back() could be called on an empty
    // list.
    ASSERT_EQ(keys.size(), 32u);
    EXPECT_EQ(keys.front(), "window_seconds");
    EXPECT_EQ(keys.back(), "shuffle_max_db");
    EXPECT_EQ(json::record_keys<repair::RepairConfig>().size(), 19u);
    EXPECT_EQ(json::record_keys<gain::GainConfig>().size(), 12u);
    EXPECT_EQ(json::record_keys<RegionConfig>().size(), 12u);
    EXPECT_EQ(json::record_keys<preview::PreviewConfig>().size(), 6u);
}

TEST(RenderConfigRecordTest, WritingAndReadingBackKeepsTheRecord) {
    // A section lost in writing would be filled in from the defaults on reading and go unnoticed
    // in an unchanged record, so some values are set first.
    RenderConfig config = RenderConfig::defaults();
    config.editing_mix = 0.7f;
    config.repair.f0_period_fold_max_multiple = 3;
    config.sound.tail_harmonic_edit.start_db[2] = -9.0f;
    const json::Value written = json::to_value(config);
    EXPECT_FALSE(written.contains("editing_mix"));
    EXPECT_EQ(written.as_object().size(), 15u);
    auto back = json::from_value<RenderConfig>(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->editing_mix, 0.0f);
    // The mix is not written, so it reads back as 0. It is restored by hand to let the equality
    // cover the rest of the record.
    back->editing_mix = 0.7f;
    EXPECT_EQ(*back, config);
}

TEST(RenderConfigTextFormTest, EveryFieldChangesTheText) {
    const RenderConfig config = RenderConfig::defaults();
    const std::string text = text_form(config);
    EXPECT_EQ(text_form(RenderConfig(config)), text);
    // Each call changes a fresh copy, so the changes do not add up and each one must alter the
    // text by itself.
    auto changed = [&](auto change) {
        RenderConfig other = config;
        change(other);
        return text_form(other) != text;
    };
    // The text form includes the editing mix, which the JSON form leaves out.
    EXPECT_TRUE(changed([](RenderConfig& c) { c.editing_mix = 0.5f; }));
    EXPECT_TRUE(changed([](RenderConfig& c) { c.timemap.attack_end_shift[2].second = 0.001; }));
    EXPECT_TRUE(changed([](RenderConfig& c) { c.sound.dynamics_points[1][2] = 0.5f; }));
    EXPECT_TRUE(changed([](RenderConfig& c) { c.small_shift.engine.reset(); }));
    // This is the very next double above 0.003, so the text must keep enough digits to tell
    // neighbouring doubles apart.
    EXPECT_TRUE(changed([](RenderConfig& c) { c.regions.crossfade_seconds = std::nextafter(0.003, 1.0); }));
    EXPECT_TRUE(changed([](RenderConfig& c) { c.gain.pause_return = true; }));
    EXPECT_TRUE(changed([](RenderConfig& c) { c.harmonic.window_periods += 1.0; }));
    // NaN is unequal even to itself, but as text it can still be compared.
    EXPECT_TRUE(changed([](RenderConfig& c) { c.resample.quiet_bypass_cents = std::nan(""); }));
    EXPECT_NE(text.find("TimeMapConfig"), std::string::npos);
    EXPECT_NE(text.find("attack_end_shift"), std::string::npos);
}

TEST(RenderConfigTest, SourceEngineResolution) {
    RenderConfig config = RenderConfig::defaults();
    zandrel_vocrest_model::AlgorithmParams params;
    // With untouched params the configured tonal engine decides. Complex playback then gives psola
    // although that setting is still harmonic, and an automatic setting gives psola for
    // tonal_high.
    EXPECT_EQ(source_engine(params, config), RenderEngine::harmonic);
    params.playback_type = zandrel_vocrest_model::PlaybackType::complex;
    EXPECT_EQ(source_engine(params, config), RenderEngine::psola);
    params.playback_type = zandrel_vocrest_model::PlaybackType::tonal_high;
    config.tonal_engine = RenderEngine::automatic;
    EXPECT_EQ(source_engine(params, config), RenderEngine::psola);
    // An engine set in the params wins over both the playback type and the configuration.
    params.engine = RenderEngine::resample;
    EXPECT_EQ(source_engine(params, config), RenderEngine::resample);
}

}  // namespace
