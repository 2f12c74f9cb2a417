/*
 * Checks that the tool rail groups tools into families and brings back the tool last used in each,
 * by click or by digit key. The rail queues tool changes without making them, so the tests set the
 * current tool themselves and draw a frame for the rail to notice it.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/rail.h"

namespace zandrel_vocrest_ui {
namespace {

using zandrel_vocrest_commands::Tool;

// The rail state lives beside the harness and not in the pane closure's locals, so what it
// remembers lasts from one frame to the next.
struct RailHarness {
    EditorHarness h{{200.0f, 600.0f}};
    rail::RailState state;
    RailHarness() {
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            rail::rail(root, {{0, 0}, {64, 600}}, session, state, 44.0f, 18.0f, style::Palette{}, queue);
        });
        h.frame();
    }
    // An empty string means nothing was queued; otherwise the tool of the newest command is
    // returned.
    std::string tool_queued() const {
        if (h.queued().empty()) return "";
        return h.queued().back().args["tool"].as_string();
    }
};

TEST(ToolRailTest, FamilyKeysAndDigitsBringBackTheFamilysLastTool) {
    RailHarness r;
    r.h.headless().key(toolkit::Key::num2);
    r.h.frame();
    EXPECT_EQ(r.tool_queued(), "pitch");
    r.h.clear_queue();
    // After a frame with pitch_drift current, the Pitch key and the digit both bring it back.
    r.h.session().view.tool = Tool::pitch_drift;
    // The rail takes note of the current tool while drawing, so without this frame pitch_drift
    // would be replaced unseen.
    r.h.frame();
    r.h.session().view.tool = Tool::main;
    r.h.frame();
    ASSERT_TRUE(r.h.click("Pitch tools"));
    EXPECT_EQ(r.tool_queued(), "pitch_drift");
    r.h.clear_queue();
    r.h.headless().key(toolkit::Key::num2);
    r.h.frame();
    EXPECT_EQ(r.tool_queued(), "pitch_drift");
    r.h.clear_queue();
    // The digit of the current tool, or a digit with a modifier, queues nothing; the key still does.
    r.h.headless().key(toolkit::Key::num1);
    r.h.headless().key(toolkit::Key::num3, {.shift = true});
    r.h.frame();
    EXPECT_TRUE(r.h.queued().empty());
    ASSERT_TRUE(r.h.click("Main tools"));
    EXPECT_EQ(r.tool_queued(), "main");
    r.h.clear_queue();
    ASSERT_TRUE(r.h.click("Zoom tool"));
    EXPECT_EQ(r.tool_queued(), "zoom");
    ASSERT_TRUE(r.h.click("Note Assignment Mode"));
    EXPECT_EQ(r.h.queued().back().name, "options.set_assignment_mode");
    EXPECT_EQ(r.h.queued().back().args["on"].as_bool(), true);
}

TEST(ToolRailTest, FamiliesOfTools) {
    EXPECT_EQ(rail::family_of(Tool::amplitude), 2u);
    EXPECT_EQ(rail::family_of(Tool::separation_type), 4u);
    EXPECT_FALSE(rail::family_of(Tool::scroll));
    EXPECT_FALSE(rail::family_of(Tool::activation));
    rail::RailState state;
    // Zoom leaves family 2 alone, which still answers with its default, formant, until one of its
    // own tools is remembered.
    state.remember(Tool::zoom);
    EXPECT_EQ(state.tool_of(2), Tool::formant);
    state.remember(Tool::amplitude);
    EXPECT_EQ(state.tool_of(2), Tool::amplitude);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
