/*
 * Exercises splitting, recentring, merging and trill detection on notes built by hand, without
 * audio. The tests share a frame length of 100 samples and a builder that keeps a note's sample
 * span and its per-frame curves in step, so an expected value can be worked out from frame
 * numbers. The merge test departs from that length on purpose: its source falls back to 120
 * samples a frame, which changes how many frames fill the gap.
 */
#include "zandrel_vocrest_commands/split.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zandrel_vocrest_commands::split;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::SampleSpan;
using zandrel_vocrest_model::Separation;

// Samples per frame. With 100, frame 110 starts at sample 11000, so positions convert by eye.
constexpr std::int64_t hop = 100;

// A note of `frames` frames from frame `first`, flat at its centre.
Note flat_note(std::uint64_t id, std::uint64_t first, std::size_t frames, float centre = 6000.0f) {
    Note note;
    note.id = id;
    // The end is exclusive: frame 100 with 30 frames gives 10000 to 13000. Curve, drift and span
    // must describe the same number of frames, as the tests count on it after a cut.
    note.span = SampleSpan{static_cast<std::int64_t>(first) * hop, static_cast<std::int64_t>(first + frames) * hop};
    note.analysed.centre_cents = centre;
    note.analysed.frame_start = first;
    // Curve values are cents relative to the centre, so zeros mean a note that sits exactly on
    // `centre`.
    note.analysed.curve = std::vector<float>(frames, 0.0f);
    note.analysed.drift = std::vector<float>(frames, 0.0f);
    note.analysed.energy = 0.5f;
    return note;
}

TEST(SplitTest, SplitCutsCurvesAtTheFrameAndHandsEditsToTheRightSide) {
    Note note = flat_note(7, 100, 30);
    note.revision = 4;
    note.edits.fade_in = zandrel_vocrest_model::Fade{0.1f, 0.0f};
    note.edits.fade_out = zandrel_vocrest_model::Fade{0.2f, 0.0f};
    note.edits.time.start_delta = 3;
    note.edits.time.end_delta = 9;
    // One sibilant before the cut at 11000, one across it (10900 to 11100) and one after it, so
    // each side should end up with two of the three.
    note.analysed.sibilants = {{10000, 10500}, {10900, 11100}, {12000, 12100}};
    // Sample 11000 is the tenth frame of the note and frame 110 of the source: 10 frames go left
    // and 20 go right.
    const std::int64_t at = 100 * hop + 10 * hop;
    // Both rounds split the same `note` and expect the same revision, so the split must leave its
    // input as it was.
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard" : "soft");
        const auto [left, right] = split_note(note, at, hop, 42, hard);
        EXPECT_EQ(left.analysed.curve.size(), 10u);
        EXPECT_EQ(right.analysed.frame_start, 110u);
        EXPECT_EQ(right.analysed.curve.size(), 20u);
        EXPECT_EQ(left.span, (SampleSpan{10000, at}));
        EXPECT_EQ(right.span, (SampleSpan{at, 13000}));
        EXPECT_EQ(left.id, 7u);
        EXPECT_EQ(right.id, 42u);
        // Edits belong to the edge they act on. The left part keeps the start edits and the right
        // part the end edits, while the new inner edges begin with no fade and no time shift.
        EXPECT_FALSE(left.edits.fade_out);
        EXPECT_EQ(left.edits.time.end_delta, 0);
        EXPECT_TRUE(left.edits.fade_in);
        EXPECT_FALSE(right.edits.fade_in);
        EXPECT_EQ(right.edits.time.start_delta, 0);
        EXPECT_EQ(right.edits.time.end_delta, 9);
        // The left part is the old note changed, so it keeps id 7 and goes from revision 4 to 5;
        // the right part is a new note with the id passed in and revision 0.
        EXPECT_EQ(left.revision, 5u);
        EXPECT_EQ(right.revision, 0u);
        EXPECT_EQ(right.separation_before, hard ? Separation::hard : Separation::soft);
        EXPECT_EQ(right.began_soft, !hard);
        // The span across the cut stays whole in both notes.
        EXPECT_EQ(left.analysed.sibilants.size(), 2u);
        EXPECT_EQ(right.analysed.sibilants.size(), 2u);
    }
}

TEST(SplitTest, RecentreKeepsTheEditedPitch) {
    Note note = flat_note(1, 0, 40);
    note.analysed.curve = std::vector<float>(40, 50.0f);
    // The edited pitch is centre plus offset, 6000 + 30 = 6030. Recentring moves the curve's 50
    // cents into the centre, so the offset must drop to -20 to keep 6050 - 20 = 6030.
    note.edits.pitch_offset_cents = 30.0f;
    recentre(note);
    EXPECT_NEAR(note.analysed.centre_cents, 6050.0f, 0.01f);
    EXPECT_NEAR(note.analysed.curve[0], 0.0f, 0.01f);
    EXPECT_NEAR(note.edits.pitch_offset_cents, -20.0f, 0.01f);
    // A zero offset stands for no pitch edit and has to stay zero; it must not turn into -50 to
    // hold the old centre.
    Note unedited = flat_note(2, 0, 40);
    unedited.analysed.curve = std::vector<float>(40, 50.0f);
    recentre(unedited);
    EXPECT_EQ(unedited.edits.pitch_offset_cents, 0.0f);
}

TEST(SplitTest, MergeJoinsNeighboursWithGapFrames) {
    zandrel_vocrest_model::Source source;
    // Note 1 covers samples 0 to 2000 and note 2 covers 3000 to 5000, which leaves a gap of 1000
    // samples for the merge to fill.
    Note a = flat_note(1, 0, 20);
    Note b = flat_note(2, 30, 20, 6100.0f);
    b.edits.fade_out = zandrel_vocrest_model::Fade{0.3f, 0.0f};
    b.edits.time.end_delta = 11;
    b.analysed.energy = 0.9f;
    a.analysed.offset = 1500;
    source.notes = std::vector<Note>{a, b, flat_note(3, 60, 10)};
    zandrel_vocrest_model::Analysis analysis;
    analysis.frames.hop = 0;   // a hand-made file: treated as no analysis, 120 samples a frame
    source.analysis = zandrel_vocrest_model::share(analysis);
    EXPECT_EQ(frame_hop(source), 120);

    const std::uint64_t merge_ids[] = {1, 2};
    auto merged = merge_notes(source, merge_ids);
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, 1u);
    ASSERT_EQ(source.notes.size(), 2u);
    // The merged note takes the first note's place and id. Its offset comes from the first note,
    // its end edits from the second, and its energy is the 0.9 of the second, not the 0.5 of the
    // first.
    const Note& m = source.notes[0];
    // Gap of 1000 samples at 120 a frame: 8 NaN frames between the curves.
    EXPECT_EQ(m.analysed.curve.size(), 20u + 8u + 20u);
    // Index 20 is the first gap frame, right after the 20 frames of the first note; NaN marks it
    // as having no pitch.
    EXPECT_TRUE(std::isnan(m.analysed.curve[20]));
    EXPECT_EQ(m.span.end, 5000);
    EXPECT_EQ(m.edits.time.end_delta, 11);
    EXPECT_TRUE(m.edits.fade_out);
    EXPECT_EQ(m.analysed.offset, 1500);
    EXPECT_EQ(m.analysed.energy, 0.9f);
    EXPECT_EQ(m.revision, 1u);

    // Ids 1 and 3 have note 2 between them, and no note has id 9.
    const std::uint64_t apart[] = {1, 9, 3};
    zandrel_vocrest_model::Source three;
    three.notes = std::vector<Note>{flat_note(1, 0, 5), flat_note(2, 10, 5), flat_note(3, 20, 5)};
    // Taken before the call to show that a refused merge leaves the note list unchanged.
    const auto before = three.notes.view();
    EXPECT_EQ(merge_notes(three, apart).error().text(), "invalid arguments: notes to merge must be adjacent in one source");
    EXPECT_EQ(three.notes.view(), before);
}

TEST(SplitTest, TrillPointsAtTurnsNineFramesApartInsideTheNote) {
    // `period` is the number of frames between turns, `depth` the distance from the centre in
    // cents, and `frames` the turns expected to be reported.
    struct Case {
        const char* name;
        std::size_t period;
        float depth;
        std::vector<std::size_t> frames;
    } cases[] = {
        {"turn every 12 frames", 12, 40.0f, {12, 24, 36, 48, 60, 72, 84}},
        {"turn every 5 frames", 5, 40.0f, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {"too shallow", 12, 20.0f, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Note note = flat_note(1, 0, 100);
        // Builds a square wave: with period 12, frames 0 to 11 lie at +40 and 12 to 23 at -40, so
        // the pitch turns at 12, 24 and so on. With period 5 the turns are too close together, and
        // every second one is expected, from frame 10.
        for (std::size_t i = 0; i < 100; ++i)
            note.analysed.curve[i] = ((i / row.period) % 2 == 0 ? 1.0f : -1.0f) * row.depth;
        // The table holds frame numbers while the result is in samples, so frame 12 is expected as
        // 1200.
        std::vector<std::int64_t> expected;
        for (std::size_t f : row.frames)
            if (f * hop > 4 * hop && f * hop < 96 * hop) expected.push_back(static_cast<std::int64_t>(f) * hop);
        EXPECT_EQ(trill_points(note, hop), expected);
    }
}

}  // namespace
