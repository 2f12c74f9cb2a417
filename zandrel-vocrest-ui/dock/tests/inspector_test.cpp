// The note inspector: its readout of the first selected note, the length texts, and the exact
// command each of its controls queues.
#include <gtest/gtest.h>

#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/inspector.h"

namespace zandrel_vocrest_ui {
namespace {

using toolkit::Vec2;
namespace model = zandrel_vocrest_model;

constexpr std::int64_t beat = 24000;

TEST(NoteReadoutTest, LengthTexts) {
    struct Case {
        double beats, per_bar;
        const char* text;
    };
    for (const Case c : {Case{2.5, 4.0, "0.2.2.00"}, Case{0.0, 4.0, "0.0.0.00"}, Case{6.0, 3.0, "2.0.0.00"},
                         Case{6.0, 4.0, "1.2.0.00"}, Case{0.2499, 4.0, "0.0.0.99"}, Case{5.3125, 4.0, "1.1.1.25"}})
        EXPECT_EQ(inspector::duration_text(c.beats, c.per_bar), c.text) << c.beats << " " << c.per_bar;
}

// Both namings change over to the next semitone at some point between two names, and the cases sit
// on either side of it. With `nearest` that is the middle, between 6949 and 6951. With `floor` it
// is much later, between 6971 and 6973, so `floor` is not a plain rounding down: 6973 is already
// A#4, 27 cents flat.
TEST(NoteReadoutTest, NamesPitchesByTheDocumentsNaming) {
    struct Case {
        model::PitchNaming naming;
        float cents;
        const char* name;
        float deviation;
    };
    for (const Case c : {Case{model::PitchNaming::floor, 6973.0f, "A#4", -27.0f},
                         Case{model::PitchNaming::floor, 6971.0f, "A4", 71.0f},
                         Case{model::PitchNaming::nearest, 6951.0f, "A#4", -49.0f},
                         Case{model::PitchNaming::nearest, 6949.0f, "A4", 49.0f}}) {
        Session session = Session::make(48000);
        session.document.prefs.pitch_naming = c.naming;
        fixture::add_track(session, "Lead", {fixture::note(1, 0, beat, c.cents)});
        const auto shown = inspector::readout(session.document, 1);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->note_name, c.name) << c.cents;
        EXPECT_NEAR(shown->cents, c.deviation, 1e-3f) << c.cents;
    }
}

// The note begins 5.25 beats into its source and the source is placed 4 beats into the song, so it
// sounds at beat 9.25: two full bars, one beat and a sixteenth, which reads 3.2.2. Leaving out the
// clip's offset would give bar 2.
TEST(NoteReadoutTest, PositionAndLengthFollowTheTimeMaps) {
    Session session = Session::make(48000);
    // Starts on the second sixteenth of beat 2 of bar 3; the source lies one bar into the song.
    auto n = fixture::note(1, 4 * beat + beat + beat / 4, 4 * beat + beat + beat / 4 + 6 * beat, 6900.0f);
    // The readout uses the edited pitch: 6900 + 1200 cents is A5 at 880 Hz, an octave above the
    // analysed note.
    n.edits.pitch_offset_cents = 1200.0f;
    fixture::add_track(session, "Lead", {n}, 4 * beat);
    auto shown = inspector::readout(session.document, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->note_name, "A5");
    EXPECT_NEAR(shown->hz, 880.0, 1e-9);
    EXPECT_EQ(shown->position_text, "bar 3, beat 2");
    EXPECT_EQ(shown->start_text, "3.2.2");
    EXPECT_EQ(shown->length_text, "1.2.0.00");
    session.document.time_signatures.set(0, 6, 8);
    // A readout is a snapshot, so it is taken again after the change of signature. The same 6
    // beats now fill two 6/8 bars of 3 beats each.
    shown = inspector::readout(session.document, 1);
    EXPECT_EQ(shown->length_text, "2.0.0.00");
    EXPECT_FALSE(inspector::readout(session.document, 99));
}

// The unknown id 7 is skipped instead of ending the search, and the rest keep the order of the
// selection, not that of the track. Note 2 thus comes first, and the header and the dials go by
// the first note.
TEST(NoteReadoutTest, TheFirstSelectedNoteIsTheFirstIdThatNamesANote) {
    Session session = Session::make(48000);
    fixture::add_track(session, "Lead", {fixture::note(1, 0, beat, 6000.0f), fixture::note(2, 2 * beat, 3 * beat, 6200.0f)});
    session.document.selection = {7, 2, 1};
    const auto notes = inspector::selected_notes(session.document);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->id, 2u);
    EXPECT_EQ(notes[1]->id, 1u);
}

// Note 1 carries edits that differ from the defaults, so a control that reads the wrong note shows
// up: 6930 + 30 cents, -3 dB, muted. It starts at beat 9, which is bar 3, beat 2. Notes 2 and 3
// are unedited. The tab is drawn by a free function from the document, so the callback has nothing
// to capture.
struct NoteTab {
    EditorHarness h;
    explicit NoteTab(std::vector<std::uint64_t> selection) {
        auto a = fixture::note(1, 8 * beat + beat, 9 * beat + beat, 6930.0f);
        a.edits.pitch_offset_cents = 30.0f;
        a.edits.gain_db = -3.0f;
        a.edits.muted = true;
        fixture::add_track(h.session(), "Lead",
                           {a, fixture::note(2, 0, beat, 6000.0f), fixture::note(3, 2 * beat, 3 * beat, 6000.0f)});
        h.session().document.selection = std::move(selection);
        h.draw_pane([](toolkit::Area& root, Session& session, FakeHost&, CommandQueue& queue) {
            toolkit::Area area = root.child({{0.0f, 0.0f}, {264.0f, 800.0f}}, toolkit::Layout::top_to_bottom_left, "tab");
            inspector::note_tab(area, session.document, {}, style::Palette{}, queue);
        });
        h.frame();
    }
    Vec2 centre(std::string_view name) {
        const auto* node = h.find(name);
        // ASSERT cannot be used in a function that returns a value. A missing node is reported
        // here, and the origin is returned so the test can go on without following a null pointer.
        EXPECT_NE(node, nullptr) << name;
        return node ? node->rect.centre() : Vec2{};
    }
};

// An id that names no note counts as no selection. The controls are still drawn and can be found,
// but they are disabled, and neither a click nor a double click may queue anything.
TEST(NoteTabTest, WithoutANoteNothingIsOffered) {
    NoteTab tab({9});
    for (const char* text : {"--", "-- Hz", "no note", "No note selected"}) EXPECT_NE(tab.h.find(text), nullptr) << text;
    for (const char* name : {"Pitch offset", "Amplitude", "Attack Speed (%)", "Note Off", "Restore original"}) {
        const auto* node = tab.h.find(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_FALSE(node->enabled) << name;
    }
    tab.h.click("Note Off");
    tab.h.headless().double_click_at(tab.centre("Amplitude"));
    tab.h.frame();
    EXPECT_TRUE(tab.h.queued().empty());
}

TEST(NoteTabTest, TheHeaderShowsTheFirstNoteAndTheCount) {
    NoteTab tab({1, 2, 3});
    EXPECT_NE(tab.h.find("A#4"), nullptr);   // 6960 cents, named to the nearest semitone
    EXPECT_NE(tab.h.find("bar 3, beat 2 (3 notes)"), nullptr);
    EXPECT_EQ(tab.h.find("No note selected"), nullptr);
}

TEST(NoteTabTest, EachControlQueuesItsCommand) {
    // A double click resets a dial to its default; the first note has a 30-cent offset and -3 dB.
    struct Case {
        const char* dial;
        const char* command;
        const char* key;
        double value;
    };
    // The two resets send different kinds of number. The pitch command takes a change, so going
    // from 30 cents to 0 sends -30, while the gain command takes the new value itself, so -3 dB is
    // reset by sending 0.
    for (const Case c : {Case{"Pitch offset", "note.set_pitch", "offset_cents", -30.0},
                         Case{"Amplitude", "note.set_gain", "value", 0.0}}) {
        NoteTab tab({1, 2});
        tab.h.headless().double_click_at(tab.centre(c.dial));
        tab.h.frame();
        ASSERT_EQ(tab.h.queued_names(), std::vector<std::string>{c.command}) << c.dial;
        const auto& args = tab.h.queued()[0].args;
        EXPECT_EQ(args.size(), 2u);
        // The command names the selection and not the ids, so both selected notes are changed
        // although the dial reads only the first.
        EXPECT_EQ(args["select"].as_string(), "selected");
        EXPECT_DOUBLE_EQ(args[c.key].as_f64(), c.value) << c.dial;
    }
    {
        // An arrow key on a focused dial moves it by its step.
        NoteTab tab({1});
        // The click gives the dial the keyboard focus; without it the arrow key would not reach
        // it. One press moves the value from 0 to 5.
        tab.h.headless().click_at(tab.centre("Formant shift"));
        tab.h.frame();
        tab.h.headless().key(toolkit::Key::up);
        tab.h.frame(2);
        ASSERT_EQ(tab.h.queued_names(), std::vector<std::string>{"note.set_formant"});
        EXPECT_DOUBLE_EQ(tab.h.queued()[0].args["value"].as_f64(), 5.0);
    }
    {
        NoteTab tab({1, 2});
        // The state to send comes from the first note alone. It is muted, so the key sends false
        // for the whole selection, including note 2, which was not muted.
        ASSERT_TRUE(tab.h.click("Note Off"));
        ASSERT_TRUE(tab.h.click("Restore original"));
        ASSERT_EQ(tab.h.queued_names(), (std::vector<std::string>{"note.mute", "edit.restore"}));
        EXPECT_FALSE(tab.h.queued()[0].args["muted"].as_bool());   // the first note is muted
        EXPECT_EQ(tab.h.queued()[1].args["aspect"].as_string(), "all");
        EXPECT_EQ(tab.h.queued()[1].args["select"].as_string(), "selected");
    }
    {
        NoteTab tab({1});
        const Vec2 from = tab.centre("Attack Speed (%)");
        // The drag is made in eight steps but must leave one command, holding the final value: 40
        // pixels to the right of the starting point give 20.
        tab.h.headless().drag(from, {from.x + 40.0f, from.y}, 8);
        tab.h.frame(2);
        ASSERT_EQ(tab.h.queued_names(), std::vector<std::string>{"note.set_attack_speed"});
        EXPECT_DOUBLE_EQ(tab.h.queued()[0].args["value"].as_f64(), 20.0);
    }
}

TEST(NoteTabTest, ADialDragQueuesAMoveForEveryFrameItChanged) {
    NoteTab tab({1});
    const Vec2 from = tab.centre("Pitch offset");
    auto& headless = tab.h.headless();
    headless.move(from);
    tab.h.frame();
    headless.press();
    tab.h.frame();
    // Every move gets a frame of its own, because changes are queued per frame. Upward is a
    // falling y, so each step takes the pointer 5 pixels higher than the last.
    for (int step = 1; step <= 3; ++step) {
        headless.move({from.x, from.y - 5.0f * static_cast<float>(step)});
        tab.h.frame();
    }
    headless.release();
    tab.h.frame(2);
    // Three moves are made, but only two commands are demanded, so the test does not depend on the
    // first few pixels already turning the dial.
    ASSERT_GE(tab.h.queued().size(), 2u);
    for (const auto& command : tab.h.queued()) EXPECT_EQ(command.name, "note.set_pitch");
}

}  // namespace
}  // namespace zandrel_vocrest_ui
