/*
 * Checks the rules of a note in memory, with no JSON involved: where its onset and offset fall,
 * how timing edits move them, how edits are classed and when notes compare equal. Positions are
 * derived on request from the span, the analysed values and the deltas, so the tests set those
 * fields and then call the methods. The curve tests cover storage shared between copies of a note,
 * which a write must separate without changing the other copy. Analysis and edits treat NaN in
 * opposite ways, and both are pinned here.
 */
#include "zandrel_vocrest_model/note.h"

#include <limits>

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

// Leaves the edits at their defaults; nullopt stands for a position that the analysis did not
// give.
Note note_with(SampleSpan span, std::optional<std::int64_t> onset, std::optional<std::int64_t> offset) {
    Note note;
    note.span = span;
    note.analysed.onset = onset;
    note.analysed.offset = offset;
    return note;
}

struct PositionCase {
    const char* name;
    SampleSpan span;
    std::optional<std::int64_t> onset;
    std::optional<std::int64_t> offset;
    std::int64_t expected_onset;
    std::int64_t expected_offset;
};

// In the reversed span the analysed onset 1500 gives way to the start, 2000, and the offset, which
// would be the end at 1000, is raised to that onset. In the last row an offset of 800 is likewise
// raised to the onset at 1200.
const PositionCase position_cases[] = {
    {"no analysed positions", {1000, 2000}, std::nullopt, std::nullopt, 1000, 2000},
    {"onset before the span", {1000, 2000}, 900, std::nullopt, 1000, 2000},
    {"onset inside", {1000, 2000}, 1500, std::nullopt, 1500, 2000},
    {"onset after the span", {1000, 2000}, 2500, std::nullopt, 2000, 2000},
    {"reversed span gives its start", {2000, 1000}, 1500, std::nullopt, 2000, 2000},
    {"offset beyond the end is kept", {1000, 2000}, std::nullopt, 2600, 1000, 2600},
    {"offset before the onset gives the onset", {1000, 2000}, 1200, 800, 1200, 1200},
};

// The onset is held between the start and the end of the span and falls back to the start. The
// offset falls back to the end and is never below the onset, but has no upper limit: 2600 stays
// 2600 in a span that ends at 2000.
TEST(NoteTest, OnsetAndOffsetClamping) {
    for (const auto& row : position_cases) {
        SCOPED_TRACE(row.name);
        const Note note = note_with(row.span, row.onset, row.offset);
        EXPECT_EQ(note.onset(), row.expected_onset);
        EXPECT_EQ(note.offset(), row.expected_offset);
    }
}

TEST(NoteTest, EditedPositionsFollowTheTimingEdit) {
    Note note = note_with({1000, 2000}, 1200, std::nullopt);
    note.edits.time.start_delta = 300;
    note.edits.time.end_delta = -900;
    // The end would move to 2000 - 900 = 1100, before the new start at 1300, so it stops at the
    // start and the span becomes empty instead of reversed.
    EXPECT_EQ(note.edited_span(), (SampleSpan{1300, 1300}));
    note.edits.time.end_delta = -500;
    EXPECT_EQ(note.edited_span(), (SampleSpan{1300, 1500}));
    // The onset moves along with the start, 1200 + 300 = 1500. With no analysed offset, the offset
    // is the moved end, 2000 - 500, which is 1500 as well.
    EXPECT_EQ(note.edited_onset(), 1500);
    EXPECT_EQ(note.edited_offset(), 1500);
}

// Positions and deltas come from project files; sums beyond the 64-bit range stop at its ends
// instead of overflowing.
TEST(NoteTest, EditedPositionsSaturateAtTheRangeOfPositions) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    // The start is 10 below the largest value, so adding 100 would overflow, which is undefined
    // for signed integers.
    Note note = note_with({top - 10, top}, std::nullopt, std::nullopt);
    note.edits.time.start_delta = 100;
    note.edits.time.end_delta = 100;
    EXPECT_EQ(note.edited_span(), (SampleSpan{top, top}));
    EXPECT_EQ(note.edited_onset(), top);
    EXPECT_EQ(note.edited_offset(), top);
    // Assigning a fresh note also clears the deltas set above.
    note = note_with({bottom, bottom + 10}, std::nullopt, std::nullopt);
    note.edits.time.start_delta = -100;
    // The lowest value serves as the delta too, so even a position of bottom + 10 has to stop at
    // the bottom.
    note.edits.time.end_delta = bottom;
    EXPECT_EQ(note.edited_span(), (SampleSpan{bottom, bottom}));
    EXPECT_EQ(note.edited_onset(), bottom);
}

// In each row exactly one of the three answers is true: no edit, edits of loudness alone, or an
// edit that touches pitch, formants or timing. Fades, mute and sibilant balance count as loudness.
// A mix such as gain with formant falls into the last group.
TEST(NoteEditsTest, IdentityGainOnlyAndSoundOrTiming) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*edit)(NoteEdits&);
        bool identity;
        bool gain_only;
        bool sound_or_timing;
    };
    // Among the assignment fields, the forced pitch counts as an edit while the others shown are
    // ignored. Negative zero equals zero and so is no edit; NaN differs from every default and so
    // is one.
    const Case cases[] = {
        {"default", [](NoteEdits&) {}, true, false, false},
        {"manual flags and assignment fields are ignored",
         [](NoteEdits& e) {
             e.pitch_manual = e.gain_manual = e.time.manual = true;
             e.assignment.activated = false;
             e.assignment.sibilant_ranges = std::vector<SampleSpan>{{1, 2}};
             e.assignment.energy_share_pct = 80.0f;
             e.assignment.starting_point = 5;
         },
         true, false, false},
        {"negative zero pitch offset", [](NoteEdits& e) { e.pitch_offset_cents = -0.0f; }, true, false, false},
        {"drift scale", [](NoteEdits& e) { e.pitch_curve_scale.drift_pct = 99.5f; }, false, false, true},
        {"gain alone", [](NoteEdits& e) { e.gain_db = -6.0f; }, false, true, false},
        {"gain and formant", [](NoteEdits& e) { e.gain_db = -6.0f; e.formant_cents = 50.0f; }, false, false, true},
        {"fade out alone", [](NoteEdits& e) { e.fade_out = Fade{0.2f, 0.0f}; }, false, true, false},
        {"mute alone", [](NoteEdits& e) { e.muted = true; }, false, true, false},
        {"sibilant balance alone", [](NoteEdits& e) { e.sibilant_balance_pct = 30.0f; }, false, true, false},
        {"one time handle", [](NoteEdits& e) { e.time.handles.push_back({48000, 10}); }, false, false, true},
        {"attack speed alone", [](NoteEdits& e) { e.time.attack_speed_pct = 20.0f; }, false, false, true},
        {"end moved", [](NoteEdits& e) { e.time.end_delta = -1; }, false, false, true},
        {"forced pitch", [](NoteEdits& e) { e.assignment.forced_pitch_cents = 6000.0f; }, false, false, true},
        {"NaN pitch offset", [](NoteEdits& e) { e.pitch_offset_cents = std::numeric_limits<float>::quiet_NaN(); },
         false, false, true},
        {"NaN gain", [](NoteEdits& e) { e.gain_db = std::numeric_limits<float>::quiet_NaN(); }, false, true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        NoteEdits edits;
        row.edit(edits);
        EXPECT_EQ(edits.is_identity(), row.identity);
        EXPECT_EQ(edits.gain_only(), row.gain_only);
        EXPECT_EQ(edits.sound_or_timing_edited(), row.sound_or_timing);
    }
}

TEST(SharedCurveTest, CopiesShareUntilOneChanges) {
    Note original;
    original.analysed.curve = {6000.0f, 6001.0f, 6002.0f};
    Note copy = original;
    // Indexing through a const reference selects the read access. Indexing `copy` itself would
    // select the writable one, which gives it storage of its own.
    const Note& reader = copy;
    EXPECT_EQ(reader.analysed.curve[1], 6001.0f);   // reading keeps the values shared
    EXPECT_TRUE(copy.analysed.curve.shares_with(original.analysed.curve));
    // The copy must get its own storage before the write, or the original's 6001 would change with
    // it.
    copy.analysed.curve[1] = 5900.0f;
    EXPECT_FALSE(copy.analysed.curve.shares_with(original.analysed.curve));
    EXPECT_EQ(original.analysed.curve[1], 6001.0f);
    EXPECT_NE(copy, original);
    copy.analysed.curve.push_back(1.0f);
    EXPECT_EQ(copy.analysed.curve.size(), 4u);
    // A view into the original's own storage; its size is still 3 although the copy has grown to
    // 4.
    const std::span<const float> view = original.analysed.curve;
    EXPECT_EQ(view.size(), 3u);
    EXPECT_TRUE(SharedCurve().empty());
    // A curve that was never given values equals one made from an empty vector.
    EXPECT_EQ(SharedCurve(), SharedCurve(std::vector<float>{}));
}

// What analysis stores compares by stored value: a gap (NaN) in a curve, or a note without a
// measured centre, equals the same in a copy that shares nothing, so an unchanged detected note
// is never taken for a changed one. A value that differs, or a sign of zero, still tells apart.
TEST(SharedCurveTest, AnalysisWithGapsEqualsItsCopy) {
    constexpr float gap = std::numeric_limits<float>::quiet_NaN();
    Note original;
    original.analysed.curve = {6000.0f, gap, 6002.0f};
    original.analysed.drift = {gap, gap, 6001.0f};
    original.analysed.centre_cents = gap;
    Note copy = original;
    // Rebuilt element by element so that the two notes share no storage. Otherwise the equality
    // below could hold just because both point to the same values.
    copy.analysed.curve = std::vector<float>(original.analysed.curve.begin(), original.analysed.curve.end());
    copy.analysed.drift = std::vector<float>(original.analysed.drift.begin(), original.analysed.drift.end());
    ASSERT_FALSE(copy.analysed.curve.shares_with(original.analysed.curve));
    EXPECT_EQ(copy, original);
    EXPECT_EQ(original, original);
    struct Case {
        const char* name;
        std::size_t index;
        float value;
    } cases[] = {{"a gap filled", 1, 6001.0f}, {"a value moved", 0, 6000.5f}, {"a value made a gap", 2, gap}};
    // Starts from the equal copy in each pass, so a single element is all that differs: a gap
    // turned into a value, a value changed, a value turned into a gap.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Note changed = copy;
        changed.analysed.curve[row.index] = row.value;
        EXPECT_NE(changed, original);
    }
    // Plain float comparison calls these two equal, so the curve's comparison cannot be the
    // ordinary one.
    SharedCurve zero = {0.0f}, negative_zero = {-0.0f};
    EXPECT_NE(zero, negative_zero);   // written apart
    Note centred = copy;
    centred.analysed.centre_cents = 6000.0f;
    EXPECT_NE(centred, original);
}

// Edits follow ordinary float rules, unlike the analysis above: one NaN makes them unequal even to
// themselves. Code that looks for changed edits will therefore see a change there each time.
TEST(NoteEditsTest, NanNeverEqualsItself) {
    NoteEdits edits;
    edits.pitch_offset_cents = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(edits == edits);
    EXPECT_EQ(NoteEdits{}, NoteEdits{});
}

}  // namespace
}  // namespace zandrel_vocrest_model
