// Scale detection: peaks of the pitch histogram become the steps, the tonic is the strongest
// peak (the later one on ties) or the given one, and a step 0 is added when none is near it.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_analysis/scale_detective.h"

namespace {

namespace sd = zandrel_vocrest_analysis::scale_detective;
using sd::PitchPoint;

std::vector<double> step_cents(const zandrel_vocrest_model::Scale& scale) {
    std::vector<double> out;
    for (const auto& s : scale.steps) out.push_back(s.cents);
    return out;
}

TEST(ScaleDetectiveTest, SevenEqualPeaksGiveTheMajorScaleFromItsLastPeak) {
    std::vector<PitchPoint> points;
    for (double c : {0.0, 200.0, 400.0, 500.0, 700.0, 900.0, 1100.0}) points.push_back({c, 1.0});
    sd::ScaleRequest request;
    request.points = points;
    const auto scale = sd::detect_scale(request);
    EXPECT_EQ(scale.name, "Detected");
    EXPECT_EQ(scale.tonic, 11);
    EXPECT_NEAR(scale.tonic_offset_cents, 0.0, 1e-9);
    const auto steps = step_cents(scale);
    const double expected[] = {0.0, 100.0, 300.0, 500.0, 600.0, 800.0, 1000.0};
    ASSERT_EQ(steps.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(steps[i], expected[i], 1e-9);
    EXPECT_EQ(scale.period_cents, 1200.0);
}

TEST(ScaleDetectiveTest, TonicRulesAndTheAddedZeroStep) {
    sd::ScaleRequest request;
    // No points: one step 0 on tonic 0.
    auto empty = sd::detect_scale(request);
    EXPECT_EQ(step_cents(empty), (std::vector<double>{0.0}));
    EXPECT_EQ(empty.tonic, 0);
    // A tonic near the top of the octave: class 0 with the offset carrying 1160 cents.
    const std::vector<PitchPoint> high{{1160.0, 1.0}};
    request.points = high;
    const auto top = sd::detect_scale(request);
    EXPECT_EQ(top.tonic, 0);
    EXPECT_NEAR(top.tonic_offset_cents, 1160.0, 1e-9);
    // A kept tonic between peaks: steps measured from it, and 0 put in front.
    const std::vector<PitchPoint> two{{300.0, 1.0}, {702.5, 1.0}};
    request.points = two;
    request.keep_tonic = true;
    request.tonic_cents = 1500.0;   // taken modulo the period: 300 + 1200
    EXPECT_EQ(step_cents(sd::detect_scale(request)).size(), 2u);   // 300 itself is a peak: step 0
    request.tonic_cents = 297.5;
    const auto near = step_cents(sd::detect_scale(request));
    EXPECT_NEAR(near[0], 2.5, 1e-6);   // a first step of 2.5 cents stays first
    EXPECT_EQ(near.size(), 2u);
    request.tonic_cents = 100.0;
    const auto apart = step_cents(sd::detect_scale(request));
    ASSERT_EQ(apart.size(), 3u);
    EXPECT_EQ(apart[0], 0.0);
}

TEST(ScaleDetectiveTest, SensitivityKeepsWeakerPeaksAndIsClamped) {
    const std::vector<PitchPoint> points{{0.0, 1.0}, {700.0, 0.3}};
    sd::ScaleRequest request;
    request.points = points;
    request.sensitivity_pct = -20.0;   // acts as 0: only peaks above half the top
    EXPECT_EQ(sd::detect_scale(request).steps.size(), 1u);
    request.sensitivity_pct = 250.0;   // acts as 100: every peak above 0
    EXPECT_EQ(sd::detect_scale(request).steps.size(), 2u);
}

}  // namespace
