/*
 * Checks the items of the File, Edit and Options menus: which ones a host shows, their order,
 * whether they are enabled or marked, and what choosing them does. An item may queue a command,
 * ask for a window through the pane's requests, or do both, so the cases compare the queued text
 * and then look at the requests or dialogs. Where one pane serves several choices, its requests
 * and dialogs carry over from one to the next, and the order of the lines matters.
 */
#include <gtest/gtest.h>

#include "menu_pane.h"

namespace zandrel_vocrest_ui::panels {
namespace {

// The labels of the open menu's items, in drawing order, between two known labels.
std::vector<std::string> labels_between(MenuPane& pane, std::string_view first, std::string_view last) {
    std::vector<std::string> out;
    bool inside = false;
    for (const toolkit::AccessNode& node : pane.h.headless().ui().accessibility().last()) {
        // The start is tested before the push and the end after it, so both labels are part of the
        // result. If the first label is absent the result is empty; if the last is absent it runs
        // on to the final node. Names must match in full, so "Pitch" does not start at "Pitch
        // Modulation".
        if (node.name == first) inside = true;
        if (inside) out.push_back(node.name);
        if (node.name == last) break;
    }
    return out;
}

TEST(FileMenuTest, ItemsOfTheStandaloneAndOfAPlugin) {
    const std::vector<std::string> standalone = {"New", "Open...", "Open Recent", "Import Audio...", "Save", "Save As...",
                                                 "Preferences...", "Replace Audio", "Revert to Version Last Saved",
                                                 "Close", "Export...", "Import Tempo...", "Export with Tempo Map...",
                                                 "Export Lead Sheet..."};
    std::vector<std::string> plugin = standalone;
    std::erase(plugin, "Close");
    // The two File menus differ by "Close" alone, and several_projects decides it; the host's
    // plugin flag keeps its default in both rounds.
    for (const bool several : {true, false}) {
        MenuPane pane;
        pane.h.host().several_projects = several;
        ASSERT_TRUE(pane.open("File"));
        EXPECT_EQ(labels_between(pane, "New", "Export Lead Sheet..."), several ? standalone : plugin);
        // An empty recent list greys "Open Recent".
        EXPECT_FALSE(pane.h.find("Open Recent")->enabled);
    }
}

TEST(FileMenuTest, ItemsQueueCommandsOrAskForWindows) {
    MenuPane pane;
    pane.h.host().several_projects = true;
    EXPECT_EQ(pane.choose("File", {}, "New"), "file.new {}");
    EXPECT_EQ(pane.choose("File", {}, "Save"), "file.save {}");
    EXPECT_EQ(pane.choose("File", {}, "Replace Audio"), "file.replace_audio {}");
    EXPECT_EQ(pane.choose("File", {}, "Revert to Version Last Saved"), "file.revert {}");
    // An empty string means the item was found and clicked but queued nothing, because choose
    // returns a message when the menu, the item or the click fails. Close leaves a tab_action
    // request instead, which carries file.close as the action to run.
    EXPECT_EQ(pane.choose("File", {}, "Close"), "");
    const std::vector<Requested> tab_actions = pane.windows.take_all(WindowRequest::tab_action);
    ASSERT_EQ(tab_actions.size(), 1u);
    EXPECT_EQ(tab_actions[0].action.name, "file.close");
    EXPECT_EQ(pane.choose("File", {}, "Preferences..."), "");
    EXPECT_TRUE(pane.windows.asked(WindowRequest::preferences));
    // After a save with a path the replace item reads differently and does the same.
    pane.h.session().project_path = "/tmp/song.zandrel-vocrest";
    EXPECT_EQ(pane.choose("File", {}, "Save and Replace Audio"), "file.replace_audio {}");
    // A later path item retitles the one path window.
    pane.choose("File", {}, "Open...");
    // The bar is given the window requests but not the dialogs record, so path_kind changes when
    // the pane calls open_asked after drawing the bar. The frame choose draws after its click lets
    // that happen before this check.
    EXPECT_EQ(pane.dialogs.path_kind, dialogs::PathKind::open);
    pane.choose("File", {}, "Export...");
    EXPECT_EQ(pane.dialogs.path_kind, dialogs::PathKind::export_audio);
}

TEST(FileMenuTest, OpenRecentListsEveryPathAndOpensIt) {
    MenuPane pane;
    pane.dialogs.recent_list = {"/music/take two.zandrel-vocrest", "/music/a.wav"};
    EXPECT_EQ(pane.choose("File", {"Open Recent"}, "/music/a.wav"), R"(file.open {"path":"/music/a.wav"})");
    // Choosing the path was a click that ended the first visit, so the sub-menu is opened again to
    // read its rows in order.
    ASSERT_TRUE(pane.open("File", {"Open Recent"}));
    EXPECT_EQ(labels_between(pane, "/music/take two.zandrel-vocrest", "/music/a.wav"),
              (std::vector<std::string>{"/music/take two.zandrel-vocrest", "/music/a.wav"}));
}

TEST(EditMenuTest, EveryRowGivesItsExactCommand) {
    struct Case {
        // The braced lists keep their elements alive as long as the cases array does. A Case
        // copied out of the array would not extend that lifetime.
        std::initializer_list<std::string_view> path;
        std::string_view label;
        // Compared as whole text, so the order of the JSON keys counts: "aspect" has to come
        // before "select".
        std::string queued;
    };
    const Case cases[] = {
        {{}, "Undo", "edit.undo {}"},
        {{}, "Redo", "edit.redo {}"},
        {{}, "Select All", "selection.all {}"},
        {{"Restore Original"}, "Pitch", R"(edit.restore {"aspect":"pitch","select":"selected"})"},
        {{"Restore Original"}, "Pitch Modulation", R"(edit.restore {"aspect":"modulation","select":"selected"})"},
        {{"Restore Original"}, "Discard Fades", R"(edit.restore {"aspect":"fades","select":"selected"})"},
        {{"Restore Original"}, "Unmute All", R"(edit.restore {"aspect":"unmute","select":"selected"})"},
        {{"Restore Original"}, "Attack Speeds", R"(edit.restore {"aspect":"attack_speeds","select":"selected"})"},
        {{"Restore Original"}, "Undo All Changes to Entire File",
         R"(edit.restore {"aspect":"all_file","select":"selected"})"},
        {{"Add Random Deviations"}, "pitch: subtle", R"(macro.random_deviations {"amount":"subtle","kind":"pitch"})"},
        {{"Add Random Deviations"}, "timing: drastic", R"(macro.random_deviations {"amount":"drastic","kind":"timing"})"},
        {{"Select Special"}, "Restore Last Selection", "selection.restore_last {}"},
        {{"Select Special"}, "Select Fifth in All Octaves", "selection.fifth_all_octaves {}"},
        {{"Select Special"}, "Rotate and Select Hidden Notes", "selection.rotate_hidden {}"},
        {{"Tempo"}, "Make Tempo Constant", "tempo.make_constant {}"},
        {{"Chords and Keys"}, "Analyze Chords", "chords.analyze {}"},
        {{"Chords and Keys"}, "Analyze Keys", "keys.analyze {}"},
    };
    // One pane can serve all rows because choose first closes any open menu and clears the queue
    // just before it goes for the item, so nothing from the previous row is counted.
    MenuPane pane;
    for (const Case& c : cases) EXPECT_EQ(pane.choose("Edit", c.path, c.label), c.queued) << c.label;
}

// The history rows show the default set's keys, as the File menu's rows do; rows without a key
// show none.
TEST(EditMenuTest, UndoRedoAndSelectAllShowTheirKeys) {
    struct Case {
        const char* menu;
        const char* label;
        const char* key;
    };
    const Case cases[] = {
        {"Edit", "Undo", "Ctrl+Z"}, {"Edit", "Redo", "Ctrl+Shift+Z"}, {"Edit", "Select All", "Ctrl+A"},
        {"File", "Save", "Ctrl+S"}, {"File", "Export...", ""},
    };
    for (const Case& c : cases) {
        MenuPane pane;
        ASSERT_TRUE(pane.open(c.menu, {})) << pane.h.headless().names();
        const auto* item = pane.h.find(c.label);
        ASSERT_NE(item, nullptr) << c.label;
        EXPECT_EQ(item->value_text, c.key) << c.label;
    }
}

TEST(EditMenuTest, EverySubMenuRowIsThereInOrder) {
    MenuPane pane;
    ASSERT_TRUE(pane.open("Edit", {"Restore Original"}));
    // Both end rows are counted, so a row added or dropped between them changes the 15. The
    // command table above names just six of these rows.
    EXPECT_EQ(labels_between(pane, "Pitch", "Undo All Changes to Entire File").size(), 15u);
    ASSERT_TRUE(pane.open("Edit", {"Add Random Deviations"}));
    EXPECT_EQ(labels_between(pane, "pitch: subtle", "timing: drastic"),
              (std::vector<std::string>{"pitch: subtle", "pitch: moderate", "pitch: drastic", "timing: subtle",
                                        "timing: moderate", "timing: drastic"}));
    // Nine rows, again with both ends included; the command table covers three of them.
    ASSERT_TRUE(pane.open("Edit", {"Select Special"}));
    EXPECT_EQ(labels_between(pane, "Restore Last Selection", "Rotate and Select Hidden Notes").size(), 9u);
}

TEST(EditMenuTest, MacrosOpenTheirWindowsWithoutQueuing) {
    MenuPane pane;
    EXPECT_EQ(pane.choose("Edit", {"Macros"}, "Correct Pitch..."), "");
    EXPECT_EQ(pane.choose("Edit", {"Macros"}, "Quantize Time..."), "");
    EXPECT_EQ(pane.choose("Edit", {"Macros"}, "Note Leveling..."), "");
    // All three stay set at once: opening one macro window does not close those opened before it.
    ASSERT_TRUE(pane.dialogs.correct_pitch && pane.dialogs.quantize && pane.dialogs.level);
    EXPECT_EQ(pane.dialogs.quantize->reference, "auto");
    // Chosen again while open, a window keeps what it previews.
    pane.dialogs.quantize->reference = "1/8";
    pane.dialogs.quantize->preview.previewing = true;
    pane.choose("Edit", {"Macros"}, "Quantize Time...");
    EXPECT_EQ(pane.dialogs.quantize->reference, "1/8");
    EXPECT_TRUE(pane.dialogs.quantize->preview.previewing);
}

TEST(OptionsMenuTest, HostItemsShowOnlyInTheirHosts) {
    struct Case {
        bool plugin, ara;
        bool instances, clip_mode;
    };
    // The rows stand for the standalone, a plug-in, and a plug-in with ARA. The instance list and
    // the replace ranges follow the plugin flag, while the clip items need ara as well, so the
    // second row expects true for the first pair and false for the other.
    for (const Case c : {Case{false, false, false, false}, Case{true, false, true, false}, Case{true, true, true, true}}) {
        MenuPane pane;
        pane.h.host().plugin = c.plugin;
        pane.h.host().ara = c.ara;
        ASSERT_TRUE(pane.open("Options"));
        EXPECT_EQ(pane.h.find("List All Plugin Instances") != nullptr, c.instances);
        EXPECT_EQ(pane.h.find("Show Replace Ranges") != nullptr, c.instances);
        EXPECT_EQ(pane.h.find("Clip Mode") != nullptr, c.clip_mode);
        EXPECT_EQ(pane.h.find("Zoom to Selection in DAW") != nullptr, c.clip_mode);
        EXPECT_NE(pane.h.find("Scale Window..."), nullptr);
    }
}

TEST(OptionsMenuTest, ItemsQueueTheirCommandsAndRequests) {
    MenuPane pane;
    // Both flags are needed before the menu opens, since the replace range and clip items in the
    // table are drawn in such a host alone.
    pane.h.host().plugin = true;
    pane.h.host().ara = true;
    auto& session = pane.h.session();
    // Clip Mode and Track Mode are a choice of two, not a toggle: Clip Mode sends true although
    // the value is already true, and Track Mode sends false. Monitoring is a toggle, so starting
    // from true it sends "on":false.
    session.view.clip_mode = true;
    session.view.pitch_background = "chord";
    session.document.prefs.monitor_when_editing = true;
    struct Case {
        std::initializer_list<std::string_view> path;
        std::string_view label;
        std::string queued;
    };
    const Case cases[] = {
        {{}, "Monitor When Editing Blobs", R"(options.set_monitor {"on":false})"},
        {{}, "Note Assignment Mode", R"(options.set_assignment_mode {"on":true})"},
        {{}, "Show Replace Ranges", R"(options.set_replace_ranges {"on":false})"},
        {{}, "Clip Mode", R"(view.set_option {"name":"clip_mode","value":true})"},
        {{}, "Track Mode", R"(view.set_option {"name":"clip_mode","value":false})"},
        {{}, "Show Info Pane", R"(view.set_option {"name":"show_info_pane","value":false})"},
        {{"Rulers"}, "Reference Pitch Ruler", R"(view.set_option {"name":"show_reference_ruler","value":true})"},
        {{"Pitch Background"}, "Chord", R"(view.set_option {"name":"pitch_background","value":"chord"})"},
        {{"Pitch Background"}, "Chord Scale", R"(view.set_option {"name":"pitch_background","value":"chord_scale"})"},
        {{"Pitch Grid"}, "Chord Snap", R"(scale.set_snap {"mode":"chord"})"},
        {{"Time Grid"}, "1/16T", R"(view.set_time_grid {"grid":"1/16T"})"},
        {{"Time Grid"}, "off", R"(view.set_time_grid {"grid":"off"})"},
        {{"Show Tempo Editor"}, "Assign Tempo", R"(view.set_option {"name":"show_tempo_editor","value":true})"},
    };
    for (const Case& c : cases) EXPECT_EQ(pane.choose("Options", c.path, c.label), c.queued) << c.label;
    // Assign Tempo does two things: it queues the command that shows the tempo editor and leaves a
    // request whose detail says which display to use. The table checked the first, this checks the
    // second.
    EXPECT_EQ(pane.windows.take_detail(WindowRequest::tempo_display), static_cast<std::uint32_t>(TempoDisplay::assignment));
    EXPECT_EQ(pane.choose("Options", {}, "Scale Editor"), "");
    EXPECT_EQ(pane.choose("Options", {}, "Scale Window..."), "");
    EXPECT_EQ(pane.choose("Options", {}, "List All Plugin Instances"), "");
    EXPECT_TRUE(pane.windows.asked(WindowRequest::scale_editor) && pane.windows.asked(WindowRequest::scale_window) &&
                pane.windows.asked(WindowRequest::instances));
    // Only the selected background is marked.
    ASSERT_TRUE(pane.open("Options", {"Pitch Background"}));
    // Choosing "Chord Scale" above queued its command, yet the session still holds the "chord" set
    // at the start, so "Chord" remains the marked row.
    EXPECT_EQ(pane.h.find("Chord")->selected, true);
    EXPECT_EQ(pane.h.find("Key")->selected, false);
}

TEST(OptionsMenuTest, EnablingFollowsTheDocumentAndTheTempoEditor) {
    MenuPane pane;
    auto& session = pane.h.session();
    // Switched on while the document has no tracks: the item must be greyed and still show its
    // mark, so enabling and marking are independent.
    session.view.spread_unison = true;
    ASSERT_TRUE(pane.open("Options", {"Show Tempo Editor"}));
    EXPECT_FALSE(pane.h.find("Spread Unison Tracks")->enabled);
    EXPECT_EQ(pane.h.find("Spread Unison Tracks")->selected, true);
    EXPECT_FALSE(pane.h.find("Hide Tempo Editor")->enabled);
    // With two tracks in the document the unison item can be chosen; the session is edited in
    // place and the next open draws from it.
    for (std::uint32_t id : {1u, 2u}) {
        zandrel_vocrest_model::Track track;
        track.id = id;
        session.document.tracks.push_back(track);
    }
    session.view.show_tempo_editor = true;
    EXPECT_EQ(pane.choose("Options", {"Show Tempo Editor"}, "Hide Tempo Editor"),
              R"(view.set_option {"name":"show_tempo_editor","value":false})");
    EXPECT_EQ(pane.choose("Options", {}, "Spread Unison Tracks"),
              R"(view.set_option {"name":"spread_unison","value":false})");
    // Hiding the editor queues its command without asking for a tempo display, unlike the item
    // that shows it for assignment.
    EXPECT_FALSE(pane.windows.asked(WindowRequest::tempo_display));
}

}  // namespace
}  // namespace zandrel_vocrest_ui::panels
