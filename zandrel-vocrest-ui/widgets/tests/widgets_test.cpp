/*
 * Drives the widgets through a headless toolkit as a user would, with pointer moves, presses and
 * keys, and checks the values, sizes and access records that result. A test hands over a draw
 * callback that runs again for each frame, so values kept in its local variables carry from one
 * frame to the next. Widgets are located by their recorded name, which needs a drawn frame first.
 * Input takes effect in a frame drawn after it.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_ui/headless.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::widgets {
namespace {

// One widget drawn each frame in a top-to-bottom area at (100, 100).
struct WidgetFixture {
    toolkit::Headless headless;
    Palette palette;
    void draw(std::function<void(Area&)> widget) {
        // The callback is stored and runs in later frames too, so whatever it captures by
        // reference must still exist then.
        headless.set_draw([widget = std::move(widget)](Area& root) {
            Area area = root.child({{100, 100}, {600, 600}}, toolkit::Layout::top_to_bottom_left, "w");
            widget(area);
        });
        // Draws once straight away so that find has records to search before the test sends input.
        headless.frame();
    }
};

TEST(DialTest, FollowsTheTotalTravelAndCommitsOnRelease) {
    WidgetFixture f;
    DialSpec spec;
    spec.name = "Level";
    spec.min = 0.0f;
    spec.max = 1.0f;
    spec.default_value = 0.25f;
    spec.diameter = 48.0f;
    float value = 0.5f;
    std::vector<DialOutput> outputs;
    f.draw([&](Area& area) {
        outputs.push_back(dial(area, spec, f.palette, value));
        // Stores the value on a commit alone, as a caller of dial is meant to; this is what lets
        // the test tell live values from committed ones.
        if (outputs.back().changed) value = outputs.back().value;
    });
    const toolkit::AccessNode* node = f.headless.find("Level");
    ASSERT_NE(node, nullptr);
    const toolkit::Vec2 c = node->rect.centre();
    auto& h = f.headless;
    // The move gets its own frame before the press, and the press one before the drag, so the dial
    // sees them as separate events.
    h.move(c);
    h.frame();
    h.press();
    h.frame();
    float live_at_top = 0.0f;
    // Going up 100 points reaches 1.0, 150 is clamped there, and 50 gives 0.5 + 50 / 200 = 0.75.
    // Adding clamped steps instead would end at 0.5, so the order of the three positions matters.
    for (float up : {100.0f, 150.0f, 50.0f}) {
        h.move({c.x, c.y - up});
        h.frame();
        // Keeps the value from the farthest point, since later frames add more outputs.
        live_at_top = up == 150.0f ? outputs.back().value : live_at_top;
    }
    EXPECT_FLOAT_EQ(live_at_top, 1.0f);
    EXPECT_FLOAT_EQ(outputs.back().value, 0.75f);
    EXPECT_TRUE(outputs.back().dragging);
    EXPECT_FLOAT_EQ(value, 0.5f);   // nothing committed while dragging
    h.release();
    h.frame();
    EXPECT_FLOAT_EQ(value, 0.75f);

    // A double click always commits the default; arrow keys step while focused.
    h.double_click_at(c);
    EXPECT_FLOAT_EQ(value, 0.25f);
    // The callback holds spec by reference, so the new step applies from the next frame. The focus
    // comes from the double click before it.
    spec.step = 0.1f;
    h.key(toolkit::Key::up);
    h.frame();
    EXPECT_NEAR(value, 0.35f, 1e-6f);
}

TEST(DialTest, AReleaseWhereItStartedCommitsNothing) {
    WidgetFixture f;
    DialSpec spec;
    spec.name = "Level";
    int commits = 0;
    // The dial is given 0.5 in every frame whatever it commits, so the count shows the commits
    // alone and a later drag starts from the same value.
    f.draw([&](Area& area) { commits += dial(area, spec, f.palette, 0.5f).changed ? 1 : 0; });
    const toolkit::Vec2 c = f.headless.find("Level")->rect.centre();
    f.headless.drag(c, {c.x, c.y - 40});
    // Proves that a real drag is counted, so the unchanged count at the end means something.
    EXPECT_EQ(commits, 1);
    f.headless.frame(60);   // well past the double-click time
    f.headless.move({c.x, c.y});
    f.headless.press();
    f.headless.frame();
    f.headless.move({c.x + 30, c.y});   // sideways: the value stays
    f.headless.frame();
    f.headless.release();
    f.headless.frame();
    EXPECT_EQ(commits, 1);
}

TEST(DragFieldTest, MovesHalfTheSpeedPerPointAndCommitsWholeNumbers) {
    WidgetFixture f;
    float value = 0.0f;
    f.draw([&](Area& area) {
        const ValueChange out = drag_field(area, "Attack", "Attack", {-100.0f, 100.0f}, value,
                                           {.width = 120.0f, .speed = 1.0f, .unit = "%"}, f.palette);
        if (out.changed) value = out.value;
    });
    const toolkit::Vec2 c = f.headless.find("Attack")->rect.centre();
    // 200 points at half speed add 100, which takes the value from 0 exactly to the top of the
    // range. The 8 steps check that the first movement and the later ones add up without loss.
    f.headless.drag({c.x - 50, c.y}, {c.x + 150, c.y}, 8);
    EXPECT_FLOAT_EQ(value, 100.0f);
    f.headless.drag({c.x, c.y}, {c.x - 99, c.y}, 3);   // 100 - 49.5 commits 51 (50.5 rounds away)
    EXPECT_FLOAT_EQ(value, 51.0f);
    // The reset goes to 0, which lies inside this range and so needs no clamping.
    f.headless.double_click_at(c);
    EXPECT_FLOAT_EQ(value, 0.0f);
}

TEST(DragFieldTest, ShowsTheValueWithItsOwnUnit) {
    for (const char* unit : {"%", "ct", "dB", ""}) {
        // A new fixture for each unit keeps drag memory and records from carrying over.
        WidgetFixture f;
        f.draw([&](Area& area) { (void)drag_field(area, "Field", "Field", {-100.0f, 100.0f}, 12.0f,
                                                  {.width = 120.0f, .speed = 1.0f, .unit = unit}, f.palette); });
        // An empty unit must leave "12" without a trailing space.
        const std::string expected = std::string("12") + (*unit != 0 ? std::string(" ") + unit : "");
        EXPECT_EQ(f.headless.find("Field")->value_text, expected);
    }
}

TEST(SliderTest, JumpsToThePointerAndStaysInRange) {
    WidgetFixture f;
    float value = 5.0f;
    f.draw([&](Area& area) { value = hslider(area, value, "Zoom", {2.0f, 12.0f}, {.width = 112.0f}, f.palette).value; });
    const toolkit::Rect rect = f.headless.find("Zoom")->rect;
    // One point from the left edge is still before the track, which starts 6 points in, so the
    // value is held at the minimum.
    f.headless.click_at({rect.min.x + 1, rect.centre().y});
    EXPECT_FLOAT_EQ(value, 2.0f);
    // 75 of the track's 100 points give 2 + 10 * 0.75 = 9.5.
    f.headless.click_at({rect.min.x + 6 + 75, rect.centre().y});
    EXPECT_FLOAT_EQ(value, 9.5f);
}

TEST(KeysTest, WidthsFollowTheirContent) {
    WidgetFixture f;
    std::vector<Response> r;
    float label = 0.0f;
    f.draw([&](Area& area) {
        // Measures the text inside the callback with the same fonts the keys are drawn with, so
        // the checks don't depend on a fixed text width.
        label = galley(area.ui(), "Record", {toolkit::Family::proportional, 12.0f}, f.palette.text).size.x;
        r = {pill_key(area, "Record", "a", {.height = 28}, f.palette),
             pill_key_icon(area, icons::loop, "Record", "b", {.height = 28, .led = f.palette.red}, f.palette)};
    });
    EXPECT_FLOAT_EQ(r[0].rect.width(), label + 28.0f);
    // The icon and the lamp together take 34 points more than the plain key's 28 around the label.
    EXPECT_FLOAT_EQ(r[1].rect.width(), label + 62.0f);
}

TEST(KeysTest, ADisabledSmallKeyNeverClicksAndKeysReportTheirState) {
    WidgetFixture f;
    int clicks = 0;
    bool playing = false;
    f.draw([&](Area& area) {
        // Still drawn and recorded while disabled, so the test can aim at it by name.
        clicks += small_key(area, "^", "Up", {.enabled = false}, f.palette).clicked ? 1 : 0;
        if (play_key(area, {.size = 40, .playing = playing}, f.palette).clicked) playing = !playing;
        key(area, icons::pitch, "Pitch tool", "2", {.size = 44, .active = true, .led = f.palette.accent}, f.palette);
    });
    f.headless.click("Up");
    EXPECT_EQ(clicks, 0);
    ASSERT_TRUE(f.headless.click("Play"));
    EXPECT_TRUE(playing);
    // The key's name depends on its state: it is recorded as "Play" when stopped and "Pause" when
    // playing.
    EXPECT_NE(f.headless.find("Pause"), nullptr);
    // The active option comes out as selected in the access record.
    EXPECT_EQ(f.headless.find("Pitch tool")->selected, true);
}

// A tooltip goes beside its key, never over the key itself or the keys beside it in its row or
// column, and stays inside the window: a row at the top, one against the bottom edge (the tooltip
// goes above), one against the right edge, and a column whose tooltips go to its right.
TEST(HoverTextTest, ATooltipCoversNeitherItsKeyNorTheKeysBesideIt) {
    // One placement of the three keys, with the side on which the tooltip is asked to appear.
    struct Case {
        const char* name;
        toolkit::Rect place;
        toolkit::Layout layout;
        toolkit::TipSide side;
    };
    const Case cases[] = {
        {"row at the top", {{100, 10}, {400, 40}}, toolkit::Layout::left_to_right, toolkit::TipSide::below},
        {"row at the bottom", {{100, 770}, {400, 800}}, toolkit::Layout::left_to_right, toolkit::TipSide::below},
        {"row at the right", {{1190, 300}, {1280, 330}}, toolkit::Layout::left_to_right, toolkit::TipSide::below},
        {"column", {{0, 100}, {30, 400}}, toolkit::Layout::top_to_bottom_left, toolkit::TipSide::right},
    };
    const toolkit::Rect window{{0, 0}, {1280, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit::Headless headless;
        std::optional<Rect> tip;
        headless.set_draw([&](Area& root) {
            Area area = root.child(c.place, c.layout, "keys");
            // Keys of 26 points with gaps of 2 lie so close that a long tooltip placed beside its
            // key along the row would cover a neighbour.
            area.set_spacing(2.0f);
            for (const char* name : {"First", "Second", "Third"}) {
                const Response key = area.allocate_response({26, 26}, toolkit::Sense::click);
                // Recording gives the bare response a name, which find needs to locate the key.
                area.record(key, toolkit::Role::button, name);
                // Keeps the rectangle if a tooltip was shown; keys without one leave tip as it
                // was.
                if (auto shown = hover_text(key, "A tooltip long enough to reach over two keys", c.side)) tip = shown;
            }
        });
        headless.frame();
        for (const char* hovered : {"First", "Second", "Third"}) {
            SCOPED_TRACE(hovered);
            // Clears the previous key's tooltip, which would otherwise satisfy the check below
            // even if nothing appeared.
            tip.reset();
            headless.move(headless.find(hovered)->rect.centre());
            headless.frame(2);
            // Stops here if no tooltip was shown, because the checks below read through tip.
            ASSERT_TRUE(tip.has_value());
            EXPECT_TRUE(tip->min.x >= window.min.x && tip->min.y >= window.min.y && tip->max.x <= window.max.x &&
                        tip->max.y <= window.max.y);
            for (const char* key : {"First", "Second", "Third"}) {
                const toolkit::Rect covered = tip->intersect(headless.find(key)->rect);
                // A shared edge is allowed: an overlap counts when both its width and height are
                // above zero.
                EXPECT_FALSE(covered.width() > 0.0f && covered.height() > 0.0f) << key;
            }
        }
    }
}

TEST(SegmentedTest, ReturnsTheClickedSegmentAndKeepsItsSize) {
    WidgetFixture f;
    std::optional<std::size_t> clicked;
    float empty_width = 0.0f;
    const Segment items[] = {{"A", "Compare original (A)"}, {"B", "Compare edited (B)"}};
    f.draw([&](Area& area) {
        // The first segment stays selected throughout, since the test notes the click without
        // feeding it back.
        if (auto c = segmented(area, items, 0, {.fill = true, .width = 76, .height = 32}, f.palette)) clicked = c;
        // Allocating nothing reads the current position. The difference in y around the empty
        // control is the vertical space it used, which is what empty_width holds.
        const float before = area.allocate({0, 0}).min.y;
        segmented(area, {}, std::nullopt, {.height = 32}, f.palette);
        empty_width = area.allocate({0, 0}).min.y - before;
    });
    EXPECT_EQ(f.headless.find("Compare original (A)")->selected, true);
    EXPECT_EQ(f.headless.find("Compare edited (B)")->selected, false);
    ASSERT_TRUE(f.headless.click("Compare edited (B)"));
    // The result is the index of the clicked segment, counted from 0.
    EXPECT_EQ(clicked, 1u);
    EXPECT_GT(empty_width, 0.0f);
}

TEST(TitleTest, UpperCasesEverythingAndSpacesWithTheSize) {
    // The sharp s becomes two letters, so the result can be longer than the input, and accented
    // letters are raised as well.
    EXPECT_EQ(upper_case("straße ëlan"), "STRASSE ËLAN");
    // The spacing is 0.16 of the font size: 8.5 * 0.16 = 1.36 and 10.5 * 0.16 = 1.68.
    EXPECT_FLOAT_EQ(title_job("x", {}, 8.5f).letter_spacing, 1.36f);
    EXPECT_FLOAT_EQ(title_job("x", {}, 10.5f).letter_spacing, 1.68f);
}

TEST(ChipTest, DigitsSetTheValueInTheMonospaceFamily) {
    WidgetFixture f;
    std::vector<float> widths;
    f.draw([&](Area& area) {
        // Both chips are measured in the same frame, so the first two entries of widths belong
        // together.
        widths.push_back(chip(area, "Tempo", "120.00 BPM", "a", {}, f.palette).rect.width());
        widths.push_back(chip(area, "Tempo", "120.00 BPM", "b",
                              {.led = f.palette.amber, .dropdown = true}, f.palette).rect.width());
    });
    const float mono = f.headless.ui().fonts().measure({toolkit::Family::monospace, 13.0f}, "120.00 BPM").x;
    // The chip is as wide as its value in the monospace font plus 24 points, which would fail if
    // the digits were set in another family.
    EXPECT_FLOAT_EQ(widths[0], std::max(mono, 0.0f) + 24.0f);
    // The lamp and the dropdown mark add 28 points together.
    EXPECT_FLOAT_EQ(widths[1], widths[0] + 28.0f);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::widgets
