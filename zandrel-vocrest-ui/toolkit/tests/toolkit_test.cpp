/*
 * Tests the toolkit's input, layout, drawing and timing without a real window. Most tests give a
 * Headless a draw function, feed it input, run frames and then look at what the draw function
 * recorded or what the Ui reports. Since input can be spread over several frames and new windows
 * need one frame to be measured, the number of frames run is often part of the test.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <limits>
#include <thread>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/headless.h"
#include "zandrel_vocrest_ui/painter.h"
#include "zandrel_vocrest_ui/steps.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

// One 100 x 40 item at (50, 50), click-and-drag; the responses of every frame are kept.
struct ItemFixture {
    Headless headless;
    std::vector<Response> responses;
    // The draw function keeps `this`, so a fixture must stay where it was made and not be copied
    // or moved.
    ItemFixture() {
        headless.set_draw([this](Area& root) {
            Area area = root.child(Rect{{50, 50}, {150, 90}}, Layout::left_to_right, "item");
            responses.push_back(area.allocate_response({100, 40}, Sense::click_and_drag));
        });
    }
    // Counts the frames in which the given flag was set, so an expected 1 also proves that the
    // flag does not stay on or repeat.
    int count(bool Response::*flag) const {
        int n = 0;
        for (const Response& r : responses) n += r.*flag ? 1 : 0;
        return n;
    }
};

TEST(ResponseTest, AClickIsNotADragAndADragIsNotAClick) {
    ItemFixture click;
    click.headless.click_at({100, 70});
    EXPECT_EQ(click.count(&Response::clicked), 1);
    EXPECT_EQ(click.count(&Response::drag_started), 0);

    ItemFixture drag;
    // The pointer moves 30 points while held and ends at x = 130, still inside the item; the
    // missing click is therefore due to the movement, not to leaving the item.
    drag.headless.drag({100, 70}, {130, 70});
    EXPECT_EQ(drag.count(&Response::clicked), 0);
    EXPECT_EQ(drag.count(&Response::drag_started), 1);
    EXPECT_EQ(drag.count(&Response::drag_stopped), 1);
}

TEST(ResponseTest, ADragEndingOutsideTheWindowStops) {
    ItemFixture drag;
    // The release lies outside both the item and the window, and must still reach the item that
    // holds the pointer.
    drag.headless.drag({100, 70}, {2000, -300});
    EXPECT_EQ(drag.count(&Response::drag_stopped), 1);
    EXPECT_EQ(drag.count(&Response::clicked), 0);
    EXPECT_FALSE(drag.responses.back().dragging);
}

TEST(ResponseTest, DoubleClickIsReported) {
    ItemFixture item;
    item.headless.double_click_at({100, 70});
    EXPECT_EQ(item.count(&Response::double_clicked), 1);
}

TEST(ResponseTest, PressAndReleaseInOneBatchReachTheItemOnSeparateFrames) {
    ItemFixture item;
    item.headless.move({100, 70});
    item.headless.frame();
    // Press and release are queued with no frame between them. The Ui holds the second button
    // change back for a later frame, so several frames are run to let the click complete.
    item.headless.press();
    item.headless.release();
    item.headless.frame(3);
    EXPECT_EQ(item.count(&Response::clicked), 1);
}

TEST(FrameEventsTest, KeysReachTakeInOrderAndATakenKeyIsGone) {
    Headless headless;
    std::vector<Key> first, second;
    bool took_f2 = false;
    headless.set_draw([&](Area& root) {
        // Taking F2 first must remove only that key: the first take returns the other two in the
        // order typed, and the second finds nothing left.
        took_f2 = root.ui().events().take_key(Key::f2);
        for (const KeyEvent& e : root.ui().events().take())
            if (e.pressed) first.push_back(e.key);
        for (const KeyEvent& e : root.ui().events().take()) second.push_back(e.key);
    });
    headless.key_event({Key::z, {.ctrl = true}, true, false});
    headless.key_event({Key::f2, {}, true, false});
    headless.key_event({Key::a, {}, true, false});
    headless.frame();
    EXPECT_TRUE(took_f2);
    EXPECT_EQ(first, (std::vector<Key>{Key::z, Key::a}));
    EXPECT_TRUE(second.empty());
}

TEST(ResponseTest, AClickedButtonIsNotPressedAgainBySpaceOrEnter) {
    Headless headless;
    int clicks = 0;
    headless.set_draw([&](Area& root) {
        Area area = root.child(Rect{{50, 50}, {150, 90}}, Layout::left_to_right, "button");
        if (area.allocate_response({100, 40}, Sense::click).clicked) ++clicks;
    });
    headless.click_at({100, 70});
    ASSERT_EQ(clicks, 1);
    // The click may leave the button as ImGui's last active item, and neither key may press it
    // from there.
    for (const Key key : {Key::space, Key::enter}) {
        headless.key(key);
        headless.frame(2);
    }
    EXPECT_EQ(clicks, 1);
    // Space is still there for whoever handles it after the button.
    bool space_left = false;
    headless.set_draw([&](Area& root) {
        Area area = root.child(Rect{{50, 50}, {150, 90}}, Layout::left_to_right, "button");
        area.allocate_response({100, 40}, Sense::click);
        // The result is kept across frames, because a later frame without the key would otherwise
        // reset it to false.
        space_left = space_left || root.ui().events().take_key(Key::space);
    });
    headless.key(Key::space);
    headless.frame();
    EXPECT_TRUE(space_left);
}

TEST(FrameEventsTest, EveryCharacterTypedBeforeAFrameReachesTheFieldInThatFrame) {
    Headless headless;
    std::string text;
    headless.set_draw([&](Area&) {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        ImGui::InputText("##field", &text);
    });
    // The field must have the keyboard before the typing starts: only then does the Ui let the
    // same key go down and up repeatedly within one frame.
    headless.click_at({40, 28});
    // Spaces and several letters occur more than once. If typing keys were held to one change per
    // frame, the text after the first release would wait for later frames.
    const std::string typed = "a quick brown fox, 2 jumps; ok";
    for (const char c : typed) {
        // Letters and digits are found by their distance from Key::a and Key::num0, which needs
        // both runs to be in order in the enum. Other characters in `typed` need a case of their
        // own here.
        const Key key = c == ' ' ? Key::space : c == ',' ? Key::comma : c == ';' ? Key::semicolon
                        : c >= '0' && c <= '9' ? static_cast<Key>(static_cast<int>(Key::num0) + (c - '0'))
                                               : static_cast<Key>(static_cast<int>(Key::a) + (c - 'a'));
        headless.key_event({key, {}, true, false});
        headless.text(std::string(1, c));
        headless.key_event({key, {}, false, false});
    }
    headless.frame();
    EXPECT_EQ(text, typed);
}

TEST(FrameEventsTest, KeyNamesRoundTrip) {
    // Runs up to Key::count, so a key added before it without a name, or with a name that does not
    // read back, fails here.
    for (auto i = static_cast<int>(Key::a); i < static_cast<int>(Key::count); ++i) {
        const auto key = static_cast<Key>(i);
        SCOPED_TRACE(key_name(key));
        ASSERT_FALSE(key_name(key).empty());
        EXPECT_EQ(key_from_name(key_name(key)), key);
    }
    EXPECT_EQ(key_name(Key::page_up), "PageUp");
    EXPECT_EQ(key_name(Key::delete_), "Delete");
    EXPECT_EQ(key_from_name("Nope"), std::nullopt);
}

TEST(MemoryTest, AValueOfAnotherTypeReadsAsAbsent) {
    Memory memory;
    memory.insert_temp(text_key("k"), 3.5f);
    EXPECT_EQ(memory.get<float>(text_key("k")), 3.5f);
    // The value exists under this key but as a float; asking for another type must not reinterpret
    // its bytes.
    EXPECT_EQ(memory.get<bool>(text_key("k")), std::nullopt);
    EXPECT_EQ(memory.get<float>(text_key("other")), std::nullopt);
}

TEST(LayoutTest, RightToLeftPlacesItemsFromTheRightEdgeCentredVertically) {
    Headless headless;
    std::vector<Rect> rects;
    headless.set_draw([&](Area& root) {
        Area area = root.child(Rect{{0, 0}, {200, 40}}, Layout::right_to_left, "group");
        rects.push_back(area.allocate({36, 36}));
        rects.push_back(area.allocate({20, 10}));
    });
    headless.frame();
    ASSERT_EQ(rects.size(), 2u);
    // The first item ends at the right edge, 200 - 36 = 164, and is centred at (40 - 36) / 2 = 2.
    // The second ends 8 points further left, at 156, and its top is (40 - 10) / 2 = 15.
    EXPECT_EQ(rects[0], (Rect{{164, 2}, {200, 38}}));
    EXPECT_EQ(rects[1], (Rect{{136, 15}, {156, 25}}));
}

TEST(MeshTest, LargeMeshesSplitUnderTheIndexLimitKeepingEveryTriangle) {
    Mesh mesh;
    const std::uint32_t quads = 40000;   // 160,000 vertices
    for (std::uint32_t q = 0; q < quads; ++q) {
        const float x = static_cast<float>(q);
        for (Vec2 p : {Vec2{x, 0}, Vec2{x + 1, 0}, Vec2{x + 1, 1}, Vec2{x, 1}})
            mesh.vertices.push_back({p, Colour::hex(0xff0000ff)});
        // Each quad uses its own four vertices, so `b` is the number of its first one; the two
        // triangles share the diagonal from `b` to `b + 2`.
        const std::uint32_t b = q * 4;
        mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    const auto pieces = split_mesh(mesh);
    // 160,000 vertices at no more than 65,535 each cannot fit in two pieces.
    ASSERT_GE(pieces.size(), 3u);
    std::size_t triangles = 0;
    float area = 0.0f;
    for (const Mesh& piece : pieces) {
        EXPECT_LE(piece.vertices.size(), 65535u);
        triangles += piece.indices.size() / 3;
        for (std::size_t t = 0; t < piece.indices.size(); t += 3) {
            const Vec2 a = piece.vertices[piece.indices[t]].position, b = piece.vertices[piece.indices[t + 1]].position,
                       c = piece.vertices[piece.indices[t + 2]].position;
            // Half the cross product of two sides is the triangle's area. Every quad covers 1, so
            // the total must be 40000; a wrongly renumbered index would usually change it even
            // with the triangle count intact.
            area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
        }
    }
    EXPECT_EQ(triangles, mesh.indices.size() / 3);
    EXPECT_FLOAT_EQ(area, static_cast<float>(quads));
}

// A negative count asks only for more than 100 lines, and a stride of 0 leaves both strides
// unchecked, for cases where the exact numbers do not matter.
struct StepCase {
    const char* name;
    double low, range, extent;
    std::int64_t first, count, stride, label_stride;
};

TEST(StepsTest, PlansStayBoundedAndThinLabels) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const StepCase cases[] = {
        {"two octaves over 480 points", 4800, 2400, 480, 48, 25, 1, 1},
        {"four octaves over 240 points thins labels", 3600, 4800, 240, 36, 49, 1, 2},
        {"the whole range over 100 points thins lines", 0, 12700, 100, 0, 64, 2, 24},
        {"a remote range of 1e12 cents stays bounded", 0, 1e12, 600, 0, -1, 0, 0},
        {"nan range", 0, nan, 600, 0, 0, 1, 1},
        {"infinite range", 0, inf, 600, 0, 0, 1, 1},
        {"zero extent", 0, 1200, 0, 0, 0, 1, 1},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With a unit of 100, the first case starts at step 4800 / 100 = 48 and spans 24 steps, so
        // 25 lines. The third squeezes 127 steps into 100 points, less than a point each, so every
        // second step is drawn: 0 to 126 makes 64 lines.
        const StepPlan plan = plan_steps(c.low, c.range, 100.0, c.extent);
        EXPECT_LE(plan.count, 512);
        // The three unusable inputs expect the default plan, with no lines and strides of 1.
        EXPECT_EQ(plan.first, c.first);
        if (c.count >= 0) EXPECT_EQ(plan.count, c.count);
        else EXPECT_GT(plan.count, 100);
        if (c.stride != 0) {
            EXPECT_EQ(plan.stride, c.stride);
            EXPECT_EQ(plan.label_stride, c.label_stride);
        }
        // Labels must fall on drawn lines, which also holds for the default plan.
        EXPECT_EQ(plan.label_stride % plan.stride, 0);
    }
}

TEST(FontsTest, EveryFamilyFallsBackToTheMergedFontForMissingGlyphs) {
    Headless headless;
    const FontRegistry& fonts = headless.ui().fonts();
    headless.frame();   // builds the atlas
    for (Family family : {Family::proportional, Family::monospace, Family::semibold}) {
        ImFont* font = fonts.imgui_font({family, 13.0f});
        // Fatal on null, because the lines below use the pointer.
        ASSERT_NE(font, nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(U'A'), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x266F), nullptr);   // the sharp sign, from DejaVu
        EXPECT_NE(font->FindGlyphNoFallback(0x0416), nullptr);   // Cyrillic Zhe
    }
    // Two nearby sizes share one baked font, so asking for a size between the baked ones adds no
    // new font.
    EXPECT_EQ(fonts.imgui_font({Family::monospace, 10.5f}), fonts.imgui_font({Family::monospace, 11.0f}));
    // Letter spacing adds between characters, not after the last.
    const float plain = fonts.measure({Family::monospace, 10.0f}, "ABC").x;
    // Three characters have two gaps, and 2 × 1.5 gives the 3 points added.
    EXPECT_FLOAT_EQ(fonts.measure({Family::monospace, 10.0f}, "ABC", 1.5f).x, plain + 3.0f);
}

TEST(RepaintTest, RequestsFromAnotherThreadWakeTheShell) {
    Repaint repaint;
    EXPECT_EQ(repaint.take(), std::nullopt);
    std::atomic<int> woken{0};
    repaint.set_waker([&] { ++woken; });
    // Joining at once means the request and the waker call are complete before the checks below.
    std::thread([&] { repaint.from_any_thread(); }).join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(repaint.take(), std::chrono::milliseconds(0));
    repaint.after(std::chrono::milliseconds(5000));
    // The later request must not push back the earlier one, so the wait stays at 5000 ms at most.
    // The lower bound of 4000 leaves a second for a slow machine.
    repaint.after(std::chrono::milliseconds(100000));
    const auto next = repaint.take();
    ASSERT_TRUE(next.has_value());
    EXPECT_GT(next->count(), 4000);
    EXPECT_LE(next->count(), 5000);
}

TEST(FloatingWindowTest, EscapeClosesTheFocusedWindowUnlessItsBodyTookTheKey) {
    Headless headless;
    bool open = true;
    bool body_takes_escape = true;
    headless.set_draw([&](Area& root) {
        floating_window(root, "Dialog", open, {.width = 200.0f}, [&](Area& body) {
            // The body takes the key before the window looks for it, so the first Escape must
            // leave the window open.
            if (body_takes_escape) body.ui().events().take_key(Key::escape);
        });
    });
    // A window is only measured in the frame it opens, so a second frame is run before the key is
    // sent.
    headless.frame(2);
    headless.key(Key::escape);
    headless.frame(2);
    EXPECT_TRUE(open);
    body_takes_escape = false;
    headless.key(Key::escape);
    headless.frame(2);
    EXPECT_FALSE(open);
}

TEST(PictureTest, OnlyThePartsAroundWhatMovedAreDamaged) {
    Headless headless;
    float line_x = 100.0f;
    headless.set_draw([&](Area& root) {
        const Painter p = root.painter();
        p.fill_rect(Rect{{0, 0}, {1280, 800}}, 0.0f, Colour{30, 30, 30, 255});
        p.fill_rect(Rect{{600, 300}, {700, 400}}, 8.0f, Colour{90, 90, 200, 255});
        p.line({line_x, 50}, {line_x, 750}, 1.5f, Colour{220, 40, 40, 255});   // a playhead
        // Both texts have the same length, which keeps the number of triangles equal. The frames
        // can then be compared triangle by triangle, and only the changed digit is damaged rather
        // than the whole clip rectangle.
        p.text({1100, 700}, Anchor::left_top, {Family::proportional, 13.0f}, Colour{200, 200, 200, 255},
               line_x < 101.0f ? "00:01.000" : "00:01.040");
    });
    // The second frame draws the same as the first, so the damage must be empty before the line
    // moves.
    headless.frame(2);
    ASSERT_TRUE(headless.ui().damage().empty());
    // Four points is less than the reach within which parts merge, so the old and new lines become
    // one part; the text is about a thousand points away and stays separate.
    line_x = 104.0f;
    headless.frame();
    const std::vector<Rect>& parts = headless.ui().damage();
    ASSERT_EQ(parts.size(), 2u);   // the line, old and new place, and the changed digits
    float area = 0.0f;
    for (const Rect& r : parts) area += r.width() * r.height();
    // The limit is 2% of the window, or 20,480 square points. One rectangle around both the line
    // and the text would be far larger.
    EXPECT_LT(area, 0.02f * 1280.0f * 800.0f);
    // The line's part comes first because it is drawn before the text. It must cover both
    // positions, x = 100 and 104, with half the line's width on each side.
    EXPECT_LE(parts[0].min.x, 99.0f);
    EXPECT_GE(parts[0].max.x, 105.0f);
    EXPECT_GE(parts[1].min.x, 1090.0f);
    // A window of another size is all new.
    headless.set_display_size({1000, 700});
    headless.frame();
    ASSERT_EQ(headless.ui().damage().size(), 1u);
    EXPECT_EQ(headless.ui().damage()[0].max.x, 1000.0f);
}

TEST(PictureTest, AFrameDrawingWhatTheOneBeforeDrewIsNoChange) {
    Headless headless;
    float x = 10.0f;
    headless.set_draw([&](Area& root) { root.painter().fill_rect(Rect{{x, 10}, {x + 20, 30}}, 0.0f, Colour{200, 10, 10, 255}); });
    headless.frame();
    // Nothing was drawn before the first frame, so it always counts as a change.
    EXPECT_TRUE(headless.ui().picture_changed());
    headless.frame();
    EXPECT_FALSE(headless.ui().picture_changed());
    x = 11.0f;
    headless.frame();
    EXPECT_TRUE(headless.ui().picture_changed());
    headless.frame();
    EXPECT_FALSE(headless.ui().picture_changed());
    // A pending request is seen without being taken.
    headless.ui().repaint().now();
    // Looking twice would give the same answer; only take clears the request, as the last check
    // shows.
    EXPECT_EQ(headless.ui().repaint().pending(), std::chrono::milliseconds(0));
    EXPECT_EQ(headless.ui().repaint().take(), std::chrono::milliseconds(0));
    EXPECT_EQ(headless.ui().repaint().pending(), std::nullopt);
}

TEST(AnimationTest, ValuesMoveLinearlyTowardsTheTarget) {
    Headless headless;
    std::vector<float> values;
    float target = 0.0f;
    headless.set_draw([&](Area& root) { values.push_back(root.ui().animate(text_key("a"), target, 0.1f)); });
    headless.frame();
    target = 1.0f;
    // values[0] comes from the frame before the target changed. values[1] is still 0, because the
    // frame that sees the new target only starts the movement, and values[4] is then three steps
    // on. The last of the ten frames is 9/60 = 0.15 s after the start, past the 0.1 s duration, so
    // the value rests on the target.
    headless.frame(10);
    EXPECT_EQ(values.front(), 0.0f);
    EXPECT_NEAR(values[4], 0.5f, 1e-3f);   // three frames of 1/60 s into 0.1 s
    EXPECT_EQ(values.back(), 1.0f);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::toolkit
