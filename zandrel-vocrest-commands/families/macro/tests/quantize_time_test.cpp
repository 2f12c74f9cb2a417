/*
 * Checks how macro.quantize_time moves note starts towards a note value grid, an automatically
 * chosen grid or the notes of another track. The moves land in each note's timing edits as sample
 * deltas, while the command's answer reports them in seconds, so the tests read both. Each session
 * starts from the macro code defaults, and settings layers then switch on stretch limits, the
 * proportional law or the rhythm path. The cases also cover what happens to neighbouring notes,
 * repeated runs, undo and refused arguments.
 */
#include <gtest/gtest.h>

#include "common/macro_common.h"
#include "macro_fixtures.h"

namespace {

using namespace macro_fixtures;
using zandrel_vocrest_model::Note;

const Note& note_of(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }
// The delta is relative to the note's analysed start, in samples; a negative value means earlier.
std::int64_t start_delta(const Session& session, std::uint64_t id) { return note_of(session, id).edits.time.start_delta; }

// At 48 kHz and the default 120 BPM one beat is 24000 samples; 1 ms is 48 samples.
constexpr std::int64_t beat = 24000;
constexpr std::int64_t ms = 48;

// A beat is a quarter note, so 1/8 is 4 / 8 = 0.5 beats. A T in either case takes two thirds of
// that, 1/3, and a second T changes nothing. Other suffixes, a missing denominator, zero, inf and
// nan give no value.
TEST(QuantizeTimeTest, NoteValuesReadAsBeats) {
    struct Case {
        const char* text;
        std::optional<double> beats;
    } cases[] = {
        {"1/4", 1.0},         {"1/8", 0.5},        {"1/16", 0.25},      {"1/8T", 1.0 / 3.0}, {"1/8t", 1.0 / 3.0},
        {"1/8TT", 1.0 / 3.0}, {"1/8x", std::nullopt}, {"Auto", std::nullopt}, {"8", std::nullopt},
        {"1/", std::nullopt}, {"1/0", std::nullopt},  {"1/inf", std::nullopt}, {"1/nan", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(cmd_macro::note_value(row.text), row.beats);
    }
    Session session = code_default_macros_session();
    add_source(session, {note(1, beat, 2 * beat, 6900.0f)});
    // The reference is case sensitive: "Auto" is refused here, while "auto" selects the automatic
    // grid in a later test. The revision of 0 shows that a refusal leaves the note alone.
    for (const char* reference : {"1/0", "1/inf", "Auto"}) {
        SCOPED_TRACE(reference);
        EXPECT_EQ(text(run(session, "macro.quantize_time",
                           std::string(R"({"reference": ")") + reference + R"(", "intensity_pct": 100})")),
                  std::string(R"("error: invalid arguments: bad reference )") + reference + "\"");
        EXPECT_EQ(note_of(session, 1).revision, 0u);
    }
}

TEST(QuantizeTimeTest, TheWindowLawLandsNotesAheadOfTheirGridPoints) {
    // Notes 30 ms and 80 ms late after beats 1 and 2, on a grid of quarter notes (500 ms):
    // the window is 100 ms, the lead 4 ms.
    Session session = code_default_macros_session();
    add_source(session, {note(1, beat + 30 * ms, beat + 200 * ms, 6900.0f), note(2, 2 * beat + 80 * ms, 2 * beat + 300 * ms, 6900.0f)});
    // The text is taken before the first run so that the undo steps at the end can be compared
    // with the whole document, not just the deltas.
    const std::string before = document_text(session);
    const Value full = run(session, "macro.quantize_time", R"({"reference": "1/4", "intensity_pct": 100})");
    ASSERT_TRUE(full.is_object()) << text(full);
    // The move is the 30 ms of lateness plus the 4 ms lead, so the note ends up just before the
    // beat.
    EXPECT_EQ(start_delta(session, 1), -34 * ms);
    EXPECT_EQ(start_delta(session, 2), -84 * ms);
    EXPECT_EQ(text(full["changed"]), "[1,2]");
    EXPECT_DOUBLE_EQ(full["moves"].as_array()[0]["move"].as_f64(), -0.034);
    // The reported target is the grid point itself, beat 1 at 0.5 s, without the lead that the
    // move includes.
    EXPECT_DOUBLE_EQ(full["moves"].as_array()[0]["target"].as_f64(), 0.5);
    EXPECT_TRUE(full["moves"].as_array()[0]["anchor_note"].as_bool());
    ASSERT_TRUE(session.document.applied_macros.quantize_time);
    EXPECT_EQ(session.document.applied_macros.quantize_time->reference, "1/4");

    // At 50 % the zone is 50 ms: the 34 ms deviation stays, the 84 ms one moves 34 ms.
    run(session, "macro.quantize_time", R"({"reference": "1/4", "intensity_pct": 50})");
    // Each run measures from the unedited start and replaces the previous delta. Note 1 therefore
    // returns to 0 instead of keeping the -34 ms from the first run.
    EXPECT_EQ(start_delta(session, 1), 0);
    EXPECT_EQ(start_delta(session, 2), -34 * ms);
    run(session, "macro.quantize_time", R"({"reference": "1/4", "intensity_pct": 100, "limit_ms": 10})");
    // The limit caps the size of the move and keeps its direction: 84 ms earlier becomes 10 ms
    // earlier.
    EXPECT_EQ(start_delta(session, 2), -10 * ms);

    // Each of the three runs is one undo step, so three undos are needed to get back to the
    // starting text.
    run(session, "edit.undo");
    run(session, "edit.undo");
    run(session, "edit.undo");
    EXPECT_EQ(document_text(session), before);
}

TEST(QuantizeTimeTest, AutoChoosesAGridFromTheNotes) {
    Session session = code_default_macros_session();
    add_source(session, {note(1, 2 * beat + 10 * ms, 2 * beat + 200 * ms, 6900.0f),
                         note(2, 4 * beat - 20 * ms, 4 * beat + 200 * ms, 6900.0f)});
    const Value result = run(session, "macro.quantize_time", R"({"reference": "auto", "intensity_pct": 100})");
    EXPECT_DOUBLE_EQ(result["moves"].as_array()[0]["target"].as_f64(), 1.0);
    EXPECT_DOUBLE_EQ(result["moves"].as_array()[1]["target"].as_f64(), 2.0);
    // The lead applies to early and late notes alike: 10 ms late gives -10 - 4 = -14 ms, and 20 ms
    // early gives 20 - 4 = 16 ms.
    EXPECT_EQ(start_delta(session, 1), -14 * ms);
    EXPECT_EQ(start_delta(session, 2), 16 * ms);
}

// Source 1 holds the notes to move; track 2 holds the reference notes at `references`.
Session against_track(std::vector<Note> notes, std::vector<std::int64_t> references) {
    Session session = code_default_macros_session();
    // The order of the two add_source calls matters, since the tests address the moved notes as
    // source 1 and the reference notes as track 2.
    add_source(session, std::move(notes));
    std::vector<Note> marks;
    // Reference ids start at 100 to stay clear of the small ids the tests give their own notes.
    for (std::size_t i = 0; i < references.size(); ++i)
        marks.push_back(note(100 + i, references[i], references[i] + 10 * ms, 6900.0f));
    add_source(session, marks);
    return session;
}

// The extra text is spliced in just before the closing brace, so it must be empty or begin with a
// comma.
Value quantize_source_one(Session& session, std::string_view extra = "") {
    return run(session, "macro.quantize_time",
               std::string(R"({"select": "source:1", "reference": "track", "track": 2, "intensity_pct": 100)") +
                   std::string(extra) + "}");
}

TEST(QuantizeTimeTest, TouchingNotesKeepTouchingAndOverlapsAndTinyNotesAreRepaired) {
    // Only the first of two touching notes moves: the second starts at its new end.
    Session first = against_track({note(1, 10000, 20000, 6900.0f), note(2, 20000, 30000, 6900.0f)}, {11000});
    run(first, "macro.quantize_time", R"({"select": "ids:1", "reference": "track", "track": 2, "intensity_pct": 100})");
    EXPECT_EQ(note_of(first, 1).edits.time.start_delta, 1000);
    // The end moves with the start, so the moved note keeps its length of 10000 samples. The
    // follower keeps its own end at 30000 and becomes 1000 samples shorter.
    EXPECT_EQ(note_of(first, 1).edits.time.end_delta, 1000);
    EXPECT_EQ(note_of(first, 2).edits.time.start_delta, 1000);
    EXPECT_EQ(note_of(first, 2).edits.time.end_delta, 0);
    // Only the second moves: the first note's end follows.
    Session second = against_track({note(1, 10000, 20000, 6900.0f), note(2, 20000, 30000, 6900.0f)}, {19000});
    run(second, "macro.quantize_time", R"({"select": "ids:2", "reference": "track", "track": 2, "intensity_pct": 100})");
    EXPECT_EQ(note_of(second, 1).edits.time.end_delta, -1000);
    EXPECT_EQ(note_of(second, 2).edits.time.start_delta, -1000);
    // A moved note that would overlap a short next note pushes it, and the pushed note keeps 1 ms.
    Session overlap = against_track({note(1, 10000, 20000, 6900.0f), note(2, 20500, 20520, 6900.0f)}, {11000});
    run(overlap, "macro.quantize_time", R"({"select": "ids:1", "reference": "track", "track": 2, "intensity_pct": 100})");
    // The first note now ends at 21000, beyond the whole 20-sample span of its neighbour. The
    // neighbour starts there and is given 48 samples, because keeping its old end would leave a
    // negative length.
    const auto pushed = note_of(overlap, 2).edited_span();
    EXPECT_EQ(pushed.start, 21000);
    EXPECT_EQ(pushed.end, 21000 + ms);
    EXPECT_EQ(note_of(overlap, 2).revision, 0u);   // repairs are not edits of their own
}

TEST(QuantizeTimeTest, StretchLimitsDropTheLargerMove) {
    // Neighbours 100 ms apart whose targets lie 20 ms apart.
    Session session = against_track({note(1, 10000, 12000, 6900.0f), note(2, 10000 + 100 * ms, 16000, 6900.0f)},
                                    {10000, 10000 + 20 * ms});
    // The gap between the starts would shrink from 4800 to 960 samples, a ratio of 0.2 and below
    // the lower limit of 0.5. Note 1 is already on its target, so the 3840-sample move of note 2
    // is the one dropped.
    ASSERT_TRUE(session.push_settings_layer(json(R"({"macros": {"quantize_stretch_limits": [0.5, 2.0]}})")));
    const Value result = quantize_source_one(session);
    const auto& moves = result["moves"].as_array();
    ASSERT_EQ(moves.size(), 2u) << text(result);
    EXPECT_FALSE(moves[0]["dropped"].as_bool());
    EXPECT_TRUE(moves[1]["dropped"].as_bool());
    // A dropped move stays in the list with a move of 0, so callers can still see which note was
    // held back.
    EXPECT_EQ(moves[1]["move"].as_f64(), 0.0);
    EXPECT_EQ(start_delta(session, 2), 0);
}

TEST(QuantizeTimeTest, IntensityZeroClearsEarlierMovesAndAMissingReferenceMovesNothing) {
    Session session = against_track({note(1, 10000, 20000, 6900.0f)}, {11000});
    ASSERT_TRUE(session.push_settings_layer(json(R"({"macros": {"quantize_percent_law": "proportional"}})")));
    // Plants an earlier move by hand, so that a run at 0 % has something to clear.
    session.document.sources[0].notes.mut(0).edits.time.start_delta = 500;
    session.document.sources[0].notes.mut(0).edits.time.end_delta = 500;
    const Value zero = run(session, "macro.quantize_time",
                           R"({"select": "source:1", "reference": "track", "track": 2, "intensity_pct": 0})");
    // The note counts as changed because its old delta was removed, even though the run itself
    // asks for no movement.
    EXPECT_EQ(text(zero["changed"]), "[1]");
    EXPECT_EQ(start_delta(session, 1), 0);
    // A track number that does not exist is not an error: the note is reported with a move of 0.
    // Leaving out the track number altogether is refused.
    const Value unknown = run(session, "macro.quantize_time",
                              R"({"select": "source:1", "reference": "track", "track": 9, "intensity_pct": 100})");
    EXPECT_EQ(unknown["moves"].as_array()[0]["move"].as_f64(), 0.0);
    EXPECT_EQ(text(run(session, "macro.quantize_time", R"({"reference": "track", "intensity_pct": 100})")),
              R"("error: invalid arguments: track reference needs `track`")");
}

TEST(QuantizeTimeTest, ManualAndSilentNotesAreLeftOutUnlessAsked) {
    Session session = against_track({note(1, 10000, 20000, 6900.0f), note(2, 30000, 40000, 6900.0f)}, {11000, 31000});
    session.document.sources[0].notes.mut(0).edits.time.manual = true;
    // Two different reasons for exclusion: note 1 was timed by hand and note 2 is silent.
    // include_manual brings back just the first.
    session.document.sources[0].notes.mut(1).kind = zandrel_vocrest_model::NoteKind::silent;
    EXPECT_EQ(text(quantize_source_one(session)["changed"]), "[]");
    EXPECT_EQ(text(quantize_source_one(session, R"(, "include_manual": true)")["changed"]), "[1]");
}

TEST(QuantizeTimeTest, TheRhythmPathRefusesAFirstSourceWithoutAReliableRhythm) {
    Session session = code_default_macros_session();
    add_source(session, {note(1, 10000, 20000, 6900.0f), note(2, 33000, 40000, 6900.0f)});
    ASSERT_TRUE(session.push_settings_layer(json(R"({"macros": {"quantize_rhythm": true}})")));
    // The refusal arrives as an ordinary answer, not an error text: it has an empty change list,
    // the reason for each source and the same reason at the top level.
    const Value result = run(session, "macro.quantize_time", R"({"reference": "1/8", "intensity_pct": 100})");
    EXPECT_EQ(text(result["sources_not_moved"]), R"([{"reason":"no tempo is known for this file","source":1}])");
    EXPECT_EQ(result["reason"].as_string(), "no tempo is known for this file");
    EXPECT_EQ(text(result["changed"]), "[]");
    // With the project tempo the grid path runs and the notes move.
    const Value grid = run(session, "macro.quantize_time",
                           R"({"reference": "1/8", "intensity_pct": 100, "use_project_tempo": true})");
    EXPECT_FALSE(grid.as_object().contains("reason"));
    // Eighths are 12000 samples apart, so the starts at 10000 and 33000 are both off the grid and
    // both notes are moved.
    EXPECT_EQ(text(grid["changed"]), "[1,2]");
}

}  // namespace
