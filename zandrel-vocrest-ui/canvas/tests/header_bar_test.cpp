/*
 * Checks the texts for time grids and the commands that the header's controls queue when clicked.
 * The header is drawn alone in a pane, controls are found by their labels, and the queue is
 * emptied between clicks so that the first entry belongs to the control under test. The session's
 * current tool decides which sub-tool segments there are to click.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/header_bar.h"

namespace zandrel_vocrest_ui {
namespace {

using zandrel_vocrest_commands::Tool;
using zandrel_vocrest_model::TimeGrid;

TEST(HeaderBarTest, GridTexts) {
    EXPECT_EQ(rail::grid_text(TimeGrid::off()), "off");
    // Seconds lose their trailing zeros, so 0.25 stays as it is and 2.0 becomes 2.
    EXPECT_EQ(rail::grid_text(TimeGrid::every_seconds(0.25)), "0.25s");
    EXPECT_EQ(rail::grid_text(TimeGrid::every_seconds(2.0)), "2s");
    EXPECT_EQ(rail::grid_text(TimeGrid::bar()), "bar");
    EXPECT_EQ(rail::grid_text(TimeGrid::note(16, true)), "1/16T");
    EXPECT_EQ(rail::grid_text(TimeGrid::automatic()), "auto");
}

TEST(HeaderBarTest, EveryControlQueuesItsCommand) {
    EditorHarness h{{1000.0f, 200.0f}};
    // Modulation and Pitch are segments of the pitch family, so a tool of that family must be
    // current for the clicks below to find them.
    h.session().view.tool = Tool::pitch;
    h.draw_pane([](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
        rail::header(root, {{0, 0}, {1000, 36}}, session, 90.0f, style::Palette{}, queue);
    });
    h.frame();
    struct Case {
        const char* control;
        const char* command;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Modulation", "view.set_tool", "tool", "pitch_modulation"},
        {"Pitch", "view.set_tool", "tool", "pitch"},
        {"Chord Snap", "scale.set_snap", "mode", "chord"},
        {"No Snap", "scale.set_snap", "mode", "none"},
        {"Pitch Lines", "view.set_option", "value", "pitch_lines"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.control);
        h.clear_queue();
        ASSERT_TRUE(h.click(k.control));
        ASSERT_EQ(h.queued_names(), std::vector<std::string>{k.command});
        EXPECT_EQ(h.queued()[0].args[k.key].as_string(), k.value);
    }
    h.clear_queue();
    ASSERT_TRUE(h.click("Zoom to Selection"));
    EXPECT_TRUE(h.queued().empty()) << "nothing is selected";
    ASSERT_TRUE(h.click("Follow Playhead"));
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"view.set_option"});
    // The option is on in a new session, and the click asks for the opposite of the current value.
    EXPECT_EQ(h.queued()[0].args["value"].as_bool(), false);
    h.clear_queue();
    ASSERT_TRUE(h.click("Time Grid"));
    // The entry is clicked after Time Grid, which has to open the list first.
    ASSERT_TRUE(h.click("1/8"));
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"view.set_time_grid"});
    EXPECT_EQ(h.queued()[0].args["grid"].as_string(), "1/8");
    // Scroll has no family: no sub-tool segments.
    h.session().view.tool = Tool::scroll;
    h.frame(2);
    EXPECT_EQ(h.find("Modulation"), nullptr);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
