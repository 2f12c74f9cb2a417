/*
 * Checks the tuning gauge from two sides: the text made from a cents value, alone and as the
 * accessible name found in a headless frame, and the arc's points for given rectangles. The draw
 * callback holds `value` by reference, so resetting it between two frames changes what the second
 * one shows.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_ui/headless.h"
#include "zandrel_vocrest_ui/tuner.h"

namespace zandrel_vocrest_ui {
namespace {

TEST(TunerTest, LabelsAndNumbersAreWholeSignedCents) {
    struct Case {
        float cents;
        const char* text;
    };
    // The sign survives rounding: -0.3 must read "-0", while exactly 0 reads "+0".
    for (const Case& k : {Case{12.4f, "+12"}, Case{-0.3f, "-0"}, Case{0.0f, "+0"}, Case{80.0f, "+80"}, Case{-3.0f, "-3"}})
        EXPECT_EQ(tuner::signed_cents(k.cents), k.text) << k.cents;
    toolkit::Headless headless({300.0f, 200.0f});
    std::optional<float> value = 12.4f;
    headless.set_draw([&](toolkit::Area& root) { tuner::tuner(root, value, {}, style::Palette{}, {232.0f, 104.0f}); });
    headless.frame();
    const toolkit::AccessNode* gauge = headless.find("Tuning +12 cents");
    ASSERT_NE(gauge, nullptr);
    EXPECT_FLOAT_EQ(gauge->rect.width(), 232.0f);
    value.reset();
    headless.frame();
    EXPECT_NE(headless.find("Tuning: no note"), nullptr);
}

TEST(TunerTest, TheArcIsStretchedToTheRectangle) {
    const toolkit::Rect box{{0, 0}, {232, 104}};
    const auto points = tuner::arc(box, -70.0f, 70.0f);
    EXPECT_NEAR(points[14].x, 116.0f, 1e-4f);   // straight up at the middle
    EXPECT_NEAR(points[14].y, 118.0f - 92.0f, 1e-4f);
    const auto wide = tuner::arc({{0, 0}, {464, 104}}, -70.0f, 70.0f);
    // Doubling only the width doubles x and leaves y alone.
    EXPECT_NEAR(wide[0].x, 2.0f * points[0].x, 1e-3f);
    EXPECT_NEAR(wide[0].y, points[0].y, 1e-4f);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
