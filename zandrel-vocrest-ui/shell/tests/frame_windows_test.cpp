/*
 * Opens the editor's windows, menus and drawers by clicks, requests or flags, and checks what the
 * following frames make of them. A request raised with ask() is taken by the next frame, which
 * fills the window's state from the host, the preferences or the disk and then drops the request.
 * Tests therefore draw a frame between asking and checking. The calls recorded by the fake host
 * show when data was fetched and whether the lock was held.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/scale_window.h"
#include "zandrel_vocrest_ui/tempo_pane.h"

namespace zandrel_vocrest_ui {
namespace {

using zandrel_vocrest_json::Value;

TEST(EditorFrameWindowsTest, ThePreferencesWindowFetchesDeviceListsPerAudioSystemAndNoticesEveryFrame) {
    EditorHarness h;
    // The fake host's lists are filled before the window opens, because opening it is what fetches
    // them.
    h.host().systems = {"JACK", "ALSA"};
    h.host().outputs = {"out 1"};
    h.host().inputs = {"in 1", "in 2"};
    h.host().notices = {"the device went away"};
    h.frame();
    EXPECT_TRUE(h.host().calls_named("audio_systems").empty());   // closed: nothing is asked
    ASSERT_TRUE(h.click("Preferences"));
    EXPECT_TRUE(h.app().inspect().prefs_window.open);
    h.frame(3);
    // A reference to the live state: later frames show through it, and writing to it acts like a
    // choice made in the window.
    auto& window = h.app().inside().prefs_window;
    EXPECT_EQ(window.audio_systems, h.host().systems);
    EXPECT_EQ(window.output_devices, h.host().outputs);
    EXPECT_EQ(window.input_devices, h.host().inputs);
    EXPECT_EQ(window.audio_notices, h.host().notices);
    EXPECT_EQ(h.host().calls_named("audio_systems").size(), 1u);
    // Notices are asked for again in each frame with the window open: the one that opened it and
    // the three after it make at least four. The system list above was fetched once.
    EXPECT_GE(h.host().calls_named("audio_notices").size(), 4u);
    // Another audio system fetches the lists for it once.
    window.prefs.audio_host = "ALSA";
    // Two frames are drawn but only one more fetch is expected, so the second frame must notice
    // that the system is unchanged.
    h.frame(2);
    ASSERT_EQ(h.host().calls_named("audio_output_devices").size(), 2u);
    EXPECT_EQ(h.host().calls_named("audio_output_devices")[1].args, "ALSA");
    EXPECT_EQ(h.host().calls_named("audio_systems").size(), 2u);
    // Asking for the window again fetches again.
    h.app().ask(WindowRequest::preferences);
    h.frame();
    EXPECT_FALSE(h.app().inspect().window_requests.asked(WindowRequest::preferences));
    // The three fetches are the opening, the change of audio system and the repeated request.
    EXPECT_EQ(h.host().calls_named("audio_systems").size(), 3u);
    for (const HostCall& call : h.host().calls_named("audio_notices")) EXPECT_TRUE(call.lock_held);
}

TEST(EditorFrameWindowsTest, TheScaleWindowListsItsFoldersWhenAskedFor) {
    zandrel_vocrest_testing::TempFolder folder{"zv-scales"};
    // Only the folders are created, not the preferences file. Its path is enough to derive the
    // Scales folder that lies beside it.
    const auto prefs_file = folder.path / "prefs" / "preferences.json";
    std::filesystem::create_directories(folder.path / "prefs" / "Scales");
    std::filesystem::create_directories(folder.path / "scala");
    // A minimal Scala file: a comment line starting with an exclamation mark, the description, the
    // number of notes and one ratio. The temporary stream closes the file at the end of the
    // statement.
    std::ofstream(folder.path / "scala" / "just.scl") << "! just.scl\nJust fifths\n1\n3/2\n";
    EditorHarness h;
    // Set before the window is asked for, since the default scales folder is worked out from this
    // path at that moment.
    h.app().inside().prefs_window.path = prefs_file;
    // Two spaces, not an empty string, so the folder setting has to be trimmed before it is tested
    // for being blank.
    h.app().set_preferences([&](auto& p) { p.external_scales_folder = "  "; });
    h.frame();
    ASSERT_TRUE(h.click("Project key")) << h.headless().names();
    auto& window = h.app().state<ScaleWindow>();
    EXPECT_TRUE(window.open);
    EXPECT_FALSE(h.app().inspect().window_requests.asked(WindowRequest::scale_window));
    EXPECT_EQ(window.scales_folder, (folder.path / "prefs" / "Scales").string());
    EXPECT_TRUE(window.scala_files.empty());   // a blank Scala folder lists nothing

    h.app().set_preferences([&](auto& p) { p.external_scales_folder = (folder.path / "scala").string(); });
    h.app().state<ScaleWindow>().scales_folder = (folder.path / "elsewhere").string();   // kept once set
    // The folders are read on request, so the new Scala folder shows up only after the window has
    // been asked for again.
    h.app().ask(WindowRequest::scale_window);
    h.frame();
    EXPECT_EQ(window.scales_folder, (folder.path / "elsewhere").string());
    EXPECT_EQ(window.scala_folder, (folder.path / "scala").string());
    ASSERT_EQ(window.scala_files.size(), 1u);
    // The comment shown is the description from the second line of the file, not the line with the
    // exclamation mark.
    EXPECT_EQ(window.scala_files[0].comment, "Just fifths");

    // With no preferences path, or a bare file name that has no parent folder, the temporary
    // directory is used instead.
    EXPECT_EQ(scales_folder_for(std::nullopt), (std::filesystem::temp_directory_path() / "Scales").string());
    EXPECT_EQ(scales_folder_for(std::filesystem::path("preferences.json")),
              (std::filesystem::temp_directory_path() / "Scales").string());
}

TEST(EditorFrameWindowsTest, TheTempoDisplayFollowsAssignmentModeAndMenuRequests) {
    EditorHarness h;
    h.frame();
    EXPECT_FALSE(h.app().state<TempoPane>().assign_mode);
    // The mode is changed in the document only. The pane picks it up during the next frame.
    h.session().document.assignment_mode = true;
    h.frame();
    EXPECT_TRUE(h.app().state<TempoPane>().assign_mode);
    // A menu's request wins over the remembered mode until the mode changes again.
    h.app().ask(WindowRequest::tempo_display, static_cast<std::uint32_t>(TempoDisplay::project));
    h.frame();
    EXPECT_FALSE(h.app().state<TempoPane>().assign_mode);
    EXPECT_FALSE(h.app().inspect().window_requests.asked(WindowRequest::tempo_display));
    // The document is still in assignment mode, but the pane has already seen that value, so a
    // further frame must not override the menu's choice.
    h.frame();
    EXPECT_FALSE(h.app().state<TempoPane>().assign_mode);
    h.session().document.assignment_mode = false;
    h.frame();
    EXPECT_FALSE(h.app().state<TempoPane>().assign_mode);
    // The remembered value has to follow the document back to false, or the next switch to
    // assignment mode would not count as a change.
    EXPECT_FALSE(h.app().state<TempoPane>().assignment_seen);
}

TEST(EditorFrameWindowsTest, MenuTabActionsMoveToTheProjectsAndTheRecentListIsRefreshed) {
    EditorHarness h;
    h.app().set_preferences([&](auto& p) { p.recent_files = {"/a.zandrel-vocrest"}; });
    // The frame moves this action out of the requests to the projects and carries it out there, so
    // both lists end up empty and the one tab becomes two.
    h.app().inside().window_requests.push_tab_action({"file.new", Value::object({})});
    h.frame();
    EXPECT_TRUE(h.app().inspect().window_requests.empty());
    EXPECT_TRUE(h.app().inspect().pending.tab_actions.empty());
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 2u);
    EXPECT_EQ(h.app().inspect().dialogs.recent_list, h.app().preferences().recent_files);
    EXPECT_EQ(tool_name(h.session()), "main");
}

// The panes change the editor only through its requests: the top bar's Tracks key opens the
// drawer and the dock's Transfer key reaches the host once the frame has drawn.
TEST(EditorFrameWindowsTest, TheTracksAndTransferKeysReachTheFrameThroughItsRequests) {
    EditorHarness h;
    h.host().plugin = true;
    h.frame(2);
    // The fader belongs to the drawer, so its absence shows that the drawer is still closed.
    EXPECT_EQ(h.find("Editing Mix"), nullptr);
    ASSERT_TRUE(h.click("Tracks"));
    EXPECT_TRUE(h.app().inspect().tracks_drawer_open);
    EXPECT_NE(h.find("Editing Mix"), nullptr);
    h.host().clear();
    ASSERT_TRUE(h.click("Transfer"));
    const auto transfers = h.host().calls_named("set_transfer");
    ASSERT_EQ(transfers.size(), 1u);
    // The transfer is handed to the host with the lock released, unlike the audio notices, which
    // are fetched while it is held.
    EXPECT_FALSE(transfers[0].lock_held);
    EXPECT_TRUE(h.app().inspect().window_requests.empty());
}

// The chord strip's "Export Lead Sheet..." opens the path window for the lead sheet, and the menu
// bar's Track menu holds the track list's items.
TEST(EditorFrameWindowsTest, TheLeadSheetRequestOpensItsPathWindowAndTheTrackMenuHoldsTheTrackItems) {
    EditorHarness h;
    h.frame();
    h.app().ask(WindowRequest::lead_sheet_export);
    // The two frames cover taking the request and drawing the window, so both the state and the
    // visible field can be checked.
    h.frame(2);
    EXPECT_TRUE(h.app().inspect().window_requests.empty());
    ASSERT_TRUE(h.app().inspect().dialogs.path_kind.has_value());
    EXPECT_EQ(*h.app().inspect().dialogs.path_kind, dialogs::PathKind::export_lead_sheet);
    EXPECT_NE(h.find("Path"), nullptr) << h.headless().names();

    // A second editor has no path window open, so the menu is tested from a fresh start.
    EditorHarness m;
    m.frame();
    ASSERT_TRUE(m.click("Track")) << m.headless().names();
    m.frame(2);
    ASSERT_NE(m.find("New Track"), nullptr) << m.headless().names();
    // Drops whatever opening the menu may have queued, so that track.new can only come from the
    // item itself.
    m.clear_queue();
    ASSERT_TRUE(m.click("New Track"));
    m.frame();
    const std::vector<std::string> names = m.queued_names();
    // Looks for the command anywhere in the queue, so other commands queued beside it do not
    // matter.
    EXPECT_NE(std::find(names.begin(), names.end(), "track.new"), names.end());
}

}  // namespace
}  // namespace zandrel_vocrest_ui

namespace zandrel_vocrest_ui {
namespace {

TEST(EditorFrameWindowsTest, TheInstancesWindowListsTheHostsInstancesUntilClosed) {
    EditorHarness h;
    h.host().plugin = true;
    h.frame();
    EXPECT_EQ(h.find("Plugin Instances"), nullptr);
    h.app().inside().dialogs.show_instances = true;
    h.frame(2);
    // An empty list from the host is shown as a message and not as an empty window.
    EXPECT_NE(h.find("The host does not list its plug-in instances."), nullptr) << h.headless().names();
    // The list is read again while the window is open, so one frame is enough to show a change.
    // The first name is marked as this instance, the others stand alone.
    h.host().instances = {"Vocals", "Choir"};
    h.frame();
    EXPECT_NE(h.find("2 Zandrel - Vocrest instances in this project"), nullptr) << h.headless().names();
    EXPECT_NE(h.find("Vocals (this instance)"), nullptr);
    EXPECT_NE(h.find("Choir"), nullptr);
    h.host().instances = {"Solo"};
    h.frame();
    EXPECT_NE(h.find("1 Zandrel - Vocrest instances in this project"), nullptr);
    ASSERT_TRUE(h.click("Close Plugin Instances"));
    EXPECT_FALSE(h.app().inspect().dialogs.show_instances);
    // Cleared after closing, so a single recorded call would mean that the closed window still
    // asks the host for its list.
    h.host().clear();
    h.frame();
    EXPECT_TRUE(h.host().calls_named("plugin_instances").empty());
    EXPECT_EQ(h.find("Solo (this instance)"), nullptr);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
