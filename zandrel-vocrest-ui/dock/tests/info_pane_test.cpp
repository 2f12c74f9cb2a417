// The info pane's tab strip and the track inspector of its Track tab: which track it shows and
// the command each of its controls queues.
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/info_pane.h"

namespace zandrel_vocrest_ui {
namespace {

using info_pane::InfoPane;
using info_pane::InfoTab;
using toolkit::Vec2;

// A quarter note in samples at 48 kHz and 120 BPM.
constexpr std::int64_t beat = 24000;

// A clicked track wins as long as it still exists. After that comes the track that places the
// first selected note, and then the first track. In the case {9, 5} the first id names no note,
// and the result is track 1: the later id 5 is not tried.
TEST(TrackInspectorTest, WhichTrackIsShown) {
    // Tracks 1 and 2; track 2 places the source of note 5; track 3 is clicked and deleted.
    struct Case {
        std::optional<std::uint32_t> clicked;
        std::vector<std::uint64_t> selection;
        std::uint32_t shown;
    };
    for (const Case& c : {Case{std::nullopt, {}, 1}, Case{std::nullopt, {5}, 2}, Case{std::nullopt, {9, 5}, 1},
                          Case{1, {5}, 1}, Case{3, {5}, 2}, Case{3, {}, 1}}) {
        Session session = Session::make(48000);
        fixture::add_track(session, "Lead");
        fixture::add_track(session, "Double", {fixture::note(5, 0, beat, 6000.0f)});
        session.document.selection = c.selection;
        const auto* track = info_pane::inspected_track(session.document, c.clicked);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->id, c.shown);
    }
    // Without tracks there is nothing to fall back on, so callers have to be ready for a null
    // result.
    EXPECT_EQ(info_pane::inspected_track(Session::make(48000).document, std::nullopt), nullptr);
}

// The two tracks get ids 1 and 2 in the order they are added, and the commands checked below name
// the first. The callback holds `this`, so the harness stays in place for its whole life.
struct PaneHarness {
    EditorHarness h;
    InfoPane pane;
    PaneHarness() {
        fixture::add_track(h.session(), "Lead");
        fixture::add_track(h.session(), "Double");
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            toolkit::Area area = root.child({{0.0f, 0.0f}, {300.0f, 700.0f}}, toolkit::Layout::top_to_bottom_left, "info");
            pane.show(area, session, {}, style::Palette{}, queue);
        });
        h.frame(2);
    }
    // A failed ASSERT returns from this helper only, not from the test that called it. The test
    // goes on, and its own checks then fail as well.
    void show_track_tab() {
        ASSERT_TRUE(h.click("Track Inspector"));
        h.frame();
        ASSERT_EQ(pane.tab, InfoTab::Track);
    }
};

// The open tab is state of the pane and not of the document, so switching queues no command. After
// the last click the new tab is set without another frame.
TEST(InfoPaneTest, TheStripSwitchesTabsInTheSameFrame) {
    PaneHarness p;
    EXPECT_EQ(p.pane.tab, InfoTab::Note);
    EXPECT_NE(p.h.find("No note selected"), nullptr);
    p.show_track_tab();
    EXPECT_NE(p.h.find("Track name"), nullptr);
    EXPECT_EQ(p.h.find("No note selected"), nullptr);
    ASSERT_TRUE(p.h.click("File Browser"));
    EXPECT_EQ(p.pane.tab, InfoTab::Files);
    EXPECT_TRUE(p.h.queued().empty());
}

TEST(TrackInspectorTest, ControlsQueueTrackCommands) {
    PaneHarness p;
    p.h.session().document.tracks.mut(0).muted = true;
    // -80 dB lies below what the slider can show. Drawing it must neither clamp the value nor
    // write it back, or merely opening the tab would change the track. The node still reports -80.
    p.h.session().document.tracks.mut(0).gain_db = -80.0f;
    p.show_track_tab();
    p.h.frame();
    EXPECT_TRUE(p.h.queued().empty()) << "a value outside the slider's range queues nothing";
    const auto* volume = p.h.find("Volume dB");
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->value);
    EXPECT_FLOAT_EQ(static_cast<float>(*volume->value), -80.0f);

    // Each switch sends the opposite of the track's state: Mute was on and sends false, Solo was
    // off and sends true. Queued commands are not run in this harness, so the document keeps its
    // values throughout.
    ASSERT_TRUE(p.h.click("Mute"));
    ASSERT_TRUE(p.h.click("Solo"));
    ASSERT_EQ(p.h.queued().size(), 2u);
    EXPECT_EQ(zandrel_vocrest_json::write(p.h.queued()[0].args), R"({"muted":false,"track":1})");
    EXPECT_EQ(zandrel_vocrest_json::write(p.h.queued()[1].args), R"({"solo":true,"track":1})");
    p.h.clear_queue();

    struct Case {
        const char* slider;
        const char* key;
        double right_end;
    };
    for (const Case c : {Case{"Volume dB", "gain_db", 12.0}, Case{"Pan", "pan", 1.0}, Case{"Formants ct", "formant_cents", 1200.0}}) {
        const auto* node = p.h.find(c.slider);
        ASSERT_NE(node, nullptr) << c.slider;
        // Two pixels inside the right edge must already give the exact end of the range, to within
        // 1e-6.
        p.h.headless().click_at({node->rect.max.x - 2.0f, node->rect.centre().y});
        p.h.frame();
        ASSERT_EQ(p.h.queued_names(), std::vector<std::string>{"track.set"}) << c.slider;
        EXPECT_EQ(p.h.queued()[0].args["track"].as_i64(), 1);
        EXPECT_NEAR(p.h.queued()[0].args[c.key].as_f64(), c.right_end, 1e-6) << c.slider;
        // Two arguments mean the track and the one changed property, so moving a slider cannot
        // overwrite the track's other settings.
        EXPECT_EQ(p.h.queued()[0].args.size(), 2u);
        p.h.clear_queue();
    }
}

// Pan is written as a side and a percentage, so -0.2 becomes "L 20" and 1.0 becomes "R 100", while
// the centre has no number. Formants carry a plus sign when raised.
TEST(TrackInspectorTest, EachSliderShowsItsValueWithItsUnit) {
    PaneHarness p;
    auto& track = p.h.session().document.tracks.mut(0);
    track.gain_db = -3.0f;
    track.pan = -0.2f;
    track.formant_cents = 50.0f;
    p.show_track_tab();
    p.h.frame();
    for (const char* shown : {"Volume -3.0 dB", "Pan L 20", "Formants +50 ct"})
        EXPECT_NE(p.h.find(shown), nullptr) << shown << " in " << p.h.headless().names();
    EXPECT_EQ(info_pane::pan_text(0.0f), "C");
    EXPECT_EQ(info_pane::pan_text(1.0f), "R 100");
}

TEST(TrackInspectorTest, TheNameIsSentWhenTheFieldLetsGo) {
    PaneHarness p;
    p.show_track_tab();
    // Leaving the field unchanged queues nothing.
    ASSERT_TRUE(p.h.click("Track name"));
    p.h.frame();
    // A click near the pane's lower right corner takes the focus away from the field, which is one
    // of the two ways to end the edit; the other is Enter, used below.
    p.h.headless().click_at({290.0f, 690.0f});
    p.h.frame(2);
    EXPECT_TRUE(p.h.queued().empty());

    ASSERT_TRUE(p.h.click("Track name"));
    p.h.frame();
    // The typed text lands after the existing name, giving "Lead take". Five characters and Enter
    // must lead to one rename, not one for each keystroke.
    p.h.headless().text(" take");
    p.h.frame();
    p.h.headless().key(toolkit::Key::enter);
    p.h.frame(2);
    ASSERT_EQ(p.h.queued_names(), std::vector<std::string>{"track.rename"});
    EXPECT_EQ(zandrel_vocrest_json::write(p.h.queued()[0].args), R"({"name":"Lead take","track":1})");
}

}  // namespace
}  // namespace zandrel_vocrest_ui

namespace zandrel_vocrest_ui {
namespace {

// No pane is installed through draw_pane here, so the harness draws the whole editor and queued
// commands are carried out. The checks therefore look at the document and the transport instead of
// the queue, each after a further frame in which the click has taken effect.
TEST(EditorPanesTest, TheInfoPaneAndTheDockRunTheirCommandsInTheEditor) {
    EditorHarness h;
    fixture::add_track(h.session(), "Lead");
    fixture::add_track(h.session(), "Double");
    h.session().view.show_info_pane = true;
    h.frame(2);
    ASSERT_TRUE(h.click("Track Inspector"));
    h.frame();
    ASSERT_TRUE(h.click("Move down"));   // the first row's
    h.frame();
    ASSERT_EQ(h.session().document.tracks.size(), 2u);
    EXPECT_EQ(h.session().document.tracks[0].name, "Double");
    ASSERT_TRUE(h.click("Cycle"));
    h.frame();
    EXPECT_TRUE(h.session().transport.cycle);
    EXPECT_TRUE(h.host().lock_violations().empty());
}

}  // namespace
}  // namespace zandrel_vocrest_ui
