/*
 * Checks the note-to-event conversion, the tempo map made from beats, and the choice between a
 * fresh and an early analysis. Two helpers build plain notes and a session holding them as source
 * 1 on one track; tests then alter single fields. Several tests place the source away from zero,
 * so that a missing or doubled origin would show in the expected numbers.
 */
#include "zandrel_vocrest_commands/rhythm_source.h"

#include <gtest/gtest.h>

namespace {

using namespace zandrel_vocrest_commands;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::NoteKind;

// Each note lasts 4800 samples, 0.1 s at the sessions' rate of 48000, and passes the event filter
// unless its kind is changed.
Note event_note(std::uint64_t id, std::int64_t start, NoteKind kind = NoteKind::active) {
    Note note;
    note.id = id;
    note.kind = kind;
    note.span = {start, start + 4800};
    note.analysed.plausibility = 1.0f;
    note.analysed.energy = 0.25f;
    return note;
}

// The clip's position is what gives the source its origin on the timeline, so `origin` reaches the
// code under test through it.
Session session_with(std::vector<Note> notes, std::int64_t origin = 0) {
    Session session = Session::make(48000);
    zandrel_vocrest_model::Source source;
    source.id = 1;
    source.notes = std::move(notes);
    session.document.sources.push_back(std::move(source));
    zandrel_vocrest_model::Track track;
    track.id = 1;
    track.clips.push_back({1, origin, 0, 4'800'000});
    session.document.tracks.push_back(track);
    return session;
}

TEST(RhythmSourceTest, EventsComeFromSoundingPlausibleNotesInTimeOrder) {
    Note potential = event_note(2, 9600, NoteKind::potential);
    potential.edits.assignment.activated = true;
    Note switched_off = event_note(3, 14400);
    switched_off.edits.assignment.activated = false;
    Note implausible = event_note(4, 19200);
    implausible.analysed.plausibility = 0.0f;
    Note with_onset = event_note(5, 24000);
    with_onset.analysed.onset = 26400;
    with_onset.edits.time.start_delta = 1000;   // timing edits do not move the anchor
    Note quiet = event_note(6, 0);
    quiet.analysed.energy = 0.0f;
    // The quiet note is listed late but starts at 0, level with note 1, so it must move forward
    // yet stay behind note 1. The silent note has no activation choice and drops out.
    Session session = session_with({event_note(1, 0), potential, switched_off, implausible, with_onset, quiet,
                                    event_note(7, 4800, NoteKind::silent)},
                                   48000);
    const auto events = rhythm_source::rhythm_events(session, 1);
    EXPECT_EQ(events.note_ids, (std::vector<std::uint64_t>{1, 6, 2, 5}));
    ASSERT_EQ(events.events.size(), 4u);
    // Zero energy is raised to the floor, compared here as a double.
    EXPECT_DOUBLE_EQ(events.events[1].level, 0.000001);
    EXPECT_DOUBLE_EQ(events.events[2].time, 0.2);
    // The onset at 26400 sets the time, not the span start at 24000, and neither the origin of
    // 48000 nor the start edit shows in it. The length still covers the whole span.
    EXPECT_DOUBLE_EQ(events.events[3].time, 0.55);
    EXPECT_DOUBLE_EQ(events.events[3].length, 0.1);
    EXPECT_TRUE(rhythm_source::rhythm_events(session, 9).events.empty());
}

TEST(RhythmSourceTest, TempoMapNeedsTwoBeats) {
    Session session = session_with({}, 1000);
    rhythm_source::Rhythm rhythm;
    rhythm.beats = {0.5};
    // A single beat has no interval to take a tempo from, so no map is made.
    EXPECT_FALSE(rhythm_source::rhythm_map(session, 1, rhythm));
    rhythm.beats = {0.5, 1.0};
    const auto map = rhythm_source::rhythm_map(session, 1, rhythm);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->points.size(), 2u);
    EXPECT_EQ(map->points[0].beat, 0.0);
    EXPECT_EQ(map->points[0].sample, 24000.0 + 1000.0);
    EXPECT_EQ(map->origin(), zandrel_vocrest_model::TempoOrigin::detected);
}

TEST(RhythmSourceTest, AnalysesRunOnSteadyNotesAndOnAnEmptySource) {
    std::vector<Note> notes;
    // Starts 24000 samples apart are 0.5 s apart, which is 120 beats per minute.
    for (int i = 0; i < 32; ++i) notes.push_back(event_note(static_cast<std::uint64_t>(i + 1), i * 24000));
    Session session = session_with(notes);
    const auto free = rhythm_source::source_rhythm(session, 1);
    EXPECT_EQ(free.note_ids.size(), 32u);
    // The tolerance of 3 is one such step at 120.
    EXPECT_NEAR(free.rhythm.median_bpm, 120.0, 3.0);   // the analysis steps its tempos by 2.5 %
    const auto on_map = rhythm_source::source_rhythm_on_map(session, 1);
    EXPECT_EQ(on_map.note_ids.size(), 32u);
    Session empty = session_with({});
    EXPECT_TRUE(rhythm_source::source_rhythm_on_map(empty, 1).rhythm.beats.empty());
    EXPECT_TRUE(rhythm_source::quantize_rhythm(empty, 1).note_ids.empty());
}

// An analysis made ahead from notes before they were installed stands in only when its events
// are the source's own now; otherwise the source's notes are analysed.
TEST(RhythmSourceTest, AnAnalysisMadeAheadIsTakenOnlyForTheSameEvents) {
    std::vector<Note> notes;
    for (int i = 0; i < 32; ++i) notes.push_back(event_note(static_cast<std::uint64_t>(i + 1), i * 24000));
    Session session = session_with(notes, 48000);
    rhythm_source::EarlyRhythm early;
    // The origin must be the one the session gives the source. Times come out relative to it, and
    // the next check compares them with the session's events exactly.
    early.events = rhythm_source::note_events(notes, 48000, 48000).events;
    EXPECT_EQ(early.events, rhythm_source::rhythm_events(session, 1).events);
    early.rhythm.median_bpm = 77.0;   // a mark: not what the analysis gives
    EXPECT_EQ(rhythm_source::source_rhythm(session, 1, &early).rhythm.median_bpm, 77.0);
    EXPECT_EQ(rhythm_source::source_rhythm(session, 1, &early).note_ids.size(), 32u);
    // One event fewer makes the lists differ, so the marked 77 must give way to a fresh analysis
    // of all 32 notes.
    early.events.pop_back();
    EXPECT_NEAR(rhythm_source::source_rhythm(session, 1, &early).rhythm.median_bpm, 120.0, 3.0);
}

}  // namespace
