// Headless frames of a plug-in window whose instance is bound to a shared document: the editor
// draws that document's notes, an edit lands in it and is reported, and the instance's own
// session is left alone.
#include <gtest/gtest.h>

#include <memory>

#include "zandrel_vocrest_engine/shared.h"
#include "zandrel_vocrest_plugin_gui/editor_window.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/headless.h"

namespace {

using zandrel_vocrest_commands::Session;
using zandrel_vocrest_engine::Guarded;

// A shared document outside the instance; `edits` counts how often the editor reports a change to
// it.
struct BoundDocument final : zandrel_vocrest_plugin_gui::EditedDocument {
    Guarded<Session> document{Session::make(48000)};
    int edits = 0;
    Guarded<Session>& session() override { return document; }
    void edited() override { ++edits; }
};

TEST(BoundEditorFrame, DrawsAndEditsTheBoundDocument) {
    auto shared = std::make_shared<zandrel_vocrest_engine::Shared>(48000);
    auto bound = std::make_shared<BoundDocument>();
    {
        // Taken without the lock, as no frame has run yet and the test uses one thread.
        Session& session = bound->document.unguarded();
        zandrel_vocrest_ui::fixture::add_track(session, "Lead", {zandrel_vocrest_ui::fixture::note(1, 48000, 96000, 6000.0f)});
        zandrel_vocrest_model::Analysis analysis;
        // 1000 frames at a hop of 480 cover 480000 samples, the same length as the view set below.
        analysis.frames.hop = 480;
        analysis.frames.sample_rate = 48000;
        analysis.frames.rms.assign(1000, 1.0f);
        session.document.sources[0].analysis = zandrel_vocrest_model::share(std::move(analysis));
        session.view.start = 0.0;
        session.view.length = 480000.0;
        // The range runs from 4800 to 7200, so the note at 6000 lies in the middle and has room to
        // be dragged up.
        session.view.pitch_low = 4800.0;
        session.view.pitch_range = 2400.0;
    }
    // The host gets both the instance's state and the bound document, so the test can tell which
    // of the two the editor uses.
    zandrel_vocrest_plugin_gui::Gui gui(zandrel_vocrest_plugin_gui::plugin_editor_app(),
                                        zandrel_vocrest_plugin_gui::PluginHost(shared, bound));
    zandrel_vocrest_ui::toolkit::Headless headless;
    headless.set_draw([&](zandrel_vocrest_ui::toolkit::Area& area) { gui.ui(area); });
    headless.frame(3);
    const auto* note = headless.find("note 1");
    ASSERT_NE(note, nullptr);   // the instance's own session has no notes

    const auto centre = note->rect.centre();
    // The y axis points down, so -60 drags the note upwards, to a higher pitch.
    headless.drag(centre, centre + zandrel_vocrest_ui::toolkit::Vec2{0.0f, -60.0f});
    headless.frame(2);
    // Any rise will do: the exact number of cents would depend on the layout of the pane. The lock
    // lasts to the end of the statement.
    EXPECT_GT(bound->document.lock()->document.sources[0].notes[0].edits.pitch_offset_cents, 0.0f);
    // At least one, because a single drag may be reported in several steps.
    EXPECT_GE(bound->edits, 1);
    EXPECT_TRUE(shared->session.lock()->document.sources.empty());
}

// A copy, the history, a read and a save in the plug-in's window are no edit: the instance
// renders nothing again and its host is not told that the state changed. An edit is told once.
TEST(PluginEditorFrame, ACopyTheHistoryAReadAndASaveMarkNothingModified) {
    using zandrel_vocrest_json::Value;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-plugin-copy");
    auto shared = std::make_shared<zandrel_vocrest_engine::Shared>(48000);
    int told = 0;
    shared->set_edit_listener([&told] { ++told; });
    Session& session = shared->session.unguarded();
    zandrel_vocrest_ui::fixture::add_track(session, "Lead", {zandrel_vocrest_ui::fixture::note(1, 48000, 96000, 6000.0f)});
    // Gives the new source its audio, under the id that the source just added has received.
    session.audio[session.document.sources.back().id] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::silent(48000, 1, 4800000));
    zandrel_vocrest_plugin_gui::Gui gui(zandrel_vocrest_plugin_gui::plugin_editor_app(),
                                        zandrel_vocrest_plugin_gui::PluginHost(shared));
    zandrel_vocrest_ui::toolkit::Headless headless;
    headless.set_draw([&](zandrel_vocrest_ui::toolkit::Area& area) { gui.ui(area); });
    headless.frame(2);
    // The baselines are read after two frames, so whatever the first frames do to the revision or
    // the log is not blamed on the commands.
    const auto revision = shared->revision.load();
    const std::size_t logged = shared->session.lock()->command_log.size();
    auto& app = gui.app();
    app.hand_in({"edit.copy", Value::object({{"select", "all"}})});
    app.hand_in({"edit.history", Value::object({})});
    app.hand_in({"edit.read_notes", Value::object({{"select", "all"}})});
    // The save goes into the test's temporary folder, away from the user's own files.
    app.hand_in({"file.save", Value::object({{"path", (folder.path / "p.zandrel-vocrest").string()}})});
    headless.frame(2);
    EXPECT_EQ(gui.app().status_text(), "");
    // Shows that the four commands really ran; without it the two checks below would also pass if
    // nothing had happened.
    EXPECT_EQ(shared->session.lock()->command_log.size(), logged + 4);
    EXPECT_EQ(told, 0) << "the host was told of an edit";
    EXPECT_EQ(shared->revision.load(), revision) << "the instance rendered again";

    // The counter-check: moving note 1 from 6000 to 6100 is a real edit, so the listener and the
    // revision must react, which shows that the zeros above were not due to a deaf listener.
    app.hand_in({"note.set_pitch", Value::object({{"select", "ids:1"}, {"cents", 6100.0}})});
    headless.frame(2);
    // Exactly one after two frames: the second frame must not report the same edit again.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(shared->revision.load(), revision + 1);
    // The listener holds a reference to `told`, which is destroyed before `shared`, so it is
    // removed while both still exist.
    shared->set_edit_listener(nullptr);
}

}  // namespace
