// The key and chord strips in headless frames: splits, entries, border drags, typing over a
// span and the shortcuts' selection rules.
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_model/harmony.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/harmony_strips.h"

namespace zandrel_vocrest_ui::harmony_strips {
namespace {

using zandrel_vocrest_model::Chord;
using zandrel_vocrest_model::ChordQuality;
using zandrel_vocrest_model::KeyMode;

// 120 BPM at 48 kHz over 20 beats on a canvas from x 200 to 1000: 40 points a beat. The key
// strip lies from y 50 to 72, the chord strip from 72 to 94.
constexpr CanvasGeometry canvas{200.0f, 94.0f, 1000.0f, 600.0f, 0.0, 480000.0, 4800.0, 2400.0};
// Starts 100 points left of the canvas and ends at its top edge, y 94.
constexpr toolkit::Rect strips_area{{100.0f, 50.0f}, {1000.0f, 94.0f}};
// Repeats the canvas scale by hand, so it has to change along with the canvas. Beat 4, the border
// most tests aim at, falls on x 360.
float x_of_beat(double beat) { return 200.0f + static_cast<float>(beat) * 40.0f; }
constexpr float chord_y = 83.0f;

// One line per command in queue order, so a single comparison checks names, arguments, order and
// count. An empty queue gives an empty string.
std::string text_of(const CommandQueue& queue) {
    std::string out;
    for (const auto& c : queue) out += c.name + " " + zandrel_vocrest_json::write(c.args) + "\n";
    return out;
}

// An editor with two chords, C over beats 0 to 4 and F over 4 to 8, and nothing after beat 8. The
// draw callback holds this, so a pane must stay where it was built.
struct StripsPane {
    EditorHarness h;
    Strips strips;

    StripsPane() {
        auto& document = h.session().document;
        // Tests refer to these by position: F is index 1, and its alternatives are Dm 0, Am 1 and
        // the major seventh on F 2.
        document.chords = {{0.0, 4.0, Chord{0, ChordQuality::major, std::nullopt}, {}},
                           {4.0, 8.0, Chord{5, ChordQuality::major, std::nullopt},
                            {Chord{2, ChordQuality::minor, std::nullopt}, Chord{9, ChordQuality::minor, std::nullopt},
                             Chord{5, ChordQuality::major7, std::nullopt}}}};
        document.keys = {{0.0, 8.0, 0, KeyMode::major}};
        h.draw_pane([this](toolkit::Area& area, Session& session, FakeHost&, CommandQueue& queue) {
            show(strips, area, strips_area, canvas, session, h.app().inside().editor_theme, h.app().inside().window_requests, queue);
            harmony_keys::entry_window(strips, area, queue);
        });
        h.frame(2);
    }
    // Returns only the commands of this double click, as the queue is emptied first. An open entry
    // is left alone; callers reset it themselves.
    std::string double_click(float x, float y = chord_y) {
        h.clear_queue();
        h.headless().double_click_at({x, y});
        h.frame(2);
        return text_of(h.queued());
    }
};

// The steps share one pane, yet queued commands don't alter its document: after the split at beat
// 2, the first chord still runs from 0 to 4 in the next step.
TEST(HarmonyStripsTest, DoubleClicksSplitOpenOrRemove) {
    StripsPane p;
    // At beat 2.2 the snapped beat 2 splits the first chord: the command covers [2, 4].
    EXPECT_EQ(p.double_click(x_of_beat(2.2)),
              "chords.set {\"end_beat\":4.0,\"fine\":true,\"start_beat\":2.0,\"symbol\":\"C\"}\n");
    // Besides queuing the command, the split opens an entry on the new part, already filled with
    // the old chord's symbol.
    ASSERT_TRUE(p.strips.entry);
    EXPECT_EQ(p.strips.entry->start_beat, 2.0);
    EXPECT_EQ(p.strips.entry->text, "C");
    EXPECT_EQ(p.strips.focus, StripKind::chords);
    // Near an edge the whole span is opened instead.
    p.strips.entry.reset();
    EXPECT_EQ(p.double_click(x_of_beat(0.3) + 6.0f), "");
    // The click was at x 218, or beat 0.45. It opens an entry but queues nothing.
    ASSERT_TRUE(p.strips.entry);
    EXPECT_EQ(p.strips.entry->start_beat, 0.0);
    EXPECT_EQ(p.strips.entry->end_beat, 4.0);
    // On the shared border the change is removed.
    p.strips.entry.reset();
    EXPECT_EQ(p.double_click(x_of_beat(4.0) + 2.0f), "chords.remove_change {\"beat\":4.0}\n");
    // An empty place after the last span proposes at most four beats.
    EXPECT_EQ(p.double_click(x_of_beat(9.7)), "");
    // Beat 9.7 goes down to 9, not up to 10, and 9 plus four beats gives 13.
    ASSERT_TRUE(p.strips.entry);
    EXPECT_EQ(p.strips.entry->start_beat, 9.0);
    EXPECT_EQ(p.strips.entry->end_beat, 13.0);
    EXPECT_EQ(p.strips.entry->text, "");
}

TEST(HarmonyStripsTest, TypingOverAFocusedSpanEntersItOverItsRange) {
    StripsPane p;
    p.h.headless().click_at({x_of_beat(6.0), chord_y});
    p.h.frame();
    // Typing acts on the focused selection, so the click has to have picked F before the letter is
    // sent.
    ASSERT_EQ(p.strips.selected(StripKind::chords), std::vector<std::uint64_t>{1});
    p.h.headless().text("G");
    p.h.frame(2);
    ASSERT_TRUE(p.strips.entry);
    EXPECT_EQ(p.strips.entry->start_beat, 4.0);
    EXPECT_EQ(p.strips.entry->end_beat, 8.0);
    ASSERT_NE(p.h.find("Chord symbol"), nullptr) << p.h.headless().names();
    p.h.clear_queue();
    ASSERT_TRUE(p.h.click("OK"));
    p.h.frame();
    EXPECT_EQ(text_of(p.h.queued()), "chords.set {\"end_beat\":8.0,\"fine\":true,\"start_beat\":4.0,\"symbol\":\"G\"}\n");
    EXPECT_FALSE(p.strips.entry);
    // A blank entry closes without a command.
    p.strips.entry = StripEntry{" ", 0.0, 4.0, StripKind::keys, true};
    // An entry set by hand needs a frame to be drawn before its OK can be clicked. Its text is a
    // single space, so blank covers more than an empty string.
    p.h.frame();
    p.h.clear_queue();
    ASSERT_TRUE(p.h.click("OK"));
    p.h.frame();
    EXPECT_TRUE(p.h.queued().empty());
}

TEST(HarmonyStripsTest, BorderDragsMoveTheBorderAndKeysActOnTheSelection) {
    StripsPane p;
    p.h.clear_queue();
    // Grabs the border one point off, at x 361, and drops it at 400, which is beat 5. The command
    // names the border as the start of span 1, not as the end of span 0.
    p.h.headless().drag({x_of_beat(4.0) + 1.0f, chord_y}, {x_of_beat(5.0), chord_y});
    p.h.frame();
    EXPECT_EQ(text_of(p.h.queued()), "chords.move_border {\"beat\":5.0,\"edge\":\"start\",\"fine\":false,\"index\":1}\n");
    p.h.headless().click_at({x_of_beat(6.0), chord_y});
    p.h.frame();
    // Empties the queue before each key, so every expected text belongs to one key press alone.
    auto key = [&](toolkit::Key k, toolkit::Modifiers m = {}) {
        p.h.clear_queue();
        p.h.headless().key(k, m);
        p.h.frame(2);   // a changed modifier and the key may arrive in two frames
        return text_of(p.h.queued());
    };
    ASSERT_EQ(p.strips.selected(StripKind::chords), std::vector<std::uint64_t>{1});
    ASSERT_EQ(p.strips.focus, StripKind::chords);
    ASSERT_FALSE(p.strips.entry);
    // Down picks the last of the three alternatives here, not the first.
    EXPECT_EQ(key(toolkit::Key::down), "chords.use_alternative {\"alternative\":2,\"index\":1}\n");
    toolkit::Modifiers command;
    command.command = command.ctrl = true;
    EXPECT_EQ(key(toolkit::Key::up, command), "chords.transpose {\"diatonic\":true,\"indices\":[1],\"steps\":1}\n");
    // Copied once command is filled in, so the two differ only in shift, which turns diatonic from
    // true to false.
    toolkit::Modifiers shifted = command;
    shifted.shift = true;
    EXPECT_EQ(key(toolkit::Key::up, shifted), "chords.transpose {\"diatonic\":false,\"indices\":[1],\"steps\":1}\n");
    EXPECT_EQ(key(toolkit::Key::delete_, command), "") << "a plain shortcut does not fire with Ctrl held";
    // The refused shortcut must leave the selection as it was, since the plain Delete that follows
    // depends on it.
    ASSERT_EQ(p.strips.selected(StripKind::chords), std::vector<std::uint64_t>{1});
    // Deleting goes by beat range, not by index, and clears the selection. That is why a second
    // Delete queues nothing.
    EXPECT_EQ(key(toolkit::Key::delete_), "chords.delete {\"end_beat\":8.0,\"start_beat\":4.0}\n");
    EXPECT_TRUE(p.strips.selected(StripKind::chords).empty());
    EXPECT_EQ(key(toolkit::Key::delete_), "") << "nothing selected";
    // A press outside the strips takes the keys away.
    p.h.headless().click_at({500.0f, 300.0f});
    p.h.frame();
    EXPECT_FALSE(p.strips.focus);
}

TEST(HarmonyStripsTest, TheContextMenuShowsSpanItemsOnlyOnASpan) {
    StripsPane p;
    // Escape first closes a menu left open, and each pointer step gets its own frame so the strips
    // see move, press and release one after the other.
    auto open_at = [&](float x) {
        p.h.headless().key(toolkit::Key::escape);
        p.h.frame();
        p.h.headless().move({x, chord_y});
        p.h.frame();
        p.h.headless().press(toolkit::PointerButton::secondary);
        p.h.frame();
        p.h.headless().release(toolkit::PointerButton::secondary);
        p.h.frame(2);
    };
    open_at(x_of_beat(12.0));   // an empty place
    EXPECT_NE(p.h.find("Analyze Chords"), nullptr) << p.h.headless().names();
    // The item's name carries the chord's symbol, so on F it reads "Delete F".
    EXPECT_EQ(p.h.find("Delete C"), nullptr);
    EXPECT_EQ(p.h.find("Dm"), nullptr);
    StripsPane q;   // a fresh editor: the open menu above takes the pointer
    q.h.headless().move({x_of_beat(6.0), chord_y});
    q.h.frame();
    q.h.headless().press(toolkit::PointerButton::secondary);
    q.h.frame();
    q.h.headless().release(toolkit::PointerButton::secondary);
    q.h.frame(2);
    ASSERT_NE(q.h.find("Delete F"), nullptr) << q.h.headless().names();
    ASSERT_NE(q.h.find("Dm"), nullptr) << "the span's alternatives come first";
    q.h.clear_queue();
    ASSERT_TRUE(q.h.click("Am"));
    q.h.frame();
    EXPECT_EQ(text_of(q.h.queued()), "chords.use_alternative {\"alternative\":1,\"index\":1}\n");
}

TEST(HarmonyStripsTest, SelectionStepsHitsAndLabels) {
    struct Step {
        std::vector<std::uint64_t> before;
        int direction;
        bool extend;
        std::vector<std::uint64_t> after;
    };
    // With five spans, an empty selection starts at the end the step comes from: 0 going forward,
    // 4 going back. Stepping past 4 stays at 4, and extending 3 and 4 backward doesn't reach 2.
    for (const Step& s : {Step{{}, 1, false, {0}}, Step{{}, -1, false, {4}}, Step{{3, 4}, -1, true, {3, 4}},
                          Step{{4}, 1, false, {4}}, Step{{3}, 1, true, {3, 4}}}) {
        auto selection = s.before;
        harmony_keys::step_selection(selection, 5, s.direction, s.extend);
        EXPECT_EQ(selection, s.after);
    }
    const std::vector<Row> rows{{"C", "C", 0.0, 4.0}, {"F", "F", 4.0, 8.0}, {"G", "G", 9.0, 10.0}};
    // C and F meet at 360, a gap runs from 520 to 560, and G is only 4 points wide, so one point
    // can be close to both its edges.
    const std::vector<std::pair<float, float>> rects{{200.0f, 360.0f}, {360.0f, 520.0f}, {560.0f, 564.0f}};
    // With a reach of 5, 364 is 4 points from the shared 360 and hits the border. 562 is 2 points
    // from both edges of G, 300 is 60 from the nearest edge, and 540 is 20 from either neighbour,
    // so it hits nothing.
    EXPECT_EQ(hit_at(rows, rects, 364.0f, 5.0f), (StripHit{StripHit::Kind::border, 1, 4.0, false}));
    EXPECT_EQ(hit_at(rows, rects, 562.0f, 5.0f), (StripHit{StripHit::Kind::edge, 2, 0.0, false})) << "start edge first";
    EXPECT_EQ(hit_at(rows, rects, 300.0f, 5.0f), (StripHit{StripHit::Kind::inside, 0, 0.0, false}));
    EXPECT_EQ(hit_at(rows, rects, 540.0f, 5.0f), StripHit{});
    // Roots count semitones up from C as 0, and 6 is spelled with a sharp.
    EXPECT_EQ(key_label(6, KeyMode::minor), "F# minor");
    EXPECT_EQ(key_label(2, KeyMode::dorian), "D dorian");
}

}  // namespace
}  // namespace zandrel_vocrest_ui::harmony_strips
