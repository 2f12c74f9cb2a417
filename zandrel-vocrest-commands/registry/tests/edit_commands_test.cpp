// The edit family through `execute`: undo, redo, history, Restore Original, the note
// clipboard and the read-outs.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "zandrel_vocrest_commands/note_clipboard.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::Separation;

// Both helpers shape what is compared here: run turns a failed result into a string value that
// starts with "error: ", and text writes any value as JSON. So an error shows with quotes around
// it, and a list comes out with no blanks.
TEST(EditHistoryTest, UndoRedoAndHistoryListTheUndoStack) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "edit.undo")), R"("error: nothing to undo")");
    EXPECT_EQ(text(run(session, "edit.redo")), R"("error: nothing to redo")");
    EXPECT_EQ(text(run(session, "edit.history")), "[]");
    // Two undoable commands with different names, so that the order of the list can be seen: the
    // oldest step comes first, and undo takes the last one.
    run(session, "view.set_time_grid", R"({"grid": "bar"})");
    run(session, "transport.set_cycle", R"({"start": 0, "end": 100})");
    EXPECT_EQ(text(run(session, "edit.history")), R"(["view.set_time_grid","transport.set_cycle"])");
    EXPECT_EQ(text(run(session, "edit.undo")), R"({"undone":"transport.set_cycle"})");
    // The undo is checked in the document as well as in the history. The cycle from 0 to 100 was
    // kept in locators, and a new session has none, so the optional must be empty again.
    EXPECT_FALSE(session.document.locators.has_value());
    EXPECT_EQ(text(run(session, "edit.history")), R"(["view.set_time_grid"])");
    EXPECT_EQ(text(run(session, "edit.redo")), R"({"redone":"transport.set_cycle"})");
    EXPECT_EQ(text(run(session, "edit.history")), R"(["view.set_time_grid","transport.set_cycle"])");
}

// GoogleTest builds a new fixture object for each TEST_F, so each test starts from these notes
// whatever another test did to its own.
class RestoreTest : public ::testing::Test {
protected:
    // Three notes of one source: 1 muted with a gain, 2 with pitch and timing edits, 3 plain.
    Session session = Session::make(48000);
    // The edits are written straight into the notes and not made by commands, so the undo stack is
    // still empty when a test starts. The failure test relies on that when it expects no undo
    // step.
    void SetUp() override {
        auto n1 = note(1, 0, 100, 6000.0f);
        n1.edits.muted = true;
        n1.edits.gain_db = -3.0f;
        auto n2 = note(2, 200, 300, 6100.0f);
        n2.edits.pitch_offset_cents = 20.0f;
        // This value belongs to the note's assignment, not to its pitch edits. It is set so that a
        // restore of "all" can be seen to leave it alone while the pitch offset beside it goes
        // back to 0.
        n2.edits.assignment.forced_pitch_cents = 6200.0f;
        n2.edits.time.start_delta = 5;
        n2.edits.time.handles = {{250, 3}};
        n2.began_soft = true;
        // Differs from the soft value that a restore gives, so the reset shows.
        n2.separation_before = Separation::hard;
        add_source(session, {n1, n2, note(3, 400, 500, 6200.0f)});
    }
    // Looks the note up again on each call, so a check made after a command reads the document as
    // that command left it. The id must be one that SetUp added, because the lookup's result is
    // used directly.
    const zandrel_vocrest_model::Note& at(std::uint64_t id) { return *session.document.find_note(id)->note; }
};

TEST_F(RestoreTest, AspectsResetTheirEditsAndRaiseRevisions) {
    // Only the mute is cleared by this aspect. The gain of -3 dB on the same note must stay, and
    // the one change raises the note's revision to 1.
    EXPECT_EQ(text(run(session, "edit.restore", R"({"select": "ids:1", "aspect": "unmute"})")), R"({"changed":[1]})");
    EXPECT_FALSE(at(1).edits.muted);
    EXPECT_EQ(at(1).edits.gain_db, -3.0f);
    EXPECT_EQ(at(1).revision, 1u);
    // Removes the handle at 250 but keeps the start moved by 5, which leaves a timing edit for the
    // next restore to take back.
    run(session, "edit.restore", R"({"select": "ids:2", "aspect": "time_handles"})");
    EXPECT_TRUE(at(2).edits.time.handles.empty());
    EXPECT_EQ(at(2).edits.time.start_delta, 5);
    run(session, "edit.restore", R"({"select": "ids:2", "aspect": "all"})");
    EXPECT_EQ(at(2).edits.pitch_offset_cents, 0.0f);
    EXPECT_EQ(at(2).edits.time.start_delta, 0);
    EXPECT_EQ(at(2).edits.assignment.forced_pitch_cents, 6200.0f);
    EXPECT_EQ(at(2).separation_before, Separation::soft);
    // The selector names note 1 only, yet all three notes are reported: this aspect covers the
    // whole file whatever is selected. Note 3 had no edits and still counts as changed, with its
    // revision raised to 1.
    EXPECT_EQ(text(run(session, "edit.restore", R"({"select": "ids:1", "aspect": "all_file"})")),
              R"({"changed":[1,2,3]})");
    EXPECT_EQ(at(3).revision, 1u);
}

TEST_F(RestoreTest, UnknownAspectOrEmptySelectionFailsAndChangesNothing) {
    const auto before = session.document;
    // Aspect names are matched exactly. A capital letter or a trailing blank makes the name
    // unknown, and the message repeats the name as it was given.
    EXPECT_EQ(text(run(session, "edit.restore", R"({"select": "all", "aspect": "Pitch"})")),
              R"("error: invalid arguments: unknown aspect Pitch")");
    EXPECT_EQ(text(run(session, "edit.restore", R"({"select": "all", "aspect": "pitch "})")),
              R"("error: invalid arguments: unknown aspect pitch ")");
    // With no "select" the command falls back on the document's selection, which is empty in this
    // fixture.
    EXPECT_EQ(text(run(session, "edit.restore", R"({"aspect": "pitch"})")), R"("error: no notes selected")");
    EXPECT_EQ(text(run(session, "edit.restore", R"({"select": "all"})")),
              R"("error: invalid arguments: edit.restore: missing field `aspect`")");
    EXPECT_EQ(session.document, before);
    // The command is undoable, so a failed run must also leave no step on the undo stack.
    EXPECT_TRUE(session.undo_stack.empty());
}

TEST(ClipboardTest, CopyAndPasteShareTheAudioAndGiveFreshIds) {
    Session copying = Session::make(48000);
    const auto source = add_source(copying, {note(1, 1000, 2000, 6000.0f), note(2, 3000, 4000, 6100.0f)});
    // This second source gets no entry in the session's audio, so that copying its note alone can
    // fail with "no audio".
    add_source(copying, {note(3, 0, 500, 6000.0f)}, 10000);
    copying.audio[source] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::silent(48000, 1, 480000));

    // The clipboard is reached through a function and belongs to no session, so a clip copied by
    // an earlier test in the same process would still be there. Without this reset the "nothing
    // copied" check would depend on the order of the tests.
    cmd_edit::clipboard().clip.reset();
    EXPECT_EQ(text(run(copying, "edit.paste", R"({"position": 0})")), R"("error: nothing copied")");
    EXPECT_EQ(text(run(copying, "edit.copy", R"({"select": "ids:9"})")), R"("error: nothing selected")");
    EXPECT_EQ(text(run(copying, "edit.copy", R"({"select": "ids:3"})")), R"("error: no audio")");
    // Notes 3 and 1 lie in different sources. Both are counted and listed in last_copied, in id
    // order, but the clip holds one note and names source 1, the one that has audio.
    EXPECT_EQ(text(run(copying, "edit.copy", R"({"select": "ids:3,1"})")), R"({"copied":2})");
    EXPECT_EQ(text((*copying.last_copied)["notes"]), "[1,3]");
    EXPECT_EQ(text((*copying.last_copied)["source"]), "1");
    EXPECT_EQ(cmd_edit::clipboard().clip->source.notes.size(), 1u);
    // Replaces the clip with both notes of the first source; the pastes below work from this one.
    EXPECT_EQ(text(run(copying, "edit.copy", R"({"select": "ids:2,1"})")), R"({"copied":2})");
    EXPECT_TRUE(copying.undo_stack.empty());

    Session pasting = Session::make(48000);
    add_source(pasting, {note(1, 0, 10, 6000.0f)});
    // Moves the counter well past the copied ids 1 and 2, so that the fresh ids 50 and 51 cannot
    // be mistaken for ids carried over by the copy.
    pasting.document.next_note_id = 50;
    // There is no track 77, so the paste makes a new track, which takes id 2. The next paste names
    // track 1, which exists, and lands there.
    EXPECT_EQ(text(run(pasting, "edit.paste", R"({"track": 77, "position": 24000})")),
              R"({"followed_tempo":false,"source":2,"track":2})");
    EXPECT_EQ(text(run(pasting, "edit.paste", R"({"track": 1, "position": 0})")),
              R"({"followed_tempo":false,"source":3,"track":1})");
    const auto& pasted = pasting.document.sources[1];
    ASSERT_EQ(pasted.notes.size(), 2u);
    EXPECT_EQ(pasted.notes[0].id, 50u);
    EXPECT_EQ(pasted.notes[1].id, 51u);
    // The position is where the first copied note must start. That note starts at sample 1000 of
    // its source, so the source's sample 0 has to sit at 23000 for the note to land on 24000.
    EXPECT_EQ(pasting.document.source_origin(2), 24000 - 1000);
    EXPECT_EQ(pasting.audio_of(2), copying.audio_of(source));
    // The clip reaches from the first note's start to the last note's end: 4000 - 1000 = 3000
    // samples, not the source's 480000.
    EXPECT_EQ(pasting.document.tracks[1].clips[0].length, 3000);
    EXPECT_EQ(pasting.undo_names(), (std::vector<std::string>{"edit.paste", "edit.paste"}));

    Session other_rate = Session::make(44100);
    EXPECT_EQ(text(run(other_rate, "edit.paste", R"({"position": 0})")),
              R"("error: the notes were copied at 48000 Hz and this project runs at 44100 Hz")");
}

TEST(ClipboardTest, PastedPotentialNotesTakeFreshIdsToo) {
    Session session = Session::make(48000);
    const auto source = add_source(session, {note(1, 1000, 2000, 6000.0f)});
    session.document.sources[0].potential_notes =
        std::vector<zandrel_vocrest_model::Note>{note(2, 1000, 2000, 6100.0f), note(3, 1500, 2000, 6200.0f)};
    // add_source counts only the ids of the notes it is given, which would leave the counter at 2.
    // The potential notes 2 and 3 were added afterwards by hand, so the counter has to be moved
    // past them here.
    session.document.next_note_id = 4;
    session.audio[source] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::silent(48000, 1, 480000));
    cmd_edit::clipboard().clip.reset();
    ASSERT_EQ(text(run(session, "edit.copy", R"({"select": "ids:1"})")), R"({"copied":1})");
    run(session, "edit.paste", R"({"position": 0})");
    run(session, "edit.paste", R"({"position": 0})");

    // Gathers the ids in the order they are stored, so the comparison below proves the order of
    // numbering as well as that no id occurs twice.
    std::vector<std::uint64_t> ids;
    for (const auto& s : session.document.sources) {
        for (const auto& n : s.notes) ids.push_back(n.id);
        for (const auto& n : s.potential_notes) ids.push_back(n.id);
    }
    // Each paste numbers its note, then its two potential notes, from the counter.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(session.document.next_note_id, 10u);
}

TEST(ClipboardTest, AutoStretchKeepsBeatPositionsUnderThePastingTempo) {
    Session copying = Session::make(48000);
    const auto source = add_source(copying, {note(1, 0, 24000, 6000.0f), note(2, 24000, 48000, 6000.0f)});
    copying.audio[source] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::silent(48000, 1, 480000));
    ASSERT_EQ(text(run(copying, "edit.copy", R"({"select": "all"})")), R"({"copied":2})");

    Session pasting = Session::make(48000);
    // A beat lasts 24000 samples at the copying tempo and 48000 at 60 bpm, both at 48000 Hz. Note
    // 1 fills the first beat and note 2 the second, so their edited spans must become 0 to 48000
    // and 48000 to 96000.
    pasting.document.tempo.bpm = 60.0;   // half the copying tempo
    pasting.transport.auto_stretch = true;
    EXPECT_EQ(text(run(pasting, "edit.paste", R"({"position": 0})")), R"({"followed_tempo":true,"source":1,"track":1})");
    const auto& notes = pasting.document.sources[0].notes;
    EXPECT_EQ(notes[0].edited_span().start, 0);
    EXPECT_EQ(notes[0].edited_span().end, 48000);
    EXPECT_EQ(notes[1].edited_span().start, 48000);
    EXPECT_EQ(notes[1].edited_span().end, 96000);
    EXPECT_EQ(notes[1].revision, 1u);
}

TEST(ReadOutTest, ReadNotesFollowsTheSelectionAndWritesEveryDetail) {
    Session session = Session::make(48000);
    // A note without a pitch has NaN as its centre. JSON has no NaN, so the read-out gives null
    // there, while the name still comes out as C-1, the note at 0 cents.
    auto silent = note(2, 200, 300, std::nanf(""));
    silent.kind = zandrel_vocrest_model::NoteKind::silent;
    add_source(session, {note(1, 0, 100, 6949.0f), silent, note(3, 400, 500, 6000.0f)}, 1000);
    // Id 99 belongs to no note and is passed over. The other two are read in the order of the
    // selection, so note 3 comes before note 1.
    session.document.selection = {3, 99, 1};
    const Value selected = run(session, "edit.read_notes");
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected.at(0)["id"].as_u64(), 3u);
    // The centre of 6949 cents lies 49 above A4 at 6900, just short of the halfway point to the
    // next semitone.
    EXPECT_EQ(text(selected.at(1)["name"]), R"("A4")");
    EXPECT_EQ(text(selected.at(1)["edits"]["fade_in"]), "null");
    EXPECT_EQ(text(selected.at(1)["edits"]["assignment"]["sibilant_ranges"]), "null");
    // Unset details are written as null and not left out, so the number of members does not depend
    // on the note's edits.
    EXPECT_EQ(selected.at(1).size(), 18u);
    const Value breath = run(session, "edit.read_notes", R"({"select": "ids:2"})");
    EXPECT_EQ(text(breath.at(0)["kind"]), R"("silent")");
    EXPECT_EQ(text(breath.at(0)["centre_cents"]), "null");
    EXPECT_EQ(text(breath.at(0)["name"]), R"("C-1")");
    EXPECT_EQ(text(run(session, "edit.read_notes", R"({"select": "bogus"})")),
              R"("error: invalid arguments: bad selector clause 'bogus'")");
}

// The read-out names notes as the MIDI export and Correct Pitch do: under "nearest" naming the
// project's scale decides inside the naming band, and the grid sits on the reference pitch.
TEST(ReadOutTest, ReadNotesNamesNotesByTheProjectScaleAndReferencePitch) {
    const std::int32_t major[] = {0, 2, 4, 5, 7, 9, 11};
    struct Case {
        const char* name;
        float centre;
        bool c_major;
        double reference;
        const char* expected;
    } cases[] = {
        {"between F and F# in C major", 6550.0f, true, 440.0, R"("F4")"},
        {"plain chromatic", 6550.0f, false, 440.0, R"("F#4")"},
        {"A4 at 442 Hz", 6957.0f, false, 442.0, R"("A4")"},
    };
    // 6550 lies halfway between F4 and F#4: C major holds only F, and without a scale the upper
    // note wins. At 442 Hz, A4 sits about 7.9 cents higher, near 6907.9, so 6957 is still within
    // 50 cents of it; measured from 6900 it would be 57 away.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = Session::make(48000);
        add_source(session, {note(1, 0, 24000, row.centre)});
        if (row.c_major) session.document.scale = zandrel_vocrest_model::Scale::from_semitones("C major", 0, major);
        session.document.reference_pitch = row.reference;
        session.document.prefs.pitch_naming = zandrel_vocrest_model::PitchNaming::nearest;
        EXPECT_EQ(text(run(session, "edit.read_notes").at(0)["name"]), row.expected);
    }
}

TEST(ReadOutTest, ReadAnalysisSummarisesTheInstalledDetection) {
    Session session = Session::make(48000);
    EXPECT_EQ(text(run(session, "edit.read_analysis")), R"("error: no source in the document")");
    add_source(session, {note(1, 0, 100, 6000.0f)});
    // A source named in the arguments must exist, and one that does not is an argument error. With
    // none named, the document's own source is read, which fails here for want of an analysis.
    EXPECT_EQ(text(run(session, "edit.read_analysis", R"({"source": 7})")), R"("error: invalid arguments: no source")");
    EXPECT_EQ(text(run(session, "edit.read_analysis")), R"("error: not detected")");
    zandrel_vocrest_model::Analysis analysis;
    analysis.frames.hop = 120;
    analysis.frames.f0_hz = {100.0f, 110.0f};
    analysis.tracker = "yin-viterbi-1";
    // The two beat positions and the two pitch values above are given out as counts, which is why
    // "beats" and "frames" both read 2.
    analysis.beats = zandrel_vocrest_model::BeatsCell::ready(zandrel_vocrest_model::Beats{{0, 100}, {}, 0.5f, "onset", ""});
    session.document.sources[0].analysis = zandrel_vocrest_model::share(analysis);
    const Value summary = run(session, "edit.read_analysis");
    EXPECT_EQ(text(summary["beats"]), "2");
    EXPECT_EQ(text(summary["beat_tracker"]), R"("onset")");
    EXPECT_EQ(text(summary["frames"]), "2");
    EXPECT_EQ(text(summary["hop"]), "120");
    EXPECT_EQ(text(summary["algorithm"]), R"("melodic")");
    EXPECT_EQ(summary.size(), 12u);
}

}  // namespace
