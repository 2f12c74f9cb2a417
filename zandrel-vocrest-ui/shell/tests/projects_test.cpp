/*
 * Exercises project tabs first on the bare Projects object and then through a headless editor,
 * where commands are handed in, frames are run and buttons are clicked by name. The live session
 * stands for the tab in front, so a test reads or changes it directly, while background tabs are
 * reached through the tab list. Work handed in is queued and takes effect when actions or frames
 * run, which is why checks follow a run. Close and replace questions hold back the action until
 * Save, Discard or Cancel answers them. Files are written to temporary folders, and the last tests
 * cover preferences and the plug-in host.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_testing/wav_file.h"
#include "zandrel_vocrest_ui/editor_harness.h"

namespace zandrel_vocrest_ui {
namespace {

using projects::Projects;
using projects::TabKind;
using zandrel_vocrest_json::Value;

// A live session and tabs marked by their sample rates.
struct Tabs {
    // Projects takes this session by reference in its calls and swaps the active tab's content
    // into it, so after an add, switch or close it shows another project.
    Session live = Session::make(44100);
    Projects projects;
    // The new tab also becomes the active one, so the last rate added is the one rate() reports.
    void add(std::uint32_t rate, bool modified = false) {
        Session fresh = Session::make(rate);
        fresh.modified = modified;
        projects.add(live, std::move(fresh));
    }
    // Reads the sample rate as the tab's identity. Tests must therefore give their tabs different
    // rates, or a wrong switch would go unnoticed.
    std::uint32_t rate() const { return live.document.sample_rate; }
};

TEST(ProjectTabsTest, ClosingPicksTheNeighbourAndTheLastTabBecomesEmpty) {
    Tabs t;
    t.add(22050);
    t.add(32000);   // tabs: 44100, 22050, [32000]
    // Index 2 is both active and last, so nothing stands to its right and the active index falls
    // back to 1.
    EXPECT_TRUE(t.projects.close(t.live, 2));
    EXPECT_EQ(t.projects.active, 1u);
    EXPECT_EQ(t.rate(), 22050u);   // the previous tab
    EXPECT_TRUE(t.projects.switch_to(t.live, 0));
    // Here a tab does follow: 22050 slides from index 1 to index 0. The active index stays 0 while
    // the content changes from 44100 to 22050.
    EXPECT_TRUE(t.projects.close(t.live, 0));
    EXPECT_EQ(t.projects.active, 0u);
    EXPECT_EQ(t.rate(), 22050u);   // the next tab, now first
    // A path and an unsaved flag are set so that the label check below can tell an emptied session
    // from a kept one. close() itself goes ahead on unsaved work; the question comes from
    // run_actions.
    t.live.project_path = "/songs/x.zandrel-vocrest";
    t.live.modified = true;
    EXPECT_TRUE(t.projects.close(t.live, 0));
    EXPECT_EQ(t.projects.labels(t.live), (std::vector<std::pair<std::string, bool>>{{"Untitled 1", false}}));
    // The empty project that replaces the last tab keeps the sample rate of the closed one.
    EXPECT_EQ(t.rate(), 22050u);
    EXPECT_TRUE(t.live.document.sources.empty());
    // One tab is left, so index 3 is out of range and refused. Switching to index 0 also returns
    // false, because that tab is already active.
    EXPECT_FALSE(t.projects.close(t.live, 3));
    EXPECT_FALSE(t.projects.switch_to(t.live, 0));
}

TEST(ProjectTabsTest, ClosingABackgroundTabWithUnsavedChangesShowsItAndAsks) {
    Tabs t;
    t.add(22050, true);
    t.add(32000);   // tabs: 44100, 22050 (unsaved), [32000]
    // The last field is the tab index. Tab 1 lies in the background, so its unsaved flag has to be
    // found in the parked session, not in the live one.
    t.projects.actions.push_back({TabKind::close_at, {}, 1});
    const projects::Outcome outcome = t.projects.run_actions(t.live);
    EXPECT_TRUE(outcome.changed);
    // The tab comes to the front before the question, so the user sees what would be lost. Nothing
    // is closed yet: three tabs remain and confirm holds index 1.
    EXPECT_EQ(t.projects.active, 1u);
    EXPECT_EQ(t.projects.confirm, 1u);
    EXPECT_EQ(t.projects.tabs.size(), 3u);
    // An untitled project is not saved by name-less "file.save": Save As is asked for and the
    // tab stays open.
    t.projects.confirm.reset();
    // Tab 1 is in front since the close request, so the live session is the one to be saved, and
    // it has no path.
    t.projects.actions.push_back({TabKind::save, {}, 1});
    const projects::Outcome untitled = t.projects.run_actions(t.live);
    EXPECT_TRUE(untitled.save_as);
    EXPECT_FALSE(untitled.error);
    EXPECT_EQ(t.projects.tabs.size(), 3u);
    // One with a file that cannot be written fails and stays open.
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-tab-save");
    // A regular file used as a folder makes the write fail for any user. Removed write permission
    // would not do that, since root ignores it.
    std::ofstream(folder.path / "file") << "not a folder";
    t.live.project_path = (folder.path / "file" / "p.zandrel-vocrest").string();
    t.projects.actions.push_back({TabKind::save, {}, 1});
    const projects::Outcome saved = t.projects.run_actions(t.live);
    EXPECT_FALSE(saved.save_as);
    // Asserted, not expected: the next line dereferences the optional.
    ASSERT_TRUE(saved.error);
    EXPECT_EQ(saved.error->command, "file.save");
    EXPECT_EQ(t.projects.tabs.size(), 3u);
    t.projects.actions.push_back({TabKind::discard, {}, 1});
    t.projects.run_actions(t.live);
    EXPECT_EQ(t.projects.tabs.size(), 2u);
}

// A project opened while the active tab is untouched takes its place, one tab among others too
// (File > New then Ctrl+O); a touched tab keeps its place and the project gets a tab of its own.
TEST(ProjectTabsTest, AnOpenedProjectTakesTheActiveTabWhileItIsUntouched) {
    Tabs t;
    t.add(22050);   // tabs: 44100, [22050 (untouched)]
    // The 22050 tab is replaced in place, so the count stays 2 and the rate becomes 32000.
    t.projects.add_or_replace(t.live, Session::make(32000));
    EXPECT_EQ(t.projects.tabs.size(), 2u);
    EXPECT_EQ(t.rate(), 32000u);
    // The unsaved flag alone is enough to count as touched: the next project is added as a third
    // tab.
    t.live.modified = true;
    t.projects.add_or_replace(t.live, Session::make(16000));
    EXPECT_EQ(t.projects.tabs.size(), 3u);
    EXPECT_EQ(t.rate(), 16000u);
}

TEST(ProjectTabsTest, OpeningAFileThatFailsAddsNoTab) {
    Tabs t;
    // Both paths fail, but under different commands, so the error that is left shows which of the
    // two was kept.
    t.projects.actions.push_back({TabKind::open, "/nowhere/Song.ZANDREL-VOCREST", 0});
    t.projects.actions.push_back({TabKind::open, "/nowhere/take.wav", 0});
    const projects::Outcome outcome = t.projects.run_actions(t.live);
    EXPECT_FALSE(outcome.changed);
    EXPECT_TRUE(outcome.opened.empty());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->command, "source.import");   // the last error wins
    EXPECT_EQ(t.projects.tabs.size(), 1u);
    // Asked directly, since the run above kept just the second error. The capitals in the
    // extension do not stop the path from being treated as a project.
    EXPECT_EQ(std::get<projects::Failure>(projects::open_session("/nowhere/Song.ZANDREL-VOCREST")).command, "file.open");
}

TEST(ProjectTabsTest, TheFileMenusNewOpensAnUnmodifiedTabAndCloseAsksForUnsavedWork) {
    EditorHarness h;
    h.host().several_projects = true;
    h.session().modified = true;
    // hand_in only queues the command; the frame after it runs it.
    h.app().hand_in({"file.new", Value::object({})});
    h.frame();
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 2u);
    EXPECT_FALSE(h.session().modified);
    EXPECT_TRUE(h.session().undo_stack.empty()) << "the new tab's preferences are no step to undo";
    h.frame();
    EXPECT_NE(h.find("Tab Untitled 1"), nullptr);
    h.click("Close Untitled 1");
    h.frame();
    // confirm is an optional index, so 0 here means "asking about the first tab". An empty
    // optional would not compare equal to 0.
    EXPECT_EQ(h.app().inspect().projects.confirm, 0u);
    ASSERT_NE(h.find("Save the changes to Untitled 1 before closing?"), nullptr);
    h.click("Discard");
    h.frame();
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 1u);
    EXPECT_FALSE(h.app().inspect().projects.confirm);
}

TEST(ProjectTabsTest, ClosingTheWindowAsksAboutEachUnsavedTabAndCancelKeepsItOpen) {
    EditorHarness h;
    h.host().several_projects = true;
    h.app().hand_in({"file.new", Value::object({})});
    h.frame();
    h.session().modified = true;   // tabs: Untitled 1 (unsaved, parked), [Untitled 2 (unsaved)]
    // The flag of a parked tab is set through the tab list, since session() reaches the active one
    // alone. inside() gives write access where inspect() is for reading.
    h.app().inside().projects.tabs[0]->modified = true;
    h.app().request_close();
    h.frame(2);
    EXPECT_FALSE(h.app().may_close());
    ASSERT_NE(h.find("Save the changes to Untitled 1 before closing?"), nullptr) << h.headless().names();
    h.click("Cancel");
    h.frame(2);
    EXPECT_FALSE(h.app().may_close());
    EXPECT_EQ(h.find("Save the changes to Untitled 1 before closing?"), nullptr) << "Cancel asks no further";
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 2u);

    // Asked again: each unsaved tab in turn.
    h.app().request_close();
    h.frame(2);
    // Once the first tab is gone the remaining one is labelled Untitled 1 in its turn, so the same
    // question text below belongs to the other tab.
    h.click("Discard");
    h.frame(2);
    ASSERT_NE(h.find("Save the changes to Untitled 1 before closing?"), nullptr) << "the second tab is asked about";
    EXPECT_FALSE(h.app().may_close());
    h.click("Discard");
    h.frame(2);
    EXPECT_TRUE(h.app().may_close());
}

// The close question's Save on a project without a file opens Save As; once it has saved, the
// tab closes and the close goes on to the next tab. Cancelling Save As, or a save that fails,
// keeps the window open.
TEST(ProjectTabsTest, SaveInTheCloseQuestionOfAnUntitledTabSavesThroughSaveAsAndTheCloseGoesOn) {
    namespace fs = std::filesystem;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-close-save");
    EditorHarness h;
    h.host().several_projects = true;
    h.app().hand_in({"file.new", Value::object({})});
    h.frame();
    h.session().modified = true;   // tabs: Untitled 1 (unsaved, parked), [Untitled 2 (unsaved)]
    h.app().inside().projects.tabs[0]->modified = true;
    // Starts a close, answers the first question with Save and leaves Save As open. It relies on
    // both tabs still being there and unsaved, so each use must follow a close that was given up.
    const auto ask_and_save = [&h] {
        h.app().request_close();
        h.frame(2);
        EXPECT_NE(h.find("Save the changes to Untitled 1 before closing?"), nullptr) << h.headless().names();
        h.click("Save");
        h.frame(2);
        EXPECT_EQ(h.app().inspect().dialogs.path_kind, dialogs::PathKind::save_as) << h.app().status_text();
    };
    ask_and_save();
    h.click("Cancel");
    h.frame(2);
    EXPECT_FALSE(h.app().may_close());
    EXPECT_EQ(h.find("Save the changes to Untitled 1 before closing?"), nullptr) << "cancelled Save As asks no further";
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 2u);

    // A save that fails keeps the window open and says why.
    std::ofstream(folder.path / "file") << "not a folder";
    ask_and_save();
    // The path is put straight into the dialog's state instead of being typed. "file" is a regular
    // file, so nothing can be written below it.
    h.app().inside().dialogs.path = (folder.path / "file" / "a").string();
    h.click("OK");
    h.frame(2);
    // rfind with position 0 looks at the start of the text alone, so this is a "starts with" check
    // that leaves the rest of the message free.
    EXPECT_EQ(h.app().status_text().rfind("file.save: ", 0), 0u) << h.app().status_text();
    EXPECT_FALSE(h.app().may_close());
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 2u);

    ask_and_save();
    // The dialog is given "first" without an extension, and the save is expected to add it.
    const std::string saved = (folder.path / "first").string() + ".zandrel-vocrest";
    h.app().inside().dialogs.path = (folder.path / "first").string();
    h.click("OK");
    h.frame(2);
    EXPECT_TRUE(fs::exists(saved)) << h.app().status_text();
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 1u) << "the saved tab closes";
    ASSERT_NE(h.find("Save the changes to Untitled 1 before closing?"), nullptr) << "the close goes on to the next tab";
    h.click("Discard");
    h.frame(2);
    EXPECT_TRUE(h.app().may_close());
}

// Ctrl+S and File > Save of a project without a file open Save As, offering an absolute path
// beside the take; one with a file is saved there at once.
TEST(ProjectTabsTest, SavingAProjectWithoutAFileOpensSaveAs) {
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-save-untitled");
    EditorHarness h;
    h.host().several_projects = true;
    h.session().document.sources.push_back({});
    // The source needs no audio here: its path alone yields the offered name, take.wav becoming
    // take.zandrel-vocrest in the same folder.
    h.session().document.sources.back().path = (folder.path / "take.wav").string();
    h.session().modified = true;
    h.app().hand_in({"file.save", Value::object({})});
    h.frame(2);
    ASSERT_EQ(h.app().inspect().dialogs.path_kind, dialogs::PathKind::save_as) << h.app().status_text();
    EXPECT_EQ(h.app().inspect().dialogs.path, (folder.path / "take.zandrel-vocrest").string());
    EXPECT_TRUE(h.app().status_text().empty()) << h.app().status_text();
    h.click("Cancel");
    h.frame();
    // Dropped so that the project saved next does not refer to take.wav, which this test never
    // writes.
    h.session().document.sources.clear();
    h.session().project_path = (folder.path / "p.zandrel-vocrest").string();
    h.app().hand_in({"file.save", Value::object({})});
    h.frame(2);
    EXPECT_FALSE(h.app().inspect().dialogs.path_kind);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "p.zandrel-vocrest")) << h.app().status_text();
}

// A project opened in the window and saved unchanged is written byte for byte as it was: the
// selection it was saved with among the rest.
TEST(ProjectTabsTest, OpeningAndSavingAnUnchangedProjectLeavesItByteIdentical) {
    namespace fs = std::filesystem;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-round-trip");
    const std::string path = (folder.path / "song.zandrel-vocrest").string();
    {
        Session session = Session::make(48000);
        fixture::add_track(session, "Lead", {fixture::note(1, 0, 48000, 6000.0f), fixture::note(2, 48000, 96000, 6100.0f)});
        // The two lists differ on purpose: if a load or save mixed them up or dropped one, the
        // bytes would change.
        session.document.selection = {2};
        session.document.last_selection = {1};
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(session, "file.save", Value::object({{"path", path}})));
    }
    // Read in binary mode, so that no line-end translation can hide a difference.
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes(path);
    // The second pass opens the file the first one saved, yet both compare with the bytes from
    // before the loop, so a change cannot slip in between passes.
    for (const bool tabs : {true, false}) {
        SCOPED_TRACE(tabs ? "in a tab" : "in a plug-in's window");
        EditorHarness h;
        h.host().several_projects = tabs;
        h.app().hand_in({"file.open", Value::object({{"path", path}})});
        h.frame(3);
        ASSERT_EQ(h.session().project_path, path) << h.app().status_text();
        EXPECT_EQ(h.session().document.selection, (std::vector<std::uint64_t>{2}));
        EXPECT_FALSE(h.session().modified);
        h.app().hand_in({"file.save", Value::object({})});
        h.frame(2);
        EXPECT_EQ(h.app().status_text(), "");
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not the
        // contents of both files.
        EXPECT_TRUE(bytes(path) == before) << "the project changed on a save of nothing";
    }
}

// A project is known by its name or, under another name, by its content; anything else is audio.
TEST(ProjectTabsTest, AProjectUnderAnotherNameOpensAsAProject) {
    namespace fs = std::filesystem;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-by-content");
    const std::string project = (folder.path / "song.zvp").string();
    {
        Session session = Session::make(48000);
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(session, "file.save", Value::object({{"path", project}})));
    }
    const std::string audio = (folder.path / "take.wav").string();
    std::ofstream(audio) << "RIFF....WAVE";
    const std::string short_file = (folder.path / "x").string();
    // Two bytes only, so a look at the content meets the end of the file early; the answer must
    // still be "not a project".
    std::ofstream(short_file) << "PK";
    struct Case {
        std::string path;
        bool project;
    };
    // Opening a pipe for reading waits for a writer, and none exists here. An attempt to read it
    // would show as a test that hangs, not as a failed check.
    const std::string pipe = (folder.path / "pipe.wav").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Case cases[] = {
        {project, true}, {audio, false}, {short_file, false}, {"/nowhere/Song.ZANDREL-VOCREST", true}, {"/nowhere/take.wav", false},
        {pipe, false},   // not read: a pipe would block
    };
    for (const Case& c : cases) EXPECT_EQ(projects::is_project_path(c.path), c.project) << c.path;
    auto opened = projects::open_session(project);
    // The message is evaluated only when the assertion fails, so std::get finds a Failure there
    // and does not throw on success.
    ASSERT_TRUE(std::holds_alternative<Session>(opened)) << std::get<projects::Failure>(opened).text();
    EXPECT_EQ(std::get<Session>(opened).project_path, project);
    EditorHarness h;
    h.app().open_files({project, audio});
    // No frame has run, so both commands still wait in the queue, in the order the files were
    // given.
    EXPECT_EQ(h.app().inspect().next_frame.at(0).name, "file.open");
    EXPECT_EQ(h.app().inspect().next_frame.at(1).name, "source.import");
}

// A project whose recording is missing is said at once, as the command line says it, and the path
// window opens to relink it; naming the moved recording brings its audio back.
TEST(ProjectTabsTest, AMissingRecordingIsSaidAtOnceAndCanBeRelinked) {
    namespace fs = std::filesystem;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-missing");
    const fs::path take = folder.path / "take.wav";
    zandrel_vocrest_testing::wav_file::write_mono_float(take, zandrel_vocrest_testing::test_signals::sine(440.0, 48000, 4800, 0.5),
                                                        48000);
    const std::string project = (folder.path / "song.zandrel-vocrest").string();
    {
        Session session = Session::make(48000);
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(session, "source.import",
                                                                Value::object({{"path", take.string()}, {"no_detect", true}})));
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(session, "file.save", Value::object({{"path", project}})));
    }
    fs::create_directory(folder.path / "moved");
    const fs::path moved = folder.path / "moved" / "elsewhere.wav";
    // Moved after the save, so the project file still names the old place.
    fs::rename(take, moved);
    // Relinking changes the open session and not the project file, so the second pass meets the
    // missing recording again.
    for (const bool tabs : {true, false}) {
        SCOPED_TRACE(tabs ? "in a tab" : "in a plug-in's window");
        EditorHarness h;
        h.host().several_projects = tabs;
        h.app().hand_in({"file.open", Value::object({{"path", project}})});
        h.frame(2);
        ASSERT_EQ(h.session().project_path, project);
        EXPECT_EQ(h.app().status_text().rfind("file.open: " + take.string() + " not found", 0), 0u) << h.app().status_text();
        ASSERT_EQ(h.app().inspect().dialogs.path_kind, dialogs::PathKind::relink_audio);
        EXPECT_NE(h.find("Path"), nullptr) << h.headless().names();
        h.app().inside().dialogs.path = moved.string();
        h.click("OK");
        h.frame(2);
        ASSERT_FALSE(h.session().document.sources.empty());
        EXPECT_FALSE(h.session().document.sources.front().audio_missing) << h.app().status_text();
        // Checks that audio is really held for the source, beyond the flag being cleared.
        EXPECT_TRUE(h.session().audio_of(h.session().document.sources.front().id)) << h.app().status_text();
    }
    // A project whose recordings are all there opens without a word.
    fs::rename(moved, take);
    EditorHarness h;
    h.app().hand_in({"file.open", Value::object({{"path", project}})});
    h.frame(2);
    EXPECT_EQ(h.app().status_text(), "");
    EXPECT_FALSE(h.app().inspect().dialogs.path_kind);
}

TEST(ProjectTabsTest, ClosingTheWindowWithNothingUnsavedAsksNothing) {
    EditorHarness h;
    h.host().several_projects = true;
    h.app().request_close();
    h.frame();
    EXPECT_TRUE(h.app().may_close());
    EXPECT_FALSE(h.app().inspect().projects.confirm);
}

TEST(PreferencesTest, ApplyingThemLeavesTheHistoryAndTheUnsavedFlagAlone) {
    Session session = Session::make(48000);
    session.push_undo("source.import");
    // Cleared after push_undo, so that a set flag further down could come only from
    // apply_preferences.
    session.modified = false;
    prefs::Preferences preferences;
    preferences.undo_levels = 40;
    preferences.default_tuning_hz = 442.0;
    apply_preferences(preferences, session);
    EXPECT_EQ(session.undo_names(), std::vector<std::string>{"source.import"});
    EXPECT_TRUE(session.redo_stack.empty());
    EXPECT_FALSE(session.modified);
    EXPECT_EQ(session.document.prefs.undo_levels, 40u);
    EXPECT_DOUBLE_EQ(session.default_reference_pitch, 442.0);
    // A lowered limit still holds: only the newest steps stay.
    session.push_undo("note.set_pitch");
    session.push_undo("note.move");
    // Three steps are on the stack by now; a limit of 2 drops the oldest, "source.import".
    preferences.undo_levels = 2;
    apply_preferences(preferences, session);
    EXPECT_EQ(session.undo_names(), (std::vector<std::string>{"note.set_pitch", "note.move"}));
}

TEST(PluginReplaceTest, NewOpenAndRevertAskBeforeReplacingUnsavedWork) {
    for (const char* name : {"file.new", "file.open", "file.revert"}) {
        EditorHarness h;
        h.host().plugin = true;
        h.session().modified = true;
        // The single track marks the document: a count of 1 later proves it was not replaced.
        h.session().document.tracks.push_back({});
        // The string_view makes this a comparison of text, not of pointers. The path need not
        // exist, because the question comes before the file is opened.
        const Value args = std::string_view(name) == "file.open" ? Value::object({{"path", "/nowhere/a.zandrel-vocrest"}})
                                                                 : Value::object({});
        h.app().hand_in({name, args});
        h.frame(2);
        ASSERT_TRUE(h.app().inspect().held_replace) << name;
        EXPECT_EQ(h.session().document.tracks.size(), 1u) << name;
        ASSERT_NE(h.find("Save the changes to Untitled 1 before replacing them?"), nullptr) << name;
        h.click("Cancel");
        h.frame();
        EXPECT_FALSE(h.app().inspect().held_replace) << name;
        EXPECT_EQ(h.session().document.tracks.size(), 1u) << name;
    }
    // Discard runs the held command; Save of a document without a file opens Save As, whose
    // Cancel keeps the document and whose save runs the held command.
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-plugin-replace");
    EditorHarness h;
    h.host().plugin = true;
    h.session().modified = true;
    h.session().document.tracks.push_back({});
    // Asks for a new document over unsaved work and answers Save, leaving Save As open with
    // file.new still held.
    const auto save_asked = [&h] {
        h.app().hand_in({"file.new", Value::object({})});
        h.frame(2);
        h.click("Save");
        h.frame(2);
        EXPECT_EQ(h.app().inspect().dialogs.path_kind, dialogs::PathKind::save_as) << h.app().status_text();
    };
    save_asked();
    h.click("Cancel");
    h.frame(2);
    EXPECT_EQ(h.session().document.tracks.size(), 1u);
    // Cancelling Save As must also forget the held command and what was to follow the save, or
    // file.new would stay waiting after the user had backed out.
    EXPECT_FALSE(h.app().inspect().held_replace);
    EXPECT_FALSE(h.app().inspect().after_save);
    save_asked();
    h.app().inside().dialogs.path = (folder.path / "kept").string();
    h.click("OK");
    h.frame(2);
    EXPECT_TRUE(std::filesystem::exists(folder.path / "kept.zandrel-vocrest")) << h.app().status_text();
    EXPECT_TRUE(h.session().document.tracks.empty()) << "the held command ran once saved";
    // The new document is empty and unmodified, so both the flag and the marker track are set
    // again before Discard is tried.
    h.session().modified = true;
    h.session().document.tracks.push_back({});
    h.app().hand_in({"file.new", Value::object({})});
    h.frame(2);
    h.click("Discard");
    h.frame();
    EXPECT_TRUE(h.session().document.tracks.empty());
    EXPECT_FALSE(h.app().inspect().held_replace);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
