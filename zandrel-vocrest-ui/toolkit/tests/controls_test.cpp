/*
 * Checks text fields, buttons and character conversion through a headless Ui. Each widget test
 * sets a draw function that runs in every frame and writes what it saw into captured variables,
 * which the test reads between frames.
 */
#include <gtest/gtest.h>

#include <string>

#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/headless.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

TEST(ControlsTest, ATextFieldStandsWhereItsOptionsPutItAndEnterReturnsOnlyOnEnter) {
    Headless headless;
    std::string text;
    int returned = 0;
    LastItem item;
    // Runs once per frame, so `item` holds the latest frame's state and `returned` adds up over
    // all frames.
    headless.set_draw([&](Area&) {
        if (text_field("##field", text, {.at = Vec2{20.0f, 30.0f}, .width = 120.0f, .enter_returns = true})) ++returned;
        item = last_item();
    });
    headless.frame();
    EXPECT_EQ(item.rect.min, (Vec2{20.0f, 30.0f}));
    EXPECT_EQ(item.rect.width(), 120.0f);
    EXPECT_EQ(item.rect.height(), frame_height());
    EXPECT_FALSE(item.active);

    headless.click_at(item.rect.centre());
    EXPECT_TRUE(item.active);
    headless.text("ab");
    headless.frame();
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(returned, 0);   // typing alone returns nothing
    headless.key(Key::enter);
    headless.frame();
    EXPECT_EQ(returned, 1);
}

TEST(ControlsTest, ButtonsTakeTheirNamedSizesAndRecordTheirIdsPerScope) {
    Headless headless;
    Rect wide, small, natural;
    int clicks = 0;
    headless.set_draw([&](Area& root) {
        set_layout_cursor({10.0f, 10.0f});
        if (button("Apply", {.width = 80.0f})) ++clicks;
        wide = last_item().rect;
        record_last_item(root.ui(), Role::button, "Apply");
        button("Apply");
        natural = last_item().rect;
        button("Apply", {.small = true});
        small = last_item().rect;
        for (int i = 0; i < 2; ++i) {
            // Two buttons with the same label would share an id; the scope mixes the loop number
            // into it, which the id comparison below relies on.
            const IdScope scope(i);
            button("Row");
            record_last_item(root.ui(), Role::button, "Row", {.selected = i == 1, .enabled = false});
        }
    });
    headless.frame();
    EXPECT_EQ(wide.min, (Vec2{10.0f, 10.0f}));
    EXPECT_EQ(wide.width(), 80.0f);
    EXPECT_LT(natural.width(), wide.width());
    EXPECT_EQ(natural.height(), frame_height());
    EXPECT_LT(small.height(), natural.height());

    const auto& nodes = headless.ui().accessibility().last();
    // Four kinds of draw make five buttons, but only the three followed by record_last_item leave
    // a node, in drawing order.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].name, "Apply");
    EXPECT_EQ(nodes[0].rect, wide);
    EXPECT_TRUE(nodes[0].enabled);
    EXPECT_NE(nodes[1].id, nodes[2].id);   // one label, two scopes
    EXPECT_EQ(nodes[2].selected, true);
    EXPECT_FALSE(nodes[2].enabled);

    headless.click_at(wide.centre());
    EXPECT_EQ(clicks, 1);
}

TEST(ControlsTest, TypedCharactersAreReadAndWrittenAsTheTextFieldsDo) {
    // The codes need one, two and three UTF-8 bytes, so each length of sequence is tried.
    for (const std::uint32_t code : {0x41u, 0xe9u, 0x20acu}) {
        const std::string text = char_text(code);
        std::uint32_t back = 0;
        EXPECT_EQ(read_char(back, text.data(), text.data() + text.size()), static_cast<int>(text.size()));
        EXPECT_EQ(back, code);
    }
    // 0xe9 is 11101001 in binary: its top two bits go into 0xc3 and its low six into 0xa9. Code
    // zero gives no text at all.
    EXPECT_EQ(char_text(0xe9u), "\xc3\xa9");
    EXPECT_EQ(char_text(0u), "");
}

}  // namespace
}  // namespace zandrel_vocrest_ui::toolkit
