/*
 * Runs the assign commands by name with JSON arguments on small sessions built in memory, then
 * checks both the reply and the document. Replies are compared as JSON text, so the wording of
 * errors and the order of keys are part of what is tested. One builder gives notes without audio
 * for the editing commands; the other gives a tone with an analysis for the pitch search. Several
 * tests run a chain of commands on one session, so later expectations depend on the earlier calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_testing/test_signals.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::NoteKind;

// Two sources: source 1 holds notes 1 (0..1000) and 2 (1000..2000) with potential note 10
// over both, source 2 holds note 3.
Session two_sources() {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 1000, 6000.0f), note(2, 1000, 2000, 6200.0f)});
    add_source(session, {note(3, 0, 500, 6400.0f)});
    // The potential note differs from the others in both centre and curve, so an exchange of pitch
    // can be seen in each. It overlaps note 1 by 400 samples and note 2 by 600.
    Note potential = note(10, 600, 1600, 6100.0f);
    potential.kind = NoteKind::potential;
    potential.analysed.curve = {1.0f, 2.0f};
    // It is kept apart from the source's ordinary notes, which is why commands that look up a
    // plain note id do not find 10.
    session.document.sources[0].potential_notes = std::vector<Note>{potential};
    return session;
}

// The id must exist, since the lookup result is dereferenced unchecked. The reference points into
// the session, so the tests fetch it again after a command.
const Note& note_of(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }

TEST(AssignCommandsTest, ActivateSwitchesKindsAndRecordsTheDecision) {
    Session session = two_sources();
    // Note 3 becomes silent to show that activation switches only between active and potential.
    session.document.sources[1].notes.mut(0).kind = NoteKind::silent;
    EXPECT_EQ(text(run(session, "assign.activate", R"({"select": "ids:1,3", "active": false})")),
              R"({"changed":[1,3]})");
    EXPECT_EQ(note_of(session, 1).kind, NoteKind::potential);
    // The decision is stored beside the kind, so a choice made by hand can be told from no choice.
    EXPECT_EQ(note_of(session, 1).edits.assignment.activated, false);
    EXPECT_EQ(note_of(session, 3).kind, NoteKind::silent);   // a breath stays a breath
    EXPECT_EQ(note_of(session, 1).revision, 1u);
    run(session, "assign.activate", R"({"select": "ids:1,3", "active": true})");
    EXPECT_EQ(note_of(session, 1).kind, NoteKind::active);
    EXPECT_EQ(note_of(session, 3).kind, NoteKind::silent);
    // The decision is recorded for the silent note as well, although its kind stays the same.
    EXPECT_EQ(note_of(session, 3).edits.assignment.activated, true);
    // Without `select` the command falls back to the selection, which is empty here.
    EXPECT_EQ(text(run(session, "assign.activate", R"({"active": true})")), R"("error: no notes selected")");
}

TEST(AssignCommandsTest, ActivatingAPotentialNoteExchangesPitchWithTheNoteUnderIt) {
    Session session = two_sources();
    // Notes 1 and 2 overlap the potential note by 400 and 600 samples: note 2 takes its pitch.
    EXPECT_EQ(text(run(session, "assign.activate", R"({"potential": 10, "active": true})")), R"({"changed":[2]})");
    const Note& taken = note_of(session, 2);
    const Note& potential = session.document.sources[0].potential_notes[0];
    EXPECT_EQ(taken.analysed.centre_cents, 6100.0f);
    EXPECT_EQ(taken.analysed.curve.size(), 2u);
    EXPECT_EQ(potential.analysed.centre_cents, 6200.0f);
    // Note 2 had no curve, so the potential note ends with none: the pitch data is exchanged, not
    // copied.
    EXPECT_TRUE(potential.analysed.curve.empty());
    // Only the analysis moves. The note keeps its own place in the source, and only its revision
    // goes up.
    EXPECT_EQ(taken.span.start, 1000);
    EXPECT_EQ(taken.revision, 1u);
    EXPECT_EQ(potential.revision, 0u);

    // Equal overlaps go to the later note; a note deactivated by hand never counts.
    Session tie = two_sources();
    // From 500 to 1500 the potential note shares 500 samples with each of the two notes.
    tie.document.sources[0].potential_notes.mut(0).span = {500, 1500};
    EXPECT_EQ(text(run(tie, "assign.activate", R"({"potential": 10, "active": true})")), R"({"changed":[2]})");
    // With note 2 deactivated, note 1 is the only candidate left, so the same call now changes it.
    run(tie, "assign.activate", R"({"select": "ids:2", "active": false})");
    EXPECT_EQ(text(run(tie, "assign.activate", R"({"potential": 10, "active": true})")), R"({"changed":[1]})");
}

TEST(AssignCommandsTest, ActivationOfAPotentialNoteRefusesWhatItCannotDo) {
    struct Case {
        const char* name;
        const char* args;
        const char* expected;
    } cases[] = {
        {"deactivating", R"({"potential": 10, "active": false})",
         "error: invalid arguments: a potential note can only be activated"},
        {"unknown potential note", R"({"potential": 11, "active": true})",
         "error: invalid arguments: no potential note 11"},
        {"missing active", R"({"potential": 10})", "error: invalid arguments: assign.activate: missing field `active`"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case starts from a new session, so no row depends on the one before it.
        Session session = two_sources();
        EXPECT_EQ(text(run(session, "assign.activate", row.args)), std::string("\"") + row.expected + "\"");
    }
    Session touching = two_sources();
    // The potential note begins at 2000, where note 2 ends. Span ends are exclusive, so touching
    // is an overlap of 0 samples.
    touching.document.sources[0].potential_notes.mut(0).span = {2000, 2600};
    EXPECT_EQ(text(run(touching, "assign.activate", R"({"potential": 10, "active": true})")),
              R"("error: no active note under the potential note")");
}

TEST(AssignCommandsTest, NoteEditsSetAndClear) {
    Session session = two_sources();
    // 12345.5 is exact as a float, so the stored value can be compared without a tolerance.
    EXPECT_EQ(text(run(session, "assign.force_pitch", R"({"note": 1, "cents": 12345.5})")), R"({"changed":[1]})");
    EXPECT_EQ(note_of(session, 1).edits.assignment.forced_pitch_cents, 12345.5f);
    run(session, "assign.force_pitch", R"({"note": 1})");
    EXPECT_FALSE(note_of(session, 1).edits.assignment.forced_pitch_cents);

    // Position 0 is a real value and must not be mistaken for an empty optional.
    EXPECT_EQ(text(run(session, "assign.set_starting_point", R"({"note": 1, "position": 0})")), R"({"changed":[1]})");
    EXPECT_EQ(note_of(session, 1).analysed.start_point, 0);
    EXPECT_EQ(note_of(session, 1).edits.assignment.starting_point, 0);
    EXPECT_EQ(text(run(session, "assign.set_starting_point", R"({"note": 1, "position": 1000})")),
              R"("error: invalid arguments: starting point must be inside the note")");
    run(session, "assign.set_starting_point", R"({"note": 1, "position": null})");
    EXPECT_FALSE(note_of(session, 1).analysed.start_point);
    EXPECT_FALSE(note_of(session, 1).edits.assignment.starting_point);

    // Unsorted and overlapping ranges inside the note are kept as given; [] means no sibilants.
    run(session, "assign.set_sibilant_ranges", R"({"note": 2, "ranges": [[1500, 1600], {"start": 1000, "end": 1550}]})");
    ASSERT_TRUE(note_of(session, 2).edits.assignment.sibilant_ranges);
    EXPECT_EQ(*note_of(session, 2).edits.assignment.sibilant_ranges,
              (std::vector<zandrel_vocrest_model::SampleSpan>{{1500, 1600}, {1000, 1550}}));
    run(session, "assign.set_sibilant_ranges", R"({"note": 2, "ranges": []})");
    // The optional holds an empty list here, which differs from the empty optional after the next
    // call.
    EXPECT_TRUE(note_of(session, 2).edits.assignment.sibilant_ranges->empty());
    run(session, "assign.set_sibilant_ranges", R"({"note": 2})");
    EXPECT_FALSE(note_of(session, 2).edits.assignment.sibilant_ranges);
    // In turn: an empty range, a start one sample early, an end one sample late, and a reversed
    // range.
    for (const char* ranges : {"[[1000, 1000]]", "[[999, 1200]]", "[[1500, 2001]]", "[[1600, 1500]]"}) {
        SCOPED_TRACE(ranges);
        EXPECT_EQ(text(run(session, "assign.set_sibilant_ranges", std::string(R"({"note": 2, "ranges": )") + ranges + "}")),
                  R"("error: invalid arguments: sibilant ranges must lie inside the note")");
    }
    // Note 10 exists only as a potential note, so all three commands must refuse it.
    for (const char* command : {"assign.force_pitch", "assign.set_starting_point", "assign.set_sibilant_ranges"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(text(run(session, command, R"({"note": 10})")), R"("error: invalid arguments: no note")");
    }
    // Four calls changed note 1: pitch set and cleared, starting point set and cleared. The
    // refused position of 1000 must not count.
    EXPECT_EQ(note_of(session, 1).revision, 4u);
}

TEST(AssignCommandsTest, EnergySharesOutsideTheRangeAreRefused) {
    Session session = two_sources();
    // 0 and 200 are the two ends of the range, and both are valid.
    EXPECT_EQ(text(run(session, "assign.set_energy_share", R"({"select": "ids:1,2", "pct": 0})")),
              R"({"changed":[1,2]})");
    EXPECT_EQ(note_of(session, 1).edits.assignment.energy_share_pct, 0.0f);
    run(session, "assign.set_energy_share", R"({"select": "ids:1", "pct": 200})");
    EXPECT_EQ(note_of(session, 1).edits.assignment.energy_share_pct, 200.0f);
    for (const char* pct : {"-5", "250"})
        EXPECT_EQ(text(run(session, "assign.set_energy_share", std::string(R"({"select": "ids:1", "pct": )") + pct + "}")),
                  std::string(R"("error: invalid arguments: assign.set_energy_share: `pct` out of range 0 to 200: )") +
                      pct + "\"");
    // The refused calls leave the last accepted share in place.
    EXPECT_EQ(note_of(session, 1).edits.assignment.energy_share_pct, 200.0f);
    EXPECT_EQ(text(run(session, "assign.set_energy_share", R"({"pct": 50})")), R"("error: no notes selected")");
}

TEST(AssignCommandsTest, ChordsAndKeysCopyBetweenSongAndSourceAndUndoTakesThemBack) {
    Session session = two_sources();
    zandrel_vocrest_model::ChordSpan chord;
    chord.start_beat = 0.0;
    chord.end_beat = 4.0;
    session.document.chords = {chord};
    // The source has no analysis record yet, so there is nowhere to copy the chords to.
    EXPECT_EQ(text(run(session, "assign.copy_song_to_assignment")), R"("error: not detected")");
    session.document.sources[0].analysis = zandrel_vocrest_model::share({});
    // Holding on to the old record lets the test see whether the command writes into shared data.
    const auto before = session.document.sources[0].analysis;
    // Without a `source` argument the first source is used.
    EXPECT_EQ(text(run(session, "assign.copy_song_to_assignment")), R"({"source":1})");
    const auto& analysis = *session.document.sources[0].analysis;
    ASSERT_TRUE(analysis.chords && analysis.keys);
    EXPECT_EQ(analysis.chords->size(), 1u);
    // The document has no keys, yet the copy sets an empty list: chords and keys are both written,
    // even when one has no entries.
    EXPECT_TRUE(analysis.keys->empty());
    EXPECT_FALSE(before->chords);   // the shared record was copied, not changed
    run(session, "edit.undo");
    EXPECT_FALSE(session.document.sources[0].analysis->chords);

    // Keys but no chords: only the document's keys are replaced.
    auto with_keys = *before;
    // The record copied here has no chords, so the document must keep its one chord while it
    // receives two keys. The reply counts what the document holds afterwards.
    with_keys.keys = std::vector<zandrel_vocrest_model::KeySpan>(2);
    session.document.sources[0].analysis = zandrel_vocrest_model::share(with_keys);
    EXPECT_EQ(text(run(session, "assign.copy_assignment_to_song", R"({"source": 1})")), R"({"chords":1,"keys":2})");

    EXPECT_EQ(text(run(session, "assign.copy_song_to_assignment", R"({"source": 9})")),
              R"("error: invalid arguments: no source 9")");
    EXPECT_EQ(text(run(session, "assign.copy_assignment_to_song", R"({"source": 9})")), R"("error: not detected")");
    Session empty = Session::make(48000);
    EXPECT_EQ(text(run(empty, "assign.copy_assignment_to_song")), R"("error: no source in the document")");
}

// One source of 1.5 s: 0.5 s of A3 (220 Hz), the rest silent; its analysis was made on a hop
// of 240 samples while the installed settings hop 120.
Session searchable() {
    Session session = Session::make(48000);
    Note held = note(1, 0, 24000, 5700.0f);
    // The starting value of 3 is deliberately not the expected 0, so the search test can see that
    // the field was written.
    held.analysed.frame_start = 3;
    add_source(session, {held});
    std::vector<float> samples = zandrel_vocrest_testing::test_signals::sine(220.0, 48000.0, 24000, 0.5);
    // The extra samples are silence, which gives the failure test a stretch without pitch.
    samples.resize(72000, 0.0f);
    // The audio map is keyed by source id, and the first source added has id 1.
    session.audio[1] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(
        zandrel_vocrest_model::AudioBuffer::mono(48000, samples));
    zandrel_vocrest_model::Analysis analysis;
    analysis.frames.hop = 240;
    analysis.frames.sample_rate = 48000;
    // 300 frames of 240 samples cover the full 72000 samples.
    analysis.frames.f0_hz.assign(300, 220.0f);
    session.document.sources[0].analysis = zandrel_vocrest_model::share(analysis);
    session.settings_mut().detect.frames.hop_seconds = 0.0025;
    return session;
}

TEST(AssignCommandsTest, SearchPitchFindsThePitchInsideTheBandOnTheSourcesOwnHop) {
    Session session = searchable();
    // The target lies 50 cents above the tone at 5700, so a centre near 5700 must come from the
    // audio and not from the argument.
    const Value result = run(session, "assign.search_pitch", R"({"note": 1, "cents": 5750, "range_cents": 300})");
    ASSERT_TRUE(result.is_object()) << text(result);
    const Note& searched = note_of(session, 1);
    EXPECT_NEAR(searched.analysed.centre_cents, 5700.0, 5.0);
    EXPECT_EQ(result["centre_cents"].as_f64(), static_cast<double>(searched.analysed.centre_cents));
    EXPECT_EQ(result["note"].as_u64(), 1u);
    // The curve lies on the analysis' hop of 240 samples: 24000 / 240 frames from frame 0.
    EXPECT_EQ(searched.analysed.frame_start, 0u);
    // On the hop of 120 from the settings the curve would have 200 points, so 100 proves that the
    // source's hop was used.
    EXPECT_EQ(searched.analysed.curve.size(), 100u);
    EXPECT_EQ(searched.analysed.drift.size(), 100u);
    EXPECT_EQ(searched.analysed.plausibility, 1.0f);
    EXPECT_EQ(searched.revision, 1u);
}

TEST(AssignCommandsTest, SearchPitchFailuresLeaveTheNoteAlone) {
    Session session = searchable();
    // Nothing sounds inside a narrow band two octaves up.
    EXPECT_EQ(text(run(session, "assign.search_pitch", R"({"note": 1, "cents": 8100, "range_cents": 100})")),
              R"("error: no pitch found near the target")");
    session.document.sources[0].notes.mut(0).span = {48000, 72000};   // the silent part
    // A copy, not a reference, because the note is compared with its earlier state after the
    // command.
    const Note before = note_of(session, 1);
    EXPECT_EQ(text(run(session, "assign.search_pitch", R"({"note": 1, "cents": 5700})")),
              R"("error: no pitch found near the target")");
    EXPECT_EQ(note_of(session, 1).analysed.centre_cents, before.analysed.centre_cents);
    EXPECT_EQ(note_of(session, 1).revision, 0u);
    EXPECT_EQ(text(run(session, "assign.search_pitch", R"({"note": 7, "cents": 5700})")),
              R"("error: invalid arguments: no note 7")");
    // The note is looked up before the audio, so a valid id is needed to reach this error.
    session.audio.clear();
    EXPECT_EQ(text(run(session, "assign.search_pitch", R"({"note": 1, "cents": 5700})")), R"("error: no audio")");
}

TEST(AssignCommandsTest, SchemasNameTheRecordsAndTheirDefaults) {
    const Value search = registry::find("assign.search_pitch")->schema();
    EXPECT_EQ(search["title"].as_string(), "Search");
    // The required names come out in alphabetical order, not in the order in which the fields are
    // declared.
    EXPECT_EQ(text(search["required"]), R"(["cents","note"])");
    EXPECT_EQ(search["properties"]["range_cents"]["default"].as_f64(), 700.0);
    const Value activate = registry::find("assign.activate")->schema();
    EXPECT_TRUE(activate["properties"]["potential"]["default"].is_null());
    Session session = two_sources();
    // The message contains the name given in the argument record, so renaming the record changes
    // what users see.
    EXPECT_EQ(text(run(session, "assign.force_pitch", "5")),
              R"("error: invalid arguments: assign.force_pitch: invalid type: integer `5`, expected struct Force")");
}

}  // namespace
