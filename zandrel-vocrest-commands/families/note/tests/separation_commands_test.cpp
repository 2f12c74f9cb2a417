// The separation commands through the command table: cuts with their margins and positions,
// trill cuts, merging, separation types and deleting.
#include "zandrel_vocrest_commands/cmd_note.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../../../registry/tests/fixtures.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::NoteKind;
using zandrel_vocrest_model::Separation;

// These tests run the separation commands on small hand-built notes and check both the returned
// value and the notes left in the document. Results are compared as JSON text, and a refused
// command returns a string that begins with "error:". Commands given no "select" work on the
// document's selection, which several tests therefore set first. The lookup helper dereferences
// its result unchecked, so the id must exist.
const Note& find(const Session& session, std::uint64_t id) { return *session.document.find_note(id)->note; }

// Note 1 spans samples 1000 to 5000 of a source analysed with a hop of 256; note 2 follows.
Session one_note_with_hop() {
    Session session = Session::make(48000);
    add_source(session, {note(1, 1000, 5000, 6000.0f), note(2, 24000, 30000, 6200.0f)});
    zandrel_vocrest_model::Analysis analysis;
    // The cut margin is worked from this hop, so the limits tested below follow from it.
    analysis.frames.hop = 256;
    session.document.sources[0].analysis = zandrel_vocrest_model::share(analysis);
    return session;
}

TEST(NoteSeparateTest, CutsStrictlyInsideTheNoteByMoreThanAHop) {
    // The margin itself is refused at both ends: 1000 + 256 = 1256 and 5000 - 256 = 4744 fail,
    // while one sample further in, 1257 and 4743, passes.
    struct Case {
        std::int64_t position;
        bool accepted;
    } cases[] = {{1256, false}, {1257, true}, {4744, false}, {4743, true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.position);
        // An accepted cut changes the notes and uses up an id, so each row needs its own session
        // for the expected id 3 to hold.
        Session session = one_note_with_hop();
        const auto result =
            run(session, "note.separate", R"({"note": 1, "position": )" + std::to_string(row.position) + "}");
        if (!row.accepted) {
            EXPECT_EQ(result, Value("error: invalid arguments: separation position must be inside the note"));
            EXPECT_EQ(session.document.next_note_id, 3u);   // the id taken is given back
            continue;
        }
        // The left part keeps the id of the note that was cut; the right part takes the next free
        // one.
        EXPECT_EQ(text(result), R"({"left":1,"right":3})");
        const auto& notes = session.document.sources[0].notes;
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].span, (zandrel_vocrest_model::SampleSpan{1000, row.position}));
        EXPECT_EQ(notes[1].id, 3u);
        // The right part starts on the very sample where the left part ends, so the two still
        // cover 1000 to 5000 without gap or overlap.
        EXPECT_EQ(notes[1].span, (zandrel_vocrest_model::SampleSpan{row.position, 5000}));
        // No "hard" argument was given, so the cut is soft, and the right part also records that
        // it began that way.
        EXPECT_EQ(notes[1].separation_before, Separation::soft);
        EXPECT_TRUE(notes[1].began_soft);
        // The new part goes in directly after the left one, which keeps the list in time order
        // although the ids now run 1, 3, 2.
        EXPECT_EQ(notes[2].id, 2u);
        EXPECT_EQ(session.document.next_note_id, 4u);
    }
}

TEST(NoteSeparateTest, ChoosesTheNoteAndPosition) {
    // At 48000 Hz, 0.05 s is sample 2400, inside note 1, and 0.5 s is sample 24000, exactly where
    // note 2 starts. In the second row "note" comes without "position", so the seconds decide and
    // note 1 is cut although note 2 was named.
    struct Case {
        const char* name;
        const char* args;
        const char* result;
    } cases[] = {
        {"note and position win over seconds", R"({"note": 2, "position": 27000, "seconds": 0.05, "hard": true})",
         R"({"left":2,"right":3})"},
        {"seconds name the note that holds them", R"({"note": 2, "seconds": 0.05})", R"({"left":1,"right":3})"},
        {"seconds at a note's edge name no note", R"({"seconds": 0.5})",
         R"("error: invalid arguments: no note contains 0.5 s")"},
        {"whole seconds in shortest form", R"({"seconds": 2})", R"("error: invalid arguments: no note contains 2 s")"},
        {"a note alone is not enough", R"({"note": 1})",
         R"("error: invalid arguments: give note and position, or seconds")"},
        {"an unknown note", R"({"note": 9, "position": 3000})", R"("error: invalid arguments: no note 9")"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Session session = one_note_with_hop();
        EXPECT_EQ(text(run(session, "note.separate", row.args)), row.result);
    }
    // The table compares only the returned ids, so its first cut is repeated here, without the
    // seconds, to look at the notes themselves.
    Session session = one_note_with_hop();
    run(session, "note.separate", R"({"note": 2, "position": 27000, "hard": true})");
    EXPECT_EQ(find(session, 3).separation_before, Separation::hard);
    EXPECT_FALSE(find(session, 3).began_soft);
    EXPECT_EQ(find(session, 1).span.end, 5000);   // seconds 0.05 were ignored
}

// A note whose curve swings ±50 cents around a flat drift every 12 frames: a trill.
Note trill_note(std::uint64_t id, std::size_t frames, std::int64_t hop) {
    // The note starts at sample 0 and lasts frames × hop samples, so curve frame j lies at sample
    // j × hop.
    Note n = note(id, 0, static_cast<std::int64_t>(frames) * hop, 6000.0f);
    std::vector<float> curve(frames);
    // Integer division groups the frames in twelves: 0 to 11 are at +50, 12 to 23 at -50, and so
    // on.
    for (std::size_t j = 0; j < frames; ++j) curve[j] = (j / 12) % 2 == 0 ? 50.0f : -50.0f;
    n.analysed.curve = curve;
    n.analysed.drift = std::vector<float>(frames, 0.0f);
    return n;
}

TEST(NoteSeparateTest, TrillsAreCutSoftAtEveryTurnIntoTheNewestPart) {
    Session session = Session::make(48000);
    add_source(session, {trill_note(1, 60, 120), note(2, 9000, 12000, 6000.0f)});
    // Note 2 is selected as well but has no trill curve; it must come through uncut and add no id
    // to the result.
    session.document.selection = {1, 2};
    // Turns at frames 12, 24, 36 and 48, all more than four frames inside the note.
    EXPECT_EQ(text(run(session, "note.separate_as_trills")), R"({"created":[3,4,5,6]})");
    const auto& notes = session.document.sources[0].notes;
    ASSERT_EQ(notes.size(), 6u);
    // Turn frames times the hop of 120: 12 gives 1440 and 48 gives 5760. The final 9000 is the
    // untouched note 2, which is why the separation check below stops before index 5.
    const std::int64_t starts[] = {0, 1440, 2880, 4320, 5760, 9000};
    for (std::size_t k = 0; k < notes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(notes[k].span.start, starts[k]);
        if (k > 0 && k < 5) EXPECT_EQ(notes[k].separation_before, Separation::soft);
    }
    session.document.selection = {2};
    // Finding nothing to cut is a success with an empty list, not an error.
    EXPECT_EQ(text(run(session, "note.separate_as_trills")), R"({"created":[]})");
}

TEST(NoteMergeTest, MergesNeighboursOfTheFirstNotesSourceOnly) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 4800, 6000.0f), note(2, 4800, 9600, 6000.0f), note(3, 9600, 14400, 6000.0f)});
    add_source(session, {note(4, 0, 4800, 6000.0f)});
    // One note is too few, 1 and 3 have the unselected note 2 between them, and 3 and 4 lie in
    // different sources. All rows share one session, so the merge after them also relies on
    // refusals leaving the notes alone.
    struct Case {
        const char* select;
        const char* result;
    } cases[] = {
        {"ids:1", R"("error: invalid arguments: select at least two adjacent notes")"},
        {"ids:1,3", R"("error: invalid arguments: notes to merge must be adjacent in one source")"},
        {"ids:3,4", R"("error: invalid arguments: notes to merge must be adjacent in one source")"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.select);
        EXPECT_EQ(text(run(session, "note.merge", std::string(R"({"select": ")") + row.select + "\"}")), row.result);
    }
    // Note 4 is in another source and is passed over without an error, since 1 and 2 are enough to
    // merge. They meet at sample 4800, and note 1 survives with the span 0 to 9600.
    EXPECT_EQ(text(run(session, "note.merge", R"({"select": "ids:1,2,4"})")), R"({"merged":1})");
    ASSERT_EQ(session.document.sources[0].notes.size(), 2u);
    EXPECT_EQ(find(session, 1).span, (zandrel_vocrest_model::SampleSpan{0, 9600}));
    EXPECT_EQ(session.document.sources[1].notes.size(), 1u);
}

TEST(NoteSeparationTypeTest, SetsOrTogglesEverySeparationButNone) {
    Session session = Session::make(48000);
    Note soft = note(2, 4800, 9600, 6000.0f);
    soft.separation_before = Separation::soft;
    Note hard = note(3, 9600, 14400, 6000.0f);
    hard.separation_before = Separation::hard;
    add_source(session, {note(1, 0, 4800, 6000.0f), soft, hard});
    session.document.selection = {1, 2, 3};
    // Without "kind" the command swaps soft and hard. Note 1 has no separation to swap and stays
    // at none, yet it is still reported as changed.
    EXPECT_EQ(text(run(session, "note.set_separation_type")), R"({"changed":[1,2,3]})");
    EXPECT_EQ(find(session, 1).separation_before, Separation::none);
    EXPECT_EQ(find(session, 2).separation_before, Separation::hard);
    EXPECT_EQ(find(session, 3).separation_before, Separation::soft);
    run(session, "note.set_separation_type", R"({"kind": "soft"})");
    EXPECT_EQ(find(session, 1).separation_before, Separation::none);
    EXPECT_EQ(find(session, 2).separation_before, Separation::soft);
    // Both runs raised the revision of note 1, although its separation never moved.
    EXPECT_EQ(find(session, 1).revision, 2u);
    // Both arguments are bad, and the error names the kind, so that is checked before the
    // selection is resolved. The match is case-sensitive.
    EXPECT_EQ(run(session, "note.set_separation_type", R"({"kind": "Soft", "select": "nonsense"})"),
              Value("error: invalid arguments: bad kind Soft"));
}

TEST(NoteDeleteTest, SilencesNotesInPlaceAndDropsThemFromTheSelection) {
    Session session = Session::make(48000);
    add_source(session, {note(1, 0, 4800, 6000.0f), note(2, 4800, 9600, 6000.0f), note(3, 9600, 14400, 6000.0f)});
    // Deliberately not in time order, so that the check below shows the remaining ids keeping
    // their order, 3 then 1.
    session.document.selection = {3, 2, 1};
    EXPECT_EQ(text(run(session, "note.delete", R"({"select": "ids:2"})")), R"({"changed":[2]})");
    // A deleted note stays in the list, turned silent and muted, so the count is still three and
    // its id can still be found.
    EXPECT_EQ(session.document.sources[0].notes.size(), 3u);
    EXPECT_EQ(find(session, 2).kind, NoteKind::silent);
    EXPECT_TRUE(find(session, 2).edits.muted);
    EXPECT_EQ(find(session, 2).revision, 1u);
    EXPECT_EQ(session.document.selection, (std::vector<std::uint64_t>{3, 1}));
    session.document.selection.clear();
    // With neither a "select" nor a selection there is nothing to delete, and the result is an
    // empty list, not an error.
    EXPECT_EQ(text(run(session, "note.delete")), R"({"changed":[]})");
}

}  // namespace
