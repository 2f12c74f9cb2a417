// JSON form of the sibilant settings and the classifier settings.
#include <gtest/gtest.h>

#include "zandrel_vocrest_analysis/sibilant_config.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_testing/record_errors.h"

namespace za = zandrel_vocrest_analysis;
namespace json = zandrel_vocrest_json;
using za::sibilant::SibilantConfig;
using za::sibilant_classifier::ClassifierConfig;
using zandrel_vocrest_testing::value_read_error;
using zandrel_vocrest_testing::value_read_ok;

TEST(SibilantRecordTest, AbsentKeysKeepTheDefaults) {
    const auto c = value_read_ok<SibilantConfig>(R"({"classifier": false})");
    EXPECT_FALSE(c.classifier);
    EXPECT_FLOAT_EQ(c.threshold, 0.5f);
    EXPECT_EQ(c.edge_smooth_frames, 3u);
    EXPECT_FLOAT_EQ(c.classifier_cfg.threshold, 0.35f);
    EXPECT_EQ(c.classifier_cfg.curve_offsets_s, (std::array<double, 5>{-0.02, -0.01, 0.0, 0.01, 0.02}));
    EXPECT_EQ(c.model, SibilantConfig::standard_model());
    EXPECT_EQ(c.classifier_cfg.models, za::sibilant_classifier::ClassifierModels::builtin());
}

TEST(SibilantRecordTest, ReadErrorsFollowTheTable) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Messages are compared as whole strings. A count refuses 2.0 by type although it is whole,
    // while -1 is an integer and fails by value. A short array reports its length, a non-array its
    // type. Errors inside classifier_cfg carry no path to the member.
    const Case cases[] = {
        {"3", "invalid type: integer `3`, expected struct SibilantConfig"},
        {R"({"edge_smooth_frames": 2.0})", "invalid type: floating point `2.0`, expected usize"},
        {R"({"edge_smooth_frames": -1})", "invalid value: integer `-1`, expected usize"},
        {R"({"classifier_cfg": {"posterior_offsets_s": [1, 2, 3]}})", "invalid length 3, expected an array of length 4"},
        {R"({"classifier_cfg": {"curve_offsets_s": 0.5}})",
         "invalid type: floating point `0.5`, expected an array of length 5"},
        {R"({"classifier_cfg": "x"})", "invalid type: string \"x\", expected struct ClassifierConfig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value_read_error<SibilantConfig>(c.text), c.error);
    }
}

TEST(SibilantRecordTest, ClassifierSettingsRoundTripAtTheirWidth) {
    const auto c = value_read_ok<ClassifierConfig>(R"({"threshold": 0.4})");
    const auto v = json::to_value(c);
    // Adding or removing a written member changes this count and the 26 below, so they must be
    // updated together with the field lists.
    EXPECT_EQ(v.as_object().size(), 12u);
    // The threshold is a float: 0.4 is stored as the nearest float and written as that value
    // widened to double. Reading it back narrows to the same float, which is why the comparison
    // below can be exact.
    EXPECT_EQ(json::write(*v.as_object().find("threshold")), "0.4000000059604645");
    auto back = json::from_value<ClassifierConfig>(v);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->threshold, c.threshold);
    EXPECT_EQ(back->posterior_offsets_s, c.posterior_offsets_s);
    EXPECT_EQ(json::to_value(SibilantConfig{}).as_object().size(), 26u);
}
