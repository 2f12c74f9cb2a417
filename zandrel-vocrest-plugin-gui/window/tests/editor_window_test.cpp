// The editor window inside an X window of the test's own, on a virtual X server: it opens as a
// child of that window, draws frames when ticked and none at rest, resizes, and closes exactly
// once.
#include "zandrel_vocrest_plugin_gui/editor_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_testing/editor_host_fixture.h"
#include "zandrel_vocrest_testing/gl_driver_leaks.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace zandrel_vocrest_plugin_gui;

using EditorWindowTest = zandrel_vocrest_plugin_gui::test::EditorHostTest;

// One window goes through its whole life here and the steps build on each other: standard error is
// captured before the opening, so that the first trace lines are in it, and frames are counted as
// differences from a value read after the opening.
TEST_F(EditorWindowTest, OpensInsideTheHostWindowDrawsOnlyWhenSomethingChangedAndClosesOnce) {
    auto shared = std::make_shared<zandrel_vocrest_engine::Shared>(48000);
    ::setenv("ZANDREL_VOCREST_GUI_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    auto window = EditorWindow::open(host_.window(), PluginHost(shared), {1200, 760});
    ASSERT_TRUE(window) << window.error().message;
    EXPECT_EQ(usage_->opened, 1);
    ASSERT_EQ(host_.children(), std::vector<Window>{window->window_id()});
    const auto a = host_.attributes(window->window_id());
    EXPECT_EQ(a.width, 1200);
    EXPECT_EQ(a.height, 760);
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_GE(window->connection_fd(), 0);

    // Ticks draw the first frames until the picture holds still; at rest they draw nothing
    // until something outside the window changes.
    const auto before = Gui::frame_count();
    const auto tick_for = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            window->tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    auto drawn = before;
    // Five ticks a round, at most 40 rounds (200 ticks), until a round adds no frame. `drawn >
    // before` keeps a round without a first frame from ending the wait. If the first round takes
    // the count from 0 to 2, `drawn` becomes 2; the second round finds 2 again and breaks.
    for (int round = 0; round < 40; ++round) {
        tick_for(5);
        if (Gui::frame_count() == drawn && drawn > before) break;
        drawn = Gui::frame_count();
    }
    EXPECT_GE(drawn, before + 2);   // the first frame, and the one that found it unchanged
    tick_for(10);
    EXPECT_EQ(Gui::frame_count(), drawn);
    // Raised on the shared state, not through the window: the next tick has to notice it by
    // itself, and one change costs exactly one frame.
    shared->raise_revision();
    window->tick();
    EXPECT_EQ(Gui::frame_count(), drawn + 1);

    window->resize(640, 480);
    window->tick();
    EXPECT_EQ(host_.attributes(window->window_id()).width, 640);
    window->hide();
    EXPECT_NE(host_.attributes(window->window_id()).map_state, IsViewable);

    window->close();
    window->close();   // closed already: nothing more
    // Read after both closes, so that the closing lines are in the capture.
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ::unsetenv("ZANDREL_VOCREST_GUI_TRACE");
    EXPECT_FALSE(window->is_open());
    EXPECT_TRUE(host_.children().empty());
    EXPECT_EQ(usage_->closed, 1);
    // Each line is searched for on its own, so neither order nor repetition is checked; a failure
    // prints the line and the whole trace.
    for (const char* line : {"zandrel-vocrest gui: creating the window\n", "zandrel-vocrest gui: window created\n",
                             "zandrel-vocrest gui: window shown\n", "zandrel-vocrest gui: first frame\n",
                             "zandrel-vocrest gui: closing the window\n", "zandrel-vocrest gui: window closed\n"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line << trace;
    }
}

TEST_F(EditorWindowTest, APlaceThatIsNotAWindowIsRefusedWithAText) {
    auto shared = std::make_shared<zandrel_vocrest_engine::Shared>(48000);
    auto window = EditorWindow::open(0x7ffffff0, PluginHost(shared), {400, 300});
    // Asserted, since `error()` is read next; a refused opening must not count as opened in usage
    // either.
    ASSERT_FALSE(window);
    EXPECT_NE(window.error().message.find("cannot open the editor window"), std::string::npos) << window.error().message;
    EXPECT_EQ(usage_->opened, 0);
}

// The environment variable names the file and is set before each `plugin_editor_app()` call: the
// second call must follow the changed path, so the result of the first may not be kept.
TEST(PluginEditorApp, TakesOnlyTheThemeFromThePreferencesFile) {
    const zandrel_vocrest_testing::TempFolder scratch("zv-plugin-gui-prefs");
    const auto folder = scratch.path;
    const auto path = folder / "preferences.json";
    zandrel_vocrest_commands::prefs::Preferences stored;
    stored.theme = "light";
    stored.recent_files_max = 3;
    ASSERT_TRUE(stored.save(path));
    ::setenv("ZANDREL_VOCREST_PREFS", path.c_str(), 1);
    const auto app = plugin_editor_app();
    EXPECT_EQ(app.preferences().theme, "light");
    // Compared with a fresh `Preferences`, so a new default needs no change here; the check tells
    // something only while the default is not 3.
    EXPECT_EQ(app.preferences().recent_files_max, zandrel_vocrest_commands::prefs::Preferences{}.recent_files_max);
    EXPECT_FALSE(app.inspect().prefs_window.path);
    EXPECT_FALSE(app.inspect().prefs_window.open);
    std::filesystem::remove_all(folder);
    ::setenv("ZANDREL_VOCREST_PREFS", (folder / "missing.json").c_str(), 1);
    EXPECT_EQ(plugin_editor_app().preferences().theme, "dark");
}

}  // namespace
