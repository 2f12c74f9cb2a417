/*
 * Drives the note canvas with synthetic pointer, wheel and modifier input on a two-note session
 * and compares the commands it queues. The harness draws the editor as a pane and moves what it
 * returns into a queue, so a gesture is judged by the names, order and arguments of its commands.
 * Input reaches the editor through drawn frames, which is why steps of a gesture are separated by
 * frames. The blob, lane and snake tests call their functions directly, and the final test lets
 * the full editor run the queue and looks at the document instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "zandrel_vocrest_model/source.h"
#include "zandrel_vocrest_ui/blobs.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/note_editor.h"
#include "zandrel_vocrest_ui/tools.h"

namespace zandrel_vocrest_ui {
namespace {

using editor::NoteEditor;
using toolkit::Modifiers;
using toolkit::Vec2;
using zandrel_vocrest_commands::Tool;
namespace model = zandrel_vocrest_model;

// An 800 x 400 canvas showing 10 s (600 samples a point) and 2400 cents from 4800 (6 cents a
// point). Note 1 spans 1 s to 2 s at 6000 cents: x 80 to 160, centre y 200. Note 2 spans 4 s
// to 4.3 s at 6300 cents: x 320 to 344, centre y 150. One track, one clip at 0.
constexpr Vec2 display{800.0f, 400.0f};

model::Note make_note(std::uint64_t id, std::int64_t start, std::int64_t end, float cents) {
    model::Note note;
    note.id = id;
    note.span = {start, end};
    note.analysed.centre_cents = cents;
    note.analysed.peak = 1.0f;
    return note;
}

// With a hop of 480 the 1000 frames cover 480000 samples, the whole source of fill_session. A hop
// of 0 makes frames that hold levels but no usable time scale, which the blob test relies on.
model::Frames frames_of(std::uint32_t hop, float level) {
    model::Frames frames;
    frames.hop = hop;
    frames.sample_rate = 48000;
    frames.rms.assign(1000, level);
    return frames;
}

// The expected numbers of the drag, lasso, fade and wheel tests derive from these positions and
// view ranges, so changing one of them means working those numbers out again.
void fill_session(Session& session) {
    auto& document = session.document;
    model::Source source;
    source.id = 1;
    source.sample_rate = 48000;
    source.channels = 1;
    source.length = 480000;
    source.notes = std::vector<model::Note>{make_note(1, 48000, 96000, 6000.0f), make_note(2, 192000, 206400, 6300.0f)};
    model::Analysis analysis;
    analysis.frames = frames_of(480, 1.0f);
    source.analysis = model::share(std::move(analysis));
    document.sources.push_back(std::move(source));
    model::Track track;
    track.id = 1;
    track.clips.push_back({1, 0, 0, 480000});
    document.tracks.push_back(track);
    session.view.start = 0.0;
    session.view.length = 480000.0;
    session.view.pitch_low = 4800.0;
    session.view.pitch_range = 2400.0;
}

// The pane closure keeps a pointer to this object and is called again on later frames, so a
// harness has to stay where it was built. The commands are put in the queue and left there for the
// test to read.
struct CanvasHarness {
    EditorHarness h{display};
    NoteEditor editor;
    CanvasHarness() {
        fill_session(h.session());
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            for (auto& command : editor.show(root, session)) queue.push_back(std::move(command));
        });
        // Tests look up notes straight after construction, so one frame has to be drawn here for
        // them to be found.
        h.frame();
    }
    void modifiers(Modifiers m) { h.headless().ui().push_event(toolkit::ModifiersChanged{m}); }
    // A drag in four steps with the modifiers held throughout.
    void drag(Vec2 from, Vec2 to, Modifiers m = {}) {
        auto& headless = h.headless();
        modifiers(m);
        headless.move(from);
        h.frame();
        headless.press(toolkit::PointerButton::primary, m);
        h.frame();
        // Each step is a quarter of the way and gets its own frame: from x 120 to 150 the pointer
        // stands at 127.5, 135, 142.5 and 150. The last step is exactly the target, so the release
        // happens there.
        for (int i = 1; i <= 4; ++i) {
            headless.move(from + (to - from) * (static_cast<float>(i) / 4.0f));
            h.frame();
        }
        headless.release(toolkit::PointerButton::primary, m);
        h.frame(2);
        // Clears the held modifiers, so that a later gesture on the same harness starts without
        // them.
        modifiers({});
        h.frame();
    }
    // For gestures that may queue other commands besides the one of interest, such as a selection
    // before an edit.
    bool queued(std::string_view name) const {
        const auto names = h.queued_names();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // There is no check for an empty queue here; the caller must know that a command was queued.
    const QueuedCommand& last() const { return h.queued().back(); }
};

TEST(NoteCanvasTest, BlobsAreDrawnWhereTheViewPutsThemAndClicksSelectThem) {
    CanvasHarness c;
    const toolkit::AccessNode* note = c.h.find("note 1");
    ASSERT_NE(note, nullptr);
    // A semitone is 400 * 100 / 2400 = 16.67 points high and a blob at full level reaches 0.46 of
    // that to either side of its centre, so h is 7.67 and note 1 runs from y 192.33 to 207.67.
    const float h = 0.46f * (400.0f * 100.0f / 2400.0f);
    EXPECT_NEAR(note->rect.min.x, 80.0f, 0.01f);
    EXPECT_NEAR(note->rect.max.x, 160.0f, 0.01f);
    EXPECT_NEAR(note->rect.min.y, 200.0f - h, 0.01f);
    EXPECT_NEAR(note->rect.max.y, 200.0f + h, 0.01f);
    ASSERT_NE(c.h.find("note 2"), nullptr);

    c.h.headless().click_at({120.0f, 200.0f});
    ASSERT_EQ(c.h.queued_names(), std::vector<std::string>{"selection.set"});
    EXPECT_EQ(c.h.queued()[0].args["select"].as_string(), "ids:1");
    c.h.clear_queue();
    // x 400 is 5 s and y 50 is 6900 cents, where neither note lies, so the click lands on empty
    // canvas.
    c.h.headless().click_at({400.0f, 50.0f});
    EXPECT_EQ(c.h.queued_names(), std::vector<std::string>{"selection.clear"});

    // A shift-click on another note selects the passage from the first one to it, both ends in.
    c.h.clear_queue();
    // The click on empty canvas came last, so note 1 is clicked again to be the first end of the
    // passage. Its own command is then dropped, leaving just that of the shift-click to compare.
    c.h.headless().click_at({120.0f, 200.0f});
    c.h.clear_queue();
    c.modifiers({.shift = true});
    // The centre of note 2. The gesture is written out because shift has to be held as state and
    // also passed with both the press and the release.
    c.h.headless().move({332.0f, 150.0f});
    c.h.frame();
    c.h.headless().press(toolkit::PointerButton::primary, {.shift = true});
    c.h.frame();
    c.h.headless().release(toolkit::PointerButton::primary, {.shift = true});
    c.h.frame(2);
    c.modifiers({});
    ASSERT_EQ(c.h.queued_names(), std::vector<std::string>{"selection.set"});
    EXPECT_EQ(c.last().args["select"].as_string(), "ids:1,2");

    // A note scrolled out of the view is neither drawn nor hit.
    c.h.session().view.start = 300000.0;
    c.h.frame(2);
    EXPECT_EQ(c.h.find("note 1"), nullptr);
    // Both notes end before sample 300000, note 2 at 206400, so no hit area may be left over from
    // the earlier frames.
    EXPECT_TRUE(c.editor.hits.empty());
}

TEST(NoteCanvasTest, NothingItPaintsShowsOutsideItsRectangle) {
    // A canvas in the middle of the window, its lanes reaching past both edges.
    EditorHarness h{display};
    fill_session(h.session());
    NoteEditor editor;
    const toolkit::Rect rect{{0.0f, 100.0f}, {800.0f, 300.0f}};
    std::vector<toolkit::Rect> clips;
    h.draw_pane([&](toolkit::Area& root, Session& session, FakeHost&, CommandQueue&) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The length of the index buffer before the canvas draws. A draw command whose indices end
        // beyond this mark holds something the canvas painted, even if the command itself was
        // begun earlier.
        const unsigned first = static_cast<unsigned>(list->IdxBuffer.Size);
        toolkit::Area canvas = root.child(rect, toolkit::Layout::top_to_bottom_left, "canvas");
        (void)editor.show(canvas, session);
        // The closure runs once a frame, so the list is emptied to keep the rectangles of the
        // latest frame alone.
        clips.clear();
        for (const ImDrawCmd& command : list->CmdBuffer)
            if (command.ElemCount > 0 && command.IdxOffset + command.ElemCount > first)
                clips.push_back({{command.ClipRect.x, command.ClipRect.y}, {command.ClipRect.z, command.ClipRect.w}});
    });
    h.frame(2);
    // With no rectangles collected the loop below would pass without having checked anything.
    ASSERT_FALSE(clips.empty());
    for (const toolkit::Rect& clip : clips) {
        // Half a point is allowed for rounding. The canvas is as wide as the window, so the top
        // and bottom edges are the ones worth testing.
        EXPECT_GE(clip.min.y, rect.min.y - 0.5f);
        EXPECT_LE(clip.max.y, rect.max.y + 0.5f);
    }
}

TEST(NoteCanvasTest, AVerticalBlobDragSelectsThenSetsThePitchOnRelease) {
    struct Case {
        const char* name;
        model::PitchSnap snap;
        Modifiers modifiers;
        const char* key;
        double value;
    };
    // 40 points up at 6 cents a point is 240 cents. Chromatic snapping takes that to the nearest
    // semitone, 200 cents, and writes it as 2 semitones; without snapping the raw 240 goes out
    // under a different key.
    const Case cases[] = {
        {"snapped", model::PitchSnap::chromatic, {}, "semitones", 2.0},
        {"alt bypasses snapping", model::PitchSnap::chromatic, {.alt = true}, "offset_cents", 240.0},
        {"no snapping", model::PitchSnap::none, {}, "offset_cents", 240.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new harness for each case keeps the queue, the monitor events and the drag state of
        // one case out of the next.
        CanvasHarness c;
        c.h.session().document.prefs.pitch_snap = k.snap;
        c.drag({120.0f, 200.0f}, {120.0f, 160.0f}, k.modifiers);
        ASSERT_EQ(c.h.queued_names(), (std::vector<std::string>{"selection.set", "note.set_pitch"}));
        const auto& args = c.last().args;
        // The pitch command names the current selection and not the note, so the selection.set
        // queued ahead of it has to be run first.
        EXPECT_EQ(args["select"].as_string(), "selected");
        // The type is checked apart from the value, because a whole number such as 2.0 could
        // otherwise end up stored as an integer.
        ASSERT_TRUE(args[k.key].is_f64()) << "written with a fraction";
        EXPECT_DOUBLE_EQ(args[k.key].as_f64(), k.value);
        // Monitoring: start, whole-step updates, end.
        ASSERT_FALSE(c.editor.monitor_events.empty());
        EXPECT_EQ(c.editor.monitor_events.front(), MonitorEvent::start(1));
        EXPECT_EQ(c.editor.monitor_events.back(), MonitorEvent::end());
        // A drag state that outlived the release would carry over into the next press.
        EXPECT_TRUE(std::holds_alternative<editor::drag::Idle>(c.editor.drag));
    }
}

TEST(NoteCanvasTest, ToolDragsEndInTheirCommands) {
    struct Case {
        const char* name;
        Tool tool;
        Vec2 from, to;
        Modifiers modifiers;
        const char* command;
        const char* key;
        double value;
    };
    // Sideways, a point is 600 samples, so 30 points make 18000. Presses at x 82 and 158 are 2
    // points inside the edges of note 1 and take hold of an edge, while 120 is its middle. Upwards
    // counts as positive: 20 points give formant 100, 10 points give gain 2, and 30 points down
    // give modulation -30. Zoom multiplies by 1.15 for each 30 points; 300 points down would give
    // 1 / 1.15^10 = 0.247, which is held at 0.25.
    const Case cases[] = {
        {"main stretches the start edge, also moved vertically", Tool::main, {82, 200}, {82, 150}, {}, "note.stretch", "samples", 0.0},
        {"main stretches the end edge", Tool::main, {158, 200}, {188, 200}, {}, "note.stretch", "samples", 18000.0},
        {"main moves by the raw amount with alt", Tool::main, {120, 200}, {150, 200}, {.alt = true}, "note.move", "samples", 18000.0},
        {"time moves horizontally", Tool::time, {120, 200}, {150, 200}, {.alt = true}, "note.move", "samples", 18000.0},
        {"formant", Tool::formant, {120, 200}, {120, 180}, {}, "note.set_formant", "value", 100.0},
        {"amplitude", Tool::amplitude, {120, 200}, {120, 190}, {}, "note.set_gain", "value", 2.0},
        {"modulation", Tool::pitch_modulation, {120, 200}, {120, 230}, {}, "note.set_pitch_curve_scale", "modulation_pct", -30.0},
        {"drift", Tool::pitch_drift, {120, 200}, {120, 170}, {}, "note.set_pitch_curve_scale", "drift_pct", 30.0},
        {"sibilant balance", Tool::sibilant_balance, {120, 200}, {120, 190}, {}, "note.set_sibilant_balance", "value", 10.0},
        {"attack speed is held to 100", Tool::attack_speed, {120, 200}, {120, 40}, {}, "note.set_attack_speed", "value", 100.0},
        {"zoom in time", Tool::zoom, {120, 200}, {220, 200}, {}, "view.zoom", "time_factor", std::pow(1.15, 100.0 / 30.0)},
        {"zoom out pitch", Tool::zoom, {120, 200}, {120, 400}, {}, "view.zoom", "pitch_factor", 1.0 / std::pow(1.15, 200.0 / 30.0)},
        {"zoom out in pitch is held", Tool::zoom, {120, 200}, {120, 500}, {}, "view.zoom", "pitch_factor", 0.25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CanvasHarness c;
        c.h.session().view.tool = k.tool;
        c.drag(k.from, k.to, k.modifiers);
        ASSERT_FALSE(c.h.queued().empty());
        // The last command is the one compared, since a drag may queue a selection before its
        // edit.
        EXPECT_EQ(c.last().name, k.command);
        EXPECT_DOUBLE_EQ(c.last().args[k.key].as_f64(), k.value);
    }
    // A snapped move keeps the note's offset from the grid: note 1 starts 4800 samples after a
    // line of a 0.3 s grid, and 18000 samples on it lands 4800 after the nearest line, 72000.
    CanvasHarness c;
    c.h.session().document.prefs.time_grid = model::TimeGrid::every_seconds(0.3);
    c.drag({120, 200}, {150, 200});
    ASSERT_FALSE(c.h.queued().empty());
    EXPECT_EQ(c.last().name, "note.move");
    // The moved start itself, 48000 + 18000 = 66000, is what gets rounded, to 72000 on the
    // 14400-sample grid; the offset is added back afterwards: 72000 + 4800 - 48000 = 28800. Taking
    // the offset off before rounding would give 61200 and the line at 57600 instead.
    EXPECT_DOUBLE_EQ(c.last().args["samples"].as_f64(), 28800.0);
}

TEST(NoteCanvasTest, SelectionDragsAndFades) {
    {
        SCOPED_TRACE("a lasso gives the same rectangle either way round");
        CanvasHarness a;
        a.drag({600, 300}, {500, 100});
        CanvasHarness b;
        b.drag({500, 100}, {600, 300});
        ASSERT_EQ(a.h.queued_names(), std::vector<std::string>{"selection.lasso"});
        EXPECT_EQ(a.last().args, b.last().args);
        // x 500 and 600 times 600 samples give the times. From the top of the view at 7200 cents,
        // y 300 is 7200 - 1800 = 5400 and y 100 is 7200 - 600 = 6600, so low and high are sorted
        // whichever corner was pressed first.
        EXPECT_DOUBLE_EQ(a.last().args["start"].as_f64(), 300000.0);
        EXPECT_DOUBLE_EQ(a.last().args["end"].as_f64(), 360000.0);
        EXPECT_DOUBLE_EQ(a.last().args["pitch_low"].as_f64(), 5400.0);
        EXPECT_DOUBLE_EQ(a.last().args["pitch_high"].as_f64(), 6600.0);
    }
    {
        SCOPED_TRACE("shift-drag with the main tool snakes and adds the path once");
        CanvasHarness c;
        // The steps in between, at x 173, 226 and 279, are over neither note, so the path gains
        // note 2 at the final step.
        c.drag({120, 200}, {332, 150}, {.shift = true});
        ASSERT_EQ(c.h.queued_names(), std::vector<std::string>{"selection.add"});
        EXPECT_EQ(c.last().args["select"].as_string(), "ids:1,2");
    }
    {
        SCOPED_TRACE("a fade pressed in the second half sets the fade-out");
        CanvasHarness c;
        c.h.session().view.tool = Tool::fade;
        // Note 1 spans x 80 to 160, so 140 is past its middle at 120. The fade length is a share
        // of the note, from the pointer to the note's end: (160 - 100) / 80 = 0.75.
        c.drag({140, 200}, {100, 200});
        const auto& args = c.last().args;
        ASSERT_EQ(c.last().name, "note.fade");
        ASSERT_TRUE(args.contains("fade_out"));
        EXPECT_DOUBLE_EQ(args["fade_out"]["length"].as_f64(), 0.75);
    }
    {
        SCOPED_TRACE("the scroll tool pans every frame");
        CanvasHarness c;
        c.h.session().view.tool = Tool::scroll;
        c.drag({300, 300}, {340, 300});
        ASSERT_FALSE(c.h.queued().empty());
        EXPECT_EQ(c.last().name, "view.scroll");
        // The last command holds the whole 40 points, -40 * 600, and not the final step of 10.
        // Dragging to the right moves the view to earlier samples, hence the sign.
        EXPECT_DOUBLE_EQ(c.last().args["samples"].as_f64(), -24000.0);
    }
}

TEST(NoteCanvasTest, DoubleClicksAndTheWheel) {
    struct Case {
        Tool tool;
        const char* command;
    };
    const Case cases[] = {{Tool::main, "note.quantize_pitch"}, {Tool::formant, "note.set_formant"},
                          {Tool::amplitude, "note.mute"},      {Tool::fade, "note.fade"},
                          {Tool::time, "note.quantize_time"},  {Tool::note_separation, "note.separate"},
                          {Tool::time_handle, "note.add_time_handle"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        CanvasHarness c;
        c.h.session().view.tool = k.tool;
        c.h.headless().double_click_at({120.0f, 200.0f});
        // A double click is also two clicks, which can queue selections, so the command is looked
        // for anywhere in the queue.
        EXPECT_TRUE(c.queued(k.command)) << ::testing::PrintToString(c.h.queued_names());
    }
    CanvasHarness c;
    c.h.headless().move({400, 300});
    c.h.frame();
    c.h.headless().wheel({0.0f, 10.0f});
    c.h.frame();
    ASSERT_EQ(c.h.queued_names(), std::vector<std::string>{"view.scroll"});
    // The wheel distance is in points, converted with the height of the view: 10 points of 400
    // showing 2400 cents make 60 cents.
    EXPECT_DOUBLE_EQ(c.last().args["cents"].as_f64(), 2400.0 * 10.0 / 400.0);
    c.h.clear_queue();
    c.modifiers({.ctrl = true, .command = true});
    c.h.headless().wheel({0.0f, 100.0f});
    c.h.frame();
    ASSERT_EQ(c.h.queued_names(), std::vector<std::string>{"view.zoom"});
    // The same factor as a zoom drag over 100 points, so wheel and drag zoom at the same rate.
    EXPECT_DOUBLE_EQ(c.last().args["time_factor"].as_f64(), std::pow(1.15, 100.0 / 30.0));
    // The time under the pointer is the one kept in place.
    const toolkit::AccessNode* canvas = c.h.find("note-canvas");
    ASSERT_NE(canvas, nullptr);
    const auto& view = c.h.session().view;
    // Measured against the canvas node's own rectangle, so the check holds even if the canvas
    // doesn't fill the window.
    const double fraction = (400.0 - canvas->rect.min.x) / canvas->rect.width();
    EXPECT_NEAR(c.last().args["around_sample"].as_f64(), view.start + fraction * view.length, 1.0);
}

// The wheel zooms around a time the zoom takes wherever the view lies: fully zoomed out (a
// view of 1e10 samples reaching past the longest render) or scrolled far out by a stored note.
TEST(NoteCanvasTest, TheWheelZoomsAroundATimeTheZoomTakesWhereverTheViewLies) {
    // The first view is centred on sample 0 and reaches 5e9 samples either way. The other two
    // start so far out that the plain time under the pointer, start + 0.875 * length, is about
    // 6e18 in size.
    for (const double start : {-5.0e9, 6.0e18, -6.0e18}) {
        SCOPED_TRACE(start);
        CanvasHarness c;
        c.h.session().view.start = start;
        c.h.session().view.length = 1.0e10;
        c.h.frame();
        c.h.headless().move({700, 300});
        c.modifiers({.ctrl = true, .command = true});
        c.h.frame();
        c.h.headless().wheel({0.0f, -30.0f});
        c.h.frame();
        ASSERT_EQ(c.h.queued_names(), std::vector<std::string>{"view.zoom"});
        const double around = c.last().args["around_sample"].as_f64();
        // The bound applies on both sides of zero, so the size is compared and not the signed
        // value.
        EXPECT_LE(std::abs(around), model::position_bound) << around;
    }
}

TEST(NoteBlobTest, AHopOfZeroMeansNoFramesAndAFlatBlob) {
    const editor::CanvasView view = editor::canvas_view({{0, 0}, display}, 0.0, 480000.0, 4800.0, 2400.0);
    const model::Note note = make_note(1, 48000, 96000, 6000.0f);
    zandrel_vocrest_commands::ViewState state;
    const theme::Theme theme;
    // Builds the blob of the one note from the given frames and returns half its height at each
    // column. The mesh stores its vertices in pairs, the upper and then the lower edge, and y
    // grows downwards, so the difference within a pair is the full height.
    auto half_thickness = [&](const model::Frames& frames) {
        blobs::BlobInput input;
        input.note = &note;
        input.frames = &frames;
        input.largest_peak = 1.0f;
        input.tint = blobs::track_colour(0, true);
        toolkit::Mesh mesh;
        std::vector<blobs::Shape> shapes;
        editor::NoteHit hit;
        EXPECT_TRUE(blobs::blob(hit, mesh, shapes, view, state, input, theme));
        std::vector<float> halves;
        for (std::size_t k = 0; k + 1 < mesh.vertices.size(); k += 2)
            halves.push_back((mesh.vertices[k + 1].position.y - mesh.vertices[k].position.y) / 2.0f);
        return halves;
    };
    const float h = 0.46f * (400.0f * 100.0f / 2400.0f);
    // Without usable frames the blob is drawn at a constant 0.12 of the full half height, about
    // 0.92 points, so the note can still be seen.
    for (float half : half_thickness(frames_of(0, 1.0f))) EXPECT_NEAR(half, 0.12f * h, 1e-4f);
    for (float half : half_thickness(frames_of(480, 1.0f))) EXPECT_NEAR(half, h, 1e-4f);
    // Finding a frame means dividing a position by the hop, so a hop of 0 has to be caught first.
    // Frames with no levels at all give 0 as well.
    EXPECT_EQ(blobs::frame_level(frames_of(0, 1.0f), 96000.0), 0.0f);
    EXPECT_EQ(blobs::frame_level(model::Frames{}, 10.0), 0.0f);
}

TEST(NoteBlobTest, OnlyThePartInsideTheViewIsBuilt) {
    // Ten seconds across 800 points; notes far longer than the view, or wholly inside it.
    const editor::CanvasView view = editor::canvas_view({{0, 0}, display}, 0.0, 480000.0, 4800.0, 2400.0);
    zandrel_vocrest_commands::ViewState state;
    state.show_pitch_curve = true;
    const theme::Theme theme;
    // 2^61 on either side makes a note 2^62 samples long, which still fits in 64 signed bits, so
    // its length can be formed without overflow.
    constexpr std::int64_t far = std::int64_t{1} << 61;
    struct Case {
        const char* name;
        std::int64_t start;
        std::int64_t end;
        std::size_t curve_frames;
        std::size_t most_vertices;
        std::size_t least_vertices;
    };
    // The outline has a column of two vertices about every 2 points. The 800-point view needs
    // about 400 columns; a note ending at sample 96000 covers x 0 to 160 and needs about 80; the
    // one wholly inside is 80 points wide and gets 40 steps plus the closing column, 41. The upper
    // limits leave a few columns to spare at the edges.
    const Case cases[] = {
        {"five hours from the view's start", 0, 5LL * 3600 * 48000, 1'800'000, 2 * 404, 2 * 400},
        {"begun long before the view", -5LL * 3600 * 48000, 96000, 1'800'000, 2 * 84, 2 * 80},
        {"at the edges of the positions", -far, far, 100'000, 2 * 404, 2},
        {"wholly inside: every point", 48000, 96000, 100, 2 * 41, 2 * 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::Note note = make_note(1, c.start, c.end, 6000.0f);
        note.analysed.curve.assign(c.curve_frames, 6000.0f);
        blobs::BlobInput input;
        input.note = &note;
        input.largest_peak = 1.0f;
        input.tint = blobs::track_colour(0, true);
        input.selected = true;
        toolkit::Mesh mesh;
        std::vector<blobs::Shape> shapes;
        editor::NoteHit hit;
        ASSERT_TRUE(blobs::blob(hit, mesh, shapes, view, state, input, theme));
        EXPECT_LE(mesh.vertices.size(), c.most_vertices);
        EXPECT_GE(mesh.vertices.size(), c.least_vertices);
        // The pitch curve has to be cut to the view too; drawn in full, the long notes would give
        // shapes of 1.8 million points.
        for (const blobs::Shape& shape : shapes) EXPECT_LE(shape.points.size(), 2 * 404u);
    }
}

TEST(PitchLanesTest, BeatLinesAreThinnedAndCapped) {
    // 120 BPM: a beat is 24000 samples at 48 kHz.
    const model::TempoMap tempo = Session::make(48000).document.tempo;
    // A beat 3 points wide: every third beat, bars only where such a beat falls on one.
    const editor::CanvasView narrow = editor::canvas_view({{0, 0}, {300, 100}}, 0.0, 2400000.0, 0.0, 1200.0);
    // 2400000 samples hold 100 beats over 300 points. Line i stands on beat 3i, so with 4 beats to
    // a bar the next bar line after beat 0 is beat 12, at index 4.
    const auto lines = editor::beat_line_xs(narrow, 4, tempo);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NEAR(lines[1].x - lines[0].x, 9.0f, 0.01f);
    EXPECT_TRUE(lines[0].is_bar);    // beat 0
    EXPECT_FALSE(lines[1].is_bar);   // beat 3
    EXPECT_TRUE(lines[4].is_bar);    // beat 12
    // 100000 beats across the canvas: never more than 4000 lines.
    const editor::CanvasView wide = editor::canvas_view({{0, 0}, {800, 100}}, 0.0, 2.4e9, 0.0, 1200.0);
    EXPECT_LE(editor::beat_line_xs(wide, 4, tempo).size(), 4000u);
    // A remote view of absurd ranges still draws a bounded number of lines.
    const editor::CanvasView absurd = editor::canvas_view({{0, 0}, {800, 100}}, -1e300, 1e308, 0.0, 1200.0);
    // Beats can't be counted one by one over such a range, nor their numbers held in an integer,
    // so the limit has to work before any loop or conversion.
    EXPECT_LE(editor::beat_line_xs(absurd, 4, tempo).size(), 4000u);
}

TEST(PitchLanesTest, TheKeyboardLanesFollowWhiteKeysBelowZeroToo) {
    Session session = Session::make(48000);
    session.view.pitch_background = "keyboard";
    // The remainder of a negative number is negative in C++, so a plain n % 12 fails below zero.
    // The class has to wrap: -1 is 11, -3 is 9 and -12 is 0, all white, while -2 is 10 and -11 is
    // 1, both black.
    for (std::int32_t n : {0, 2, 4, 5, 7, 9, 11, -1, -3, -12}) EXPECT_TRUE(editor::lane_light(session, n, std::nullopt)) << n;
    for (std::int32_t n : {1, 3, 6, 8, 10, -2, -11}) EXPECT_FALSE(editor::lane_light(session, n, std::nullopt)) << n;
}

TEST(NoteCanvasTest, TheSnakeGoesBackOverItsLastStep) {
    std::vector<std::uint64_t> path{1};
    editor::snake_step(path, 2);
    editor::snake_step(path, 3);
    // Note 2 is the last but one of 1, 2, 3, so stepping on it takes 3 off the path and doesn't
    // add 2 a second time.
    editor::snake_step(path, 2);
    EXPECT_EQ(path, (std::vector<std::uint64_t>{1, 2}));
    editor::snake_step(path, 1);
    EXPECT_EQ(path, (std::vector<std::uint64_t>{1}));
    // An empty list still gives a well-formed selector, the bare prefix.
    EXPECT_EQ(tools::ids_selector({}), "ids:");
}

}  // namespace
}  // namespace zandrel_vocrest_ui

namespace zandrel_vocrest_ui {
namespace {

// The whole path from gesture to document: here the queued commands are run, so the test reads the
// selection and the pitch offset and not the queue.
TEST(EditorCanvasTest, TheEditorRunsWhatTheCanvasQueuesAndTheHostHearsTheAudition) {
    EditorHarness h;
    fill_session(h.session());
    h.draw_editor();
    h.frame(2);
    const toolkit::AccessNode* note = h.find("note 1");
    ASSERT_NE(note, nullptr);
    // The full editor places the canvas within its own layout, so the position comes from the
    // drawn node and not from fixed numbers. It is copied before later frames are drawn.
    const toolkit::Vec2 centre = note->rect.centre();
    h.headless().click_at(centre);
    EXPECT_EQ(h.session().document.selection, std::vector<std::uint64_t>{1});
    h.headless().drag(centre, centre + toolkit::Vec2{0.0f, -60.0f});
    h.frame();
    EXPECT_GT(h.session().document.sources[0].notes[0].edits.pitch_offset_cents, 0.0f);
    const auto calls = h.host().calls_named("monitor");
    // An audition takes at least two calls to the host, one to start it and one to end it.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE(h.host().lock_violations().empty());
}

}  // namespace
}  // namespace zandrel_vocrest_ui
