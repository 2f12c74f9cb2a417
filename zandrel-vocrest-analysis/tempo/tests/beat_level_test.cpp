// The beat level: doubling below the window, thinning above it, the phase of thinning and
// the note texts.
#include <gtest/gtest.h>

#include <vector>

#include "zandrel_vocrest_analysis/beat_level.h"

namespace za = zandrel_vocrest_analysis;
using zandrel_vocrest_model::Beats;

namespace {

// n beats at `bpm` at 1000 Hz, from sample 0.
Beats beats_at(double bpm, std::size_t n, std::string note = {}) {
    Beats b;
    const double step = 60000.0 / bpm;
    // Adding 0.5 before the cast rounds each position to the nearest sample instead of cutting it:
    // at 170 BPM the step is 352.94, so the second beat lands on 353.
    for (std::size_t i = 0; i < n; ++i) b.beats.push_back(static_cast<std::int64_t>(step * static_cast<double>(i) + 0.5));
    b.tracker = "onset";
    b.tracker_note = std::move(note);
    b.confidence = 0.5f;
    return b;
}

// Only the switch changes here; the tempo window keeps its defaults, so the cases below depend on
// them.
za::beat_level::BeatLevelConfig on() {
    za::beat_level::BeatLevelConfig c;
    c.enabled = true;
    return c;
}

}  // namespace

TEST(BeatLevelTest, LeavesTheBeatsWhenOffOrInsideTheWindow) {
    const Beats b = beats_at(240.0, 12);
    // The empty config leaves the level off, so even 240 BPM passes through untouched.
    EXPECT_EQ(za::beat_level::apply_level(b, 1000, {}), b);
    // A single beat has no interval and so no tempo to compare with the window.
    EXPECT_EQ(za::beat_level::apply_level(beats_at(240.0, 1), 1000, on()), beats_at(240.0, 1));
    EXPECT_EQ(za::beat_level::apply_level(beats_at(100.0, 10), 1000, on()), beats_at(100.0, 10));
    auto narrow = on();
    narrow.max_bpm = 120.0;
    // 65 BPM is too slow, but doubling gives 130, above the narrowed limit of 120, so the beats
    // stay as they are.
    EXPECT_EQ(za::beat_level::apply_level(beats_at(65.0, 10), 1000, narrow), beats_at(65.0, 10));
    // Beats at one position: an infinite tempo that no factor brings into the window.
    Beats same;
    same.beats = {5, 5, 5};
    EXPECT_EQ(za::beat_level::apply_level(same, 1000, on()), same);
}

TEST(BeatLevelTest, DoublesSlowBeatsOnce) {
    const auto doubled = za::beat_level::apply_level(beats_at(60.0, 5), 1000, on());
    EXPECT_EQ(doubled.beats, (std::vector<std::int64_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}));
    EXPECT_EQ(doubled.tracker_note, "Midpoints were added: the tracker's 60.0 BPM is below the window.");
    // Doubling 30 BPM gives 60, still below the window, yet no second pass follows: three beats
    // and two midpoints make five.
    const auto thirty = za::beat_level::apply_level(beats_at(30.0, 3), 1000, on());
    EXPECT_EQ(thirty.beats.size(), 5u);
    const auto noted = za::beat_level::apply_level(beats_at(40.0, 3, "Some note."), 1000, on());
    EXPECT_EQ(noted.tracker_note, "Some note. Midpoints were added: the tracker's 40.0 BPM is below the window.");
    // A note of blanks counts as empty, so the sentence starts at position 0 with no leading
    // spaces.
    const auto blank = za::beat_level::apply_level(beats_at(40.0, 3, "   "), 1000, on());
    EXPECT_EQ(blank.tracker_note.rfind("Midpoints", 0), 0u);
}

TEST(BeatLevelTest, ThinsFastBeatsToTheFactorNearestTheCentre) {
    Beats fast = beats_at(240.0, 12);
    // With a factor of 3 the first downbeat sets the phase, 4 % 3 = 1. Beat 5 has phase 2, so it
    // is thinned away and its downbeat goes with it.
    fast.downbeats = {fast.beats[4], fast.beats[5]};
    const auto thinned = za::beat_level::apply_level(fast, 1000, on());
    // k = 3 (80 BPM) beats k = 2 (120 BPM) for closeness to 90; the first downbeat is beat 4.
    std::vector<std::int64_t> expected;
    // Phase 1 keeps beats 1, 4, 7 and 10.
    for (std::size_t i = 1; i < 12; i += 3) expected.push_back(fast.beats[i]);
    EXPECT_EQ(thinned.beats, expected);
    EXPECT_EQ(thinned.downbeats, (std::vector<std::int64_t>{fast.beats[4]}));
    EXPECT_EQ(thinned.tracker_note, "The beats were thinned to every 3th one: the tracker's 240.0 BPM is above the window.");
    EXPECT_EQ(thinned.tracker, "onset");
    EXPECT_EQ(thinned.confidence, 0.5f);

    // 170 / 2 = 85 BPM lies inside the window and close to its centre, so every second of the ten
    // beats stays.
    Beats moderate = beats_at(170.0, 10);
    moderate.downbeats = {7};   // not a beat: phase 0
    const auto halved = za::beat_level::apply_level(moderate, 1000, on());
    EXPECT_EQ(halved.beats.size(), 5u);
    EXPECT_EQ(halved.beats[0], moderate.beats[0]);
    EXPECT_TRUE(halved.downbeats.empty());
}
