// The Algorithm tab: which source it inspects and the "source.set_params" each control queues,
// carrying only the members the gesture changed.
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/inspector.h"

namespace zandrel_vocrest_ui {
namespace {

namespace model = zandrel_vocrest_model;

// Draws the Algorithm tab for a document of two tracks with one note each, or for an empty one.
// The constructor ends by drawing a frame, so a test can look for controls at once.
struct AlgorithmHarness {
    EditorHarness h;
    explicit AlgorithmHarness(bool with_sources = true) {
        if (with_sources) {
            fixture::add_track(h.session(), "Lead", {fixture::note(1, 0, 100, 6000.0f)});
            fixture::add_track(h.session(), "Double", {fixture::note(2, 0, 100, 6000.0f)});
        }
        h.draw_pane([](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            toolkit::Area area = root.child({{0.0f, 0.0f}, {264.0f, 700.0f}}, toolkit::Layout::top_to_bottom_left, "tab");
            inspector::algorithm_tab(area, session.document, style::Palette{}, queue);
        });
        h.frame();
    }
    // Clicks a control and gives the arguments of the command it queued as JSON. The queue is
    // emptied first, so earlier clicks do not count; anything but exactly one `source.set_params`
    // gives "?", which matches no expected text.
    std::string clicked(std::string_view name) {
        h.clear_queue();
        EXPECT_TRUE(h.click(name)) << name;
        h.frame();
        if (h.queued().size() != 1 || h.queued()[0].name != "source.set_params") return "?";
        return zandrel_vocrest_json::write(h.queued()[0].args);
    }
};

TEST(AlgorithmTabTest, AnEmptyDocumentOnlyAsksForAudio) {
    AlgorithmHarness a(false);
    EXPECT_NE(a.h.find("Import audio to begin (File > Import Audio)."), nullptr);
    EXPECT_EQ(a.h.find("Tonal"), nullptr);
}

TEST(AlgorithmTabTest, TheFirstSelectedNotesSourceIsInspected) {
    Session session = Session::make(48000);
    fixture::add_track(session, "Lead", {fixture::note(1, 0, 100, 6000.0f)});
    fixture::add_track(session, "Double", {fixture::note(2, 0, 100, 6000.0f)});
    struct Case {
        std::vector<std::uint64_t> selection;
        std::uint32_t source;
    };
    // The first id of the selection decides: {2, 1} leads to note 2 in source 2. In {9, 2} no note
    // has the id 9, and the first source is taken, as with an empty selection, rather than going
    // on to note 2.
    for (const Case& c : {Case{{}, 1}, Case{{2, 1}, 2}, Case{{9, 2}, 1}}) {
        session.document.selection = c.selection;
        // Stops the test on null, which the next line would follow.
        ASSERT_NE(inspector::inspected_source(session.document), nullptr);
        EXPECT_EQ(inspector::inspected_source(session.document)->id, c.source);
    }
}

TEST(AlgorithmTabTest, EachControlSendsOnlyItsMembers) {
    // Source 1 has no analysis: the defaults show (tonal, smooth, formant correction and
    // sibilant handling on, robust pitch curve off).
    AlgorithmHarness a;
    struct Case {
        const char* control;
        const char* args;
    };
    // The cases run in order on one harness. The three switches are expected to send the opposite
    // of their defaults, while the choice keys send their own value even where it is the default
    // already, as with Tonal and Smooth.
    for (const Case c : {Case{"Tonal", R"({"params":{"playback_type":"tonal"},"source":1})"},
                         Case{"Complex", R"({"params":{"playback_type":"complex"},"source":1})"},
                         Case{"Crisp", R"({"params":{"character":"crisp"},"source":1})"},
                         Case{"Smooth", R"({"params":{"character":"smooth"},"source":1})"},
                         Case{"Formant Correction",
                              R"({"params":{"formant_correction_down_pct":0.0,"formant_correction_up_pct":0.0},"source":1})"},
                         Case{"Sibilant Handling", R"({"params":{"sibilant_handling":false},"source":1})"},
                         Case{"Robust Pitch Curve", R"({"params":{"robust_pitch_curve":true},"source":1})"}})
        EXPECT_EQ(a.clicked(c.control), c.args) << c.control;
    EXPECT_NE(a.h.find("Melodic, 1 notes"), nullptr);
}

TEST(AlgorithmTabTest, PartlyOnFormantCorrectionTurnsOffAndTheDialSendsWholeNumbers) {
    AlgorithmHarness a;
    model::Analysis analysis;
    // Up at 0 and down at 40 is the partly-on state: the switch counts as on, so a click must send
    // both as 0.
    analysis.params.formant_correction_up_pct = 0.0f;
    analysis.params.formant_correction_down_pct = 40.0f;
    analysis.params.transients_pct = 57.6f;
    analysis.tracker = "yin-viterbi-1";
    a.h.session().document.sources[0].analysis = model::share(std::move(analysis));
    a.h.frame();
    EXPECT_EQ(a.clicked("Formant Correction"),
              R"({"params":{"formant_correction_down_pct":0.0,"formant_correction_up_pct":0.0},"source":1})");
    EXPECT_NE(a.h.find("Playback Tonal, tracker yin-viterbi-1"), nullptr);
    // A focused dial's arrow key moves it by one from its value, sent as a whole number.
    const auto* dial = a.h.find("Transients");
    ASSERT_NE(dial, nullptr);
    // Emptied before the click that gives the dial focus, so the one command expected below leaves
    // no room for another from that click.
    a.h.clear_queue();
    a.h.headless().click_at(dial->rect.centre());
    a.h.frame();
    a.h.headless().key(toolkit::Key::up);
    a.h.frame(2);
    ASSERT_EQ(a.h.queued().size(), 1u);
    // 57.6 plus one is 58.6, which goes out as 59: the value is rounded, not cut to 58.
    EXPECT_EQ(zandrel_vocrest_json::write(a.h.queued()[0].args), R"({"params":{"transients_pct":59.0},"source":1})");
}

}  // namespace
}  // namespace zandrel_vocrest_ui
