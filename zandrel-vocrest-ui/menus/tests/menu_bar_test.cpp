/*
 * Drives the whole menu bar through the shared pane and reads the results back from the named
 * nodes it drew and from the command queue. Host, session and remembered track are set before the
 * menu opens, since the bar takes them anew at each draw. The cases cover where the titles stand,
 * which track the Track menu gets, how open menus swap and close, and what a checkbox item sends.
 */
#include <gtest/gtest.h>

#include "menu_pane.h"

namespace zandrel_vocrest_ui::panels {
namespace {

zandrel_vocrest_model::Track track_with(std::uint32_t id) {
    zandrel_vocrest_model::Track track;
    track.id = id;
    return track;
}

TEST(MenuBarTest, TheFourTitlesStandInOrderForEveryHost) {
    for (const bool plugin : {false, true}) {
        MenuPane pane;
        pane.h.host().plugin = plugin;
        pane.h.frame();
        // Starts left of the bar, which spans x 20 to 216, so each title must begin further right
        // than the one before it.
        float last = 0.0f;
        for (std::string_view title : {"File", "Edit", "Track", "Options"}) {
            const auto* node = pane.h.find(title);
            ASSERT_NE(node, nullptr) << title;
            EXPECT_GT(node->rect.min.x, last) << title;
            EXPECT_LE(node->rect.max.x, 216.0f) << title;
            last = node->rect.min.x;
        }
    }
}

TEST(MenuBarTest, TheTrackMenuActsOnTheCurrentTrack) {
    struct Case {
        std::vector<std::uint32_t> tracks;
        std::optional<std::uint32_t> remembered;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{}, std::nullopt, 0},        // no tracks
        {{4, 7}, std::nullopt, 4},    // never picked
        {{4, 7}, 9u, 4},              // the picked track was deleted
        {{4, 7}, 7u, 7},
    };
    for (const Case& c : cases) {
        MenuPane pane;
        for (std::uint32_t id : c.tracks) pane.h.session().document.tracks.push_back(track_with(id));
        pane.remembered = c.remembered;
        ASSERT_TRUE(pane.open("Track"));
        ASSERT_FALSE(pane.tracks_seen.empty());
        // The items callback records a track at every draw, so the last entry belongs to the open
        // menu. With tracks 4 and 7 and 9 remembered, 9 matches nothing and the first track, 4, is
        // passed; with no tracks the callback still runs and gets 0.
        EXPECT_EQ(pane.tracks_seen.back(), c.expected);
        EXPECT_NE(pane.h.find("Track item"), nullptr);
    }
}

TEST(MenuBarTest, OpenMenusFollowThePointerAndCloseByTitleOrOutside) {
    MenuPane pane;
    ASSERT_TRUE(pane.open("File"));
    EXPECT_NE(pane.h.find("Open..."), nullptr);
    // Pointing at another title while a menu is open swaps the menus.
    pane.h.headless().move(pane.h.find("Edit")->rect.centre());
    pane.h.frame(2);
    EXPECT_EQ(pane.h.find("Open..."), nullptr);
    EXPECT_NE(pane.h.find("Select All"), nullptr);
    // A click on the open menu's title closes it.
    pane.h.click("Edit");
    pane.h.frame();
    EXPECT_EQ(pane.h.find("Select All"), nullptr);
    // A click outside closes it too; a sub-menu item keeps it open.
    ASSERT_TRUE(pane.open("Edit"));
    pane.h.click("Macros");
    pane.h.frame();
    EXPECT_NE(pane.h.find("Select All"), nullptr);
    pane.h.headless().click_at({900.0f, 600.0f});
    pane.h.frame();
    EXPECT_EQ(pane.h.find("Select All"), nullptr);
    // Escape closes an open menu, sub-menus included.
    ASSERT_TRUE(pane.open("Edit", {"Macros"}));
    pane.h.headless().key(toolkit::Key::escape);
    pane.h.frame(2);
    EXPECT_EQ(pane.h.find("Select All"), nullptr);
    EXPECT_EQ(pane.h.find("Correct Pitch..."), nullptr);
    // Opening, swapping and closing menus must not queue a command.
    EXPECT_TRUE(pane.h.queued().empty());
}

TEST(MenuBarTest, ACheckboxItemSendsTheOppositeOfWhatItShowed) {
    for (const bool on : {true, false}) {
        MenuPane pane;
        pane.h.session().view.show_fades = on;
        ASSERT_TRUE(pane.open("Options"));
        const auto* item = pane.h.find("Show Fades");
        ASSERT_NE(item, nullptr);
        // Read before choose, which closes the menu and draws new frames.
        EXPECT_EQ(item->selected, on);
        EXPECT_EQ(pane.choose("Options", {}, "Show Fades"),
                  std::string(R"(view.set_option {"name":"show_fades","value":)") + (on ? "false" : "true") + "}");
    }
}

}  // namespace
}  // namespace zandrel_vocrest_ui::panels
