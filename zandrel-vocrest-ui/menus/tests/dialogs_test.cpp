/*
 * Tests the dialogs on two levels. DialogPane draws the dialogs alone and imitates command
 * execution by pushing and popping labelled undo steps, which shows how a macro window's preview
 * replaces or takes back its own step. The path tests call the path helpers directly or drive the
 * whole application through EditorHarness, with real files in temporary folders. Input given
 * between frames takes effect when a later frame is drawn, so the tests alternate between changing
 * state and stepping.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "menu_pane.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_ui::dialogs {
namespace {

using zandrel_vocrest_json::Value;

// The dialogs drawn alone; after each frame the queue "runs" against the history: an undo takes
// the newest step, any other command adds a step labelled with its name.
struct DialogPane {
    EditorHarness h;
    Dialogs dialogs;

    // The callback captures this, so the pane has to stay where it was built. The dialogs fill a
    // queue of their own for each frame: only the commands of that frame are run, and then they
    // are copied to the harness's queue for the tests to inspect.
    DialogPane() {
        h.draw_pane([this](toolkit::Area& area, Session& session, FakeHost&, CommandQueue& queue) {
            CommandQueue frame;
            dialogs.show(area, session, frame);
            for (const QueuedCommand& c : frame) run(session, c.name);
            queue.insert(queue.end(), frame.begin(), frame.end());
        });
    }
    // Only the undo stack is imitated; no audio or note is touched. An undo on an empty stack does
    // nothing.
    static void run(Session& session, const std::string& name) {
        if (name == "edit.undo") {
            if (!session.undo_stack.empty()) session.undo_stack.pop_back();
        } else {
            session.undo_stack.push_back({name, {}});
        }
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& entry : h.session().undo_stack) out.push_back(entry.label);
        return out;
    }
    // Clears the queue first, so the names returned belong to these frames alone. A click made
    // afterwards adds to them, which is why some tests look only at the last name.
    std::vector<std::string> step(int frames = 1) {
        h.clear_queue();
        h.frame(frames);
        return h.queued_names();
    }
};

using Names = std::vector<std::string>;

TEST(MacroDialogTest, PreviewAppliesReplacesAndCancels) {
    DialogPane pane;
    pane.dialogs.level.emplace();
    // Opening the window is enough to apply the macro once, before a setting has been touched.
    EXPECT_EQ(pane.step(), Names{"macro.level"});
    EXPECT_EQ(pane.step(2), Names{});   // unchanged settings queue nothing
    pane.dialogs.level->raise_quiet_pct = 30.0f;
    // A changed setting first takes the old application back and then applies the new one, so the
    // history holds one step however often the slider moves.
    EXPECT_EQ(pane.step(), (Names{"edit.undo", "macro.level"}));
    EXPECT_EQ(pane.h.queued().back().args, Value::object({{"lower_loud_pct", 0.0}, {"raise_quiet_pct", 30.0}}));
    EXPECT_EQ(pane.labels(), Names{"macro.level"});
    // The queue still holds the undo and the application from the step above; Cancel adds one more
    // undo behind them.
    pane.h.click("Cancel");
    EXPECT_EQ(pane.h.queued_names().back(), "edit.undo");
    EXPECT_FALSE(pane.dialogs.level.has_value());
    EXPECT_EQ(pane.labels(), Names{});
}

// Quantize Time at 0 % moves nothing: the window says so until the intensity is raised.
TEST(MacroDialogTest, QuantizeAtZeroPercentSaysThatNothingMoves) {
    DialogPane pane;
    pane.dialogs.quantize.emplace();
    // The second frame lets the note appear in the state that is then searched.
    pane.step(2);
    const char* note = "At 0 % nothing moves: raise the intensity to quantize.";
    EXPECT_NE(pane.h.find(note), nullptr) << pane.h.headless().names();
    pane.dialogs.quantize->intensity_pct = 40.0f;
    // Any intensity above 0 removes the note; 40 is just an example.
    pane.step(2);
    EXPECT_EQ(pane.h.find(note), nullptr);
}

TEST(MacroDialogTest, OkAtOnceKeepsOneApplicationAndCancelAtOnceTakesItBack) {
    DialogPane ok;
    ok.dialogs.quantize.emplace();
    ok.step();
    ok.h.click("OK");
    // OK adds no command of its own: the preview already in the history becomes the result. The
    // queue still shows only the name from the opening step.
    EXPECT_EQ(ok.h.queued_names(), Names{"macro.quantize_time"});
    EXPECT_EQ(ok.h.queued().front().args,
              Value::object({{"include_manual", false}, {"intensity_pct", 0.0}, {"reference", "auto"}}));
    EXPECT_FALSE(ok.dialogs.quantize.has_value());
    EXPECT_EQ(ok.labels(), Names{"macro.quantize_time"});

    // Cancel in the frame that queued the first application: it has not run yet, and is undone
    // behind it.
    Session session;
    PreviewState state;
    CommandQueue queue;
    // This part calls the functions directly and runs nothing, so the session's undo stack is
    // still empty when the preview is cancelled. The returned flag is what tells cancel_preview
    // that an application is waiting in the queue.
    const bool queued = preview(state, session, "macro.level", level_args({}), queue);
    cancel_preview(state, session, "macro.level", queued, queue);
    ASSERT_EQ(queue.size(), 2u);
    // The order matters: an undo placed in front would take back an older step and leave the macro
    // applied.
    EXPECT_EQ(queue[0].name, "macro.level");
    EXPECT_EQ(queue[1].name, "edit.undo");
}

TEST(MacroDialogTest, ACommandLandingBetweenTwoSliderMovesIsKept) {
    DialogPane pane;
    pane.dialogs.correct_pitch.emplace();
    pane.step();
    pane.dialogs.correct_pitch->intensity_pct = 20.0f;
    EXPECT_EQ(pane.step(), (Names{"edit.undo", "macro.correct_pitch"}));
    // A command from the MCP server runs between two frames.
    pane.h.session().undo_stack.push_back({"note.set_pitch", {}});
    pane.dialogs.correct_pitch->intensity_pct = 40.0f;
    // No undo this time: the newest step is now note.set_pitch, and an undo would have removed
    // that edit. The earlier preview stays in the history below it.
    EXPECT_EQ(pane.step(), Names{"macro.correct_pitch"});
    EXPECT_EQ(pane.labels(), (Names{"macro.correct_pitch", "note.set_pitch", "macro.correct_pitch"}));
    // From there on the new application is the one replaced; Cancel takes only it back.
    pane.dialogs.correct_pitch->intensity_pct = 50.0f;
    EXPECT_EQ(pane.step(), (Names{"edit.undo", "macro.correct_pitch"}));
    pane.h.click("Cancel");
    // One undo goes with the Cancel. The step from before the foreign command remains, as the
    // window no longer counts it as its own.
    EXPECT_EQ(pane.labels(), (Names{"macro.correct_pitch", "note.set_pitch"}));
}

TEST(MacroDialogTest, AnUndoOfTheSameDepthButAnotherLabelIsNotTaken) {
    // The user undid the preview and made an edit of their own: the depth matches, the label not.
    DialogPane pane;
    pane.dialogs.level.emplace();
    pane.step();
    // Relabelling the top step keeps the depth at one, so a check of the depth alone would take
    // the user's step for the preview.
    pane.h.session().undo_stack.back().label = "note.delete";
    pane.dialogs.level->lower_loud_pct = 10.0f;
    // Applied without an undo, which leaves note.delete with macro.level on top.
    EXPECT_EQ(pane.step(), Names{"macro.level"});
    pane.dialogs.level->lower_loud_pct = 20.0f;
    // Now the depth is one less than after the application, the other way in which the preview can
    // be gone.
    pane.h.session().undo_stack.pop_back();   // and undid the new application by hand
    EXPECT_EQ(pane.step(), Names{"macro.level"});
}

TEST(MacroDialogTest, CorrectPitchOpensWithTheSettingsLastConfirmed) {
    DialogPane pane;
    pane.dialogs.correct_pitch.emplace();
    // The first opening runs with the defaults, so the values expected below can come only from
    // the confirmed window.
    pane.step();
    pane.dialogs.correct_pitch->intensity_pct = 40.0f;
    pane.dialogs.correct_pitch->drift_pct = 20.0f;
    pane.dialogs.correct_pitch->snap_to_chord_scale = true;
    pane.step();
    // Confirming is what stores the settings; the emplace that follows creates a fresh window
    // state, which must pick them up again.
    pane.h.click("OK");
    EXPECT_FALSE(pane.dialogs.correct_pitch.has_value());
    pane.dialogs.correct_pitch.emplace();
    // The remembered settings are used by the very first application, not only shown in the
    // controls.
    EXPECT_EQ(pane.step(), Names{"macro.correct_pitch"});
    EXPECT_EQ(pane.h.queued().back().args, Value::object({{"drift_pct", 20.0},
                                                          {"include_manual", false},
                                                          {"intensity_pct", 40.0},
                                                          {"snap_to_chord_scale", true}}));
}

// The path goes into the command unchanged, including the leading blank in the first case. The
// exports name it "out" and the others "path". A tempo import chooses its command by the
// extension, ignoring case: .MID and .Midi are MIDI files, while .mid2, .middle and a file simply
// called midi are read as projects.
TEST(PathWindowTest, OkQueuesThePurposesCommandWithThePathAsTyped) {
    struct Case {
        PathKind kind;
        std::string path;
        std::string queued;
    };
    const Case cases[] = {
        {PathKind::open, " /a b.zandrel-vocrest", R"(file.open {"path":" /a b.zandrel-vocrest"})"},
        {PathKind::import_audio, "/take.wav", R"(source.import {"path":"/take.wav"})"},
        {PathKind::save_as, "/s.zandrel-vocrest", R"(file.save {"path":"/s.zandrel-vocrest"})"},
        {PathKind::export_audio, "/out.wav", R"(export.audio {"out":"/out.wav"})"},
        {PathKind::export_tempo_map, "/t.mid", R"(export.tempo_map {"out":"/t.mid"})"},
        {PathKind::export_lead_sheet, "/l.xml", R"(export.lead_sheet {"out":"/l.xml"})"},
        {PathKind::import_tempo, "/SONG.MID", R"(tempo.import_midi {"path":"/SONG.MID"})"},
        {PathKind::import_tempo, "/song.Midi", R"(tempo.import_midi {"path":"/song.Midi"})"},
        {PathKind::import_tempo, "/song.mid2", R"(tempo.import_project {"path":"/song.mid2"})"},
        {PathKind::import_tempo, "/song.middle", R"(tempo.import_project {"path":"/song.middle"})"},
        {PathKind::import_tempo, "/midi", R"(tempo.import_project {"path":"/midi"})"},
    };
    for (const Case& c : cases) {
        const QueuedCommand command = path_command(c.kind, c.path);
        // Name and arguments are compared as one string, so a failure prints the whole command.
        EXPECT_EQ(command.name + " " + zandrel_vocrest_json::write(command.args), c.queued);
    }
}

TEST(PathWindowTest, AnEmptyPathKeepsTheWindowAndTheTextOutlivesIt) {
    DialogPane pane;
    pane.dialogs.path_kind = PathKind::open;
    pane.step();
    EXPECT_NE(pane.h.find("Path"), nullptr);
    pane.h.click("OK");
    // OK with no text queues nothing, and the window stays open for another try.
    EXPECT_EQ(pane.h.queued_names(), Names{});
    EXPECT_TRUE(pane.dialogs.path_kind.has_value());
    // The text belongs to the dialogs and not to the window, so it can be set while the window is
    // open and is still there after it has closed.
    pane.dialogs.path = "/x.wav";
    pane.dialogs.path_kind = PathKind::export_audio;   // retitled, text kept
    pane.step();
    EXPECT_EQ(pane.h.find("Path")->value_text, "/x.wav");
    pane.h.click("OK");
    EXPECT_EQ(pane.h.queued_names(), Names{"export.audio"});
    EXPECT_FALSE(pane.dialogs.path_kind.has_value());
    EXPECT_EQ(pane.dialogs.path, "/x.wav");
    pane.dialogs.path_kind = PathKind::open;
    pane.step();
    // Cancel closes the window without a command.
    pane.h.click("Cancel");
    EXPECT_FALSE(pane.dialogs.path_kind.has_value());
}

// The "Unsaved changes" question's answer to one key.
UnsavedAnswer unsaved_answer_to(toolkit::Key key) {
    // Draws the question alone in a harness of its own, sends one key and returns the answer seen.
    EditorHarness unsaved;
    UnsavedAnswer answer = UnsavedAnswer::none;
    unsaved.draw_pane([&](toolkit::Area& area, Session&, FakeHost&, CommandQueue&) {
        // The question is asked again on each frame, and a frame without a key yields none.
        // Keeping only real answers stops such a frame from overwriting the one that counts.
        if (const UnsavedAnswer a = unsaved_changes(area, "Save the changes?"); a != UnsavedAnswer::none) answer = a;
    });
    // The window is drawn before the key arrives, so that it is there to receive it.
    unsaved.frame(2);
    unsaved.headless().key(key);
    unsaved.frame();
    return answer;
}

TEST(DialogTest, ThePathTakesTheKeyboardWhenTheWindowOpensEnterIsOkAndEscapeAnswersTheReplaceQuestion) {
    namespace fs = std::filesystem;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-dialog-keys");
    const std::string there = (folder.path / "there.zandrel-vocrest").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before the window checks for it.
    std::ofstream(there) << "another project";
    DialogPane pane;
    pane.dialogs.path_kind = PathKind::save_as;
    // An old text is needed to show that typing replaces it and does not append to it.
    pane.dialogs.path = "/old.zandrel-vocrest";
    pane.step(2);
    // Typed with no click: the path, all selected, is replaced; Enter asks about the file there.
    pane.h.headless().text(there);
    pane.step();
    EXPECT_EQ(pane.dialogs.path, there);
    pane.h.headless().key(toolkit::Key::enter);
    // Enter on the path of an existing file queues no save yet; it brings up the question instead.
    EXPECT_EQ(pane.step(2), Names{});
    ASSERT_NE(pane.h.find("there.zandrel-vocrest already exists. Replace it?"), nullptr) << pane.h.headless().names();
    // Escape goes back to the path; Enter there asks again, and Enter on the question replaces.
    pane.h.headless().key(toolkit::Key::escape);
    EXPECT_EQ(pane.step(2), Names{});
    // Escape answers the question only: the path window beneath stays open with the same purpose.
    EXPECT_EQ(pane.dialogs.path_kind, PathKind::save_as);
    EXPECT_EQ(pane.h.find("there.zandrel-vocrest already exists. Replace it?"), nullptr);
    pane.h.headless().key(toolkit::Key::enter);
    pane.step(2);
    // While the question is shown, replace_path holds a value, so this confirms that the second
    // Enter asked again.
    ASSERT_TRUE(pane.dialogs.replace_path.has_value());
    pane.h.headless().key(toolkit::Key::enter);
    // The next Enter goes to the question and not to the path, and only then is the save queued.
    EXPECT_EQ(pane.step(2), Names{"file.save"});

    // The question about unsaved work: Enter is Save.
    EXPECT_EQ(unsaved_answer_to(toolkit::Key::enter), UnsavedAnswer::save);
}

TEST(DialogTest, EscapeCancelsThePathWindowAndAMacroWindowWithItsPreview) {
    DialogPane path;
    path.dialogs.path_kind = PathKind::save_as;
    path.dialogs.path = "/typed.zandrel-vocrest";
    path.step(2);
    path.h.headless().key(toolkit::Key::escape);
    // No undo is queued here, since the path window, unlike the macro windows, has applied
    // nothing.
    EXPECT_EQ(path.step(2), Names{});
    EXPECT_FALSE(path.dialogs.path_kind.has_value());

    DialogPane macro;
    macro.dialogs.correct_pitch.emplace();
    EXPECT_EQ(macro.step(), Names{"macro.correct_pitch"});
    macro.h.headless().key(toolkit::Key::escape);
    // Closing by Escape takes the preview back just as the Cancel button does, leaving the history
    // empty.
    EXPECT_EQ(macro.step(), Names{"edit.undo"});
    EXPECT_FALSE(macro.dialogs.correct_pitch.has_value());
    EXPECT_EQ(macro.labels(), Names{});

    EXPECT_EQ(unsaved_answer_to(toolkit::Key::escape), UnsavedAnswer::cancel);
}

// Follows Save As through the full application, where the commands really run: the path offered,
// the question before a replacement, and the name finally written.
TEST(PathWindowTest, SaveAsOffersThisProjectsOwnFileAsksBeforeReplacingAnotherAndAddsTheExtension) {
    namespace fs = std::filesystem;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-save-as");
    const std::string mine = (folder.path / "mine.zandrel-vocrest").string();
    const std::string other = (folder.path / "other.zandrel-vocrest").string();
    {
        // A real project with one track is saved by a separate session, so that a file belonging
        // to someone else lies at the path before the window opens.
        auto another = zandrel_vocrest_commands::Session::make(48000);
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(another, "track.new", zandrel_vocrest_json::Value::object()));
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(
            another, "file.save", zandrel_vocrest_json::Value::object({{"path", zandrel_vocrest_json::Value(other)}})));
    }
    // Remembered so that the end of the test can tell by its size that the file was really
    // rewritten.
    const auto another_size = fs::file_size(other);
    EditorHarness h;
    // Only the path is set: mine is not written to disk, and the window is expected to offer it
    // all the same.
    h.session().project_path = mine;
    h.app().inside().dialogs.path = other;   // typed last for another tab
    h.frame(2);
    // Goes through the menu as a user would, one frame after each click so that the next item
    // exists. A missing field gives a readable text, so the comparison fails with a clear message
    // and no null pointer is followed.
    const auto save_as = [&h] {
        h.click("File");
        h.frame();
        h.click("Save As...");
        h.frame();
        const toolkit::AccessNode* field = h.find("Path");
        return field != nullptr ? field->value_text : std::string("no path window");
    };
    // The project's own path wins over the text left behind by another tab.
    EXPECT_EQ(save_as(), mine);
    EXPECT_EQ(path_title(PathKind::save_as), "Save As");

    // Another project's file: asked about, kept on Cancel, replaced only on Replace.
    h.app().inside().dialogs.path = other;
    h.click("OK");
    h.frame();
    ASSERT_NE(h.find("other.zandrel-vocrest already exists. Replace it?"), nullptr) << h.headless().names();
    h.click("Cancel");
    h.frame();
    // After Cancel the path window is back with the typed text, and the project still has its old
    // path, so the next OK asks again.
    EXPECT_EQ(h.find("Path")->value_text, other);
    EXPECT_EQ(h.session().project_path, mine);
    h.click("OK");
    h.frame();
    h.click("Replace");
    h.frame();
    // The project takes over the new path once the save has succeeded; the status text is printed
    // if it has not.
    EXPECT_EQ(h.session().project_path, other) << h.app().status_text();
    EXPECT_NE(fs::file_size(other), another_size);

    // An untitled project is offered by name in the folder last used; a name without the
    // project extension gets it, so Open takes the file back.
    h.session().project_path.reset();
    EXPECT_EQ(save_as(), (folder.path / "Untitled.zandrel-vocrest").string());
    h.app().inside().dialogs.path = (folder.path / "mysong").string();
    h.click("OK");
    h.frame();
    const std::string saved = (folder.path / "mysong.zandrel-vocrest").string();
    ASSERT_TRUE(fs::exists(saved)) << h.app().status_text();
    EXPECT_EQ(h.session().project_path, saved);
    // An extension already present is recognised in any case and kept as typed. Another extension
    // is not replaced but followed by the project's, so take.wav becomes take.wav.zandrel-vocrest.
    EXPECT_EQ(with_project_extension("/a/B.ZANDREL-VOCREST"), "/a/B.ZANDREL-VOCREST");
    EXPECT_EQ(with_project_extension("/a/take.wav"), "/a/take.wav.zandrel-vocrest");
}

// Each path window opens on an absolute path beside the project, else beside its take, else in
// the folder last used, else in the home folder: never a bare name, which would land in the
// process's working folder. An export is offered under the project's name, never over its take.
TEST(PathWindowTest, EachPurposeOffersAnAbsolutePathBesideTheProjectOrTheTake) {
    namespace fs = std::filesystem;
    Session untitled = Session::make(48000);
    Session with_take = Session::make(48000);
    with_take.document.sources.emplace_back().path = "/takes/voice.wav";
    // A copy of the session with the take, given a project path as well, so its cases show that
    // the project's folder and name come before the take's.
    Session saved = with_take;
    saved.project_path = "/songs/song.zandrel-vocrest";
    Session relative = Session::make(48000);
    // A bare file name has no folder to offer, so the result is expected under the working folder.
    relative.document.sources.emplace_back().path = "take.wav";
    const std::string home = zandrel_vocrest_commands::user_paths::home_or_temporary().lexically_normal().string();
    const std::string here = fs::current_path().string();
    struct Case {
        const char* name;
        // A reference, so the sessions above must outlive the table; being declared first, they
        // do.
        const Session& session;
        PathKind kind;
        const char* last_folder;
        std::string offered;
    };
    // Saving and exporting offer a full file name, opening and importing only a folder with a
    // closing slash. The case with the untitled take shows the extra care for audio: voice.wav
    // would be the take itself, so "voice edited.wav" is offered, while saving as a project needs
    // no such change because the extension already differs.
    const Case cases[] = {
        {"export beside the project", saved, PathKind::export_audio, "/last", "/songs/song.wav"},
        {"export of an untitled take, not over it", with_take, PathKind::export_audio, "", "/takes/voice edited.wav"},
        {"tempo map beside the project", saved, PathKind::export_tempo_map, "", "/songs/song.mid"},
        {"lead sheet in the last folder", untitled, PathKind::export_lead_sheet, "/last", "/last/Untitled.txt"},
        {"save as beside the take", with_take, PathKind::save_as, "/last", "/takes/voice.zandrel-vocrest"},
        {"save as of nothing in the home folder", untitled, PathKind::save_as, "", home + "/Untitled.zandrel-vocrest"},
        {"a relative take is made absolute", relative, PathKind::save_as, "", here + "/take.zandrel-vocrest"},
        {"open in the last folder", saved, PathKind::open, "/last", "/last/"},
        {"import beside the project without one", saved, PathKind::import_audio, "", "/songs/"},
        {"tempo import beside the take", with_take, PathKind::import_tempo, "", "/takes/"},
    };
    for (const Case& c : cases) EXPECT_EQ(offered_path(c.kind, c.session, c.last_folder), c.offered) << c.name;
}

// File > Export... opens on the offered path and keeps what was typed when the path window was
// already open; a written export says so in the status line.
TEST(PathWindowTest, ExportOffersTheProjectsNameAndAWrittenExportIsSaid) {
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-export-path");
    EditorHarness h;
    // No project file is written here; the path alone decides which folder and name are offered.
    h.session().project_path = (folder.path / "song.zandrel-vocrest").string();
    h.frame(2);
    h.click("File");
    h.frame();
    h.click("Export with Tempo Map...");
    h.frame();
    const toolkit::AccessNode* field = h.find("Path");
    ASSERT_NE(field, nullptr) << h.headless().names();
    const std::string offered = (folder.path / "song.mid").string();
    EXPECT_EQ(field->value_text, offered);
    h.click("OK");
    h.frame();
    EXPECT_TRUE(std::filesystem::exists(offered)) << h.app().status_text();
    // The message names the command and the full path, so the user can see where the file went.
    EXPECT_EQ(h.app().status_text(), "export.tempo_map: wrote " + offered);
    // A bare name lands beside the project, not in the working folder.
    h.click("File");
    h.frame();
    h.click("Export with Tempo Map...");
    h.frame();
    // Replaces the offered path with a name that has no folder, which the export has to complete
    // by itself.
    h.app().inside().dialogs.path = "bare.mid";
    h.click("OK");
    h.frame();
    EXPECT_TRUE(std::filesystem::exists(folder.path / "bare.mid")) << h.app().status_text();
    // A relative path is looked up in the working folder of the process, so this shows that
    // nothing was written there.
    EXPECT_FALSE(std::filesystem::exists("bare.mid"));
    // Sets up a path window that is already open with a typed text. Choosing Export... then
    // changes its purpose, and the text must survive.
    h.app().inside().dialogs.path_kind = PathKind::open;
    h.app().inside().dialogs.path = "/typed/here";
    h.click("File");
    h.frame();
    h.click("Export...");
    h.frame();
    EXPECT_EQ(h.find("Path")->value_text, "/typed/here");
}

}  // namespace
}  // namespace zandrel_vocrest_ui::dialogs
