// The timing commands through the command table: edges with their touching neighbours, the
// edge repair pass, deltas in each unit, stretching, time handles, attack speed, and snapping
// to the time grid.
#include "common/timing.h"

#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_commands/util.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::TimeGrid;

// The id must exist in the document, because the lookup result is dereferenced without a check.
const Note& find(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }

// The timing state of one note, gathered so that a single comparison also catches a field that
// should have stayed as it was. The revision shows whether a command touched the note at all, and
// manual shows whether it was edited directly or only followed a neighbour.
struct Timing {
    std::int64_t start_delta;
    std::int64_t end_delta;
    bool manual;
    std::uint64_t revision;
    // Lets EXPECT_EQ compare all four fields at once.
    friend bool operator==(const Timing&, const Timing&) = default;
};
Timing timing(const Session& session, std::uint64_t id) {
    const Note& n = find(session, id);
    return {n.edits.time.start_delta, n.edits.time.end_delta, n.edits.time.manual, n.revision};
}

// Notes 1, 2, 3 touching in a row (0.1 s each at 48 kHz), then note 4 after a gap.
Session row_of_notes() {
    // The ids start at 1 while the source's list is indexed from 0, so tests that reach in with
    // `notes.mut(3)` change note 4.
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 4800, 6000.0f), note(2, 4800, 9600, 6000.0f), note(3, 9600, 14400, 6000.0f),
                         note(4, 24000, 28800, 6000.0f)});
    return session;
}

// Moving note 2 drags the end of note 1 and the start of note 3 along, so no gap or overlap opens
// at either side.
TEST(NoteMoveTest, TouchingNeighboursStretchToStayConnected) {
    Session session = row_of_notes();
    // Only the selected note is reported, although the two neighbours change as well.
    EXPECT_EQ(text(run(session, "note.move", R"({"select": "ids:2", "samples": 480})")), R"({"changed":[2]})");
    // A neighbour that follows gets a new revision but is not marked manual; that mark is kept for
    // the note the user moved.
    EXPECT_EQ(timing(session, 1), (Timing{0, 480, false, 1}));
    EXPECT_EQ(timing(session, 2), (Timing{480, 480, true, 1}));
    EXPECT_EQ(timing(session, 3), (Timing{480, 0, false, 1}));
    // Note 4 does not touch note 3 (14400 against 24000), so even its revision stays at 0.
    EXPECT_EQ(timing(session, 4), (Timing{0, 0, false, 0}));
}

// The boundary at 4800 belongs to both selected notes. Applying the move once per note would give
// 960 instead of 480.
TEST(NoteMoveTest, ASharedBoundaryOfSelectedNotesMovesOnce) {
    // Both orders are run because the result must not depend on which of the two notes is handled
    // first.
    for (const char* select : {"ids:1,2", "ids:2,1"}) {
        SCOPED_TRACE(select);
        Session session = row_of_notes();
        run(session, "note.move", std::string(R"({"samples": 480, "select": ")") + select + "\"}");
        EXPECT_EQ(timing(session, 1).start_delta, 480);
        EXPECT_EQ(timing(session, 1).end_delta, 480);
        EXPECT_EQ(timing(session, 2).start_delta, 480);
        EXPECT_EQ(timing(session, 2).end_delta, 480);
        // Note 3 is not selected, yet its start follows the end of note 2.
        EXPECT_EQ(timing(session, 3).start_delta, 480);
    }
}

// Each unit ends up as samples at 48 kHz: 0.5 s gives 24000, and so does one beat. When several
// units are given, samples win over seconds and seconds win over beats, so 2 s with 1 beat gives
// 96000. The last row passes the arguments by position, selection first and then samples.
TEST(NoteMoveTest, DeltaUnits) {
    struct Case {
        const char* args;
        std::int64_t delta;
    } cases[] = {
        {R"({"seconds": 0.5})", 24000},
        {R"({"beats": 1})", 24000},   // 120 beats per minute
        {R"({"samples": 1, "seconds": 2})", 1},
        {R"({"seconds": 2, "beats": 1})", 96000},
        {"[\"ids:4\", -5]", -5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        Session session = row_of_notes();
        // The rows without a select member fall back on the document's selection.
        session.document.selection = {4};
        run(session, "note.move", row.args);
        EXPECT_EQ(timing(session, 4).start_delta, row.delta);
    }
    Session session = row_of_notes();
    // A selection without an amount is refused, and so is an amount without a selection; the two
    // cases have different messages.
    EXPECT_EQ(run(session, "note.move", R"({"select": "ids:4"})"),
              Value("error: invalid arguments: give samples, seconds or beats"));
    EXPECT_EQ(run(session, "note.move", R"({"samples": 5})"), Value("error: no notes selected"));
}

TEST(NoteMoveTest, RepairKeepsNotesApartAndAtLeastAMillisecondLong) {
    Session session = row_of_notes();
    // Note 4 moved far left into note 3, which it does not touch: it starts where 3 ends.
    run(session, "note.move", R"({"select": "ids:4", "samples": -12000})");
    // The asked start is 24000 - 12000 = 12000, inside note 3. Only the start is held back; the
    // end still moves the full distance to 16800, so the note shrinks from 4800 to 2400 samples.
    EXPECT_EQ(find(session, 4).edited_span().start, 14400);
    EXPECT_EQ(find(session, 4).edited_span().end, 16800);
    // The end of note 1 pulled back to its start leaves it exactly 1 ms (48 samples) long, and
    // note 2, which followed the end, starts there.
    run(session, "note.stretch", R"({"select": "ids:1", "edge": "end", "samples": -6000})");
    // The asked end is 4800 - 6000 = -1200, which lies before the note's own start at 0.
    EXPECT_EQ(find(session, 1).edited_span(), (zandrel_vocrest_model::SampleSpan{0, 48}));
    EXPECT_EQ(find(session, 2).edited_span().start, 48);
}

TEST(NoteMoveTest, MovesAddUpToNoMoreThanAMinute) {
    // Each move is within its bound; the sums are held to a minute (2,880,000 samples at
    // 48 kHz), and a move back from the bound starts from it.
    constexpr std::int64_t minute = 60 * 48000;
    // The command is run `times` times on a fresh session, and the deltas are those expected after
    // the last run.
    struct Case {
        const char* command;
        const char* args;
        int times;
        std::int64_t start_delta;
        std::int64_t end_delta;
    };
    // Two stretches of 29 s add up to 58 s and pass unchanged, while three of 60 s stop at 60 s. A
    // move holds both edges to the same bound, so the note keeps its length.
    const Case cases[] = {
        {"note.stretch", R"({"select": "ids:4", "edge": "end", "seconds": 60})", 3, 0, minute},
        {"note.stretch", R"({"select": "ids:4", "edge": "end", "seconds": 30})", 2, 0, minute},
        {"note.stretch", R"({"select": "ids:4", "edge": "end", "seconds": 29})", 2, 0, 58 * 48000},
        {"note.move", R"({"select": "ids:4", "seconds": 60})", 3, minute, minute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        Session session = row_of_notes();
        for (int i = 0; i < c.times; ++i) run(session, c.command, c.args);
        EXPECT_EQ(timing(session, 4).end_delta, c.end_delta);
        EXPECT_EQ(timing(session, 4).start_delta, c.start_delta);
    }
    Session session = row_of_notes();
    for (int i = 0; i < 3; ++i) run(session, "note.move", R"({"select": "ids:4", "seconds": 60})");
    run(session, "note.move", R"({"select": "ids:4", "seconds": -1})");
    // The excess of the earlier moves is not remembered: the result is 2,880,000 - 48,000 =
    // 2,832,000, not three minutes less a second.
    EXPECT_EQ(timing(session, 4).start_delta, minute - 48000);
}

// Note 1 is stretched and the start of note 2 has to follow its end. A factor works on the length
// of 4800: 0.5 takes 2400 off the end, and 1.5 on the start edge moves that edge 2400 later,
// leaving the end and note 2 alone.
TEST(NoteStretchTest, EdgesFactorsAndTheNextOnset) {
    // In the first row the end would go to 5800, but note 2's onset is at 5100, so the shared
    // boundary stops after 300 samples.
    struct Case {
        const char* name;
        const char* args;
        std::int64_t note1_start;
        std::int64_t note1_end;
        std::int64_t note2_start;
    } cases[] = {
        {"the next start stops at its onset", R"({"edge": "end", "samples": 1000})", 0, 300, 300},
        {"shrinking has no limit", R"({"edge": "end", "samples": -1000})", 0, -1000, -1000},
        {"a factor scales the edited length", R"({"edge": "end", "factor": 0.5})", 0, -2400, -2400},
        {"seconds", R"({"edge": "end", "seconds": -0.01})", 0, -480, -480},
        {"a start edge moves later by the same amount", R"({"edge": "start", "factor": 1.5})", 2400, 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = row_of_notes();
        // The onset is what limits how far the start of note 2 can be pushed, so it has to be set
        // before the command runs.
        session.document.sources[0].notes.mut(1).analysed.onset = 5100;   // 300 samples into note 2
        // `row.args + 1` skips the opening brace, so that the select member can be put in front of
        // the row's own members.
        EXPECT_EQ(text(run(session, "note.stretch", std::string(R"({"select": "ids:1", )") + (row.args + 1))),
                  R"({"changed":[1]})");
        EXPECT_EQ(timing(session, 1).start_delta, row.note1_start);
        EXPECT_EQ(timing(session, 1).end_delta, row.note1_end);
        EXPECT_EQ(timing(session, 2).start_delta, row.note2_start);
    }
    Session session = row_of_notes();
    // The edge name is matched with its case, and the message repeats it as given.
    EXPECT_EQ(run(session, "note.stretch", R"({"select": "all", "edge": "Start", "samples": 5})"),
              Value("error: invalid arguments: edge must be start or end, not Start"));
    EXPECT_EQ(run(session, "note.stretch", R"({"select": "all", "edge": "end"})"),
              Value("error: invalid arguments: give samples, seconds or factor"));
    // With nothing selected the answer is an empty list, even though the amount is missing too;
    // note.move reports an error for an empty selection.
    EXPECT_EQ(text(run(session, "note.stretch", R"({"edge": "end"})")), R"({"changed":[]})");
    // Arguments given by position must fill all five elements; the count is checked before the
    // null itself matters.
    EXPECT_EQ(run(session, "note.stretch", "[null]"),
              Value("error: invalid arguments: note.stretch: invalid length 1, expected struct Stretch with 5 elements"));
}

// Positions count from the start of the source, not of the note: 4800 is the very start of note 2.
// The handles are added out of order, and the third call reuses position 7000.
TEST(NoteTimeHandleTest, HandlesAreKeptSortedOnePerPosition) {
    Session session = row_of_notes();
    EXPECT_EQ(text(run(session, "note.add_time_handle", R"({"note": 2, "position": 7000, "samples": 5})")),
              R"({"changed":[2]})");
    run(session, "note.add_time_handle", R"({"note": 2, "position": 4800, "samples": 7})");
    // Replaces the handle at 7000 instead of adding a second one. Seconds win over samples here,
    // the reverse of note.move, so the offset becomes 0.01 s = 480 and not 5.
    run(session, "note.add_time_handle", R"({"note": 2, "position": 7000, "samples": 5, "seconds": 0.01})");
    const auto& handles = find(session, 2).edits.time.handles;
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0], (zandrel_vocrest_model::TimeHandle{4800, 7}));
    EXPECT_EQ(handles[1], (zandrel_vocrest_model::TimeHandle{7000, 480}));
    // Handles leave the edges of the note alone, but each of the three calls raises the revision
    // and the note counts as manual.
    EXPECT_EQ(timing(session, 2), (Timing{0, 0, true, 3}));
    // The end of the note is exclusive: 9600 is refused, while the start at 4800 was accepted
    // above.
    EXPECT_EQ(run(session, "note.add_time_handle", R"({"note": 2, "position": 9600})"),
              Value("error: invalid arguments: handle position must be inside the note"));
    EXPECT_EQ(run(session, "note.add_time_handle", R"({"note": 9, "position": 9600})"),
              Value("error: invalid arguments: no note"));
    EXPECT_EQ(run(session, "note.add_time_handle", R"({"note": 2})"),
              Value("error: invalid arguments: note.add_time_handle: missing field `position`"));

    // Note 3 never had a handle, yet it is reported as changed and gets a new revision.
    EXPECT_EQ(text(run(session, "note.remove_time_handles", R"({"select": "ids:2,3"})")), R"({"changed":[2,3]})");
    EXPECT_TRUE(find(session, 2).edits.time.handles.empty());
    EXPECT_EQ(timing(session, 3), (Timing{0, 0, false, 1}));
    EXPECT_EQ(run(session, "note.remove_time_handles"), Value("error: no notes selected"));
}

TEST(NoteAttackSpeedTest, RefusedOutsideItsRangeAndOnUniversalSources) {
    Session session = row_of_notes();
    // 100 is the upper limit itself and is accepted.
    run(session, "note.set_attack_speed", R"({"select": "ids:1", "value": 100})");
    EXPECT_EQ(find(session, 1).edits.time.attack_speed_pct, 100.0f);
    EXPECT_EQ(run(session, "note.set_attack_speed", R"({"select": "ids:1", "value": -250})"),
              Value("error: invalid arguments: note.set_attack_speed: `value` out of range -100 to 100: -250"));
    // A value out of range is refused, not clamped, so the earlier 100 stays.
    EXPECT_EQ(find(session, 1).edits.time.attack_speed_pct, 100.0f);
    EXPECT_FALSE(find(session, 1).edits.time.manual);

    // The algorithm belongs to the source, so note 7 needs a second source of its own for one
    // selection to span both kinds.
    add_source(session, {note(7, 0, 4800, 6000.0f)});
    session.document.sources[1].algorithm = zandrel_vocrest_model::Algorithm::universal;
    const Document before = session.document;
    EXPECT_EQ(run(session, "note.set_attack_speed", R"({"select": "ids:2,7", "value": 10})"),
              Value("error: Attack Speed is not available with the Universal algorithm"));
    // Comparing the whole document shows that the command is refused as a whole: note 2, whose
    // source would allow it, is not changed either.
    EXPECT_EQ(session.document, before);
    EXPECT_EQ(run(session, "note.set_attack_speed", R"({"value": 10})"), Value("error: no notes selected"));
}

TEST(NoteQuantizeTimeTest, SnapsTheIntendedPositionByTheIntensity) {
    Session session = row_of_notes();
    // Beat 1 lies at 24000; note 4's onset 101 samples before it.
    session.document.sources[0].notes.mut(3).analysed.onset = 24000;
    session.document.sources[0].notes.mut(3).edits.time.start_delta = -101;
    run(session, "note.quantize_time", R"({"select": "ids:4", "intensity_pct": 50})");
    // The intended onset is 24000 - 101 = 23899, which is 101 samples short of the beat. Half of
    // that is 50.5, rounded to 51, so the start delta goes from -101 to -50 and the end delta from
    // 0 to 51.
    EXPECT_EQ(timing(session, 4).start_delta, -50);
    EXPECT_EQ(timing(session, 4).end_delta, 51);

    session.document.prefs.time_grid = TimeGrid::off();
    EXPECT_EQ(text(run(session, "note.quantize_time", R"({"select": "ids:1"})")), R"({"changed":[1]})");
    // Without a grid nothing moves, but the note is still marked manual and gets a new revision.
    EXPECT_EQ(timing(session, 1), (Timing{0, 0, true, 1}));
    EXPECT_EQ(text(run(session, "note.quantize_time")), R"({"changed":[]})");
}

// A beat is 24000 samples. An eighth triplet is a third of a beat, so 7200 snaps to 8000. Quarter
// seconds lie 12000 apart, and 17999 is one sample short of the halfway point, so it goes down.
// Exact halves go away from zero. With no lines the position comes back as it was.
TEST(NoteQuantizeTimeTest, GridLines) {
    struct Case {
        const char* name;
        TimeGrid grid;
        double position;
        double line;
    } cases[] = {
        {"auto: a half beat goes up", TimeGrid::automatic(), 2.5 * 24000, 3 * 24000},
        {"auto: below zero a half goes down", TimeGrid::automatic(), -0.5 * 24000, -1 * 24000},
        {"bar: lines every first bar's length", TimeGrid::bar(), 7.4 * 24000, 6 * 24000},
        {"eighth triplets", TimeGrid::note(8, true), 0.3 * 24000, 24000.0 / 3.0},
        {"quarter seconds", TimeGrid::every_seconds(0.25), 17999, 12000},
        {"a zero spacing has no lines", TimeGrid::every_seconds(0.0), 17999, 17999},
        {"a zero division has no lines", TimeGrid::note(0, false), 17999, 17999},
        {"off", TimeGrid::off(), 17999, 17999},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = Session::make(48000);
        session.document.prefs.time_grid = row.grid;
        // The first bar has three beats, so bar lines lie 72000 samples apart; 7.4 beats is nearer
        // to 6 than to 9.
        session.document.time_signatures.changes = {{0, 3, 4, false}, {2, 4, 4, false}};
        EXPECT_NEAR(util::grid_snap(session.document, row.position), row.line, 1e-6);
    }
}

// Notes 1 and 2 touching (2 starting at 0.1 s), note 2 ending at 0.2 s, in a 0.5 s source.
Session handle_pair(double min_next_seconds) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 4800, 6000.0f), note(2, 4800, 9600, 6000.0f)});
    // Leaves 14400 samples of source after note 2, so its own handle has room to move later.
    session.document.sources[0].length = 24000;
    // Lead and tail are set to zero so that they do not shift the expected numbers; only the least
    // length of the next note varies between tests.
    auto layer = json(R"({"macros": {"time_handle_lead_seconds": 0, "time_handle_min_next_seconds": )" +
                      std::to_string(min_next_seconds) + R"(}, "render": {"gain": {"tail_max_seconds": 0}}})");
    EXPECT_TRUE(session.push_settings_layer(std::move(layer)));
    return session;
}

TEST(NoteMoveHandleTest, StretchesTheNoteAndCompressesTheNextRegion) {
    Session session = handle_pair(0.01);
    EXPECT_EQ(text(run(session, "note.move_handle", R"({"select": "ids:1", "samples": 2400})")),
              R"({"changed":[1],"clamped_seconds":0.0})");
    // Handle at 4800 moved to 7200: note 1 ends there, note 2 fills 7200 to 9600.
    EXPECT_EQ(timing(session, 1), (Timing{0, 2400, true, 1}));
    // The end of note 2 stays at 9600, so it is compressed and not pushed along. It counts as
    // manual although only note 1 is reported, unlike a neighbour that follows in note.move.
    EXPECT_EQ(timing(session, 2), (Timing{2400, 0, true, 1}));
    // Asked to the region's end (9600), which must keep 0.01 s (480 samples) for note 2: held
    // back by those 480 samples, and reported.
    EXPECT_EQ(text(run(session, "note.move_handle", R"({"select": "ids:1", "samples": 2400})")),
              R"({"changed":[1],"clamped_seconds":0.01})");
    // 9600 - 480 = 9120 is the latest place for the handle.
    EXPECT_EQ(find(session, 2).edited_span(), (zandrel_vocrest_model::SampleSpan{9120, 9600}));
}

TEST(NoteMoveHandleTest, LastNoteAndRefusedCrossings) {
    Session session = handle_pair(0.01);
    EXPECT_EQ(text(run(session, "note.move_handle", R"({"select": "ids:2", "samples": 1000})")),
              R"({"changed":[2],"clamped_seconds":0.0})");
    // No note follows note 2, so nothing is compressed and its end simply goes from 9600 to 10600.
    EXPECT_EQ(timing(session, 2), (Timing{0, 1000, true, 1}));
    // The end is now at 10600, so this asks for 4801. One sample after the note's start at 4800 is
    // already too close.
    EXPECT_EQ(run(session, "note.move_handle", R"({"select": "ids:2", "samples": -5799})"),
              Value("error: the handle cannot cross the start of its note"));
    EXPECT_EQ(run(session, "note.move_handle", R"({"select": "ids:1", "samples": -4800})"),
              Value("error: the handle cannot cross the start of its note"));
    EXPECT_EQ(run(session, "note.move_handle", R"({"select": "ids:1"})"),
              Value("error: invalid arguments: give samples, seconds or beats"));
    // An empty selection is no error here, and the clamped amount is then written as 0 and not
    // 0.0.
    EXPECT_EQ(text(run(session, "note.move_handle", R"({"samples": 5})")), R"({"changed":[],"clamped_seconds":0})");

    // With a least next length of one sample a request past the region's end cannot be held.
    Session tight = handle_pair(0.0);
    // The asked position is 4800 + 6000 = 10800, beyond the region's end at 9600.
    EXPECT_EQ(run(tight, "note.move_handle", R"({"select": "ids:1", "samples": 6000})"),
              Value("error: the handle cannot cross the start of its note"));
}

}  // namespace
