// The dock's macro cards: the live-preview rule against a real undo history, the readouts,
// the applied texts, and what the cards queue when their controls move.
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_testing/pane_documents.h"
#include "zandrel_vocrest_ui/dock.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/macro_preview.h"

namespace zandrel_vocrest_ui {
namespace {

using zandrel_vocrest_json::Value;
namespace model = zandrel_vocrest_model;

constexpr const char* macro = "macro.correct_pitch";

// Only the depth varies between these calls, so a change of this number is what makes the preview
// see new arguments.
Value amount(double pct) { return Value::object({{"intensity_pct", pct}}); }

// Joined with spaces in queue order, the names let one comparison check both which commands were
// queued and that the undo comes before the new run.
std::string names(const CommandQueue& queue) {
    std::string out;
    for (const auto& q : queue) out += (out.empty() ? "" : " ") + q.name;
    return out;
}

// Runs what a frame queued the way the session would: an undo pops, a run pushes its label,
// unless `fail` says the run fails.
void run(Session& session, CommandQueue& queue, bool fail = false) {
    for (const auto& q : queue) {
        // The command name becomes the history label, as the preview's check of the top entry
        // needs. With `fail` set an undo still pops, but a run leaves the history as it was.
        if (q.name == "edit.undo") (void)session.undo();
        else if (!fail) session.push_undo(q.name);
    }
    queue.clear();
}

// The first call queues a run, and the same arguments again queue nothing. A new depth of 40 first
// undoes the run at 30, so previews replace each other and the history stays one entry deep.
// Neutral settings, the `true` argument, queue the undo alone and end the preview.
TEST(PreviewTest, ApplyChangeAndClear) {
    Session session = Session::make(48000);
    dialogs::PreviewState p;
    CommandQueue queue;
    dialogs::preview_or_clear(p, macro, amount(30), false, session, queue);
    EXPECT_EQ(names(queue), macro);
    run(session, queue);
    dialogs::preview_or_clear(p, macro, amount(30), false, session, queue);
    EXPECT_TRUE(queue.empty()) << "unchanged arguments run nothing";
    dialogs::preview_or_clear(p, macro, amount(40), false, session, queue);
    EXPECT_EQ(names(queue), "edit.undo macro.correct_pitch");
    EXPECT_EQ(queue[1].args["intensity_pct"].as_f64(), 40.0);
    run(session, queue);
    EXPECT_EQ(session.undo_stack.size(), 1u);
    dialogs::preview_or_clear(p, macro, amount(0), true, session, queue);
    EXPECT_EQ(names(queue), "edit.undo");
    run(session, queue);
    EXPECT_TRUE(session.undo_stack.empty());
    EXPECT_FALSE(p.previewing);
}

// A preview may only be undone while its own run is the newest entry. Here the other command lies
// on top, so an undo would remove that one instead. The move to 40 therefore just gives the
// preview up and remembers 40; the next change, to 50, starts a new run without an undo.
TEST(PreviewTest, ACommandThatLandsBetweenTwoMovesIsKept) {
    Session session = Session::make(48000);
    dialogs::PreviewState p;
    CommandQueue queue;
    dialogs::preview_or_clear(p, macro, amount(30), false, session, queue);
    run(session, queue);
    session.push_undo("note.set_pitch");   // from the MCP server, between two slider moves
    dialogs::preview_or_clear(p, macro, amount(40), false, session, queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(p.previewing);
    dialogs::preview_or_clear(p, macro, amount(40), false, session, queue);
    EXPECT_TRUE(queue.empty()) << "the settings have not changed since";
    dialogs::preview_or_clear(p, macro, amount(50), false, session, queue);
    EXPECT_EQ(names(queue), macro) << "a new run on top, the other command kept";
}

// The label on top matches, so the label alone cannot tell the two runs apart. The depth can: the
// history held one entry before the preview, two were expected after it, and one is found. Neither
// the move to 40 nor the reset may therefore queue an undo.
TEST(PreviewTest, AnEarlierRunOfTheSameMacroIsNotUndoneWhenThePreviewFailed) {
    Session session = Session::make(48000);
    session.push_undo(macro);   // applied earlier, from a dialog or the command line
    dialogs::PreviewState p;
    CommandQueue queue;
    dialogs::preview_or_clear(p, macro, amount(30), false, session, queue);
    run(session, queue, true);   // the preview run fails: nothing new on the history
    dialogs::preview_or_clear(p, macro, amount(40), false, session, queue);
    EXPECT_TRUE(queue.empty());
    dialogs::preview_or_clear(p, macro, amount(0), true, session, queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(session.undo_stack.size(), 1u);
}

// The preview expects to be the only new entry after its frame, a depth of 1. The command already
// in the queue runs first and makes it 2, so the later reset finds a mismatch and leaves the
// history alone.
TEST(PreviewTest, AnotherCommandQueuedInTheSameFrameEndsThePreview) {
    Session session = Session::make(48000);
    dialogs::PreviewState p;
    CommandQueue queue{{"note.set_gain", Value::object({})}};   // a canvas edit drawn before the dock
    dialogs::preview_or_clear(p, macro, amount(30), false, session, queue);
    run(session, queue);
    dialogs::preview_or_clear(p, macro, amount(0), true, session, queue);
    EXPECT_TRUE(queue.empty()) << "the depth is not the one expected: the run stays applied";
}

// Both notes lie 30 cents from a semitone, 6930 above 6900 and 6970 below 7000, so the average is
// 30. The potential note would add an error of 50 but is left out. Energies of 0.1 and 0.01 are
// -20 and -40 dB; the 5 dB edit lifts the second to -35, which leaves a range of 15.
TEST(MacroReadoutTest, PitchTimingAndLevel) {
    Session session = Session::make(48000);
    EXPECT_FALSE(dock::average_pitch_error(session));
    EXPECT_FALSE(dock::largest_timing_error(1.0, session));
    EXPECT_FALSE(dock::level_range(session));
    auto a = fixture::note(1, 24000 + 2400, 48000, 6930.0f);   // 0.1 beat after beat 1
    auto b = fixture::note(2, 48000, 72000, 6970.0f);
    auto potential = fixture::note(3, 0, 100, 6950.0f);
    potential.kind = model::NoteKind::potential;
    a.analysed.energy = 0.1f;
    b.analysed.energy = 0.01f;
    b.edits.gain_db = 5.0f;
    fixture::add_track(session, "Lead", {a, b, potential});
    EXPECT_DOUBLE_EQ(*dock::average_pitch_error(session), 30.0);
    EXPECT_NEAR(*dock::largest_timing_error(1.0, session), 0.1, 1e-9);
    EXPECT_NEAR(*dock::level_range(session), 15.0f, 1e-4f);
    // With a selection only its notes count, and the potential note is still left out. That leaves
    // note 2: it starts exactly on a beat, and the level range of a single note is 0, not a
    // missing value.
    session.document.selection = {3, 2};
    EXPECT_DOUBLE_EQ(*dock::average_pitch_error(session), 30.0);
    EXPECT_NEAR(*dock::largest_timing_error(1.0, session), 0.0, 1e-9);
    EXPECT_EQ(*dock::level_range(session), 0.0f);
}

// Each text is a pair: a short form and a sentence with the details. A macro that was not applied
// has none. The level macro stores the quiet amount first but shows the loud one first, so {10,
// 40} reads "40 % / 10 %".
TEST(MacroReadoutTest, AppliedTexts) {
    model::AppliedMacros applied;
    EXPECT_FALSE(dock::applied_correct_pitch(applied));
    applied.correct_pitch = model::AppliedCorrectPitch{30.0, 20.0, true};
    applied.quantize_time = model::AppliedQuantizeTime{"1/8T", 55.0};
    applied.level = model::AppliedLevel{10.0, 40.0};
    EXPECT_EQ(dock::applied_correct_pitch(applied)->first, "30 % / 20 %");
    EXPECT_EQ(dock::applied_correct_pitch(applied)->second, "Pitch center 30 %, Pitch drift 20 %, snapped to the chord scale");
    EXPECT_EQ(dock::applied_quantize_time(applied)->first, "55 % 1/8T");
    EXPECT_EQ(dock::applied_quantize_time(applied)->second, "Intensity 55 %, groove 1/8T");
    EXPECT_EQ(dock::applied_level(applied)->first, "40 % / 10 %");
    EXPECT_EQ(dock::applied_level(applied)->second, "Loud notes quieter 40 %, Quiet notes louder 10 %");
}

// The preview rule compares the undo history between frames, so this harness has to change the
// history as a real session would. Without that every new step would find its run missing and give
// the preview up.
struct CardsHarness {
    EditorHarness h;
    dock::Dock dock;
    std::optional<bool> pending;
    CardsHarness() {
        h.draw_pane([this](toolkit::Area& root, Session& session, FakeHost& host, CommandQueue& queue) {
            toolkit::Area area = root.child({{0.0f, 600.0f}, {1200.0f, 748.0f}}, toolkit::Layout::left_to_right, "dock");
            // The queue keeps the commands of earlier frames for the tests to read. Remembering
            // its size lets the callback run just what this frame added; running it all would push
            // old entries again on every frame. The copy it runs is cleared, the queue itself is
            // not.
            const auto before = static_cast<std::ptrdiff_t>(queue.size());
            dock.show(area, session, host, pending, {}, style::Palette{}, queue);
            // Stand in for the frame's command pass: the history changes as this frame's runs would.
            CommandQueue ran(queue.begin() + before, queue.end());
            run(session, ran);
        });
        h.frame();
    }
    // The click focuses the dial, and each key press is given its own frame, so every step passes
    // through the preview rule by itself. The last frame lets the final change settle before the
    // caller looks at the queue.
    void step(std::string_view dial, int times) {
        const auto* node = h.find(dial);
        ASSERT_NE(node, nullptr) << dial;
        h.headless().click_at(node->rect.centre());
        h.frame();
        for (int i = 0; i < times; ++i) {
            h.headless().key(toolkit::Key::up);
            h.frame();
        }
        h.frame();
    }
};

// One step raises a depth from 0 to 1 percent, the smallest setting that is no longer neutral, and
// so starts the run. The other arguments are the card's untouched defaults, and they are sent
// along every time.
TEST(MacroCardsTest, DialsStartTheRunsWithTheCardsArguments) {
    struct Case {
        const char* dial;
        const char* command;
        const char* args;
    };
    for (const Case c : {Case{"Correct pitch center", "macro.correct_pitch",
                              R"({"drift_pct":0.0,"include_manual":false,"intensity_pct":1.0,"snap_to_chord_scale":false})"},
                         Case{"Quantize intensity", "macro.quantize_time",
                              R"({"include_manual":false,"intensity_pct":1.0,"reference":"1/4"})"},
                         Case{"Quiet notes louder", "macro.level", R"({"lower_loud_pct":0.0,"raise_quiet_pct":1.0})"}}) {
        CardsHarness d;
        d.step(c.dial, 1);
        ASSERT_EQ(d.h.queued_names(), std::vector<std::string>{c.command}) << c.dial;
        EXPECT_EQ(zandrel_vocrest_json::write(d.h.queued()[0].args), c.args) << c.dial;
    }
}

TEST(MacroCardsTest, TripletEighthsAndApply) {
    CardsHarness d;
    EXPECT_EQ(d.h.find("Avg error")->value_text, "--");
    ASSERT_TRUE(d.h.click("Eighth notes"));
    ASSERT_TRUE(d.h.click("Triplets"));
    d.h.frame();
    EXPECT_EQ(d.dock.quantize.reference, "1/8T");
    // The grid was changed while the depth was still 0, and that must queue nothing. The whole
    // queue therefore holds one run, already with the new reference.
    d.step("Quantize intensity", 1);
    ASSERT_FALSE(d.h.queued().empty());
    EXPECT_EQ(d.h.queued().back().args["reference"].as_string(), "1/8T");
    EXPECT_EQ(names(d.h.queued()), "macro.quantize_time");
    d.h.clear_queue();
    // Apply keeps the run and returns the dial to 0. That must not be taken for a reset by hand,
    // which would queue an undo: the queue stays empty and the history keeps its entry. The grid
    // choice survives, ready for the next use.
    ASSERT_TRUE(d.h.click("Apply Quantize Time"));
    d.h.frame();
    EXPECT_TRUE(d.h.queued().empty()) << names(d.h.queued());
    EXPECT_EQ(d.dock.quantize.intensity_pct, 0.0f);
    EXPECT_EQ(d.dock.grid, 1u);
    EXPECT_TRUE(d.dock.triplets);
    EXPECT_EQ(d.h.session().undo_stack.size(), 1u);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
