// JSON form of the boundary settings and their nested records.
#include <gtest/gtest.h>

#include "zandrel_vocrest_analysis/boundary_config.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_testing/record_errors.h"

namespace za = zandrel_vocrest_analysis;
namespace json = zandrel_vocrest_json;
using za::boundary::BoundaryConfig;
using za::boundary::BoundaryScorer;
using za::seq_features::SeqFeatureConfig;
using zandrel_vocrest_testing::value_read_error;
using zandrel_vocrest_testing::value_read_ok;

TEST(BoundaryRecordTest, EmptyObjectAndEmptyArrayGiveTheDefaults) {
    for (const char* text : {"{}", "[]"}) {
        SCOPED_TRACE(text);
        // An object is read by key and an array by position. Whatever either leaves out keeps its
        // default, so the two empty forms give the same settings.
        const auto c = value_read_ok<BoundaryConfig>(text);
        EXPECT_EQ(c.scorer, BoundaryScorer::trees);
        EXPECT_FLOAT_EQ(c.threshold, 0.45f);
        EXPECT_DOUBLE_EQ(c.min_gap_seconds, 0.08);
        EXPECT_EQ(c.model, za::boundary::BoundaryModel::large_envelope());
        EXPECT_EQ(c.seq, SeqFeatureConfig{});
        EXPECT_FLOAT_EQ(c.v3.max_offset_ms, 25.0f);
    }
}

TEST(BoundaryRecordTest, OneKeyChangesOnlyItsField) {
    const auto c = value_read_ok<BoundaryConfig>(R"({"scorer": "sequence_v4"})");
    EXPECT_EQ(c.scorer, BoundaryScorer::sequence_v4);
    // Naming a scorer does not load its preset: the threshold stays at the default 0.45 and does
    // not become the 0.35 of with_sequence_v4.
    EXPECT_FLOAT_EQ(c.threshold, 0.45f);
    EXPECT_FLOAT_EQ(c.v4.offset_threshold, 0.5f);
    EXPECT_FLOAT_EQ(c.v4.presence_threshold, 0.3f);
    EXPECT_FLOAT_EQ(c.v4.presence_end, 0.5f);
    EXPECT_DOUBLE_EQ(c.v4.min_note_seconds, 0.04);
    EXPECT_DOUBLE_EQ(c.v4.offset_min_gap_seconds, 0.06);
    // A short array fills the leading fields, so 12 goes to envelope_ms and the later ones keep
    // their defaults. In the settings array below, the scorer comes first and seq second.
    EXPECT_EQ(value_read_ok<SeqFeatureConfig>("[12]").envelope_ms, 12.0);
    EXPECT_EQ(value_read_ok<SeqFeatureConfig>("[12]").step_ms, 80.0);
    const auto array = value_read_ok<BoundaryConfig>(R"(["sequence", {}])");
    EXPECT_EQ(array.scorer, BoundaryScorer::sequence);
    EXPECT_EQ(array.seq, SeqFeatureConfig{});
}

TEST(BoundaryRecordTest, ReadErrorsNameTheRecordAndTheKeys) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Unknown keys and variants are refused rather than ignored, and variant names are
    // case-sensitive. A tuple needs its exact size, so env_ms rejects both 2 and 4 values. A
    // record's array may be short but not longer than its fields: seq has 18, so the 19th element
    // is the error.
    const Case cases[] = {
        {R"("x")", "invalid type: string \"x\", expected struct BoundaryConfig"},
        {R"({"scorer": "Trees"})",
         "unknown variant `Trees`, expected one of `trees`, `sequence`, `sequence_v3`, `sequence_v4`"},
        {R"({"v3": {"threshold": 1}})", "unknown field `threshold`, expected `max_offset_ms`"},
        {R"({"env_ms": [10, 20]})", "invalid length 2, expected a tuple of size 3"},
        {R"({"env_ms": [10, 20, 30, 40]})", "invalid length 4, expected fewer elements in array"},
        {R"({"seq": {"threshold": 1}})",
         "unknown field `threshold`, expected one of `envelope_ms`, `envelope_band_hz`, `mel_bands`, `mel_range_hz`, "
         "`formant_half_ms`, `formant_max_hz`, `dip_window_ms`, `periodicity_ms`, `glide_half_ms`, "
         "`glide_smooth_ms`, `glide_min_cents_per_second`, `step_ms`, `event_rise_db`, `event_rise_ms`, "
         "`event_step_cents`, `event_envelope_db`, `event_gap_ms`, `event_cap_seconds`"},
        {R"({"seq": {"mel_bands": 40.5}})", "invalid type: floating point `40.5`, expected usize"},
        {R"({"seq": {"mel_range_hz": 8000}})", "invalid type: integer `8000`, expected a tuple of size 2"},
        {R"({"seq": [40, [200, 4000], 26, [100, 7600], 30, 3500, 400, 30, 30, 40, 300, 80, 6, 25, 70, 3, 60, 1, 5]})",
         "invalid length 19, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value_read_error<BoundaryConfig>(c.text), c.error);
    }
}

TEST(BoundaryRecordTest, WriterWritesEveryKeyAndReadsBack) {
    // This preset differs from the defaults in scorer and threshold, so a key lost on the way
    // would read back as trees or 0.45 and fail the checks.
    BoundaryConfig c = BoundaryConfig::with_sequence_v3();
    c.seq.event_cap_seconds = 0.1f;
    c.seq.mel_range_hz = {0.0, 8000.0};
    const auto v = json::to_value(c);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v.as_object().size(), 21u);
    // 0.1f is not exactly 0.1. The writer gives the digits of the stored value widened to double,
    // so the text reads back as the same number.
    EXPECT_EQ(json::write(*v.as_object().find("seq")->as_object().find("event_cap_seconds")),
              "0.10000000149011612");
    auto back = json::from_value<BoundaryConfig>(v);
    // A failed read has to stop the test here, because the checks below look inside the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scorer, BoundaryScorer::sequence_v3);
    EXPECT_FLOAT_EQ(back->threshold, 0.4f);
    EXPECT_EQ(back->seq, c.seq);
    EXPECT_EQ(back->env_ms, c.env_ms);
}
