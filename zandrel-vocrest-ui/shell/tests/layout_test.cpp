#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/info_pane.h"
#include "zandrel_vocrest_ui/pane_metrics.h"
#include "zandrel_vocrest_ui/scale_window.h"
#include "zandrel_vocrest_ui/shell.h"

namespace zandrel_vocrest_ui::shell {
namespace {

using toolkit::Vec2;

TEST(PaneLayoutTest, TheNoteBubbleStaysInsideTheNoteArea) {
    const Rect area{{100, 100}, {500, 400}};
    struct Case {
        Rect note;
        Rect area;
        float width;
        Vec2 top_left;
    };
    const Case cases[] = {
        {{{200, 200}, {260, 210}}, area, 80, {200, 170}},   // 30 points above the note
        {{{480, 300}, {520, 310}}, area, 80, {416, 270}},   // kept 4 points inside the right edge
        {{{50, 300}, {90, 310}}, area, 80, {104, 270}},     // and inside the left edge
        {{{200, 110}, {260, 120}}, area, 80, {200, 104}},   // not above 4 points below the top
        {{{200, 200}, {260, 210}}, {{100, 100}, {150, 400}}, 80, {104, 170}},   // too narrow: the left wins
    };
    for (const Case& c : cases) {
        const Rect r = bubble_rect(c.note, c.area, c.width);
        EXPECT_EQ(r.min, c.top_left) << c.note.min.x << "," << c.note.min.y;
        EXPECT_EQ(r.size(), (Vec2{c.width, 22}));
    }
    for (const auto& [cents, text] : std::vector<std::pair<double, std::string>>{
             {12.4, "+12 ct"}, {0.0, "+0 ct"}, {-0.4, "+0 ct"}, {-5.5, "-6 ct"}, {49.5, "+50 ct"}})
        EXPECT_EQ(deviation_text(cents), text) << cents;
}

TEST(PaneLayoutTest, TheCanvasViewTakesTinyOrMissingLengthsAsOne) {
    const Rect area{{100, 0}, {300, 100}};
    const CanvasView view = canvas_view(area, 1000.0, 0.0, 3600.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(view.length, 1.0);
    EXPECT_EQ(view.pitch_range, 1.0);
    const CanvasView wide = canvas_view(area, 1000.0, 400.0, 3600.0, 2400.0);
    EXPECT_EQ(wide.sample_at(200.0f), 1200.0);
    EXPECT_EQ(wide.sample_at(50.0f), 900.0);   // left of the area: before the view's start
}

TEST(PaneLayoutTest, TheNoteAreaKeepsAThirdOfTheWindowUnlessTheLanesNeedItAndTheLanesShareTheRest) {
    struct Case {
        Vec2 window;
        bool sound_editor;
        bool lane_whole;   // the tempo lane gets all 210 points
    };
    for (const Case c : {Case{{1280, 800}, true, false}, Case{{1280, 800}, false, false}, Case{{1600, 1000}, true, false},
                         Case{{1600, 1000}, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.window.x << " x " << c.window.y << (c.sound_editor ? " with" : " without")
                                        << " the sound editor");
        EditorHarness h(c.window);
        h.session().view.show_tempo_editor = true;
        h.session().view.show_sound_editor = c.sound_editor;
        h.frame(2);
        const auto* lane = h.find("tempo-lane");
        const auto* notes = h.find("note-canvas");
        ASSERT_NE(lane, nullptr);
        ASSERT_NE(notes, nullptr);
        // The note area gives way from a third towards a fifth only for the lanes' smallest
        // heights, which the tempo lane alone fits beside.
        EXPECT_GE(notes->rect.height(), std::round(c.window.y / (c.sound_editor ? 5.0f : 3.0f)) - 0.5f);
        EXPECT_NEAR(lane->rect.min.y, notes->rect.max.y, 1.0f);   // a scrolling lane starts on a whole point
        if (c.lane_whole) EXPECT_FLOAT_EQ(lane->rect.height(), 210.0f);
        else EXPECT_GE(lane->rect.height(), shell::smallest_tempo_lane_height - 0.5f);
    }
}

// The part of a painted text that shows: its rectangle inside its clip (empty when none).
Rect shown_part(const toolkit::DrawnText& text) {
    return {{std::max(text.rect.min.x, text.clip.min.x), std::max(text.rect.min.y, text.clip.min.y)},
            {std::min(text.rect.max.x, text.clip.max.x), std::min(text.rect.max.y, text.clip.max.y)}};
}

// What is wrong with a frame's painted texts: each one cut by its clip, each pair that meets.
std::vector<std::string> text_faults(const std::vector<toolkit::DrawnText>& texts) {
    std::vector<std::string> faults;
    const auto where = [](const toolkit::DrawnText& t) {
        return "\"" + t.text + "\" at " + std::to_string(static_cast<int>(t.rect.min.x)) + "," +
               std::to_string(static_cast<int>(t.rect.min.y));
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Rect a = shown_part(texts[i]);
        if (a.width() <= 0.0f || a.height() <= 0.0f) continue;   // scrolled out of sight
        const bool cut = a.width() < texts[i].rect.width() - 1.0f || a.height() < texts[i].rect.height() - 1.0f;
        if (cut && !texts[i].scrolls)
            faults.push_back(where(texts[i]) + " is cut");
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const Rect b = shown_part(texts[j]);
            const float across = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
            const float down = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
            if (across > 1.0f && down > 1.0f) faults.push_back(where(texts[i]) + " meets " + where(texts[j]));
        }
    }
    return faults;
}

// The tempo lane fits its tempo range to the height it is given: at every window size, with and
// without the sound editor, the tempo of the map (120 BPM) is on its scale, in sight, inside the
// lane.
TEST(PaneLayoutTest, TheTempoLanesRangeFollowsTheTempoMapAtEveryHeight) {
    struct Case {
        Vec2 window;
        bool sound_editor;
    };
    for (const Case c : {Case{{1280, 800}, true}, Case{{1280, 800}, false}, Case{{1600, 1000}, true},
                         Case{{1600, 1000}, false}}) {
        SCOPED_TRACE(testing::Message() << c.window.x << " x " << c.window.y << (c.sound_editor ? " with" : " without")
                                        << " the sound editor");
        EditorHarness h(c.window);
        h.session().view.show_tempo_editor = true;
        h.session().view.show_sound_editor = c.sound_editor;
        h.frame(3);
        const auto* lane = h.find("tempo-lane");
        ASSERT_NE(lane, nullptr);
        const auto& texts = h.headless().ui().texts().last();
        const auto tick = std::find_if(texts.begin(), texts.end(), [&](const toolkit::DrawnText& t) {
            return t.text == "120" && t.rect.min.y >= lane->rect.min.y - 1.0f && t.rect.max.y <= lane->rect.max.y + 1.0f;
        });
        ASSERT_NE(tick, texts.end()) << "no 120 BPM tick inside the lane at " << lane->rect.min.y << "-" << lane->rect.max.y;
        const Rect shown = shown_part(*tick);
        EXPECT_NEAR(shown.height(), tick->rect.height(), 1.0f) << "the 120 BPM tick is out of sight in a lane of "
                                                               << lane->rect.height() << " at " << tick->clip.min.y << "-" << tick->clip.max.y;
    }
}

// While playing, a frame redraws what the playhead moves: the playheads of the canvas and of the
// lower editors, the clock and the meters, each on its own, also with both lower editors shown,
// at both window sizes.
TEST(PaneLayoutTest, APlayingFrameRedrawsOnlyWhatThePlayheadMovesWithEveryLaneShown) {
    for (const Vec2 window : {Vec2{1280, 800}, Vec2{1920, 1080}}) {
        for (const bool lanes : {false, true}) {
            SCOPED_TRACE(testing::Message() << window.x << " x " << window.y << (lanes ? " with" : " without") << " the lanes");
            EditorHarness h(window);
            auto& v = h.session().view;
            v.show_tempo_editor = v.show_sound_editor = lanes;
            fixture::add_track(h.session(), "Lead", {fixture::note(1, 0, 96000, 6000.0f), fixture::note(2, 144000, 240000, 6200.0f)});
            h.host().playing_value = true;
            for (int k = 0; k < 4; ++k) {
                // One frame of playing at 60 frames a second; the meters move with it.
                h.host().position_value = 48000 + 800 * k;
                h.host().levels = OutputLevels{0.3f + 0.1f * static_cast<float>(k), 0.2f};
                h.frame();
            }
            float pixels = 0.0f;
            std::string parts;
            for (const Rect& part : h.headless().ui().damage()) {
                pixels += part.width() * part.height();
                parts += " " + std::to_string(static_cast<int>(part.min.x)) + "," + std::to_string(static_cast<int>(part.min.y)) +
                         " " + std::to_string(static_cast<int>(part.width())) + "x" + std::to_string(static_cast<int>(part.height()));
            }
            EXPECT_LT(pixels, 0.01f * window.x * window.y) << parts;
        }
    }
}

// A message coming or going in the status line moves nothing: the canvas and the lanes keep
// their places.
TEST(PaneLayoutTest, AStatusMessageComingOrGoingMovesNoPane) {
    EditorHarness h;
    h.session().view.show_tempo_editor = h.session().view.show_sound_editor = true;
    const auto places = [&h] {
        h.frame(2);
        std::vector<Rect> out;
        for (const char* name : {"note-canvas", "tempo-lane"}) {
            const auto* node = h.find(name);
            out.push_back(node != nullptr ? node->rect : Rect{});
        }
        return out;
    };
    const std::vector<Rect> quiet = places();
    h.app().say("edit.undo: nothing to undo");
    const std::vector<Rect> said = places();
    ASSERT_NE(h.find("edit.undo: nothing to undo"), nullptr);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        EXPECT_EQ(said[i].min.y, quiet[i].min.y) << i;
        EXPECT_EQ(said[i].max.y, quiet[i].max.y) << i;
    }
}

// The sound editor's rows keep within the pane's width left of its scroll bar, the Settings key
// at the end of the top row included, at the smallest window, the usual one and a wide one, with
// the inspector beside it or not.
TEST(PaneLayoutTest, TheSoundEditorsRowsStayLeftOfItsScrollBar) {
    using M = shell::PaneMetrics;
    for (const Vec2 window : {M::smallest_window, Vec2{1280, 800}, Vec2{1920, 1080}}) {
        for (const bool inspector : {false, true}) {
            SCOPED_TRACE(testing::Message() << window.x << " x " << window.y << (inspector ? ", inspector" : ""));
            EditorHarness h(window);
            auto& v = h.session().view;
            v.show_sound_editor = true;
            v.show_info_pane = inspector;
            zandrel_vocrest_model::Source source;
            source.id = 1;
            source.sample_rate = 48000;
            h.session().document.sources.push_back(std::move(source));
            h.frame(3);
            const auto* pane = h.find("sound-editor");
            ASSERT_NE(pane, nullptr) << h.headless().names();
            const float right = pane->rect.max.x - M::surface_padding - M::scroll_bar_width;
            for (const char* name : {"Settings", "Formants ct", "Paste Spectrum", "Shuffle Spectrum", "Copy Spectrum"}) {
                const auto* key = h.find(name);
                if (key == nullptr) continue;
                EXPECT_LE(key->rect.max.x, right) << name;
            }
            ASSERT_NE(h.find("Settings"), nullptr) << h.headless().names();
        }
    }
}

TEST(PaneLayoutTest, EveryPaintedTextFitsItsBoxAndMeetsNoOtherAtBothWindowSizes) {
    namespace model = zandrel_vocrest_model;
    for (const Vec2 window : {Vec2{1280, 800}, Vec2{1600, 1000}}) {
        SCOPED_TRACE(testing::Message() << window.x << " x " << window.y);
        // The editor with every pane and lane shown, each tab of the inspector in turn.
        for (int tab = 0; tab < 5; ++tab) {
            EditorHarness h(window);
            auto& v = h.session().view;
            v.show_tempo_editor = v.show_sound_editor = v.show_info_pane = true;
            h.session().document.keys = {{0.0, 8.0, 0, model::KeyMode::major}};
            h.session().document.chords = {{0.0, 4.0, model::Chord{0, model::ChordQuality::major, std::nullopt}, {}}};
            // A detected source whose beats came from the onset tracker, with the long reason why.
            model::Source source;
            source.id = 1;
            source.sample_rate = 48000;
            model::Analysis analysis;
            model::Beats beats;
            beats.tracker = "onsets";
            beats.tracker_note = "the Beat This model is not installed (none beside the executable or compiled in)";
            analysis.beats = model::BeatsCell::ready(beats);
            source.analysis = model::share(std::move(analysis));
            h.session().document.sources.push_back(std::move(source));
            model::Track track;
            track.id = 1;
            track.name = "Lead vocal, second verse, the take kept from the evening session";
            h.session().document.tracks.push_back(track);
            h.app().inside().tracks_drawer_open = true;
            h.app().state<info_pane::InfoPane>().tab = static_cast<info_pane::InfoTab>(tab);
            h.frame(3);
            ASSERT_FALSE(h.headless().ui().texts().last().empty());
            EXPECT_EQ(text_faults(h.headless().ui().texts().last()), std::vector<std::string>{}) << "inspector tab " << tab;
        }
        // The Scale window alone.
        EditorHarness h(window);
        ScaleWindow scale;
        scale.open = true;
        WindowRequests requests;
        h.draw_pane([&](toolkit::Area& area, Session& session, FakeHost& host, CommandQueue& queue) {
            scale.show(area, session, host, requests, queue);
        });
        h.frame(3);
        EXPECT_EQ(text_faults(h.headless().ui().texts().last()), std::vector<std::string>{}) << "Scale window";
    }
}

TEST(PaneLayoutTest, TheNoteBubbleNamesTheNoteAndItsDeviation) {
    EditorHarness h;
    h.draw_pane([&](toolkit::Area& area, Session&, FakeHost&, CommandQueue&) {
        note_bubble(area, {{300, 300}, {360, 312}}, {{100, 100}, {900, 600}}, "A4", -12.0, style::Palette{});
    });
    h.frame();
    const auto* bubble = h.find("A4 -12 ct");
    ASSERT_NE(bubble, nullptr) << h.headless().names();
    EXPECT_EQ(bubble->rect.min, (Vec2{300, 270}));
    EXPECT_GT(bubble->rect.width(), 26.0f);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::shell
