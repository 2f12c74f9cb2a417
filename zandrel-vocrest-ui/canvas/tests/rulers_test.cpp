#include <gtest/gtest.h>

#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/navigator.h"
#include "zandrel_vocrest_ui/rulers.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::Rect;
using toolkit::Vec2;
namespace model = zandrel_vocrest_model;

TEST(RulersTest, KeyClassesFollowTheModeFromTheTonic) {
    Session session = Session::make(48000);
    EXPECT_FALSE(rulers::key_classes(session));
    session.document.keys.push_back({0.0, 1e9, 2, model::KeyMode::minor});
    const auto key = rulers::key_classes(session);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->tonic, 2);
    EXPECT_EQ(key->classes, (std::vector<std::uint8_t>{2, 4, 5, 7, 9, 10, 0}));
}

TEST(RulersTest, BarsAreThinnedToFortyPointsApart) {
    const auto tempo = Session::make(48000).document.tempo;   // 120 BPM, 4 beats a bar: 96000 samples
    // A bar 10 points wide.
    const auto view = editor::canvas_view({{0, 0}, {800, 100}}, 0.0, 96000.0 * 80.0, 0.0, 1200.0);
    EXPECT_EQ(rulers::bar_step(view, 4, tempo), 4);
    const auto wide = editor::canvas_view({{0, 0}, {800, 100}}, 0.0, 96000.0, 0.0, 1200.0);
    EXPECT_EQ(rulers::bar_step(wide, 4, tempo), 1);
    // Bars under a point wide, as a long take zoomed fully out draws them, still stand 40
    // points apart: a tenth of a point steps by 400 bars, a millionth by 40 million.
    const auto far = editor::canvas_view({{0, 0}, {800, 100}}, 0.0, 96000.0 * 8000.0, 0.0, 1200.0);
    EXPECT_EQ(rulers::bar_step(far, 4, tempo), 400);
    const auto farthest = editor::canvas_view({{0, 0}, {800, 100}}, 0.0, 96000.0 * 8.0e8, 0.0, 1200.0);
    EXPECT_NEAR(static_cast<double>(rulers::bar_step(farthest, 4, tempo)), 4.0e7, 4.0e7 * 1e-6);
}

// Both rulers and the navigator of a 400 x 300 area whose note canvas is (50, 20)-(400, 280).
struct RulerHarness {
    EditorHarness h{{400.0f, 300.0f}};
    const Rect canvas{{50, 20}, {400, 280}};
    RulerHarness() {
        h.session().view.start = 0.0;
        h.session().view.length = 480000.0;
        h.session().view.pitch_low = 6000.0;     // rows of 10 points: 26 semitones over 260 points
        h.session().view.pitch_range = 2600.0;
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost& host, CommandQueue& queue) {
            const auto view = editor::view_of(canvas, session);
            const theme::Theme theme;
            rulers::time_ruler(root, {{50, 0}, {400, 20}}, view, session.document, session.document.tempo, theme,
                               host);
            rulers::pitch_ruler(root, {{0, 20}, {50, 280}}, view, session, theme, theme.teal, queue);
            navigator::show(root, {{0, 282}, {400, 300}}, session, style::Palette{}, queue);
        });
        h.frame();
    }
};

TEST(RulersTest, ClicksLocateTheHostAndSelectAPitch) {
    RulerHarness r;
    // The row of MIDI note 61 is centred 100 cents above 6000: y = 280 - 10 * 1 = 270.
    r.h.headless().click_at({20.0f, 270.0f});
    ASSERT_EQ(r.h.queued_names(), std::vector<std::string>{"selection.set"});
    EXPECT_EQ(r.h.queued()[0].args["select"].as_string(), "pitch:C#4");
    r.h.clear_queue();
    // A click left of sample 0 is impossible here; 35 points right of the canvas edge is 48000.
    r.h.headless().click_at({85.0f, 10.0f});
    const auto calls = r.h.host().calls_named("locate");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(r.h.queued().empty()) << "the time ruler changes nothing of the document";
}

TEST(NavigatorTest, ClicksCentreTheViewAndTheCentreItselfSendsNothing) {
    RulerHarness r;
    // An empty project: the strip is the view itself, 480000 samples over 400 points.
    EXPECT_EQ(navigator::extent(r.h.session()), (std::pair<double, double>{0.0, 480000.0}));
    r.h.headless().click_at({200.0f, 291.0f});
    EXPECT_TRUE(r.h.queued().empty());
    r.h.headless().click_at({300.0f, 291.0f});
    ASSERT_EQ(r.h.queued_names(), std::vector<std::string>{"view.scroll"});
    EXPECT_DOUBLE_EQ(r.h.queued()[0].args["samples"].as_f64(), 120000.0);
}

TEST(NavigatorTest, TheViewFollowsThePlayheadOnlyWhenNothingHoldsIt) {
    struct Case {
        const char* name;
        bool playing;
        bool over_canvas;
        bool selected;
        std::int64_t position;
        std::optional<double> samples;
    };
    const Case cases[] = {
        {"inside the view", true, false, false, 100000, std::nullopt},
        {"in the last 5 percent", true, false, false, 460000, 460000.0 - 24000.0},
        {"before the view", true, false, false, -48000, -48000.0 - 24000.0},
        {"stopped", false, false, false, 460000, std::nullopt},
        {"pointer over the canvas", true, true, false, 460000, std::nullopt},
        {"a note selected", true, false, true, 460000, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EditorHarness h;
        h.session().view.start = 0.0;
        h.session().view.length = 480000.0;
        if (k.selected) h.session().document.selection = {7};
        h.host().playing_value = k.playing;
        h.host().position_value = k.position;
        const auto command = auto_scroll(h.session(), h.host(), k.over_canvas, {});
        ASSERT_EQ(command.has_value(), k.samples.has_value());
        if (command) EXPECT_NEAR(command->args["samples"].as_f64(), *k.samples, 0.01);   // the lead is a 32-bit float
    }
}

}  // namespace
}  // namespace zandrel_vocrest_ui
