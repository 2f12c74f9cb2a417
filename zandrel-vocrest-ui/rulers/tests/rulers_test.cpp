// The rulers and scale windows in headless frames: what each gesture queues, and what the
// queued commands do to the scale when the frame runs them.
#include <gtest/gtest.h>

#include <fstream>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/scale_library.h"
#include "zandrel_vocrest_testing/temp_folder.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/reference_ruler.h"
#include "zandrel_vocrest_ui/scale_editor.h"
#include "zandrel_vocrest_ui/scale_rulers.h"
#include "zandrel_vocrest_ui/scale_window.h"
#include "zandrel_vocrest_ui/steps.h"
#include "zandrel_vocrest_ui/stretch_window.h"

namespace zandrel_vocrest_ui {
namespace {

using scale_rulers::CanvasGeometry;
using scale_rulers::RulerKind;
using toolkit::Rect;
using toolkit::Vec2;

// The canvas spans y 100 to 700, one point per cent: from 5800 cents (A#3) at the bottom; the
// reference ruler's from 6600.
constexpr CanvasGeometry canvas{200.0f, 100.0f, 1000.0f, 700.0f, 0.0, 48000.0, 5800.0, 600.0};
// Covers 6600 to 7200 cents, which puts A4, at 6900, on y 400.
constexpr CanvasGeometry high_canvas{200.0f, 100.0f, 1000.0f, 700.0f, 0.0, 48000.0, 6600.0, 600.0};
// Shares the canvas's y range, so `y_of` gives positions inside the strip; the tests point at x
// 130, near its middle.
constexpr Rect column{{100.0f, 100.0f}, {164.0f, 700.0f}};

// The pane callback stays installed and draws again in later frames. It holds `h` by reference, so
// the harness must outlive it and stay where it is.
void draw_strip(EditorHarness& h, RulerKind kind) {
    h.draw_pane([&h, kind](toolkit::Area& root, Session& session, FakeHost& host, CommandQueue& queue) {
        scale_rulers::show(root, {{kind, column}}, canvas, session, h.app().state<scale_rulers::RulerState>(), h.app().inspect().editor_theme, host,
                           h.app().inside().window_requests, queue);
    });
    h.frame();
}

// Uses the same `RulerState` as the strips, where the reference drag is kept, but the higher
// canvas, so that A4 is in view.
void draw_reference(EditorHarness& h) {
    h.draw_pane([&h](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
        reference_ruler::reference_ruler(root, {{100.0f, 100.0f}, {156.0f, 700.0f}}, high_canvas, session,
                                         h.app().state<scale_rulers::RulerState>(), h.app().inspect().editor_theme, queue);
    });
    h.frame();
}

// One point per cent, counted up from the bottom edge: 6300 lands on 700 - (6300 - 5800) = 200.
float y_of(double pitch) { return canvas.y_of(pitch); }

// Move, press and release fall in separate frames so that the toolkit sees a real click; the
// second frame after the release gives the opened menu time to be drawn.
void secondary_click_at(EditorHarness& h, Vec2 at) {
    h.headless().move(at);
    h.frame();
    h.headless().press(toolkit::PointerButton::secondary);
    h.frame();
    h.headless().release(toolkit::PointerButton::secondary);
    h.frame(2);
}

TEST(ScaleRulerTest, AClickOnTheScaleStripSetsTheTonicNearestThePointer) {
    struct Case {
        double pitch;
        int tonic;
    };
    // 6140 and 6160 lie on either side of the midpoint between two semitones and round to 1 and 2.
    // 5850 is exactly halfway between 5800 and 5900 and goes up, to 11.
    for (const Case c : {Case{6010.0, 0}, Case{6140.0, 1}, Case{6160.0, 2}, Case{5850.0, 11}}) {
        EditorHarness h;
        draw_strip(h, RulerKind::scale);
        h.headless().click_at({130.0f, y_of(c.pitch)});
        ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.set_tonic"}) << c.pitch;
        EXPECT_EQ(h.queued()[0].args["tonic"].as_i64(), c.tonic) << c.pitch;
        // A click sends the tonic alone, without a fine offset, even when the pointer is some
        // cents away from the semitone.
        EXPECT_FALSE(h.queued()[0].args.contains("offset_cents"));
    }
}

TEST(ScaleRulerTest, TheScaleAndModeMenusQueueTheirCommands) {
    struct Case {
        RulerKind kind;
        const char* item;
        const char* command;
    };
    for (const Case c : {Case{RulerKind::scale, "Major", "scale.set"}, Case{RulerKind::scale, "Analyzed", "scale.detect"},
                         Case{RulerKind::mode, "Set as Tonic", "scale.set_tonic_degree"},
                         Case{RulerKind::mode, "Lock Tuning and Mode", "scale.set_lock"}}) {
        EditorHarness h;
        draw_strip(h, c.kind);
        secondary_click_at(h, {130.0f, 350.0f});   // between two degree marks: the Mode ruler selects nothing
        ASSERT_TRUE(h.click(c.item)) << h.headless().names();
        // Comparing the whole list also shows that the secondary click itself queued no selection;
        // y 350 is 6150 cents, midway between two semitones.
        ASSERT_EQ(h.queued_names(), std::vector<std::string>{c.command}) << c.item;
    }
}

TEST(ScaleRulerTest, VisibleStripsKeepTheirOrderAndRatiosSpanTheOctave) {
    EditorHarness h;
    EXPECT_TRUE(scale_rulers::visible(h.session()).empty());
    // Switched on in the opposite order to the one expected below, so the result has to follow the
    // rulers' own order.
    h.session().view.show_ratio_ruler = true;
    h.session().view.show_mode_ruler = true;
    EXPECT_EQ(scale_rulers::visible(h.session()), (std::vector<RulerKind>{RulerKind::mode, RulerKind::ratio}));

    // Both ends count: one division gives 0 and 1200 cents, so n divisions give n + 1 marks, while
    // 0 divisions give an empty list rather than a lone mark.
    ASSERT_EQ(scale_rulers::ratios(1).size(), 2u);
    const auto sixteen = scale_rulers::ratios(16);
    EXPECT_EQ(sixteen.front().cents, 0.0);
    EXPECT_NEAR(sixteen.back().cents, 1200.0, 1e-9);
    EXPECT_TRUE(scale_rulers::ratios(0).empty());

    const auto hz = scale_rulers::scale_frequencies_of(zandrel_vocrest_model::Scale{}, 440.0);
    // The default scale's twelve degrees plus the octave: C4 to C5 at A4 = 440 Hz, the last
    // frequency twice the first.
    ASSERT_EQ(hz.size(), 13u);
    EXPECT_NEAR(hz.front(), 261.63, 0.01);
    EXPECT_NEAR(hz.back(), 523.25, 0.01);
}

TEST(TuningRulerTest, ADragQueuesOneSetDegreeOnReleaseOnly) {
    EditorHarness h;
    draw_strip(h, RulerKind::tuning);
    auto& ui = h.headless();
    // 6300 cents is degree 3 of the default scale with its tonic at 6000, so its line is at y 200.
    const float start = y_of(6300.0);
    ui.move({130.0f, start});
    h.frame();
    ui.press();
    h.frame();
    for (int step = 1; step <= 5; ++step) {
        ui.move({130.0f, start - 3.0f * static_cast<float>(step)});   // 15 cents up in five frames
        h.frame();
        // Checked inside the loop, because a command queued in mid-drag would otherwise look the
        // same as the one queued on release.
        EXPECT_TRUE(h.queued().empty()) << "frame " << step;
    }
    ui.release();
    h.frame(2);
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.set_degree"});
    EXPECT_EQ(h.queued()[0].args["index"].as_i64(), 3);
    // The degree's 300 cents plus the 15 dragged.
    EXPECT_NEAR(h.queued()[0].args["cents"].as_f64(), 315.0, 1e-6);
    // The stored drag has to be gone after the release, or a later release could act on it.
    EXPECT_FALSE(h.app().state<scale_rulers::RulerState>().tuning_drag);

    h.clear_queue();   // far below the tonic: one cent above it
    // y 690 is 5810 cents, 490 below the press, which would put the degree well under the tonic;
    // the ruler's floor turns that into exactly 1.
    ui.drag({130.0f, start}, {130.0f, 690.0f});
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.set_degree"});
    EXPECT_EQ(h.queued()[0].args["cents"].as_f64(), 1.0);

    h.clear_queue();   // the tonic does not move
    // 6000 is degree 0, for which the ruler starts no drag, so the release has nothing to queue.
    ui.drag({130.0f, y_of(6000.0)}, {130.0f, y_of(6050.0)});
    EXPECT_TRUE(h.queued().empty());
}

TEST(TuningRulerTest, ShiftClickOnEmptySpaceInsertsTheIntervalThere) {
    struct Case {
        double pitch;
        std::uint64_t after;
        double cents;
    };
    // 6250 is 250 cents above the tonic, past step 1 at 200. 5950 is 50 below it and wraps to 1150
    // in the period beneath, past the last step, 2.
    for (const Case c : {Case{6250.0, 1, 250.0}, Case{5950.0, 2, 1150.0}}) {
        EditorHarness h;
        const std::vector<double> cents{0.0, 200.0, 400.0};
        // Three widely spaced degrees leave room for both points to miss every line; a shift-click
        // that hits one selects it instead.
        h.session().document.scale = zandrel_vocrest_model::Scale::from_cents("Three", 0, cents);
        draw_strip(h, RulerKind::tuning);
        auto& ui = h.headless();
        const toolkit::Modifiers shift{.shift = true};
        ui.move({130.0f, y_of(c.pitch)});
        h.frame();
        ui.press(toolkit::PointerButton::primary, shift);
        h.frame();
        // Shift goes with the release as well as the press, since the ruler reads the modifiers in
        // the frame that reports the click.
        ui.release(toolkit::PointerButton::primary, shift);
        h.frame(2);
        ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.insert_interval"}) << c.pitch;
        EXPECT_EQ(h.queued()[0].args["after"].as_i64(), static_cast<std::int64_t>(c.after));
        EXPECT_NEAR(h.queued()[0].args["cents"].as_f64(), c.cents, 1e-6);
    }
}

// The Tuning ruler's context menu, opened by a secondary click on degree 3 (which queues its
// selection; the tests set it as the run queue would).
struct TuningMenu {
    EditorHarness h;
    // The degree is set before the first frame, and the selection queued by the opening click is
    // cleared, so a test sees just its own commands. The pane refers to this object's `h`, so a
    // `TuningMenu` must not be copied or moved.
    TuningMenu() {
        h.session().view.ruler_degree = 3;
        draw_strip(h, RulerKind::tuning);
        secondary_click_at(h, {130.0f, y_of(6300.0)});
        h.clear_queue();
    }
    void open_submenu(std::string_view entry) {
        const auto* node = h.find(entry);
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with the submenu closed.
        ASSERT_NE(node, nullptr) << entry << " in " << h.headless().names();
        // Hovering is enough to open a submenu; the three frames let it appear before a test looks
        // for its items.
        h.headless().move(node->rect.centre());
        h.frame(3);
    }
    // Looks for a top-level entry, so the answer does not depend on which submenu is open.
    bool menu_open() const { return h.find("Remove Interval") != nullptr; }
};

TEST(TuningMenuTest, EachEntryQueuesItsCommandOnTheSelectedDegreeAndClosesTheMenu) {
    using zandrel_vocrest_json::Value;
    struct Case {
        const char* submenu;
        const char* item;
        const char* command;
        // Compared as a whole, so an extra or missing member fails the case, not just a wrong
        // value.
        Value args;
    };
    const Value none = Value::object({});
    const std::vector<Case> cases{
        {nullptr, "Insert Interval Above Selection", "scale.insert_interval", Value::object({{"after", 3}})},
        {nullptr, "Remove Interval", "scale.remove_interval", Value::object({{"index", 3}})},
        {nullptr, "Insert Chromatic Intervals", "scale.insert_chromatic", none},
        {nullptr, "Remove Non Scale Intervals", "scale.remove_non_scale", none},
        {nullptr, "Set as Tuning Root", "scale.set_tonic_degree", Value::object({{"index", 3}})},
        {nullptr, "Round Tuning to Equal Temperament", "scale.round_to_equal_temperament", none},
        {nullptr, "Interval Monitoring", "view.set_option",
         Value::object({{"name", "interval_monitoring"}, {"value", true}})},
        {"Assigned Note Name", "Set Name", "scale.set_degree", Value::object({{"index", 3}, {"name", ""}})},
        {"Create New Scale Based On", "Create", "scale.create_based_on", Value::object({{"name", ""}})},
        {"Interval Display", "Hertz", "view.set_option", Value::object({{"name", "interval_display"}, {"value", "hertz"}})},
        {"Interval Display", "Cents", "view.set_option", Value::object({{"name", "interval_display"}, {"value", "cents"}})},
        {"Interval Display", "Turkish Commas", "view.set_option",
         Value::object({{"name", "interval_display"}, {"value", "commas"}})},
    };
    for (const Case& c : cases) {
        // A new menu for each case, because picking an item closes it and leaves a command in the
        // queue.
        TuningMenu m;
        if (c.submenu) m.open_submenu(c.submenu);
        ASSERT_TRUE(m.h.click(c.item)) << c.item << " in " << m.h.headless().names();
        ASSERT_EQ(m.h.queued_names(), std::vector<std::string>{c.command}) << c.item;
        EXPECT_EQ(m.h.queued()[0].args, c.args) << c.item << ": " << zandrel_vocrest_json::write(m.h.queued()[0].args);
        // The closing shows in the frame after the click, so one more is drawn before looking.
        m.h.frame();
        EXPECT_FALSE(m.menu_open()) << c.item;
    }
}

TEST(TuningMenuTest, MarksFollowTheViewAndTheNameTextIsSharedAndKept) {
    TuningMenu m;
    m.h.session().view.interval_monitoring = true;
    m.h.session().view.interval_display = "semitones";   // none of the three units
    // The menu is still open from the constructor; this frame redraws its marks from the changed
    // view.
    m.h.frame();
    ASSERT_NE(m.h.find("Interval Monitoring"), nullptr);
    EXPECT_EQ(m.h.find("Interval Monitoring")->selected, true);
    m.open_submenu("Interval Display");
    for (const char* unit : {"Cents", "Hertz", "Turkish Commas"}) {
        ASSERT_NE(m.h.find(unit), nullptr) << unit;
        EXPECT_EQ(m.h.find(unit)->selected, false) << unit;
    }
    ASSERT_TRUE(m.h.click("Interval Monitoring"));
    ASSERT_EQ(m.h.queued().size(), 1u);
    // The entry was checked, so picking it asks for the opposite value, false.
    EXPECT_EQ(m.h.queued()[0].args["value"], zandrel_vocrest_json::Value(false));

    // What is typed as a degree name is the scale name too, sent untrimmed, and stays.
    TuningMenu n;
    // Written straight into the shared state, as though it had been typed in the degree name box.
    // The spaces at both ends would reveal any trimming.
    n.h.app().state<scale_rulers::RulerState>().name_text = "  Dorian b2 ";
    n.open_submenu("Create New Scale Based On");
    ASSERT_NE(n.h.find("Scale name"), nullptr) << n.h.headless().names();
    EXPECT_EQ(n.h.find("Scale name")->value_text, "  Dorian b2 ");
    ASSERT_TRUE(n.h.click("Create"));
    EXPECT_EQ(n.h.queued()[0].args["name"].as_string(), "  Dorian b2 ");
    EXPECT_EQ(n.h.app().state<scale_rulers::RulerState>().name_text, "  Dorian b2 ");
}

TEST(TuningMenuTest, StretchDragQueuesOneCommandPerChangedFrameWithinFiftyCents) {
    TuningMenu m;
    // One cent below the limit, so a short drag to the right runs past it and the clamp comes into
    // play.
    m.h.session().document.scale.stretch_cents_per_octave = 49.0;
    m.open_submenu("Stretch Tuning");
    const auto* value = m.h.find("Stretch per octave");
    ASSERT_NE(value, nullptr) << m.h.headless().names();
    EXPECT_EQ(value->value, 49.0);
    auto& ui = m.h.headless();
    const Vec2 at = value->rect.centre();
    ui.move(at);
    m.h.frame();
    ui.press();
    m.h.frame();
    for (int step = 1; step <= 3; ++step) {
        ui.move({at.x + 10.0f * static_cast<float>(step), at.y});
        m.h.frame();
    }
    ui.release();
    m.h.frame();
    ASSERT_FALSE(m.h.queued().empty());
    // The number of commands is left open, since it depends on how many frames changed the value;
    // the name and the limit must hold for each of them.
    for (const auto& command : m.h.queued()) {
        EXPECT_EQ(command.name, "scale.stretch");
        EXPECT_LE(command.args["cents_per_octave"].as_f64(), 50.0);
    }
    EXPECT_EQ(m.h.queued().back().args["cents_per_octave"].as_f64(), 50.0);
    EXPECT_TRUE(m.menu_open());   // dragging leaves the menu open

    ASSERT_TRUE(m.h.click("Stretch Tuning Curve..."));
    // The entry asks for a window through the window requests instead of queueing a command.
    EXPECT_TRUE(m.h.app().inspect().window_requests.asked(WindowRequest::stretch_window));
}

TEST(ModeMenuTest, TheDegreeNameBoxSitsBelowThePresets) {
    EditorHarness h;
    h.session().view.ruler_degree = 2;
    h.app().state<scale_rulers::RulerState>().name_text = "Re";
    draw_strip(h, RulerKind::mode);
    // Between two degree marks, so the click does not move the selection away from degree 2.
    secondary_click_at(h, {130.0f, 350.0f});
    const auto* entry = h.find("Set Mode Degree Names");
    ASSERT_NE(entry, nullptr) << h.headless().names();
    h.headless().move(entry->rect.centre());
    h.frame(3);
    // Drops whatever opening the menus may have queued, so that the list below holds the result of
    // Set Name alone.
    h.clear_queue();
    ASSERT_TRUE(h.click("Set Name")) << h.headless().names();
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.set_degree"});
    // The same command and arguments as the Tuning menu's name box, for the degree selected in the
    // view.
    EXPECT_EQ(h.queued()[0].args, zandrel_vocrest_json::Value::object({{"index", 2}, {"name", "Re"}}));
}

TEST(TuningMenuTest, RemoveOnTheTonicIsRefusedByTheCommand) {
    TuningMenu m;
    // Changed after the menu was opened on degree 3: the menu reads the degree again in each
    // frame, so the entry now refers to the tonic.
    m.h.session().view.ruler_degree = 0;
    m.h.frame();
    ASSERT_TRUE(m.h.click("Remove Interval"));
    // The menu does queue the command; the refusal shows once the queue is run, as a status text
    // that starts with the command's name.
    CommandQueue queue = m.h.queued();
    m.h.app().run_queue(queue, m.h.session(), m.h.host());
    const std::string& status = m.h.app().status_text();
    EXPECT_TRUE(status.starts_with("scale.remove_interval: ")) << status;
    EXPECT_NE(status.find("give a degree above the tonic"), std::string::npos) << status;
}

TEST(ReferenceRulerTest, ADragMovesTheGrabbedLineAndClampsToTheReferenceRange) {
    struct Case {
        double press;
        double release;
        // The first result is 440 * 2^(50/1200) = 452.893; matching 452.89 to within 1e-9 needs a
        // value rounded to hundredths. 900 cents up would be about 740 Hz and 1500 down about 185,
        // so those cases end at the limits, 500 and 380.
        double hz;
    };
    // Pressed 30 cents above A4's line and dragged 20 cents up: the reference rises 50 cents.
    for (const Case c : {Case{6930.0, 6950.0, 452.89}, Case{6900.0, 7800.0, 500.0}, Case{6900.0, 5400.0, 380.0}}) {
        EditorHarness h;
        draw_reference(h);
        // In the second and third cases the release lies beyond the canvas's 6600 to 7200 cents,
        // so the drag must go on outside the strip.
        h.headless().drag({120.0f, high_canvas.y_of(c.press)}, {120.0f, high_canvas.y_of(c.release)}, 6);
        ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.set_reference_pitch"}) << c.release;
        EXPECT_NEAR(h.queued()[0].args["hz"].as_f64(), c.hz, 1e-9) << c.release;
        EXPECT_FALSE(h.app().state<scale_rulers::RulerState>().reference_drag);
    }
}

TEST(ReferenceRulerTest, TheMenuSetsTheReferenceFromItsSourcesAndAClickAloneDoesNothing) {
    struct Case {
        const char* item;
        const char* command;
        // The argument the command has to carry: a source for the first two entries, a frequency
        // for the default.
        const char* member;
    };
    for (const Case c : {Case{"Concert (A4 = 440 Hz)", "scale.set_reference_pitch", "source"},
                         Case{"Detected", "scale.set_reference_pitch", "source"},
                         Case{"Set as Default", "scale.set_default_reference_pitch", "hz"}}) {
        EditorHarness h;
        // Away from 440, so the concert entry has something to change.
        h.session().document.reference_pitch = 442.0;
        draw_reference(h);
        // y 400 is 6900 cents, close to A4's line, which 442 Hz raises by about 8 cents; even
        // there a click without a drag queues nothing.
        h.headless().click_at({120.0f, 400.0f});
        EXPECT_TRUE(h.queued().empty());
        secondary_click_at(h, {120.0f, 400.0f});
        ASSERT_TRUE(h.click(c.item)) << h.headless().names();
        ASSERT_EQ(h.queued_names(), std::vector<std::string>{c.command}) << c.item;
        // Checks that the member is present, not what it holds.
        EXPECT_TRUE(h.queued()[0].args.contains(c.member));
    }
}

TEST(ReferenceRulerTest, AHugeViewDrawsAtMostTheCappedNumberOfLines) {
    EditorHarness h;
    h.draw_pane([&h](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
        // A copy, because `canvas` is constant and shared by the other tests.
        CanvasGeometry wide = canvas;
        wide.pitch_low = -1.0e15;
        // At 100 cents a line this range would take 2e13 steps, so a loop over every semitone
        // would not finish.
        wide.pitch_range = 2.0e15;
        reference_ruler::reference_ruler(root, {{100.0f, 100.0f}, {156.0f, 700.0f}}, wide, session, h.app().state<scale_rulers::RulerState>(),
                                         h.app().inspect().editor_theme, queue);
    });
    h.frame();   // finishes at once: the semitone loop is planned, not counted out
    // The same range with a step of 100 cents over the strip's 600 points, to check the cap on the
    // plan itself.
    const auto plan = toolkit::plan_steps(-1.0e15, 2.0e15, 100.0, 600.0);
    EXPECT_LE(plan.count, 512);
}

// The Scale Editor shown alone, its queue run by the frame's command pass.
struct EditorWindow {
    EditorHarness h;
    // The window's open flag is set before the pane first draws. The callback captures `this`, so
    // the object has to stay in place.
    EditorWindow() {
        h.app().state<scale_editor::ScaleEditor>().open = true;
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            h.app().state<scale_editor::ScaleEditor>().show(root, session, queue);
        });
        h.frame(2);
    }
    // Takes a copy and clears the harness's queue before running it, so the next check sees just
    // what was queued afterwards.
    void run() {
        CommandQueue queue = h.queued();
        h.clear_queue();
        h.app().run_queue(queue, h.session(), h.host());
    }
};

TEST(ScaleEditorTest, IntervalEditsKeepANonOctavePeriodAndRespectTheLock) {
    EditorWindow w;
    // A reference into the session's document, so the checks below read the scale as the commands
    // leave it, without fetching it again.
    auto& scale = w.h.session().document.scale;
    scale = zandrel_vocrest_model::Scale::from_cents("Tritave", 0, std::vector<double>{0.0, 300.0, 900.0});
    // Set after building the scale, to a period no octave-based scale has: an edit that rebuilt
    // the scale with 1200 would show at once.
    scale.period_cents = 1902.0;
    // A mark on a degree that the insertion does not touch, to show that the edit keeps the other
    // steps' kinds.
    scale.steps[1].kind = zandrel_vocrest_model::DegreeKind::secondary;
    // The editor has its own selected degree, separate from the view's `ruler_degree` used by the
    // rulers.
    w.h.app().state<scale_editor::ScaleEditor>().selected_degree = 2;
    w.h.frame();

    ASSERT_TRUE(w.h.click("Insert Interval Above Selection")) << w.h.headless().names();
    ASSERT_EQ(w.h.queued_names(), std::vector<std::string>{"scale.insert_interval"});
    EXPECT_EQ(w.h.queued()[0].args["after"].as_i64(), 2);
    w.run();
    ASSERT_EQ(scale.steps.size(), 4u);
    // Above the last degree, the new one goes halfway to the period: (900 + 1902) / 2 = 1401.
    // Measured against an octave it would be 1050.
    EXPECT_DOUBLE_EQ(scale.steps[3].cents, (900.0 + 1902.0) / 2.0);
    EXPECT_EQ(scale.period_cents, 1902.0);
    EXPECT_EQ(scale.steps[1].kind, zandrel_vocrest_model::DegreeKind::secondary);
    EXPECT_EQ(scale.name, "Tritave");

    w.h.frame();
    ASSERT_TRUE(w.h.click("Remove Interval"));
    EXPECT_EQ(w.h.queued_names(), std::vector<std::string>{"scale.remove_interval"});
    EXPECT_EQ(w.h.queued()[0].args["index"].as_i64(), 2);
    // The selection steps down to degree 1 as soon as the removal is queued, before the command
    // has run.
    EXPECT_EQ(w.h.app().state<scale_editor::ScaleEditor>().selected_degree, 1u);
    w.run();
    EXPECT_EQ(scale.steps.size(), 3u);
    EXPECT_EQ(scale.period_cents, 1902.0);

    w.h.frame();
    ASSERT_TRUE(w.h.click("Round Tuning to Equal Temperament"));
    EXPECT_EQ(w.h.queued_names(), std::vector<std::string>{"scale.round_to_equal_temperament"});
    w.run();
    // Rounding applies to the steps and not to the period, which would otherwise become 1900.
    EXPECT_EQ(scale.period_cents, 1902.0);
    EXPECT_DOUBLE_EQ(scale.steps[2].cents, 1400.0);   // 1401 rounded

    w.h.session().document.prefs.scale_locked = true;
    // `auto` drops the reference, so this is a copy that the command cannot change.
    const auto before = scale;
    w.h.frame();
    // The lock does not stop the button from queueing; the command refuses when it runs, leaves
    // the scale equal to the copy and gives its reason in the status text.
    ASSERT_TRUE(w.h.click("Insert Interval Above Selection"));
    w.run();
    EXPECT_EQ(scale, before);
    EXPECT_NE(w.h.app().status_text().find("scale.insert_interval: Tuning and Mode are locked"), std::string::npos)
        << w.h.app().status_text();
}

TEST(ScaleEditorTest, RemoveOnTheTonicQueuesNothingAndTheUnitStartsAsCents) {
    EditorWindow w;
    EXPECT_EQ(w.h.app().state<scale_editor::ScaleEditor>().interval_unit, "cents");
    // The editor itself holds back on the tonic, unlike the Tuning ruler's menu, which queues the
    // command and lets it be refused.
    ASSERT_TRUE(w.h.click("Remove Interval"));
    EXPECT_TRUE(w.h.queued().empty());
    ASSERT_TRUE(w.h.click("G"));
    ASSERT_EQ(w.h.queued_names(), std::vector<std::string>{"scale.set_tonic"});
    // G is seven semitones above C, which counts as 0.
    EXPECT_EQ(w.h.queued()[0].args["tonic"].as_i64(), 7);
}

TEST(StretchWindowTest, CurveEditsQueueTheStretchCommands) {
    EditorHarness h;
    auto& window = h.app().state<stretch_window::StretchWindow>();
    window.open = true;
    h.draw_pane([&h](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
        h.app().state<stretch_window::StretchWindow>().show(root, session.document, queue);
    });
    h.frame(2);
    ASSERT_TRUE(h.click("Standard Stretching")) << h.headless().names();
    ASSERT_TRUE(h.click("Reset Stretching"));
    EXPECT_EQ(h.queued_names(), (std::vector<std::string>{"scale.stretch_standard", "scale.stretch_reset"}));

    // A double click on the empty curve adds a handle on the level curve.
    h.clear_queue();
    // Read after the window has been drawn, since the plot's place comes from the layout; the
    // width check guards against a plot that was never laid out.
    const Rect plot = window.plot_rect;
    ASSERT_GT(plot.width(), 100.0f);
    // Well above the level curve, so the expected stretch of 0 shows that the new handle takes its
    // pitch from the pointer's x and its height from the curve.
    const Vec2 at{plot.min.x + plot.width() * 0.5f, plot.min.y + 20.0f};
    h.headless().double_click_at(at);
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.stretch_curve"});
    const auto& points = h.queued()[0].args["points"].as_array();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0]["pitch_cents"].as_f64(), stretch_window::point_at(window, at).pitch_cents, 1e-9);
    EXPECT_EQ(points[0]["stretch_cents"].as_f64(), 0.0);

    // A handle dragged upwards: one command with the moved handle, on release.
    h.clear_queue();
    h.session().document.scale.stretch_curve = {{6000.0, 0.0}, {8400.0, 10.0}};
    // Draws the two handles just set, so that the drag has something to grab.
    h.frame();
    // The axis starts at 2100 cents and spans 8700, so 6000 lies about 0.448 of the way across; a
    // stretch of 0 is at mid-height.
    const Vec2 handle{plot.min.x + static_cast<float>((6000.0 - 2100.0) / 8700.0) * plot.width(), plot.centre().y};
    h.headless().drag(handle, {handle.x, plot.min.y + plot.height() * 0.25f});
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.stretch_curve"});
    const auto& moved = h.queued()[0].args["points"].as_array();
    ASSERT_EQ(moved.size(), 2u);
    // From the middle to a quarter of the height is half the way up, worth 25 cents. The tolerance
    // of 0.5 allows for the pointer's position in points.
    EXPECT_NEAR(moved[0]["stretch_cents"].as_f64(), 25.0, 0.5);
    EXPECT_FALSE(window.drag);
}

TEST(ScaleWindowTest, ListsWhatTheScaleFileListingGives) {
    zandrel_vocrest_testing::TempFolder folder{"zv-scale-window"};
    std::filesystem::create_directories(folder.path / "Scales" / "Mine");
    EditorHarness h;
    // Two files through the save command, one at the top and one in a category folder.
    auto& window = h.app().state<ScaleWindow>();
    window.scales_folder = (folder.path / "Scales").string();
    for (const char* category : {"", "Mine"}) {
        // An empty category means the top folder, so the names become "Saved top" and "Saved
        // Mine".
        window.save_name = std::string("Saved ") + (*category ? category : "top");
        window.save_category = category;
        auto command = window.save_command();
        // The window just builds the command, or gives nothing when the name is refused; the file
        // is written when the queue runs.
        ASSERT_TRUE(command);
        CommandQueue queue{*command};
        h.app().run_queue(queue, h.session(), h.host());
    }
    window.save_name = "../outside";
    EXPECT_FALSE(window.save_command());   // a typed name stays inside the scales folder

    // Reads the folder again after the saves, so the window's list can be compared with a listing
    // made directly.
    window.refresh();
    const auto listed = zandrel_vocrest_commands::cmd_scale::list_scale_files(window.scales_folder);
    ASSERT_EQ(listed.size(), 2u) << h.app().status_text();
    EXPECT_EQ(window.scale_files, listed);
    const auto categories = window.categories();
    EXPECT_EQ(categories.front(), "Current");
    for (const auto& entry : listed)
        EXPECT_NE(std::find(categories.begin(), categories.end(), entry.category), categories.end()) << entry.category;

    window.open = true;
    // Chosen before the first draw, so the list shows the file saved in that category and the
    // click below can find it.
    window.shown_category = "Mine";
    h.draw_pane([&h](toolkit::Area& root, Session& session, FakeHost& host, CommandQueue& queue) {
        h.app().state<ScaleWindow>().show(root, session, host, h.app().inside().window_requests, queue);
    });
    h.frame(2);
    ASSERT_TRUE(h.click("Saved Mine")) << h.headless().names();
    ASSERT_TRUE(window.selected_preset);
    ASSERT_TRUE(h.click("A4 = 432 Hz"));
    // Lets the pitch choice take effect before Apply reads it.
    h.frame();
    ASSERT_TRUE(h.click("Apply"));
    ASSERT_EQ(h.queued_names(), std::vector<std::string>{"scale.apply_preset"});
    const auto& args = h.queued()[0].args;
    EXPECT_EQ(args["path"].as_string(), (folder.path / "Scales" / "Mine" / "Saved Mine.mts").string());
    EXPECT_TRUE(args["mode"].as_bool());
    EXPECT_EQ(args["pitch"].as_f64(), 432.0);
    // No tonic was chosen, so the argument is left out rather than sent with a default value.
    EXPECT_FALSE(args.contains("tonic"));
    ASSERT_TRUE(h.click("Play Saved Mine"));
    // Playing goes straight to the host, so it is looked for among the host's calls and not in the
    // queue.
    EXPECT_EQ(h.host().calls_named("play_scale").size(), 1u);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
