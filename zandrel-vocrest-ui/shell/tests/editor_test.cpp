/*
 * Runs the editor window against a fake host: a test puts notes or settings into the session,
 * clicks, drags, scrolls or drops files, and lets frames turn that input into queued commands. The
 * outcome is then read from the queue, the session, the status text and the calls the fake host
 * recorded. Controls are found by their accessible names, so a frame has to be drawn before a
 * control can be looked up. The session lives as long as its harness, so steps within a test build
 * on one another. The layout and top bar text checks also call their functions directly, with no
 * window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/shell.h"
#include "zandrel_vocrest_ui/widgets.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::Rect;
using toolkit::Vec2;

TEST(EditorFrameTest, ClickingUndoQueuesItAndShowsItsFailure) {
    EditorHarness h;
    h.frame();
    // click() also runs the frame that carries the command out, which is why the queue and the
    // status text can be read straight after it. If the key is missing, the names on screen are
    // printed.
    ASSERT_TRUE(h.click("Undo")) << h.headless().names();
    EXPECT_EQ(h.queued_names(), std::vector<std::string>{"edit.undo"});
    // A failed command leaves no entry in the log, so the log holds nothing although the queue
    // shows the command.
    EXPECT_EQ(h.session().command_log.size(), 0u);
    EXPECT_EQ(h.app().status_text(), "edit.undo: nothing to undo");
    EXPECT_TRUE(h.host().calls_named("content_changed").empty());   // a failure changes nothing
    // The label is looked up one frame later, because the text was set by a command and has to be
    // drawn before it has an accessible node.
    h.frame();
    const toolkit::AccessNode* status = h.find("edit.undo: nothing to undo");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->role, toolkit::Role::label);
}

TEST(EditorFrameTest, TheStatusLineKeepsTheLastFailureAndASuccessClearsIt) {
    EditorHarness h;
    h.frame();
    // Two project files dropped in a plug-in window queue two opens that both fail, with
    // different errors: the second one stays in the status line.
    const zandrel_vocrest_testing::TempFolder scratch("zv-garbage");
    // This file exists but does not parse, while the other path does not exist, which is what
    // gives two different errors. The writing stream is a temporary, so the text is flushed and
    // the file closed before anything opens it.
    const auto garbage = scratch.path / "garbage.zandrel-vocrest";
    { std::ofstream(garbage) << "not a project"; }
    const std::string missing = "/nowhere/second.zandrel-vocrest";
    // Learns the expected error by running the same command on a throwaway session, so the wording
    // of the errors is not repeated here. An empty string means that the open succeeded.
    auto error_of = [](const std::string& path) {
        Session fresh = Session::make(48000);
        auto result = zandrel_vocrest_commands::registry::execute(fresh, "file.open",
                                                                  zandrel_vocrest_json::Value::object({{"path", path}}));
        return result.has_value() ? std::string() : result.error().text();
    };
    // With equal texts the status check further down could not tell whether the first or the
    // second failure was kept.
    ASSERT_NE(error_of(garbage.string()), error_of(missing));
    h.clear_queue();
    h.headless().drop({garbage.string(), missing});
    h.frame();
    // The file may go only after the frame, since the queued open reads it while the frame runs.
    // Removed earlier, it would fail as a missing file instead of as a malformed one.
    std::filesystem::remove(garbage);
    ASSERT_EQ(h.queued_names(), (std::vector<std::string>{"file.open", "file.open"}));
    EXPECT_EQ(h.app().status_text(), "file.open: " + error_of(missing));
    // The Sound Editor key succeeds and clears the line; view options do not change the document.
    h.host().clear();
    ASSERT_TRUE(h.click("Sound Editor"));
    EXPECT_TRUE(h.session().view.show_sound_editor);
    EXPECT_EQ(h.app().status_text(), "");
    EXPECT_TRUE(h.host().calls_named("content_changed").empty());
}

TEST(EditorFrameTest, AControlDraggedIsOneUndoStepAndEarlierStepsStay) {
    // Ties a control's accessible name to the command its drag queues and to the field that
    // command edits. The lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* control;
        const char* command;
        float (*value)(const zandrel_vocrest_model::Note&);
    };
    const Case cases[] = {
        {"Formant shift", "note.set_formant", [](const zandrel_vocrest_model::Note& n) { return n.edits.formant_cents; }},
        {"Amplitude", "note.set_gain", [](const zandrel_vocrest_model::Note& n) { return n.edits.gain_db; }},
    };
    for (const Case& c : cases) {
        EditorHarness h;
        fixture::add_track(h.session(), "Lead", {fixture::note(1, 0, 48000, 6000.0f)});
        h.session().document.selection = {1};
        // If the frames of a drag took one level apiece, they would push the mute out of the four
        // levels. Merged, the mute and two drags need three levels and fit.
        h.session().document.prefs.undo_levels = 4;   // fewer than the frames of one drag
        h.frame(2);
        // Muting first puts a step of another kind at the bottom of the history, which the drags
        // must neither absorb nor drop.
        ASSERT_TRUE(h.click("Note Off")) << h.headless().names();
        // Returns a copy looked up afresh, so a value read before an undo stays comparable with
        // one read after it.
        const auto note = [&h] { return *h.session().document.find_note(1)->note; };
        const toolkit::AccessNode* control = h.find(c.control);
        ASSERT_NE(control, nullptr) << h.headless().names();
        // The point is copied out of the node before more frames are drawn, and both drags start
        // from it.
        const Vec2 from = control->rect.centre();
        // Two drags, each over many frames: one step each, on top of the mute.
        for (int drag = 0; drag < 2; ++drag) {
            h.clear_queue();
            // The pointer moves right and up together, so the value changes whether the control
            // follows horizontal or vertical movement.
            h.headless().drag(from, {from.x + 30.0f, from.y - 30.0f}, 12);
            h.frame(2);
            // At least two commands were queued in one drag, so the single undo step checked below
            // comes from merging in the history and not from a single command being sent.
            EXPECT_GE(h.queued().size(), 2u) << c.control;
        }
        EXPECT_EQ(h.session().undo_names(), (std::vector<std::string>{"note.mute", c.command, c.command})) << c.control;
        const float moved = c.value(note());
        // Undo is executed on the session directly, without the queue or a frame, so the value can
        // be read at once.
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(h.session(), "edit.undo", zandrel_vocrest_json::Value::object({})));
        const float after_first = c.value(note());
        EXPECT_NE(after_first, moved) << c.control;
        ASSERT_TRUE(zandrel_vocrest_commands::registry::execute(h.session(), "edit.undo", zandrel_vocrest_json::Value::object({})));
        // An untouched fixture note supplies the starting value: after two undos the control is
        // back where it was before the first drag.
        EXPECT_EQ(c.value(note()), c.value(fixture::note(1, 0, 48000, 6000.0f))) << c.control;
        EXPECT_TRUE(note().edits.muted) << c.control;
        EXPECT_EQ(h.session().undo_names(), std::vector<std::string>{"note.mute"}) << c.control;
    }
}

// The Editing Mix fader, a setting outside the notes, is dragged as Volume and Pan are: each drag
// is one undo step that puts the mix from before it back, and redo brings it again. A note edit
// undone after it leaves the mix where it is.
TEST(EditorFrameTest, AnEditingMixDragIsOneUndoStepAndUndoPutsTheMixBack) {
    using zandrel_vocrest_json::Value;
    namespace registry = zandrel_vocrest_commands::registry;
    EditorHarness h;
    fixture::add_track(h.session(), "Lead", {fixture::note(1, 0, 48000, 6000.0f)});
    h.session().document.selection = {1};
    h.session().document.prefs.undo_levels = 4;   // fewer than the frames of one drag
    // The fader sits in the tracks drawer, so the drawer has to be open before the frames that lay
    // it out.
    h.app().inside().tracks_drawer_open = true;
    h.frame(2);
    ASSERT_TRUE(h.click("Note Off")) << h.headless().names();
    const auto& nodes = h.headless().ui().accessibility().last();
    // The role is matched as well as the name, so a label that carries the same text is not taken
    // for the slider.
    const auto fader = std::find_if(nodes.begin(), nodes.end(), [](const toolkit::AccessNode& node) {
        return node.name == "Editing Mix" && node.role == toolkit::Role::slider;
    });
    ASSERT_NE(fader, nodes.end()) << h.headless().names();
    const Vec2 from = fader->rect.centre();
    const auto mix = [&h] { return h.session().document.prefs.editing_mix; };
    h.headless().drag(from, {from.x - 12.0f, from.y}, 12);
    h.frame(2);
    const float first = mix();
    // The second drag starts where the first one ended, 12 to the left, and goes on to 24 to the
    // left of the original point.
    h.headless().drag({from.x - 12.0f, from.y}, {from.x - 24.0f, from.y}, 12);
    h.frame(2);
    const float second = mix();
    // Moving left lowers the mix from 0. These are assertions because with equal values the undo
    // checks below would prove nothing.
    ASSERT_LT(first, 0.0f);
    ASSERT_LT(second, first);
    EXPECT_EQ(h.session().undo_names(),
              (std::vector<std::string>{"note.mute", "options.set_editing_mix", "options.set_editing_mix"}));
    ASSERT_TRUE(registry::execute(h.session(), "edit.undo", Value::object({})));
    EXPECT_EQ(mix(), first);
    ASSERT_TRUE(registry::execute(h.session(), "edit.undo", Value::object({})));
    EXPECT_EQ(mix(), 0.0f);
    EXPECT_TRUE(h.session().document.find_note(1)->note->edits.muted);
    // After two undos the redo side holds both drags, and one redo brings back only the earlier
    // one.
    ASSERT_TRUE(registry::execute(h.session(), "edit.redo", Value::object({})));
    EXPECT_EQ(mix(), first);
    // Undoing the mute, a step of the notes, keeps the mix the session has.
    ASSERT_TRUE(registry::execute(h.session(), "edit.undo", Value::object({})));
    // The first of these two undos takes the mix from its first dragged value to 0, the second
    // lifts the mute. The mix must still be 0 after that second one.
    ASSERT_TRUE(registry::execute(h.session(), "edit.undo", Value::object({})));
    EXPECT_FALSE(h.session().document.find_note(1)->note->edits.muted);
    EXPECT_EQ(mix(), 0.0f);
    // Three redos replay the steps in their old order: the mute, the first drag, then the second.
    // The undos in between must not have cut off the later drag.
    ASSERT_TRUE(registry::execute(h.session(), "edit.redo", Value::object({})));
    ASSERT_TRUE(registry::execute(h.session(), "edit.redo", Value::object({})));
    ASSERT_TRUE(registry::execute(h.session(), "edit.redo", Value::object({})));
    EXPECT_EQ(mix(), second);
    EXPECT_TRUE(h.session().document.find_note(1)->note->edits.muted);
}

// The host has two doors: the content changed (it renders again and tells whoever keeps the
// document) and a redraw. A copy, the history, a read or a save is no edit; an edit, an undo and
// a redo are. Each door is used once per frame at most, with no lock held.
TEST(EditorFrameTest, TheHostHearsOfContentChangesAndOfRedrawsThroughTwoDoorsWithoutTheLock) {
    using zandrel_vocrest_json::Value;
    zandrel_vocrest_testing::TempFolder folder("zandrel-vocrest-doors");
    EditorHarness h;
    fixture::add_track(h.session(), "Lead", {fixture::note(1, 0, 48000, 6000.0f)});
    h.session().audio[h.session().document.sources.back().id] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::silent(48000, 1, 4800000));
    // Draws the first frame ahead of the cases, so that host calls made while starting up are
    // cleared before anything is counted.
    h.frame();
    // The single door a command is expected to use. A content change is expected to make no
    // separate redraw call.
    enum class Door { none, redraw, content };
    struct Case {
        const char* name;
        Value args;
        Door door;
    };
    // The cases share one session and their order matters: the undo needs the pitch edit before
    // it, and the redo needs the undo. The edit moves the note from 6000 to 6100 cents, so it is a
    // real change.
    const Case cases[] = {
        {"view.zoom", Value::object({}), Door::none},
        {"edit.copy", Value::object({{"select", "all"}}), Door::redraw},
        {"edit.history", Value::object({}), Door::redraw},
        {"edit.read_notes", Value::object({{"select", "all"}}), Door::redraw},
        {"file.save", Value::object({{"path", (folder.path / "p.zandrel-vocrest").string()}}), Door::redraw},
        {"note.set_pitch", Value::object({{"select", "ids:1"}, {"cents", 6100.0}}), Door::content},
        {"edit.undo", Value::object({}), Door::content},
        {"edit.redo", Value::object({}), Door::content},
    };
    for (const Case& c : cases) {
        h.host().clear();
        // What changes nothing runs twice in one frame: each door at most once.
        h.app().hand_in({c.name, c.args});
        // Content commands are handed in once, because repeating them would spoil the case: the
        // pitch edit is the only step in the history, so a second undo in the same frame would
        // fail and fill the status line.
        if (c.door != Door::content) h.app().hand_in({c.name, c.args});
        h.frame();
        EXPECT_EQ(h.app().status_text(), "") << c.name;
        EXPECT_EQ(h.host().calls_named("content_changed").size(), c.door == Door::content ? 1u : 0u) << c.name;
        EXPECT_EQ(h.host().calls_named("redraw").size(), c.door == Door::redraw ? 1u : 0u) << c.name;
        // The registry's own answer on whether a command needs rendering has to agree with the
        // door that was seen in use.
        EXPECT_EQ(zandrel_vocrest_commands::registry::needs_render(c.name), c.door == Door::content) << c.name;
    }
    // Raises the transfer request directly, without a click. The frame has to pass it on to the
    // host exactly once.
    h.app().inside().pending_transfer = true;
    h.frame();
    EXPECT_EQ(h.host().calls_named("set_transfer").size(), 1u);
    EXPECT_TRUE(h.host().lock_violations().empty());
    // Position calls are expected under the lock, unlike the two doors. The host was last cleared
    // in the final case, so this looks at the calls made since then.
    for (const HostCall& call : h.host().calls_named("position")) EXPECT_TRUE(call.lock_held);
}

// Zooming in by wheel notches and out by as many gives the view back, in time and in pitch.
TEST(EditorFrameTest, WheelZoomInThenOutGivesTheViewBack) {
    // Shift picks the axis: without it the wheel changes the time span, with it the pitch range.
    // The four checks at the end cover both axes in both passes, so the other axis must come back
    // unchanged too.
    for (const bool pitch : {false, true}) {
        SCOPED_TRACE(pitch ? "pitch" : "time");
        EditorHarness h;
        h.frame(2);
        const toolkit::AccessNode* canvas = h.find("note-canvas");
        ASSERT_NE(canvas, nullptr);
        // This is a copy, while the final reading below is a reference to the live view. A
        // reference here would compare the view with itself.
        const auto before = h.session().view;
        // Ctrl and Command are both held, so the zoom does not depend on which of them the
        // platform uses.
        const toolkit::Modifiers held{.ctrl = true, .shift = pitch, .command = true};
        h.headless().ui().push_event(toolkit::ModifiersChanged{held});
        // The pointer is kept off the centre, so a zoom that drifts around its anchor would show
        // up as a changed start or lowest pitch.
        h.headless().move(canvas->rect.centre() + Vec2{37.0f, 11.0f});
        h.frame();
        // A frame follows each notch, so the five notches are applied one after another and not as
        // one summed movement.
        const auto notches = [&h](float delta) {
            for (int i = 0; i < 5; ++i) {
                h.headless().wheel({0.0f, delta});
                h.frame();
            }
        };
        notches(toolkit::points_per_wheel_notch);
        const auto in = h.session().view;
        const double was = pitch ? before.pitch_range : before.length;
        // One notch divides the span by 1.15, so five divide it by about 2.011 and leave roughly
        // half of it in view.
        EXPECT_NEAR(pitch ? in.pitch_range : in.length, was / std::pow(1.15, 5), 1e-6 * was);
        notches(-toolkit::points_per_wheel_notch);
        const auto& after = h.session().view;
        EXPECT_NEAR(after.length, before.length, 1e-9 * before.length);
        // The tolerance is scaled by the length and not by the start, because a start at or near 0
        // would leave no tolerance at all.
        EXPECT_NEAR(after.start, before.start, 1e-9 * before.length);
        EXPECT_NEAR(after.pitch_range, before.pitch_range, 1e-9 * before.pitch_range);
        EXPECT_NEAR(after.pitch_low, before.pitch_low, 1e-9 * before.pitch_range);
    }
}

TEST(EditorFrameTest, TheThemeKeySwitchesTheLookAndStoresOnlyTheTheme) {
    EditorHarness h;
    const zandrel_vocrest_testing::TempFolder scratch("zv-theme");
    const auto file = scratch.path / "theme.json";
    // Points the stored theme at the scratch folder before the key is clicked, so the switch
    // writes there and can be loaded back below.
    h.app().inside().theme_path = file;
    h.frame();
    EXPECT_TRUE(h.app().inspect().palette.dark);
    ASSERT_NE(h.find("Theme"), nullptr);
    ASSERT_TRUE(h.click("Theme"));
    EXPECT_EQ(h.app().preferences().theme, "light");
    // The preference changes with the click, but the palette is read only after another frame has
    // been drawn with it.
    h.frame();
    EXPECT_FALSE(h.app().inspect().palette.dark);
    EXPECT_EQ(h.app().inspect().editor_theme.background, style::Palette::for_theme(true).canvas);
    EXPECT_EQ(prefs::Preferences::load(file).theme, "light");
    std::filesystem::remove(file);

    // Only "light" is light.
    h.app().set_preferences([&](auto& p) { p.theme = "Light"; });
    // The comparison is exact: "Light" with a capital letter is not recognised and gives the dark
    // palette.
    h.frame();
    EXPECT_TRUE(h.app().inspect().palette.dark);
}

// The editor theme starts as a default-built Theme, while the palette already equals the default
// one. Rebuilding only when the palette changes would skip the first frame and leave that empty
// theme in place.
TEST(EditorFrameTest, FirstFrameRebuildsTheThemeEvenWhenThePaletteAgrees) {
    EditorHarness h;
    EXPECT_EQ(h.app().inspect().editor_theme, theme::Theme{});
    h.frame();
    EXPECT_EQ(h.app().inspect().editor_theme, theme::Theme::from_palette(style::Palette{}));
}

TEST(PaneLayoutTest, RegionsFollowTheFlags) {
    const shell::ShellGeometry g;
    const Rect area{{0, 0}, {1280, 800}};
    const auto plain = shell::regions(area, g, {});
    // The rail starts at 12 + 56 + 12 = 80. The canvas below works out as x from 88 to 1268 and y
    // from 124 to 628, with 148 kept free under it between margins of 12.
    EXPECT_EQ(plain.rail.min.y, 12 + 56 + 12);
    EXPECT_FALSE(plain.tabs || plain.tracks_drawer || plain.inspector || plain.status || plain.sound_editor);
    EXPECT_EQ(plain.canvas, (Rect{{12 + 64 + 12, 80 + 36 + 8}, {1268, 800 - 12 - 148 - 12}}));
    // A row of tabs takes 28 plus a gap of 8, which moves the top of the rail from 80 to 116.
    const auto tabs = shell::regions(area, g, {.several_tabs = true});
    EXPECT_EQ(tabs.rail.min.y, 80 + 28 + 8);

    // The flags are given by position, so reordering the fields of that struct would change which
    // regions are shown here.
    const auto crowded = shell::regions({{0, 0}, {1000, 640}}, g,
                                        {true, true, true, false, true});
    // The sound editor gives way to the canvas, down to its smallest height.
    EXPECT_GE(crowded.canvas.height(), 112.0f);
    EXPECT_EQ(crowded.sound_editor->height(), shell::smallest_sound_height);
    EXPECT_EQ(crowded.canvas.max.y + g.gap, crowded.sound_editor->min.y);
    EXPECT_EQ(crowded.tracks_drawer->min.x, 12 + 64 + 12);
    // The open drawer pushes the header right: the drawer starts at 88, is 208 wide and is
    // followed by 12, so the header starts at 308.
    EXPECT_EQ(crowded.header.min.x, 12 + 64 + 12 + 208 + 12);
    EXPECT_EQ(crowded.inspector->max.x, 1000 - 12);

    // Both lower editors open beside the strips and the status line at 1280 x 800: each keeps
    // the height that shows its content, the note area a fifth of the window.
    const auto both = shell::regions(area, g,
                                      {.inspector_shown = true, .sound_editor_shown = true, .status_shown = true,
                                       .strips_height = 48.0f, .tempo_lane_height = 210.0f});
    // An assertion, because the optional region is dereferenced on the next line.
    ASSERT_TRUE(both.sound_editor);
    EXPECT_GE(both.sound_editor->height(), shell::smallest_sound_height);
    EXPECT_GE(both.tempo_lane_height, shell::smallest_tempo_lane_height);
    // What is left for notes is the canvas less its inset at top and bottom, the ruler, the
    // navigator, the strips and the tempo lane. The lane counts at the height it was granted,
    // which may be less than the 210 asked for. A fifth of 800 is 160.
    const float note_area = both.canvas.height() - 2.0f * g.canvas_inset - shell::time_ruler_height -
                            shell::navigator_height - 48.0f - both.tempo_lane_height;
    EXPECT_GE(note_area, 160.0f);
}

TEST(PaneLayoutTest, SmallWindowsScrollOverTheSmallestLayout) {
    struct Case {
        Vec2 window;
        float dock_bottom;
    };
    // The dock ends 12 above the bottom of the layout: 800 gives 788 and 640 gives 628. A window
    // 560 high still gives 628, because the layout stops shrinking at 640 and the dock lies beyond
    // the window's edge until scrolled to.
    for (const Case c : {Case{{1280, 800}, 788}, Case{{1000, 640}, 628}, Case{{900, 560}, 628}}) {
        SCOPED_TRACE(c.window.x);
        EditorHarness h(c.window);
        h.frame(2);
        const toolkit::AccessNode* dock = h.find("dock");
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->rect.max.y, c.dock_bottom);
    }
}

TEST(PaneLayoutTest, DroppedFilesAreImportedAtThePointerOrOpened) {
    EditorHarness h;
    h.session().view.start = 48000.0;
    h.frame();
    const toolkit::AccessNode* canvas = h.find("note-canvas");
    ASSERT_NE(canvas, nullptr);
    // Left of the view's start (a start below zero) imports at sample 0.
    h.session().view.start = -1e9;
    // With the view starting at -1e9, a point just inside the left edge lies far below zero, so
    // the position of 0 expected below is the result of clamping.
    h.headless().move({canvas->rect.min.x + 1, canvas->rect.centre().y});
    h.headless().drop({"/nowhere/take.wav", "/nowhere/Song.ZANDREL-VOCREST"});
    h.frame();
    const CommandQueue& queue = h.app().inspect().frame_queue;
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].name, "source.import");
    EXPECT_EQ(queue[0].args["position"].as_i64(), 0);
    // The extension is matched without regard to case, so the upper-case name is opened as a
    // project and not imported as audio. The commands keep the order of the dropped paths.
    EXPECT_EQ(queue[1].name, "file.open");
    EXPECT_EQ(h.app().status_text().rfind("file.open: ", 0), 0u);

    // A host with several projects gets the drop as a tab action and not as a queued command. The
    // frame has already used that action up when the checks run, so both lists are empty.
    h.host().several_projects = true;
    h.headless().drop({"/nowhere/b.zandrel-vocrest"});
    h.frame();
    EXPECT_TRUE(h.app().inspect().frame_queue.empty());
    // Opened in a tab of its own, which a missing file never gets.
    EXPECT_TRUE(h.app().inspect().pending.tab_actions.empty());
    EXPECT_EQ(h.app().inspect().projects.tabs.size(), 1u);
    EXPECT_EQ(h.app().status_text().rfind("file.open: ", 0), 0u);
}

TEST(TopBarTest, ChipsAndTheirTexts) {
    // Eighteen characters fit unchanged. With nineteen, the first sixteen are kept and three dots
    // follow.
    EXPECT_EQ(topbar::chip_label("eighteen-chars-abc"), "eighteen-chars-abc");
    EXPECT_EQ(topbar::chip_label("nineteen-chars-abcd"), "nineteen-chars-a...");
    // 120.004 differs too little from 120 to matter, so the hover text has one line. At 90 the
    // tempo at the playhead is added on a second line.
    EXPECT_EQ(topbar::tempo_hover(120.0, 120.004), "Song tempo 120.00 BPM");
    EXPECT_EQ(topbar::tempo_hover(120.0, 90.0),
              "Song tempo 120.00 BPM (median of the tempo map)\nAt the playhead 90.00 BPM");
    EditorHarness h;
    h.frame();
    EXPECT_EQ(topbar::algorithm_name(h.session().document), "None");
    EXPECT_EQ(topbar::key_name(h.session().document, 0), "No key");
    // A position before the start of the song still gets a signature.
    EXPECT_EQ(topbar::signature_text(h.session().document, -5), "4/4");
    ASSERT_NE(h.find("Algorithm"), nullptr);
    ASSERT_NE(h.find("Project Untitled"), nullptr);
    EXPECT_NE(h.find("Time Signature"), nullptr);
    EXPECT_EQ(h.find("Compare edited (B)")->selected, true);
    // The panes alone, so the queued command is seen and not run.
    h.draw_pane([&h](toolkit::Area& root, Session& session, FakeHost& host, CommandQueue& queue) {
        h.app().panes(root, root.rect(), {}, session, host, queue);
    });
    // Draws the replacement content once, so that the keys looked up next come from it.
    h.frame();
    ASSERT_TRUE(h.click("Compare original (A)"));
    // An assertion, since the lines after it index into the queue.
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"options.compare"});
    EXPECT_EQ(h.queued()[0].args["on"].as_bool(), true);
    ASSERT_TRUE(h.click("Sound Editor"));
    // Nothing runs or clears the queue here, so the second click adds its command behind the
    // first, at index 1.
    EXPECT_EQ(h.queued()[1].args["name"].as_string(), "show_sound_editor");
    EXPECT_EQ(h.queued()[1].args["value"].as_bool(), true);
}

TEST(PaneHarnessTest, OnePaneWithItsOwnQueue) {
    EditorHarness h;
    h.draw_pane([](toolkit::Area& root, Session&, FakeHost&, CommandQueue& queue) {
        toolkit::Area area = root.child({{0, 0}, {200, 60}}, toolkit::Layout::left_to_right, "pane");
        // The key is drawn and its click reported by the same call, so the command is pushed only
        // in the frame where the click lands. It then stays in the queue to be read and is not
        // carried out.
        if (widgets::round_key(area, icons::undo, "Undo", {.size = 36}, style::current(root.ui())).clicked)
            queue.push_back({"edit.undo", zandrel_vocrest_json::Value::object({})});
    });
    h.frame();
    ASSERT_TRUE(h.click("Undo"));
    EXPECT_EQ(h.queued_names(), std::vector<std::string>{"edit.undo"});
}

}  // namespace
}  // namespace zandrel_vocrest_ui
