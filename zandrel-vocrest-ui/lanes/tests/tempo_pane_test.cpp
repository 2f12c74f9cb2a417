// The tempo lane in headless frames: which command each gesture queues, with which members,
// and the drawing rules that decide where lines and ranges go.
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/tempo_pane.h"

namespace zandrel_vocrest_ui::tempo_pane {
namespace {

using toolkit::Key;
using toolkit::Modifiers;
using zandrel_vocrest_json::Value;

// 120 BPM at 48 kHz: 24000 samples a beat. The canvas runs from x 100 to 1100 over 20 beats,
// 50 points a beat; the lane's curve area from y 454 to 610, its strip from 424 to 440.
constexpr toolkit::Rect lane{{48.0f, 400.0f}, {1100.0f, 610.0f}};
const TimeAxis axis = editor::canvas_view({{100.0f, 100.0f}, {1100.0f, 300.0f}}, 0.0, 480000.0, 0.0, 1200.0);

// The axis has 480 samples a point: beat 2.5 is sample 60000, which is 125 points from the left
// edge, at x 225.
float x_of_beat(double beat) { return 100.0f + static_cast<float>(beat) * 50.0f; }

// The tempo lane drawn alone in a harness at the fixed rectangle above, with helpers that turn
// beats and tempos into pointer positions.
struct Lane {
    EditorHarness h;
    TempoPane pane;
    // Passed to the pane anew in every frame, so a test moves the position by assigning it.
    // Without a selection, the tempo keys act on the beat that holds this sample.
    std::optional<std::int64_t> position = 0;

    Lane() {
        h.draw_pane([this](toolkit::Area& area, Session& session, FakeHost&, CommandQueue& queue) {
            show(pane, area, lane, {position, axis, &h.app().inspect().editor_theme}, session, queue);
        });
        // `bpm_view` and `curve_rect` are filled by drawing, and `y_of` reads both, so frames must
        // have run before a test asks for a height.
        h.frame(2);
    }
    // The height of a tempo in the curve area (the fitted view of a 120 BPM map is 105 to 135).
    float y_of(double bpm) const {
        const auto& c = pane.curve_rect;
        // For 120 BPM in a view from 105 with a span of 30 this is (120 - 105) / 30 = 0.5, the
        // middle of the curve area. The result holds only for the current layout and must be asked
        // for again when the curve area changes.
        return static_cast<float>(c.max.y - (bpm - pane.bpm_view->bottom) / pane.bpm_view->span * c.height());
    }
    // Returns what this one drag queued: the queue is emptied first and copied after the frame
    // that handles the release.
    CommandQueue drag(toolkit::Vec2 from, toolkit::Vec2 to) {
        h.clear_queue();
        h.headless().drag(from, to);
        h.frame();
        return h.queued();
    }
    // Adds source 3 and a track with one clip of it, over the same 480000 samples the axis shows.
    // The id 3 is the "source" expected in the commands below.
    void add_source() {
        zandrel_vocrest_model::Source source;
        source.id = 3;
        source.sample_rate = 48000;
        h.session().document.sources.push_back(source);
        zandrel_vocrest_model::Track track;
        track.id = 1;
        track.clips.push_back({3, 0, 0, 480000});
        h.session().document.tracks.push_back(track);
    }
};

// Whole numbers print without a decimal point and doubles with one, so the expected texts also
// check the number type: "beats":2 but "sample":120000.0.
std::string text_of(const CommandQueue& queue) {
    std::string out;
    for (const auto& c : queue) out += c.name + " " + zandrel_vocrest_json::write(c.args) + "\n";
    return out;
}

TEST(TempoPaneTest, CurveDragsShapeMoveAndRaiseByZone) {
    Lane l;
    ASSERT_TRUE(l.pane.bpm_view);
    EXPECT_DOUBLE_EQ(l.pane.bpm_view->bottom, 105.0);   // one tempo: 20 BPM and the margins
    EXPECT_DOUBLE_EQ(l.pane.bpm_view->span, 30.0);
    const float curve = l.y_of(120.0);
    // The view's 30 BPM cover the 156 points of the curve area, from y 454 to 610. A drag of 20
    // points is thus about 3.85 BPM.
    const double per_point = 30.0 / 156.0;
    struct Case {
        std::optional<tempo_menu::BeatRange> selection;
        toolkit::Vec2 from, to;
        const char* shape;
        double start, end;
    };
    // Each case drags 20 points up, so one delta fits them all, and only the place of the press
    // picks the shape. Without a selection the beat under the pointer is taken, 2.5 giving beats 2
    // to 3. Within a selection the middle gives a hill above the curve, a plateau 8 points below
    // it and a wave 30 points below. Beats 4.2 and 7.9, 10 and 5 points inside the ends, give
    // ramps.
    const Case cases[] = {
        {std::nullopt, {x_of_beat(2.5), curve - 20.0f}, {x_of_beat(2.5), curve - 40.0f}, "raise", 2.0, 3.0},
        {std::nullopt, {x_of_beat(2.5), curve + 20.0f}, {x_of_beat(2.5), curve}, "plateau", 2.0, 3.0},
        {tempo_menu::BeatRange{4.0, 8.0}, {x_of_beat(6.0), curve - 20.0f}, {x_of_beat(6.0), curve - 40.0f}, "hill", 4.0, 8.0},
        {tempo_menu::BeatRange{4.0, 8.0}, {x_of_beat(6.0), curve + 8.0f}, {x_of_beat(6.0), curve - 12.0f}, "plateau", 4.0, 8.0},
        {tempo_menu::BeatRange{4.0, 8.0}, {x_of_beat(6.0), curve + 30.0f}, {x_of_beat(6.0), curve + 10.0f}, "wave", 4.0, 8.0},
        {tempo_menu::BeatRange{4.0, 8.0}, {x_of_beat(4.2), curve - 20.0f}, {x_of_beat(4.2), curve - 40.0f}, "ramp_keep", 4.0, 8.0},
        {tempo_menu::BeatRange{4.0, 8.0}, {x_of_beat(7.9), curve + 30.0f}, {x_of_beat(7.9), curve + 10.0f}, "ramp_return", 4.0, 8.0},
        // A press on a beat line inside the selection is inside it, not a beat move.
        {tempo_menu::BeatRange{4.0, 8.0}, {x_of_beat(6.0), curve - 20.0f}, {x_of_beat(6.0) + 1.0f, curve - 40.0f}, "hill", 4.0, 8.0},
    };
    for (const Case& c : cases) {
        // Set for every case, also to nothing, so that no case inherits the selection of the one
        // before.
        l.pane.selection = c.selection;
        const CommandQueue queued = l.drag(c.from, c.to);
        ASSERT_EQ(queued.size(), 1u) << c.shape << "\n" << text_of(queued);
        EXPECT_EQ(queued[0].name, "tempo.shape");
        const Value& args = queued[0].args;
        EXPECT_EQ(args["shape"].as_string(), c.shape);
        EXPECT_DOUBLE_EQ(args["start_beat"].as_f64(), c.start) << c.shape;
        EXPECT_DOUBLE_EQ(args["end_beat"].as_f64(), c.end) << c.shape;
        EXPECT_NEAR(args["delta_bpm"].as_f64(), 20.0 * per_point, 1e-4) << c.shape;
        // In Edit Tempo mode the command is for the project tempo and names no source.
        EXPECT_FALSE(args.contains("source"));
    }
    // A press near a beat line outside the selection moves that beat.
    l.pane.selection.reset();
    // The press is 2 points beside beat 3 and the release exactly on beat 5, sample 5 * 24000 =
    // 120000. The beat goes to where the pointer ends; the 2 points of the grab, 960 samples, are
    // not carried along.
    const CommandQueue moved = l.drag({x_of_beat(3.0) + 2.0f, curve - 20.0f}, {x_of_beat(5.0), curve - 20.0f});
    EXPECT_EQ(text_of(moved), "tempo.set_beat {\"beat\":3.0,\"sample\":120000.0}\n");
}

TEST(TempoPaneTest, AssignModeCarriesTheSourceAndShiftsTheBeatGrid) {
    Lane l;
    l.pane.assign_mode = true;
    l.h.frame();
    // Without a source the lane shows and edits the project tempo.
    EXPECT_NE(l.h.find("Tempo 120.00 BPM"), nullptr) << l.h.headless().names();
    const float curve = l.y_of(120.0);
    // The drag is two beats wide and starts between beat lines. It shifts the whole grid by a
    // count of beats and, as there is no source yet, names none.
    EXPECT_EQ(text_of(l.drag({x_of_beat(2.5), curve - 10.0f}, {x_of_beat(4.5), curve - 10.0f})),
              "tempo.shift_beats {\"beats\":2}\n");
    l.add_source();
    l.h.frame();
    EXPECT_NE(l.h.find("File tempo 120.00 BPM"), nullptr) << l.h.headless().names();
    const float file_curve = l.y_of(120.0);   // the region band now takes the lane's bottom
    EXPECT_EQ(text_of(l.drag({x_of_beat(2.5), file_curve - 10.0f}, {x_of_beat(4.5), file_curve - 10.0f})),
              "tempo.shift_beats {\"beats\":2,\"source\":3}\n");
    // Inside a selection: up inserts a beat, down removes one, a short drag neither.
    l.pane.selection = tempo_menu::BeatRange{4.0, 8.0};
    // The sample is that of the pressed beat, 6 * 24000 = 144000. Twenty points up or down are
    // enough to act, while the ten points of the last drag queue nothing.
    EXPECT_EQ(text_of(l.drag({x_of_beat(6.0), file_curve - 10.0f}, {x_of_beat(6.0), file_curve - 30.0f})),
              "tempo.insert_beat {\"sample\":144000.0,\"source\":3}\n");
    EXPECT_EQ(text_of(l.drag({x_of_beat(6.0), file_curve - 10.0f}, {x_of_beat(6.0), file_curve + 10.0f})),
              "tempo.remove_beat {\"sample\":144000.0,\"source\":3}\n");
    EXPECT_EQ(l.drag({x_of_beat(6.0), file_curve - 10.0f}, {x_of_beat(6.0), file_curve - 20.0f}).size(), 0u);
    // Switching modes keeps the range and the selection.
    const BpmView view = *l.pane.bpm_view;
    ASSERT_TRUE(l.h.click("Edit Tempo"));
    l.h.frame();
    EXPECT_FALSE(l.pane.assign_mode);
    EXPECT_EQ(l.pane.bpm_view->bottom, view.bottom);
    EXPECT_TRUE(l.pane.selection);
}

TEST(TempoPaneTest, TheRegionBandAddsRemovesAndSubdividesRegions) {
    Lane l;
    l.add_source();
    // The file tempo is created with its first region already in place, so the one added here is
    // Region 2 in the labels.
    auto file = zandrel_vocrest_model::FileTempo::create(zandrel_vocrest_model::TempoMap::constant(48000, 120.0));
    file.regions.push_back({240000.0, 2});   // from beat 10, at x 600
    l.h.session().document.sources[0].file_tempo = file;
    l.pane.assign_mode = true;
    l.h.frame(2);
    ASSERT_NE(l.h.find("Region 2: 2 per beat"), nullptr) << l.h.headless().names();
    l.h.clear_queue();
    // The click is one point right of the region's start, at sample 240480, yet the command names
    // the start itself, 240000. The band was hit near the handle, not at an arbitrary sample.
    l.h.headless().double_click_at({601.0f, 600.0f});
    l.h.frame();
    EXPECT_EQ(text_of(l.h.queued()), "tempo.region {\"action\":\"remove\",\"sample\":240000.0,\"source\":3}\n");
    // Lets the double-click time pass, so that the next click counts as a single one.
    l.h.frame(30);
    // Region 2 is still there although its removal was queued: nothing in this test carries out
    // the queued commands.
    ASSERT_TRUE(l.h.click("Region 2: 2 per beat"));
    l.h.frame(2);
    l.h.clear_queue();
    ASSERT_TRUE(l.h.click("8 per quarter note")) << l.h.headless().names();
    l.h.frame();
    // The region is addressed by a sample just inside it, its start plus one: 240001 here, and 1.0
    // for Region 1 below.
    EXPECT_EQ(text_of(l.h.queued()),
              "tempo.region {\"action\":\"subdivision\",\"sample\":240001.0,\"source\":3,\"subdivision\":8}\n");
    ASSERT_TRUE(l.h.click("Region 1: 1 per beat"));
    l.h.frame(2);
    ASSERT_TRUE(l.h.click("Enter Subdivision..."));
    l.h.frame();
    // Instead of queueing a command, the entry leaves a request with the region's sample and its
    // present subdivision, 1, for the window that asks for the number.
    EXPECT_EQ(l.pane.subdivision_request, (std::pair<double, std::uint32_t>{1.0, 1}));
}

TEST(TempoPaneTest, StripGesturesMoveBarLinesAndOpenTheSignatureWindow) {
    Lane l;
    // Bar 2 (index 1) starts at beat 4.
    EXPECT_EQ(text_of(l.drag({x_of_beat(4.0) + 1.0f, 432.0f}, {x_of_beat(6.0), 432.0f})),
              "tempo.move_bar_line {\"bar\":1,\"beats\":2}\n");
    l.h.frame(30);   // past the double-click time of the press above
    // The move is counted in whole beats. 0.4 of a beat rounds to none, and then no command is
    // sent at all.
    EXPECT_EQ(text_of(l.drag({x_of_beat(4.0), 432.0f}, {x_of_beat(4.4), 432.0f})), "") << "less than half a beat";
    l.h.clear_queue();
    // Beat 5 is inside bar 2, which has no signature change of its own. The double click writes
    // the signature in force, 4/4, at that bar and opens its window.
    l.h.headless().double_click_at({x_of_beat(5.0), 432.0f});
    l.h.frame();
    EXPECT_EQ(text_of(l.h.queued()), "tempo.set_time_signature {\"bar\":1,\"denominator\":4,\"numerator\":4}\n");
    EXPECT_EQ(l.pane.signature_bar, 1);
    // The label of the change at bar 1 opens its window without a command.
    l.pane.signature_bar.reset();
    l.h.clear_queue();
    l.h.headless().double_click_at({x_of_beat(0.0) + 20.0f, 432.0f});
    l.h.frame();
    EXPECT_TRUE(l.h.queued().empty());
    // Bar 0 is a real value here and differs from an empty `signature_bar`, which would mean that
    // no window was opened.
    EXPECT_EQ(l.pane.signature_bar, 0);
}

TEST(TempoPaneTest, SelectionBandAndKeys) {
    Lane l;
    // The band at y 447 lies between the strip and the curve area. A selection there grows
    // outwards to whole beats: 2.2 to 5.7 becomes 2 to 6.
    l.drag({x_of_beat(2.2), 447.0f}, {x_of_beat(5.7), 447.0f});
    ASSERT_TRUE(l.pane.selection);
    EXPECT_EQ(l.pane.selection->start, 2.0);
    EXPECT_EQ(l.pane.selection->end, 6.0);
    auto key = [&](Key k, Modifiers m) {
        l.h.clear_queue();
        // The pointer is put over the curve area and a frame is drawn before the key is pressed,
        // so the lane is under the pointer when the key arrives.
        l.h.headless().move({x_of_beat(3.0), 500.0f});
        l.h.frame();
        l.h.headless().key(k, m);
        l.h.frame();
        return text_of(l.h.queued());
    };
    Modifiers command;
    // Both flags are set, so the shortcut matches whichever of the two is looked at.
    command.command = command.ctrl = true;
    EXPECT_EQ(key(Key::up, command),
              "tempo.shape {\"delta_bpm\":1.0,\"end_beat\":6.0,\"shape\":\"plateau\",\"start_beat\":2.0}\n");
    l.pane.selection.reset();
    // The pointer stays at beat 3, so the result of 7 to 8 shows that the beat comes from the
    // position and not from the pointer. With alt the step is 0.1 BPM instead of 1.
    l.position = 24000 * 7 + 100;   // inside beat 7
    Modifiers fine = command;
    fine.alt = true;
    EXPECT_EQ(key(Key::down, fine),
              "tempo.shape {\"delta_bpm\":-0.1,\"end_beat\":8.0,\"shape\":\"raise\",\"start_beat\":7.0}\n");
    // A double click on the scale refits the range in the next frame.
    l.pane.bpm_view = BpmView{0.0, 500.0};
    // x 70 is left of the canvas edge at 100, on the scale. The second frame is needed because the
    // refit takes effect one frame after the click.
    l.h.headless().double_click_at({70.0f, 500.0f});
    l.h.frame(2);
    EXPECT_DOUBLE_EQ(l.pane.bpm_view->span, 30.0);
}

TEST(TempoWindowsTest, TheTimeSignatureWindowStepsTheSignatureInForce) {
    EditorHarness h;
    TempoPane pane;
    h.session().document.time_signatures.set(0, 3, 4);
    h.session().document.time_signatures.set(8, 1, 64);
    h.draw_pane([&](toolkit::Area& area, Session& session, FakeHost&, CommandQueue& queue) {
        windows(pane, area, session, queue);
    });
    // Bars are counted from zero, so 4 is shown as "Bar 5". It has no change of its own and shows
    // the 3/4 set at bar 0.
    pane.signature_bar = 4;
    h.frame(2);
    ASSERT_NE(h.find("Bar 5: 3/4"), nullptr) << h.headless().names();
    ASSERT_TRUE(h.click("Numerator -1"));
    h.frame();
    EXPECT_EQ(text_of(h.queued()), "tempo.set_time_signature {\"bar\":4,\"denominator\":4,\"numerator\":2}\n");
    EXPECT_TRUE(h.find("Delete Time Signature")->enabled);
    struct Case {
        std::int32_t bar;
        const char* label;
        bool enabled;
    };
    // These are the ends of the ranges: the signature at bar 0 cannot be deleted, and 1/64 can
    // lower neither its numerator nor double its denominator, but can still halve it. A bar before
    // the start, -1, shows the first signature.
    for (const Case c : {Case{0, "Delete Time Signature", false}, Case{8, "Numerator -1", false},
                         Case{8, "Denominator x2", false}, Case{8, "Denominator /2", true}, Case{-1, "Bar 0: 3/4", true}}) {
        pane.signature_bar = c.bar;
        h.frame(2);
        const auto* node = h.find(c.label);
        ASSERT_NE(node, nullptr) << c.label << " " << h.headless().names();
        EXPECT_EQ(node->enabled, c.enabled) << c.bar << " " << c.label;
    }
    // Outside Assign Tempo mode a subdivision request is neither shown nor dropped.
    pane.subdivision_request = std::pair{1.0, 4u};
    h.frame(2);
    EXPECT_EQ(h.find("Set Subdivision"), nullptr);
    EXPECT_TRUE(pane.subdivision_request);
    // In Assign Tempo mode it is shown and sends the region's new subdivision.
    zandrel_vocrest_model::Source source;
    source.id = 3;
    h.session().document.sources.push_back(source);
    pane.assign_mode = true;
    // Closes the time signature window, leaving only the subdivision request to be shown.
    pane.signature_bar.reset();
    h.frame(2);
    h.clear_queue();
    ASSERT_TRUE(h.click("Set Subdivision")) << h.headless().names();
    h.frame();
    EXPECT_EQ(text_of(h.queued()),
              "tempo.region {\"action\":\"subdivision\",\"sample\":1.0,\"source\":3,\"subdivision\":4}\n");
    // Sending the command takes the request, which closes the window.
    EXPECT_FALSE(pane.subdivision_request);
}

TEST(TempoDrawTest, FittedRangeStepsAndBoundedLines) {
    auto map = zandrel_vocrest_model::TempoMap::constant(48000, 2000.0);
    // The map's 2000 BPM is above the limit of 999, so the view is centred on the limit instead of
    // on the tempo.
    const BpmView capped = BpmView::fit(map, 0.25, 20.0, 999.0);
    EXPECT_DOUBLE_EQ(capped.bottom + capped.span / 2.0, 999.0);
    struct Case {
        double span, height, step;
    };
    // Scale lines must be at least 24 points apart. A step of 0.5 in a span of 3 over 300 points
    // is 50 points, and 500 in 1000 over 100 is 50 as well. The last step, 10000, is larger than
    // its whole span of 5000.
    for (const Case c : {Case{3.0, 300.0, 0.5}, Case{1000.0, 100.0, 500.0}, Case{5000.0, 100.0, 10000.0}})
        EXPECT_DOUBLE_EQ(scale_step(c.span, c.height, 24.0), c.step) << c.span;
    // Ten million beats across the canvas: the grid thins to at most about 2000 lines.
    const TimeAxis wide = editor::canvas_view({{0.0f, 0.0f}, {1000.0f, 100.0f}}, 0.0, 24000.0 * 1e7, 0.0, 1200.0);
    const auto lines = beat_lines(wide, zandrel_vocrest_model::TempoMap::constant(48000, 120.0), 8.0f);
    EXPECT_GT(lines.count, 0);
    EXPECT_LE(lines.count, 2001);
    // At 50 points a beat the lines are well beyond the 8-point minimum, so no beat is skipped.
    EXPECT_EQ(beat_lines(axis, zandrel_vocrest_model::TempoMap::constant(48000, 120.0), 8.0f).stride, 1);
}

TEST(TempoDrawTest, VisibleBarsListSignatureChangesAndStayBounded) {
    EditorHarness h;
    auto& document = h.session().document;
    document.time_signatures.set(7, 3, 4);
    const TimeAxis far = editor::canvas_view({{0.0f, 0.0f}, {1000.0f, 100.0f}}, 0.0, 24000.0 * 4e6, 0.0, 1200.0);
    // Four million beats on 1000 points are 4000 beats a point, so listing every bar would give
    // over a million entries.
    const auto bars = visible_bars(h.session(), far, 8.0f);
    EXPECT_LE(bars.size(), 1003u);
    EXPECT_TRUE(std::any_of(bars.begin(), bars.end(), [](const VisibleBar& b) { return b.bar == 7; }))
        << "a change is listed even where the stride skips its bar";
    const auto handles = region_handles(axis, zandrel_vocrest_model::FileTempo::create(document.tempo), 0.0);
    EXPECT_TRUE(handles.empty()) << "the first region has no handle";
}

}  // namespace
}  // namespace zandrel_vocrest_ui::tempo_pane
