/*
 * Drives the Preferences window and the shortcut keys of a headless editor by clicks, drags and
 * key presses, then compares the window's record, the file on disk, the queued commands and the
 * session. A change goes into the record first; the file follows at once or after a save interval,
 * and commands go out only for preferences the session also keeps. Frames have to be drawn between
 * steps so that controls can be found by name and input takes effect. Some tests skip the window
 * and call the functions for changed commands, key dispatch and web links directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/editor_harness.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::Key;
using toolkit::Vec2;
using zandrel_vocrest_json::Value;

// The commands by which a changed preference reaches the session. Queued commands outside this
// list do not count in the checks that use apply_commands_in.
const std::vector<std::string> apply_names = {"view.set_option", "options.set_undo_levels",
                                              "scale.set_default_reference_pitch"};

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The flags true and false make a press that fires a binding; the table in
// PressesQueueTheirActionsCommands shows that true, true and false, false queue nothing.
toolkit::KeyEvent press(Key key, toolkit::Modifiers modifiers = {}) { return {key, modifiers, true, false}; }

// Keeps the order and any repeats, so comparing the result with a list also catches a command
// queued twice.
std::vector<std::string> apply_commands_in(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (std::find(apply_names.begin(), apply_names.end(), name) != apply_names.end()) out.push_back(name);
    return out;
}

// The editor with its Preferences window open on a page, its file in a folder of the test.
struct OpenWindow {
    // The order of the members matters: file is built from folder.path, and members are destroyed
    // in reverse, so the editor goes while the folder still exists. The editor may still write a
    // waiting change as it goes.
    zandrel_vocrest_testing::TempFolder folder{"zv-prefs-window"};
    EditorHarness h{{1280.0f, 1400.0f}};   // tall enough for every row of the Shortcuts page
    std::filesystem::path file = folder.path / "preferences.json";

    // Sets the path before the first frame, so that the window never works on another file, and
    // empties the queue last, so that a test counts only the commands of its own steps.
    explicit OpenWindow(prefs::PrefsPage page = prefs::PrefsPage::user_interface) {
        h.app().inside().prefs_window.path = file;
        h.app().inside().prefs_window.open = true;
        h.app().inside().prefs_window.page = page;
        h.frame(2);
        h.clear_queue();
    }
    prefs::Preferences& record() { return h.app().inside().prefs_window.prefs; }
    // Reports a missing node as a failure but lets the test run on, because a fatal assertion
    // cannot be used in a function that returns a value. The empty node is static so that the
    // returned reference stays valid.
    const toolkit::AccessNode& node(std::string_view name) {
        const toolkit::AccessNode* found = h.find(name);
        EXPECT_NE(found, nullptr) << name << " in " << h.headless().names();
        static const toolkit::AccessNode none;
        return found != nullptr ? *found : none;
    }
};

TEST(PrefsWindowTest, ShowTooltipsIsSavedWithoutAnyCommandOrUndoEntry) {
    OpenWindow w;
    // Taken before the click, so the check holds whatever the stack starts with.
    const std::size_t undo_before = w.h.session().undo_stack.size();
    ASSERT_TRUE(w.h.click("Show tooltips")) << w.h.headless().names();
    w.h.frame();
    EXPECT_FALSE(w.record().show_tooltips);
    EXPECT_EQ(apply_commands_in(w.h.queued_names()), std::vector<std::string>{});
    EXPECT_EQ(w.h.session().undo_stack.size(), undo_before);
    EXPECT_FALSE(prefs::Preferences::load(w.file).show_tooltips);   // the first change is written at once
    // A second change right after waits for the save interval, then is written too.
    ASSERT_TRUE(w.h.click("Show tooltips"));
    // The record turns with the click while the file lags behind: true in memory, still the false
    // of the first change on disk.
    EXPECT_TRUE(w.record().show_tooltips);
    EXPECT_FALSE(prefs::Preferences::load(w.file).show_tooltips);
    w.h.frame(40);
    EXPECT_TRUE(prefs::Preferences::load(w.file).show_tooltips);
}

TEST(PrefsWindowTest, AnUnreadableFileIsSaidOnceAndWrittenOnlyByAnExplicitSave) {
    zandrel_vocrest_testing::TempFolder folder{"zv-prefs-window"};
    const auto file = folder.path / "preferences.json";
    // The comma before the closing brace makes the whole text invalid JSON, though both values in
    // it can still be made out by eye.
    const std::string text = R"({"send_usage_statistics": false, "undo_levels": 7,})";   // a hand edit's comma
    std::ofstream(file) << text;
    EditorHarness h;
    auto& app = h.app();
    (void)app.load_preferences(file);
    // rfind with position 0 is a test for the start of the text: the message must name the file,
    // while the reason after it is left open.
    EXPECT_EQ(app.status_text().rfind("preferences: " + file.string() + ": ", 0), 0u) << app.status_text();
    // Expected false, as the file says, although the file as a whole could not be read.
    EXPECT_FALSE(app.preferences().send_usage_statistics);

    // An opened project, a theme switch, a changed preference: all kept in memory.
    app.remember_recent("/songs/take.zandrel-vocrest");
    app.set_theme(true);
    app.inside().prefs_window.open = true;
    h.frame(2);
    ASSERT_TRUE(h.click("Show tooltips")) << h.headless().names();
    // As many frames as let a waiting save through in the tooltips test, so an unchanged file here
    // means the save is held back, not merely late.
    h.frame(40);
    EXPECT_EQ(text_of(file), text);
    EXPECT_EQ(app.preferences().recent_files, std::vector<std::string>{"/songs/take.zandrel-vocrest"});
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(app.inspect().prefs_window.unreadable);
    EXPECT_NE(h.find(*app.inspect().prefs_window.unreadable + "; changes are kept until you save them"), nullptr);

    ASSERT_TRUE(h.click("Save Preferences"));
    // The explicit save has to leave the old text beside the new file, byte for byte, so that the
    // hand edit is not lost.
    EXPECT_EQ(text_of(folder.path / "preferences.json.bad"), text);
    const prefs::Preferences saved = prefs::Preferences::load(file);
    // The changes made while the file was held back arrive together in this one save: the recent
    // project, the theme, the tooltips and the usage choice.
    EXPECT_EQ(saved.recent_files, std::vector<std::string>{"/songs/take.zandrel-vocrest"});
    EXPECT_EQ(saved.theme, "light");
    EXPECT_FALSE(saved.show_tooltips);
    EXPECT_FALSE(saved.send_usage_statistics);
    EXPECT_FALSE(app.inspect().prefs_window.unreadable);
    // From now on the file is written as usual.
    app.remember_recent("/songs/other.zandrel-vocrest");
    // The newest project comes first, and it is on disk without a frame being drawn in between.
    EXPECT_EQ(prefs::Preferences::load(file).recent_files.front(), "/songs/other.zandrel-vocrest");
}

TEST(PrefsWindowTest, AChangeWaitingForItsSaveIsWrittenWhenTheWindowGoes) {
    // Declared outside the inner block, so the file can still be read after the editor is
    // destroyed.
    zandrel_vocrest_testing::TempFolder folder{"zv-prefs-window"};
    const auto file = folder.path / "preferences.json";
    {
        EditorHarness h;
        h.app().inside().prefs_window.path = file;
        h.app().inside().prefs_window.open = true;
        h.frame(2);
        ASSERT_TRUE(h.click("Show tooltips"));   // written at once
        ASSERT_TRUE(h.click("Show tooltips"));   // waits for the save interval
        // The file holds the first click's false and the record the second click's true. No frames
        // are drawn for the interval to run out, so only the end of the block can bring the true
        // to disk.
        EXPECT_FALSE(prefs::Preferences::load(file).show_tooltips);
    }
    EXPECT_TRUE(prefs::Preferences::load(file).show_tooltips);
}

TEST(PrefsWindowTest, ASlidersValueIsWrittenBesideItNotUnderItsGrab) {
    OpenWindow w;
    const toolkit::AccessNode slider = w.node("Maximum undo levels");
    // The value is part of the label's text, a node of its own apart from the slider. With the
    // default of 25 levels its name is "25  Maximum undo levels", with two spaces.
    const toolkit::AccessNode* value = w.h.find("25  Maximum undo levels");
    ASSERT_NE(value, nullptr) << w.h.headless().names();
    // The label must start at or beyond the slider's right edge, so the grab cannot cover the
    // number wherever it stands.
    EXPECT_GE(value->rect.min.x, slider.rect.max.x);
}

TEST(PrefsWindowTest, AnUndoLevelsDragQueuesOneCommandOnReleaseAndNoneWhenNothingChanges) {
    OpenWindow w;
    const toolkit::AccessNode slider = w.node("Maximum undo levels");
    const Vec2 centre = slider.rect.centre();
    // Well beyond the slider's left end, so the value stops at its lowest, 1, whatever the
    // slider's width.
    const Vec2 far_left{slider.rect.min.x - 200.0f, centre.y};
    auto& headless = w.h.headless();
    // Held down and moved: nothing yet.
    headless.move(centre);
    w.h.frame();
    headless.press();
    w.h.frame();
    for (int step = 1; step <= 4; ++step) {
        headless.move({centre.x - 60.0f * step, centre.y});
        w.h.frame();
    }
    EXPECT_EQ(apply_commands_in(w.h.queued_names()), std::vector<std::string>{});
    // The record keeps 25 too while the button is held: the drag's value is taken over only on
    // release.
    EXPECT_EQ(w.record().undo_levels, 25u);
    headless.move(far_left);
    headless.release();
    w.h.frame(2);
    ASSERT_EQ(apply_commands_in(w.h.queued_names()), std::vector<std::string>{"options.set_undo_levels"});
    EXPECT_EQ(w.h.queued().back().args, Value::object({{"levels", Value(std::uint64_t{1})}}));
    EXPECT_EQ(w.record().undo_levels, 1u);
    // The queued command has also been carried out by these frames: the session has the new value,
    // and the whole drag made a single undo entry.
    EXPECT_EQ(w.h.session().document.prefs.undo_levels, 1u);
    EXPECT_EQ(w.h.session().undo_stack.size(), 1u);

    // The same drag again changes nothing and queues nothing; nor does a drag to the value
    // the session already has.
    w.h.clear_queue();
    headless.drag(centre, far_left);
    w.h.frame(2);
    EXPECT_EQ(w.record().undo_levels, 1u);
    // Set directly, without a command, so that the record (1) and the session (100) differ. The
    // drag to the far right then changes the record to 100, but the session has nothing left to
    // learn and no command may follow.
    w.h.session().document.prefs.undo_levels = 100;
    headless.drag(centre, {slider.rect.max.x + 200.0f, centre.y});
    w.h.frame(2);
    EXPECT_EQ(w.record().undo_levels, 100u);
    EXPECT_EQ(apply_commands_in(w.h.queued_names()), std::vector<std::string>{});
    EXPECT_EQ(w.h.session().undo_stack.size(), 1u);
}

TEST(PrefsWindowTest, OnlyTheChangedPreferenceReachesTheSession) {
    const prefs::Preferences before;
    struct Case {
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*edit)(prefs::Preferences&);
        std::vector<std::string> names;
    };
    // Each edit starts from the defaults, and the session is taken to have 100 undo levels. The
    // row that edits the tuning first and the levels second still expects the levels command
    // first, so the order is that of changed_commands. Theme and contrast concern the editor alone
    // and queue nothing.
    const Case cases[] = {
        {[](prefs::Preferences& p) { p.pitch_labels = "german"; }, {"view.set_option"}},
        {[](prefs::Preferences& p) { p.undo_levels = 40; }, {"options.set_undo_levels"}},
        {[](prefs::Preferences& p) { p.default_tuning_hz = 432.0; }, {"scale.set_default_reference_pitch"}},
        {[](prefs::Preferences& p) { p.undo_levels = 100; }, {}},     // what the session has
        {[](prefs::Preferences& p) { p.default_tuning_hz = 600.0; p.undo_levels = 0; },
         {"options.set_undo_levels", "scale.set_default_reference_pitch"}},
        {[](prefs::Preferences& p) { p.theme = "light"; p.contrast = 10.0f; }, {}},
    };
    for (const Case& c : cases) {
        prefs::Preferences after = before;
        c.edit(after);
        std::vector<std::string> names;
        for (const QueuedCommand& command : prefs::changed_commands(before, after, 100)) names.push_back(command.name);
        EXPECT_EQ(names, c.names);
    }
    // Without the session's value every changed clamp is queued.
    prefs::Preferences at_most = before;
    at_most.undo_levels = 500;
    EXPECT_EQ(prefs::changed_commands(before, at_most, std::nullopt).size(), 1u);
    // 500 and 100 both come to 100 levels once clamped, so going from one to the other is no
    // change for the session.
    prefs::Preferences same_clamp = at_most;
    same_clamp.undo_levels = 100;
    EXPECT_TRUE(prefs::changed_commands(at_most, same_clamp, std::nullopt).empty());
}

TEST(PrefsWindowTest, AssignCapturesTheNextChordAndEscapeCancels) {
    OpenWindow w(prefs::PrefsPage::shortcuts);
    // Narrows the page to the fade tool, so that the Assign key clicked below is the one of that
    // row; the capture check confirms it.
    w.h.app().inside().prefs_window.command_filter = "fade";
    w.h.frame();
    ASSERT_TRUE(w.h.click("Assign")) << w.h.headless().names();
    EXPECT_EQ(w.h.app().inspect().prefs_window.capture, "tool:fade");
    ASSERT_NE(w.h.find("Press keys..."), nullptr);
    // Gives F9 to another action first, so that the capture has a conflict to settle: F9 must move
    // to tool:fade, and edit.copy must be left with only its Ctrl+C.
    w.h.app().set_preferences([&](auto& p) { p.shortcuts.assign("edit.copy", "F9"); });
    w.h.clear_queue();
    w.h.headless().key(Key::f9);
    w.h.frame(2);
    const prefs::ShortcutSet& set = w.record().shortcuts;
    EXPECT_FALSE(w.h.app().inspect().prefs_window.capture);
    // The chord is stored as the text chord_text makes, here "F9".
    EXPECT_EQ(set.bindings.at("tool:fade"), std::vector<std::string>{"F9"});
    EXPECT_EQ(set.bindings.at("edit.copy"), std::vector<std::string>{"Ctrl+C"});
    EXPECT_NE(w.h.find("Set: Zandrel - Vocrest (edited)"), nullptr);
    EXPECT_EQ(prefs::Preferences::load(w.file).shortcuts, set);
    // The press that made the binding is not dispatched, and no session command follows.
    EXPECT_EQ(w.h.queued_names(), std::vector<std::string>{});

    ASSERT_TRUE(w.h.click("Assign"));
    w.h.headless().key(Key::escape);
    w.h.frame(2);
    EXPECT_FALSE(w.h.app().inspect().prefs_window.capture);
    EXPECT_EQ(w.record().shortcuts, set);
}

TEST(PrefsWindowTest, TheShortcutsPageFiltersRemovesAndKeepsSetFiles) {
    OpenWindow w(prefs::PrefsPage::shortcuts);
    auto& window = w.h.app().inside().prefs_window;
    // Collects the action rows from the last drawn frame, known by the group at the start of their
    // names. A changed filter shows only after another frame, hence the frame call before each
    // count.
    auto rows = [&] {
        std::vector<std::string> names;
        for (const toolkit::AccessNode& n : w.h.headless().ui().accessibility().last())
            if (n.name.starts_with("Edit: ") || n.name.starts_with("File: ") || n.name.starts_with("Tools: "))
                names.push_back(n.name);
        return names;
    };
    EXPECT_EQ(rows().size(), 27u);
    // Upper case on purpose: the filter ignores case, and 15 of the 27 rows match.
    window.command_filter = "TOOL";
    w.h.frame();
    EXPECT_EQ(rows().size(), 15u);
    window.command_filter.clear();
    // The key filter looks at the bound chords instead of the action names, also without regard to
    // case: "f1" finds the row that F1 belongs to.
    window.key_filter = "f1";
    w.h.frame();
    EXPECT_EQ(rows(), std::vector<std::string>{"Tools: tool:main"});
    window.key_filter = "nothing";
    w.h.frame();
    EXPECT_TRUE(rows().empty());
    EXPECT_NE(w.h.find("Save Set"), nullptr);
    window.key_filter.clear();
    w.h.frame();
    ASSERT_TRUE(w.h.click("x Ctrl+Z"));
    // Removing the last chord leaves the action in the map with an empty list; at() would throw if
    // the entry were gone.
    EXPECT_TRUE(w.record().shortcuts.bindings.at("edit.undo").empty());

    window.set_file = (w.folder.path / "Vocal Keys.json").string();
    w.h.frame();
    ASSERT_TRUE(w.h.click("Save Set"));
    // The set takes its name from the file, "Vocal Keys.json" without its extension, and counts as
    // unedited once saved.
    EXPECT_EQ(w.record().shortcuts.name, "Vocal Keys");
    EXPECT_FALSE(w.record().shortcuts.edited);
    // A copy, not a reference, because the reset and the loads below replace the record's set.
    const prefs::ShortcutSet saved = w.record().shortcuts;
    ASSERT_TRUE(w.h.click("Reset to Default"));
    EXPECT_EQ(w.record().shortcuts, prefs::ShortcutSet::make_default());
    ASSERT_TRUE(w.h.click("Load Set"));
    EXPECT_EQ(w.record().shortcuts, saved);
    // The folder "none" does not exist, so opening the file fails and the system's own reason is
    // shown after the path.
    window.set_file = (w.folder.path / "none" / "x.json").string();
    w.h.frame();
    ASSERT_TRUE(w.h.click("Load Set"));   // unreadable: nothing changes, and the window says why
    EXPECT_EQ(w.record().shortcuts, saved);
    w.h.frame();
    EXPECT_NE(w.h.find(window.set_file + ": No such file or directory"), nullptr) << w.h.headless().names();
    // An invalid set is said too, and a device is refused without freezing the editor.
    const auto invalid = w.folder.path / "invalid.json";
    // Well-formed JSON, but with no bindings in it, so it fails as a set and not as a text.
    std::ofstream(invalid) << R"({"name": "n", "bindings": {}})";
    // /dev/zero can be opened but never ends, so a plain read to the end of the file would not
    // return.
    for (const std::string& file : {invalid.string(), std::string("/dev/zero")}) {
        window.set_file = file;
        w.h.frame();
        ASSERT_TRUE(w.h.click("Load Set"));
        w.h.frame();
        EXPECT_EQ(w.record().shortcuts, saved);
        EXPECT_EQ(window.set_file_problem.rfind(file + ": ", 0), 0u) << window.set_file_problem;
        EXPECT_NE(w.h.find(window.set_file_problem), nullptr);
    }
}

TEST(PrefsWindowTest, TheAudioPageOffersSystemsOnlyWhenThereIsAChoice) {
    struct Case {
        std::vector<std::string> systems;
        std::vector<std::string> outputs;
        bool system_combo;
        toolkit::Role output_role;
    };
    // A choice of system needs at least two of them: with JACK alone the combo is left out. The
    // output is a combo as soon as one is listed, and a text field to type in when none is.
    const Case cases[] = {
        {{}, {}, false, toolkit::Role::text_field},
        {{"JACK"}, {"out 1"}, false, toolkit::Role::combo_box},
        {{"JACK", "ALSA"}, {"out 1"}, true, toolkit::Role::combo_box},
    };
    for (const Case& c : cases) {
        EditorHarness h;
        h.host().systems = c.systems;
        h.host().outputs = c.outputs;
        // Opens the window by a request, as a caller elsewhere in the editor would, instead of
        // setting its open flag.
        h.app().ask(WindowRequest::preferences);
        h.app().inside().prefs_window.page = prefs::PrefsPage::audio;
        h.frame(2);
        EXPECT_EQ(h.find("Audio system") != nullptr, c.system_combo) << c.systems.size();
        const toolkit::AccessNode* output = h.find("Master output");
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->role, c.output_role);
        if (c.output_role == toolkit::Role::combo_box) {
            // Nothing has been chosen yet, and the combo says so in words instead of showing the
            // first output, "out 1".
            EXPECT_EQ(output->value_text, "System default");
        }
    }
}

TEST(ShortcutKeysTest, PressesQueueTheirActionsCommands) {
    struct Case {
        toolkit::KeyEvent press;
        const char* tool;
        std::vector<QueuedCommand> queued;
    };
    auto tool = [](const char* name) { return QueuedCommand{"view.set_tool", Value::object({{"tool", name}})}; };
    // Names the selection by the word "selected" instead of listing notes, so the key dispatch
    // needs no session.
    const QueuedCommand none_selected{"note.delete", Value::object({{"select", "selected"}})};
    // F2 steps through its group from the tool in hand: pitch goes on to pitch_modulation,
    // pitch_drift wraps round to pitch, and a tool of another group, such as time, starts at
    // pitch. F9 has no binding in the default set, and the last two rows are events that are not a
    // first press.
    const Case cases[] = {
        {press(Key::f2), "pitch", {tool("pitch_modulation")}},
        {press(Key::f2), "pitch_drift", {tool("pitch")}},
        {press(Key::f2), "time", {tool("pitch")}},
        {press(Key::f3), "formant", {tool("formant")}},
        {press(Key::f5), "time", {tool("time_handle")}},
        {press(Key::delete_), "main", {none_selected}},
        {press(Key::backspace), "main", {none_selected}},
        {press(Key::z, {.ctrl = true}), "main", {{"edit.undo", Value::object({})}}},
        {press(Key::z, {.command = true}), "main", {{"edit.undo", Value::object({})}}},
        {press(Key::z, {.ctrl = true, .shift = true}), "main", {{"edit.redo", Value::object({})}}},
        {press(Key::w, {.ctrl = true}), "main", {{"file.close", Value::object({})}}},
        {press(Key::f9), "main", {}},
        {{Key::f2, {}, true, true}, "main", {}},
        {{Key::f2, {}, false, false}, "main", {}},
    };
    for (const Case& c : cases) {
        EditorHarness h;
        const prefs::ShortcutSet set = prefs::ShortcutSet::make_default();
        // Draws a pane that does nothing but dispatch keys, so whatever is queued comes from the
        // press.
        h.draw_pane([&](toolkit::Area& area, Session&, FakeHost&, CommandQueue& queue) {
            prefs::fire(area.ui(), set, c.tool, 0, queue);
        });
        h.headless().key_event(c.press);
        h.frame();
        // Asserted because the loop below indexes the queue by the expected count.
        ASSERT_EQ(h.queued().size(), c.queued.size()) << prefs::chord_text(c.press.modifiers, c.press.key);
        for (std::size_t i = 0; i < c.queued.size(); ++i) {
            EXPECT_EQ(h.queued()[i].name, c.queued[i].name);
            EXPECT_EQ(h.queued()[i].args, c.queued[i].args);
        }
    }
}

TEST(ShortcutKeysTest, PressesInOneFrameStepOnAndATextFieldSilencesThem) {
    EditorHarness h;
    const prefs::ShortcutSet set = prefs::ShortcutSet::make_default();
    // Two tool keys of one group in one frame: the second steps on from the first.
    prefs::ShortcutSet two = set;
    // Adds a second key to the same action, F2 staying bound, so that two different presses in one
    // frame step the same group.
    two.assign("tool:pitch", "F9");
    h.draw_pane([&](toolkit::Area& area, Session&, FakeHost&, CommandQueue& queue) {
        prefs::fire(area.ui(), two, "main", 0, queue);
    });
    h.headless().key_event(press(Key::f2));
    h.headless().key_event(press(Key::f9));
    h.frame();
    ASSERT_EQ(h.queued().size(), 2u);
    // fire is given "main" for the whole frame. F2 leads from there to pitch, and F9 must go on
    // from pitch to pitch_modulation; starting from "main" again would queue pitch twice.
    EXPECT_EQ(h.queued()[0].args, Value::object({{"tool", "pitch"}}));
    EXPECT_EQ(h.queued()[1].args, Value::object({{"tool", "pitch_modulation"}}));

    // The whole editor: F2 steps the session's tool frame by frame, and nothing fires while
    // a text field of the Preferences window has the keyboard.
    EditorHarness editor;
    editor.frame();
    std::vector<std::string> tools;
    for (int press = 0; press < 4; ++press) {
        editor.headless().key(Key::f2);
        // The tool is read back from the session, so the queued command must have been carried out
        // within these two frames before the next press.
        editor.frame(2);
        tools.push_back(tool_name(editor.session()));
    }
    EXPECT_EQ(tools, (std::vector<std::string>{"pitch", "pitch_modulation", "pitch_drift", "pitch"}));
    editor.app().inside().prefs_window.open = true;
    editor.frame();
    const auto& nodes = editor.headless().ui().accessibility().last();
    // The role is part of the search, so that a label with the same name is not taken for the
    // field.
    const auto field = std::find_if(nodes.begin(), nodes.end(), [](const toolkit::AccessNode& n) {
        return n.name == "External Scales Folder" && n.role == toolkit::Role::text_field;
    });
    ASSERT_NE(field, nodes.end()) << editor.headless().names();
    // The click gives the field the keyboard. F1 would otherwise choose the main tool, so a tool
    // still at pitch shows that the key was held back.
    editor.headless().click_at(field->rect.centre());
    editor.clear_queue();
    editor.headless().key(Key::f1);
    editor.frame(2);
    EXPECT_EQ(editor.queued_names(), std::vector<std::string>{});
    EXPECT_EQ(tool_name(editor.session()), "pitch");
}

// The Privacy policy link opens the build's page through the window's link opener; the opener
// itself takes only plain web addresses.
TEST(PrefsWindowTest, ThePrivacyPolicyLinkOpensTheBuildsPage) {
    OpenWindow w(prefs::PrefsPage::updates);
    std::vector<std::string> opened;
    // Takes the place of the real opener, so the test records the address and no browser starts.
    w.h.app().inside().prefs_window.open_link = [&](const std::string& address) { opened.push_back(address); };
    ASSERT_EQ(w.node("Privacy policy").role, toolkit::Role::link);
    ASSERT_TRUE(w.h.click("Privacy policy"));
    w.h.frame(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], prefs::privacy_policy_address());
    EXPECT_TRUE(opened[0].rfind("https://", 0) == 0) << opened[0];
    EXPECT_TRUE(w.h.queued_names().empty());

    // Passed straight to the real opener, past the replacement above. None is a plain web address:
    // one is empty, some have another scheme, some start with a dash as a command's option does,
    // and others hold a space or a line break.
    for (const char* refused : {"", "file:///etc/passwd", "--help", "-x https://a.example", "https://a.example/ b",
                                "https://a.example/\n", "javascript:alert(1)"})
        EXPECT_FALSE(prefs::open_web_page(refused)) << refused;
}

// The Audio Cache page of the window lists the document's analysis files and its button queues
// their removal.
TEST(PrefsWindowTest, TheAudioCachePageClearsTheDocumentsAnalysisFiles) {
    OpenWindow w(prefs::PrefsPage::audio_cache);
    const std::filesystem::path audio = w.folder.path / "take.wav";
    {
        // The analysis file is found by its name, the audio file's path with a suffix. take.wav
        // itself is never made, so the page has to manage without it.
        std::ofstream(audio.string() + ".zandrel-vocrest-analysis") << std::string(2048, 'x');
    }
    zandrel_vocrest_model::Source source;
    source.id = 4;
    source.path = audio.string();
    w.h.session().document.sources.push_back(source);
    // The source was added to the document directly, so the page needs new frames to find its file
    // and enable the button.
    w.h.frame(2);
    ASSERT_NE(w.h.find("Clear Audio Cache"), nullptr) << w.h.headless().names();
    EXPECT_TRUE(w.h.find("Clear Audio Cache")->enabled);
    w.h.clear_queue();
    ASSERT_TRUE(w.h.click("Clear Audio Cache"));
    w.h.frame(1);
    const std::vector<std::string> names = w.h.queued_names();
    // One source with an analysis file gives exactly one command; other commands in the queue do
    // not matter.
    EXPECT_EQ(std::count(names.begin(), names.end(), "source.remove_assignment"), 1) << names.size();
}

}  // namespace
}  // namespace zandrel_vocrest_ui
