/*
 * These tests check a Document and the sources, notes, tracks and clips it holds: the defaults of
 * a new one, the lengths and origins derived from clips, lookups by id or beat, note order, and
 * what copies share. Small builders make the notes, sources and tracks, and each test puts them in
 * a fresh document or source. Copies share storage until one side is changed through a mutating
 * call, so several tests copy first, change one side, then compare both. Where ids or spans
 * overlap, the expected result is the first match in list order.
 */
#include "zandrel_vocrest_model/document.h"

#include <limits>

#include <gtest/gtest.h>

namespace zandrel_vocrest_model {
namespace {

// Every note built here spans 100 samples from its start, so tests vary only the id, the start and
// the centre, which is the second sort key after the start.
Note note(std::uint64_t id, std::int64_t start, float centre) {
    Note n;
    n.id = id;
    n.span = {start, start + 100};
    n.analysed.centre_cents = centre;
    return n;
}

Source source(std::uint32_t id, std::vector<Note> notes) {
    Source s;
    s.id = id;
    s.name = "take " + std::to_string(id);
    s.notes = std::move(notes);
    return s;
}

Track track(std::uint32_t id, std::vector<Clip> clips) {
    Track t;
    t.id = id;
    t.name = "track";
    t.clips = std::move(clips);
    return t;
}

TEST(DocumentTest, NewDocument) {
    const Document doc = Document::make(44100);
    EXPECT_EQ(doc.schema_version, 2u);
    EXPECT_EQ(doc.rules, 7u);
    EXPECT_EQ(doc.sample_rate, 44100u);
    EXPECT_EQ(doc.tempo.bpm, 120.0);
    ASSERT_EQ(doc.tempo.points.size(), 1u);
    EXPECT_EQ(doc.tempo.points[0], (TempoPoint{0.0, 0.0}));
    EXPECT_EQ(doc.tempo.sample_rate, 44100u);
    ASSERT_EQ(doc.time_signatures.changes.size(), 1u);
    EXPECT_EQ(doc.time_signatures.changes[0], (TimeSignature{0, 4, 4, false}));
    EXPECT_EQ(doc.scale, scale::chromatic_et());
    EXPECT_EQ(doc.reference_pitch, 440.0);
    EXPECT_EQ(doc.reference_source, ReferenceSource::concert);
    EXPECT_EQ(doc.prefs.pitch_naming, PitchNaming::offset);
    EXPECT_EQ(doc.next_note_id, 1u);
    EXPECT_EQ(doc.next_source_id, 1u);
    EXPECT_EQ(doc.next_track_id, 1u);
    EXPECT_TRUE(doc.tracks.empty());
    EXPECT_TRUE(doc.sources.empty());
    EXPECT_FALSE(doc.locators);
    EXPECT_TRUE(doc.applied_macros.is_empty());
    // Taking an id changes the counter, so this needs a non-const copy. Each call returns the
    // current value and then advances it: 1, then 2, leaving 3 as the next.
    Document changed = doc;
    EXPECT_EQ(changed.take_note_id(), 1u);
    EXPECT_EQ(changed.take_note_id(), 2u);
    EXPECT_EQ(changed.next_note_id, 3u);
}

TEST(DocumentTest, Length) {
    Document doc = Document::make(48000);
    EXPECT_EQ(doc.length(), 0);
    doc.tracks.push_back(track(1, {}));
    EXPECT_EQ(doc.length(), 0);
    // Clip values are listed as source id, start, offset into the source and length, so this clip
    // ends at -500 + 100 = -400.
    doc.tracks.mut(0).clips.push_back({1, -500, 0, 100});
    EXPECT_EQ(doc.length(), -400);   // the first clip starts the comparison, not 0
    doc.tracks.mut(0).clips = {{1, 0, 0, 1000}};
    // The length is the latest clip end over all tracks: the first track ends at 1000, this one at
    // 4000 + 1000 = 5000.
    doc.tracks.push_back(track(2, {{2, 4000, 0, 1000}}));
    EXPECT_EQ(doc.length(), 5000);
}

// Clip values come from project files; ends and origins beyond the 64-bit range stop at its
// ends instead of overflowing.
TEST(DocumentTest, ClipArithmeticSaturates) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    Document doc = Document::make(48000);
    // Both results leave the range at the top: the end is top - 5 + 100, and the origin is the
    // start minus the offset, where subtracting the lowest value adds 2^63.
    doc.tracks.push_back(track(1, {{1, top - 5, bottom, 100}}));
    EXPECT_EQ(doc.length(), top);
    EXPECT_EQ(doc.source_origin(1), top);
    // A negative length pulls the end below the start, so the lower limit has to hold as well; the
    // origin, bottom - 1, meets the same limit.
    EXPECT_EQ((Clip{1, bottom, 1, -1}).end(), bottom);
    EXPECT_EQ((Clip{1, bottom, 1, -1}).origin(), bottom);
    // The true distance is 2^64 - 1, which a signed 64-bit length cannot hold.
    EXPECT_EQ((SampleSpan{bottom, top}).length(), top);
}

TEST(DocumentTest, SourceOriginAndTrackOfSource) {
    Document doc = Document::make(48000);
    // An origin is where sample 0 of the source would fall on the timeline: 1000 - 200 = 800 here.
    // The clip of source 7 on the next track gives 0, so the two candidates can be told apart.
    doc.tracks.push_back(track(1, {{7, 1000, 200, 50}}));
    doc.tracks.push_back(track(2, {{7, 0, 0, 50}, {8, 30, 10, 5}}));
    EXPECT_EQ(doc.source_origin(7), 800);   // the earlier track wins over the earlier clip
    EXPECT_EQ(doc.source_origin(8), 20);
    // A source that no clip uses gets origin 0, which is also a valid origin; track_of_source
    // tells the cases apart by returning null.
    EXPECT_EQ(doc.source_origin(9), 0);
    ASSERT_NE(doc.track_of_source(8), nullptr);
    EXPECT_EQ(doc.track_of_source(8)->id, 2u);
    EXPECT_EQ(doc.track_of_source(9), nullptr);
    ASSERT_NE(doc.track(2), nullptr);
    EXPECT_EQ(doc.track(2)->clips.size(), 2u);
    EXPECT_EQ(doc.track(3), nullptr);
}

TEST(DocumentTest, LookupsByIdFollowChangesToTheLists) {
    Document doc = Document::make(48000);
    doc.sources.push_back(source(3, {note(1, 0, 6000)}));
    doc.sources.push_back(source(5, {note(2, 0, 6000)}));
    ASSERT_NE(doc.source(5), nullptr);
    EXPECT_EQ(doc.source(5)->name, "take 5");
    // Erasing the first source moves source 5 from index 1 to index 0, so a position remembered
    // from the lookup above would now be wrong.
    doc.sources.erase(doc.sources.begin());
    ASSERT_NE(doc.source(5), nullptr);
    EXPECT_EQ(doc.source(5)->id, 5u);
    EXPECT_EQ(doc.source(3), nullptr);
    // Here the list keeps its size and only an id changes, so a lookup cannot rely on the size
    // alone to notice the change.
    doc.sources[0].id = 9;
    EXPECT_EQ(doc.source(5), nullptr);
    EXPECT_NE(doc.source(9), nullptr);
}

TEST(DocumentTest, FindNote) {
    Document doc = Document::make(48000);
    Source first = source(1, {note(10, 0, 6000), note(11, 100, 6000)});
    first.potential_notes = std::vector<Note>{note(12, 0, 6000)};
    doc.sources.push_back(first);
    doc.sources.push_back(source(2, {note(11, 500, 5000)}));
    const auto found = doc.find_note(11);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, 1u);
    EXPECT_EQ(found->note->span.start, 100);   // the earlier source wins
    EXPECT_FALSE(doc.find_note(12));          // potential notes are not searched
    // The pointer leads to the note stored in the document, so the write must show up at index 1
    // of the first source.
    Note* changed = doc.find_note_mut(11);
    ASSERT_NE(changed, nullptr);
    changed->revision = 4;
    EXPECT_EQ(doc.sources[0].notes[1].revision, 4u);
    EXPECT_EQ(doc.find_note_mut(12), nullptr);
}

TEST(DocumentTest, KeyAndChordAt) {
    Document doc = Document::make(48000);
    KeySpan a;
    a.start_beat = 0.0;
    a.end_beat = 4.0;
    KeySpan b = a;
    b.start_beat = 4.0;
    b.end_beat = 8.0;
    b.tonic = 7;
    // This span covers beats 0 to 4 like the first one but comes last in the list, so finding the
    // first at beat 0 shows that list order decides.
    KeySpan overlapping = a;
    overlapping.tonic = 2;
    doc.keys = {a, b, overlapping};
    EXPECT_EQ(doc.key_at(0.0), &doc.keys[0]);
    EXPECT_EQ(doc.key_at(4.0), &doc.keys[1]);   // an end beat belongs to the next span
    EXPECT_EQ(doc.key_at(8.0), nullptr);
    // Comparisons with NaN are false, so a NaN beat must fall in no span; a test written as "not
    // before the start and not after the end" would wrongly accept it.
    EXPECT_EQ(doc.key_at(std::numeric_limits<double>::quiet_NaN()), nullptr);
    ChordSpan chord;
    chord.start_beat = 2.0;
    chord.end_beat = 3.0;
    doc.chords = {chord};
    EXPECT_EQ(doc.chord_at(2.5), &doc.chords[0]);
    EXPECT_EQ(doc.chord_at(3.0), nullptr);
}

TEST(SourceTest, SortNotesUsesAValidOrderingWithNan) {
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    // Notes sort by start, then by centre: id 4 starts at 50, ids 3 and 2 share 100 and are split
    // by 5900 < 6000, and id 1 comes last at 200.
    Source s = source(1, {note(1, 200, 5000), note(2, 100, 6000), note(3, 100, 5900), note(4, 50, 7000)});
    s.potential_notes = std::vector<Note>{note(9, 900, 0), note(8, 100, 0)};
    s.sort_notes();
    std::vector<std::uint64_t> ids;
    for (const Note& n : s.notes) ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 3, 2, 1}));
    // Sorting leaves the potential notes as they were: the one at 900 still stands before the one
    // at 100.
    EXPECT_EQ(s.potential_notes[0].id, 9u);

    // Many equal starts with NaN centres: a NaN centre sorts after every number, stably.
    std::vector<Note> mixed;
    // Every third centre is NaN and the rest fall as i grows (5999, 5998, 5996), so the numbers
    // must be reversed while the NaN notes keep their order. Comparing NaN with a plain < is no
    // valid ordering for a standard sort, which makes its behaviour undefined.
    for (std::uint64_t i = 0; i < 40; ++i) mixed.push_back(note(i, 0, i % 3 == 0 ? nan_f : 6000.0f - float(i)));
    s.notes = mixed;
    s.sort_notes();
    for (std::size_t i = 1; i < s.notes.size(); ++i) {
        const float before = s.notes[i - 1].analysed.centre_cents;
        const float after = s.notes[i].analysed.centre_cents;
        EXPECT_FALSE(before != before && after == after) << "a number after a NaN at " << i;
        // A value that differs from itself is NaN. Ids were given in insertion order, so rising
        // ids among equal centres, or among NaN ones, prove the sort stable.
        if (before == after || (before != before && after != after)) {
            EXPECT_LT(s.notes[i - 1].id, s.notes[i].id);
        } else if (after == after) {
            EXPECT_LT(before, after);
        }
    }
}

TEST(SourceTest, CopiesShareTheAnalysisButNotChangedNotes) {
    Source original = source(1, {note(1, 0, 6000)});
    Analysis analysis;
    analysis.tracker = "yin-viterbi-1";
    original.analysis = share(std::move(analysis));
    Source copy = original;
    copy.notes.mut(0).edits.gain_db = -6.0f;
    EXPECT_EQ(original.notes[0].edits.gain_db, 0.0f);
    EXPECT_EQ(copy.analysis.get(), original.analysis.get());
    // Exactly two owners, the original and its copy: changing the copy's notes above did not
    // duplicate the analysis.
    EXPECT_EQ(original.analysis.use_count(), 2);

    // The analysis is shared at this point, so mutable access has to give the copy its own before
    // the write; otherwise the original's tracker would change too.
    copy.analysis_mut().tracker = "changed";
    EXPECT_NE(copy.analysis.get(), original.analysis.get());
    EXPECT_EQ(original.analysis->tracker, "yin-viterbi-1");
}

TEST(AnalysisTest, CopyingSharesThePendingBeats) {
    std::promise<std::optional<Beats>> promise;
    Analysis analysis;
    analysis.beats = BeatsCell::pending(promise.get_future());
    // The copy is made while the result is still pending. Both cells must lead to the same result,
    // because a std::future can deliver its value only once.
    const Analysis copy = analysis;
    Beats beats;
    beats.beats = {1, 2};
    promise.set_value(beats);
    ASSERT_TRUE(copy.beats.is_some());
    EXPECT_FALSE(analysis.beats.is_pending());
    ASSERT_NE(analysis.beats.peek(), nullptr);
    EXPECT_EQ(analysis.beats.peek()->beats, beats.beats);
}

TEST(DocumentTest, CopyIsIndependentWhereItChanges) {
    Document doc = Document::make(48000);
    doc.sources.push_back(source(1, {note(1, 0, 6000), note(2, 100, 6100)}));
    doc.tracks.push_back(track(1, {{1, 0, 0, 48000}}));
    // The snapshot is taken before any edit, as an undo step would need: later changes to notes
    // and tracks must not reach it.
    const Document snapshot = doc;
    EXPECT_TRUE(snapshot.sources[0].notes.shares_with(doc.sources[0].notes));
    doc.find_note_mut(2)->edits.pitch_offset_cents = 50.0f;
    doc.tracks.mut(0).gain_db = -3.0f;
    EXPECT_EQ(snapshot.find_note(2)->note->edits.pitch_offset_cents, 0.0f);
    EXPECT_EQ(snapshot.tracks[0].gain_db, 0.0f);
    EXPECT_NE(snapshot, doc);
    EXPECT_EQ(snapshot, Document(snapshot));
}

}  // namespace
}  // namespace zandrel_vocrest_model
