#include <gtest/gtest.h>

#include <limits>

#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/shell.h"

namespace zandrel_vocrest_ui::shell {
namespace {

using toolkit::Vec2;

TEST(PaneLayoutTest, TheNoteBubbleStaysInsideTheNoteArea) {
    const Rect area{{100, 100}, {500, 400}};
    struct Case {
        Rect note;
        Rect area;
        float width;
        Vec2 top_left;
    };
    const Case cases[] = {
        {{{200, 200}, {260, 210}}, area, 80, {200, 170}},   // 30 points above the note
        {{{480, 300}, {520, 310}}, area, 80, {416, 270}},   // kept 4 points inside the right edge
        {{{50, 300}, {90, 310}}, area, 80, {104, 270}},     // and inside the left edge
        {{{200, 110}, {260, 120}}, area, 80, {200, 104}},   // not above 4 points below the top
        {{{200, 200}, {260, 210}}, {{100, 100}, {150, 400}}, 80, {104, 170}},   // too narrow: the left wins
    };
    for (const Case& c : cases) {
        const Rect r = bubble_rect(c.note, c.area, c.width);
        EXPECT_EQ(r.min, c.top_left) << c.note.min.x << "," << c.note.min.y;
        EXPECT_EQ(r.size(), (Vec2{c.width, 22}));
    }
    for (const auto& [cents, text] : std::vector<std::pair<double, std::string>>{
             {12.4, "+12 ct"}, {0.0, "+0 ct"}, {-0.4, "+0 ct"}, {-5.5, "-6 ct"}, {49.5, "+50 ct"}})
        EXPECT_EQ(deviation_text(cents), text) << cents;
}

TEST(PaneLayoutTest, TheCanvasViewTakesTinyOrMissingLengthsAsOne) {
    const Rect area{{100, 0}, {300, 100}};
    const CanvasView view = canvas_view(area, 1000.0, 0.0, 3600.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(view.length, 1.0);
    EXPECT_EQ(view.pitch_range, 1.0);
    const CanvasView wide = canvas_view(area, 1000.0, 400.0, 3600.0, 2400.0);
    EXPECT_EQ(wide.sample_at(200.0f), 1200.0);
    EXPECT_EQ(wide.sample_at(50.0f), 900.0);   // left of the area: before the view's start
}

TEST(PaneLayoutTest, TheTempoLaneLeavesTheNoteAreaItsSmallestHeight) {
    EditorHarness h;
    h.session().view.show_tempo_editor = true;
    h.frame();
    const auto* lane = h.find("tempo-lane");
    const auto* notes = h.find("note-canvas");
    ASSERT_NE(lane, nullptr);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(lane->rect.min.y, notes->rect.max.y);
    EXPECT_FLOAT_EQ(lane->rect.height(), 210.0f);
    h.app().tempo_pane.height = 5000.0f;
    h.frame();
    notes = h.find("note-canvas");
    const auto regions = shell::regions({{0, 0}, {1280, 800}}, h.app().shell, {});
    // Below the time ruler (22) and the key and chord strips, 40 points of notes stay.
    const float strips = harmony_strips::total_height(h.session(), h.app().strips);
    EXPECT_FLOAT_EQ(strips, 44.0f);
    EXPECT_FLOAT_EQ(notes->rect.max.y, regions.canvas.min.y + h.app().shell.canvas_inset + 22.0f + strips + 40.0f);
}

TEST(PaneLayoutTest, TheNoteBubbleNamesTheNoteAndItsDeviation) {
    EditorHarness h;
    h.draw_pane([&](toolkit::Area& area, Session&, FakeHost&, CommandQueue&) {
        note_bubble(area, {{300, 300}, {360, 312}}, {{100, 100}, {900, 600}}, "A4", -12.0, style::Palette{});
    });
    h.frame();
    const auto* bubble = h.find("A4 -12 ct");
    ASSERT_NE(bubble, nullptr) << h.headless().names();
    EXPECT_EQ(bubble->rect.min, (Vec2{300, 270}));
    EXPECT_GT(bubble->rect.width(), 26.0f);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::shell
