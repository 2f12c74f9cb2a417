// The note family through the command table: pitch targets and snapping, the sound edits,
// fades and their separations, and what every command does to revisions and manual marks.
#include "zandrel_vocrest_commands/cmd_note.h"

#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_model/harmony.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::Separation;
using zandrel_vocrest_model::PitchNaming;
using zandrel_vocrest_model::PitchSnap;

// Runs the note commands by name with JSON arguments on small sessions built in memory, then reads
// the notes back. Many tests walk a table of cases, with a fresh session per row where one row's
// edits would disturb the next. Besides the edited value they check the returned list of changed
// ids, the manual marks and the revision, which starts at 0 and rises by one for a successful
// edit. This lookup dereferences its result unchecked, so it is for ids the test has added itself.
const Note& find(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }

// One source of three notes 1, 2, 3 (touching in a row) at C4, C#4 and D4, all selected.
Session three_notes() {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 4800, 6000.0f), note(2, 4800, 9600, 6100.0f), note(3, 9600, 14400, 6200.0f)});
    // Commands run without a `select` argument act on this selection. Tests of the empty case
    // clear it.
    session.document.selection = {1, 2, 3};
    return session;
}

// The note's centre is 6010 and its offset -10, so it sounds at 6000. Relative moves must start
// from that sounding pitch, while absolute targets are measured from the centre: a target of 6900
// needs an offset of 890. At a reference of 442 Hz a note name lands about 7.85 cents higher, as
// 1200 * log2(442 / 440) gives.
TEST(NotePitchTest, SetPitchTargets) {
    struct Case {
        const char* name;
        const char* args;
        double reference_hz;
        float sounding;   // centre + offset of note 1 afterwards (centre 6010, offset -10)
    } cases[] = {
        {"semitones add", R"({"semitones": 2})", 440.0, 6200.0f},
        {"cents and semitones add", R"({"semitones": 1, "offset_cents": 25})", 440.0, 6125.0f},
        {"cents is absolute and wins over semitones", R"({"cents": 6900, "semitones": 2})", 440.0, 6900.0f},
        {"a name wins over cents", R"({"name": "A4", "cents": 6000})", 440.0, 6900.0f},
        {"a name follows the reference pitch", R"({"name": "A4"})", 442.0, 6907.8514f},
        {"cents ignore the reference pitch", R"({"cents": 6900})", 442.0, 6900.0f},
        // A move of nothing is a move: the note keeps its pitch, marked as set by hand.
        {"a zero move", R"({"semitones": 0})", 440.0, 6000.0f},
        {"moves that cancel", R"({"semitones": 1, "offset_cents": -100})", 440.0, 6000.0f},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new session per row, since a relative move would otherwise start from the pitch the
        // previous row left.
        Session session = Session::make(48000);
        Note n = note(1, 0, 4800, 6010.0f);
        n.edits.pitch_offset_cents = -10.0f;
        add_source(session, {n});
        session.document.reference_pitch = row.reference_hz;
        // Adding 1 to the row's text skips its opening brace, so its fields join the object begun
        // here, as in {"select": "all","semitones": 2}.
        EXPECT_EQ(text(run(session, "note.set_pitch", std::string(R"({"select": "all",)") + (row.args + 1))),
                  R"({"changed":[1]})");
        const Note& after = find(session, 1);
        // Compared with a tolerance because the 442 Hz target is a rounded figure.
        EXPECT_NEAR(after.analysed.centre_cents + after.edits.pitch_offset_cents, row.sounding, 0.01f);
        EXPECT_TRUE(after.edits.pitch_manual);
        EXPECT_EQ(after.revision, 1u);
    }
}

// The rows follow the order of the checks: no amount given, a bad note name, a bad selector,
// nothing selected. The second row has two faults, and the error must speak of the name because
// the arguments are checked first.
TEST(NotePitchTest, SetPitchChecksItsArgumentsBeforeTheSelector) {
    Session session = three_notes();
    // With nothing selected, the last row passes the argument and selector checks and fails only
    // on the empty result.
    session.document.selection.clear();
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({"select": "all"})", "invalid arguments: give name, cents, semitones or offset_cents"},
        {R"({"name": "H4", "select": "nonsense"})", "invalid arguments: bad note name H4"},
        {R"({"semitones": 1, "select": "nonsense"})", "invalid arguments: bad selector clause 'nonsense'"},
        {R"({"semitones": 1})", "no notes selected"},
    };
    // One copy serves all rows, because a refused command must leave the whole document equal to
    // it.
    const Document before = session.document;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(run(session, "note.set_pitch", row.args), Value(std::string("error: ") + row.error));
        EXPECT_EQ(session.document, before);
    }
}

// Each row puts the note at a pitch and expects it on a target after quantizing. Under floor
// naming 5980 still rises to 6000 but 5960 drops to 5900, so the tolerance below a semitone lies
// between those distances of 20 and 40 cents. Halves differ by mode: 6050 goes up under nearest
// but down when snapping to the key, and -6050 goes away from zero.
TEST(NotePitchTest, QuantizeSnapsUnderEachModeAndNaming) {
    struct Case {
        const char* name;
        PitchSnap snap;
        PitchNaming naming;
        float pitch;
        float target;
    } cases[] = {
        {"nearest: a half goes up", PitchSnap::chromatic, PitchNaming::nearest, 6050.0f, 6100.0f},
        {"nearest: just under a half goes down", PitchSnap::chromatic, PitchNaming::nearest, 6049.9f, 6000.0f},
        {"offset rounds like nearest", PitchSnap::chromatic, PitchNaming::offset, -6050.0f, -6100.0f},
        {"floor: within the tolerance under a semitone", PitchSnap::chromatic, PitchNaming::floor, 5980.0f, 6000.0f},
        {"floor: beyond the tolerance", PitchSnap::chromatic, PitchNaming::floor, 5960.0f, 5900.0f},
        {"key: halfway between degrees goes down", PitchSnap::key, PitchNaming::floor, 6050.0f, 6000.0f},
        {"chord without a chord is key", PitchSnap::chord, PitchNaming::floor, 6130.0f, 6100.0f},
        {"none leaves the pitch", PitchSnap::none, PitchNaming::floor, 6137.0f, 6137.0f},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = Session::make(48000);
        Note n = note(1, 0, 4800, 6000.0f);
        // The centre stays at 6000 and the offset carries the rest, so 6050 becomes an offset of
        // 50.
        n.edits.pitch_offset_cents = row.pitch - 6000.0f;
        add_source(session, {n});
        session.document.prefs.pitch_snap = row.snap;
        session.document.prefs.pitch_naming = row.naming;
        EXPECT_EQ(text(run(session, "note.quantize_pitch", R"({"select": "all"})")), R"({"changed":[1]})");
        const Note& after = find(session, 1);
        EXPECT_FLOAT_EQ(after.analysed.centre_cents + after.edits.pitch_offset_cents, row.target);
        // Holds for the row without snapping too: its pitch stays at 6137, yet the note is marked
        // and its revision raised.
        EXPECT_TRUE(after.edits.pitch_manual);
        EXPECT_EQ(after.revision, 1u);
    }
}

// Both notes sound at 6130, so only their place in time can make the results differ. The first
// starts before the chord and goes to the nearest scale step, 6100. The second may only land on
// chord tones, and 6130 is 130 cents above C4 but 270 below E4, so it falls to 6000.
TEST(NotePitchTest, QuantizeUnderChordSnapsToTheChordAtTheNotesBeat) {
    Session session = Session::make(48000);
    // Beat 1 at 120 BPM and 48 kHz is sample 24000: the second note lies under the C chord.
    add_source(session, {note(1, 0, 4800, 6130.0f), note(2, 24000, 28800, 6130.0f)});
    session.document.prefs.pitch_snap = PitchSnap::chord;
    session.document.chords.push_back({1.0, 2.0, *zandrel_vocrest_model::Chord::parse("C"), {}});
    EXPECT_EQ(text(run(session, "note.quantize_pitch", R"({"select": "all"})")), R"({"changed":[1,2]})");
    EXPECT_FLOAT_EQ(find(session, 1).edits.pitch_offset_cents, -30.0f);    // chromatic scale: C#4
    EXPECT_FLOAT_EQ(find(session, 2).edits.pitch_offset_cents, -130.0f);   // C, E, G only: C4
}

// The note was sung 12 cents above the grid, and that distance must survive the snap. Its dragged
// pitch of 6182 goes to 6200, and the 12 cents are added back to give 6212. A plain snap would end
// at 6200.
TEST(NotePitchTest, QuantizeWithKeepOffsetKeepsTheSungDistanceFromTheGrid) {
    Session session = Session::make(48000);
    Note n = note(1, 0, 4800, 6012.0f);   // sung 12 cents sharp of C4
    n.edits.pitch_offset_cents = 170.0f;  // dragged to 6182, nearest D4
    add_source(session, {n});
    session.document.prefs.pitch_naming = PitchNaming::nearest;
    run(session, "note.quantize_pitch", R"({"select": "all", "keep_offset": true})");
    EXPECT_FLOAT_EQ(find(session, 1).analysed.centre_cents + find(session, 1).edits.pitch_offset_cents, 6212.0f);
}

// Quantizing an empty selection returns an empty list, while the other commands named here report
// an error. They are split into groups by the arguments they cannot do without.
TEST(NotePitchTest, QuantizeOfNothingSucceedsWhereOthersFail) {
    Session session = three_notes();
    session.document.selection.clear();
    EXPECT_EQ(text(run(session, "note.quantize_pitch")), R"({"changed":[]})");
    // These four have no required argument, so they can be run bare and still reach the selection
    // check.
    for (const char* name : {"note.set_pitch_curve_scale", "note.mute", "note.fade", "note.set_separation_type"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(session, name), Value("error: no notes selected"));
    }
    // A value is passed because the missing-argument error would otherwise hide the one about the
    // selection.
    for (const char* name : {"note.set_formant", "note.set_gain", "note.set_sibilant_balance"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(session, name, R"({"value": 1})"), Value("error: no notes selected"));
    }
    for (const char* name : {"note.set_pitch_transition", "note.set_formant_transition", "note.set_amplitude_transition"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(session, name, R"({"steepness_pct": 1})"), Value("error: no notes selected"));
        // The missing field is reported even though nothing is selected, which shows that the
        // arguments are read before the body resolves the selection.
        EXPECT_EQ(run(session, name, "{}"),
                  Value("error: invalid arguments: " + std::string(name) + ": missing field `steepness_pct`"));
    }
}

TEST(NoteShapeTest, CurveScaleAndTransitionsAreHeldToTheirRanges) {
    Session session = three_notes();
    // 300 is inside the reader's -400 to 400 but outside the limit for absolute values, so the
    // refusal comes from the body. Its text lacks the command name that the reader's errors carry.
    EXPECT_EQ(text(run(session, "note.set_pitch_curve_scale", R"({"modulation_pct": 300, "select": "ids:1"})")),
              R"("error: invalid arguments: `modulation_pct` out of range -200 to 200: 300")");
    EXPECT_EQ(find(session, 1).edits.pitch_curve_scale.modulation_pct, 100.0f);
    run(session, "note.set_pitch_curve_scale", R"({"modulation_pct": 150, "select": "ids:1"})");
    // 150 plus 100 would be 250 and is held to 200. The drift is not given and must keep its
    // starting value of 100.
    run(session, "note.set_pitch_curve_scale", R"({"relative": true, "modulation_pct": 100, "select": "ids:1"})");
    EXPECT_EQ(find(session, 1).edits.pitch_curve_scale.modulation_pct, 200.0f);
    EXPECT_EQ(find(session, 1).edits.pitch_curve_scale.drift_pct, 100.0f);
    run(session, "note.set_pitch_curve_scale", R"({"relative": true, "drift_pct": -50, "select": "ids:1"})");
    EXPECT_EQ(find(session, 1).edits.pitch_curve_scale.drift_pct, 50.0f);
    // A call with neither percentage still counts as an edit: the note is listed, marked and given
    // a new revision.
    EXPECT_EQ(text(run(session, "note.set_pitch_curve_scale", R"({"select": "ids:2"})")), R"({"changed":[2]})");
    EXPECT_TRUE(find(session, 2).edits.pitch_manual);
    EXPECT_EQ(find(session, 2).revision, 1u);

    struct Case {
        const char* command;
        // A pointer to the member lets one loop check three commands that differ only in the field
        // they write.
        std::optional<zandrel_vocrest_model::TransitionShape> zandrel_vocrest_model::NoteEdits::*field;
    } cases[] = {
        {"note.set_pitch_transition", &zandrel_vocrest_model::NoteEdits::pitch_transition},
        {"note.set_formant_transition", &zandrel_vocrest_model::NoteEdits::formant_transition},
        {"note.set_amplitude_transition", &zandrel_vocrest_model::NoteEdits::amplitude_transition},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.command);
        // Refused by the reader, so the message carries the command name and the revision counted
        // at the end does not rise.
        EXPECT_EQ(text(run(session, row.command, R"({"steepness_pct": 150, "select": "ids:3"})")),
                  text(Value("error: invalid arguments: " + std::string(row.command) +
                             ": `steepness_pct` out of range -100 to 100: 150")));
        run(session, row.command, R"({"steepness_pct": 100, "select": "ids:3"})");
        EXPECT_EQ(find(session, 3).edits.*row.field, zandrel_vocrest_model::TransitionShape{100.0f});
        run(session, row.command, R"({"steepness_pct": -30, "select": "ids:3"})");
        EXPECT_EQ(find(session, 3).edits.*row.field, zandrel_vocrest_model::TransitionShape{-30.0f});
        // A steepness of 0 is stored as no shape at all, not as a shape of 0, so the shape of -30
        // from the step before must be gone.
        run(session, row.command, R"({"steepness_pct": 0, "select": "ids:3"})");
        EXPECT_FALSE((find(session, 3).edits.*row.field).has_value());
    }
    // A transition shapes the way into a note and does not set its pitch by hand, so the mark
    // stays off.
    EXPECT_FALSE(find(session, 3).edits.pitch_manual);
    // Three commands with three accepted runs each make 9. The refused runs at 150 add nothing.
    EXPECT_EQ(find(session, 3).revision, 9u);
}

// Two ranges are at work. A relative change may be as large as the full width of the field, 4800
// for a formant held to -2400 to 2400, and the sum is then clamped. A plain value must lie within
// the field's own range. So 3000 is refused as a formant value, but as a change from 0 it is
// accepted and ends at 2400.
TEST(NoteSoundTest, AmountsSetWithinTheirBoundsOrAddAndAreHeld) {
    struct Case {
        const char* command;
        const char* args;
        float start;
        float expected;
        float zandrel_vocrest_model::NoteEdits::*field;
        const char* error;   // a refusal leaves the start; the reader's names the command
    } cases[] = {
        {"note.set_formant", R"({"value": 2400})", 0.0f, 2400.0f, &zandrel_vocrest_model::NoteEdits::formant_cents, ""},
        {"note.set_formant", R"({"value": 3000})", 0.0f, 0.0f, &zandrel_vocrest_model::NoteEdits::formant_cents,
         "note.set_formant: `value` out of range -2400 to 2400: 3000"},
        // A change larger than the bound itself is applied and held to it.
        {"note.set_formant", R"({"value": 3000, "relative": true})", 0.0f, 2400.0f,
         &zandrel_vocrest_model::NoteEdits::formant_cents, ""},
        {"note.set_formant", R"({"value": -4800, "relative": true})", 2400.0f, -2400.0f,
         &zandrel_vocrest_model::NoteEdits::formant_cents, ""},
        {"note.set_formant", R"({"value": 1000, "relative": true})", 2000.0f, 2400.0f,
         &zandrel_vocrest_model::NoteEdits::formant_cents, ""},
        {"note.set_formant", R"({"value": -300, "relative": true})", 200.0f, -100.0f,
         &zandrel_vocrest_model::NoteEdits::formant_cents, ""},
        {"note.set_formant", R"({"value": 5000, "relative": true})", 0.0f, 0.0f,
         &zandrel_vocrest_model::NoteEdits::formant_cents, "note.set_formant: `value` out of range -4800 to 4800: 5000"},
        {"note.set_gain", R"({"value": -200})", 0.0f, 0.0f, &zandrel_vocrest_model::NoteEdits::gain_db,
         "note.set_gain: `value` out of range -120 to 120: -200"},
        {"note.set_gain", R"({"value": -96})", 0.0f, -96.0f, &zandrel_vocrest_model::NoteEdits::gain_db, ""},
        {"note.set_gain", R"({"value": 10, "relative": true})", 20.0f, 24.0f, &zandrel_vocrest_model::NoteEdits::gain_db, ""},
        {"note.set_gain", R"({"value": -110, "relative": true})", 0.0f, -96.0f, &zandrel_vocrest_model::NoteEdits::gain_db, ""},
        {"note.set_gain", R"({"value": -110})", 0.0f, 0.0f, &zandrel_vocrest_model::NoteEdits::gain_db,
         "note.set_gain: `value` out of range -96 to 24: -110"},
        {"note.set_sibilant_balance", R"({"value": -150})", 0.0f, 0.0f,
         &zandrel_vocrest_model::NoteEdits::sibilant_balance_pct, "note.set_sibilant_balance: `value` out of range -100 to 100: -150"},
        {"note.set_sibilant_balance", R"({"value": 150, "relative": true})", -30.0f, 100.0f,
         &zandrel_vocrest_model::NoteEdits::sibilant_balance_pct, ""},
        {"note.set_sibilant_balance", "[null, 40, true]", 30.0f, 70.0f,
         &zandrel_vocrest_model::NoteEdits::sibilant_balance_pct, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        Session session = three_notes();
        // The start value is written straight into the note, which leaves the revision at 0, so
        // the count checked below comes from the command alone.
        session.document.sources[0].notes.mut(0).edits.*row.field = row.start;
        session.document.selection = {1};
        // An empty error text marks a row that must succeed. The other rows must leave the start
        // value in place.
        const bool refused = std::string_view(row.error) != "";
        const std::string expected = refused ? text(Value("error: invalid arguments: " + std::string(row.error)))
                                             : std::string(R"({"changed":[1]})");
        // The row given as an array fills the fields by position: null for the selector falls back
        // to the selection, then the value 40, then relative. From 30 that makes 70.
        EXPECT_EQ(text(run(session, row.command, row.args)), expected);
        EXPECT_EQ(find(session, 1).edits.*row.field, row.expected);
        // Only an accepted gain sets this mark. A refused gain and the other two commands must
        // leave it off.
        EXPECT_EQ(find(session, 1).edits.gain_manual, !refused && std::string_view(row.command) == "note.set_gain");
        EXPECT_EQ(find(session, 1).revision, refused ? 0u : 1u);
    }
    Session session = three_notes();
    // In array form the length is checked, and the error names the expected struct and its number
    // of elements.
    EXPECT_EQ(run(session, "note.set_gain", "[null]"),
              Value("error: invalid arguments: note.set_gain: invalid length 1, expected struct GainAmount with 3 elements"));
}

// Note 1 starts muted and note 2 does not, so a single call without `muted` must send them
// opposite ways. With `muted` given, all three notes end in the same state whatever they had
// before.
TEST(NoteSoundTest, MuteSetsOrFlipsEachNote) {
    Session session = three_notes();
    session.document.sources[0].notes.mut(0).edits.muted = true;
    session.document.selection = {1, 2};
    EXPECT_EQ(text(run(session, "note.mute")), R"({"changed":[1,2]})");
    EXPECT_FALSE(find(session, 1).edits.muted);
    EXPECT_TRUE(find(session, 2).edits.muted);
    run(session, "note.mute", R"({"muted": true, "select": "all"})");
    for (std::uint64_t id : {1, 2, 3}) EXPECT_TRUE(find(session, id).edits.muted);
    run(session, "note.mute", R"({"muted": false, "select": "all"})");
    for (std::uint64_t id : {1, 2, 3}) EXPECT_FALSE(find(session, id).edits.muted);
}

// Notes 1, 2, 3 touching, the separations before 2 and 3 soft.
Session soft_row() {
    Session session = three_notes();
    auto& notes = session.document.sources[0].notes;
    // The first note gets a soft separation too, so that a test can see a fade out leave the faded
    // note's own separation alone.
    notes.mut(0).separation_before = Separation::soft;
    notes.mut(1).separation_before = Separation::soft;
    notes.mut(2).separation_before = Separation::soft;
    return session;
}

// A fade in hardens the separation before its own note, and a fade out hardens the one before the
// note that follows. Each block starts from a fresh row of soft separations, so one that has
// turned hard can be traced to the call in that block.
TEST(NoteFadeTest, FadesAndTheSeparationsTheyHarden) {
    using zandrel_vocrest_model::Fade;
    {
        SCOPED_TRACE("a fade in of length 0 removes the fade but hardens the note's own separation");
        Session session = soft_row();
        // A fade is put in place first; otherwise its absence afterwards would prove nothing.
        session.document.sources[0].notes.mut(1).edits.fade_in = Fade{0.5f, 0.0f};
        EXPECT_EQ(text(run(session, "note.fade", R"({"select": "ids:2", "fade_in": {"length": 0, "curve": 0}})")),
                  R"({"changed":[2]})");
        EXPECT_FALSE(find(session, 2).edits.fade_in);
        // Hardening follows from the fade in being given, even though its length of 0 means that
        // none is kept.
        EXPECT_EQ(find(session, 2).separation_before, Separation::hard);
        EXPECT_EQ(find(session, 3).separation_before, Separation::soft);
    }
    {
        SCOPED_TRACE("a fade out hardens the next note's separation, selected or not");
        Session session = soft_row();
        // The array form gives length and curve by position, so this is a length of 0.25 and a
        // curve of -1.
        EXPECT_EQ(text(run(session, "note.fade", R"({"select": "ids:1", "fade_out": [0.25, -1]})")),
                  R"({"changed":[1]})");
        EXPECT_EQ(find(session, 1).edits.fade_out, (Fade{0.25f, -1.0f}));
        EXPECT_EQ(find(session, 1).separation_before, Separation::soft);
        EXPECT_EQ(find(session, 2).separation_before, Separation::hard);
        // Note 2 was not selected and is not in the returned list, yet its separation changed, so
        // its revision must rise.
        EXPECT_EQ(find(session, 2).revision, 1u);
        EXPECT_EQ(find(session, 3).separation_before, Separation::soft);
        // Note 3 is the last in its source, so there is no following separation to harden. The
        // extra key `shape` inside the fade is ignored, not refused.
        run(session, "note.fade", R"({"select": "ids:3", "fade_out": {"length": 1, "curve": 0, "shape": "x"}})");
        EXPECT_EQ(find(session, 3).edits.fade_out, (Fade{1.0f, 0.0f}));
    }
    {
        SCOPED_TRACE("discard removes both fades and leaves the separations");
        Session session = soft_row();
        session.document.sources[0].notes.mut(1).edits.fade_out = Fade{0.5f, 0.0f};
        // Discard wins over a fade given in the same call: the fade in of 0.5 is not stored, and
        // no separation hardens.
        run(session, "note.fade", R"({"select": "ids:2", "discard": true, "fade_in": [0.5, 0]})");
        EXPECT_FALSE(find(session, 2).edits.fade_in);
        EXPECT_FALSE(find(session, 2).edits.fade_out);
        EXPECT_EQ(find(session, 2).separation_before, Separation::soft);
        EXPECT_EQ(find(session, 3).separation_before, Separation::soft);
    }
    {
        SCOPED_TRACE("a null fade is no fade, and a call without fades only raises revisions");
        Session session = soft_row();
        EXPECT_EQ(text(run(session, "note.fade", R"({"select": "ids:2", "fade_in": null})")), R"({"changed":[2]})");
        EXPECT_EQ(find(session, 2).separation_before, Separation::soft);
        // The revision rises although no field of the note has changed.
        EXPECT_EQ(find(session, 2).revision, 1u);
    }
}

// These errors come from reading the arguments, so they carry the command name. The rows cover the
// object and the array form: fields are missed in order, length before curve, and an array that is
// too short gets a different text from one that is too long.
TEST(NoteFadeTest, FadeArgumentsFailWithTheReadersTexts) {
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({"fade_in": {"length": 0.3}})", "missing field `curve`"},
        {R"({"fade_in": {}})", "missing field `length`"},
        {R"({"fade_in": [0.5]})", "invalid length 1, expected struct Fade with 2 elements"},
        {R"({"fade_in": [0.5, 0, 1]})", "invalid length 3, expected fewer elements in array"},
        {R"({"fade_in": "0.5"})", "invalid type: string \"0.5\", expected struct Fade"},
        {R"({"fade_out": {"length": 0.5, "curve": "up"}})", "invalid type: string \"up\", expected f32"},
    };
    Session session = soft_row();
    const Document before = session.document;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(run(session, "note.fade", row.args),
                  Value(std::string("error: invalid arguments: note.fade: ") + row.error));
    }
    // Compared once after the loop, since no row may change the document.
    EXPECT_EQ(session.document, before);
}

// The schema must state null as the default of both fades, so that a caller can tell that leaving
// a fade out means no fade.
TEST(NoteFadeTest, FadeArgsSchemaShowsNoFadeAsNull) {
    const Value schema = registry::find("note.fade")->schema();
    EXPECT_EQ(schema["title"], Value("FadeArgs"));
    for (const char* key : {"fade_in", "fade_out"}) {
        SCOPED_TRACE(key);
        // Looked up by pointer so that a missing default, a null pointer, can be told apart from a
        // default that is present and null.
        const Value* fallback = schema["properties"][key].find("default");
        ASSERT_NE(fallback, nullptr);
        EXPECT_TRUE(fallback->is_null());
    }
    EXPECT_EQ(schema["properties"]["discard"]["default"], Value(false));
}

}  // namespace
